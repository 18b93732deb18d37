#include "site19_market.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "site19_history.h"

namespace qerno::peers {

namespace {

struct Product {
  const char* name;    // two characters, UTF-8
  const char* symbol;  // trade-code letters
  uint8_t kind;        // 1 SHFE, 2 DCE, 3 CZCE, 4 CFFEX
  uint8_t decimals;
  int32_t basePrice;   // in units of the last decimal
  int32_t tick;
  int nightEnd = 0;    // hhmm the night session from 21:00 ends; 0: none
  // The second of 20:59 at which the exchange's opening auction of the night comes out for
  // this product (its months together): each product's at its own second.
  int auctionSecond = 0;
};

// Enough products that a few months of each fill a few hundred slots. The metals, the
// precious metals and a few others trade at night as on their exchanges.
constexpr std::array<Product, 40> kProducts{{
    {"沪铜", "cu", 1, 0, 72000, 10, 100, 2},   {"沪铝", "al", 1, 0, 19000, 5, 100, 6},    {"沪锌", "zn", 1, 0, 23000, 5, 100, 26},
    {"沪铅", "pb", 1, 0, 16500, 5},    {"沪镍", "ni", 1, 0, 128000, 10},  {"沪锡", "sn", 1, 0, 215000, 10},
    {"沪金", "au", 1, 2, 56000, 2, 230, 46},    {"沪银", "ag", 1, 0, 7300, 1, 230, 16},     {"螺纹", "rb", 1, 0, 3600, 1, 2300, 36},
    {"热卷", "hc", 1, 0, 3700, 1},     {"橡胶", "ru", 1, 0, 14500, 5},    {"燃油", "fu", 1, 0, 3100, 1},
    {"沥青", "bu", 1, 0, 3500, 2},     {"纸浆", "sp", 1, 0, 5800, 2},     {"豆一", "a", 2, 0, 4700, 1},
    {"豆粕", "m", 2, 0, 3300, 1, 2300, 12},      {"豆油", "y", 2, 0, 7800, 2},      {"玉米", "c", 2, 0, 2400, 1},
    {"淀粉", "cs", 2, 0, 2900, 1},     {"棕榈", "p", 2, 0, 7200, 2, 2300, 22},      {"塑料", "l", 2, 0, 8100, 1},
    {"聚丙", "pp", 2, 0, 7500, 1},     {"铁矿", "i", 2, 1, 8000, 5, 2300, 32},      {"焦炭", "j", 2, 1, 21000, 5},
    {"焦煤", "jm", 2, 1, 14000, 5},    {"鸡蛋", "jd", 2, 0, 4200, 1},     {"白糖", "SR", 3, 0, 6300, 1, 2300, 42},
    {"棉花", "CF", 3, 0, 15500, 5},    {"菜油", "OI", 3, 0, 8600, 1},     {"菜粕", "RM", 3, 0, 2800, 1},
    {"甲醇", "MA", 3, 0, 2500, 1, 2300, 52},     {"玻璃", "FG", 3, 0, 1600, 1},     {"纯碱", "SA", 3, 0, 2100, 1},
    {"苹果", "AP", 3, 0, 7900, 1},     {"红枣", "CJ", 3, 0, 11000, 5},    {"硅铁", "SF", 3, 0, 7000, 2},
    {"沪深", "IF", 4, 1, 38000, 2},    {"上证", "IH", 4, 1, 26000, 2},    {"中证", "IC", 4, 1, 55000, 2},
    {"国债", "T", 4, 3, 102500, 5},
}};

constexpr std::array<const char*, 20> kStockHeads{"华", "中", "东", "南", "北", "新", "金", "海", "天", "长",
                                                  "宏", "信", "盛", "恒", "安", "建", "国", "广", "泰", "鑫"};
constexpr std::array<const char*, 20> kStockTails{"电子", "科技", "银行", "证券", "地产", "医药", "能源",
                                                  "钢铁", "化工", "汽车", "传媒", "食品", "机械", "电力",
                                                  "航空", "物流", "水泥", "纺织", "农业", "煤业"};

constexpr int kFirstCompositeSlot = 812;
constexpr int kLastCompositeSlot = 835;
constexpr int kFuturesMonths = 9;

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void WriteBar(ByteWriter& w, int32_t key, int32_t open, int32_t high, int32_t low, int32_t close, int32_t oi,
              int32_t volume, int32_t amount, int32_t settle) {
  w.I32(key);
  w.I32(open);
  w.I32(high);
  w.I32(low);
  w.I32(close);
  w.I32(oi);
  w.I32(volume);
  w.I32(amount);
  w.I32(settle);
  w.I32(0);
}

bool IsWeekend(double day) {
  const int weekday = SplitDateTime(day).Weekday;
  return weekday == 0 || weekday == 6;
}

// The last `count` trading days up to and including `today`'s date, oldest first.
std::vector<double> LastTradingDays(const MarketCalendar& calendar, double today, int count) {
  std::vector<double> days;
  if (count <= 0) return days;
  double day = std::floor(today);
  if (!calendar.Trades(day)) day = calendar.PreviousTradingDay(day);
  for (int n = 0; n < count; ++n, day = calendar.PreviousTradingDay(day)) days.push_back(day);
  std::reverse(days.begin(), days.end());
  return days;
}

// The weekday after a day and the one before it (midnights as TDateTimes): a night opens the
// weekday after its evening.
double NextWeekday(double day) {
  double next = std::floor(day) + 1;
  while (IsWeekend(next)) next += 1;
  return next;
}
double PreviousWeekday(double day) {
  double before = std::floor(day) - 1;
  while (IsWeekend(before)) before -= 1;
  return before;
}

constexpr int kSecondsPerDay = 86400;
// The generated part of a day: a trade every 10 seconds of the session, of 1 to 30 lots.
constexpr int kSecondsPerTrade = 10;
constexpr int kMostLotsPerTrade = 30;
// The live walk trades what the generated days trade in the same time, in smaller trades
// so that a quote moves often enough to watch: lots a second, and the most lots a trade.
constexpr double kLotsPerSecond = (1.0 + kMostLotsPerTrade) / 2 / kSecondsPerTrade;
constexpr int kMostLiveLots = 6;
// The live price moves a tick in a trade as often as the generated days' move in the time
// that trade's lots take there (a tick in two trades of three, every 10 seconds).
constexpr double kLiveMoveChance = 2.0 / 3 * (1.0 + kMostLiveLots) / 2 / kLotsPerSecond / kSecondsPerTrade;

// A trading second of an exchange day as a second of its day from 05:00 to 05:00: the night
// that opened it (negative seconds) was on the evening before.
int32_t ClockSecond(int32_t second) { return second < 0 ? second + kSecondsPerDay : second; }

// The DOS date-time of a trading second of a trading day: a night's (negative) on the
// evening of the weekday before; the calendar date moves on past midnight.
uint32_t DosAtSecond(double day, int32_t second) {
  if (second < 0) {
    day = PreviousWeekday(day);
    second = ClockSecond(second);
  }
  const int32_t clock = second + 5 * 3600;
  DateTimeParts p = SplitDateTime(day + (clock >= kSecondsPerDay ? 1 : 0));
  const int32_t ofDay = clock % kSecondsPerDay;
  p.Hour = ofDay / 3600;
  p.Minute = ofDay / 60 % 60;
  p.Second = ofDay % 60;
  return DosDateTime(p);
}

// The key of a minute bar of a trading day: the DOS date-time of its first minute >> 5.
int32_t MinuteKey(double day, uint16_t minute) {
  return static_cast<int32_t>(DosAtSecond(day, TradingSecondOf(minute)) >> 5);
}

int32_t StartOpenInterest(const Instrument& in, int code) {
  return in.Kind <= 10 ? 50000 + static_cast<int32_t>(code * 131 % 200000) : 0;
}

// One step of a walk that leans back towards the base price, so a long day stays believable.
int32_t Walk(const Instrument& in, int32_t price, int step) {
  if (price > in.BasePrice * 11 / 10) step = -std::abs(step);
  if (price < in.BasePrice * 9 / 10) step = std::abs(step);
  return std::max(in.Tick, price + step * in.Tick);
}

// The day's settlement after a trade of it.
int32_t SettlementOf(const Trade& t, int32_t tick) { return DaySettlement(t.Turnover, t.Volume, t.Price, tick); }

int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// The generator of the generated days. A day is drawn again for every history request
// and every quote first looked at (a ranking list looks at them all), so it must be cheap:
// splitmix64, a whole number from lo to hi by the remainder.
class DayRandom {
 public:
  explicit DayRandom(uint64_t seed) : state_(seed) {}
  int Between(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1)); }

 private:
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t state_;
};

// The trades of a day up to `cutoff` (a trading second), the same for the same code and
// day whatever the cutoff: a walk from a small gap off the previous settlement.
// A night session opens the day (where one traded, `night`): its auction at 20:59 and its
// minutes on the evening before, in negative seconds; then the day session. The walk starts
// a few ticks off the day's previous settlement, `base`.
template <typename Each>
void ForEachGeneratedTrade(const Instrument& in, int code, double day, bool night, int32_t base, int32_t cutoff,
                           Each&& each) {
  DayRandom random(static_cast<uint64_t>(static_cast<uint32_t>(code)) << 32 | static_cast<uint32_t>(DateNumber(day)));
  Trade t;
  t.Price = std::max(in.Tick, base + random.Between(-5, 5) * in.Tick);
  t.OpenInterest = StartOpenInterest(in, code);
  bool first = true;
  auto trade = [&](int32_t second) {
    if (second > cutoff) return false;
    if (!first) t.Price = Walk(in, t.Price, random.Between(-1, 1));
    first = false;
    t.Second = second;
    t.Lots = random.Between(1, kMostLotsPerTrade);
    t.Volume = Clamp32(int64_t{t.Volume} + t.Lots);
    t.Turnover += int64_t{t.Price} * t.Lots;
    // A trade moves the open interest by its own lots at most.
    const int oi = std::min(2, t.Lots);
    if (in.Kind <= 10) t.OpenInterest = std::max(0, t.OpenInterest + random.Between(-oi, oi));
    each(t);
    return true;
  };
  if (in.HasNight() && night) {
    if (!trade(in.AuctionSecondOfDay() - kSecondsPerDay)) return;
    for (int minute = kNightOpenMinute; minute < in.NightCloseMinute; ++minute) {
      for (int offset = 0; offset < 60; offset += kSecondsPerTrade) {
        if (!trade((minute - 1440) * 60 + offset)) return;
      }
    }
  }
  for (uint16_t minute = in.OpenMinute; minute < in.CloseMinute && minute < 1440; ++minute) {
    if (minute >= in.BreakStartMinute && minute < in.BreakEndMinute) continue;
    for (int offset = 0; offset < 60; offset += kSecondsPerTrade) {
      if (!trade(minute * 60 + offset)) return;
    }
  }
}

}  // namespace

bool MarketCalendar::Trades(double day) const {
  return !IsWeekend(day) && !holidays_.contains(DateNumber(std::floor(day)));
}

double MarketCalendar::NextTradingDay(double day) const {
  double next = std::floor(day) + 1;
  // A year of holidays is no list: the next weekday.
  for (int n = 0; n < 366 && !Trades(next); ++n) next += 1;
  while (IsWeekend(next)) next += 1;
  return next;
}

double MarketCalendar::PreviousTradingDay(double day) const {
  double before = std::floor(day) - 1;
  for (int n = 0; n < 366 && !Trades(before); ++n) before -= 1;
  while (IsWeekend(before)) before -= 1;
  return before;
}

bool MarketCalendar::NightAfter(double day) const {
  return Trades(day) && PreviousWeekday(NextTradingDay(day)) == std::floor(day);
}

bool MarketCalendar::NightBefore(double tradingDay) const {
  const double evening = PreviousWeekday(tradingDay);
  return NightAfter(evening) && NextTradingDay(evening) == std::floor(tradingDay);
}

const MarketCalendar& ExchangeCalendar() {
  static const MarketCalendar calendar(std::set<int32_t>{
      // 2024
      20240101, 20240209, 20240212, 20240213, 20240214, 20240215, 20240216, 20240404, 20240405, 20240501,
      20240502, 20240503, 20240610, 20240916, 20240917, 20241001, 20241002, 20241003, 20241004, 20241007,
      // 2025
      20250101, 20250128, 20250129, 20250130, 20250131, 20250203, 20250204, 20250404, 20250501, 20250502,
      20250505, 20250602, 20251001, 20251002, 20251003, 20251006, 20251007, 20251008,
      // 2026
      20260101, 20260102, 20260216, 20260217, 20260218, 20260219, 20260220, 20260223, 20260406, 20260501,
      20260504, 20260505, 20260619, 20260925, 20261001, 20261002, 20261005, 20261006, 20261007,
      // 2027
      20270101, 20270208, 20270209, 20270210, 20270211, 20270212, 20270405, 20270503, 20270504, 20270505,
      20270609, 20270915, 20271001, 20271004, 20271005, 20271006, 20271007,
  });
  return calendar;
}

std::vector<SessionSpan> SessionSpans(const Instrument& in) {
  std::vector<SessionSpan> spans;
  const auto add = [&](int start, int end) {
    end = std::min(end, 1440);
    if (start < end) spans.push_back({static_cast<uint16_t>(start), static_cast<uint16_t>(end)});
  };
  if (in.BreakStartMinute > in.OpenMinute && in.BreakEndMinute < in.CloseMinute && in.BreakStartMinute < in.BreakEndMinute) {
    add(in.OpenMinute, in.BreakStartMinute);
    add(in.BreakEndMinute, in.CloseMinute);
  } else {
    add(in.OpenMinute, in.CloseMinute);
  }
  if (in.HasNight()) add(kNightOpenMinute, in.NightCloseMinute);
  return spans;
}

std::vector<uint16_t> SessionMinutes(const Instrument& in) {
  std::vector<uint16_t> minutes;
  for (const SessionSpan& span : SessionSpans(in)) {
    for (uint16_t m = span.Start; m < span.End; ++m) minutes.push_back(m);
  }
  return minutes;
}

std::vector<SessionSpan> TradingDaySpans(const Instrument& in) {
  std::vector<SessionSpan> spans = SessionSpans(in);
  std::stable_partition(spans.begin(), spans.end(), [](const SessionSpan& span) { return span.Start >= kEveningMinute; });
  return spans;
}

std::vector<uint16_t> TradingDayMinutes(const Instrument& in) {
  std::vector<uint16_t> minutes;
  for (const SessionSpan& span : TradingDaySpans(in)) {
    for (uint16_t m = span.Start; m < span.End; ++m) minutes.push_back(m);
  }
  return minutes;
}

int32_t TradingSecondOf(int minute) { return (minute >= kEveningMinute ? minute - 1440 : minute) * 60; }

double MinuteTime(double tradingDay, int minute) {
  double day = std::floor(tradingDay);
  if (minute >= kEveningMinute) day = PreviousWeekday(day);
  return day + (minute + 300) / 1440.0;
}

namespace {

// The day from 05:00 to 05:00 of a moment and the seconds since its 05:00.
struct ClockDay {
  double Date = 0;
  int32_t Second = 0;
};
ClockDay ShiftedDay(double now) {
  // The trade's second is the one its push is stamped with (WholeSecondOf), never the next.
  const int64_t shifted = WholeSecondOf(now) - 5 * 3600;
  const int64_t date = shifted >= 0 ? shifted / kSecondsPerDay : -((-shifted + kSecondsPerDay - 1) / kSecondsPerDay);
  return {static_cast<double>(date), static_cast<int32_t>(shifted - date * kSecondsPerDay)};
}

}  // namespace

double TradingDayOfTime(double time) {
  const ClockDay at = ShiftedDay(time);
  return at.Second / 60 >= kEveningMinute ? NextWeekday(at.Date) : at.Date;
}

SessionDay MarketDayOf(const Instrument& in, double now, const MarketCalendar& calendar) {
  // The trading day is the date of five hours ago: a session after midnight stays in it.
  const auto [date, second] = ShiftedDay(now);
  const int32_t open = in.OpenMinute * 60;
  const int32_t close = in.CloseMinute * 60;
  if (calendar.Trades(date)) {
    // From the night's auction on, the next trading day trades, its seconds counted back
    // from its 05:00.
    if (in.HasNight() && second >= in.AuctionSecondOfDay() && calendar.NightAfter(date)) {
      return {calendar.NextTradingDay(date), std::min(second, in.NightCloseMinute * 60) - kSecondsPerDay, true};
    }
    if (second >= open) return {date, std::min(second, close), second < close};
    // Before the open the day whose night has been is under way.
    if (in.HasNight() && calendar.NightBefore(date)) return {date, second, true};
  } else if (in.HasNight() && calendar.NightAfter(calendar.PreviousTradingDay(date))) {
    // Friday's night opened Monday, which trades again at its open.
    return {calendar.NextTradingDay(date), in.NightCloseMinute * 60 - kSecondsPerDay, true};
  }
  // Not open yet today: the last trading day's session, whole.
  return {calendar.PreviousTradingDay(date), close, false};
}

bool TradesAt(const Instrument& in, int32_t second) {
  if (second < 0) {
    const int32_t minute = ClockSecond(second) / 60;
    return in.HasNight() && minute >= kNightOpenMinute && minute < in.NightCloseMinute;
  }
  const int32_t minute = second / 60;
  if (minute < in.OpenMinute || minute >= in.CloseMinute) return false;
  return minute < in.BreakStartMinute || minute >= in.BreakEndMinute;
}

SiteMarket::SiteMarket(int count, uint32_t seed) : random_(seed) {
  count = std::clamp(count, 1, 10001);
  const DateTimeParts today = SplitDateTime(ExchangeDateTimeNow());
  instruments_.reserve(static_cast<size_t>(count));
  // Futures: a few delivery months of every product, near months first.
  for (int month = 0; month < kFuturesMonths; ++month) {
    for (const Product& product : kProducts) {
      const int total = today.Month - 1 + month + 1;
      const int year = (today.Year + total / 12) % 100;
      const int mon = total % 12 + 1;
      char digits[8];
      std::snprintf(digits, sizeof digits, "%02d%02d", year, mon);
      Instrument in;
      in.NameGbk = ToGbk(std::string(product.name) + digits);
      // The Zhengzhou exchange writes the year with one digit.
      const std::string ym = product.kind == 3 ? std::string(digits + 1) : std::string(digits);
      in.TradeCode = std::string(product.symbol) + ym;
      in.Code = in.TradeCode;
      in.Kind = product.kind;
      in.Decimals = product.decimals;
      in.Tick = product.tick;
      in.BasePrice = product.basePrice + product.tick * static_cast<int32_t>(month * 3);
      if (product.kind == 4) {
        in.OpenMinute = TradeMinuteOf(9, 30);
        in.BreakEndMinute = TradeMinuteOf(13, 0);
      } else {
        in.BreakStartMinute = TradeMinuteOf(11, 30);
        in.BreakEndMinute = TradeMinuteOf(13, 30);
      }
      if (product.nightEnd != 0) {
        in.NightCloseMinute = TradeMinuteOf(product.nightEnd / 100, product.nightEnd % 100);
        in.AuctionSecond = static_cast<uint8_t>(product.auctionSecond);
      }
      instruments_.push_back(std::move(in));
    }
  }
  // Stocks.
  for (size_t i = 0; i < kStockHeads.size() * kStockTails.size(); ++i) {
    Instrument in;
    in.NameGbk = ToGbk(std::string(kStockHeads[i % kStockHeads.size()]) + kStockTails[i / kStockHeads.size()]);
    char code[16];
    const bool shanghai = i % 2 == 0;
    std::snprintf(code, sizeof code, "%06zu", shanghai ? 600000 + i : 1 + i);
    in.TradeCode = code;
    in.Code = code;
    in.Kind = shanghai ? 11 : 12;
    in.Decimals = 2;
    in.Tick = 1;
    in.BasePrice = 300 + static_cast<int32_t>((i * 37) % 6000);
    in.OpenMinute = TradeMinuteOf(9, 30);
    in.BreakStartMinute = TradeMinuteOf(11, 30);
    in.BreakEndMinute = TradeMinuteOf(13, 0);
    in.CloseMinute = TradeMinuteOf(15, 0);
    instruments_.push_back(std::move(in));
  }
  // Slot 0 stays empty, as a 1.9 site leaves it (it keeps the slot out of its live items,
  // and the client drops items of a nameless slot 0): the instrument the list would put
  // there (the nearest copper month) is not listed, so that every listed instrument trades
  // and every other keeps its slot. The composite slots stay free too.
  std::vector<Instrument> placed;
  placed.reserve(static_cast<size_t>(count));
  size_t next = 1;
  for (int slot = 0; slot < count; ++slot) {
    if (slot == 0 || (slot >= kFirstCompositeSlot && slot <= kLastCompositeSlot)) {
      placed.emplace_back();
      continue;
    }
    if (next < instruments_.size()) {
      placed.push_back(instruments_[next++]);
    } else {
      // Beyond the generated list: more stocks with numbered codes.
      Instrument in;
      char code[16];
      std::snprintf(code, sizeof code, "%06d", 300000 + slot % 10000);
      in.NameGbk = ToGbk("创业") + std::string(code + 2);
      in.TradeCode = code;
      in.Code = code;
      in.Kind = 12;
      in.Decimals = 2;
      in.BasePrice = 1000 + slot % 3000;
      in.OpenMinute = TradeMinuteOf(9, 30);
      in.BreakStartMinute = TradeMinuteOf(11, 30);
      in.BreakEndMinute = TradeMinuteOf(13, 0);
      placed.push_back(std::move(in));
    }
  }
  instruments_ = std::move(placed);

  quotes_.resize(instruments_.size());
  days_.resize(instruments_.size());
  daysBefore_.resize(instruments_.size());
  finished_.resize(instruments_.size());
  paces_.resize(instruments_.size());
}

Bytes SiteMarket::CodeTableFile() const {
  Bytes out;
  out.reserve(instruments_.size() * kCodeRecordBytes);
  ByteWriter w(out);
  for (const Instrument& in : instruments_) {
    w.FixedText(in.NameGbk, 8);
    w.FixedText(in.TradeCode, 6);
    w.FixedText(in.Code, 6);
    w.U16(0);
    w.U8(in.Kind);
    w.U8(in.Decimals);
    if (in.Empty()) {
      w.U16(0);
      w.U16(0);
      w.U16(0);
      w.U16(0);
    } else if (in.HasNight()) {
      // Four minutes hold one break: that of the evening, between the day and the night.
      w.U16(in.OpenMinute);
      w.U16(in.CloseMinute);
      w.U16(kNightOpenMinute);
      w.U16(in.NightCloseMinute);
    } else {
      w.U16(in.OpenMinute);
      w.U16(in.BreakStartMinute);
      w.U16(in.BreakEndMinute);
      w.U16(in.CloseMinute);
    }
  }
  return out;
}

SiteMarket::Day& SiteMarket::DayAt(int code, const SessionDay& at) {
  Day& day = days_.at(static_cast<size_t>(code));
  if (day.Date == at.Date) return day;
  const bool movedOn = day.Date >= 0;
  // The day before stays at hand: the night that opens the new day belongs to the evening
  // of its last session. The one before it joins the finished days, whose history a
  // program left running has seen and keeps.
  Day& before = daysBefore_.at(static_cast<size_t>(code));
  if (before.Date >= 0) {
    std::map<double, Day>& finished = finished_[static_cast<size_t>(code)];
    finished.insert_or_assign(before.Date, std::move(before));
    constexpr size_t kKeptDays = 700;  // more than a history request asks for
    while (finished.size() > kKeptDays) finished.erase(finished.begin());
  }
  before = std::move(day);
  day = Day{};
  day.Date = at.Date;
  day.Cutoff = at.Second;
  day.Announce = movedOn;
  // The quote of a day before its first trade: the previous day's close and settlement
  // and the book around them. A day that follows one the site held goes on from where that
  // one ended (a night opens near the afternoon's close); else from the day drawn before it.
  const Instrument& in = instruments_[static_cast<size_t>(code)];
  const DayBar previous = FinishedDayBar(code, calendar_.PreviousTradingDay(at.Date));
  LiveQuote& q = quotes_[static_cast<size_t>(code)];
  q = LiveQuote{};
  q.PrevClose = previous.Close;
  q.PrevSettle = previous.Settle;
  day.Base = q.PrevSettle;
  q.Last = q.PrevSettle;
  q.OpenInterest = StartOpenInterest(in, code);
  q.PrevOpenInterest = q.OpenInterest;
  for (int level = 0; level < 10; ++level) {
    q.Bid[level] = std::max(0, q.Last - in.Tick * (level + 1));
    q.Ask[level] = q.Last + in.Tick * (level + 1);
    q.BidVolume[level] = 10 + level * 3;
    q.AskVolume[level] = 12 + level * 2;
  }
  day.Last.Price = q.PrevClose;
  day.Last.OpenInterest = q.OpenInterest;
  ForEachGeneratedTrade(in, code, at.Date, calendar_.NightBefore(at.Date), day.Base, at.Second,
                        [&](const Trade& t) { Fold(code, t); });
  Settle(code);
  return day;
}

void SiteMarket::Fold(int code, const Trade& t) {
  LiveQuote& q = quotes_[static_cast<size_t>(code)];
  Day& day = days_[static_cast<size_t>(code)];
  if (q.Volume == 0 && q.Open == 0) q.Open = q.High = q.Low = t.Price;
  if (t.Price >= day.Last.Price) {
    q.OuterVolume = Clamp32(int64_t{q.OuterVolume} + t.Lots);
  } else {
    q.InnerVolume = Clamp32(int64_t{q.InnerVolume} + t.Lots);
  }
  q.High = std::max(q.High, t.Price);
  q.Low = std::min(q.Low, t.Price);
  q.Last = t.Price;
  q.Volume = t.Volume;
  q.OpenInterest = t.OpenInterest;
  q.LastVolume = static_cast<uint16_t>(std::clamp(t.Lots, 0, 65535));
  q.LastOIChange = Clamp16(int64_t{t.OpenInterest} - day.Last.OpenInterest);
  day.Last = t;
}

void SiteMarket::Settle(int code) {
  const Instrument& in = instruments_[static_cast<size_t>(code)];
  LiveQuote& q = quotes_[static_cast<size_t>(code)];
  const Trade& last = days_[static_cast<size_t>(code)].Last;
  q.Amount = Clamp32(last.Turnover / 100);
  // While the day trades the settlement field carries the settlement so far, the value the
  // finished day keeps.
  q.Settle = SettlementOf(last, in.Tick);
  for (int level = 0; level < 10; ++level) {
    q.Bid[level] = std::max(0, q.Last - in.Tick * (level + 1));
    q.Ask[level] = q.Last + in.Tick * (level + 1);
  }
}

const SiteMarket::Day* SiteMarket::HeldDay(int code, double date) const {
  for (const Day* day : {&days_[static_cast<size_t>(code)], &daysBefore_[static_cast<size_t>(code)]}) {
    if (day->Date == date) return day;
  }
  const std::map<double, Day>& finished = finished_[static_cast<size_t>(code)];
  const auto found = finished.find(date);
  return found == finished.end() ? nullptr : &found->second;
}

DayBar SiteMarket::FinishedDayBar(int code, double date) {
  const Instrument& in = instruments_[static_cast<size_t>(code)];
  if (HeldDay(code, date)) {
    // The day the site traded is that day's trades, as a market's history holds a finished
    // day: never a day drawn again.
    const std::vector<Trade> trades = TradesOf(code, date, std::numeric_limits<int32_t>::max());
    if (!trades.empty() && trades.back().Volume > 0) {
      DayBar bar;
      bar.Open = bar.High = bar.Low = trades.front().Price;
      for (const Trade& t : trades) {
        bar.High = std::max(bar.High, t.Price);
        bar.Low = std::min(bar.Low, t.Price);
      }
      const Trade& last = trades.back();
      bar.Close = last.Price;
      bar.OpenInterest = in.Kind <= 10 ? last.OpenInterest : 0;
      bar.Volume = last.Volume;
      bar.Amount = Clamp32(last.Turnover / 100);
      bar.Settle = SettlementOf(last, in.Tick);
      return bar;
    }
  }
  return GeneratedDayBar(in, code, date);
}

std::vector<Trade> SiteMarket::TradesOf(int code, double date, int32_t upTo) {
  std::vector<Trade> trades;
  const Day* held = HeldDay(code, date);
  const Instrument& in = instruments_[static_cast<size_t>(code)];
  ForEachGeneratedTrade(in, code, date, calendar_.NightBefore(date), held ? held->Base : in.BasePrice,
                        held ? held->Cutoff : upTo,
                        [&](const Trade& t) { trades.push_back(t); });
  if (held) trades.insert(trades.end(), held->Live.begin(), held->Live.end());
  // A clock set back within the day sees the day as it stood then.
  std::erase_if(trades, [&](const Trade& t) { return t.Second > upTo; });
  return trades;
}

std::vector<Trade> SiteMarket::DayTrades(int code, double now, SessionDay& at) {
  at = MarketDayOf(instruments_[static_cast<size_t>(code)], now, calendar_);
  DayAt(code, at);
  return TradesOf(code, at);
}

double SiteMarket::MarketDay(int code, double now) const {
  return Valid(code) ? MarketDayOf(instruments_[static_cast<size_t>(code)], now, calendar_).Date : std::floor(now);
}

double SiteMarket::QuoteTime(int code, double now) {
  if (!Valid(code)) return now;
  const Day& day = DayAt(code, MarketDayOf(instruments_[static_cast<size_t>(code)], now, calendar_));
  if (day.Last.Volume <= 0) return now;
  // A night's second (negative) lies on the evening of the weekday before the trading day.
  const int32_t second = day.Last.Second;
  const double date = second < 0 ? PreviousWeekday(day.Date) : std::floor(day.Date);
  return date + (ClockSecond(second) + 5.0 * 3600) / kSecondsPerDay;
}

const LiveQuote& SiteMarket::Quote(int code, double now) {
  if (Valid(code)) DayAt(code, MarketDayOf(instruments_[static_cast<size_t>(code)], now, calendar_));
  return quotes_.at(static_cast<size_t>(code));
}

Bytes SiteMarket::QuoteRecord(int code, double now) {
  const LiveQuote& q = Quote(code, now);
  Bytes out;
  out.reserve(kQuoteRecordBytes);
  ByteWriter w(out);
  w.U16(static_cast<uint16_t>(code));
  w.U8('1');
  for (int32_t v : {q.Open, q.High, q.Low, q.PrevClose, q.Last, q.Volume, q.Amount, q.OpenInterest, q.Settle,
                    q.PrevSettle, q.Bid[0], q.BidVolume[0], q.Bid[1], q.BidVolume[1], q.Bid[2], q.BidVolume[2],
                    q.Ask[0], q.AskVolume[0], q.Ask[1], q.AskVolume[1], q.Ask[2], q.AskVolume[2], q.InnerVolume,
                    q.OuterVolume}) {
    w.I32(v);
  }
  w.U16(q.LastVolume);
  w.I16(q.LastOIChange);
  w.I32(q.PrevOpenInterest);
  return out;
}

Bytes SiteMarket::DepthRecord(int code, uint32_t updateTime, double now) {
  const LiveQuote& q = Quote(code, now);
  Bytes out;
  out.reserve(kDepthRecordBytes);
  ByteWriter w(out);
  for (int k = 0; k < 7; ++k) {
    w.I32(q.Bid[3 + k]);
    w.I32(q.BidVolume[3 + k]);
  }
  for (int k = 0; k < 7; ++k) {
    w.I32(q.Ask[3 + k]);
    w.I32(q.AskVolume[3 + k]);
  }
  w.U32(updateTime);
  w.I32(q.PrevClose);
  w.U16(static_cast<uint16_t>(code));
  return out;
}

int32_t DaySettlement(int64_t turnover, int64_t volume, int32_t price, int32_t tick) {
  if (volume <= 0 || turnover < 0) return price;
  const int64_t step = std::max(1, tick);
  // To the nearest tick, halves up, once: the settlement a quote shows after the close is
  // the next day's previous settlement to the unit.
  const int64_t ticks = (turnover + volume * step / 2) / (volume * step);
  return Clamp32(std::max<int64_t>(1, ticks) * step);
}

void SiteMarket::SetLast(int code, int32_t price, double now) {
  // A price no market trades at (none, or one without room for its book above it in 32
  // bits) is no trade: the market keeps its own.
  if (!Valid(code) || price <= 0 || price > kMostMarketPrice) return;
  const Instrument& in = instruments_[static_cast<size_t>(code)];
  const SessionDay at = MarketDayOf(in, now, calendar_);
  Day& day = DayAt(code, at);
  Trade t = day.Last;
  // Inside the session the trade is now's; outside it the day's last one moves.
  if (at.Current && TradesAt(in, at.Second)) t.Second = std::max(t.Second, at.Second);
  t.Price = price;
  t.Lots = 0;
  day.Live.push_back(t);
  Fold(code, t);
  Settle(code);
}

void SiteMarket::Step(int code, double now, std::vector<QuoteItem>& items) {
  if (!Valid(code)) return;
  const Instrument& in = instruments_[static_cast<size_t>(code)];
  const SessionDay at = MarketDayOf(in, now, calendar_);
  Day& day = DayAt(code, at);
  // The night's auction at 20:59 is the new day's first trade; the night trades from 21:00.
  const bool auction = in.HasNight() && at.Second < 0 && ClockSecond(at.Second) / 60 == kNightAuctionMinute;
  if (!at.Current || !(TradesAt(in, at.Second) || auction)) return;
  LiveQuote& q = quotes_[static_cast<size_t>(code)];
  const uint16_t minute = static_cast<uint16_t>(ClockSecond(at.Second) / 60);
  const uint16_t index = static_cast<uint16_t>(code);
  auto emit = [&](uint16_t field, int32_t value) { items.push_back({minute, index, field, value}); };
  auto announce = [&] {
    // A new day: what a client kept of the day before no longer holds.
    day.Announce = false;
    emit(1, q.Open);
    emit(2, q.PrevClose);
    emit(21, q.PrevSettle);
    emit(3, q.High);
    emit(4, q.Low);
  };
  if (auction) {
    // The auction's price, volume and open interest come with the new day's fields, once.
    if (!day.Announce) return;
    announce();
    emit(20, q.Last);
    emit(22, q.Settle);
    if (in.Kind <= 10) emit(19, q.OpenInterest);
    emit(17, q.Volume);
    emit(18, q.Amount);
    return;
  }

  // The pace: the lots the time since the code's last step allows, on the machine's clock
  // (a test's site clock may stand still). Its first step and a new day's first trade at
  // once; while the lots do not allow the next trade, only the book moves.
  std::uniform_int_distribution<int> lot(1, kMostLiveLots);
  Pace& pace = paces_[static_cast<size_t>(code)];
  const auto steady = paceClock_ ? paceClock_() : std::chrono::steady_clock::now();
  if (pace.Started) {
    const std::chrono::duration<double> passed = steady - pace.Since;
    pace.Lots = std::min(pace.Lots + passed.count() * kLotsPerSecond, double{kMostLotsPerTrade});
  }
  pace.Since = steady;
  const int lots = lot(random_);
  std::uniform_int_distribution<int> size(1, 90);
  if (pace.Started && !day.Announce && pace.Lots < lots && !everyStepTrades_) {
    q.BidVolume[0] = size(random_);
    q.AskVolume[0] = size(random_);
    emit(7, q.BidVolume[0]);
    emit(8, q.AskVolume[0]);
    return;
  }
  pace.Started = true;
  pace.Lots = std::max(0.0, pace.Lots - lots);

  if (day.Announce) announce();
  std::uniform_real_distribution<double> chance(0, 1);
  const double draw = chance(random_);
  const int move = draw < kLiveMoveChance / 2 ? -1 : draw < kLiveMoveChance ? 1 : 0;
  // A trade moves the open interest by its own lots at most, as each side opens or closes.
  std::uniform_int_distribution<int> oiMove(-std::min(2, lots), std::min(2, lots));
  Trade t = day.Last;
  t.Second = std::max(t.Second, at.Second);
  t.Price = Walk(in, q.Last > 0 ? q.Last : in.BasePrice, move);
  t.Lots = lots;
  t.Volume = Clamp32(int64_t{t.Volume} + t.Lots);
  t.Turnover += int64_t{t.Price} * t.Lots;
  if (in.Kind <= 10) t.OpenInterest = std::max(0, t.OpenInterest + oiMove(random_));
  const int32_t high = q.High, low = q.Low, settle = q.Settle;
  day.Live.push_back(t);
  Fold(code, t);
  Settle(code);

  emit(20, q.Last);
  if (q.Settle != settle) emit(22, q.Settle);
  // A trade's open interest comes before its volume, as a quote site sends them: a tick
  // list counts the trade's opened and closed lots from the open interest the record
  // holds by the time the volume comes.
  if (in.Kind <= 10) emit(19, q.OpenInterest);
  emit(17, q.Volume);
  emit(18, q.Amount);
  if (q.High != high) emit(3, q.High);
  if (q.Low != low) emit(4, q.Low);
  static constexpr uint16_t kBidPrice[3] = {5, 9, 13};
  static constexpr uint16_t kAskPrice[3] = {6, 10, 14};
  static constexpr uint16_t kBidVolume[3] = {7, 11, 15};
  static constexpr uint16_t kAskVolume[3] = {8, 12, 16};
  for (int level = 0; level < 10; ++level) {
    q.BidVolume[level] = size(random_);
    q.AskVolume[level] = size(random_);
    if (level < 3) {
      emit(kBidPrice[level], q.Bid[level]);
      emit(kAskPrice[level], q.Ask[level]);
      emit(kBidVolume[level], q.BidVolume[level]);
      emit(kAskVolume[level], q.AskVolume[level]);
    } else if (std::uniform_int_distribution<int>(0, 3)(random_) == 0) {
      const uint16_t k = static_cast<uint16_t>(level - 3);
      emit(static_cast<uint16_t>(40 + 4 * k), q.Bid[level]);
      emit(static_cast<uint16_t>(41 + 4 * k), q.Ask[level]);
      emit(static_cast<uint16_t>(42 + 4 * k), q.BidVolume[level]);
      emit(static_cast<uint16_t>(43 + 4 * k), q.AskVolume[level]);
    }
  }
}

Bytes SiteMarket::DayBars(int code, double now, int count) {
  Bytes out;
  if (!Valid(code) || count <= 0) return out;
  const Instrument& in = instruments_[static_cast<size_t>(code)];
  const SessionDay at = MarketDayOf(in, now, calendar_);
  const LiveQuote& today = Quote(code, now);
  const bool traded = today.Volume > 0;
  // The days before the market day, then the market day itself from its quote.
  const std::vector<double> days = LastTradingDays(calendar_, at.Date - 1, traded ? count - 1 : count);
  out.reserve((days.size() + 1) * kBarBytes);
  ByteWriter w(out);
  for (const double day : days) {
    const DayBar d = FinishedDayBar(code, day);
    WriteBar(w, DateNumber(day), d.Open, d.High, d.Low, d.Close, d.OpenInterest, d.Volume, d.Amount, d.Settle);
  }
  if (traded) {
    WriteBar(w, DateNumber(at.Date), today.Open, today.High, today.Low, today.Last, today.OpenInterest, today.Volume,
             today.Amount, today.Settle);
  }
  return out;
}

std::vector<MinuteBar> SiteMarket::BarsOfTrades(double date, const std::vector<Trade>& trades,
                                              const std::vector<SessionSpan>& slots, int32_t upTo) const {
  // A bar is keyed by its first minute, as the client keys a live trade by the minute it
  // falls in, on its own calendar date. The volume is the lots traded: a night opens the
  // next trading day, whose totals start again.
  std::vector<MinuteBar> bars;
  size_t next = 0;
  Trade last;
  bool any = false;
  for (const SessionSpan& slot : slots) {
    // A span ends where its session does or where the next one starts.
    const int32_t end = TradingSecondOf(slot.End - 1) + 60;
    if (end > upTo) break;
    MinuteBar bar{MinuteKey(date, slot.Start), last.Price, last.Price, last.Price, last.Price, last.OpenInterest, 0};
    bool opened = false;
    int64_t lots = 0;
    for (; next < trades.size() && trades[next].Second < end; ++next) {
      const Trade& t = trades[next];
      if (!opened) bar.Open = bar.High = bar.Low = t.Price;
      opened = true;
      bar.High = std::max(bar.High, t.Price);
      bar.Low = std::min(bar.Low, t.Price);
      bar.Close = t.Price;
      bar.OpenInterest = t.OpenInterest;
      lots += t.Lots;
      last = t;
    }
    any = any || opened;
    // Bars before the day's first trade have nothing to show.
    if (!any) continue;
    bar.Volume = Clamp32(lots);
    bars.push_back(bar);
  }
  return bars;
}

Bytes SiteMarket::MinuteBars(int code, double now, int minutesPerBar, int count) {
  Bytes out;
  if (!Valid(code) || count <= 0 || minutesPerBar <= 0) return out;
  const Instrument& in = instruments_[static_cast<size_t>(code)];
  SessionDay at;
  const std::vector<Trade> trades = DayTrades(code, now, at);
  // Each session in bars of minutesPerBar from its open, in the trading day's order (its
  // night first); the last of a session may be shorter.
  std::vector<SessionSpan> slots;
  for (const SessionSpan& span : TradingDaySpans(in)) {
    for (int m = span.Start; m < span.End; m += minutesPerBar) {
      slots.push_back({static_cast<uint16_t>(m), static_cast<uint16_t>(std::min<int>(m + minutesPerBar, span.End))});
    }
  }
  if (slots.empty()) return out;

  // The day's whole bars, from its trades (a trade of the night's auction falls in the
  // night's first bar), then the days before it, newest first, each whole: from its trades
  // where the site held it, else drawn from its date.
  std::vector<std::vector<MinuteBar>> days{BarsOfTrades(at.Date, trades, slots, at.Second)};
  size_t held = days.front().size();
  const size_t wanted = static_cast<size_t>(count);
  double day = at.Date;
  for (size_t guard = 0; held < wanted && guard <= wanted / slots.size() + 1; ++guard) {
    day = calendar_.PreviousTradingDay(day);
    std::vector<MinuteBar> bars;
    if (HeldDay(code, day)) {
      bars = BarsOfTrades(day, TradesOf(code, day, std::numeric_limits<int32_t>::max()), slots,
                          std::numeric_limits<int32_t>::max());
    }
    if (bars.empty()) {
      bars = GeneratedMinuteBars(in, code, day, slots, minutesPerBar);
      for (size_t i = 0; i < bars.size(); ++i) bars[i].Key = MinuteKey(day, slots[i].Start);
      // A day no night opened (after a holiday) starts with its day session.
      if (!calendar_.NightBefore(day)) {
        size_t kept = 0;
        for (size_t i = 0; i < bars.size(); ++i) {
          if (slots[i].Start < kEveningMinute) bars[kept++] = bars[i];
        }
        bars.resize(kept);
      }
    }
    held += bars.size();
    days.push_back(std::move(bars));
  }
  // The newest `count` bars, oldest first.
  size_t skip = held > wanted ? held - wanted : 0;
  ByteWriter w(out);
  for (auto part = days.rbegin(); part != days.rend(); ++part) {
    for (const MinuteBar& b : *part) {
      if (skip > 0) {
        --skip;
        continue;
      }
      WriteBar(w, b.Key, b.Open, b.High, b.Low, b.Close, b.OpenInterest, b.Volume, 0, 0);
    }
  }
  return out;
}

Bytes SiteMarket::Ticks(int code, double now, int count) {
  Bytes out;
  if (!Valid(code) || count <= 0) return out;
  const Instrument& in = instruments_[static_cast<size_t>(code)];
  SessionDay at;
  const std::vector<Trade> trades = DayTrades(code, now, at);
  ByteWriter w(out);
  int32_t previous = quotes_[static_cast<size_t>(code)].PrevClose;
  for (size_t i = 0; i < trades.size() && i < static_cast<size_t>(count); ++i) {
    const Trade& t = trades[i];
    w.U32(DosAtSecond(at.Date, t.Second));
    w.I32(t.Volume);
    w.I32(t.OpenInterest);
    w.I32(t.Price);
    w.U16(0);
    // The trade's distance from the bid and from the ask: an uptick trades at the ask.
    w.I16(static_cast<int16_t>(t.Price < previous ? 0 : in.Tick));
    w.I16(static_cast<int16_t>(t.Price > previous ? 0 : in.Tick));
    previous = t.Price;
  }
  return out;
}

Bytes SiteMarket::Trades(int code, double now) {
  Bytes out;
  if (!Valid(code)) return out;
  const Instrument& in = instruments_[static_cast<size_t>(code)];
  SessionDay at;
  const std::vector<Trade> trades = DayTrades(code, now, at);
  ByteWriter w(out);
  size_t next = 0;
  // One record a session minute that has begun, from the day's first trade on, in the
  // trading day's order (the night that opened it first, its auction in its first minute):
  // the day as it stood at the minute's end (or now, for the minute running).
  for (const uint16_t minute : TradingDayMinutes(in)) {
    const int32_t start = TradingSecondOf(minute);
    // The night's first minute begins with its auction.
    if ((minute == kNightOpenMinute ? in.AuctionSecondOfDay() - kSecondsPerDay : start) > at.Second) break;
    while (next < trades.size() && trades[next].Second < start + 60) ++next;
    if (next == 0) continue;
    const Trade& t = trades[next - 1];
    w.U16(minute);  // the trading minute: the client collapses the break itself
    w.I32(t.Volume);
    w.I32(t.OpenInterest);
    w.I32(t.Price);
    // The settlement so far as its distance from the price, as the record carries it.
    w.I16(Clamp16(int64_t{SettlementOf(t, in.Tick)} - t.Price));
    w.I16(static_cast<int16_t>(in.Tick));
    w.I16(static_cast<int16_t>(in.Tick));
  }
  return out;
}

Bytes SiteMarket::TradeRecords(int code, double now) {
  Bytes out;
  if (!Valid(code)) return out;
  const Instrument& in = instruments_[static_cast<size_t>(code)];
  SessionDay at;
  const std::vector<Trade> trades = DayTrades(code, now, at);
  const std::vector<uint16_t> minutes = SessionMinutes(in);
  if (minutes.empty()) return out;
  ByteWriter w(out);
  int32_t previous = quotes_[static_cast<size_t>(code)].PrevClose;
  for (const Trade& t : trades) {
    if (t.Second > at.Second) break;
    // The minute the trade counts in: its own, or the session's next (the night's auction
    // opens the night).
    const auto minute = std::lower_bound(minutes.begin(), minutes.end(), static_cast<uint16_t>(ClockSecond(t.Second) / 60));
    if (minute == minutes.end()) continue;
    w.U16(*minute);
    w.I32(t.Volume);
    w.I32(t.OpenInterest);
    w.I32(t.Price);
    w.I16(Clamp16(int64_t{SettlementOf(t, in.Tick)} - t.Price));
    // The trade's distance from the bid and from the ask: an uptick trades at the ask.
    w.I16(static_cast<int16_t>(t.Price < previous ? 0 : in.Tick));
    w.I16(static_cast<int16_t>(t.Price > previous ? 0 : in.Tick));
    previous = t.Price;
  }
  return out;
}

Bytes SiteMarket::PrevSettlements(double now) {
  Bytes out;
  ByteWriter w(out);
  for (int code = 0; code < Count(); ++code) {
    if (!Valid(code)) {
      w.I32(0);
      continue;
    }
    // The quote's, without building a day no one looked at: a day that begins settles on
    // the day before it.
    const SessionDay at = MarketDayOf(instruments_[static_cast<size_t>(code)], now, calendar_);
    w.I32(days_[static_cast<size_t>(code)].Date == at.Date ? quotes_[static_cast<size_t>(code)].PrevSettle
                                                           : FinishedDayBar(code, calendar_.PreviousTradingDay(at.Date)).Settle);
  }
  return out;
}

}  // namespace qerno::peers
