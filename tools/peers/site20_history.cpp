#include "site20_history.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "service20/intraday_records.h"
#include "service20/sec1900_clock.h"

namespace qerno::peers {
namespace {

// The history the market is asked for, as the 1.9 site asks it: a whole day of ticks, the
// newest 3000 minute bars, the newest 600 day bars. The same asks give the same history
// all day, so the numbers of the records hold from one answer to the next.
constexpr int kTicksAsked = 6 * 1440;
constexpr int kMinuteBarsAsked = 3000;
constexpr int kDayBarsAsked = 600;

// Data kinds of the request: the history periods.
enum Period : uint8_t {
  kTicks = 0,
  kMinutes = 1,
  kMin1 = 2,
  kMin5 = 3,
  kDays = 4,
  kWeeks = 5,
  kMonths = 6,
  kYears = 7,
};

constexpr uint32_t kNewest = 0xFFFFFFFFu;
constexpr uint32_t kDaySeconds = 86400;
// Trading minutes count from 05:00, so a session after midnight stays in its day.
constexpr uint32_t kTradingDayStart = 5 * 3600;
// "new" asks for at most this many days before the one it names.
constexpr uint32_t kMostDaysBefore = 400;

// One record of an answer: its number, the trading day it belongs to (seconds since 1900
// of its midnight), its time and its bytes.
struct Numbered {
  int64_t number = 0;
  uint32_t day = 0;
  uint32_t time = 0;
  std::vector<uint8_t> bytes;
};

template <typename Record>
std::vector<uint8_t> BytesOf(const Record& record) {
  std::vector<uint8_t> out(sizeof record);
  std::memcpy(out.data(), &record, sizeof record);
  return out;
}

int16_t Low16(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }

uint32_t Sec1900Of(double dateTime) { return service::DateTimeToSec1900(dateTime); }

// The trading day of a time of a session: a night's is the weekday after its evening.
uint32_t TradingDayOf(uint32_t time) {
  return time < kTradingDayStart ? 0 : Sec1900Of(TradingDayOfTime(service::Sec1900ToDateTime(time)));
}

uint16_t TradingMinuteOfTime(uint32_t time) {
  const uint32_t ofDay = time % kDaySeconds;
  return TradeMinuteOf(static_cast<int>(ofDay / 3600), static_cast<int>(ofDay / 60 % 60));
}

// Weekdays numbered from Monday 2000-01-03; a Saturday or Sunday takes the number of the
// Monday after it. The numbers place records in the client's cache files (a record's number
// times its size), so they start near the history the market has, not at 1900.
int64_t WeekdayNumber(uint32_t dayStart) {
  static const uint32_t epoch = Sec1900Of(platform::EncodeDate(2000, 1, 3));
  const int64_t days = (int64_t{dayStart} - epoch) / kDaySeconds;
  if (days < 0) return -1;
  return days / 7 * 5 + std::min<int64_t>(days % 7, 5);
}

// The session minutes of an instrument, in the order of its trading day (the night first),
// and each trading minute's place among them (-1 outside the session).
struct Session {
  std::vector<uint16_t> minutes;
  std::vector<int> place = std::vector<int>(1440, -1);

  explicit Session(const Instrument& in) : minutes(TradingDayMinutes(in)) {
    for (size_t i = 0; i < minutes.size(); ++i) place[minutes[i]] = static_cast<int>(i);
  }
  int PlaceOf(uint32_t time) const { return place[TradingMinuteOfTime(time)]; }
  int64_t Length() const { return std::max<int64_t>(1, static_cast<int64_t>(minutes.size())); }
};

// The exchange's trading day whose ticks and minutes the market serves at `now`: a night
// session opens the next one; before a day-only instrument's open, the last one.
uint32_t MarketDayOf(const SiteMarket& market, int code, double now) {
  return Sec1900Of(market.MarketDay(code, now));
}

// The market day's ticks up to now, numbered from 0. An uptick trades at the ask, a
// downtick at the bid; the settlement a tick carries is the day's settlement so far.
std::vector<Numbered> TicksOf(SiteMarket& market, int code, double now) {
  std::vector<Numbered> out;
  const Bytes raw = market.Ticks(code, now, kTicksAsked);
  const int32_t tick = market.At(code).Tick;
  const uint32_t nowTime = Sec1900Of(now);
  int32_t previous = 0;
  int64_t volumeBefore = 0;
  int64_t turnover = 0;
  for (size_t at = 0; at + kTickRecordBytes <= raw.size(); at += kTickRecordBytes) {
    platform::TDateTime when = 0;
    if (!platform::TryDosToDateTime(ReadU32(raw, at), when)) continue;
    const uint32_t time = Sec1900Of(when);
    if (time > nowTime) break;
    const int32_t volume = ReadI32(raw, at + 4);
    const int32_t price = ReadI32(raw, at + 12);
    // A total that falls is the next trading day's, counted from 0 (a night opens it): its
    // average is of its own trades, as a service's is.
    if (volume < volumeBefore) {
      volumeBefore = 0;
      turnover = 0;
    }
    turnover += std::max<int64_t>(0, volume - volumeBefore) * price;
    volumeBefore = volume;
    // The market's own settlement so far, as its quote and minute records carry it.
    const int64_t average = DaySettlement(turnover, volume, price, tick);
    service::TIntradayTick record{};
    record.Time = time;
    record.Volume = static_cast<uint32_t>(std::max(volume, 0));
    record.OpenInterest = ReadI32(raw, at + 8);
    record.Last = price;
    record.SettlementLessLast = Low16(average - price);
    record.LastLessBid1 = Low16(previous != 0 && price < previous ? 0 : tick);
    record.Ask1LessLast = Low16(previous != 0 && price > previous ? 0 : tick);
    previous = price;
    out.push_back({static_cast<int64_t>(out.size()), TradingDayOf(time), time, BytesOf(record)});
  }
  return out;
}

// Minute records: the days before the market day from its 1-minute bars (the day's
// volume and average so far at each minute's end), the market day from its minute records
// up to now.
std::vector<Numbered> MinutesOf(SiteMarket& market, int code, double now, uint32_t marketDay) {
  std::vector<Numbered> out;
  const Instrument& in = market.At(code);
  const Session session(in);
  const Bytes bars = market.MinuteBars(code, now, 1, kMinuteBarsAsked);
  uint32_t day = 0;
  int64_t volume = 0;
  int64_t turnover = 0;
  for (size_t at = 0; at + kBarBytes <= bars.size(); at += kBarBytes) {
    platform::TDateTime startAt = 0;
    if (!platform::TryDosToDateTime(ReadU32(bars, at) << 5, startAt)) continue;
    const uint32_t start = Sec1900Of(startAt);
    const int place = session.PlaceOf(start);
    if (TradingDayOf(start) >= marketDay || place < 0 || WeekdayNumber(TradingDayOf(start)) < 0) continue;
    if (TradingDayOf(start) != day) {
      day = TradingDayOf(start);
      volume = 0;
      turnover = 0;
    }
    const int32_t close = ReadI32(bars, at + 16);
    const int32_t lots = std::max(ReadI32(bars, at + 24), 0);
    volume += lots;
    turnover += int64_t{lots} * close;
    const int64_t average = volume > 0 ? turnover / volume : close;
    service::TIntradayMinute record{};
    record.Time = start;
    record.Volume = static_cast<uint32_t>(volume);
    record.OpenInterest = ReadI32(bars, at + 20);
    record.Last = close;
    record.SettlementLessLast = Low16(average - close);
    record.LastLessBid1 = Low16(in.Tick);
    record.Ask1LessLast = Low16(in.Tick);
    out.push_back({WeekdayNumber(day) * session.Length() + place, day, start, BytesOf(record)});
  }
  const Bytes trades = market.Trades(code, now);
  const uint32_t nowTime = Sec1900Of(now);
  for (size_t at = 0; at + kTradeRecordBytes <= trades.size(); at += kTradeRecordBytes) {
    const uint16_t minute = ReadU16(trades, at);
    const uint32_t start = Sec1900Of(MinuteTime(service::Sec1900ToDateTime(marketDay), minute));
    const int place = minute < 1440 ? session.place[minute] : -1;
    if (start > nowTime) break;
    if (place < 0 || WeekdayNumber(marketDay) < 0) continue;
    service::TIntradayMinute record{};
    record.Time = start;
    record.Volume = static_cast<uint32_t>(std::max(ReadI32(trades, at + 2), 0));
    record.OpenInterest = ReadI32(trades, at + 6);
    record.Last = ReadI32(trades, at + 10);
    record.SettlementLessLast = ReadI16(trades, at + 14);
    record.LastLessBid1 = ReadI16(trades, at + 16);
    record.Ask1LessLast = ReadI16(trades, at + 18);
    out.push_back({WeekdayNumber(marketDay) * session.Length() + place, marketDay, start, BytesOf(record)});
  }
  return out;
}

// A 40-byte bar of the 1.9 history (time key first) with its time as seconds since 1900.
service::TKBar BarOf(const Bytes& bars, size_t at, uint32_t time) {
  service::TKBar bar{};
  std::memcpy(&bar, bars.data() + at, sizeof bar);
  bar.Time = time;
  bar.Reserved = 0;
  return bar;
}

// Whole bars of `minutes` minutes up to now, each stamped with the end of its span (the
// bars of the market come keyed by their first minute; each session's length is a
// multiple of the minutes asked).
std::vector<Numbered> MinuteBarsOf(SiteMarket& market, int code, double now, int minutes) {
  std::vector<Numbered> out;
  const Session session(market.At(code));
  const Bytes bars = market.MinuteBars(code, now, minutes, kMinuteBarsAsked);
  const uint32_t nowTime = Sec1900Of(now);
  const int64_t perDay = std::max<int64_t>(1, session.Length() / minutes);
  for (size_t at = 0; at + kBarBytes <= bars.size(); at += kBarBytes) {
    platform::TDateTime startAt = 0;
    if (!platform::TryDosToDateTime(ReadU32(bars, at) << 5, startAt)) continue;
    const uint32_t end = Sec1900Of(startAt) + static_cast<uint32_t>(minutes) * 60;
    // The bar's last minute names its place in the session.
    const int place = session.PlaceOf(end - 60);
    const uint32_t day = TradingDayOf(end - 60);
    if (end > nowTime || place < 0 || WeekdayNumber(day) < 0) continue;
    out.push_back({WeekdayNumber(day) * perDay + place / minutes, day, end, BytesOf(BarOf(bars, at, end))});
  }
  return out;
}

// Day bars up to the quote's day, each stamped with its day's start.
std::vector<Numbered> DayBarsOf(SiteMarket& market, int code, double now, uint32_t quoteDay) {
  std::vector<Numbered> out;
  const Bytes bars = market.DayBars(code, now, kDayBarsAsked);
  for (size_t at = 0; at + kBarBytes <= bars.size(); at += kBarBytes) {
    platform::TDateTime date = 0;
    if (!platform::NumberToDate(ReadI32(bars, at), date)) continue;
    const uint32_t day = Sec1900Of(date);
    if (day > quoteDay || WeekdayNumber(day) < 0) continue;
    out.push_back({WeekdayNumber(day), day, day, BytesOf(BarOf(bars, at, day))});
  }
  return out;
}

// The day bars of each week (from Monday), month or year as one bar, stamped with its last
// day and numbered by its span. A session of today is left out: the client joins today's
// bar to the span from the price record, as a service's history stops at the day before.
std::vector<Numbered> LongBarsOf(const std::vector<Numbered>& days, uint8_t period, uint32_t today) {
  std::vector<Numbered> out;
  service::TKBar merged{};
  for (const Numbered& day : days) {
    if (day.day == today) continue;
    service::TKBar bar{};
    std::memcpy(&bar, day.bytes.data(), sizeof bar);
    int year = 0, month = 0, dayOfMonth = 0;
    platform::DecodeDate(service::Sec1900ToDateTime(day.day), year, month, dayOfMonth);
    const int64_t span = period == kWeeks ? int64_t{day.day / kDaySeconds / 7}
                         : period == kMonths ? int64_t{year} * 12 + month - 1
                                             : int64_t{year};
    if (!out.empty() && out.back().number == span) {
      merged.Time = bar.Time;
      merged.High = std::max(merged.High, bar.High);
      merged.Low = std::min(merged.Low, bar.Low);
      merged.Close = bar.Close;
      merged.OpenInterest = bar.OpenInterest;
      merged.Volume += bar.Volume;
      merged.Amount += bar.Amount;
      merged.Average = bar.Average;
    } else {
      merged = bar;
      out.push_back({span, day.day, day.time, {}});
    }
    out.back().day = day.day;
    out.back().time = merged.Time;
    out.back().bytes = BytesOf(merged);
  }
  return out;
}

// The request text's range: its kind and its two numbers.
struct Range {
  std::string_view kind;
  uint32_t low = 0;
  uint32_t high = 0;
};

std::optional<uint32_t> NumberAt(std::string_view text) {
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<Range> ParseRange(std::string_view text) {
  constexpr std::string_view kKind = "reqkind=";
  constexpr std::string_view kOffset = ",reqoffset=";
  if (!text.starts_with(kKind)) return std::nullopt;
  const size_t offset = text.find(kOffset);
  if (offset == std::string_view::npos) return std::nullopt;
  Range range;
  range.kind = text.substr(kKind.size(), offset - kKind.size());
  std::string_view numbers = text.substr(offset + kOffset.size());
  numbers = numbers.substr(0, numbers.find(','));
  const size_t dash = numbers.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto low = NumberAt(numbers.substr(0, dash));
  const auto high = NumberAt(numbers.substr(dash + 1));
  if (!low || !high) return std::nullopt;
  range.low = *low;
  range.high = *high;
  return range;
}

// The records a range asks for, in number order.
std::vector<Numbered> Select(std::vector<Numbered> records, const Range& range, uint32_t marketDay, bool ticks) {
  std::vector<Numbered> out;
  if (range.kind == "new") {
    // A day after the market day (a weekend, a day not yet open) is the market's last one.
    const uint32_t asked = range.high == kNewest ? marketDay : service::Sec1900FloorDay(range.high);
    const uint32_t day = std::min(asked, marketDay);
    // Ticks are kept for the market day only.
    const int64_t before = ticks ? 0 : std::min(range.low, kMostDaysBefore);
    const int64_t last = WeekdayNumber(day);
    for (Numbered& record : records) {
      const int64_t weekday = WeekdayNumber(record.day);
      if (record.day <= day && weekday >= last - before && (!ticks || record.day == day)) out.push_back(std::move(record));
    }
  } else if (range.kind == "his") {
    if (range.high == kNewest) {
      const size_t count = range.low == range.high ? records.size() : std::min<size_t>(records.size(), range.high - range.low);
      out.assign(std::make_move_iterator(records.end() - static_cast<std::ptrdiff_t>(count)),
                 std::make_move_iterator(records.end()));
    } else {
      for (Numbered& record : records) {
        if (record.number >= range.low && record.number < range.high) out.push_back(std::move(record));
      }
    }
  } else if (range.kind == "period") {
    for (Numbered& record : records) {
      if (record.time >= range.low && record.time <= range.high) out.push_back(std::move(record));
    }
  }
  return out;
}

}  // namespace

DataReply20 AnswerHistory(SiteMarket& market, uint16_t marketNumber, const DataRequest20& request, double now) {
  DataReply20 reply;
  const int code = request.codeIndex;
  const auto range = ParseRange(request.text);
  if (request.market != marketNumber || !market.Valid(code) || !range) return reply;
  const uint32_t marketDay = MarketDayOf(market, code, now);
  std::vector<Numbered> records;
  switch (request.kind) {
    case kTicks: records = TicksOf(market, code, now); break;
    case kMinutes: records = MinutesOf(market, code, now, marketDay); break;
    case kMin1: records = MinuteBarsOf(market, code, now, 1); break;
    case kMin5: records = MinuteBarsOf(market, code, now, 5); break;
    case kDays: records = DayBarsOf(market, code, now, marketDay); break;
    case kWeeks:
    case kMonths:
    case kYears:
      // Today is the quote's day once a night session has opened it.
      records = LongBarsOf(DayBarsOf(market, code, now, marketDay), request.kind, marketDay);
      break;
    default: return reply;
  }
  const std::vector<Numbered> chosen = Select(std::move(records), *range, marketDay, request.kind == kTicks);
  if (chosen.empty()) return reply;
  reply.value = static_cast<int32_t>(chosen.front().number);
  for (const Numbered& record : chosen) reply.data.insert(reply.data.end(), record.bytes.begin(), record.bytes.end());
  return reply;
}

}  // namespace qerno::peers
