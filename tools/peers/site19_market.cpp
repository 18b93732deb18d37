#include "site19_market.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace qerno::peers {

namespace {

struct Product {
  const char* name;    // two characters, UTF-8
  const char* symbol;  // trade-code letters
  uint8_t kind;        // 1 SHFE, 2 DCE, 3 CZCE, 4 CFFEX
  uint8_t decimals;
  int32_t basePrice;   // in units of the last decimal
  int32_t tick;
};

// Enough products that a few months of each fill a few hundred slots.
constexpr std::array<Product, 40> kProducts{{
    {"沪铜", "cu", 1, 0, 72000, 10},   {"沪铝", "al", 1, 0, 19000, 5},    {"沪锌", "zn", 1, 0, 23000, 5},
    {"沪铅", "pb", 1, 0, 16500, 5},    {"沪镍", "ni", 1, 0, 128000, 10},  {"沪锡", "sn", 1, 0, 215000, 10},
    {"沪金", "au", 1, 2, 56000, 2},    {"沪银", "ag", 1, 0, 7300, 1},     {"螺纹", "rb", 1, 0, 3600, 1},
    {"热卷", "hc", 1, 0, 3700, 1},     {"橡胶", "ru", 1, 0, 14500, 5},    {"燃油", "fu", 1, 0, 3100, 1},
    {"沥青", "bu", 1, 0, 3500, 2},     {"纸浆", "sp", 1, 0, 5800, 2},     {"豆一", "a", 2, 0, 4700, 1},
    {"豆粕", "m", 2, 0, 3300, 1},      {"豆油", "y", 2, 0, 7800, 2},      {"玉米", "c", 2, 0, 2400, 1},
    {"淀粉", "cs", 2, 0, 2900, 1},     {"棕榈", "p", 2, 0, 7200, 2},      {"塑料", "l", 2, 0, 8100, 1},
    {"聚丙", "pp", 2, 0, 7500, 1},     {"铁矿", "i", 2, 1, 8000, 5},      {"焦炭", "j", 2, 1, 21000, 5},
    {"焦煤", "jm", 2, 1, 14000, 5},    {"鸡蛋", "jd", 2, 0, 4200, 1},     {"白糖", "SR", 3, 0, 6300, 1},
    {"棉花", "CF", 3, 0, 15500, 5},    {"菜油", "OI", 3, 0, 8600, 1},     {"菜粕", "RM", 3, 0, 2800, 1},
    {"甲醇", "MA", 3, 0, 2500, 1},     {"玻璃", "FG", 3, 0, 1600, 1},     {"纯碱", "SA", 3, 0, 2100, 1},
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

// A deterministic generator per instrument and day, so repeated requests agree.
std::mt19937 SeededFor(int code, int32_t salt) {
  return std::mt19937(static_cast<uint32_t>(code) * 2654435761u ^ static_cast<uint32_t>(salt));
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

// The last `count` weekdays up to and including `today`'s date, oldest first.
std::vector<double> LastWeekdays(double today, int count) {
  std::vector<double> days;
  double day = std::floor(today);
  for (int guard = 0; static_cast<int>(days.size()) < count && guard < count * 2 + 14; ++guard, day -= 1) {
    if (!IsWeekend(day)) days.push_back(day);
  }
  std::reverse(days.begin(), days.end());
  return days;
}

// The session's minutes of an instrument, in trading order, without the midday break.
std::vector<uint16_t> SessionMinutes(const Instrument& in) {
  std::vector<uint16_t> minutes;
  for (uint16_t m = in.OpenMinute; m < in.CloseMinute && m < 1440; ++m) {
    if (m >= in.BreakStartMinute && m < in.BreakEndMinute) continue;
    minutes.push_back(m);
  }
  return minutes;
}

DateTimeParts PartsAtMinute(double day, uint16_t tradeMinute, int second = 0) {
  DateTimeParts p = SplitDateTime(day);
  const int clock = (tradeMinute + 300) % 1440;
  p.Hour = clock / 60;
  p.Minute = clock % 60;
  p.Second = second;
  return p;
}

}  // namespace

SiteMarket::SiteMarket(int count, uint32_t seed) : random_(seed) {
  count = std::clamp(count, 1, 10001);
  const DateTimeParts today = SplitDateTime(LocalDateTimeNow());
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
  // Slot 0 stays an index only a few tools look at; keep it an instrument like any other,
  // but keep the composite slots free.
  std::vector<Instrument> placed;
  placed.reserve(static_cast<size_t>(count));
  size_t next = 0;
  for (int slot = 0; slot < count; ++slot) {
    if (slot >= kFirstCompositeSlot && slot <= kLastCompositeSlot) {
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
  for (size_t i = 0; i < instruments_.size(); ++i) {
    const Instrument& in = instruments_[i];
    if (in.Empty()) continue;
    LiveQuote& q = quotes_[i];
    std::uniform_int_distribution<int> drift(-5, 5);
    q.PrevClose = in.BasePrice;
    q.PrevSettle = in.BasePrice;
    q.Open = in.BasePrice + drift(random_) * in.Tick;
    q.Last = q.Open;
    q.High = q.Open;
    q.Low = q.Open;
    q.Volume = 0;
    q.OpenInterest = in.Kind <= 10 ? 50000 + static_cast<int32_t>(i * 131 % 200000) : 0;
    q.PrevOpenInterest = q.OpenInterest;
    for (int level = 0; level < 10; ++level) {
      q.Bid[level] = q.Last - in.Tick * (level + 1);
      q.Ask[level] = q.Last + in.Tick * (level + 1);
      q.BidVolume[level] = 10 + level * 3;
      q.AskVolume[level] = 12 + level * 2;
    }
  }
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
    } else {
      w.U16(in.OpenMinute);
      w.U16(in.BreakStartMinute);
      w.U16(in.BreakEndMinute);
      w.U16(in.CloseMinute);
    }
  }
  return out;
}

Bytes SiteMarket::QuoteRecord(int code) const {
  const LiveQuote& q = quotes_.at(static_cast<size_t>(code));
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

Bytes SiteMarket::DepthRecord(int code, uint32_t updateTime) const {
  const LiveQuote& q = quotes_.at(static_cast<size_t>(code));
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

void SiteMarket::SetLast(int code, int32_t price) {
  if (code < 0 || code >= Count() || price <= 0) return;
  LiveQuote& quote = quotes_[static_cast<size_t>(code)];
  quote.Last = price;
  quote.High = std::max(quote.High, price);
  quote.Low = quote.Low > 0 ? std::min(quote.Low, price) : price;
}

void SiteMarket::Step(int code, uint16_t minute, std::vector<QuoteItem>& items) {
  if (!Valid(code)) return;
  const Instrument& in = instruments_[static_cast<size_t>(code)];
  LiveQuote& q = quotes_[static_cast<size_t>(code)];
  const uint16_t index = static_cast<uint16_t>(code);
  auto emit = [&](uint16_t field, int32_t value) { items.push_back({minute, index, field, value}); };

  std::uniform_int_distribution<int> move(-2, 2);
  std::uniform_int_distribution<int> lot(1, 40);
  std::uniform_int_distribution<int> oiMove(-6, 6);
  std::uniform_int_distribution<int> size(1, 90);
  // The walk leans back towards the base price so a long demo stays believable.
  int step = move(random_);
  if (q.Last > in.BasePrice * 11 / 10) step = -std::abs(step);
  if (q.Last < in.BasePrice * 9 / 10) step = std::abs(step);
  q.Last = std::max(in.Tick, q.Last + step * in.Tick);
  const int32_t traded = lot(random_);
  q.Volume = Clamp32(static_cast<int64_t>(q.Volume) + traded);
  q.Amount = Clamp32(static_cast<int64_t>(q.Amount) + static_cast<int64_t>(traded) * q.Last / 100);
  q.LastVolume = static_cast<uint16_t>(traded);
  if (step >= 0) {
    q.OuterVolume = Clamp32(static_cast<int64_t>(q.OuterVolume) + traded);
  } else {
    q.InnerVolume = Clamp32(static_cast<int64_t>(q.InnerVolume) + traded);
  }
  emit(20, q.Last);
  emit(17, q.Volume);
  emit(18, q.Amount);
  if (in.Kind <= 10) {
    const int change = oiMove(random_);
    q.OpenInterest = std::max(0, q.OpenInterest + change);
    q.LastOIChange = static_cast<int16_t>(change);
    emit(19, q.OpenInterest);
  }
  if (q.Last > q.High) {
    q.High = q.Last;
    emit(3, q.High);
  }
  if (q.Last < q.Low || q.Low == 0) {
    q.Low = q.Last;
    emit(4, q.Low);
  }
  static constexpr uint16_t kBidPrice[3] = {5, 9, 13};
  static constexpr uint16_t kAskPrice[3] = {6, 10, 14};
  static constexpr uint16_t kBidVolume[3] = {7, 11, 15};
  static constexpr uint16_t kAskVolume[3] = {8, 12, 16};
  for (int level = 0; level < 10; ++level) {
    q.Bid[level] = std::max(0, q.Last - in.Tick * (level + 1));
    q.Ask[level] = q.Last + in.Tick * (level + 1);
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

Bytes SiteMarket::DayBars(int code, double today, int count) const {
  Bytes out;
  if (!Valid(code) || count <= 0) return out;
  const Instrument& in = instruments_[static_cast<size_t>(code)];
  const std::vector<double> days = LastWeekdays(today, count);
  std::mt19937 random = SeededFor(code, 21);
  std::uniform_int_distribution<int> move(-20, 20);
  std::uniform_int_distribution<int> range(0, 15);
  std::uniform_int_distribution<int> volume(2000, 90000);
  struct Day {
    int32_t open, high, low, close, oi, volume;
  };
  std::vector<Day> walk;
  walk.reserve(days.size());
  int32_t close = in.BasePrice;
  int32_t oi = 60000;
  for (size_t i = 0; i < days.size(); ++i) {
    const int32_t open = std::max(in.Tick, close + move(random) * in.Tick / 4);
    close = std::max(in.Tick, open + move(random) * in.Tick);
    if (close > in.BasePrice * 13 / 10) close -= 30 * in.Tick;
    if (close < in.BasePrice * 7 / 10) close += 30 * in.Tick;
    const int32_t high = std::max(open, close) + range(random) * in.Tick;
    const int32_t low = std::max(in.Tick, std::min(open, close) - range(random) * in.Tick);
    oi = std::max(0, oi + move(random) * 50);
    walk.push_back({open, high, low, close, oi, volume(random)});
  }
  // The walk is moved so that the last day before today settles at the live quote's
  // previous settlement, as a market's history meets its quote.
  size_t anchor = walk.size() - 1;
  for (size_t i = walk.size(); i-- > 0;) {
    if (std::floor(days[i]) < std::floor(today)) {
      anchor = i;
      break;
    }
  }
  const int32_t shift = in.BasePrice - (walk[anchor].open + walk[anchor].close) / 2;
  const auto moved = [&](int32_t price) { return std::max(in.Tick, price + shift); };
  out.reserve(days.size() * kBarBytes);
  ByteWriter w(out);
  for (size_t i = 0; i < days.size(); ++i) {
    const Day& d = walk[i];
    const int32_t c = moved(d.close);
    WriteBar(w, DateNumber(days[i]), moved(d.open), moved(d.high), moved(d.low), c, in.Kind <= 10 ? d.oi : 0,
             d.volume, Clamp32(static_cast<int64_t>(d.volume) * c / 100), (moved(d.open) + c) / 2);
  }
  return out;
}

Bytes SiteMarket::MinuteBars(int code, double today, int minutesPerBar, int count) const {
  Bytes out;
  if (!Valid(code) || count <= 0 || minutesPerBar <= 0) return out;
  const Instrument& in = instruments_[static_cast<size_t>(code)];
  const std::vector<uint16_t> session = SessionMinutes(in);
  const int barsPerDay = std::max<int>(1, static_cast<int>(session.size()) / minutesPerBar);
  // A day more than the count needs: today's bars after now are left out.
  const std::vector<double> days = LastWeekdays(today, count / barsPerDay + 2);
  std::mt19937 random = SeededFor(code, 22 + minutesPerBar);
  std::uniform_int_distribution<int> move(-4, 4);
  std::uniform_int_distribution<int> range(0, 3);
  std::uniform_int_distribution<int> volume(10, 900);
  struct Bar {
    int32_t key, open, high, low, close, oi, volume;
  };
  std::vector<Bar> bars;
  // Today's bars end with the last whole bar before now, as a server's do.
  const DateTimeParts now = SplitDateTime(today);
  const int nowClock = now.Hour * 60 + now.Minute;
  // A session minute's time of day (the sessions lie between 05:00 and 24:00).
  const auto clockOf = [](uint16_t tradeMinute) { return (tradeMinute + 300) % 1440; };
  size_t beforeToday = 0;  // bars of the days before today
  int32_t close = in.BasePrice;
  int32_t oi = 60000;
  for (double day : days) {
    const bool isToday = std::floor(day) == std::floor(today);
    for (size_t i = 0; i + static_cast<size_t>(minutesPerBar) <= session.size(); i += static_cast<size_t>(minutesPerBar)) {
      const uint16_t endMinute = session[i + static_cast<size_t>(minutesPerBar) - 1];
      const int32_t open = close;
      close = std::max(in.Tick, open + move(random) * in.Tick);
      const int32_t high = std::max(open, close) + range(random) * in.Tick;
      const int32_t low = std::max(in.Tick, std::min(open, close) - range(random) * in.Tick);
      oi = std::max(0, oi + move(random) * 5);
      const int32_t lots = volume(random);
      if (isToday && clockOf(endMinute) >= nowClock) continue;
      const int32_t key = static_cast<int32_t>(DosDateTime(PartsAtMinute(day, static_cast<uint16_t>(endMinute + 1))) >> 5);
      bars.push_back({key, open, high, low, close, in.Kind <= 10 ? oi : 0, lots});
    }
    if (!isToday) beforeToday = bars.size();
  }
  const size_t from = bars.size() > static_cast<size_t>(count) ? bars.size() - static_cast<size_t>(count) : 0;
  // The walk is moved so that the last bar before today closes at the live quote's
  // previous settlement, as a market's history meets its quote.
  const size_t anchor = beforeToday > 0 ? beforeToday - 1 : bars.size() - 1;
  const int32_t shift = bars.empty() ? 0 : in.BasePrice - bars[anchor].close;
  const auto moved = [&](int32_t price) { return std::max(in.Tick, price + shift); };
  ByteWriter w(out);
  for (size_t i = from; i < bars.size(); ++i) {
    const Bar& b = bars[i];
    WriteBar(w, b.key, moved(b.open), moved(b.high), moved(b.low), moved(b.close), b.oi, b.volume, 0, 0);
  }
  return out;
}

Bytes SiteMarket::Ticks(int code, double today, int count) const {
  Bytes out;
  if (!Valid(code) || count <= 0) return out;
  const Instrument& in = instruments_[static_cast<size_t>(code)];
  std::mt19937 random = SeededFor(code, DateNumber(today));
  std::uniform_int_distribution<int> move(-1, 1);
  std::uniform_int_distribution<int> lot(1, 30);
  const std::vector<uint16_t> session = SessionMinutes(in);
  int32_t price = in.BasePrice;
  int32_t volume = 0;
  int32_t oi = 60000;
  ByteWriter w(out);
  // One tick every 10 seconds from the open.
  for (int i = 0; i < count; ++i) {
    const size_t minuteIndex = static_cast<size_t>(i / 6);
    if (minuteIndex >= session.size()) break;
    const DateTimeParts at = PartsAtMinute(std::floor(today), session[minuteIndex], (i % 6) * 10);
    const int32_t previous = price;
    price = std::max(in.Tick, price + move(random) * in.Tick);
    volume += lot(random);
    oi += move(random) * 2;
    w.U32(DosDateTime(at));
    w.I32(volume);
    w.I32(oi);
    w.I32(price);
    w.U16(0);
    w.I16(static_cast<int16_t>(previous));
    w.I16(static_cast<int16_t>(price));
  }
  return out;
}

Bytes SiteMarket::Trades(int code, double today) const {
  Bytes out;
  if (!Valid(code)) return out;
  const Instrument& in = instruments_[static_cast<size_t>(code)];
  std::mt19937 random = SeededFor(code, DateNumber(today) + 1);
  std::uniform_int_distribution<int> move(-3, 3);
  std::uniform_int_distribution<int> lot(5, 300);
  int32_t price = in.BasePrice;
  int32_t volume = 0;
  int32_t oi = 60000;
  int64_t turnover = 0;  // price times lots so far: the day's average price is its share
  ByteWriter w(out);
  for (uint16_t minute : SessionMinutes(in)) {
    price = std::max(in.Tick, price + move(random) * in.Tick);
    const int32_t lots = lot(random);
    volume += lots;
    turnover += int64_t{price} * lots;
    oi += move(random) * 3;
    const auto average = static_cast<int32_t>((turnover + volume / 2) / volume);
    w.U16(minute);  // the trading minute: the client collapses the break itself
    w.I32(volume);
    w.I32(oi);
    w.I32(price);
    // The average as its distance from the price, as the record carries it.
    w.I16(static_cast<int16_t>(std::clamp(average - price, -32768, 32767)));
    w.I16(static_cast<int16_t>(in.Tick));
    w.I16(static_cast<int16_t>(in.Tick));
  }
  return out;
}

Bytes SiteMarket::PrevSettlements() const {
  Bytes out;
  ByteWriter w(out);
  for (const LiveQuote& q : quotes_) w.I32(q.PrevSettle);
  return out;
}

}  // namespace qerno::peers
