#include "service20/registrations_side.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "service20/sec1900_clock.h"
#include "service20/service_utils.h"

namespace qerno::service {
namespace {

constexpr uint32_t kEarlyPriceSeconds = 3600;
// How far apart a live tick and the history may stamp one trade; a new day's trades, whose
// volume starts again, never follow the last of the day before so closely.
constexpr uint32_t kSameTradesSeconds = 60;

template <typename Record>
void AppendRecords(std::vector<uint8_t>& stream, const std::vector<Record>& records) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(records.data());
  stream.insert(stream.end(), bytes, bytes + records.size() * sizeof(Record));
}

uint32_t LastTime(const std::vector<uint8_t>& stream, size_t size) {
  if (stream.size() < size) return 0;
  uint32_t time = 0;
  std::memcpy(&time, stream.data() + stream.size() - size, sizeof time);
  return time;
}

// The used records of a ring with volume and a time after `from`, in time order. One at
// `from` itself and the stream's last record stand for one span: the one that heard more of
// its trades stays. A history that took the span while it ran gives way to the ring, which
// went on with the live trades; a ring that began inside the span (the instrument was
// registered then) holds only the trades since, and the history's whole span stays. So does
// the history's span at or before `historyStandsTo`, whatever the two counted: a total came
// late there, and the ring's bar may hold lots of an earlier span.
template <typename Record, size_t N>
std::vector<Record> AppendRing(std::vector<uint8_t>& stream, const std::array<Record, N>& ring, uint32_t from,
                               uint32_t historyStandsTo = 0) {
  std::vector<Record> used;
  for (const Record& record : ring) {
    if (record.Time != 0 && record.Volume > 0 && record.Time >= from) used.push_back(record);
  }
  std::sort(used.begin(), used.end(), [](const Record& a, const Record& b) { return a.Time < b.Time; });
  if (!used.empty() && used.front().Time == from && from != 0 && stream.size() >= sizeof(Record) &&
      LastTime(stream, sizeof(Record)) == from) {
    Record held;
    std::memcpy(&held, stream.data() + stream.size() - sizeof(Record), sizeof held);
    // Packed records: their fields are read by value.
    if (from <= historyStandsTo || uint32_t{held.Volume} > uint32_t{used.front().Volume}) {
      used.erase(used.begin());
    } else {
      stream.resize(stream.size() - sizeof(Record));
    }
  }
  AppendRecords(stream, used);
  return used;
}

// A minute record stands for the day as it was at the minute's end: one the history took
// while its minute was still running gives way to the registration's record of that
// minute, which went on with the live trades to its end (never to one that holds less of
// the day's volume).
void RefreshFromRing(std::vector<uint8_t>& stream, const std::array<TIntradayMinute, kDayMinutes>& ring) {
  constexpr size_t kSize = sizeof(TIntradayMinute);
  // Packed records: their fields are read by value.
  std::unordered_map<uint32_t, TIntradayMinute> live;
  for (const TIntradayMinute& minute : ring) {
    const uint32_t time = minute.Time, volume = minute.Volume;
    if (time != 0 && volume != 0) live[time] = minute;
  }
  for (size_t at = 0; at + kSize <= stream.size(); at += kSize) {
    TIntradayMinute held;
    std::memcpy(&held, stream.data() + at, kSize);
    const auto it = live.find(uint32_t{held.Time});
    if (it != live.end() && uint32_t{it->second.Volume} >= uint32_t{held.Volume}) {
      std::memcpy(stream.data() + at, &it->second, kSize);
    }
  }
}

int32_t PriceOf(const TIntradayMinute& minute) { return minute.Last; }
int32_t PriceOf(const TKBar& bar) { return bar.Close; }

std::string ClockText(uint32_t seconds) {
  uint8_t hour = 0, minute = 0, second = 0;
  Sec1900ToHMS(seconds, hour, minute, second);
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", hour, minute, second);
  return text;
}

// Today's records of a composite instrument as a read hands them out, beside its price
// record, and the last record of the stream, for tracing a composite's minute data. One
// write a read, so that a read of a whole day stays quick.
template <typename Record>
void LogCompositeRead(const std::filesystem::path& programDir, const std::vector<Record>& read,
                      const std::optional<TPriceRecord>& price, const std::vector<uint8_t>& stream) {
  if (programDir.empty()) return;
  std::string lines;
  for (const Record& record : read) {
    lines += "Acm[价1/价/量1/量2/时间]:" + std::to_string(PriceOf(record)) + "/" +
             std::to_string(price ? price->Last : 0) + "/" + std::to_string(record.Volume) + "/" +
             std::to_string(price ? price->Volume : 0) + "/" + ClockText(record.Time) + "\n";
  }
  if (stream.size() >= sizeof(Record)) {
    Record last;
    std::memcpy(&last, stream.data() + stream.size() - sizeof(Record), sizeof last);
    lines += "最后一条[价/量/时间]:" + std::to_string(PriceOf(last)) + "/" + std::to_string(last.Volume) + "/" +
             ClockText(last.Time) + "\n";
  }
  if (lines.empty()) return;
  lines.pop_back();  // AppendTextLine ends the last line
  const std::filesystem::path folder = programDir / "debug";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  AppendTextLine(folder / "acm.log", lines, false, nullptr);
}

}  // namespace

TRegistrationsSide::TRegistrationsSide(TRegistrations& registrations, TCodeHandler& /*codes*/, TMarTradeList& times,
                                       TQuotePrices& prices, std::filesystem::path programDir)
    : registrations_(registrations), times_(times), prices_(prices), programDir_(std::move(programDir)) {}

TSubscriberRef TRegistrationsSide::Ref(TRequesterId requester) {
  // kNoRequester is the data centre itself, which the registrations know as kDataCentre.
  return {reinterpret_cast<const void*>(static_cast<uintptr_t>(requester)), "TProto20To19"};
}

size_t TRegistrationsSide::UpdateIntraday(std::vector<TRealItem>& items, std::span<const uint32_t> times) {
  return registrations_.UpdateIntraday(items, times);
}

void TRegistrationsSide::RefreshFromPrice(const TPriceRecord& record) { registrations_.RefreshFromPrice(record); }

bool TRegistrationsSide::RegisterForHistory(TRequesterId requester, uint32_t codeId) {
  try {
    registrations_.SetSubscriberCodes(codeId, Ref(requester), false);
  } catch (const TRegistrationLimit&) {
    return false;
  }
  return registrations_.FindRegistration(codeId) != nullptr;
}

bool TRegistrationsSide::SendRegistration(TRequesterId requester) {
  return registrations_.SendRegistration(Ref(requester)) != TRegistrations::srNotReady;
}

uint8_t TRegistrationsSide::PeriodState(uint32_t codeId, uint8_t period) const {
  const TIntradayRecord* record = registrations_.FindRegistration(codeId);
  if (record == nullptr || period >= kHistoryPeriods) return 0;
  // A state holds for the trading day it was set in: what the history held then, the running
  // day's bar of that moment included, is asked for again once the instrument's day moves on.
  const uint32_t today = times_.MarketTradingDay(CodeIdMarket(codeId), CodeIdIndex(codeId));
  return record->periodDays[period] == today ? record->periodStates[period] : 0;
}

void TRegistrationsSide::SetPeriodState(uint32_t codeId, uint8_t period, uint8_t state) {
  TIntradayRecord* record = registrations_.FindRegistration(codeId);
  if (record == nullptr || period >= kHistoryPeriods) return;
  // A reply holds the day as the server had it when the request went out, however late it
  // is stored (a busy machine's queue of notifications, a link that held it): the day it
  // completes is complete as of then, not as of its storing, or a close traded meanwhile
  // would pass for heard.
  const bool answered = state == 2 && PeriodState(codeId, period) == 1;
  record->periodStates[period] = state;
  if (answered) return;
  record->periodDays[period] = times_.MarketTradingDay(CodeIdMarket(codeId), CodeIdIndex(codeId));
  record->periodTimes[period] = times_.MarketNow(CodeIdMarket(codeId), CodeIdIndex(codeId));
}

uint32_t TRegistrationsSide::PeriodStateTime(uint32_t codeId, uint8_t period) const {
  if (PeriodState(codeId, period) == 0) return 0;
  return registrations_.FindRegistration(codeId)->periodTimes[period];
}

bool TRegistrationsSide::CountCatchUp(uint32_t codeId, uint8_t period) {
  TIntradayRecord* record = registrations_.FindRegistration(codeId);
  if (record == nullptr || period >= kHistoryPeriods) return false;
  uint8_t& count = record->reRequests[period];
  if (++count > 2) {
    count = 0;
    return false;
  }
  return true;
}

bool TRegistrationsSide::TodayTrades(uint32_t codeId) const {
  const uint16_t market = CodeIdMarket(codeId);
  const uint16_t index = CodeIdIndex(codeId);
  return market == kCompositeMarket || times_.IsTradingDay(market, index, times_.MarketTradingDay(market, index));
}

uint32_t TRegistrationsSide::PartlyHeardSpanEnd(uint32_t codeId, uint8_t period) const {
  const TIntradayRecord* record = registrations_.FindRegistration(codeId);
  if (record == nullptr) return 0;
  return OfToday(codeId, period == hpMin1 ? record->partBar1End : period == hpMin5 ? record->partBar5End : 0);
}

uint32_t TRegistrationsSide::LateSpanEnd(const TIntradayRecord& record, uint8_t period) const {
  return OfToday(record.codeId, period == hpMin1 ? record.lateBar1End : period == hpMin5 ? record.lateBar5End : 0);
}

uint32_t TRegistrationsSide::OfToday(uint32_t codeId, uint32_t spanEnd) const {
  // A span is stamped with its end: its trades are of the day of the second before.
  const uint16_t market = CodeIdMarket(codeId);
  const uint16_t index = CodeIdIndex(codeId);
  if (spanEnd == 0 || times_.TradingDayAt(market, index, spanEnd - 1) != times_.MarketTradingDay(market, index)) return 0;
  return spanEnd;
}

uint32_t TRegistrationsSide::IntradayCount(uint32_t codeId, uint8_t period) const {
  const TIntradayRecord* record = registrations_.FindRegistration(codeId);
  if (record == nullptr || !TodayTrades(codeId)) return 0;
  auto used = [](const auto& ring) {
    return static_cast<uint32_t>(std::count_if(ring.begin(), ring.end(), [](const auto& r) { return r.Time != 0; }));
  };
  switch (period) {
    case hpTicks:
      return static_cast<uint32_t>(record->ticks.size());
    case hpMinutes:
      return used(record->minutes);
    case hpMin1:
      return used(record->bars1);
    case hpMin5:
      return used(record->bars5);
    case hpDay:
    case hpWeek:
    case hpMonth:
    case hpYear: {
      const auto price = prices_.GetPriceById(codeId);
      return price && price->Volume > 0 ? 1 : 0;
    }
    default:
      return 0;
  }
}

std::optional<TKBar> TRegistrationsSide::DayBarFromPrice(uint32_t codeId) const {
  const uint16_t market = CodeIdMarket(codeId);
  const uint16_t index = CodeIdIndex(codeId);
  const auto price = prices_.GetPriceById(codeId);
  if (!price || price->Volume == 0) return std::nullopt;
  const uint32_t now = times_.MarketNow(market, index);
  // The running day's bar is dated by its trading day: a night's price makes the day its
  // night opened, never the finished one.
  const uint32_t today = times_.MarketTradingDay(market, index);
  const uint32_t time = price->Time;
  if (time > now && time - now >= kEarlyPriceSeconds) return std::nullopt;
  if (times_.TradingDayAt(market, index, time) != today) return std::nullopt;
  if (market != kCompositeMarket && !times_.HasSessionBegun(market, index, now)) return std::nullopt;
  TKBar bar{};
  bar.Time = today;
  bar.Open = price->Open;
  bar.High = price->High;
  bar.Low = price->Low;
  bar.Close = price->Last;
  bar.OpenInterest = price->OpenInterest;
  bar.Volume = price->Volume;
  bar.Amount = price->Amount;
  bar.Average = price->Settlement;
  return bar;
}

void TRegistrationsSide::ReadIntraday(const THistoryRequest& request, std::vector<uint8_t>& stream,
                                      uint32_t fromTime) {
  const uint32_t codeId = MakeCodeId(request.Market, request.CodeIndex);
  const TIntradayRecord* record = registrations_.FindRegistration(codeId);
  if (record == nullptr || !TodayTrades(codeId)) return;
  const uint8_t period = request.Period == hpTickBars ? static_cast<uint8_t>(hpTicks) : request.Period;
  switch (period) {
    case hpTicks: {
      // A copy: the record's ticks stay for the next reader. The trades the stream ends
      // with may come live as well, stamped a little later than the history has them (a
      // second holds several trades, and a live quote is stamped when it is sent): a
      // tick close after the stream's last whose day's volume is no larger is a trade the
      // stream holds already (the day's volume counts every trade), and is not read twice.
      std::vector<TIntradayTick> ticks = TicksFrom(*record, fromTime);
      if (stream.size() >= sizeof(TIntradayTick)) {
        TIntradayTick held;
        std::memcpy(&held, stream.data() + stream.size() - sizeof held, sizeof held);
        std::erase_if(ticks, [&](const TIntradayTick& tick) {
          return tick.Time <= held.Time + kSameTradesSeconds && tick.Volume <= held.Volume;
        });
      }
      AppendRecords(stream, ticks);
      return;
    }
    case hpMinutes: {
      RefreshFromRing(stream, record->minutes);
      const auto read = AppendRing(stream, record->minutes, fromTime);
      if (request.Market == kCompositeMarket) LogCompositeRead(programDir_, read, prices_.GetPriceById(codeId), stream);
      return;
    }
    case hpMin1: {
      const auto read = AppendRing(stream, record->bars1, fromTime, LateSpanEnd(*record, hpMin1));
      if (request.Market == kCompositeMarket) LogCompositeRead(programDir_, read, prices_.GetPriceById(codeId), stream);
      return;
    }
    case hpMin5: {
      const auto read = AppendRing(stream, record->bars5, fromTime, LateSpanEnd(*record, hpMin5));
      if (request.Market == kCompositeMarket) LogCompositeRead(programDir_, read, prices_.GetPriceById(codeId), stream);
      return;
    }
    case hpDay:
    case hpWeek:
    case hpMonth:
    case hpYear:
      break;
    default:
      return;
  }
  const auto bar = DayBarFromPrice(codeId);
  if (!bar) return;
  if (period == hpDay) {
    if (bar->Time > fromTime) {
      AppendRecords(stream, std::vector<TKBar>{*bar});
      return;
    }
    // The history's bar of the running day is the day as it stood when the history was
    // asked for: the price holds it up to the last trade heard since, unless the price
    // itself trails it (its total below the bar's).
    if (stream.size() < sizeof(TKBar)) return;
    TKBar held;
    std::memcpy(&held, stream.data() + stream.size() - sizeof held, sizeof held);
    if (held.Time == bar->Time && bar->Volume >= held.Volume) {
      std::memcpy(stream.data() + stream.size() - sizeof held, &*bar, sizeof held);
    }
    return;
  }
  const TDateTime today = Sec1900ToDateTime(bar->Time);
  const uint32_t spanStart = period == hpWeek    ? Sec1900WeekStart(today)
                             : period == hpMonth ? Sec1900MonthStart(today)
                                                 : Sec1900YearStart(today);
  if (stream.size() >= sizeof(TKBar)) {
    TKBar last;
    std::memcpy(&last, stream.data() + stream.size() - sizeof(TKBar), sizeof last);
    if (last.Time >= spanStart) {
      // Today joins the week, month or year the last bar already stands for.
      last.Time = bar->Time;
      last.High = std::max(last.High, bar->High);
      last.Low = last.Low == 0 ? bar->Low : std::min(last.Low, bar->Low);
      last.Close = bar->Close;
      last.OpenInterest = bar->OpenInterest;
      last.Volume += bar->Volume;
      last.Amount += bar->Amount;
      last.Average = bar->Average;
      std::memcpy(stream.data() + stream.size() - sizeof(TKBar), &last, sizeof last);
      return;
    }
  }
  AppendRecords(stream, std::vector<TKBar>{*bar});
}

}  // namespace qerno::service
