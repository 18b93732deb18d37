// Modes 0..3 of the quote table: day bars and ticks of one instrument from its files, and
// the live tick list.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/apply_update.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/volume_day.h"
#include "platform/clock.h"
#include "quotetable/prices_grid.h"
#include "support/temp_folder.h"
#include "support/night_sessions.h"
#include "support/market_clock_for_test.h"

namespace qerno::quotetable {
namespace {

using channel::TBarRecord;
using channel::TTickRecord;

class TReportHost : public TPricesGridHost {
 public:
  bool LoggedIn() const override { return false; }
  bool OpenFlatVolX2() const override { return x2; }
  std::string CurrentPageCaption() const override { return "报表"; }
  int32_t HistoryDate() const override { return historyDate; }
  bool x2 = false;
  int32_t historyDate = 0;
};

template <typename T>
std::string Bytes(const std::vector<T>& records) {
  std::string out(records.size() * sizeof(T), '\0');
  std::memcpy(out.data(), records.data(), out.size());
  return out;
}

TTickRecord Tick(int32_t volume, int32_t oi, int32_t last = 4000) {
  TTickRecord t{};
  t.AxisMinute = 300;
  t.TickVolume = volume;
  t.TickOI = oi;
  t.TickLast = last;
  t.BidOffset = 1;
  t.AskOffset = 1;
  return t;
}

class ReportListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::CodeCount = 10;
    SetCode(5, "cu2501");
    channel::QuoteTable[5] = {};
    channel::QuoteTable[5].PrevOpenInterest = 500;
    LiveTickStream.clear();
  }
  void TearDown() override {
    channel::ResetServerClock();
    channel::CodeTable[5] = {};
    channel::QuoteTable[5] = {};
    channel::CodeCount = 0;
    LiveTickStream.clear();
  }
  static void SetCode(int32_t code, const std::string& field) {
    auto& e = channel::CodeTable[static_cast<size_t>(code)];
    e = {};
    const std::string name = platform::Utf8ToGbk("沪铜2501");
    std::memcpy(e.Name, name.data(), name.size());
    std::memcpy(e.Code, field.data(), std::min<size_t>(6, field.size()));
  }
  std::unique_ptr<TPricesGrid> Show(int mode) {
    auto grid = std::make_unique<TPricesGrid>(&host_);
    grid->SetClientSize(900, 600);
    grid->CodeIndex = 5;
    grid->SetMode(mode);
    return grid;
  }
  // A trade of the list's instrument: its quote's totals, then the item after the quote.
  static void Trade(TPricesGrid& grid, int32_t volume, int32_t oi, int32_t last) {
    channel::QuoteTable[5].Volume = volume;
    channel::QuoteTable[5].OpenInterest = oi;
    channel::QuoteTable[5].Last = last;
    TQuoteUpdateItem item{};
    item.CodeIndex = 5;
    item.FieldId = 17;
    item.Minute = 301;
    grid.PageCommand(kPcAfterQuote, item);
  }
  // A day's file of as many ticks as a list keeps.
  static constexpr int32_t kFullDay = 1440 * 60;
  void WriteFullDay() {
    std::vector<TTickRecord> day;
    for (int32_t i = 0; i < kFullDay; ++i) day.push_back(Tick(10 + i, 500, 4000 + i % 50));
    folder_.Write("daily/cu2501.Acc", Bytes(day));
  }
  std::vector<std::string> Row(const TPricesGrid& g, int32_t r) {
    std::vector<std::string> cells;
    for (int32_t c = 0; c < g.ColCount(); ++c) cells.push_back(g.Cells(c, r));
    return cells;
  }

  qerno::test::TempFolder folder_;
  TReportHost host_;
};

TEST_F(ReportListsTest, DayBarsShowTheirDateAndOnlyPlausibleSettlements) {
  TBarRecord a{};
  a.TimeKey = 20080715;
  a.OpenPrice = 3900;
  a.HighPrice = 4000;
  a.LowPrice = 3800;
  a.ClosePrice = 3950;
  a.BarVolume = 12;
  a.BarOpenInterest = 300;
  a.SettlePrice = 9000;  // above twice the high
  TBarRecord b = a;
  b.TimeKey = 20080716;
  b.HighPrice = 1'500'000'000;  // twice the high leaves 32 bits
  b.LowPrice = 1'000'000'000;
  b.SettlePrice = 2'000'000'000;
  folder_.Write("Day/cu2501.Day", Bytes(std::vector<TBarRecord>{a, b}));
  auto grid = Show(0);
  ASSERT_EQ(grid->RowCount(), 3);
  EXPECT_EQ(grid->Cells(0, 0), "名  称");
  EXPECT_EQ(Row(*grid, 1), (std::vector<std::string>{"沪铜2501", "2008-7-15", "3900", "4000", "3800", "3950", "12",
                                                     "300", "0"}));
  EXPECT_EQ(grid->Cells(8, 2), "2000000000");
  EXPECT_EQ(grid->ColWidth(1), 80);
}

// A bar file holds the keys its writer used: the server's period bars come with packed
// date-times, the chart's own with month-day-time keys. Each is listed as the time it is,
// in both bar lists; a key that is no time shows none.
TEST_F(ReportListsTest, BarListsReadEachKeyInTheFormItIsWrittenIn) {
  const auto dos = [](int year, int month, int day, int hour, int minute, int second) {
    return static_cast<int32_t>(static_cast<uint32_t>(year - 1980) << 25 | static_cast<uint32_t>(month) << 21 |
                                static_cast<uint32_t>(day) << 16 | static_cast<uint32_t>(hour) << 11 |
                                static_cast<uint32_t>(minute) << 5 | static_cast<uint32_t>(second / 2));
  };
  struct Case {
    const char* name;
    int32_t key;
    const char* time;
  } cases[] = {
      {"date number", 20080715, "2008-7-15"},
      {"chart minute key", 3150965, "3-15-21:05"},
      {"compact (the 5-minute bars of the site)", static_cast<int32_t>(channel::CompactTimeOf(20261209, 380)),
       "1209-1120"},
      {"DOS date-time", dos(2026, 12, 9, 11, 20, 14), "1209-1120"},
      {"zero", 0, ""},
      {"negative", -20080715, ""},
      {"month 13", 13450000, ""},
      {"largest", INT32_MAX, ""},
  };
  std::vector<TBarRecord> bars;
  for (const Case& c : cases) {
    TBarRecord b{};
    b.TimeKey = c.key;
    bars.push_back(b);
  }
  folder_.Write("Day/cu2501.Day", Bytes(bars));
  folder_.Write("Min/cu2501.Min", Bytes(bars));
  for (const int mode : {0, 1}) {
    auto grid = Show(mode);
    ASSERT_EQ(grid->RowCount(), static_cast<int32_t>(std::size(cases)) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(grid->Cells(1, static_cast<int32_t>(i) + 1), cases[i].time) << "mode " << mode << ", " << cases[i].name;
    }
  }
}

TEST_F(ReportListsTest, TicksSplitIntoOpenedAndClosedNewestOnTop) {
  folder_.Write("daily/cu2501.Acm", Bytes(std::vector<TTickRecord>{Tick(10, 500), Tick(13, 503), Tick(15, 498)}));
  auto grid = Show(3);
  ASSERT_EQ(grid->RowCount(), 4);
  // Bottom row: the first tick; the second above it.
  EXPECT_EQ(grid->Cells(3, 2), "3");  // 手数
  EXPECT_EQ(grid->Cells(4, 2), "3");  // 持仓差
  EXPECT_EQ(grid->Cells(5, 2), "3");  // 开仓数
  EXPECT_EQ(grid->Cells(6, 2), "0");  // 平仓数
  // From a file a change larger than the quantity is no change.
  EXPECT_EQ(grid->Cells(3, 1), "2");
  EXPECT_EQ(grid->Cells(4, 1), "0");
}

TEST_F(ReportListsTest, TheLiveListKeepsTheChangeAndDoublesOnRequest) {
  folder_.Write("daily/cu2501.Acc", Bytes(std::vector<TTickRecord>{Tick(13, 503), Tick(15, 498), Tick(16, 498)}));
  host_.x2 = true;
  auto grid = Show(2);
  ASSERT_EQ(grid->RowCount(), 4);
  EXPECT_EQ(grid->Cells(4, 2), "-5");  // the live list keeps the change as it is
  EXPECT_EQ(grid->Cells(3, 1), "1");   // a quantity of 1 without a change: 1 opened, 1 closed
  EXPECT_EQ(grid->Cells(5, 1), "1");
  EXPECT_EQ(grid->Cells(6, 1), "1");
}

TEST_F(ReportListsTest, OnlyTheListsOwnInstrumentAppendsLiveTicks) {
  folder_.Write("daily/cu2501.Acc", Bytes(std::vector<TTickRecord>{Tick(13, 503)}));
  auto grid = Show(2);
  ASSERT_EQ(grid->RowCount(), 2);
  TQuoteUpdateItem item{};
  item.CodeIndex = 5;
  item.FieldId = 17;
  channel::QuoteTable[5].Volume = 13;  // not above the last tick's volume
  grid->PageCommand(kPcAfterQuote, item);
  EXPECT_EQ(grid->RowCount(), 2);
  channel::QuoteTable[5].Volume = 20;
  channel::QuoteTable[5].Last = 4010;
  item.CodeIndex = 6;  // another instrument
  grid->PageCommand(kPcAfterQuote, item);
  EXPECT_EQ(grid->RowCount(), 2);
  item.CodeIndex = 5;
  item.FieldId = 20;  // not the volume
  grid->PageCommand(kPcAfterQuote, item);
  EXPECT_EQ(grid->RowCount(), 2);
  item.FieldId = 17;
  grid->PageCommand(kPcAfterQuote, item);
  ASSERT_EQ(grid->RowCount(), 3);
  EXPECT_EQ(grid->Cells(2, 1), "4010");
  EXPECT_EQ(grid->Cells(3, 1), "7");

  // Without today's file nothing is appended to an empty stream.
  std::filesystem::remove(folder_.Path() / "daily" / "cu2501.Acc");
  grid->Reload();
  grid->PageCommand(kPcAfterQuote, item);
  EXPECT_EQ(grid->RowCount(), 1);
}

TEST_F(ReportListsTest, LiveTicksAreTodaysOnlyAndOfTheDaysMinutes) {
  folder_.Write("daily/cu2501.Acc", Bytes(std::vector<TTickRecord>{Tick(13, 503)}));
  auto grid = Show(2);
  ASSERT_EQ(grid->RowCount(), 2);
  TQuoteUpdateItem item{};
  item.CodeIndex = 5;
  item.FieldId = 17;
  item.Minute = 301;
  channel::QuoteTable[5].Volume = 20;
  channel::QuoteTable[5].Last = 4010;
  host_.historyDate = 20241231;  // the window looks at a past day
  grid->PageCommand(kPcAfterQuote, item);
  grid->AppendLiveTick(item);
  EXPECT_EQ(grid->RowCount(), 2);
  host_.historyDate = 0;
  item.Minute = 60000;  // no minute of a day
  grid->PageCommand(kPcAfterQuote, item);
  EXPECT_EQ(grid->RowCount(), 2);
  item.Minute = 301;
  grid->PageCommand(kPcAfterQuote, item);
  ASSERT_EQ(grid->RowCount(), 3);
  EXPECT_EQ(grid->Cells(1, 1), channel::TradeMinuteToText(301));

  // The program's own host answers with the window's date.
  TPricesGridHost plain;
  channel::IntradayHistoryDate = 20241231;
  EXPECT_EQ(plain.HistoryDate(), 20241231);
  channel::IntradayHistoryDate = 0;
  EXPECT_EQ(plain.HistoryDate(), 0);
}

TEST_F(ReportListsTest, ACodeFieldThatNamesAnotherFolderReadsNothing) {
  SetCode(5, "..\\..\\");
  folder_.Write("Day/x.Day", std::string(40, '\1'));
  auto grid = Show(0);
  EXPECT_EQ(grid->RowCount(), 1);
  SetCode(5, "a/b");
  grid->Reload();
  EXPECT_EQ(grid->RowCount(), 1);
}

}  // namespace
}  // namespace qerno::quotetable

namespace qerno::quotetable {
namespace {

TEST_F(ReportListsTest, ABarFileLongerThanAChartShowsItsFirstBarsOnly) {
  std::vector<TBarRecord> bars(15'002);
  for (size_t i = 0; i < bars.size(); ++i) bars[i].TimeKey = 20000101 + static_cast<int32_t>(i % 28);
  folder_.Write("Day/cu2501.Day", Bytes(bars));
  auto grid = Show(0);
  EXPECT_EQ(grid->RowCount(), 15'001 + 1);
}

}  // namespace
}  // namespace qerno::quotetable

namespace qerno::quotetable {
namespace {

TEST_F(ReportListsTest, ALiveTickAddsTheSameRowAFullRebuildWould) {
  // A tick without a price leaves an empty row at the top.
  folder_.Write("daily/cu2501.Acc", Bytes(std::vector<TTickRecord>{Tick(10, 500), Tick(12, 501, 0), Tick(15, 498)}));
  auto grid = Show(2);
  ASSERT_EQ(grid->RowCount(), 4);
  EXPECT_EQ(grid->Cells(2, 1), "");
  channel::QuoteTable[5].Volume = 21;
  channel::QuoteTable[5].OpenInterest = 502;
  channel::QuoteTable[5].Last = 4020;
  TQuoteUpdateItem item{};
  item.CodeIndex = 5;
  item.FieldId = 17;
  item.Minute = 301;
  grid->AppendLiveTick(item);
  const std::string appended = grid->GridToText('|');
  grid->ShowLiveTicks();  // the whole day again
  EXPECT_EQ(grid->GridToText('|'), appended);
  EXPECT_EQ(grid->Cells(2, 2), "4020");
  EXPECT_EQ(grid->Cells(3, 2), "6");
}

// Under a view that repaints once a frame, the live ticks of a frame take no row until the
// frame: then they come in together, newest on top, the same rows a full rebuild would
// show; a tick without a price leaves its row empty at the top.
TEST_F(ReportListsTest, TheLiveTicksOfAFrameComeInTogetherAsARebuildWouldShowThem) {
  folder_.Write("daily/cu2501.Acc", Bytes(std::vector<TTickRecord>{Tick(10, 500), Tick(15, 498)}));
  auto framed = Show(2);
  framed->FramedRepaint = true;
  const struct {
    int32_t volume, oi, last;
  } trades[] = {{18, 499, 4010}, {19, 499, 0}, {25, 503, 4030}, {26, 502, 4020}};
  for (const auto& t : trades) {
    channel::QuoteTable[5].Volume = t.volume;
    channel::QuoteTable[5].OpenInterest = t.oi;
    channel::QuoteTable[5].Last = t.last;
    TQuoteUpdateItem item{};
    item.CodeIndex = 5;
    item.FieldId = 17;
    item.Minute = 301;
    framed->PageCommand(kPcAfterQuote, item);
  }
  EXPECT_EQ(framed->RowCount(), 3);
  EXPECT_EQ(framed->DeferredTicks(), 4);
  framed->BeforeFrame();
  EXPECT_EQ(framed->DeferredTicks(), 0);
  ASSERT_EQ(framed->RowCount(), 7);
  EXPECT_EQ(framed->Cells(2, 1), "");  // the tick without a price
  EXPECT_EQ(framed->Cells(2, 2), "4020");
  EXPECT_EQ(framed->Cells(3, 2), "1");
  EXPECT_EQ(framed->Cells(2, 4), "4010");
  EXPECT_EQ(framed->Cells(2, 6), "4000");
  const std::string shown = framed->GridToText('|');
  framed->ShowLiveTicks();
  EXPECT_EQ(framed->GridToText('|'), shown);
}

// A list keeps as many ticks as it reads of a day's file: past that the oldest leave its
// bottom and the newest come in on top, so a busy instrument's list stays bounded.
TEST_F(ReportListsTest, TheLiveListKeepsTheNewestTicksOfAFullDay) {
  constexpr int32_t kMost = kFullDay;
  WriteFullDay();
  auto grid = Show(2);
  ASSERT_EQ(grid->RowCount(), kMost + 1);
  const std::vector<std::string> secondOldest = Row(*grid, kMost - 1);
  grid->FramedRepaint = true;
  for (int32_t k = 1; k <= 2; ++k) Trade(*grid, 10 + kMost + k, 500, 4100 + k);
  grid->BeforeFrame();
  ASSERT_EQ(grid->RowCount(), kMost + 1);
  EXPECT_EQ(LiveTickStream.size(), static_cast<size_t>(kMost) * sizeof(TTickRecord));
  EXPECT_EQ(grid->Cells(2, 1), "4102");
  EXPECT_EQ(grid->Cells(2, 2), "4101");
  // The two oldest ticks left: the third oldest is now the bottom row.
  EXPECT_EQ(Row(*grid, kMost)[2], std::to_string(4000 + 2 % 50));
  EXPECT_NE(Row(*grid, kMost), secondOldest);
}

// A list at its cap left open on a busy instrument levels: the rows that leave its bottom
// go from memory with their cells. It kept every row it had shown (the heap grew 4 MiB a
// second at 100,000 items a second).
TEST_F(ReportListsTest, AFullLiveListHoldsNoMoreThanItShows) {
  WriteFullDay();
  auto grid = Show(2);
  grid->FramedRepaint = true;
  const size_t atTheCap = grid->HeldSections();
  int32_t volume = 10 + kFullDay;
  for (int frame = 0; frame < 100; ++frame) {
    for (int k = 0; k < 20; ++k) Trade(*grid, ++volume, 500, 4100 + k);
    grid->BeforeFrame();
    ASSERT_EQ(grid->RowCount(), kFullDay + 1);
    ASSERT_LE(grid->HeldRows(), grid->RowCount()) << "frame " << frame;
  }
  EXPECT_LE(grid->HeldSections(), atTheCap + 1);
  EXPECT_EQ(grid->Cells(2, 1), "4119");
}

}  // namespace
}  // namespace qerno::quotetable

namespace qerno::quotetable {
namespace {

// A night opens the next trading day, whose total counts from 0: in the list of the day's
// ticks and the night's, the night's first tick is the trades of its own total, also when
// a quiet night's total does not fall below the day's; a live list left open across the
// night's open starts again with the night's ticks from its auction on, whatever the size
// of the night's total beside the day's.
TEST_F(ReportListsTest, TheNightsTicksCountTheNextTradingDayFromZero) {
  qerno::test::GiveNightSessions(channel::CodeTable[5]);
  const auto at = [](TTickRecord t, int hour, int minute) {
    t.AxisMinute = channel::TradeMinuteOfClock(hour, minute);
    return t;
  };
  struct FileCase {
    int32_t dayTotal, auctionTotal;
    const char* auctionTraded;
  } const files[] = {{33947, 20, "20"}, {100, 150, "150"}};
  for (const FileCase& f : files) {
    SCOPED_TRACE(f.dayTotal);
    folder_.Write("daily/cu2501.Acm", Bytes(std::vector<TTickRecord>{at(Tick(f.dayTotal, 520), 14, 59),
                                                                     at(Tick(f.auctionTotal, 521), 20, 59),
                                                                     at(Tick(f.auctionTotal + 6, 520), 21, 1)}));
    auto list = Show(3);
    ASSERT_EQ(list->RowCount(), 4);
    EXPECT_EQ(list->Cells(3, 2), f.auctionTraded);  // the auction, newest but one
    EXPECT_EQ(list->Cells(3, 1), "6");
  }

  struct Step {
    int hour, minute;
    int32_t total;
    int32_t rows;        // of the list afterwards, its title row counted
    const char* traded;  // the newest row's 手数
  };
  const std::vector<Step> nights[] = {
      {{14, 59, 110, 3, "10"}, {20, 59, 60, 2, "60"}, {21, 0, 66, 3, "6"}},
      {{14, 59, 110, 3, "10"}, {20, 59, 150, 2, "150"}, {21, 0, 156, 3, "6"}, {21, 0, 155, 3, "6"}},
  };
  for (const std::vector<Step>& steps : nights) {
    SCOPED_TRACE(steps[1].total);
    // Wednesday 14:58: the day's total as the quote list gave it.
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, 14, 58, 0, 0, 0});
    channel::ResetQuoteVolumeDays();
    channel::QuoteTable[5].Volume = 100;
    channel::SetQuoteVolumeDay(5, channel::TradingDayOfCode(5));
    folder_.Write("daily/cu2501.Acc", Bytes(std::vector<TTickRecord>{at(Tick(100, 500), 14, 58)}));
    auto live = Show(2);
    ASSERT_EQ(live->RowCount(), 2);
    TQuoteUpdateItem item{};
    item.CodeIndex = 5;
    item.FieldId = 17;
    channel::QuoteTable[5].Last = 4010;
    channel::QuoteTable[5].OpenInterest = 500;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.total);
      qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, step.hour, step.minute, 20, 0, 0});
      item.Minute = channel::TradeMinuteOfClock(step.hour, step.minute);
      item.Value = step.total;
      channel::ApplyQuoteUpdate(item);
      live->PageCommand(kPcAfterQuote, item);
      ASSERT_EQ(live->RowCount(), step.rows);
      EXPECT_EQ(live->Cells(3, 1), step.traded);
    }
  }
  platform::SetClockForTest(std::function<platform::LocalDateTime()>());
  channel::ResetQuoteVolumeDays();
}

}  // namespace
}  // namespace qerno::quotetable

namespace qerno::quotetable {
namespace {

// The day list's running day is its instrument's quote, read with the file's bars and
// followed as the quote changes, whatever the day reply held of it; a quote of a trading
// day after the file's last adds that day's row.
TEST_F(ReportListsTest, TheDayListsRunningDayFollowsItsInstrumentsQuote) {
  qerno::test::GiveNightSessions(channel::CodeTable[5]);
  const int savedMinute = channel::CurrentTradeMinute;
  const auto at = [](int hour, int minute) {
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, hour, minute, 0, 0, 0});
    channel::CurrentTradeMinute = channel::TradeMinuteOfClock(hour, minute);
  };
  at(10, 0);
  channel::ResetQuoteVolumeDays();
  channel::SetQuoteVolumeDay(5, 20261216);
  TBarRecord finished{};
  finished.TimeKey = 20261215;
  finished.OpenPrice = finished.HighPrice = finished.LowPrice = finished.ClosePrice = 3900;
  finished.BarVolume = 50;
  TBarRecord replied = finished;  // the running day as the day reply had it
  replied.TimeKey = 20261216;
  replied.BarVolume = 100;
  folder_.Write("Day/cu2501.Day", Bytes(std::vector<TBarRecord>{finished, replied}));
  channel::TQuoteRecord& q = channel::QuoteTable[5];
  q.Open = 3900;
  q.High = 4000;
  q.Low = 3800;
  q.Last = 3950;
  q.Volume = 120;
  q.OpenInterest = 300;
  q.Settle = 3920;
  auto grid = Show(0);
  ASSERT_EQ(grid->RowCount(), 3);
  EXPECT_EQ(Row(*grid, 2), (std::vector<std::string>{"沪铜2501", "2026-12-16", "3900", "4000", "3800", "3950", "120",
                                                     "300", "3920"}));

  struct Step {
    const char* what;
    int hour, minute;
    int32_t volumeDay;
    uint16_t code;  // of the item
    int32_t volume, last;
    int32_t rows;  // of the list afterwards, its title row counted
    const char* date;
    const char* close;
    const char* lots;  // of the last row
  } const steps[] = {
      {"an item of another instrument", 10, 1, 20261216, 6, 130, 3960, 3, "2026-12-16", "3950", "120"},
      {"an item of its own", 10, 1, 20261216, 5, 130, 3960, 3, "2026-12-16", "3960", "130"},
      {"the night's first trade", 21, 0, 20261217, 5, 6, 3970, 4, "2026-12-17", "3970", "6"},
      {"the night trading on", 21, 1, 20261217, 5, 9, 3980, 4, "2026-12-17", "3980", "9"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    at(step.hour, step.minute);
    channel::SetQuoteVolumeDay(5, step.volumeDay);
    if (step.volumeDay != 20261216) q.Open = q.High = q.Low = step.last;
    if (step.last > q.High) q.High = step.last;
    q.Volume = step.volume;
    q.Last = step.last;
    TQuoteUpdateItem item{};
    item.Minute = static_cast<uint16_t>(channel::CurrentTradeMinute);
    item.CodeIndex = step.code;
    item.FieldId = channel::kFieldVolume;
    grid->PageCommand(kPcAfterQuote, item);
    ASSERT_EQ(grid->RowCount(), step.rows);
    const int32_t last = grid->RowCount() - 1;
    EXPECT_EQ(grid->Cells(1, last), step.date);
    EXPECT_EQ(grid->Cells(5, last), step.close);
    EXPECT_EQ(grid->Cells(6, last), step.lots);
  }
  // The finished day keeps the row it had.
  EXPECT_EQ(grid->Cells(1, 1), "2026-12-15");
  EXPECT_EQ(grid->Cells(6, 1), "50");
  channel::CurrentTradeMinute = savedMinute;
  platform::SetClockForTest(std::function<platform::LocalDateTime()>());
  channel::ResetQuoteVolumeDays();
}

}  // namespace
}  // namespace qerno::quotetable
