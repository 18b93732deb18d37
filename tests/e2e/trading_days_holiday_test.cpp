// A program left running over New Year's Day, the exchanges' holiday, on the 2.0 service
// (whose trading times list it; under 1.9 no list exists) with the PC in each zone.

#include "trading_days_fixture.h"

#include "quotechannel/store/volume_day.h"

namespace qerno::mainwin {
namespace {

class TradingDaysHolidayTest : public TradingDaysTest {
 protected:
  // Where the one-minute file parts from the days around a holiday: each bar at its own
  // time, in time order, inside the sessions; none on the holiday, the weekend after it or
  // the night before it (none traded); at least `lastMinutes` minutes of the day session of
  // `before`, the day before it, and some of the morning of `after`.
  std::string HolidayOneMinuteFileParts(int32_t before, size_t lastMinutes, int32_t after) const {
    const auto bars = OneMinuteFile();
    if (bars.empty()) return "no one-minute file";
    size_t beforeDay = 0, afterMorning = 0;
    for (size_t i = 0; i < bars.size(); ++i) {
      const FileMinute& b = bars[i];
      if (b.date == 0) return "bar " + std::to_string(i) + " has no time";
      const std::string at = std::to_string(b.date) + " " + channel::TradeMinuteToText(b.minute);
      if (!InSessions(b.minute)) return "a bar keyed " + at;
      if (b.date > before && b.date < after) return "a bar of the break, " + at;
      // The evening of `before` up to midnight (after it the holiday's date).
      if (b.date == before && b.minute >= channel::kEveningTradeMinute && b.minute < channel::TradeMinuteOfClock(0, 0)) {
        return "a bar of a night before the holiday, " + at;
      }
      if (i > 0) {
        const FileMinute& p = bars[i - 1];
        if (int64_t{b.date} * 10000 + (b.minute + 300) % 1440 <= int64_t{p.date} * 10000 + (p.minute + 300) % 1440) {
          return "bars out of time order at " + at;
        }
      }
      if (b.date == before && b.minute < channel::TradeMinuteOfClock(15, 0)) ++beforeDay;
      if (b.date == after && b.minute < channel::kEveningTradeMinute) ++afterMorning;
    }
    if (beforeDay < lastMinutes) return std::to_string(beforeDay) + " minutes of " + std::to_string(before) + "'s day session";
    if (afterMorning == 0) return "no minute of " + std::to_string(after) + "'s morning";
    return {};
  }
};

// Thursday 31 December 2026 is the year's last trading day and New Year's Day, a Friday, the
// exchanges' holiday: no night trades on the evening before it, and the year's last day
// stays the day over the holiday and the weekend. Monday's morning opens 4 January at 09:00,
// its total counted from 0, its first 5-minute and week bars the service's trades.
TEST_P(TradingDaysHolidayTest, AProgramLeftRunningOverNewYearsDayKeepsTheYearsLastDayUntilMondaysOpen) {
  constexpr int32_t kLastDay = 20261231, kMonday = 20270104;
  now_ = {2026, 12, 31, 14, 50, 0, 0, 0};
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn(now_));
  std::string parted;
  EXPECT_TRUE(WaitEvents([&] { return (parted = StatusDateParts()).empty(); }, kLong)) << parted;
  Press("TBItem_KLine");
  Focus();
  ASSERT_TRUE(WaitEvents([&] { return channel::ChartBars.size() > 10 && channel::ChartBars.back().TimeKey == kLastDay; }, kLong))
      << channel::ChartBars.size() << " bars";
  Press("TBItem_Tick");
  Focus();
  size_t lastDayMinutes = 0;
  ASSERT_TRUE(WaitEvents([&] { return (lastDayMinutes = DaySessionMinutes(kLastDay)) > 200; }, kLong))
      << lastDayMinutes << " minutes of the day in the one-minute file";
  Press("TBItem_ACM");
  EXPECT_TRUE(WaitEvents([&] { return (parted = IntradayParts()).empty(); }, kLong)) << "14:50: " << parted;

  // The evening, and New Year's Day: the year's last day whole, nothing traded since.
  for (const platform::LocalDateTime at : {platform::LocalDateTime{2026, 12, 31, 21, 30, 0, 0, 0},
                                           platform::LocalDateTime{2027, 1, 1, 10, 0, 0, 0, 0}}) {
    Jump(at);
    const std::string when = std::to_string(at.month) + "-" + std::to_string(at.day) + " " + std::to_string(at.hour) + ":" +
                             std::to_string(at.minute);
    EXPECT_TRUE(WaitEvents([&] { return (parted = StatusDateParts()).empty(); }, kLong)) << when << ": " << parted;
    Press("TBItem_ACM");
    EXPECT_TRUE(WaitEvents([&] { return (parted = IntradayParts(true)).empty(); }, kLong)) << when << ": " << parted;
    EXPECT_TRUE(WaitEvents([&] { return (parted = NothingPastTheDayParts()).empty(); }, kLong)) << when << ": " << parted;
    EXPECT_EQ(channel::QuoteVolumeDay(kNight), kLastDay) << when;
    EXPECT_EQ(int32_t{Board().Volume}, SiteTrades(kNight).empty() ? -1 : SiteTrades(kNight).back().total) << when;
    Press("TBItem_KLine");
    EXPECT_TRUE(WaitEvents([&] { return (parted = DayChartParts(20261230, kLastDay)).empty(); }, kLong))
        << when << ": " << parted;
  }
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, "trading_days_holiday_20"));

  // Monday's open: the morning's first trade starts the new day's count.
  Press("TBItem_ACM");
  Jump({2027, 1, 4, 9, 0, 0, 0, 0});
  ASSERT_TRUE(WaitEvents([&] { return channel::QuoteVolumeDay(kNight) == kMonday && Board().Volume > 0; }, kLong))
      << "the quote does not move to Monday: its day " << channel::QuoteVolumeDay(kNight) << ", volume " << Board().Volume;
  EXPECT_TRUE(WaitEvents([&] { return (parted = NothingPastTheDayParts()).empty(); }, kLong)) << "09:00: " << parted;

  // 09:02:30, the clock standing: the morning's first 5-minute span runs; its bar and the
  // week's are the service's trades.
  clock_.Hold({2027, 1, 4, 9, 2, 30, 0, 0});
  now_ = {2027, 1, 4, 9, 2, 30, 0, 0};
  ASSERT_TRUE(WaitEvents([&] { return SiteTrades(kNight).size() > 1 && Board().Volume > SiteTrades(kNight).front().total; }, kLong))
      << "no trade after the morning's first: the quote's volume " << Board().Volume;
  Press("TBItem_KLine");
  Focus();
  Press("TBItem_KLine_Min5");
  EXPECT_TRUE(WaitEvents([&] { return (parted = RunningBarParts(kNight, channel::TradeMinuteOfClock(9, 0))).empty(); }, kLong))
      << "09:02: " << parted;
  Press("TBItem_KLine_Week");
  EXPECT_TRUE(WaitEvents([&] { return (parted = WeekBarParts(kNight, kMonday)).empty(); }, kLong)) << "09:02: " << parted;

  // Monday's morning: 走势 from 09:00, the day chart, the one-minute file and the 5-minute
  // list with nothing of the holiday or of a night before it.
  Jump({2027, 1, 4, 9, 5, 0, 0, 0});
  EXPECT_TRUE(WaitEvents([&] { return (parted = StatusDateParts()).empty(); }, kLong)) << parted;
  Press("TBItem_ACM");
  EXPECT_TRUE(WaitEvents([&] { return (parted = IntradayParts()).empty(); }, kLong)) << "Monday 09:05: " << parted;
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, "trading_days_after_the_holiday_20"));
  Press("TBItem_KLine");
  Press("TBItem_KLine_Day");
  EXPECT_TRUE(WaitEvents([&] { return (parted = DayChartParts(kLastDay, kMonday)).empty(); }, kLong))
      << "Monday 09:05: " << parted;
  Press("TBItem_Tick");
  EXPECT_TRUE(WaitEvents([&] { return (parted = HolidayOneMinuteFileParts(kLastDay, lastDayMinutes, kMonday)).empty(); }, kLong))
      << "Monday 09:05: " << parted;
  ASSERT_NO_FATAL_FAILURE(ShowFiveMinuteList());
  EXPECT_TRUE(WaitEvents([&] { return (parted = FiveMinuteListParts(kMonday % 10000)).empty(); }, kLong))
      << "Monday 09:05: " << parted;

  Close();
}

// The service lists the exchanges' holidays: only on 2.0.
INSTANTIATE_TEST_SUITE_P(Zones, TradingDaysHolidayTest,
                         ::testing::Values(TradingDaysCase{true, nullptr}, TradingDaysCase{true, "America/Chicago"},
                                           TradingDaysCase{true, "Europe/Berlin"}),
                         TradingDaysCaseName);

}  // namespace
}  // namespace qerno::mainwin
