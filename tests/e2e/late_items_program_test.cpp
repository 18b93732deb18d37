// The program against the simulated sites while a total comes late or twice, a pushed
// record is stamped past the clock, and instruments without a whole record send live items:
// the quote's 现手 and 内盘/外盘, the statistics of 交易统计 and the 2.0 service's minute bars
// count each trade's own lots once, and the quote table shows a row the site sent whole or
// "-".
#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "program_fixture.h"

#include "mainwin/current_instrument.h"
#include "mainwin/frm_main.h"
#include "pagemodules/prices_stats.h"
#include "pagemodules/ui/register_page_modules.h"
#include "peers/site20.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "platform/market_clock.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/subscriptions.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/volume_day.h"
#include "quotetable/ui/prices_grid_module.h"
#include "service20/intraday_records.h"
#include "service20/market_code.h"
#include "service20/sec1900_clock.h"
#include "service20/ui/proto20_client.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

using qerno::test::WaitEvents;

template <typename Module>
Module* FindModule(TMyPanel& page) {
  Module* found = nullptr;
  ForEachVisibleModule(page, [&](TPageModule& m) {
    if (auto* module = dynamic_cast<Module*>(&m); module && !found) found = module;
  });
  return found;
}

bool RequestsDone() { return channel::PendingRequests.empty() && channel::RunningRequestThreadCount() == 0; }

class LateItemsProgramTest : public test::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    pagemodules::RegisterPageModules();
  }
};

// With the quote of the statistics' instrument at a total V, a trade to V + 10, then the
// item of V + 5 again (held on its way), then a trade to V + 15: 现手 reads 5, 内盘 and 外盘
// grow by 15 in all, and so do the statistics of 交易统计.
TEST_F(LateItemsProgramTest, ALateTotalCountsNothingInTheQuoteOrTheStatistics) {
  TProgram& program = Start();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  TfrmMain& main = *program.Main();
  main.ShowPage("交易统计", false);
  auto* stats = FindModule<pagemodules::TPricesStats>(*main.Pages().CurrentPage);
  ASSERT_NE(stats, nullptr);
  const int32_t code = stats->CodeIndex();
  ASSERT_TRUE(channel::IsValidCodeIndex(code) && code > 0) << code;
  const channel::TQuoteRecord& q = channel::QuoteTable[static_cast<size_t>(code)];
  // The site's whole record and the day's statistics are in.
  ASSERT_TRUE(WaitEvents([&] {
    return channel::QuoteVolumeDay(code) != 0 && q.Volume > 0 && q.Last > 0 && !stats->Records.empty() && RequestsDone();
  }, 15000)) << channel::QuoteVolumeDay(code) << " " << int32_t{q.Volume} << " " << stats->Records.size();

  const int32_t v = q.Volume;
  const int64_t sidesBefore = int64_t{q.InnerVolume} + q.OuterVolume;
  const int64_t statsBefore = stats->Summary().V;
  const uint16_t minute = 600;
  const auto c = static_cast<uint16_t>(code);
  // The trades are at the ask: each one's lots go whole to one side.
  const int32_t price = q.Last;
  ASSERT_TRUE(site_->PushBatch({{minute, c, channel::kFieldBidPrice1, price - 1}, {minute, c, channel::kFieldAskPrice1, price}}));
  ASSERT_TRUE(site_->PushBatch({{minute, c, 20, price}, {minute, c, 17, v + 10}}));
  ASSERT_TRUE(WaitEvents([&] { return q.Volume == v + 10; }, 15000));
  ASSERT_TRUE(site_->PushBatch({{minute, c, 17, v + 5}}));
  ASSERT_TRUE(site_->PushBatch({{minute, c, 20, price}, {minute, c, 17, v + 15}}));
  ASSERT_TRUE(WaitEvents([&] { return q.Volume == v + 15 && q.LastVolume != 10; }, 15000)) << int32_t{q.Volume};
  EXPECT_EQ(int32_t{q.LastVolume}, 5);
  EXPECT_EQ(int64_t{q.InnerVolume} + q.OuterVolume - sidesBefore, 15);
  EXPECT_EQ(stats->Summary().V - statsBefore, 15);
}

// Rows past the 40th are subscribed to nothing, but an instrument of a low code brings its
// live items unasked: with no whole record of it since the login its row shows "-", its
// items change no cell, and once the site sent its record whole (the instrument became the
// one in focus and its quote was asked for) the row shows that record.
TEST_F(LateItemsProgramTest, RowsPastTheFortiethShowAWholeRecordOrDashes) {
  TStartOptions options = Options();
  options.ScreenSize = QSize(1280, 1800);
  program_ = std::make_unique<TProgram>(options);
  ASSERT_EQ(program_->Start(), TProgram::TStart::kRunning);
  ASSERT_TRUE(LogIn(*program_)) << program_->Login()->Model().StatusText();
  TfrmMain& main = *program_->Main();
  main.resize(1280, 1750);
  main.ShowPage("实时报价", false);
  QApplication::processEvents();
  auto* module = FindModule<quotetable::TPricesGridModule>(*main.Pages().CurrentPage);
  ASSERT_NE(module, nullptr);
  quotetable::TPricesGrid& grid = module->Grid();
  ASSERT_TRUE(WaitEvents([&] { return grid.RowCount() > 45 && grid.VisibleRowCount() > 43; }, 15000))
      << grid.RowCount() << " rows, " << grid.VisibleRowCount() << " visible";
  // The rows at the top get their whole records.
  const int32_t top = grid.CodeOfRow(grid.TopRow());
  ASSERT_TRUE(WaitEvents([&] { return channel::HoldsWholeQuote(top); }, 15000));

  const int32_t row = grid.TopRow() + 42;
  const int32_t code = grid.CodeOfRow(row);
  ASSERT_TRUE(channel::IsValidCodeIndex(code));
  ASSERT_LE(code, 1002);
  ASSERT_FALSE(channel::IsSubscribed(code));
  const int32_t lastColumn = grid.Layout().ColumnOfField[channel::kFieldLast] - 1;
  const int32_t lowColumn = grid.Layout().ColumnOfField[channel::kFieldLow] - 1;
  ASSERT_GT(lastColumn, 0);
  const auto c = static_cast<uint16_t>(code);
  const uint16_t minute = 600;
  ASSERT_TRUE(site_->PushBatch({{minute, c, 20, 19325}, {minute, c, 4, 19325}, {minute, c, 17, 7}}));
  ASSERT_TRUE(WaitEvents([&] { return channel::QuoteTable[static_cast<size_t>(code)].Last == 19325; }, 15000));
  QApplication::processEvents();
  EXPECT_FALSE(channel::HoldsWholeQuote(code));
  EXPECT_EQ(grid.Cells(lastColumn, row), "-");
  if (lowColumn > 0) {
    EXPECT_EQ(grid.Cells(lowColumn, row), "-");
  }

  channel::CurrentCodeIndex = code;
  main.Instrument().ChangeCurrentCode();
  ASSERT_TRUE(WaitEvents([&] { return channel::HoldsWholeQuote(code); }, 15000));
  const channel::TQuoteRecord& q = channel::QuoteTable[static_cast<size_t>(code)];
  EXPECT_LE(q.Low, q.High);
  // The table may have moved its current row to the instrument.
  const int32_t shown = grid.RowOfCode(code);
  ASSERT_TRUE(WaitEvents([&] { return grid.Cells(lastColumn, shown) == channel::PriceToText(q.Last, code); }, 15000))
      << grid.Cells(lastColumn, shown) << " vs " << channel::PriceToText(q.Last, code);
}

// The program against the 2.0 service at an hour of a trading day, the clocks of both
// standing: what is pushed is stamped with that hour.
constexpr platform::LocalDateTime kAfternoon{2026, 12, 16, 14, 10, 0, 0, 0};

class LateItems20ProgramTest : public test::ProgramFixture {
 protected:
  void SetUp() override {
    platform::SetClockForTest(kAfternoon);
    platform::SetMonotonicForTest([] { return int64_t{0}; });
    ProgramFixture::SetUp();
    site20_.SetClock([] { return platform::ToDateTime(kAfternoon); });
    ASSERT_NO_FATAL_FAILURE(UseService(site20_));
  }
  void TearDown() override {
    ProgramFixture::TearDown();
    site20_.Stop();
    platform::SetMonotonicForTest(nullptr);
    platform::SetClockForTest(std::function<platform::LocalDateTime()>());
  }

  service::TProto20Client& Client() { return dynamic_cast<service::TProto20Client&>(*program_->Proto20()); }
  static uint32_t Id(uint16_t instrument) { return service::MakeCodeId(peers::SimulatedSite20::kMarket, instrument); }
  const service::TIntradayRecord* Record(uint16_t instrument) {
    return Client().Center().Registrations().FindRegistration(Id(instrument));
  }
  // A trade as the service pushes it: its price, then the day's total.
  bool Trade(uint16_t instrument, int32_t price, int32_t total) {
    const std::vector<service::TRealItem> items = {site20_.ItemNow(instrument, service::ftLast, price),
                                                   site20_.ItemNow(instrument, service::ftVolume, total)};
    return site20_.PushItems(items);
  }
  // The trade's items went the whole road: the data centre took them and the main window's
  // quote holds the total (the service's answers to registrations, pushed meanwhile, bring
  // the market's own records, whose lower totals the quote does not take).
  bool TotalShown(uint16_t instrument, int32_t total) {
    return Record(instrument) != nullptr && channel::QuoteTable[instrument].Volume == total;
  }

  peers::SimulatedSite20 site20_;
};

// Trades of 10, 10 and 5 lots with the first one's items again between them: the service's
// one-minute and five-minute bars hold 25 lots more, not 35.
TEST_F(LateItems20ProgramTest, ARepeatedTotalAddsNothingToTheServicesBars) {
  ASSERT_NO_FATAL_FAILURE(StartPressingTheServiceLogin());
  constexpr uint16_t kInstrument = 3;
  ASSERT_TRUE(WaitEvents([&] {
    return Record(kInstrument) != nullptr &&
           channel::QuoteTable[kInstrument].PrevClose == site20_.QuoteOf(kInstrument).PrevClose;
  }, 15000));
  const peers::LiveQuote quote = site20_.QuoteOf(kInstrument);
  const auto v = static_cast<int32_t>(quote.Volume) + 100;
  ASSERT_TRUE(Trade(kInstrument, quote.Last, v));
  ASSERT_TRUE(WaitEvents([&] { return TotalShown(kInstrument, v); }, 15000));
  const service::TIntradayRecord& r = *Record(kInstrument);
  const uint32_t bar1 = r.bars1[r.barIndex].Volume;
  const uint32_t bar5 = r.bars5[r.bar5Index].Volume;
  ASSERT_TRUE(Trade(kInstrument, quote.Last, v + 10));
  ASSERT_TRUE(Trade(kInstrument, quote.Last, v + 20));
  ASSERT_TRUE(Trade(kInstrument, quote.Last, v + 10));
  ASSERT_TRUE(Trade(kInstrument, quote.Last, v + 25));
  ASSERT_TRUE(WaitEvents([&] { return TotalShown(kInstrument, v + 25); }, 15000));
  const service::TIntradayRecord& after = *Record(kInstrument);
  EXPECT_EQ(after.bars1[after.barIndex].Volume - bar1, 25u);
  EXPECT_EQ(after.bars5[after.bar5Index].Volume - bar5, 25u);
  EXPECT_EQ(int32_t{channel::QuoteTable[kInstrument].LastVolume}, 5);
}

// A record of an instrument not registered yet, stamped 21:05 (the night that opens the next
// trading day) at 14:10, enters the price table no further than the clock: once the user
// shows the instrument, one trade of 7 lots puts 7 lots in its bars, not the day's total.
TEST_F(LateItems20ProgramTest, ARecordStampedPastTheClockLeavesTheNextTradeItsOwnLots) {
  ASSERT_NO_FATAL_FAILURE(StartPressingTheServiceLogin());
  TfrmMain& main = *program_->Main();
  const auto instrument = static_cast<uint16_t>(site20_.Instruments() - 1);
  ASSERT_EQ(Record(instrument), nullptr);
  const peers::LiveQuote quote = site20_.QuoteOf(instrument);
  const auto total = static_cast<uint32_t>(quote.Volume) + 1000;
  service::TPriceRecord record{};
  record.Market = peers::SimulatedSite20::kMarket;
  record.CodeIndex = instrument;
  record.Status = 1;
  record.Open = quote.Open;
  record.High = quote.High;
  record.Low = quote.Low;
  record.PrevClose = quote.PrevClose;
  record.PrevSettlement = quote.PrevSettle;
  record.Last = quote.Last;
  record.Volume = total;
  record.Time = service::DateTimeToSec1900(platform::ToDateTime({2026, 12, 16, 21, 5, 0, 0, 0}));
  ASSERT_TRUE(site20_.PushPriceRecord(record));
  ASSERT_TRUE(WaitEvents([&] {
    const auto price = Client().Side().prices->GetPriceById(Id(instrument));
    return price && price->Volume == total;
  }, 15000));

  channel::CurrentCodeIndex = instrument;
  main.Instrument().ChangeCurrentCode();
  ASSERT_TRUE(WaitEvents([&] { return Record(instrument) != nullptr; }, 15000));
  ASSERT_TRUE(Trade(instrument, quote.Last, static_cast<int32_t>(total + 7)));
  ASSERT_TRUE(WaitEvents([&] { return TotalShown(instrument, static_cast<int32_t>(total + 7)); }, 15000));
  const service::TIntradayRecord& r = *Record(instrument);
  EXPECT_EQ(uint32_t{r.bars1[r.barIndex].Volume}, 7u);
  EXPECT_EQ(uint32_t{r.bars5[r.bar5Index].Volume}, 7u);
}

}  // namespace
}  // namespace qerno::mainwin
