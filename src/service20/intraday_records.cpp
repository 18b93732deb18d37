#include "service20/intraday_records.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/clock.h"
#include "platform/text_codec.h"
#include "service20/general_comm.h"
#include "service20/sec1900_clock.h"
#include "service20/service_utils.h"

namespace qerno::service {
namespace {

constexpr uint8_t kFieldLast = 9;
constexpr uint8_t kFieldVolume = 10;
constexpr uint8_t kFieldOpenInterest = 11;
constexpr uint8_t kFieldSettlement = 13;
constexpr uint8_t kFieldBid1 = 14;
constexpr uint8_t kFieldAsk1 = 16;
constexpr uint8_t kFieldStatus = 54;
constexpr uint8_t kStatusNotOpen = 3;
// The differences the records keep are taken on the prices' low 16 bits.
int16_t Diff16(int32_t a, int32_t b) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)));
}

TIntradayMinute MinuteFrom(const TPriceRecord& p, uint32_t start) {
  TIntradayMinute m{};
  m.Time = start;
  m.Volume = p.Volume;
  m.OpenInterest = p.OpenInterest;
  m.Last = p.Last;
  m.SettlementLessLast = Diff16(p.Settlement, p.Last);
  m.LastLessBid1 = Diff16(p.Last, p.Bid1);
  m.Ask1LessLast = Diff16(p.Ask1, p.Last);
  return m;
}

TKBar BarAt(int32_t price, uint32_t time) {
  TKBar bar{};
  bar.Time = time;
  bar.Open = bar.High = bar.Low = bar.Close = price;
  return bar;
}

void ApplyLastToBar(TKBar& bar, int32_t v) {
  if (bar.Open == 0) bar.Open = v;
  if (bar.Low == 0) bar.Low = v;
  bar.Low = std::min(bar.Low, v);
  if (bar.High == 0) bar.High = v;
  bar.High = std::max(bar.High, v);
  bar.Close = v;
}

// Moves the record's current slots on to the spans of time t, as trades in time order open
// them: a later minute opens the next minute record and 1-minute bar, a later 5-minute span
// the next 5-minute bar. A new minute record starts at the price record p; a new bar starts
// at p's last price when `carries` says that price is of the same session, and without a
// price otherwise (its first trade opens it). A time older than the current minute moves no
// slot back: the next one in order would open a slot whose time is taken.
template <typename Carries>
void MoveSlotsTo(TIntradayRecord& r, const TPriceRecord& p, uint32_t t, Carries&& carries) {
  const uint32_t m = Sec1900FloorMinute(t);
  if (r.minutes[r.minuteIndex].Time > m) return;
  const uint32_t e1 = Sec1900MinuteSpanEnd(t);
  const uint32_t e5 = Sec1900FiveMinuteSpanEnd(t);
  const bool opensMinute = r.minutes[r.minuteIndex].Time < m;
  const bool opensFive = r.bars5[r.bar5Index].Time < e5 && r.bars5[r.bar5Index].Time != 0;
  const int32_t open = (opensMinute || opensFive) && carries(r.minutes[r.minuteIndex].Time) ? p.Last : 0;
  if (opensMinute) {
    if (r.bars1[r.barIndex].Time != 0) {
      r.barIndex = static_cast<uint16_t>((r.barIndex + 1) % kDayMinutes);
      r.bars1[r.barIndex] = BarAt(open, e1);
      r.bars1[r.barIndex].Average = p.Settlement;
    }
    if (r.minutes[r.minuteIndex].Time != 0) {
      r.minuteIndex = static_cast<uint16_t>((r.minuteIndex + 1) % kDayMinutes);
      r.minutes[r.minuteIndex] = MinuteFrom(p, m);
    }
  }
  if (opensFive) {
    r.bar5Index = static_cast<uint16_t>((r.bar5Index + 1) % kDayFiveMinutes);
    r.bars5[r.bar5Index] = BarAt(open, e5);
    r.bars5[r.bar5Index].Average = p.Settlement;
  }
  r.bars1[r.barIndex].Time = e1;
  r.minutes[r.minuteIndex].Time = m;
  r.bars5[r.bar5Index].Time = std::max(r.bars5[r.bar5Index].Time, e5);
}

// The newest ticks already hold kMaxTicksPerSecond of second `t`.
bool SecondIsFull(const std::vector<TIntradayTick>& ticks, uint32_t t) {
  if (ticks.size() < kMaxTicksPerSecond) return false;
  return std::all_of(ticks.end() - kMaxTicksPerSecond, ticks.end(), [t](const TIntradayTick& tick) { return tick.Time == t; });
}

}  // namespace

std::vector<TIntradayTick> TicksFrom(const TIntradayRecord& record, uint32_t from) {
  std::vector<TIntradayTick> out;
  for (const TIntradayTick& tick : record.ticks) {
    if (tick.Time >= from) out.push_back(tick);
  }
  return out;
}

TRegistrations::TRegistrations(TCodeHandler& codes, TMarTradeList& times, TQuotePrices& prices,
                               std::filesystem::path programDir, Session session)
    : codes_(codes), times_(times), prices_(prices), programDir_(std::move(programDir)), session_(std::move(session)) {}

TRegistrations::Subscriber* TRegistrations::FindSubscriber(const void* id) {
  for (Subscriber& s : subscribers_) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

const TRegistrations::Subscriber* TRegistrations::FindSubscriber(const void* id) const {
  for (const Subscriber& s : subscribers_) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

std::vector<std::unique_ptr<TIntradayRecord>>::iterator TRegistrations::FindEntry(uint32_t codeId) {
  return std::find_if(list_.begin(), list_.end(), [&](const auto& r) { return r->codeId == codeId; });
}

TIntradayRecord* TRegistrations::FindRegistration(uint32_t codeId) {
  const auto it = FindEntry(codeId);
  return it == list_.end() ? nullptr : it->get();
}

std::vector<uint32_t> TRegistrations::RegisteredIds() const {
  std::vector<uint32_t> ids;
  for (const auto& r : list_) ids.push_back(r->codeId);
  return ids;
}

std::vector<uint32_t> TRegistrations::SubscriberCodes(const void* subscriber) const {
  const Subscriber* s = FindSubscriber(subscriber);
  return s ? s->codes : std::vector<uint32_t>{};
}

bool TRegistrations::HasSubscriber(const void* subscriber) const { return FindSubscriber(subscriber) != nullptr; }

void TRegistrations::Release(uint32_t codeId, bool keepRecord) {
  const auto it = FindEntry(codeId);
  if (it == list_.end()) return;
  if (--(*it)->refCount > 0) return;
  if (keepRecord) released_.push_back(std::move(*it));
  list_.erase(it);
}

std::string TRegistrations::CodeName(uint32_t codeId) {
  const auto code = codes_.GetCodeById(codeId);
  if (!code) return CodeIdToHex(codeId);
  return platform::GbkToUtf8(platform::FixedField(code->Name, sizeof code->Name));
}

void TRegistrations::UndoRegistration(Subscriber* subscriber, uint32_t codeId, bool dropCode) {
  if (subscriber != nullptr) {
    auto& codes = subscriber->codes;
    if (dropCode && !codes.empty() && codes.back() == codeId) codes.pop_back();
    if (codes.empty()) {
      const void* id = subscriber->id;
      std::erase_if(subscribers_, [&](const Subscriber& s) { return s.id == id; });
    }
  }
  Release(codeId);
}

void TRegistrations::SetSubscriberCodes(uint32_t codeId, const TSubscriberRef& ref, bool clearFirst) {
  const uint16_t market = CodeIdMarket(codeId);
  Subscriber* subscriber = ref.id != kDataCentre ? FindSubscriber(ref.id) : nullptr;
  // A list replaces the last whatever it names: one whose first instrument is of a market
  // not served lets go of the last list's instruments as well.
  if (clearFirst && subscriber != nullptr) {
    released_.clear();
    for (const uint32_t id : subscriber->codes) Release(id, true);
    subscriber->codes.clear();
  }
  if (!codes_.IsMarketEnabled(market)) return;
  bool appended = false;
  if (ref.id != kDataCentre) {
    if (subscriber == nullptr) {
      subscribers_.push_back({ref.id, ref.name, platform::Now(), {}});
      subscriber = &subscribers_.back();
    }
    auto& codes = subscriber->codes;
    const auto held = std::find(codes.begin(), codes.end(), codeId);
    if (held != codes.end()) {
      codes.erase(held);
      codes.push_back(codeId);
      // Held and registered: only the order changes. Held but evicted, or never resolved:
      // registered again below, so an instrument that lost its registration can get it back.
      if (FindRegistration(codeId) != nullptr) return;
    } else {
      codes.push_back(codeId);
      appended = true;
    }
  }

  if (const auto it = FindEntry(codeId); it != list_.end()) {
    ++(*it)->refCount;
    std::rotate(it, it + 1, list_.end());
    return;
  }

  std::unique_ptr<TIntradayRecord> record;
  if (const auto kept = std::find_if(released_.begin(), released_.end(), [&](const auto& r) { return r->codeId == codeId; });
      kept != released_.end()) {
    record = std::move(*kept);
    released_.erase(kept);
    record->refCount = 1;
  } else {
    record = NewRecord(codeId);
    if (!record) return;
  }
  list_.push_back(std::move(record));
  if (list_.size() <= kMaxRegistrations) return;

  // One instrument too many: the least recently registered one that only this subscriber
  // holds makes room, never the new one and never one another subscriber holds.
  const auto fail = [&](const char* which) {
    const std::string name = CodeName(codeId);
    UndoRegistration(subscriber, codeId, appended);
    throw TRegistrationLimit(std::string("当前品种个数已经超过限制[") + which + "],无法设置品种[" + name + "]!");
  };
  if (subscriber == nullptr || subscriber->codes.size() < 2) fail("一");
  std::optional<uint32_t> victim;
  const auto& codes = subscriber->codes;
  for (size_t i = 0; i + 1 < codes.size() && !victim; ++i) {
    TIntradayRecord* held = FindRegistration(codes[i]);
    if (held == nullptr || held->codeId == codeId) continue;
    if (--held->refCount == 0) {
      victim = codes[i];
    } else {
      ++held->refCount;
    }
  }
  if (!victim) fail("二");
  const auto folder = programDir_ / "debug";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  AppendTextLine(folder / "seterror.log", "设置代码超限:" + CodeIdToHex(*victim), false, nullptr);
  list_.erase(FindEntry(*victim));
}

std::unique_ptr<TIntradayRecord> TRegistrations::NewRecord(uint32_t codeId) {
  const uint16_t market = CodeIdMarket(codeId);
  const auto price = prices_.GetPriceById(codeId);
  if (!price || !codes_.GetMarket(market) || !codes_.GetCodeById(codeId)) return nullptr;
  auto record = std::make_unique<TIntradayRecord>();
  record->codeId = codeId;
  record->refCount = 1;
  record->created = platform::Now();
  // The service's time at the market: the server's offset is in MarketNow.
  // Registered outside the sessions (in the evening, at a weekend) the slots stay unused
  // until the first trade: a minute record of that time would be read as one of the
  // trading day's minutes.
  const auto slot = TradingSlot(codeId, times_.MarketNow(market, CodeIdIndex(codeId)));
  if (price->Time != 0) record->volumeDay = times_.TradingDayAt(market, CodeIdIndex(codeId), price->Time);
  record->volumeHeard = price->Volume;
  // The bars start at the board's price only when it is of the session running now.
  const uint32_t priceTime = price->Time;  // a copy: the record is packed
  const int32_t open =
      slot && priceTime != 0 && OneSession(codeId, TradingSlot(codeId, priceTime).value_or(priceTime), *slot) ? price->Last
                                                                                                            : 0;
  record->minutes[0] = MinuteFrom(*price, slot ? Sec1900FloorMinute(*slot) : 0);
  record->bars1[0] = BarAt(open, slot ? Sec1900MinuteSpanEnd(*slot) : 0);
  record->bars1[0].OpenInterest = price->OpenInterest;
  record->bars5[0] = BarAt(open, slot ? Sec1900FiveMinuteSpanEnd(*slot) : 0);
  record->bars5[0].OpenInterest = price->OpenInterest;
  record->partBar1End = record->bars1[0].Time;
  record->partBar5End = record->bars5[0].Time;
  return record;
}

void TRegistrations::ReleaseAllCodes(const void* subscriber) {
  Subscriber* s = FindSubscriber(subscriber);
  if (s == nullptr) return;
  for (uint32_t id : s->codes) Release(id);
  s->codes.clear();
}

TRegistrations::TSendResult TRegistrations::SendRegistration(const TSubscriberRef& ref) {
  released_.clear();
  if (ref.id != kDataCentre && FindSubscriber(ref.id) == nullptr) {
    subscribers_.push_back({ref.id, ref.name, platform::Now(), {}});
    return srNothingRegistered;
  }
  const std::vector<uint32_t> ids = RegisteredIds();
  if (ids.empty()) {
    const auto folder = programDir_ / "Debug";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    AppendTextLine(folder / "Error.log", "SetMarkets但品种数为0", false, nullptr);
    return srNothingRegistered;
  }
  const bool sent = session_.registerCodes && session_.registerCodes(ids);
  if (sent) return srSent;
  // Offline nothing is sent and nothing is missing; online the session is between servers.
  const bool offline = session_.offline && session_.offline();
  return offline ? srSent : srNotReady;
}

void TRegistrations::ResetIntraday(TIntradayRecord& record) {
  record.barIndex = record.minuteIndex = record.bar5Index = 0;
  record.ticks.clear();
  record.ticksDay = 0;
  record.periodStates.fill(0);
  record.minutes.fill({});
  record.bars1.fill({});
  record.bars5.fill({});
  record.partBar1End = record.partBar5End = record.lateBar1End = record.lateBar5End = 0;
  record.resetFlag = 1;
}

std::optional<uint32_t> TRegistrations::TradingSlot(uint32_t codeId, uint32_t t) const {
  const uint16_t market = CodeIdMarket(codeId);
  if (market == kCompositeMarket) return t;
  return times_.TradingSlot(market, CodeIdIndex(codeId), t);
}

bool TRegistrations::OneSession(uint32_t codeId, uint32_t from, uint32_t to) const {
  if (from == 0 || to < from || to - from > kSecondsPerDay) return false;
  const uint16_t market = CodeIdMarket(codeId);
  const uint16_t key = CodeIdIndex(codeId);
  // Composites have no sessions of their own: their day is the calendar's.
  if (market == kCompositeMarket) return Sec1900FloorDay(from) == Sec1900FloorDay(to);
  const auto item = times_.FindItem(market, key);
  if (!item || times_.TradingDayAt(market, key, from) != times_.TradingDayAt(market, key, to)) return false;
  // Every minute between them trades: no break, close or night lies between.
  for (uint32_t minute = Sec1900FloorMinute(from); minute <= to; minute += 60) {
    if (!item->IsTradingTime(minute)) return false;
  }
  return true;
}

bool TRegistrations::BeforeCurrentSession(const TIntradayRecord& record, uint32_t slot) const {
  const uint32_t current = record.minutes[record.minuteIndex].Time;
  // A record of no time is of no session: the board's price it holds closes the current bars.
  return current != 0 && slot != 0 && Sec1900FloorMinute(slot) < current && !OneSession(record.codeId, slot, current);
}

namespace {

// The record hears a total of trading day `day`, `heard` the highest it holds of the day:
// how the total counts, the record then holding the later day and its highest total.
platform::TVolumeCount HearVolumeTotal(TIntradayRecord& r, uint32_t day, uint32_t heard, uint32_t total) {
  const platform::TVolumeCount count = platform::VolumeCountOf(r.volumeDay, day);
  if (count != platform::TVolumeCount::kEarlierDay) {
    r.volumeDay = std::max(r.volumeDay, day);
    r.volumeHeard = static_cast<uint32_t>(platform::HeardAfterVolumeTotal(count, heard, total));
  }
  return count;
}

// The record's bars up to its current spans' may lack lots, or (`late`) hold lots of
// another span.
void DoubtBarsToTheCurrentSpans(TIntradayRecord& r, bool late) {
  r.partBar1End = std::max(r.partBar1End, r.bars1[r.barIndex].Time);
  r.partBar5End = std::max(r.partBar5End, r.bars5[r.bar5Index].Time);
  if (!late) return;
  r.lateBar1End = std::max(r.lateBar1End, r.bars1[r.barIndex].Time);
  r.lateBar5End = std::max(r.lateBar5End, r.bars5[r.bar5Index].Time);
}

}  // namespace

TRegistrations::TVolumeItemCount TRegistrations::CountVolume(TIntradayRecord& r, const TRealItem& item,
                                                              const TPriceRecord& p, uint32_t t) {
  const uint32_t v = static_cast<uint32_t>(item.Value);
  // Until a day is known the price's total is the one heard.
  const uint32_t heard = r.volumeDay == 0 ? p.Volume : r.volumeHeard;
  TVolumeItemCount out;
  out.count = HearVolumeTotal(r, times_.TradingDayAt(CodeIdMarket(r.codeId), CodeIdIndex(r.codeId), t), heard, v);
  out.lots = platform::LotsOfVolumeTotal(out.count, heard, v);
  out.raises = out.count == platform::TVolumeCount::kNewDay || out.count == platform::TVolumeCount::kDayUnknown ||
               (out.count == platform::TVolumeCount::kSameDay && v > heard);
  return out;
}

void TRegistrations::ApplyToRecord(TIntradayRecord& r, const TRealItem& item, const TPriceRecord& p, uint32_t t,
                                   uint32_t slot, int64_t lots) {
  // Items of the finished day may still be on their way when the instrument is registered
  // again in its night's auction minute, whose slots the record then starts at: they trade
  // into no slot of the night, nor count its volume, nor join its ticks.
  if (BeforeCurrentSession(r, slot)) return;
  const int32_t v = item.Value;
  bool tickOfTheDay = true;
  if (item.FieldType == kFieldVolume) {
    // The ticks are one trading day's: the new day's first trade starts a new list, whatever
    // the service said of the day's status, and a trade of a day before it joins none.
    const uint32_t day = times_.TradingDayAt(CodeIdMarket(r.codeId), CodeIdIndex(r.codeId), slot);
    if (day > r.ticksDay) {
      r.ticks.clear();
      r.ticksDay = day;
    }
    tickOfTheDay = day == r.ticksDay;
  }
  if (item.FieldType == kFieldVolume && tickOfTheDay && v > 0 && p.Last > 0 && lots > 0) {
    TIntradayTick tick{};
    tick.Time = t;
    tick.Volume = static_cast<uint32_t>(v);
    tick.OpenInterest = p.OpenInterest;
    tick.Last = p.Last;
    tick.SettlementLessLast = Diff16(p.Settlement, p.Last);
    tick.LastLessBid1 = Diff16(p.Last, p.Bid1);
    tick.Ask1LessLast = Diff16(p.Ask1, p.Last);
    tick.BidVol1 = p.BidVol1;
    tick.AskVol1 = p.AskVol1;
    if (SecondIsFull(r.ticks, t)) {
      r.ticks.back() = tick;
    } else {
      r.ticks.push_back(tick);
      if (r.ticks.size() > kMaxDayTicks + kMaxDayTicks / 8) r.ticks.erase(r.ticks.begin(), r.ticks.end() - kMaxDayTicks);
    }
  }
  r.resetFlag = 0;
  // A tick older than the current minute changes the current slots' values.
  MoveSlotsTo(r, p, slot, [&](uint32_t from) { return OneSession(r.codeId, from, slot); });
  TIntradayMinute& minute = r.minutes[r.minuteIndex];
  TKBar* bars[] = {&r.bars1[r.barIndex], &r.bars5[r.bar5Index]};
  switch (item.FieldType) {
    case kFieldLast:
      minute.Last = v;
      minute.SettlementLessLast = Diff16(p.Settlement, v);
      minute.LastLessBid1 = Diff16(v, p.Bid1);
      minute.Ask1LessLast = Diff16(p.Ask1, v);
      for (TKBar* bar : bars) ApplyLastToBar(*bar, v);
      break;
    case kFieldVolume:
      // A late or repeated total is no trade: nothing is added, and the minute keeps the
      // highest total heard.
      if (lots > 0) {
        minute.Volume = r.volumeHeard;
        for (TKBar* bar : bars) {
          bar->Volume += static_cast<uint32_t>(lots);
          // A session's first trade that came without a price of its own (it traded at the
          // price the board holds) opens the bar at that price.
          if (bar->Open == 0 && p.Last > 0) ApplyLastToBar(*bar, p.Last);
        }
      }
      break;
    case kFieldOpenInterest:
      minute.OpenInterest = v;
      for (TKBar* bar : bars) bar->OpenInterest = v;
      break;
    case kFieldSettlement:
      minute.SettlementLessLast = Diff16(v, p.Last);
      for (TKBar* bar : bars) bar->Average = v;
      break;
    case kFieldBid1: minute.LastLessBid1 = Diff16(p.Last, v); break;
    case kFieldAsk1: minute.Ask1LessLast = Diff16(v, p.Last); break;
    default: break;
  }
}

size_t TRegistrations::UpdateIntraday(std::vector<TRealItem>& items, std::span<const uint32_t> times) {
  released_.clear();
  size_t kept = 0;
  // The market's clock, read again for each instrument in turn: a trade comes as several
  // items of one instrument.
  std::optional<uint32_t> clockOf;
  uint32_t now = 0;
  // The whole batch under one hold of the price lock: one lock a batch, no record copies,
  // and the receive thread's settlements never land between an item and its record.
  prices_.Edit([&](TQuotePrices::TEditor& prices) {
    for (size_t i = 0; i < items.size(); ++i) {
      TRealItem item = items[i];
      TPriceRecord* price = prices.Find(item.CodeId);
      TIntradayRecord* record = FindRegistration(item.CodeId);
      if (price == nullptr || record == nullptr) continue;
      const uint16_t market = CodeIdMarket(item.CodeId);
      const uint16_t index = CodeIdIndex(item.CodeId);
      if (const uint32_t codeId = item.CodeId; clockOf != codeId) {
        now = times_.MarketNow(market, index);
        clockOf = codeId;
      }
      uint32_t t = 0;
      if (!times.empty()) {
        if (i >= times.size()) continue;
        t = times[i];
      } else {
        // A time of day the server got wrong is no time at all: the item is dropped.
        if (item.Hour > 23 || item.Minute > 59 || item.Second > 59) continue;
        t = DateTimeNear(now, item.Hour, item.Minute, item.Second);
      }
      t = NotPastTheClock(t, now);
      if (item.FieldType == kFieldStatus && item.Value == kStatusNotOpen) ResetIntraday(*record);
      // The intraday record compares the item with the price as it was before it.
      const auto slot = TradingSlot(item.CodeId, t);
      TVolumeItemCount volume;
      if (item.FieldType == kFieldVolume) volume = CountVolume(*record, item, *price, slot.value_or(t));
      if (slot) ApplyToRecord(*record, item, *price, t, *slot, volume.lots);
      // A total of an earlier span than the current one, and lower than the highest heard, came
      // after a later trade's: that trade's lots took this one's into its own bar.
      if (slot && item.FieldType == kFieldVolume && volume.count == platform::TVolumeCount::kSameDay &&
          static_cast<uint32_t>(item.Value) < record->volumeHeard &&
          (Sec1900MinuteSpanEnd(*slot) < record->bars1[record->barIndex].Time ||
           Sec1900FiveMinuteSpanEnd(*slot) < record->bars5[record->bar5Index].Time)) {
        DoubtBarsToTheCurrentSpans(*record, true);
      }
      // The price's totals count by the same rule: a late or repeated total, or one of an
      // earlier day, leaves them; a new day's starts them again from 0.
      if (item.FieldType != kFieldVolume || volume.raises) {
        if (volume.count == platform::TVolumeCount::kNewDay) {
          price->Volume = 0;
          price->BuyVolume = price->SellVolume = 0;
        }
        prices.Apply(*price, item);
      }
      price->Time = t;
      if (item.FieldType == kFieldLast && item.Value == 0) {
        record->resetFlag = 1;
        record->ticks.clear();
      }
      if (item.FieldType == 56 || item.FieldType == 103) item.FieldType = 45;
      items[kept++] = item;
    }
  });
  items.resize(kept);
  return kept;
}

void TRegistrations::RefreshFromPrice(const TPriceRecord& r) {
  TIntradayRecord* record = FindRegistration(MakeCodeId(r.Market, r.CodeIndex));
  if (record == nullptr) return;
  // The record's time takes its slots as a tick's does: a later one opens the next slots,
  // an older one of the same session moves none back, an auction's is the session's first
  // (the night's opening price at 20:59 never turns the day's last bar into a 20:59 one), and
  // one outside the sessions or of a session before the current slots' moves the prices only. The slots are stamped like the ticks stamp them (the
  // end of their span), so that the next tick in the same span stays in the same slot.
  // The record's time is not past the clock: the data centre takes a pushed record's so.
  const auto tradingSlot = TradingSlot(record->codeId, r.Time);
  if (!tradingSlot || BeforeCurrentSession(*record, *tradingSlot)) return;
  const uint32_t slot = *tradingSlot;
  // A record whose day's total the record has not heard of holds a trade of its own, at its
  // price: it may open a bar.
  const uint32_t heard = record->minutes[record->minuteIndex].Volume;
  const bool traded = r.Volume > 0 && r.Volume != heard;
  // Its total is heard as an item's would be: trades count on above it.
  const uint32_t heardBefore = record->volumeHeard;
  const platform::TVolumeCount count =
      HearVolumeTotal(*record, times_.TradingDayAt(r.Market, r.CodeIndex, slot), heardBefore, r.Volume);
  MoveSlotsTo(*record, r, slot, [&](uint32_t from) { return OneSession(record->codeId, from, slot); });
  // Trades the items never brought are in no bar: the service's bars stand for them.
  if (count == platform::TVolumeCount::kSameDay && r.Volume > heardBefore) DoubtBarsToTheCurrentSpans(*record, false);
  for (TKBar* bar : {&record->bars1[record->barIndex], &record->bars5[record->bar5Index]}) {
    // A bar that holds trades (a server pushes the records that changed as it trades) moves
    // its close: the range the trades made stays. A bar without trades starts at the price,
    // unless it opened a session and the record brings no trade: the price then is another
    // session's, and the session's first trade opens the bar.
    if (bar->Volume > 0) {
      ApplyLastToBar(*bar, r.Last);
    } else if (bar->Open != 0 || traded) {
      bar->Open = bar->High = bar->Low = bar->Close = r.Last;
    }
    bar->OpenInterest = r.OpenInterest;
  }
  TIntradayMinute& minute = record->minutes[record->minuteIndex];
  minute = MinuteFrom(r, minute.Time);
}

TRegistrations::Session RegistrationSessionOf(TGeneralComm& comm) {
  return {[&comm](std::span<const uint32_t> ids) { return comm.RegisterCodes(ids); },
          [&comm] { return comm.Offline(); }};
}

}  // namespace qerno::service
