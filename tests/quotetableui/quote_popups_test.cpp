// The main window's pop-up menus of a quote table on a page: their items, what they offer
// for the table they were opened on, and the commands run on a real table.
#include "quotetable/ui/quote_popups.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "mainwin/frm_main.h"
#include "mainwin/pages/page_edit.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/window_hooks.h"
#include "platform/app_paths.h"
#include "platform/date_time.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/trading_day.h"
#include "quotetable/grid_popup_commands.h"
#include "quotetable/quote_layouts.h"
#include "quotetable/ui/main_window_hooks.h"
#include "quotetable/ui/prices_grid_module.h"
#include "support/wait_events.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"

namespace qerno::quotetable {
namespace {

namespace fs = std::filesystem;

// Builds a real main window whose page holds one panel with one quote table, then runs menu
// actions by object name and checks what they change: the grid, the panels, the queued requests,
// the saved lists and the recorded message texts. Open() emits aboutToShow, which is when the
// menus work out what is enabled or visible, while Item().trigger() runs a command on the
// component last given to SetPopupComponent. The instrument table, request queue and hooks are
// process-wide, so SetUp fills them and TearDown clears them for the next test. File pickers and
// prompts are replaced by callbacks that record into opened_ and asked_.
class QuotePopupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetRequestQueue();
    channel::ResetRequestState();
    channel::ResetBuilderState();
    // Valid indexes are 0 to 2. Entry 1 is a reserved slot with the code "x", which the own-list
    // test expects to be refused, so tests that need a usable second instrument take index 2.
    channel::CodeCount = 3;
    const char* names[] = {"沪铜2501", "保留", "沪铝2502"};
    const char* codes[] = {"cu2501", "x", "al2502"};
    for (int32_t c = 0; c < 3; ++c) {
      channel::TCodeEntry& entry = channel::CodeTable[static_cast<size_t>(c)];
      // The literal is UTF-8 and the field takes GBK, hence the conversion; the codes below are
      // plain ASCII, which has the same bytes in both. Passing sizeof bounds the copy to the
      // field.
      platform::StoreFixedField(entry.Name, sizeof entry.Name, platform::Utf8ToGbk(names[c]));
      platform::StoreFixedField(entry.Code, sizeof entry.Code, codes[c]);
    }
    RegisterMainWindowHooks();
    main_ = std::make_unique<mainwin::TfrmMain>();
    // The window starts with no instrument of its own.
    channel::CurrentCodeIndex = 0;
    // Message texts then land in QuietBoxTexts, where the tests compare them, and no box waits for
    // a click.
    main_->QuietBoxes = true;
    popups_ = &TQuotePopups::Of(*main_);
    // Records the URL instead of starting a desktop program. The callback captures the fixture and
    // belongs to the window's popups, so it must not outlive the fixture; TearDown destroys the
    // window first.
    popups_->OpenFile = [this](const QUrl& url) { opened_.push_back(url); };
    // Stands in for the input prompt. The question is stored as title|prompt|default, so one
    // string checks all three. An empty optional in answer_ means the user cancelled, and that is
    // its initial value, so a test that expects an entry must set answer_ first.
    popups_->AskText = [this](const std::string& title, const std::string& prompt,
                              const std::string& def) -> std::optional<std::string> {
      asked_.push_back(title + "|" + prompt + "|" + def);
      return answer_;
    };
    mainwin::TPageSystem& pages = main_->Pages();
    page_ = &pages.AddPage("实时报价");
    panel_ = &page_->AddPanel();
    table_ = &AddTable(*panel_, 4);
    pages.CurrentPage = page_;
    main_->SetPopupComponent(table_);
  }
  // The window goes first, while the hooks and the code table are still in place. Only then are
  // the factories and openers replaced by null and the channel data cleared. The comparison pair
  // is zeroed because one test leaves 2 in it.
  void TearDown() override {
    main_.reset();
    for (const char* name : {"PopupMenu2", "popMnAdddisp"}) mainwin::RegisterModulePopup(name, nullptr);
    mainwin::RegisterTickerFactory(nullptr);
    mainwin::RegisterGridExportHook(nullptr);
    mainwin::RegisterFactSheetFactory(nullptr);
    mainwin::RegisterDepthWindowFactory(nullptr);
    RegisterDisplayPropertyOpener(nullptr);
    for (auto& entry : channel::CodeTable) entry = {};
    channel::CodeCount = 0;
    channel::CurrentCodeIndex = -1;
    ComparisonCodeA = 0;
    ComparisonCodeB = 0;
    channel::ResetRequestQueue();
    channel::ResetRequestState();
    channel::ResetBuilderState();
  }

  // The panel owns the new module, so the returned reference is good only until the panel frees
  // it. The layout fields are filled in before LayoutApplied(), which is the step that takes them
  // over; a setting changed later would need that call again. The grid type also decides the menu:
  // the quote list gets PopupMenu2, other types get popMnAdddisp.
  TPricesGridModule& AddTable(mainwin::TMyPanel& panel, int32_t gridType) {
    auto& table = panel.Add(std::make_unique<TPricesGridModule>(main_->Pages()));
    table.Layout.PageKey = "实时报价\\1024X768\\400";
    table.Layout.Align = 5;  // the whole panel
    table.Layout.PopupMenu = gridType == kQuoteListMode ? "PopupMenu2" : "popMnAdddisp";
    table.Layout.Settings.SetInteger("Gridtype", gridType);
    table.Layout.Settings.SetString("Titlename", "Config.dat");
    table.LayoutApplied();
    return table;
  }
  QMenu& Menu(const char* name) {
    QMenu* menu = main_->ModulePopup(name);
    EXPECT_NE(menu, nullptr) << name;
    return *menu;
  }
  // findChild searches the menu's children recursively by object name, so items inside submenus
  // are found too.
  QAction& Item(const char* menu, const char* name) {
    auto* item = Menu(menu).findChild<QAction*>(name);
    EXPECT_NE(item, nullptr) << name;
    return *item;
  }
  // Runs the handlers that prepare the menu without putting a window on the screen. Item states
  // are stale until this is called, so it must follow each change a test makes.
  void Open(const char* menu) { Q_EMIT Menu(menu).aboutToShow(); }
  // Binary mode keeps line ends and GBK or UTF-8 bytes exactly as written. A file that can't be
  // opened gives an empty string.
  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  qerno::test::TempFolder folder_;
  std::unique_ptr<mainwin::TfrmMain> main_;
  // This pointer and the page, panel and table pointers below own nothing. They point into the
  // window's objects and dangle once main_ is reset; table_ also dangles after the delete command
  // has run.
  TQuotePopups* popups_ = nullptr;
  mainwin::TMyPanel* page_ = nullptr;
  mainwin::TMyPanel* panel_ = nullptr;
  TPricesGridModule* table_ = nullptr;
  std::vector<QUrl> opened_;
  std::vector<std::string> asked_;
  std::optional<std::string> answer_;
};

TEST_F(QuotePopupsTest, TheMenusHoldTheirItemsWithCaptionsTagsAndHiddenItemsHidden) {
  struct Row {
    const char* menu;
    const char* name;
    const char* caption;
    bool visible;
    int tag;  // -1: none
    int group;  // -1: none
  };
  // For the minute reports the group is the number of five-minute bars in one period: 10 minutes
  // gives 2, 30 gives 6 and 120 gives 24. The same number turns up as the grid's UserPeriod when
  // the item is triggered.
  const Row rows[] = {
      {"PopupMenu2", "acEsc", "后退", true, -1, -1},
      {"PopupMenu2", "N88", "恢复菜单", false, 4, -1},
      {"PopupMenu2", "ADDTelStencil", "添加选择代码到电话模版", false, -1, -1},
      {"PopupMenu2", "N223", "添加到自选", true, -1, -1},
      {"PopupMenu2", "N224", "删除选定", false, -1, -1},
      {"PopupMenu2", "N57", "更改代码", true, -1, -1},
      {"PopupMenu2", "N58", "更改抬头", true, -1, -1},
      {"PopupMenu2", "N_SelFileConfig", "板块设置", true, -1, -1},
      {"PopupMenu2", "N4", "对照品种选择", false, -1, -1},
      {"PopupMenu2", "N17", "选择一", true, -1, -1},
      {"PopupMenu2", "N212", "选择二", true, -1, -1},
      {"PopupMenu2", "N42", "添加预警", true, -1, -1},
      {"PopupMenu2", "file1", "保存成文件", true, -1, -1},
      {"PopupMenu2", "N214", "文本方式", true, -1, -1},
      {"PopupMenu2", "N213", "网页方式", true, -1, -1},
      {"PopupMenu2", "EXCEL1", "EXCEL文件", true, -1, -1},
      {"PopupMenu2", "N177", "分割", true, -1, -1},
      {"PopupMenu2", "N178", "上下", true, 1, -1},
      {"PopupMenu2", "N179", "左右", true, 2, -1},
      {"PopupMenu2", "N180", "合并", true, 3, -1},
      {"PopupMenu2", "N182", "删除", true, 4, -1},
      {"PopupMenu2", "N15", "选择条", true, -1, -1},
      {"PopupMenu2", "N99", "显示", true, 1, -1},
      {"PopupMenu2", "N100", "隐藏", true, 0, -1},
      {"PopupMenu2", "N176", "保存设置", true, -1, -1},
      {"PopupMenu2", "N169", "刷新", true, -1, -1},
      {"PopupMenu2", "N18", "显示属性", true, -1, -1},
      {"PopupMenu2", "N_JYOVQ", "交易Orvane", false, -1, -1},
      {"popMnAdddisp", "acEsc", "后退", true, -1, -1},
      {"popMnAdddisp", "N26", "设定显示属性", true, -1, -1},
      {"popMnAdddisp", "K7", "日K线报表", true, 0, 0},
      {"popMnAdddisp", "N218", "5分钟报表", true, 1, 1},
      {"popMnAdddisp", "N119", "其他分钟报表", true, -1, -1},
      {"popMnAdddisp", "N219", "10分钟", true, 1, 2},
      {"popMnAdddisp", "N220", "15分钟", true, 1, 3},
      {"popMnAdddisp", "N221", "30分钟", true, 1, 6},
      {"popMnAdddisp", "N602", "60分钟", true, 1, 12},
      {"popMnAdddisp", "N1202", "120分钟", true, 1, 24},
      {"popMnAdddisp", "N222", "成交过滤(大单提取)", true, -1, 1},
      {"popMnAdddisp", "N118", "成交明细", true, 2, 1},
      {"popMnAdddisp", "N154", "成交明细(历史)", true, -1, 1},
      {"popMnAdddisp", "N6", "1分钟成交明细", true, 3, 1},
      {"popMnAdddisp", "N153", "1分钟成交明细(历史)", true, -1, 1},
      {"popMnAdddisp", "N131", "保存修改结果", false, 10, 1},
      {"popMnAdddisp", "c1", "保存成文件", true, -1, 1},
      {"PopupMenu3", "acEsc", "后退", true, -1, -1},
      {"PopupMenu3", "N66", "代码选择", true, -1, -1},
      {"PopupMenu3", "N67", "位置", true, -1, -1},
      {"PopupMenu3", "N94", "全屏/窗口", true, -1, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.menu) + " " + r.name);
    QMenu& menu = Menu(r.menu);
    // The back action is a member of the window, shared by the menus, so it is taken from there
    // and not looked up among a menu's children.
    QAction* item = std::string(r.name) == "acEsc" ? main_->acEsc : menu.findChild<QAction*>(r.name);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text().toStdString(), r.caption);
    EXPECT_EQ(item->isVisible(), r.visible);
    // Rows with -1 leave the value uncompared. The test is >= 0 and not > 0 because 0 is a real
    // value here, as for K7 and N100.
    if (r.tag >= 0) { EXPECT_EQ(item->data().toInt(), r.tag); }
    if (r.group >= 0) { EXPECT_EQ(item->property("GroupIndex").toInt(), r.group); }
  }
  // The items in the menus' order: 后退 first, the display properties last of PopupMenu2's own.
  EXPECT_EQ(Menu("PopupMenu2").actions().front(), main_->acEsc);
  EXPECT_EQ(Menu("popMnAdddisp").actions().front(), main_->acEsc);
  EXPECT_EQ(Menu("popMnAdddisp").actions().back()->objectName(), "c1");
}

TEST_F(QuotePopupsTest, TheOwnListItemAndTheMergeAreOfferedOnlyWhereTheyWork) {
  QAction& own = Item("PopupMenu2", "N223");
  QAction& merge = Item("PopupMenu2", "N180");
  struct Case {
    const char* file;
    bool enabled;
  };
  // Adding to the own list makes no sense from the own list itself, nor from a table without a
  // layout file, so those two cases are disabled; an ordinary block file and Config.dat are
  // enabled.
  for (const Case& c : {Case{"Config.dat", true}, Case{"0.自选.Sel", false}, Case{"", false}, Case{"1.有色.Sel", true}}) {
    // The field is set directly, without SetLayoutFile, so only the name matters and no such file
    // has to exist.
    table_->Grid().LayoutFile = c.file;
    Open("PopupMenu2");
    EXPECT_EQ(own.isEnabled(), c.enabled) << c.file;
  }
  // The table's panel is alone on the page: nothing to merge with.
  EXPECT_FALSE(merge.isEnabled());
  // A second panel on the page gives the table's panel a sibling, which is what the merge needs.
  page_->AddPanel();
  Open("PopupMenu2");
  EXPECT_TRUE(merge.isEnabled());
  // A table straight on the page: the page's siblings are the other pages of the form.
  main_->Pages().AddPage("K线");
  // The page added just above makes sure siblings do exist at this level, so the merge is seen to
  // be refused because of what they are and not because there are none.
  TPricesGridModule& onPage = AddTable(*page_, 4);
  main_->SetPopupComponent(&onPage);
  Open("PopupMenu2");
  EXPECT_FALSE(merge.isEnabled());

  // The phone template item shows where its file is.
  EXPECT_FALSE(Item("PopupMenu2", "ADDTelStencil").isVisible());
  std::ofstream(folder_.Path() / "TelMarket.INI") << "[TelMarket]\n";
  Open("PopupMenu2");
  EXPECT_TRUE(Item("PopupMenu2", "ADDTelStencil").isVisible());
}

// A new program folder has no own list, and the block manager offers no "0" to make one:
// the first instrument added makes it.
TEST_F(QuotePopupsTest, TheFirstInstrumentAddedToTheOwnListMakesTheList) {
  // Proves the starting point: the temporary program folder has no own list, so the file loaded
  // below can only come from the trigger.
  ASSERT_FALSE(LoadLayoutFile(kOwnListFile).has_value());
  channel::CurrentCodeIndex = 2;
  Item("PopupMenu2", "N223").trigger();
  EXPECT_TRUE(main_->QuietBoxTexts.empty());
  const auto own = LoadLayoutFile(kOwnListFile);
  ASSERT_TRUE(own.has_value());
  // RowOfCode is indexed by instrument and holds its row, with values above 0 meaning listed.
  // Instrument 2 is the first one added, so it gets row 1.
  EXPECT_EQ(own->RowOfCode[2], 1);
  EXPECT_EQ(own->ColumnOfField[20], 2);  // the default columns: 名称, 最新价, ...
}

// The table's own messages reach the main window: a removal from a list that cannot be
// read whole leaves the file and says so.
TEST_F(QuotePopupsTest, ARemovalTheListRefusesIsToldInTheMainWindow) {
  // An ofstream doesn't create folders, and this test saves no list beforehand, so cfg has to be
  // made by hand.
  fs::create_directories(folder_.Path() / "cfg");
  std::ofstream(folder_.Path() / "cfg" / "1.old.Sel", std::ios::binary) << std::string(40'332, '\0');
  table_->Grid().SetLayoutFile("1.old.Sel");
  channel::CurrentCodeIndex = 2;
  Item("PopupMenu2", "N224").trigger();
  EXPECT_EQ(main_->QuietBoxTexts, std::vector<std::string>{std::string("错误:1.old.Sel") + kListReadErrorText});
  // The unchanged size shows that the refused removal did not write a shortened or rebuilt list
  // over the file.
  EXPECT_EQ(fs::file_size(folder_.Path() / "cfg" / "1.old.Sel"), 40'332u);
}

TEST_F(QuotePopupsTest, AddingToTheOwnListRefusesReservedAndUnlistedInstruments) {
  // A readable list is in place first, so the refusals below come from the instrument and not from
  // the file.
  ASSERT_TRUE(SaveLayoutFile(kOwnListFile, EmptyLayout()));
  // Three ways to be illegal: 1 is the reserved entry, 3 is one past the last index when CodeCount
  // is 3, and -1 is below the first.
  for (const int32_t code : {1, 3, -1}) {
    main_->QuietBoxTexts.clear();
    channel::CurrentCodeIndex = code;
    Item("PopupMenu2", "N223").trigger();
    EXPECT_EQ(main_->QuietBoxTexts, std::vector<std::string>{"错误:代码不合法"}) << code;
  }
  main_->QuietBoxTexts.clear();
  channel::CurrentCodeIndex = 2;
  Item("PopupMenu2", "N223").trigger();
  EXPECT_TRUE(main_->QuietBoxTexts.empty());
  const auto own = LoadLayoutFile(kOwnListFile);
  ASSERT_TRUE(own.has_value());
  EXPECT_GT(own->RowOfCode[2], 0);
  // The refused attempts must leave no trace in the list that the accepted one then saved.
  EXPECT_LE(own->RowOfCode[1], 0);

  // A list it cannot read is left as it was, and the user is told in the main window.
  std::ofstream(folder_.Path() / "cfg" / kOwnListFile, std::ios::binary | std::ios::trunc) << std::string(1000, '\0');
  main_->QuietBoxTexts.clear();
  channel::CurrentCodeIndex = 2;
  Item("PopupMenu2", "N223").trigger();
  EXPECT_EQ(main_->QuietBoxTexts, std::vector<std::string>{std::string("错误:") + kOwnListBadFileText});

  // Without a table under the menu the item does nothing at all.
  main_->QuietBoxTexts.clear();
  main_->SetPopupComponent(nullptr);
  // With a table under the menu this instrument would give the illegal-code message, so the
  // silence shows that the missing table is noticed before the instrument is looked at.
  channel::CurrentCodeIndex = 1;
  Item("PopupMenu2", "N223").trigger();
  EXPECT_TRUE(main_->QuietBoxTexts.empty());
}

TEST_F(QuotePopupsTest, ExportsArePrivateTemporaryFilesOpenedByTheDesktop) {
  TPricesGrid& grid = table_->Grid();
  // Cells are addressed by column, then row, so these two lie side by side in row 1. The first
  // holds markup, which the HTML export must escape while the two text exports keep it as it is.
  grid.SetCells(0, 1, "<img src=x onerror=alert(1)>");
  grid.SetCells(1, 1, "沪铜");
  const fs::path cwd = fs::current_path();
  struct Case {
    const char* menu;
    const char* item;
    const char* suffix;
    std::string expected;
  };
  // The expected pieces also fix the separators: N214 ends each cell with a bar and c1 ends each
  // with a tab. They are searched for inside the file, so other rows don't matter.
  const Case cases[] = {{"PopupMenu2", "N214", ".txt", "<img src=x onerror=alert(1)>|沪铜|"},
                        {"PopupMenu2", "N213", ".htm", "&lt;img src=x onerror=alert(1)&gt;"},
                        {"popMnAdddisp", "c1", ".txt", "<img src=x onerror=alert(1)>\t沪铜\t"}};
  // Two of the three exports have the suffix .txt, so three distinct names at the end show that a
  // later export doesn't reuse an earlier one's file.
  std::set<QString> files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    opened_.clear();
    Item(c.menu, c.item).trigger();
    ASSERT_EQ(opened_.size(), 1u);
    ASSERT_TRUE(opened_[0].isLocalFile());
    const fs::path file = opened_[0].toLocalFile().toStdString();
    EXPECT_EQ(QString::fromStdString(file.string()), popups_->LastExport());
    EXPECT_EQ(file.parent_path(), fs::path(popups_->ExportFolder().toStdString()));
    EXPECT_EQ(file.extension(), c.suffix);
    files.insert(popups_->LastExport());
    // Readable and writable by this user only, in a folder only this user can enter.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The mask with perms::all keeps the nine read, write and enter bits and drops special ones
    // such as set-group-id, which a parent folder may pass on.
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    const std::string text = ReadFile(file);
    EXPECT_NE(text.find(c.expected), std::string::npos) << text.substr(0, 300);
    if (std::string(c.item) == "N213") { EXPECT_EQ(text.find("<img"), std::string::npos); }
  }
  // Every export is a file of its own; nothing went to the current folder.
  EXPECT_EQ(files.size(), 3u);
  EXPECT_FALSE(fs::exists(cwd / "1.txt"));
  EXPECT_FALSE(fs::exists(cwd / "1.htm"));
  // The files stay while the program runs and go with it.
  const fs::path folder = popups_->ExportFolder().toStdString();
  EXPECT_TRUE(fs::exists(folder));
  // The folder's path was copied beforehand because popups_ goes with the window. TearDown resets
  // the same pointer again, which does nothing on an empty one.
  main_.reset();
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(QuotePopupsTest, TheListReportsSwitchTheTableAndAskForItsData) {
  channel::UdpChannelOpen = true;
  struct Case {
    const char* item;
    int32_t mode;
    int16_t type;
    int32_t period;  // -1: not checked
  };
  // Each item sets the mode and asks for the matching data. N221 is the 30-minute report, so its
  // period is 30 / 5 = 6.
  for (const Case& c : {Case{"K7", 0, channel::ccDayBars, -1}, Case{"N221", 1, channel::ccMinuteKLines, 6},
                        Case{"N118", 2, channel::ccTradeData, -1}, Case{"N6", 3, channel::ccMinuteTradeData, -1}}) {
    SCOPED_TRACE(c.item);
    channel::ResetRequestQueue();
    channel::ResetRequestState();
    // A leftover history day, set on purpose: the live reports must put it back to 0, or the table
    // would still stand on an old date.
    table_->Grid().DayDate = 20240105;
    Item("popMnAdddisp", c.item).trigger();
    EXPECT_EQ(table_->Grid().Mode, c.mode);
    EXPECT_EQ(table_->Grid().DayDate, 0);
    if (c.period >= 0) { EXPECT_EQ(table_->Grid().UserPeriod, c.period); }
    ASSERT_EQ(channel::PendingRequests.size(), 1u);
    EXPECT_EQ(channel::PendingRequests[0].Request.Type, c.type);
    EXPECT_EQ(channel::PendingRequests[0].Request.Code, 0);
  }
  channel::UdpChannelOpen = false;
}

TEST_F(QuotePopupsTest, OneDaysHistoryTakesOnlyARealDate) {
  table_->Grid().SetMode(2);
  // The day offered is the market's on the server's clock (a Saturday's is Friday's), not
  // the PC's calendar's.
  ASSERT_TRUE(channel::SetServerClock(platform::EncodeDateTime(2026, 12, 19, 10, 0, 0, 0)));
  // A guard object, because a failed ASSERT returns from the test at once and TearDown doesn't
  // reset the server clock.
  struct ClockBack {
    ~ClockBack() { channel::ResetServerClock(); }
  } clockBack;
  struct Case {
    std::optional<std::string> answer;
    bool refused;
  };
  // The bad answers are a month 13 with day 40, a date of seven digits, and letters. The last case
  // is a cancelled prompt, which must change nothing and also show no message.
  for (const Case& c : {Case{"20231340", true}, Case{"2023111", true}, Case{"abcdefgh", true}, Case{std::nullopt, false}}) {
    channel::ResetRequestQueue();
    main_->QuietBoxTexts.clear();
    asked_.clear();
    answer_ = c.answer;
    Item("popMnAdddisp", "N154").trigger();
    ASSERT_EQ(asked_.size(), 1u);
    // The default is whatever follows the last bar, so cutting there leaves title and prompt on
    // the left and the offered date on the right.
    EXPECT_EQ(asked_[0].substr(0, asked_[0].rfind('|')), "请输入日期|格式:年年年年月月日日");
    EXPECT_EQ(asked_[0].substr(asked_[0].rfind('|') + 1), "20261218");
    EXPECT_EQ(main_->QuietBoxTexts, c.refused ? std::vector<std::string>{"错误:输入日期不正确"} : std::vector<std::string>{});
    EXPECT_TRUE(channel::PendingRequests.empty());
    EXPECT_EQ(table_->Grid().DayDate, 0);
  }
  answer_ = "20240105";
  // The table is still in mode 2 here, so a good date must both switch it to mode 3 and travel
  // with the request as its SubArg.
  Item("popMnAdddisp", "N153").trigger();
  EXPECT_EQ(table_->Grid().Mode, 3);
  EXPECT_EQ(table_->Grid().DayDate, 20240105);
  ASSERT_EQ(channel::PendingRequests.size(), 1u);
  EXPECT_EQ(channel::PendingRequests[0].Request.Type, channel::ccMinuteTradeData);
  EXPECT_EQ(channel::PendingRequests[0].Request.SubArg, 20240105);
}

TEST_F(QuotePopupsTest, TheLargeTradeFilterKeepsTheBigTradesOfTheTable) {
  TPricesGrid& grid = table_->Grid();
  // Rebuilds the table before each case, since a successful filter removes rows. Row 0 is kept for
  // the heading; column 3 holds the volumes 3, "abc" and 40, so one row has no number to compare.
  const auto fill = [&grid] {
    grid.Mode = 2;
    grid.SetColCount(12);
    grid.SetRowCount(4);
    const char* volumes[] = {"3", "abc", "40"};
    for (int32_t r = 1; r <= 3; ++r) {
      grid.SetCells(0, r, "row" + std::to_string(r));
      grid.SetCells(3, r, volumes[r - 1]);
    }
  };
  struct Case {
    std::optional<std::string> answer;
    int32_t rows;
  };
  // Unusable answers keep all 4 rows: letters, a negative, a cancel, and a 20-digit number too
  // large for a signed 64-bit integer. A minimum of 0 drops only the "abc" row and leaves 3; " 10
  // " is read despite its blanks and leaves the heading and the row with 40, so 2.
  for (const Case& c : {Case{"abc", 4}, Case{"-5", 4}, Case{std::nullopt, 4}, Case{"99999999999999999999", 4},
                        Case{"0", 3}, Case{" 10 ", 2}}) {
    fill();
    answer_ = c.answer;
    Item("popMnAdddisp", "N222").trigger();
    EXPECT_EQ(grid.RowCount(), c.rows) << c.answer.value_or("(cancelled)");
  }
  // The surviving row moves up to row 1 with its other cells, so whole rows are removed and not
  // just blanked.
  EXPECT_EQ(grid.Cells(0, 1), "row3");
  EXPECT_EQ(asked_.back(), "成交过滤(大单提取)|请输入最小成交量值|0");
}

TEST_F(QuotePopupsTest, SplitMergeAndDeleteWorkOnTheTablesPanel) {
  main_->Pages().ActivePanel = panel_;
  Item("PopupMenu2", "N178").trigger();  // 上下
  // The panel now holds the table's part, a splitter and an empty part.
  ASSERT_EQ(panel_->ChildCount(), 3u);
  auto* first = dynamic_cast<mainwin::TMyPanel*>(&panel_->Child(0));
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(table_->Parent, first);
  EXPECT_TRUE(table_->Grid().MixDisp);
  EXPECT_EQ(main_->PopupComponent(), nullptr);  // the command used up its target

  // Each command clears the menu's target, so it must be set again before the next one or the
  // trigger would do nothing.
  main_->SetPopupComponent(table_);
  Open("PopupMenu2");
  ASSERT_TRUE(Item("PopupMenu2", "N180").isEnabled());
  Item("PopupMenu2", "N180").trigger();  // 合并
  // The merge moves the table back into the original panel, and the count of 1 shows that both the
  // splitter and the empty part are gone.
  EXPECT_EQ(table_->Parent, panel_);
  EXPECT_EQ(panel_->ChildCount(), 1u);
  EXPECT_FALSE(table_->Grid().MixDisp);

  main_->SetPopupComponent(table_);
  Item("PopupMenu2", "N179").trigger();  // 左右
  ASSERT_EQ(panel_->ChildCount(), 3u);
  main_->SetPopupComponent(table_);
  // Taken while the table still exists: the delete command frees it, and table_ must not be used
  // after that.
  auto* part = table_->Parent;
  Item("PopupMenu2", "N182").trigger();  // 删除: the table is freed with its part's modules
  EXPECT_EQ(part->ChildCount(), 0u);
  // The emptied part gets the page-edit menu, so a right click there offers editing and no longer
  // the commands of a table.
  EXPECT_EQ(mainwin::LayoutOf(*part)->PopupMenu, mainwin::kPageEditMenuName);
  EXPECT_EQ(main_->PopupComponent(), nullptr);
  // The menu's items after the table went do nothing.
  for (const char* name : {"N178", "N180", "N182", "N214", "N169", "N176", "N18"}) Item("PopupMenu2", name).trigger();
  EXPECT_EQ(part->ChildCount(), 0u);
}

TEST_F(QuotePopupsTest, TheSelectionBarItemsShowAndHideTheTabSetsOfTheTablesPanel) {
  mainwin::TPageModule& tabs = panel_->AddPlaceholder(mainwin::kKindTabSet);
  // A second tab set directly on the page, outside the table's panel. It must stay visible, which
  // shows that hiding is limited to the panel the table sits in.
  mainwin::TPageModule& elsewhere = page_->AddPlaceholder(mainwin::kKindTabSet);
  Item("PopupMenu2", "N100").trigger();
  EXPECT_FALSE(tabs.Visible);
  EXPECT_TRUE(elsewhere.Visible);
  Item("PopupMenu2", "N99").trigger();
  EXPECT_TRUE(tabs.Visible);
}

TEST_F(QuotePopupsTest, TheDisplayPropertiesOpenOnTheTableTheMenuWasOpenedOn) {
  std::vector<TPricesGrid*> shown;
  // The opener holds a reference to the local vector, so it must not be called once the test has
  // returned; TearDown unregisters it.
  RegisterDisplayPropertyOpener([&shown](QWidget*, TPricesGrid& grid) {
    shown.push_back(&grid);
    return true;
  });
  Item("PopupMenu2", "N18").trigger();
  Item("popMnAdddisp", "N26").trigger();
  main_->SetPopupComponent(nullptr);
  Item("PopupMenu2", "N18").trigger();
  // Three triggers but two entries: the one without a table under the menu never reaches the
  // opener.
  EXPECT_EQ(shown, (std::vector<TPricesGrid*>{&table_->Grid(), &table_->Grid()}));
}

TEST_F(QuotePopupsTest, TheComparisonChoicesKeepThePair) {
  channel::CurrentCodeIndex = 2;
  Item("PopupMenu2", "N17").trigger();
  EXPECT_EQ(ComparisonCodeA, 2);
  EXPECT_EQ(ComparisonCodeB, 0);
  // The second choice is 0, the value ComparisonCodeB already holds, so the pair stays 2 and 0.
  channel::CurrentCodeIndex = 0;
  Item("PopupMenu2", "N212").trigger();  // instrument 0 shows no page
  EXPECT_EQ(ComparisonCodeB, 0);
  EXPECT_EQ(main_->Pages().CurrentCaption(), "实时报价");
}

TEST_F(QuotePopupsTest, FullScreenOfPopupMenu3SwitchesTheModuleOnAndOff) {
  QWidget* view = table_->ModuleWidget(main_->PageHostWidget());
  main_->resize(800, 500);
  main_->show();
  ASSERT_TRUE(qerno::test::WaitExposed(*main_));
  QAction& fullScreen = Item("PopupMenu3", "N94");
  fullScreen.trigger();
  EXPECT_TRUE(main_->ModuleFullScreen());
  // Full screen is seen in the widget's parent: it moves from the page host to the window itself
  // and must return to the host when switched off.
  EXPECT_EQ(view->parentWidget(), main_.get());
  fullScreen.trigger();
  EXPECT_FALSE(main_->ModuleFullScreen());
  EXPECT_EQ(view->parentWidget(), main_->PageHostWidget());
  // A module without a window of its own stays in its page.
  main_->SetPopupComponent(&page_->AddPlaceholder(mainwin::kKindTabSet));
  fullScreen.trigger();
  EXPECT_FALSE(main_->ModuleFullScreen());
}

// A right click on a row that is not in focus puts the focus there before the menu opens,
// so 添加到自选 and 添加预警 take the row clicked; the menu key opens the menu on the row
// in focus, wherever the pointer is.
TEST_F(QuotePopupsTest, TheMenuActsOnTheRowRightClickedAndTheMenuKeyOnTheRowInFocus) {
  table_->ModuleWidget(main_->PageHostWidget());
  page_->Visible = true;
  main_->resize(900, 600);
  main_->show();
  ASSERT_TRUE(qerno::test::WaitExposed(*main_));
  main_->RefreshPage();
  QApplication::processEvents();
  TPricesGrid& grid = table_->Grid();
  // Index 1 is left out because it is the reserved entry. A row of 0 or less would mean the
  // instrument isn't shown, and the clicks below would miss it, hence the two asserts.
  const int32_t first = grid.RowOfCode(0), other = grid.RowOfCode(2);
  ASSERT_GT(first, 0);
  ASSERT_GT(other, 0);
  QWidget* rows = table_->View()->viewport();
  // Aims at the middle of the cell in column 1, in the coordinates of the viewport that receives
  // the events.
  const auto rowAt = [&](int32_t row) {
    const TRect cell = grid.CellRect(1, row);
    return QPoint((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2);
  };
  // What Qt sends for a right button on this system: the press, then the menu's event.
  const auto rightClick = [&](int32_t row) {
    QTest::mousePress(rows, Qt::RightButton, Qt::NoModifier, rowAt(row));
    QContextMenuEvent menu(QContextMenuEvent::Mouse, rowAt(row), rows->mapToGlobal(rowAt(row)));
    QApplication::sendEvent(rows, &menu);
  };
  QMenu& menu = Menu("PopupMenu2");
  // Reads the list from disk at each call, so it shows what was really saved. No list yet gives an
  // empty set.
  const auto ownListRows = [] {
    std::set<int32_t> codes;
    if (const auto own = LoadLayoutFile(kOwnListFile)) {
      for (int32_t code = 0; code < 3; ++code) {
        if (own->RowOfCode[static_cast<size_t>(code)] > 0) codes.insert(code);
      }
    }
    return codes;
  };

  QTest::mouseClick(rows, Qt::LeftButton, Qt::NoModifier, rowAt(first));
  ASSERT_EQ(grid.Row(), first);
  ASSERT_EQ(channel::CurrentCodeIndex, 0);
  // Cleared so that the right click itself has to make this table the menu's target.
  main_->SetPopupComponent(nullptr);
  rightClick(other);
  ASSERT_TRUE(menu.isVisible());
  EXPECT_EQ(main_->PopupComponent(), table_);
  EXPECT_EQ(grid.Row(), other);
  EXPECT_EQ(channel::CurrentCodeIndex, 2);  // what 添加预警 opens the alert dialog on
  EXPECT_TRUE(qerno::test::SaveScreenshot(*main_, "quote_table_right_clicked_row"));
  Item("PopupMenu2", "N223").trigger();
  // Triggering an action from code doesn't close its menu, so it is hidden here before the button
  // is released over the table.
  menu.hide();
  QTest::mouseRelease(rows, Qt::RightButton, Qt::NoModifier, rowAt(other));
  EXPECT_EQ(ownListRows(), std::set<int32_t>{2});
  EXPECT_TRUE(main_->QuietBoxTexts.empty());

  // The menu key: no press moves the focus, so the row in focus is the one added.
  QTest::mouseClick(rows, Qt::LeftButton, Qt::NoModifier, rowAt(first));
  ASSERT_EQ(channel::CurrentCodeIndex, 0);
  // The position is deliberately that of the other row: for a keyboard event it must be ignored,
  // and the focus must stay on the first row.
  QContextMenuEvent key(QContextMenuEvent::Keyboard, rowAt(other), rows->mapToGlobal(rowAt(other)));
  QApplication::sendEvent(rows, &key);
  ASSERT_TRUE(menu.isVisible());
  EXPECT_EQ(grid.Row(), first);
  Item("PopupMenu2", "N223").trigger();
  menu.hide();
  // Instrument 2 is still there from the right click, so adding the focused instrument 0 extends
  // the list and doesn't replace it.
  EXPECT_EQ(ownListRows(), (std::set<int32_t>{0, 2}));
}

TEST_F(QuotePopupsTest, Screenshot) {
  QWidget* view = table_->ModuleWidget(main_->PageHostWidget());
  page_->Visible = true;  // as the page switch leaves it
  main_->resize(900, 600);
  main_->show();
  ASSERT_TRUE(qerno::test::WaitExposed(*main_));
  main_->RefreshPage();
  QApplication::processEvents();
  // A right click in the table opens the live list's menu on it.
  main_->SetPopupComponent(nullptr);
  // The point is given inside the table's widget and converted to the page host's coordinates
  // before the click is passed to the window.
  const QPoint at = view->mapTo(main_->PageHostWidget(), QPoint(200, 60));
  ASSERT_TRUE(main_->ModuleRightClick(at, true));
  EXPECT_EQ(main_->PopupComponent(), table_);
  QMenu& menu = Menu("PopupMenu2");
  ASSERT_TRUE(qerno::test::WaitExposed(menu));
  QAction& file = Item("PopupMenu2", "file1");
  menu.setActiveAction(&file);
  QApplication::processEvents();
  EXPECT_TRUE(qerno::test::SaveScreenshot(menu, "quote_table_popup"));
  // The menu where the user sees it, over the window and its table.
  QPixmap shot = main_->grab();
  {
    QPainter painter(&shot);
    // The menu is a window of its own, so grabbing the main window leaves it out and it is painted
    // on top. Its position is in screen coordinates and has to be mapped into the window's. The
    // painter's block ends before the pixmap is used again, because painting is finished only when
    // the painter is destroyed.
    painter.drawPixmap(main_->mapFromGlobal(menu.pos()), menu.grab());
  }
  QLabel picture;
  picture.setPixmap(shot);
  picture.resize(shot.size());
  EXPECT_TRUE(qerno::test::SaveScreenshot(picture, "quote_table_popup_on_page"));
  menu.hide();
}

}  // namespace
}  // namespace qerno::quotetable
