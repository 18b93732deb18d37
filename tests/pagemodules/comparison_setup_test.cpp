/*
 * Exercises the model behind the comparison dialog, from choosing instruments to filling the
 * global comparison tables. The fixture points the program folder at a temporary one and gives the
 * model a recording host, so a test can play the server by writing the MuchMarket files itself.
 * Run checks the choice, clears old files, sends requests and starts a wait; Tick looks for the
 * files, then imports them and reports the plan to the host. The last two tests call the import
 * functions directly, without a model run.
 */
#include "pagemodules/comparison_setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "charts/chart_switches.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "support/market_clock_for_test.h"
#include "support/temp_folder.h"

namespace qerno::pagemodules {
namespace {

namespace fs = std::filesystem;
namespace ch = qerno::channel;

// Stands in for the dialog and the connection: each callback that matters is stored, so a test
// reads the model's effects from the fields below. Nothing is sent, so no file arrives unless the
// test writes it.
class RecordingHost : public TComparisonHost {
 public:
  void Message(const std::string& text, const std::string& caption) override { messages.push_back(text); }
  void Status(const std::string& text) override { status = text; }
  void Beep() override { ++beeps; }
  void EnableRun(bool enabled) override { runEnabled = enabled; }
  void SelectChosen(int line) override { selected = line; }
  void SendRequest(const ch::TTcpRequest& request) override { requests.push_back(request); }
  void Subscribe(int code) override { subscribed.push_back(code); }
  void SendSubscription() override {}
  bool Protocol20() const override { return false; }
  void Prepared(const TComparisonPlan& plan) override { prepared.push_back(plan); }

  std::vector<std::string> messages;
  std::string status;
  int beeps = 0;
  bool runEnabled = true;
  int selected = -1;
  std::vector<ch::TTcpRequest> requests;
  std::vector<int> subscribed;
  std::vector<TComparisonPlan> prepared;
};

// Fills one entry of the global code table. The name is stored as GBK, which is why expected lines
// in UTF-8 also check the conversion back. Minutes 0 to 1439 make the instrument trade the whole
// day.
void SetCode(int code, const std::string& name, uint8_t kind = 1) {
  auto& e = ch::CodeTable[static_cast<size_t>(code)];
  platform::StoreFixedField(e.Name, sizeof e.Name, platform::Utf8ToGbk(name), true);
  platform::StoreFixedField(e.Code, sizeof e.Code, "c" + std::to_string(code));
  e.Kind = kind;
  e.OpenMinute = 0;
  e.CloseMinute = 1439;
}

// Builds a bar file's content as raw records. Keys are consecutive integers from firstKey, so
// Bars(1, 3) has keys 1, 2, 3 and closes 100, 101, 102.
std::string Bars(int firstKey, int count) {
  std::vector<ch::TBarRecord> bars(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    bars[static_cast<size_t>(i)].TimeKey = firstKey + i;
    bars[static_cast<size_t>(i)].ClosePrice = 100 + i;
  }
  return std::string(reinterpret_cast<const char*>(bars.data()), bars.size() * sizeof(ch::TBarRecord));
}

// One minute record as raw bytes; results can be joined with + to form a longer file.
std::string Minute(uint16_t minute, int32_t volume) {
  ch::TTickRecord r{};
  r.AxisMinute = minute;
  r.TickVolume = volume;
  r.TickLast = 500;
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

class ComparisonSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(dir_.Path());
    // These tables are global and outlive a test, so each test starts by emptying them. CodeCount
    // is 20 while seven codes get names, which leaves valid codes without a name to test with.
    ch::CodeTable.fill(ch::TCodeEntry{});
    ch::QuoteTable.fill(ch::TQuoteRecord{});
    ch::CodeCount = 20;
    for (int code = 1; code <= 7; ++code) SetCode(code, "品种" + std::to_string(code));
    SetCode(6, "股票6", 16);
    for (auto& bars : ch::ComparisonBars) bars.clear();
    ch::CurrentTradeMinute = 1439;
    charts::DisplayDate = 0;
    model_.LoadCategories();
    model_.ChooseCategory(0);
  }
  // Chooses the instruments of these codes (lines of "全部品种" are code order here).
  void Choose(std::initializer_list<int> codes) {
    // Code n stands on line n - 1 of the full list, and -1 as the position appends. Codes are
    // passed singly, so the order given is the order chosen.
    for (int code : codes) model_.Select({code - 1}, -1);
  }

  // The order of these members matters: model_ is constructed with a reference to host_, so host_
  // must be declared before it.
  test::TempFolder dir_;
  RecordingHost host_;
  TComparisonSetupModel model_{host_};
};

TEST_F(ComparisonSetupTest, CategoriesListTheirInstrumentsOnce) {
  std::string codes;
  for (uint16_t code : {3, 20, 2, 3, 9, 0xFFFF}) codes.append(reinterpret_cast<const char*>(&code), 2);
  codes += '\x01';  // half an entry
  dir_.Write("CodeType/有色.Type", codes);
  dir_.Write("CodeType/notes.txt", "x");
  // SetUp loaded the categories before these files existed, so they are read again here.
  model_.LoadCategories();
  EXPECT_EQ(model_.Categories(), (std::vector<std::string>{kAllKindsLine, "有色"}));
  model_.ChooseCategory(1);
  // 20 is past CodeCount, 9 has no name.
  EXPECT_EQ(model_.SourceLines(), (std::vector<std::string>{"0003-品种3", "0002-品种2"}));
  model_.ChooseCategory(0);
  EXPECT_EQ(model_.SourceLines().size(), 7u);
  EXPECT_EQ(CodeOfLine("0012-x"), 12);
  EXPECT_EQ(CodeOfLine("x-12"), -1);
  EXPECT_EQ(CodeOfLine("99999-x"), -1);
}

TEST_F(ComparisonSetupTest, ChoosingKeepsFiveDistinctInstruments) {
  Choose({1, 2});
  model_.Select({0}, -1);
  EXPECT_EQ(host_.status, kAlreadyChosenStatus);
  EXPECT_EQ(host_.beeps, 1);
  model_.Select({2}, 1);  // before the selected line 1
  EXPECT_EQ(model_.ChosenLines(), (std::vector<std::string>{"0001-品种1", "0003-品种3", "0002-品种2"}));
  model_.Select({3, 4, 5}, -1);  // 3 + 3 would be six
  EXPECT_EQ(host_.status, kTooManyStatus);
  EXPECT_EQ(model_.ChosenLines().size(), 3u);
  Choose({4, 5});
  model_.Select({5}, -1);
  EXPECT_EQ(host_.status, kTooManyStatus);
  EXPECT_EQ(model_.MoveUp(2), 1);
  EXPECT_EQ(model_.ChosenLines()[1], "0002-品种2");
  EXPECT_EQ(model_.MoveDown(4), 4);
  EXPECT_EQ(model_.MoveUp(-1), 0);
  model_.Unselect({0, 4, 0, 9});
  EXPECT_EQ(model_.ChosenLines(), (std::vector<std::string>{"0002-品种2", "0003-品种3", "0004-品种4"}));
}

TEST_F(ComparisonSetupTest, RunRefusesWhatCannotBeCompared) {
  Choose({1});
  EXPECT_FALSE(model_.Run(0));
  EXPECT_EQ(host_.messages, std::vector<std::string>{kTooFewText});
  Choose({6, 2});
  EXPECT_FALSE(model_.Run(3));  // 1分钟 with a stock
  EXPECT_EQ(host_.messages.back(), std::string("股票6") + kNoMinuteBarsText);
  EXPECT_EQ(host_.selected, 1);
  EXPECT_TRUE(host_.requests.empty());
  EXPECT_FALSE(model_.Waiting());
}

TEST_F(ComparisonSetupTest, RequestsAndPagePeriodByChoice) {
  struct Case {
    int choice;
    int16_t type;
    int32_t subArg;
    int32_t pageKind;
    int32_t pageLength;
  } cases[] = {
      {9, 22, 4, 4, 12},  // 60分钟
      {2, 21, 2, 2, 1},   // 月线: the server's 2, but a page of one month
      {11, 21, 7, 7, 1},  // 季线
      {12, 21, 6, 6, 1},  // 年线
      {1, 21, 1, 1, 1},   // 周线
  };
  Choose({1, 2});
  for (const Case& c : cases) {
    host_.requests.clear();
    ASSERT_TRUE(model_.Run(c.choice)) << c.choice;
    ASSERT_EQ(host_.requests.size(), 2u);
    EXPECT_EQ(host_.requests[1].Type, c.type);
    // The unary plus hands the macro a copy, so it does not bind a reference to the record's
    // field.
    EXPECT_EQ(+host_.requests[1].Code, 2);
    EXPECT_EQ(+host_.requests[1].SubArg, c.subArg) << c.choice;
    EXPECT_EQ(ch::CurrentPeriodKind, c.pageKind);
    EXPECT_EQ(ch::CurrentPeriodLength, c.pageLength) << c.choice;
    EXPECT_TRUE(model_.Waiting());
  }
  host_.requests.clear();
  ASSERT_TRUE(model_.Run(4));  // 3分钟: trades, then the minute bars
  // Two instruments with two requests each.
  ASSERT_EQ(host_.requests.size(), 4u);
  EXPECT_EQ(host_.requests[0].Type, 15);
  EXPECT_EQ(+host_.requests[0].Account, 3);
  EXPECT_EQ(host_.requests[1].Type, 20);
  EXPECT_EQ(+host_.requests[1].RangeStart, -40000);
  EXPECT_EQ(charts::IntradayPeriodUnits, 90);
  EXPECT_EQ(dir_.Read("MuchMarket/SelCode.txt"), platform::Utf8ToGbk("0001-品种1\r\n0002-品种2\r\n"));
}

// Left in place, old files would count as arrived at the next Tick and end the wait with the last
// run's bars.
TEST_F(ComparisonSetupTest, RunClearsTheLastPreparationsFiles) {
  dir_.Write("MuchMarket/1.Much", Bars(1, 2));
  dir_.Write("MuchMarket/2.MuchACM", "x");
  dir_.Write("MuchMarket/keep.txt", "x");
  Choose({1, 2});
  ASSERT_TRUE(model_.Run(0));
  EXPECT_FALSE(fs::exists(dir_.Path() / "MuchMarket/1.Much"));
  EXPECT_FALSE(fs::exists(dir_.Path() / "MuchMarket/2.MuchACM"));
  EXPECT_TRUE(fs::exists(dir_.Path() / "MuchMarket/keep.txt"));
}

TEST_F(ComparisonSetupTest, WaitEndsWhenEveryFileIsThereOrAfterThirtyTicks) {
  Choose({1, 2});
  ASSERT_TRUE(model_.Run(0));
  EXPECT_FALSE(host_.runEnabled);
  dir_.Write("MuchMarket/1.Much", Bars(20240101, 3));
  model_.Tick();
  EXPECT_TRUE(model_.Waiting());
  EXPECT_EQ(host_.status, kDownloadingStatus);
  dir_.Write("MuchMarket/2.Much", Bars(20240102, 1));
  model_.Tick();
  EXPECT_FALSE(model_.Waiting());
  EXPECT_TRUE(host_.runEnabled);
  ASSERT_EQ(host_.prepared.size(), 1u);
  EXPECT_EQ(host_.prepared[0].Codes, (std::vector<int>{1, 2}));
  EXPECT_EQ(ch::ComparisonBars[0].size(), 3u);
  // The second is aligned on the first: its one bar stands in where it has none.
  ASSERT_EQ(ch::ComparisonBars[1].size(), 3u);
  EXPECT_EQ(ch::ComparisonBars[1][2].TimeKey, 20240103);

  // Run removes the two files written above, so this wait can end only by running out: it survives
  // exactly kComparisonWaitTicks ticks and the next one gives up, without a second plan.
  ASSERT_TRUE(model_.Run(0));
  for (int i = 0; i < kComparisonWaitTicks; ++i) model_.Tick();
  EXPECT_TRUE(model_.Waiting());
  model_.Tick();
  EXPECT_FALSE(model_.Waiting());
  EXPECT_EQ(host_.status, kTimedOutStatus);
  EXPECT_EQ(host_.prepared.size(), 1u);
}

TEST_F(ComparisonSetupTest, ClosingTheDialogCancelsTheWait) {
  Choose({1, 2});
  ASSERT_TRUE(model_.Run(0));
  model_.Cancel();
  EXPECT_TRUE(host_.runEnabled);
  dir_.Write("MuchMarket/1.Much", Bars(1, 1));
  dir_.Write("MuchMarket/2.Much", Bars(1, 1));
  // Both files are present, so this tick would have completed the preparation had the wait not
  // been cancelled.
  model_.Tick();
  EXPECT_TRUE(host_.prepared.empty());  // no page is rebuilt behind the user's back
  EXPECT_TRUE(ch::ComparisonBars[0].empty());
}

TEST_F(ComparisonSetupTest, ImportKeepsTheNewestBarsThatFitTheTable) {
  dir_.Write("MuchMarket/1.Much", Bars(1, 20000) + std::string(17, '\x7f'));  // and a partial bar
  dir_.Write("MuchMarket/2.Much", Bars(1, 20000));
  TComparisonPlan plan;
  plan.PeriodType = 0;
  plan.Codes = {1, 2};
  ImportComparisonData(plan);
  for (int slot : {0, 1}) {
    const auto& bars = ch::ComparisonBars[static_cast<size_t>(slot)];
    ASSERT_EQ(bars.size(), ch::kMaxChartBars);
    // The newest 15001 of 20000 bars stay, so the first key is 5000. The 17 stray bytes after the
    // first file must not shift this.
    EXPECT_EQ(bars.front().TimeKey, 20000 - 15001 + 1);
    EXPECT_EQ(bars.back().TimeKey, 20000);
  }
}

TEST_F(ComparisonSetupTest, TrendImportSkipsMinutesPastTheDay) {
  charts::DisplayDate = 1;  // a past day: no live value is taken in
  ch::CurrentTradeMinute = 10;
  auto& table = ch::ComparisonMinutes[0];
  table.fill(ch::TTickRecord{});
  for (auto& other : ch::ComparisonMinutes) other.fill(ch::TTickRecord{});
  // Slots count from 1, so slot 1 fills ComparisonMinutes[0]. Minute 1439 is the day's last, which
  // makes 1440 the first one to skip; the trailing "xyz" is too short for a record.
  ImportComparisonTrend(1, Minute(1, 7) + Minute(5000, 99) + Minute(1440, 98) + Minute(0xFFFF, 97) + "xyz", 1);
  // The skipped records carry volumes 97 to 99 and the valid one 7, so a value of 90 or more
  // betrays a record that got in.
  for (const ch::TTickRecord& r : table) {
    EXPECT_LT(+r.TickVolume, 90);
  }
  // Nor is any written into the tables after it.
  for (size_t slot = 1; slot < ch::ComparisonMinutes.size(); ++slot) {
    for (const ch::TTickRecord& r : ch::ComparisonMinutes[slot]) ASSERT_EQ(+r.TickVolume, 0) << slot;
  }
  EXPECT_EQ(+table[1].TickVolume, 7);
  // Gaps up to now take the minute before.
  EXPECT_EQ(+table[10].TickVolume, 7);
  // A filled gap copies the values but carries its own minute.
  EXPECT_EQ(+table[10].AxisMinute, 10);
  // Minutes after the current one, 10, stay empty.
  EXPECT_EQ(+table[11].TickVolume, 0);

  // Today's last minute takes the live quote; a side without a price has no difference
  // and a wide one saturates instead of changing sign.
  qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2024, 3, 6, 10, 0, 0, 0});  // the exchange's Wednesday
  charts::DisplayDate = 0;
  // With Last at 500, the ask lies 100000 above it, more than 16 bits hold, so the offset stops at
  // INT16_MAX. The volume of 50 replaces the 7 carried forward from minute 1.
  auto& q = ch::QuoteTable[1];
  q.Volume = 50;
  q.Last = 500;
  q.BidPrice1 = 0;
  q.AskPrice1 = 500 + 100000;
  ImportComparisonTrend(1, Minute(1, 7), 1);
  EXPECT_EQ(+table[10].TickVolume, 50);
  EXPECT_EQ(+table[10].BidOffset, 0);
  EXPECT_EQ(+table[10].AskOffset, INT16_MAX);
  platform::SetClockForTest(std::function<platform::LocalDateTime()>{});

  // No result is compared here; the calls only have to return without touching memory outside the
  // tables.
  ImportComparisonTrend(1, Minute(1, 7), 0);   // no slot 0
  ImportComparisonTrend(1, Minute(1, 7), 11);  // nor 11
}

}  // namespace
}  // namespace qerno::pagemodules
