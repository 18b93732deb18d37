// The headline list: its lines, the click that asks for a text, the older-headline step,
// the settings kept under its module key.
#include "pagemodules/news_list.h"

#include <gtest/gtest.h>

#include "mainwin/main_command_codes.h"
#include "mainwin/news_state.h"
#include "pagemodules/module_switches.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/tcp_request.h"
#include "support/temp_folder.h"

namespace qerno::pagemodules {
namespace {

// Keeps each command with its parameter in order of arrival, so a test can check how often and
// with which news number the text was to be shown.
class TRecordingTarget : public mainwin::TMainCommandTarget {
 public:
  void SendMainCommand(int command, int64_t lParam) override { commands.emplace_back(command, lParam); }
  std::vector<std::pair<int, int64_t>> commands;
};

// One message the list sent; the defaulted comparison lets whole vectors of them be compared.
struct TUdp {
  int16_t command;
  int32_t value;
  int32_t param;
  bool operator==(const TUdp&) const = default;
};

// Puts a list inside a focusable panel on a page and replaces its surroundings: time comes from
// now_, sent messages go to udp_ and main commands to target_. Nothing leaves the process, and a
// test decides how far apart two clicks are.
class NewsListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    // The clock reads a member of this fixture, so TearDown has to remove it before the fixture
    // goes.
    platform::SetTickCountForTest([this] { return now_; });
    channel::ResetRequestQueue();
    channel::NewsFavouritesMode = false;
    mainwin::ResetNewsState();
    mainwin::CurrentNewsTitle.clear();
    pages_.SetMainCommandTarget(&target_);
    page_ = &pages_.AddPage("新闻");
    panel_ = &page_->Add(std::make_unique<mainwin::TLayoutPanel>(pages_));
    panel_->Canfocusd = true;
    list_ = &panel_->Add(std::make_unique<TNewsList>(pages_));
    list_->SendUdp = [this](int16_t c, int32_t v, int32_t p) {
      udp_.push_back({c, v, p});
      return true;
    };
  }
  void TearDown() override {
    channel::SessionId = 0;
    platform::SetTickCountForTest(nullptr);
    channel::ResetRequestQueue();
    mainwin::ResetNewsState();
    // Would otherwise keep pointing at a list that is destroyed together with pages_.
    mainwin::ActiveNewsList = nullptr;
    TNewsList::MainFormHeight = nullptr;
  }

  // Clicks the line at `row` at the time `tick`.
  void Click(int row, uint32_t tick) {
    // The clock is set first because opening a headline compares the time with that of the last
    // request.
    now_ = tick;
    list_->ItemIndex = row;
    list_->OpenHeadline();
  }
  // The numbers of the queued requests in order, checking on the way that each of them asks for a
  // news text.
  std::vector<int32_t> RequestedNumbers() const {
    std::vector<int32_t> out;
    for (const auto& p : channel::PendingRequests) {
      EXPECT_EQ(p.Request.Type, channel::ccNewsText);
      out.push_back(p.Request.Code);
    }
    return out;
  }
  // Picks out the show commands, as the target records other main commands too.
  std::vector<int64_t> ShownNumbers() const {
    std::vector<int64_t> out;
    for (const auto& [command, value] : target_.commands) {
      if (command == mainwin::mcNewsText) out.push_back(value);
    }
    return out;
  }

  // Declared before pages_ and therefore destroyed after it: a list writes its settings when it
  // goes, and the folder must still exist then.
  qerno::test::TempFolder folder_;
  mainwin::TPageSystem pages_;
  TRecordingTarget target_;
  mainwin::TMyPanel* page_ = nullptr;
  mainwin::TLayoutPanel* panel_ = nullptr;
  TNewsList* list_ = nullptr;
  uint32_t now_ = 5000;
  std::vector<TUdp> udp_;
};

TEST(HeadlineTextTest, KeysNumbersAndCaptions) {
  struct Case {
    std::string line;
    std::string key;
    std::optional<int32_t> number;
  };
  // The time key is the last ten bytes once the read mark is removed, so "12-13 10:30" loses its
  // first digit. A shorter line is its own key. The number stands at the front of the line: blanks
  // around it are accepted, while letters or a minus sign give none.
  const Case cases[] = {
      {"012 大豆期货收盘 12-13 10:30", "2-13 10:30", 12},
      // The read mark is not part of the time.
      {"012 大豆期货收盘 12-13 10:30 ◆", "2-13 10:30", 12},
      {" 7  短讯", " 7  短讯", 7},
      {"", "", std::nullopt},
      {"ab1 标题 12-13 10:30", "2-13 10:30", std::nullopt},
      {"-12 标题", "-12 标题", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeadlineTimeKey(c.line), c.key) << c.line;
    EXPECT_EQ(HeadlineNumber(c.line), c.number) << c.line;
  }
  // Characters 5 to 74 as the GBK text counts them: 70 bytes of 35 Chinese characters.
  std::string chinese;
  for (int i = 0; i < 40; ++i) chinese += "国";
  // The limit is counted in GBK, two bytes a character, but substr counts UTF-8, three bytes a
  // character: 70 / 2 = 35 characters, hence 35 * 3.
  EXPECT_EQ(HeadlineCaption("012 " + chinese), chinese.substr(0, 35 * 3));
  EXPECT_EQ(HeadlineCaption("012 a" + chinese), "a" + chinese.substr(0, 34 * 3));  // 69 bytes: no half character
  EXPECT_EQ(HeadlineCaption("012"), "");
}

TEST_F(NewsListTest, DirectoryShowsNewestFirstUnderTheMoreLine) {
  // The directory runs from oldest to newest, so the list has to turn it round and put its extra
  // line on top.
  list_->LoadHeadlines({"001 a 12-13 09:00", "002 b 12-13 09:10"});
  EXPECT_EQ(list_->Items, (std::vector<std::string>{kMoreNewsLine, "002 b 12-13 09:10", "001 a 12-13 09:00"}));
  // A directory that starts at the first news has nothing older to ask for.
  list_->LoadHeadlines({"000 a 12-13 09:00", "001 b 12-13 09:10"});
  EXPECT_EQ(list_->Items, (std::vector<std::string>{"001 b 12-13 09:10", "000 a 12-13 09:00"}));
  // Even with no headlines the extra line stays, so that older ones can still be asked for.
  list_->LoadHeadlines({});
  EXPECT_EQ(list_->Items, (std::vector<std::string>{kMoreNewsLine}));
  // Page command 16 reloads from the program's directory.
  mainwin::NewsDirectory = {"005 e 12-13 11:00"};
  pages_.ShowPage("新闻");
  pages_.BroadcastPageCommand(nullptr, mainwin::pcReloadNews, {});
  EXPECT_EQ(list_->Items, (std::vector<std::string>{kMoreNewsLine, "005 e 12-13 11:00"}));
}

TEST_F(NewsListTest, LiveHeadlinesSortInByTimeAlsoBesideReadOnes) {
  list_->LoadHeadlines({"001 a 12-13 09:00", "003 c 12-13 10:00"});
  // The 10:00 headline has been read: its mark must not move it in the order.
  list_->Items[1] += kReadMark;
  list_->ItemIndex = 2;
  list_->InsertHeadline("  004 d 12-13 10:30  ");
  list_->InsertHeadline("002 b 12-13 09:30");
  // With no time to take, the whole text is the key, and "x" sorts above keys that begin with a
  // digit. It still goes below the extra line.
  list_->InsertHeadline("x");  // shorter than a time: compared whole, kept
  // Blank once trimmed, so it is not inserted at all.
  list_->InsertHeadline(" \r\n");
  EXPECT_EQ(list_->Items, (std::vector<std::string>{kMoreNewsLine, "x", "004 d 12-13 10:30",
                                                    std::string("003 c 12-13 10:00") + kReadMark,
                                                    "002 b 12-13 09:30", "001 a 12-13 09:00"}));
  // The selection stays on its line.
  EXPECT_EQ(list_->Items[static_cast<size_t>(list_->ItemIndex)], "001 a 12-13 09:00");
}

TEST_F(NewsListTest, FirstClickAsksForTheTextAndASecondClickOnlyTogglesTheDisplay) {
  list_->LoadHeadlines({"011 大豆 12-13 09:00", "012 玉米 12-13 09:10"});
  mainwin::ReceivedHeadlines = {"012 玉米 12-13 09:10", "011 大豆 12-13 09:00"};
  // The mode travels with the request as SubArg.
  mainwin::CompanyNewsMode = 1;
  // Switched on beforehand to show that the first click on a headline turns it off, whereas later
  // clicks only flip it.
  list_->SetAllDispMode(true);
  Click(1, 5000);
  ASSERT_EQ(channel::PendingRequests.size(), 1u);
  const channel::TTcpRequest& r = channel::PendingRequests.front().Request;
  EXPECT_EQ(r.Type, channel::ccNewsText);
  EXPECT_EQ(r.Code, 12);
  EXPECT_EQ(r.SubArg, 1);
  EXPECT_EQ(r.RangeEnd, 0);
  EXPECT_EQ(ShownNumbers(), (std::vector<int64_t>{12}));
  EXPECT_EQ(list_->Items[1], std::string("012 玉米 12-13 09:10") + kReadMark);
  // The mark is also set in the shared list of received headlines, and just on the matching entry,
  // so a list filled again from there would still show it as read.
  EXPECT_EQ(mainwin::ReceivedHeadlines[0], std::string("012 玉米 12-13 09:10") + kReadMark);
  EXPECT_EQ(mainwin::ReceivedHeadlines[1], "011 大豆 12-13 09:00");
  EXPECT_EQ(mainwin::CurrentNewsTitle, "玉米 12-13 09:10");
  EXPECT_EQ(mainwin::ActiveNewsList, list_);
  EXPECT_FALSE(list_->AlldispMode());

  // However soon or late: the same headline toggles and shows again, asks nothing more.
  for (uint32_t tick : {5010u, 90000u}) {
    const bool before = list_->AlldispMode();
    Click(1, tick);
    EXPECT_NE(list_->AlldispMode(), before);
  }
  EXPECT_EQ(channel::PendingRequests.size(), 1u);
  EXPECT_EQ(ShownNumbers(), (std::vector<int64_t>{12, 12, 12}));
  // The mark is added once.
  EXPECT_EQ(list_->Items[1], std::string("012 玉米 12-13 09:10") + kReadMark);
}

TEST_F(NewsListTest, AClickTooSoonAfterARequestIsDroppedWhole) {
  list_->LoadHeadlines({"011 a 12-13 09:00", "012 b 12-13 09:10"});
  Click(1, 5000);
  Click(2, 5100);  // 100 ms later: neither asked for nor remembered
  EXPECT_EQ(RequestedNumbers(), (std::vector<int32_t>{12}));
  EXPECT_EQ(ShownNumbers(), (std::vector<int64_t>{12}));
  // Had the dropped click been remembered, the next click on that headline would count as a repeat
  // and toggle the display for a text that was never requested.
  EXPECT_EQ(list_->OpenedNumber, 12);
  EXPECT_EQ(list_->Items[2], "011 a 12-13 09:00");
  // So the next click on it asks for its text instead of toggling an unasked one.
  const bool mode = list_->AlldispMode();
  // 300 ms after the accepted click is late enough, while 100 ms was not.
  Click(2, 5300);
  EXPECT_EQ(RequestedNumbers(), (std::vector<int32_t>{12, 11}));
  EXPECT_EQ(ShownNumbers(), (std::vector<int64_t>{12, 11}));
  EXPECT_EQ(list_->AlldispMode(), mode);
  // The tick counter wraps like the system's.
  Click(1, 100);
  EXPECT_EQ(ShownNumbers(), (std::vector<int64_t>{12, 11, 12}));
}

TEST_F(NewsListTest, ClicksThatNameNoNewsDoNothing) {
  list_->LoadHeadlines({"abc 没有编号", "011 a 12-13 09:00"});
  // Set by hand so that the reset to -1 by the click on the extra line can be seen.
  list_->OpenedNumber = 11;
  Click(0, 5000);  // "更多新闻..." does not count
  EXPECT_EQ(list_->OpenedNumber, -1);
  Click(2, 6000);  // no number
  Click(-1, 7000);
  // Past the end: the list has three lines, rows 0 to 2.
  Click(9, 8000);
  EXPECT_TRUE(channel::PendingRequests.empty());
  EXPECT_TRUE(target_.commands.empty());
  // Without the "更多新闻..." line the first line counts.
  list_->LoadHeadlines({"000 a 12-13 09:00"});
  Click(0, 9000);
  // 0 is a real news number, so it must not be confused with no number.
  EXPECT_EQ(RequestedNumbers(), (std::vector<int32_t>{0}));
}

TEST_F(NewsListTest, FavouritesAreShownWithoutARequest) {
  channel::NewsFavouritesMode = true;
  list_->LoadHeadlines({"007 收藏 12-13 09:00"});
  Click(1, 5000);
  EXPECT_TRUE(channel::PendingRequests.empty());
  EXPECT_EQ(list_->OpenedNumber, 7);
  EXPECT_EQ(mainwin::ActiveNewsList, list_);
  Click(1, 5001);
  // Two clicks one millisecond apart leave a single show command, and the favourites mode keeps
  // the request queue empty throughout.
  EXPECT_EQ(ShownNumbers(), (std::vector<int64_t>{7}));
  channel::NewsFavouritesMode = false;
}

TEST_F(NewsListTest, AnOpenedLineFarBelowTheTopBecomesTheTopLine) {
  std::vector<std::string> dir;
  // Pads the number to three digits, the form a headline line starts with.
  for (int i = 1; i <= 30; ++i) dir.push_back((i < 10 ? "00" : "0") + std::to_string(i) + " t 12-13 09:00");
  list_->LoadHeadlines(dir);
  Click(14, 5000);
  EXPECT_EQ(list_->TopIndex, 0);  // 14 below the top: still on the first screen
  // 16 lines below the top counts as off the screen, so the opened line is scrolled to the top; 14
  // lines did not.
  Click(16, 6000);
  EXPECT_EQ(list_->TopIndex, 16);
}

TEST_F(NewsListTest, OlderHeadlinesAreAskedForByTheScreenful) {
  std::vector<std::string> dir(20, "009 t 12-13 09:00");
  list_->LoadHeadlines(dir);  // 21 lines with "更多新闻..."
  list_->ItemIndex = 0;
  list_->MoreNews();
  // With 21 lines in the list the request reaches back 2700, three times the 900 that the first
  // request of a session uses.
  EXPECT_EQ(udp_, (std::vector<TUdp>{{103, 0, -2700}}));
  EXPECT_TRUE(list_->AlldispMode());
  // Another line than "更多新闻..." asks nothing.
  list_->ItemIndex = 3;
  list_->MoreNews();
  EXPECT_EQ(udp_.size(), 1u);
}

TEST_F(NewsListTest, LeavingTheCompanyNewsAsksForTheNewsAgain) {
  bool filterCleared = false;
  // A static hook shared by every list. It refers to a local variable and is therefore cleared at
  // the end of the test.
  TNewsList::ClearNewsTypeFilter = [&] { filterCleared = true; };
  mainwin::CompanyNewsMode = 1;
  mainwin::NewsDirectory = {"000 公司"};
  // The extra line is absent here; in company mode the single notice line takes its place as the
  // one that triggers MoreNews.
  list_->Items = {"F11新闻暂无，请切换回F10新闻"};
  list_->ItemIndex = 0;
  list_->MoreNews();
  EXPECT_EQ(mainwin::CompanyNewsMode, 0);
  EXPECT_TRUE(mainwin::NewsDirectory.empty());
  EXPECT_TRUE(filterCleared);
  EXPECT_EQ(udp_, (std::vector<TUdp>{{103, 0, -900}}));
  EXPECT_TRUE(list_->AlldispMode());
  TNewsList::ClearNewsTypeFilter = nullptr;
}

TEST_F(NewsListTest, ANewInstrumentOnThePageFillsTheListFromWhatIsKnown) {
  // Calls the list directly, so the result does not depend on which page is shown.
  const auto codeChange = [&] { list_->PageCommand(mainwin::pcCodeChange, {}); };
  int toFront = 0;
  list_->OnToFront = [&] { ++toFront; };
  channel::SessionId = 50;
  mainwin::NewsDirectory = {"001 a 12-13 09:00", "002 b 12-13 09:10"};
  codeChange();
  EXPECT_EQ(list_->Items, (std::vector<std::string>{kMoreNewsLine, "002 b 12-13 09:10", "001 a 12-13 09:00"}));
  // The news index is asked for once a session.
  EXPECT_EQ(udp_, (std::vector<TUdp>{{103, 0, -900}}));
  EXPECT_TRUE(mainwin::NewsIndexRequested);
  codeChange();
  EXPECT_EQ(udp_.size(), 1u);
  EXPECT_EQ(toFront, 2);
  // No directory: nothing to show.
  mainwin::NewsDirectory.clear();
  codeChange();
  // Quite empty, without the extra line that loading an empty directory would leave.
  EXPECT_TRUE(list_->Items.empty());
  // The company news are on their way.
  mainwin::CompanyNewsMode = 1;
  // Cleared to show that it is the company mode that holds the request back, not the flag.
  mainwin::NewsIndexRequested = false;
  codeChange();
  EXPECT_EQ(list_->Items, (std::vector<std::string>{kCompanyNewsWaitLine}));
  EXPECT_EQ(udp_.size(), 1u);

  // Logged out: the directory of the last session, from its file.
  channel::SessionId = 0;
  mainwin::CompanyNewsMode = 0;
  // The saved directory is GBK text with one headline a line, oldest first, and is converted when
  // read.
  folder_.Write("News/Dir.txt", platform::Utf8ToGbk("005 旧闻 12-12 09:00\r\n006 旧闻二 12-12 10:00\r\n"));
  codeChange();
  EXPECT_EQ(mainwin::NewsDirectory, (std::vector<std::string>{"005 旧闻 12-12 09:00", "006 旧闻二 12-12 10:00"}));
  // It starts at 005, yet there is no extra line: without a session older headlines cannot be
  // asked for.
  EXPECT_EQ(list_->Items, (std::vector<std::string>{"006 旧闻二 12-12 10:00", "005 旧闻 12-12 09:00"}));
}

TEST_F(NewsListTest, ArrowKeysOfThePageFocusTheListOfTheActivePanel) {
  int focus = 0;
  list_->OnFocus = [&] { ++focus; };
  pages_.ShowPage("新闻");
  pages_.BroadcastPageCommand(nullptr, mainwin::pcZoomIn, {});
  // The page is shown but its panel is not active yet, so the key must not take the focus.
  EXPECT_EQ(focus, 0);
  panel_->SetActive(true);
  pages_.BroadcastPageCommand(nullptr, mainwin::pcZoomIn, {});
  pages_.BroadcastPageCommand(nullptr, mainwin::pcZoomOut, {});
  EXPECT_EQ(focus, 2);
  // Hidden but still active: visibility is a second condition, so the count stays at 2.
  panel_->Visible = false;
  list_->PageCommand(mainwin::pcZoomIn, {});
  EXPECT_EQ(focus, 2);
}

TEST_F(NewsListTest, DisplayModeMovesTheListsPanel) {
  // The list asks for the height of the main form through this hook. A third of 900 is the 300
  // expected when the mode is switched off.
  TNewsList::MainFormHeight = [] { return 900; };
  panel_->Layout.Height = 100;
  list_->SetAllDispMode(true);
  EXPECT_EQ(panel_->Layout.Align, 5);
  list_->SetAllDispMode(false);
  EXPECT_EQ(panel_->Layout.Align, 1);
  EXPECT_EQ(panel_->Layout.Height, 300);
}

TEST_F(NewsListTest, APressMakesTheFirstFocusablePanelActive) {
  auto& inner = panel_->Add(std::make_unique<mainwin::TLayoutPanel>(pages_));
  // The nearest panel cannot take the focus, so the search has to go on outward to panel_.
  inner.Canfocusd = false;
  auto& list = inner.Add(std::make_unique<TNewsList>(pages_));
  list.ActivatePanel();
  EXPECT_TRUE(panel_->Active);
  EXPECT_FALSE(inner.Active);
  EXPECT_EQ(panel_->Layout.Tag, 1);
  EXPECT_EQ(pages_.ActivePanel, panel_);
}

TEST_F(NewsListTest, SettingsAreReadAndWrittenUnderTheModuleKey) {
  // Selects the ini files below the layout folder as the store; when false, the registry is used.
  ModuleSwitches().FileSYSMode = true;
  const std::string key = "新闻\\1024X768\\200";
  folder_.Write("模块/新闻/1024X768/200.ini",
                platform::Utf8ToGbk("[200]\r\nFontsize=14\r\ncolor=255\r\nFontcolor=65280\r\nfontname=黑体\r\n"
                                    "AlldispMode=1\r\n"));
  {
    auto& list = panel_->Add(std::make_unique<TNewsList>(pages_));
    list.Layout.PageKey = key;
    // Reading happens here, once the page key is set, since the key names the file and its last
    // part names the section.
    list.LayoutApplied();
    EXPECT_EQ(list.FontSize, 14);
    EXPECT_EQ(list.Color, 255u);
    EXPECT_EQ(list.FontColor, 65280u);
    EXPECT_EQ(list.FontName, "黑体");
    EXPECT_TRUE(list.AlldispMode());
    list.FontSize = 16;
    list.SetAllDispMode(false);
    list.SaveSettings();
  }
  const platform::IniFile ini(platform::AppPath("模块\\新闻\\1024X768\\200.ini"));
  EXPECT_EQ(ini.ReadInteger("200", "Fontsize", 0), 16);
  // The fallback 9 separates a stored 0 from a missing value.
  EXPECT_EQ(ini.ReadInteger("200", "AlldispMode", 9), 0);

  // The registry store keeps them below its layout key.
  ModuleSwitches().FileSYSMode = false;
  // Points the registry at a file in the temporary folder, so the real one is neither read nor
  // changed.
  platform::SetRegistryFile(folder_.Path() / "registry.ini");
  {
    // A local object this time, so the end of the block destroys it and triggers the save without
    // a call to SaveSettings.
    TNewsList list(pages_);
    list.Layout.PageKey = key;
    list.FontSize = 20;
  }  // written when the list goes
  platform::Registry reg;
  ASSERT_TRUE(reg.OpenKey("\\software\\qnsoft\\模块\\" + key, false));
  EXPECT_EQ(reg.ReadInteger("Fontsize", 0), 20);
}

TEST_F(NewsListTest, AKeyThatLeavesTheLayoutFolderIsNeverWritten) {
  ModuleSwitches().FileSYSMode = true;
  // Covers going up at once, going up after a proper first part, an absolute path in the middle
  // and an empty key. Each list is also destroyed at the end of its round, so the save on
  // destruction is tried as well.
  for (const std::string key : {"..\\..\\x", "新闻\\..\\..\\y", "a\\/etc\\z", ""}) {
    TNewsList list(pages_);
    list.Layout.PageKey = key;
    list.SaveSettings();
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.Path().parent_path() / "x.ini"));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "y.ini"));
  // Not even the layout folder may appear, so a key has to be refused before any directory is
  // created.
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "模块"));
  ModuleSwitches().FileSYSMode = false;
}

}  // namespace
}  // namespace qerno::pagemodules
