#include "mainwin/live/server_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/market_clock.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::mainwin {
namespace {

using channel::TQuoteUpdateItem;

class ServerClockTest : public ::testing::Test {
 protected:
  // The local clock at 15:05, trading minute 605.
  void SetUp() override {
    platform::SetClockForTest(platform::LocalDateTime{2026, 12, 9, 15, 5, 0, 0, 4});
    channel::CurrentTradeMinute = 1439;
  }
  void TearDown() override {
    platform::SetClockForTest(std::function<platform::LocalDateTime()>{});
    channel::CurrentTradeMinute = 1439;
  }
};

TEST_F(ServerClockTest, TheMinuteFollowsItemsNearTheMinuteHeldOrTheLocalClock) {
  struct Case {
    int held;
    int local;
    int item;
    int after;
  } cases[] = {
      {600, 900, 605, 605},    // near the minute held
      {600, 900, 591, 591},
      {600, 900, 610, 600},    // ten away from both: a stale or wrong server time
      {600, 700, 700, 700},    // far from the minute held, near the local clock
      {600, 691, 700, 700},
      {600, 690, 700, 600},
      {1435, 1435, 1440, 1435},  // near both, but not a minute of the day
      {5, 5, -1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.held) + " " + std::to_string(c.local) + " " + std::to_string(c.item));
    channel::CurrentTradeMinute = static_cast<uint16_t>(c.held);
    int clockReads = 0;
    EXPECT_EQ(FollowServerMinute(c.item, [&] { ++clockReads; return c.local; }), c.after != c.held);
    EXPECT_EQ(channel::CurrentTradeMinute, c.after);
    // The clock is read only when the minute held is not near.
    if (std::abs(c.item - c.held) < 10) {
      EXPECT_EQ(clockReads, 0);
    }
  }
}

// After a break longer than the ten minutes an item may stray (10:15 to 10:30), the minute
// follows the first item of the session by the server's clock, whatever the PC's reads: 12
// minutes off, or three and a half hours.
TEST_F(ServerClockTest, AfterABreakTheMinuteFollowsTheServersClockNotThePCs) {
  for (const double pcOff : {12.0 / 1440, 3.5 / 24}) {
    SCOPED_TRACE(pcOff);
    int64_t elapsedMs = 0;
    platform::SetMonotonicForTest([&elapsedMs] { return elapsedMs; });
    const platform::TDateTime heard = platform::EncodeDateTime(2026, 12, 9, 10, 14, 30, 0);
    platform::SetClockForTest([&] { return platform::ToLocalDateTime(heard + pcOff + elapsedMs / 86400000.0); });
    ASSERT_TRUE(channel::SetServerClock(heard));
    channel::CurrentTradeMinute = channel::TradeMinuteOfClock(10, 14);
    elapsedMs = 16 * 60'000;  // the break
    TQuoteUpdateItem item{};
    item.Minute = channel::TradeMinuteOfClock(10, 30);
    item.CodeIndex = 5;
    item.FieldId = 20;
    UpdateServerClock(item, false, nullptr);
    EXPECT_EQ(channel::CurrentTradeMinute, channel::TradeMinuteOfClock(10, 30));
    channel::ResetServerClock();
    platform::SetMonotonicForTest(nullptr);
  }
}

// The panel shows the server's clock, the one clock the date and every time the market
// shows follow, whatever minute the last item names; the minute follows the items. With
// "显示本地时间" checked it shows the PC's time.
TEST_F(ServerClockTest, ThePanelShowsTheServersClockAndTheMinuteFollowsTheItems) {
  platform::SetMonotonicForTest([] { return int64_t{0}; });
  ASSERT_TRUE(channel::SetServerClock(platform::EncodeDateTime(2026, 12, 9, 15, 2, 40, 0)));
  std::vector<std::string> texts;
  const auto setText = [&](const std::string& text) { texts.push_back(text); };
  TQuoteUpdateItem item{};
  item.Minute = 602;
  item.CodeIndex = 5;
  item.FieldId = 20;
  item.Value = 4125;
  UpdateServerClock(item, false, setText);
  EXPECT_EQ(texts, std::vector<std::string>{"15:02"});
  EXPECT_EQ(channel::CurrentTradeMinute, 602);

  // An item a little ahead of the clock moves the minute, not the time shown.
  item.Minute = 603;
  UpdateServerClock(item, false, setText);
  EXPECT_EQ(channel::CurrentTradeMinute, 603);
  EXPECT_EQ(texts.back(), "15:02");

  item.Minute = 604;
  UpdateServerClock(item, true, setText);
  EXPECT_EQ(texts.back(), "15:05");
  EXPECT_EQ(channel::CurrentTradeMinute, 604);
  channel::ResetServerClock();
  platform::SetMonotonicForTest(nullptr);
}

}  // namespace
}  // namespace qerno::mainwin
