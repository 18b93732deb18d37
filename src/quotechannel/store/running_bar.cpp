#include "quotechannel/store/running_bar.h"

#include <algorithm>
#include <cstring>

#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::channel {

namespace {

int32_t Saturate32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A price of 0 is no price yet.
int32_t MinPrice(int32_t a, int32_t b) {
  if (a <= 0) return b;
  if (b <= 0) return a;
  return std::min(a, b);
}

int32_t SettleAverage(const TBarRecord& b) {
  return Saturate32((static_cast<int64_t>(b.OpenPrice) + b.HighPrice + b.LowPrice + b.ClosePrice) / 4);
}

// The day from 05:00 to 05:00 of a trading minute of a trading day: a night's minutes lie on
// the evening before, after midnight too.
int32_t ClockDayOfTradeMinute(int32_t tradingDay, int tradeMinute) {
  return CalendarDateOfTradeMinute(tradingDay, std::min(tradeMinute, kEveningTradeMinute));
}

// Where a key stands in time: its day from 05:00 and its trading minute.
std::optional<std::pair<int32_t, int>> TimeOfKey(int32_t key) {
  const auto at = BarKeyMinute(key);
  if (!at) return std::nullopt;
  return std::pair{at->Day, at->TradeMinute};
}

}  // namespace

int32_t MinutePeriodBarKey(TBarKeyForm form, int32_t clockDay, int sessionMinute, int periodMinutes) {
  if (periodMinutes < 1) return 0;
  const int start = sessionMinute / periodMinutes * periodMinutes;
  if (IsPackedBarKeyForm(form)) return BarKeyOf(form, clockDay, start);
  return BarKeyOfTime(periodMinutes, TradeMinuteToTime(sessionMinute), DateOfNumber(clockDay));
}

std::optional<TBarRecord> LastPeriodBarOfTrades(int codeIndex, int32_t tradingDay, std::string_view trades,
                                                int periodMinutes, TBarKeyForm form) {
  if (periodMinutes < 1) return std::nullopt;
  std::vector<TTickRecord> records = RecordsFromBytes<TTickRecord>(trades);
  // As the minute bars of trades: a record without lots, price or minute is none.
  std::erase_if(records, [](const TTickRecord& r) { return r.TickVolume < 1 || r.TickLast == 0 || r.AxisMinute == 0; });
  if (records.empty()) return std::nullopt;
  const auto spanOf = [&](const TTickRecord& r) {
    return SessionBarMinute(codeIndex, r.AxisMinute % kTradeMinutesPerDay) / periodMinutes;
  };
  const TTickRecord& last = records.back();
  const int span = spanOf(last);
  // The span's trades are the last ones: a trading day's minutes follow one another.
  size_t first = records.size() - 1;
  while (first > 0 && spanOf(records[first - 1]) == span) --first;
  const int startMinute = SessionBarMinute(codeIndex, records[first].AxisMinute % kTradeMinutesPerDay);
  TBarRecord bar{};
  bar.TimeKey = MinutePeriodBarKey(form, ClockDayOfTradeMinute(tradingDay, startMinute), startMinute, periodMinutes);
  if (bar.TimeKey == 0) return std::nullopt;
  bar.OpenPrice = bar.HighPrice = bar.LowPrice = records[first].TickLast;
  for (size_t i = first; i < records.size(); ++i) {
    const int32_t price = records[i].TickLast;  // packed record: read by value
    bar.HighPrice = std::max<int32_t>(bar.HighPrice, price);
    bar.LowPrice = std::min<int32_t>(bar.LowPrice, price);
  }
  bar.ClosePrice = last.TickLast;
  bar.BarOpenInterest = last.TickOI;
  // The day's total before the span's first trade; a day's first span starts from 0.
  const int32_t start = first > 0 ? records[first - 1].TickVolume : 0;
  bar.Reserved = start <= records[first].TickVolume ? start : 0;
  bar.BarVolume = Saturate32(int64_t{last.TickVolume} - bar.Reserved);
  bar.SettlePrice = SettleAverage(bar);
  return bar;
}

bool CompleteRunningBar(int codeIndex, int32_t tradingDay, std::string_view trades, int periodMinutes) {
  if (ChartBars.empty() || !IsValidCodeIndex(codeIndex)) return false;
  const TBarKeyForm form = BarKeyFormOf(ChartBars.back().TimeKey);
  if (!IsMinuteBarKeyForm(form)) return false;
  const auto made = LastPeriodBarOfTrades(codeIndex, tradingDay, trades, periodMinutes, form);
  if (!made) return false;
  const auto madeAt = TimeOfKey(made->TimeKey);
  // The span's bar, when the chart holds it: the last, or one before a bar the live items
  // made since the trades were taken.
  for (size_t i = ChartBars.size(); i-- > 0;) {
    TBarRecord& bar = ChartBars[i];
    if (bar.TimeKey != made->TimeKey) {
      const auto at = TimeOfKey(bar.TimeKey);
      if (at && madeAt && *at < *madeAt) break;
      continue;
    }
    const TBarRecord before = bar;
    // The day's total at the bar's end: the trades', or that of a live item heard after them
    // (a bar of whole history carries no total of the day: its volume is not above it).
    const int64_t madeEnd = int64_t{made->Reserved} + made->BarVolume;
    const int64_t heardEnd = int64_t{bar.Reserved} + bar.BarVolume;
    const bool heardLater = heardEnd > madeEnd;
    bar.OpenPrice = made->OpenPrice;
    bar.HighPrice = std::max<int32_t>(bar.HighPrice, made->HighPrice);
    bar.LowPrice = MinPrice(bar.LowPrice, made->LowPrice);
    if (!heardLater) {
      bar.ClosePrice = made->ClosePrice;
      bar.BarOpenInterest = made->BarOpenInterest;
    }
    bar.Reserved = made->Reserved;
    bar.BarVolume = Saturate32(std::max(madeEnd, heardEnd) - made->Reserved);
    bar.SettlePrice = SettleAverage(bar);
    return std::memcmp(&before, &bar, sizeof bar) != 0;
  }
  // A span after the last bar: its trades came before any item of it.
  const auto lastAt = TimeOfKey(ChartBars.back().TimeKey);
  if (!lastAt || !madeAt || *madeAt <= *lastAt) return false;
  ChartBars.push_back(*made);
  if (NestedOutput.size() < ChartBars.size() + 1) NestedOutput.resize(ChartBars.size() + 1, 0);
  return true;
}

}  // namespace qerno::channel
