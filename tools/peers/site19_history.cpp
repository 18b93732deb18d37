#include "site19_history.h"

#include <algorithm>
#include <cmath>

namespace qerno::peers {
namespace {

// How far prices wander from the base price: a few per cent, so that a day's price stays
// within the limits the simulated trading server sets around the base.
constexpr double kSwing = 0.04;

// Weekdays counted from Monday 1900-01-01 (TDateTime 2): the weekday before a day is the
// number before its own, so a day's open can be drawn from the close before it alone.
int64_t WeekdayNumber(double date) {
  const auto days = static_cast<int64_t>(std::floor(date)) - 2;
  const int64_t week = days >= 0 ? days / 7 : (days - 6) / 7;
  return week * 5 + std::min<int64_t>(days - week * 7, 4);
}

// splitmix64: a number drawn from a seed alone, so the same day always draws the same.
uint64_t Mix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

class Draws {
 public:
  Draws(int code, int64_t weekday, uint32_t salt)
      : state_(Mix(Mix(static_cast<uint64_t>(static_cast<uint32_t>(code)) << 32 | salt) ^
                   static_cast<uint64_t>(weekday))) {}
  int Between(int lo, int hi) {
    state_ = Mix(state_);
    return lo + static_cast<int>(state_ % static_cast<uint64_t>(hi - lo + 1));
  }
  double Unit() { return Between(-1'000'000, 1'000'000) / 1e6; }  // -1..1

 private:
  uint64_t state_;
};

// A smooth wander from -1 to 1 over the weekdays: waves of value noise, each point of a wave
// drawn from the code and its place alone, eased between its points.
double Wander(int code, int64_t weekday, uint32_t salt) {
  struct Wave {
    double period, weight;
  };
  static constexpr Wave kWaves[] = {{144, 0.5}, {55, 0.25}, {21, 0.15}, {8, 0.1}};
  double sum = 0;
  uint32_t wave = 0;
  for (const Wave& w : kWaves) {
    const double x = static_cast<double>(weekday) / w.period;
    const double cell = std::floor(x);
    const double t = x - cell;
    const double ease = t * t * (3 - 2 * t);
    const auto point = [&](double at) { return Draws(code, static_cast<int64_t>(at), salt * 16 + wave).Unit(); };
    const double from = point(cell);
    sum += w.weight * (from + (point(cell + 1) - from) * ease);
    ++wave;
  }
  return sum;
}

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

int32_t OnTick(const Instrument& in, double price) {
  const int32_t tick = std::max(in.Tick, 1);
  return std::max(tick, Clamp32(std::llround(price / tick)) * tick);
}

int32_t SettleOf(const Instrument& in, int code, int64_t weekday) {
  return OnTick(in, in.BasePrice * (1 + kSwing * Wander(code, weekday, 1)));
}

int32_t CloseOf(const Instrument& in, int code, int64_t weekday) {
  return std::max(in.Tick, SettleOf(in, code, weekday) + Draws(code, weekday, 2).Between(-6, 6) * in.Tick);
}

}  // namespace

DayBar GeneratedDayBar(const Instrument& in, int code, double date) {
  const int64_t weekday = WeekdayNumber(date);
  Draws draw(code, weekday, 3);
  DayBar bar;
  bar.Settle = SettleOf(in, code, weekday);
  bar.Close = CloseOf(in, code, weekday);
  bar.Open = std::max(in.Tick, CloseOf(in, code, weekday - 1) + draw.Between(-3, 3) * in.Tick);
  bar.High = std::max({bar.Open, bar.Close, bar.Settle}) + draw.Between(0, 12) * in.Tick;
  bar.Low = std::max(in.Tick, std::min({bar.Open, bar.Close, bar.Settle}) - draw.Between(0, 12) * in.Tick);
  bar.OpenInterest = in.Kind <= 10 ? 60000 + static_cast<int32_t>(20000 * Wander(code, weekday, 4)) : 0;
  bar.Volume = draw.Between(2000, 90000);
  bar.Amount = Clamp32(int64_t{bar.Volume} * bar.Close / 100);
  return bar;
}

std::vector<MinuteBar> GeneratedMinuteBars(const Instrument& in, int code, double date,
                                           const std::vector<SessionSpan>& slots, int minutesPerBar) {
  std::vector<MinuteBar> bars;
  if (slots.empty()) return bars;
  const DayBar day = GeneratedDayBar(in, code, date);
  Draws draw(code, WeekdayNumber(date), 32 + static_cast<uint32_t>(std::clamp(minutesPerBar, 0, 100000)));
  // A walk from the day's open, bent so that it ends at the day's close.
  std::vector<int64_t> closes;
  closes.reserve(slots.size());
  int64_t price = day.Open;
  for (size_t i = 0; i < slots.size(); ++i) {
    price += draw.Between(-4, 4) * in.Tick;
    closes.push_back(price);
  }
  const int64_t bend = day.Close - closes.back();
  const auto count = static_cast<int64_t>(slots.size());
  // About what the traded days trade in a minute: a trade every 10 seconds of 1 to 30 lots.
  constexpr int kMostLotsAMinute = 6 * 31 - 1;
  int32_t open = day.Open;
  int32_t oi = day.OpenInterest;
  bars.reserve(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    const int64_t bent = closes[i] + bend * static_cast<int64_t>(i + 1) / count;
    const int32_t close = std::max(in.Tick, OnTick(in, static_cast<double>(bent)));
    MinuteBar bar;
    bar.Open = open;
    bar.Close = close;
    bar.High = std::max(open, close) + draw.Between(0, 3) * in.Tick;
    bar.Low = std::max(in.Tick, std::min(open, close) - draw.Between(0, 3) * in.Tick);
    if (in.Kind <= 10) oi = std::max(0, oi + draw.Between(-4, 4) * 5);
    bar.OpenInterest = in.Kind <= 10 ? oi : 0;
    bar.Volume = draw.Between(1, kMostLotsAMinute) * std::max(1, slots[i].End - slots[i].Start);
    bars.push_back(bar);
    open = close;
  }
  return bars;
}

}  // namespace qerno::peers
