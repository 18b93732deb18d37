#include "mainwin/keys/hot_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "charts/easy_graph.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/pages/page_model.h"
#include "mainwin/menus/runtime_menus.h"
#include "platform/app_paths.h"
#include "platform/date_time.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/code_search.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trading_day.h"
#include "support/temp_folder.h"

namespace qerno::mainwin {
namespace {

namespace ch = qerno::channel;

// A page system with the built-in pages, each holding a recording module, and a host
// whose hooks record what the keys asked for.
class HotKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    savedCodeCount_ = ch::CodeCount;
    ch::CodeCount = 50;
    ch::CurrentCodeIndex = 5;
    ch::IntradayHistoryDate = 0;
    ch::TradingDateNumber = 20240531;  // a Friday
    ch::TickChartMode = false;
    ch::TickChartSpan = 0;
    ch::ChartCursorBar = -1;
    ch::TcpRequestBusy = false;
    IndicatorSetFiles.clear();
    IndicatorSetIndex = 0;
    QuoteGridCursor = {};
    for (const char* name : {"实时报价", "当日走势", "K线", "报表", "交易统计", "新闻", "系统页面"}) {
      TMyPanel& page = pages_.AddPage(name);
      // One module of each kind the keys address; a command several of them take is
      // logged once.
      for (int kind : {kKindEasyGraph, kKindPricesGrid, kKindTabSet, kKindPricesStats}) {
        page.AddPlaceholder(kind).OnCommand = [this, name](TPageModule&, int command,
                                                           const TQuoteUpdateItem& item) {
          auto& log = log_[name];
          if (!log.empty() && log.back().command == command &&
              std::memcmp(&log.back().item, &item, sizeof item) == 0)
            return;
          log.push_back({command, item});
        };
      }
    }
    pages_.ShowPage("实时报价");

    host_.Focus = [this] { return focus_; };
    host_.ShowPage = [this](const std::string& page, bool back) {
      shown_.push_back(page);
      pages_.ShowPage(page);
    };
    host_.LastPageName = [this]() -> const std::string& { return lastPage_; };
    host_.GoBack = [this] { shown_.push_back("<back>"); };
    host_.ChangeCurrentCode = [this] { codeChanges_.push_back(ch::CurrentCodeIndex); };
    host_.StepChartPeriod = [this](int step) { periodSteps_.push_back(step); };
    host_.MessageBox = [this](const std::string& title, const std::string& text) { boxes_.push_back(title + "|" + text); };
    host_.OpenWizard = [this](const std::string& typed) { wizard_.push_back(typed); };
    host_.OrderPanelVisible = [this] { return orderPanel_; };
    host_.QuickKeyMode = [] { return true; };
    host_.QuickBuyKeyIndex = [this] { return buyIndex_; };
    host_.QuickSellKeyIndex = [this] { return sellIndex_; };
    host_.QuickTrade = [this](bool buy) { trades_.push_back(buy); };
    host_.LoadIntradayDay = [this](int32_t code, int32_t date) { days_.push_back(date); };
    host_.StopRequestThreads = [] {};
  }
  void TearDown() override {
    ch::ResetServerClock();
    ch::CodeCount = savedCodeCount_;
    ch::CurrentCodeIndex = -1;
    ch::IntradayHistoryDate = 0;
    ch::TradingDateNumber = 0;
    ch::TickChartSpan = 0;
    ch::ChartCursorBar = -1;
    ch::SetChartBars({});
    IndicatorSetFiles.clear();
    QuoteGridCursor = {};
  }

  THotKeys& Keys() {
    if (!keys_) keys_ = std::make_unique<THotKeys>(pages_, host_);
    return *keys_;
  }
  std::vector<int> Commands(const char* page) {
    std::vector<int> out;
    for (const auto& r : log_[page]) out.push_back(r.command);
    return out;
  }
  const TQuoteUpdateItem& LastItem(const char* page) { return log_[page].back().item; }
  bool Press(int key, uint8_t shift = ssNone, bool repeat = false) {
    Keys().KeyDownStarts();
    return Keys().FormKeyDown(key, shift, repeat);
  }

  qerno::test::TempFolder folder_;
  int32_t savedCodeCount_ = 0;
  TPageSystem pages_;
  std::map<std::string, std::vector<TPlaceholderModule::TReceived>> log_;
  THotKeyHost host_;
  std::unique_ptr<THotKeys> keys_;
  TFocusKind focus_ = TFocusKind::None;
  std::string lastPage_;
  bool orderPanel_ = false;
  int buyIndex_ = -1;
  int sellIndex_ = -1;
  std::vector<std::string> shown_;
  std::vector<int32_t> codeChanges_;
  std::vector<int> periodSteps_;
  std::vector<std::string> boxes_;
  std::vector<std::string> wizard_;
  std::vector<bool> trades_;
  std::vector<int32_t> days_;
};

TEST(QuickTradeKeys, TableCoversKeypadLettersAndFunctionKeysAndNothingElse) {
  EXPECT_EQ(QuickTradeKey(0), 96);
  EXPECT_EQ(QuickTradeKey(9), 105);
  EXPECT_EQ(QuickTradeKey(10), 'A');
  EXPECT_EQ(QuickTradeKey(35), 'Z');
  EXPECT_EQ(QuickTradeKey(36), vkF1);
  EXPECT_EQ(QuickTradeKey(47), vkF1 + 11);
  // A box with nothing chosen (-1), or an index from a damaged setting, has no key.
  EXPECT_EQ(QuickTradeKey(-1), std::nullopt);
  EXPECT_EQ(QuickTradeKey(48), std::nullopt);
}

TEST_F(HotKeysTest, AQuickKeySendsOneOrderPerPressAndNoneWithoutAChosenKey) {
  orderPanel_ = true;
  buyIndex_ = 10;  // "A"
  sellIndex_ = 0;  // keypad 0
  EXPECT_TRUE(Press('A', ssCtrl));
  EXPECT_TRUE(Press('A', ssCtrl, true));  // held: the repeats are swallowed, not sent
  EXPECT_TRUE(Press('A', ssCtrl, true));
  EXPECT_TRUE(Press(96, ssCtrl));
  EXPECT_EQ(trades_, (std::vector<bool>{true, false}));
  // Without Ctrl the key is an ordinary key.
  Press('A', ssNone);
  EXPECT_EQ(trades_.size(), 2u);

  // No box chosen: no key matches, however the table is read.
  trades_.clear();
  buyIndex_ = -1;
  sellIndex_ = 48;
  Press(96, ssCtrl);
  Press(vkF1 + 12, ssCtrl);
  EXPECT_TRUE(trades_.empty());
}

TEST_F(HotKeysTest, IndicatorSetKeysWrapAndDoNothingWithoutSets) {
  // The sets are a K-line chart's.
  pages_.FindPage("K线")->Add(std::make_unique<TChartModule>(&pages_)).Graph.DispType = charts::kDispKLine;
  pages_.ShowPage("K线");
  // No set at all: neither key sends a set number.
  Press(vkPeriod);
  Press(vkSlash);
  EXPECT_TRUE(Commands("K线").empty());
  EXPECT_EQ(IndicatorSetIndex, 0);
  EXPECT_TRUE(wizard_.empty());

  IndicatorSetFiles = {"a", "b", "c", "d", "e"};
  struct Case {
    int from;
    int key;
    int to;
  };
  for (const Case& c : {Case{4, vkPeriod, 0}, Case{0, vkSlash, 4}, Case{2, vkPeriod, 3}, Case{2, vkSlash, 1}}) {
    IndicatorSetIndex = c.from;
    Press(c.key);
    EXPECT_EQ(IndicatorSetIndex, c.to) << c.from << " " << c.key;
    EXPECT_EQ(Commands("K线").back(), pcLoadIndicatorSet);
    EXPECT_EQ(LastItem("K线").FieldId, c.to);
  }
  EXPECT_TRUE(wizard_.empty());
}

TEST_F(HotKeysTest, OnAPageWithoutAKLineChartThePeriodStartsAPageKeyAsTheKeypadsDoes) {
  IndicatorSetFiles = {"a", "b", "c"};
  for (const char* page : {"实时报价", "当日走势", "报表", "新闻"}) {
    pages_.ShowPage(page);
    wizard_.clear();
    EXPECT_TRUE(Press(vkPeriod)) << page;
    EXPECT_TRUE(Press(110)) << page;  // the keypad's
    Press(vkPeriod, ssNone, true);    // a held key opens it once
    EXPECT_EQ(wizard_, (std::vector<std::string>{".", "."})) << page;
    EXPECT_EQ(IndicatorSetIndex, 0) << page;
  }
  // ">" (Shift and ".") and "/" still step the set.
  Press(vkPeriod, ssShift);
  EXPECT_EQ(IndicatorSetIndex, 1);
  Press(vkSlash);
  EXPECT_EQ(IndicatorSetIndex, 0);
  // Into an edit box, or with the order panel shown, the key is theirs as every typed key.
  wizard_.clear();
  focus_ = TFocusKind::EditBox;
  EXPECT_FALSE(Press(vkPeriod));
  focus_ = TFocusKind::None;
  orderPanel_ = true;
  EXPECT_FALSE(Press(vkPeriod));
  EXPECT_TRUE(wizard_.empty());
}

TEST_F(HotKeysTest, PageDownAndUpWrapOverTheRowsAndLeaveAnEmptyTableAlone) {
  pages_.ShowPage("交易统计");
  QuoteGridCursor = {3, {-1, 7, 8, 9}};
  Press(vkNext);
  EXPECT_EQ(ch::CurrentCodeIndex, 7);  // after the last row comes row 1
  EXPECT_EQ(QuoteGridCursor.Row, 1);
  EXPECT_EQ(Commands("交易统计").back(), pcCodeChange);
  Press(vkPrior);
  EXPECT_EQ(ch::CurrentCodeIndex, 9);  // before row 1 comes the last row
  EXPECT_EQ(codeChanges_, (std::vector<int32_t>{7, 9}));

  // An empty table, or a row that holds no instrument: nothing moves.
  for (const TGridCursor& cursor : {TGridCursor{0, {}}, TGridCursor{1, {-1}}, TGridCursor{0, {-1, 60000}}}) {
    QuoteGridCursor = cursor;
    ch::CurrentCodeIndex = 5;
    Press(vkNext);
    EXPECT_EQ(ch::CurrentCodeIndex, 5);
  }
  EXPECT_EQ(codeChanges_.size(), 2u);

  // Held down, the key does not walk the list asking for each instrument's data.
  QuoteGridCursor = {1, {-1, 7, 8, 9}};
  Press(vkNext, ssNone, true);
  EXPECT_EQ(ch::CurrentCodeIndex, 5);
  // The news page, and a quote table in focus on a page without a chart, keep the key.
  pages_.ShowPage("新闻");
  EXPECT_FALSE(Press(vkNext));
  pages_.AddPage("列表").AddPlaceholder(kKindPricesGrid);
  pages_.ShowPage("列表");
  focus_ = TFocusKind::QuoteGrid;
  EXPECT_FALSE(Press(vkNext));
  EXPECT_EQ(ch::CurrentCodeIndex, 5);
}

TEST_F(HotKeysTest, CursorKeysKeepTheCursorOnABarOfTheChart) {
  ch::SetChartBars(std::vector<ch::TBarRecord>(30));
  pages_.ShowPage("K线");
  struct Case {
    bool active;
    int32_t from;
    int key;
    uint8_t shift;
    int32_t to;
  };
  TMyPanel& panel = pages_.CurrentPage->AddPanel();
  const Case cases[] = {
      {true, 0, vkLeft, ssCtrl, 29},    // with a panel active, Left before bar 0 wraps to the last bar
      {true, 5, vkLeft, ssNone, 4},
      {true, -1, vkRight, ssNone, 0},
      {true, 25, vkRight, ssShift, 29},  // not past the last bar
      {false, 5, vkLeft, ssCtrl, 0},     // without a panel: not below bar 0
      {false, 28, vkRight, ssAlt, 29},
      {false, 10, vkRight, ssNone, 11},
  };
  for (const Case& c : cases) {
    pages_.ActivePanel = c.active ? &panel : nullptr;
    ch::ChartCursorBar = c.from;
    Press(c.key, c.shift);
    EXPECT_EQ(ch::ChartCursorBar, c.to) << c.active << " " << c.from << " " << c.key;
  }
  // The K-line page itself moves its charts' cross-hair; a fast step is asked with Ctrl only.
  pages_.ActivePanel = &panel;
  Press(vkRight, ssCtrl);
  EXPECT_EQ(Commands("K线").back(), pcCursorForward);
  EXPECT_TRUE(FastCursorStep);
  Press(vkRight, ssCtrl | ssShift);
  EXPECT_FALSE(FastCursorStep);

  // Without any bar the cursor stays unplaced.
  ch::SetChartBars({});
  pages_.ActivePanel = nullptr;
  ch::ChartCursorBar = -1;
  Press(vkLeft);
  EXPECT_EQ(ch::ChartCursorBar, -1);
}

TEST_F(HotKeysTest, UpAndDownStepTheIntradayDayOnlyOnceTheTradingDayIsKnown) {
  pages_.ShowPage("当日走势");
  // Before the server told the trading day, there is no day before it.
  ch::TradingDateNumber = 0;
  Press(vkUp);
  EXPECT_EQ(ch::IntradayHistoryDate, 0);
  EXPECT_TRUE(days_.empty());

  ch::TradingDateNumber = 20240603;  // a Monday
  ch::SetServerClock(platform::EncodeDate(2024, 6, 3) + platform::EncodeTime(10, 0, 0, 0));
  Press(vkUp);
  EXPECT_EQ(ch::IntradayHistoryDate, 20240531);  // the Friday before
  Press(vkUp);
  EXPECT_EQ(ch::IntradayHistoryDate, 20240530);
  EXPECT_EQ(Commands("当日走势").back(), pcFileArrived);
  Press(vkUp, ssNone, true);  // a held key asks for no further day
  EXPECT_EQ(ch::IntradayHistoryDate, 20240530);
  Press(vkDown);
  Press(vkDown);
  EXPECT_EQ(ch::IntradayHistoryDate, 0);  // back at the trading day: live data
  Press(vkDown);                          // already live: nothing
  EXPECT_EQ(days_, (std::vector<int32_t>{20240531, 20240530, 20240531, 0}));

  // A trading day reported on a Saturday: the Monday after Friday is past it, so live.
  ch::TradingDateNumber = 20240601;
  ch::SetServerClock(platform::EncodeDate(2024, 6, 1) + platform::EncodeTime(10, 0, 0, 0));
  ch::IntradayHistoryDate = 20240531;
  Press(vkDown);
  EXPECT_EQ(ch::IntradayHistoryDate, 0);

  // The market's holidays, where the service tells them: the Tuesday after the Dragon
  // Boat holiday steps back to the Friday before it, and forward again to live data.
  auto holidays = std::make_shared<platform::TExceptionDays>();
  holidays->Add(static_cast<int32_t>(platform::EncodeDate(2024, 6, 10)));
  ch::SetExceptionDaysOf(this, [holidays](int) { return holidays; });
  ch::TradingDateNumber = 20240611;
  ch::SetServerClock(platform::EncodeDate(2024, 6, 11) + platform::EncodeTime(10, 0, 0, 0));
  ch::IntradayHistoryDate = 0;
  days_.clear();
  Press(vkUp);
  Press(vkDown);
  EXPECT_EQ(days_, (std::vector<int32_t>{20240607, 0}));
  ch::ClearExceptionDaysOf(this);

  // No instrument: no request for code -1.
  days_.clear();
  ch::CurrentCodeIndex = -1;
  Press(vkUp);
  EXPECT_TRUE(days_.empty());
}

TEST_F(HotKeysTest, UpAndDownChangeTheTickSpanAndUpAlwaysNarrowsIt) {
  pages_.ShowPage("当日走势");
  ch::TickChartMode = true;
  int32_t records = 500;
  host_.TickStreamRecords = [&records] { return records; };
  struct Case {
    int32_t from;
    int key;
    int32_t to;
  };
  for (const Case& c : {Case{100, vkUp, 95}, Case{19, vkUp, 18}, Case{1, vkUp, 0}, Case{0, vkUp, 0},
                        Case{100, vkDown, 105}, Case{20, vkDown, 30}, Case{495, vkDown, 510}}) {
    keys_.reset();
    ch::TickChartSpan = c.from;
    Press(c.key);
    EXPECT_EQ(ch::TickChartSpan, c.to) << c.from << " " << c.key;
    EXPECT_EQ(Commands("当日走势").back(), pcRefreshKind);
  }
  ch::TickChartMode = false;
}

TEST_F(HotKeysTest, TypedKeysOpenTheWizardAfterwardsUnlessTypingIntoABox) {
  EXPECT_TRUE(Press('6'));
  EXPECT_TRUE(Press('C', ssShift));
  EXPECT_TRUE(Press(96 + 3));  // keypad 3
  EXPECT_EQ(wizard_, (std::vector<std::string>{"6", "C", "3"}));
  // An edit box, a quote table being edited, the order panel: the key is theirs.
  for (TFocusKind focus : {TFocusKind::EditBox, TFocusKind::QuoteGridEditing}) {
    focus_ = focus;
    EXPECT_FALSE(Press('6'));
    // The keys that edit text stay the box's too; the function keys still act.
    for (int key : {vkSpace, vkLeft, vkHome, vkDelete, vkPeriod}) EXPECT_FALSE(Press(key)) << key;
    EXPECT_TRUE(Press(vkF2));
  }
  focus_ = TFocusKind::Button;  // Space presses it; the help waits
  EXPECT_FALSE(Press(vkSpace));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(shown_, (std::vector<std::string>{"交易统计", "交易统计"}));
  pages_.ShowPage("实时报价");
  focus_ = TFocusKind::None;
  orderPanel_ = true;
  EXPECT_FALSE(Press('6'));
  orderPanel_ = false;
  Press('6', ssNone, true);  // a held key does not open it again
  EXPECT_EQ(wizard_.size(), 3u);
  // Alt and a digit select a list tab.
  Press('3', ssAlt);
  EXPECT_EQ(Commands("实时报价").back(), pcSetTab);
  EXPECT_EQ(LastItem("实时报价").CodeIndex, 3);
}

TEST_F(HotKeysTest, FunctionKeysAndEscFollowThePage) {
  // F1 on the report goes to the intraday chart; elsewhere to the report in grid mode.
  pages_.ShowPage("报表");
  Press(vkF1);
  EXPECT_EQ(shown_.back(), "当日走势");
  Press(vkF1);
  EXPECT_EQ(shown_.back(), "报表");
  EXPECT_EQ(Commands("报表").back(), pcGridMode);
  EXPECT_EQ(LastItem("报表").FieldId, 2);
  EXPECT_EQ(LastItem("报表").CodeIndex, 5);

  // F2 unless switched off.
  Press(vkF2);
  EXPECT_EQ(shown_.back(), "交易统计");
  shown_.clear();
  Keys().F2NoShow = true;
  Press(vkF2);
  EXPECT_TRUE(shown_.empty());

  // F5 flips between the K-line and the intraday chart.
  lastPage_ = "K线";
  Press(vkF5);
  EXPECT_EQ(shown_.back(), "当日走势");
  lastPage_ = "当日走势";
  Press(vkF5);
  EXPECT_EQ(shown_.back(), "K线");
  Press(vkF5, ssNone, true);  // a held key switches nothing
  EXPECT_EQ(shown_.size(), 2u);

  // F6: the quote list with the last of the user's own lists on its tab strip.
  host_.StoredListNames = [] { return std::vector<std::string>{"0.自选", "1.沪市", "2.自选二", "3.深市"}; };
  keys_.reset();
  Press(vkF6);
  EXPECT_EQ(shown_.back(), "实时报价");
  EXPECT_EQ(Commands("实时报价").back(), pcSetTab);
  EXPECT_EQ(LastItem("实时报价").CodeIndex, 2);

  Press(vkF8);
  Press(vkF7);
  EXPECT_EQ(periodSteps_, (std::vector<int>{1, -1}));
  Press(vkEscape);
  EXPECT_EQ(shown_.back(), "<back>");
}

TEST_F(HotKeysTest, SpaceShowsTheHelpFileOrTheBuiltInTextWithTheIntradayLine) {
  // The page keys of the help are those of the page list, as the wizard lists them.
  FillHotKeyAndIndicatorEntries({"K线", "MACD"});
  const char* list[] = {"system", "实时报价", "当日走势", "K线", "报表"};
  for (size_t n = 0; n < std::size(list); ++n) FillPageEntry(n, list[n]);
  Press(vkSpace);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "快捷键提示|" + BuiltInHotKeyHelp());
  for (const char* line : {"Esc         后退", "F6          自选", "\r\n.1          实时报价\r\n.2          当日走势\r\n"
                           ".3          K线\r\n.4          报表\r\n"}) {
    EXPECT_NE(boxes_[0].find(line), std::string::npos) << line;
  }
  EXPECT_EQ(boxes_[0].find(".0 "), std::string::npos);  // the page "system" has no key
  EXPECT_EQ(boxes_[0].find(".5 "), std::string::npos);
  ch::WizardEntries.fill({});

  // help.txt, GBK, longer than 1024 bytes: its first 1024 bytes, trimmed, and the line of
  // the intraday page.
  std::string text(1100, 'x');
  text.replace(0, 4, "\xB0\xEF\xD6\xFA");  // 帮助
  std::ofstream(folder_.Path() / "help.txt", std::ios::binary) << text;
  pages_.ShowPage("当日走势");
  Press(vkSpace);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1], "快捷键提示|帮助" + std::string(1020, 'x') + "\r\n↑↓        显示前或后一交易日走势数据");
}

TEST_F(HotKeysTest, WhileARequestRunsKeysActOnTheirKeyUp) {
  ch::TcpRequestBusy = true;
  EXPECT_FALSE(Press(vkLeft));
  EXPECT_TRUE(Keys().FormKeyUp(vkLeft, ssNone));
  ch::TcpRequestBusy = false;
  EXPECT_EQ(Commands("实时报价"), std::vector<int>{pcCursorBack});
  // Handled on key-down: the key-up does nothing more.
  EXPECT_TRUE(Press(vkLeft));
  const size_t before = Commands("实时报价").size();
  EXPECT_FALSE(Keys().FormKeyUp(vkLeft, ssNone));
  EXPECT_EQ(Commands("实时报价").size(), before);
}

TEST_F(HotKeysTest, TheWheelStepsChartPagesOnly) {
  struct Case {
    const char* page;
    bool tickMode;
    bool button;
    int up;
    int down;
  };
  const Case cases[] = {
      {"新闻", false, false, 0, 0},
      {"实时报价", false, false, 0, 0},
      {"K线", false, false, vkUp, vkDown},
      {"K线", false, true, vkLeft, vkRight},
      {"当日走势", false, false, 0, 0},
      {"当日走势", true, false, vkUp, vkDown},
      {"当日走势", false, true, vkLeft, vkRight},
  };
  for (const Case& c : cases) {
    pages_.ShowPage(c.page);
    ch::TickChartMode = c.tickMode;
    Keys().LeftButtonDown = c.button;
    EXPECT_EQ(Keys().WheelKey(true), c.up) << c.page;
    EXPECT_EQ(Keys().WheelKey(false), c.down) << c.page;
  }
  ch::TickChartMode = false;
  Keys().LeftButtonDown = false;
  // A page of the user's that holds a K-line chart steps too; a hidden one does not count.
  TMyPanel& mine = pages_.AddPage("我的页面");
  auto& chart = mine.Add(std::make_unique<TChartModule>(&pages_));
  chart.Graph.DispType = charts::kDispKLine;
  pages_.ShowPage("我的页面");
  EXPECT_EQ(Keys().WheelKey(true), vkUp);
  chart.Visible = false;
  EXPECT_EQ(Keys().WheelKey(true), 0);
}

}  // namespace
}  // namespace qerno::mainwin
