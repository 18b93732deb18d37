#pragma once
// When the markets of the 2.0 service trade: the sessions of a day, the days that differ
// from a market's usual week, and the market's time zone ("MarTimes.dat").

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/trading_calendar.h"
#include "service20/sec1900_clock.h"

namespace qerno::service {

// Market 28 holds composite instruments; it has no trading times of its own.
inline constexpr uint16_t kCompositeMarket = 28;
// The item key that covers every instrument of its market.
inline constexpr uint16_t kWholeMarketKey = 0xFFFF;
inline constexpr int kSessionCount = 5;
inline constexpr int kMinutesPerDay = 1440;

#pragma pack(push, 1)
struct TSessionTimes {
  uint16_t Start;  // minute of the day, hour * 60 + minute
  uint16_t End;    // 0: the session is unused
};

struct TMarTimesItem {
  uint16_t Market;
  uint16_t Key;  // code index, or kWholeMarketKey
  TSessionTimes Sessions[kSessionCount];
  uint8_t Weekend;  // 1: every day of the week is a trading day
  int8_t ZoneHour;  // time zone of the market in whole hours
  uint8_t Unused26[2];
  uint16_t ExceptionDayCount;
  uint8_t Unused30[6];
};
#pragma pack(pop)
static_assert(sizeof(TSessionTimes) == 4);
static_assert(sizeof(TMarTimesItem) == 36);
static_assert(offsetof(TMarTimesItem, Key) == 2);
static_assert(offsetof(TMarTimesItem, Sessions) == 4);
static_assert(offsetof(TMarTimesItem, Weekend) == 24);
static_assert(offsetof(TMarTimesItem, ZoneHour) == 25);
static_assert(offsetof(TMarTimesItem, ExceptionDayCount) == 28);

inline constexpr size_t kMarTimesHeaderSize = 6;

// One market's (or one instrument's) trading times with its exception days.
class TMarTradeItem {
 public:
  explicit TMarTradeItem(const TMarTimesItem& item) : item_(item) {}

  const TMarTimesItem& Item() const { return item_; }
  // Day starts (seconds since 1900) in the order they were added.
  const std::vector<uint32_t>& ExceptionDays() const { return dayOrder_; }
  // False when the day is already in the set, or is no day's start (that names no day).
  // Only while the item is filled, before it is shared.
  bool AddExceptionDay(uint32_t dayStart);

  // Session i (0..4) as start | end << 16; 0 for any other i.
  uint32_t GetSession(int i) const;
  // Without exception: every day with the weekend flag, else Monday to Friday. An exception
  // day is a trading day only when it falls on a weekend and the weekend flag is clear (the
  // trading calendar's one rule, platform::IsTradingDay).
  bool IsTradingDay(uint32_t dayStart) const;
  // A used session with start <= minute <= end.
  bool InSession(int minuteOfDay) const;
  // In a session on a day that trades; a night's minute on an evening the calendar has a
  // night trade on (platform::NightTradesAfter: none on a holiday's evening or the one
  // before it).
  bool IsTradingTime(uint32_t seconds) const;
  // Session minutes before the minute of the day; sessions are taken in stored order.
  int MinuteIndex(int minuteOfDay) const;
  // The first minute of the day whose MinuteIndex is index; past the last session, the end
  // of the last session. -1 without a used session.
  int MinuteAtIndex(int index) const;
  // Sum of the lengths of the used sessions; 0 when there are none.
  int SessionMinutes() const;
  bool HasUsedSession() const;
  // A used session starts at or before the minute of the day.
  bool HasSessionBegun(int minuteOfDay) const;
  // A used session starts in the evening (18:00 or later): the instrument trades at night.
  bool HasNightSession() const;
  // The minute of the day the first such session starts; kMinutesPerDay without one.
  int NightStartMinute() const;
  // The hours that decide its trading day: the first day session's open (05:00 to 18:00)
  // and the night's, in trading minutes; whether its day runs from midnight (a session
  // before 05:00 with no night), whether it trades every day, and its exception days.
  platform::TTradingHours TradingHours() const;
  // Its exception days as the trading calendar takes them.
  platform::TExceptionDaysPtr CalendarDays() const { return calendarDays_; }

  // The one rule of every question above: sessions with end 0, sessions whose start is
  // past their end and sessions that end past the day's last minute take no part
  // (sessions do not cross midnight).
  static bool IsUsed(const TSessionTimes& session) {
    return session.End != 0 && session.Start <= session.End && session.End < kMinutesPerDay;
  }

 private:

  TMarTimesItem item_;
  std::vector<uint32_t> dayOrder_;
  std::shared_ptr<platform::TExceptionDays> calendarDays_ = std::make_shared<platform::TExceptionDays>();
};

// The table of all items. The service replaces it whole from its network thread while the
// GUI thread asks questions, so every method locks and items are handed out shared.
class TMarTradeList {
 public:
  using ItemPtr = std::shared_ptr<const TMarTradeItem>;

  // Reads the file when it exists and holds more than 5 bytes.
  explicit TMarTradeList(std::filesystem::path fileName);

  // Replaces the table: 0, or -1 (empty table, version 0) when the size cannot be a table.
  int LoadFromBuffer(std::span<const uint8_t> image);
  // Replaces the file: 0, or the errno of the failure.
  int SaveToFile() const;

  uint32_t Version() const;
  void SetVersion(uint32_t version);
  size_t Count() const;
  const std::filesystem::path& FileName() const { return fileName_; }

  // The instrument's own item, else its market's; nullptr for market 28 or neither.
  ItemPtr FindItem(uint16_t market, uint16_t key) const;
  bool IsTradingDay(uint16_t market, uint16_t key, uint32_t dayStart) const;
  bool IsTradingTime(uint16_t market, uint16_t key, uint32_t seconds) const;
  // A time in the minute before trading begins (a session's opening auction: 20:59 for a
  // night that opens at 21:00) trades into the session's first minute: the session's
  // start; nullopt for any other time.
  std::optional<uint32_t> AuctionOpening(uint16_t market, uint16_t key, uint32_t seconds) const;
  // The time a trade at `seconds` counts at in the sessions: itself inside a session; one
  // in the minute a session closes in, the second before it (the session's last minute
  // takes it); an opening auction's, the session's start; nullopt outside the sessions.
  std::optional<uint32_t> TradingSlot(uint16_t market, uint16_t key, uint32_t seconds) const;
  // The service's clock: the distance each market's server stands from SteadyUtcSec1900
  // (seconds; none until set).
  void SetTimeOffsets(std::function<int32_t(uint16_t market)> offsets);
  // The current time at the market: its server's universal time run on by the monotonic
  // clock, in the market's zone (kExchangeZoneHour without an item). Neither the PC's clock
  // nor its zone count.
  uint32_t MarketNow(uint16_t market, uint16_t key) const;
  // A time the market's server stamped, as the service takes it (NotPastTheClock against
  // MarketNow).
  uint32_t StampNotPastTheClock(uint16_t market, uint16_t key, uint32_t seconds) const;
  // Its calendar date (midnight).
  uint32_t MarketDate(uint16_t market, uint16_t key) const;
  // Its trading day (midnight), by the one rule (TradingDayOfSec): an instrument with a
  // night session opens the next trading day's at the night's auction (where a night
  // trades: none before a holiday); one without at its first session, the last trading
  // day's before it, at a weekend and on a holiday.
  uint32_t MarketTradingDay(uint16_t market, uint16_t key) const;
  // The same for any time at the market.
  uint32_t TradingDayAt(uint16_t market, uint16_t key, uint32_t seconds) const;
  // A time of day a server pushed, on the date that puts it nearest the market's clock
  // (DateTimeNear).
  uint32_t MarketDateTime(uint16_t market, uint16_t key, int hour, int minute, int second) const;
  int MarketZoneHour(uint16_t market, uint16_t key) const;
  // Whether a used session starts at or before the minute of the day of the time.
  bool HasSessionBegun(uint16_t market, uint16_t key, uint32_t seconds) const;
  // Sum of the session lengths; 1440 without an item or without sessions.
  int TradingMinutesPerDay(uint32_t codeId) const;

 private:
  static uint32_t MakeKey(uint16_t market, uint16_t key) {
    return (static_cast<uint32_t>(key) << 16) | market;
  }
  // The item FindItem hands out, in its place in the table; nullptr when none.
  const std::shared_ptr<TMarTradeItem>* FindLocked(uint16_t market, uint16_t key) const;

  std::filesystem::path fileName_;
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<TMarTradeItem>> items_;  // file order
  std::unordered_map<uint32_t, size_t> index_;
  uint32_t version_ = 0;
  std::function<int32_t(uint16_t)> offsets_;
};

// Universal seconds since 1900 now, on the market clock's monotonic base
// (platform::SteadyUtcSeconds): what a server's clock is measured against.
int64_t SteadyUtcSec1900();

// How far past the market's clock a server's time may run: its clock and ours were each set
// to the second, a moment apart.
inline constexpr uint32_t kClockLeadSeconds = 5;
// A time a server stamped (an item, a pushed price record), as the service takes it wherever
// one enters: never further past the clock `now` than that lead. A server that stamps a trade
// hours ahead, or a time of day put on the wrong date, would otherwise move an intraday
// record's current minute there, or date an instrument's volume a day ahead, and every trade
// after it would count wrong.
uint32_t NotPastTheClock(uint32_t seconds, uint32_t now);

// A time of day on the date, of the day before, the day itself and the day after `now`,
// that lies nearest `now` (seconds since 1900). What a server pushes happened a moment ago:
// its date is the clock's, except around midnight.
uint32_t DateTimeNear(uint32_t now, int hour, int minute, int second);

// The trading day (its midnight) of an exchange's local time, by the one rule of
// platform/trading_calendar.h for an item's hours (the market-wide day without an item); 0
// for a time that is no date.
uint32_t TradingDayOfSec(const TMarTradeItem* item, uint32_t seconds);
// The same for hours given (the market-wide day with a market's exception days).
uint32_t TradingDayOfSec(const platform::TTradingHours& hours, uint32_t seconds);

}  // namespace qerno::service
