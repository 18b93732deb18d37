#include "service20/bar_merge.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/date_time.h"
#include "service20/market_times.h"
#include "service20/sec1900_clock.h"

namespace qerno::service {
namespace {

constexpr uint64_t kU32Max = std::numeric_limits<uint32_t>::max();

uint32_t Saturate(uint64_t value) { return static_cast<uint32_t>(std::min(value, kU32Max)); }

// Fields of packed records are passed by value: a reference to one may be misaligned.
int32_t Higher(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Lower(int32_t a, int32_t b) { return a < b ? a : b; }

int32_t ClampPrice(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Times are compared as unsigned differences, so a bar older than the merged bar's first
// one always starts a new merged bar.
uint64_t Elapsed(uint32_t from, uint32_t to) { return static_cast<uint32_t>(to - from); }

int64_t MonthNumber(uint32_t seconds) {
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(Sec1900ToDateTime(seconds), year, month, day);
  return int64_t{year} * 12 + month;
}

int64_t YearNumber(uint32_t seconds) {
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(Sec1900ToDateTime(seconds), year, month, day);
  return year;
}

bool CalendarStep(int kind, int64_t n, uint32_t first, uint32_t time) {
  switch (kind) {
    case mkMinute: return Elapsed(first, time) >= static_cast<uint64_t>(n) * 60;
    case mkFiveMinutes: return Elapsed(first, time) >= static_cast<uint64_t>(n) * 300;
    case mkDay: return Elapsed(first, time) >= static_cast<uint64_t>(n) * kSecondsPerDay;
    case mkWeek: return Elapsed(first, time) >= static_cast<uint64_t>(n) * 7 * kSecondsPerDay;
    case mkMonth: return MonthNumber(time) - MonthNumber(first) >= n;
    case mkYear: return YearNumber(time) - YearNumber(first) >= n;
    default: return false;
  }
}

// The merged bar in progress: volume and amount are summed in 64 bits and stored
// saturated, so a long merge never wraps into a small number.
struct Accumulator {
  size_t slot = 0;
  uint32_t firstTime = 0;
  uint32_t lastTime = 0;
  uint64_t volume = 0;
  uint64_t amount = 0;

  void Start(size_t at, const TKBar& bar) {
    slot = at;
    firstTime = lastTime = bar.Time;
    volume = bar.Volume;
    amount = bar.Amount;
  }
};

class Merger {
 public:
  Merger(int kind, int32_t n, const TMarTradeItem* sessions, bool inSessions)
      : kind_(kind), n_(n), sessions_(sessions), inSessions_(inSessions) {
    bucket_ = kind == mkFiveMinutes ? int64_t{n} * 5 : n;
    offset_ = kind == mkFiveMinutes ? 5 : 1;
  }

  size_t Run(std::span<TKBar> bars) {
    Accumulator acc;
    acc.Start(0, bars[0]);
    for (size_t i = 1; i < bars.size(); ++i) {
      const TKBar bar = bars[i];  // the slot may be overwritten below
      uint32_t finishedTime = 0;
      if (StartsNew(acc, bar.Time, finishedTime)) {
        if (inSessions_) bars[acc.slot].Time = finishedTime;
        acc.Start(acc.slot + 1, bar);
        bars[acc.slot] = bar;
        continue;
      }
      MergeIn(bars[acc.slot], bar, acc);
    }
    if (inSessions_) bars[acc.slot].Time = acc.lastTime;
    return acc.slot + 1;
  }

 private:
  bool UseSessions() const {
    return inSessions_ && (kind_ == mkMinute || kind_ == mkFiveMinutes) && sessions_ != nullptr &&
           sessions_->HasUsedSession();
  }

  int64_t BucketOf(uint32_t time) const {
    const int64_t index = sessions_->MinuteIndex(static_cast<int>(Sec1900MinuteOfDay(time)));
    return (index - offset_) / bucket_;  // truncates toward zero: index 0 joins bucket 0
  }

  // Whether the bar at time starts a new merged bar; when it does and the merge follows the
  // sessions, finishedTime is the time the finished merged bar gets.
  bool StartsNew(const Accumulator& acc, uint32_t time, uint32_t& finishedTime) const {
    if (!UseSessions()) {
      finishedTime = acc.lastTime;
      return CalendarStep(kind_, n_, acc.firstTime, time);
    }
    if (Sec1900FloorDay(time) != Sec1900FloorDay(acc.firstTime)) {
      finishedTime = Sec1900FloorMinute(acc.lastTime);
      return true;
    }
    const int64_t bucket = BucketOf(acc.firstTime);
    if (BucketOf(time) == bucket) return false;
    // The end of the first bar's bucket, found back in the sessions so that a bucket
    // spanning a break is stamped inside the session where it ends.
    const int64_t endIndex = std::min<int64_t>((bucket + 1) * bucket_, std::numeric_limits<int>::max());
    const int minute = sessions_->MinuteAtIndex(static_cast<int>(endIndex));
    finishedTime = Sec1900FloorDay(acc.firstTime) + static_cast<uint32_t>(minute) * 60;
    return true;
  }

  void MergeIn(TKBar& merged, const TKBar& bar, Accumulator& acc) const {
    merged.High = Higher(merged.High, bar.High);
    // A bar without trades carries a low of 0; it must not drag the low down, and a merged
    // bar that began without one takes the first real low.
    if (bar.Low > 0 && (merged.Low <= 0 || bar.Low < merged.Low)) merged.Low = bar.Low;
    merged.Close = bar.Close;
    merged.OpenInterest = bar.OpenInterest;
    acc.volume += bar.Volume;
    acc.amount += bar.Amount;
    acc.lastTime = bar.Time;
    merged.Volume = Saturate(acc.volume);
    merged.Amount = Saturate(acc.amount);
    if (inSessions_) {
      merged.Average = bar.Average;
    } else if (acc.volume != 0) {
      merged.Average = ClampPrice(static_cast<int64_t>(std::min<uint64_t>(acc.amount / acc.volume, kU32Max)));
    }
  }

  int kind_;
  int64_t n_;
  const TMarTradeItem* sessions_;
  bool inSessions_;
  int64_t bucket_ = 1;
  int64_t offset_ = 1;
};

bool Merge(int kind, int32_t n, std::span<TKBar> bars, const TMarTradeItem* sessions,
           bool inSessions, size_t& outCount) {
  if (n < 1 || bars.empty() || kind < mkMinute || kind > mkYear) return false;
  outCount = Merger(kind, n, sessions, inSessions).Run(bars);
  return true;
}

TKBar BarFromTick(const TIntradayTick& tick, uint32_t volume) {
  TKBar bar{};
  bar.Time = tick.Time;
  bar.Open = bar.High = bar.Low = bar.Close = tick.Last;
  bar.OpenInterest = tick.OpenInterest;
  bar.Volume = volume;
  bar.Average = ClampPrice(int64_t{tick.Last} + tick.SettlementLessLast);
  return bar;
}

}  // namespace

bool MergeBars(int kind, int32_t n, std::span<TKBar> bars, size_t& outCount) {
  return Merge(kind, n, bars, nullptr, false, outCount);
}

bool MergeBarsInSessions(int kind, int32_t n, std::span<TKBar> bars,
                         const TMarTradeItem* sessions, size_t& outCount) {
  return Merge(kind, n, bars, sessions, true, outCount);
}

std::vector<TKBar> TicksToBars(std::span<const TIntradayTick> ticks, int32_t seconds) {
  std::vector<TKBar> bars;
  if (ticks.empty()) return bars;
  TKBar bar = BarFromTick(ticks[0], ticks[0].Volume);
  uint64_t volume = ticks[0].Volume;
  uint32_t barStart = ticks[0].Time;
  uint32_t previousVolume = ticks[0].Volume;
  for (size_t i = 1; i < ticks.size(); ++i) {
    const TIntradayTick& tick = ticks[i];
    const int64_t rise = int64_t{tick.Volume} - previousVolume;
    previousVolume = tick.Volume;
    if (seconds < 0 || Elapsed(barStart, tick.Time) > static_cast<uint64_t>(seconds)) {
      bars.push_back(bar);
      volume = rise < 0 ? tick.Volume : static_cast<uint64_t>(rise);
      bar = BarFromTick(tick, Saturate(volume));
      barStart = tick.Time;
      continue;
    }
    bar.High = Higher(bar.High, tick.Last);
    bar.Low = Lower(bar.Low, tick.Last);
    bar.Close = tick.Last;
    bar.OpenInterest = tick.OpenInterest;
    if (rise > 0) volume += static_cast<uint64_t>(rise);
    bar.Volume = Saturate(volume);
    bar.Average = ClampPrice(int64_t{tick.Last} + tick.SettlementLessLast);
    bar.Time = tick.Time;
  }
  bars.push_back(bar);
  return bars;
}

void TicksToBars(std::string& stream, int32_t seconds) {
  std::vector<TIntradayTick> ticks(stream.size() / sizeof(TIntradayTick));
  if (!ticks.empty()) std::memcpy(ticks.data(), stream.data(), ticks.size() * sizeof(TIntradayTick));
  const std::vector<TKBar> bars = TicksToBars(ticks, seconds);
  stream.assign(reinterpret_cast<const char*>(bars.data()), bars.size() * sizeof(TKBar));
}

}  // namespace qerno::service
