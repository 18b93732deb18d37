#include "charts/live_merge.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "platform/date_time.h"
#include "quotechannel/store/bar_keys.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/history_files.h"
#include "quotechannel/store/live_bars.h"
#include "quotechannel/store/running_bar.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/volume_day.h"

namespace qerno::charts {

namespace ch = qerno::channel;
namespace chr = std::chrono;

namespace {

int32_t Saturate32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The day's total when a bar of `barVolume` lots began, from what the quote holds now. A
// bar made from the day's trades may be ahead of the quote's last item: a start below 0 is
// the day's own start.
int32_t DayTotalAtStart(int32_t quoteVolume, int32_t barVolume) {
  return Saturate32(std::max<int64_t>(0, int64_t{quoteVolume} - barVolume));
}

// YYYYMMDD as a calendar day; !ok() for anything else.
chr::year_month_day DayOf(int32_t key) {
  return chr::year_month_day{chr::year{key / 10000}, chr::month{static_cast<unsigned>(key / 100 % 100)},
                             chr::day{static_cast<unsigned>(key % 100)}};
}

// Monday of the week of a day, as days since the epoch; INT64_MIN for no date.
int64_t WeekOf(int32_t key) {
  const auto d = DayOf(key);
  if (!d.ok()) return INT64_MIN;
  const chr::sys_days days{d};
  const unsigned iso = chr::weekday{days}.iso_encoding();  // Monday 1 .. Sunday 7
  return (days - chr::days{iso - 1}).time_since_epoch().count();
}

// The period a day belongs to on week, month, season and year charts; the last bar's
// key and the trading date fall in one period exactly when these agree.
int64_t PeriodOf(int periodType, int32_t key) {
  switch (periodType) {
    case 1: return WeekOf(key);
    case 2: return key / 100;
    case 6: return key / 10000;
    case 7: return key / 10000 * 10 + (key / 100 % 100 - 1) / 3;
    default: return key;
  }
}

// A price of 0 in a quote not yet filled is no price.
int32_t MinPrice(int32_t a, int32_t b) {
  if (a <= 0) return b;
  if (b <= 0) return a;
  return std::min(a, b);
}

int32_t SettleAverage(const ch::TBarRecord& b) {
  return Saturate32((static_cast<int64_t>(b.OpenPrice) + b.HighPrice + b.LowPrice + b.ClosePrice) / 4);
}

// The evaluator writes one nested-output cell per bar: the table grows with the bars.
void GrowNestedOutput() {
  if (ch::NestedOutput.size() < ch::ChartBars.size() + 1) ch::NestedOutput.resize(ch::ChartBars.size() + 1, 0);
}

bool SameBar(const ch::TBarRecord& a, const ch::TBarRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Week, month, season and year charts: today's bar merges into the last one, or starts
// the next period. False when no bar changed.
bool MergeCalendarPeriod(int periodType, const ch::TQuoteUpdateItem& item, const ch::TBarRecord& today,
                         int64_t traded) {
  ch::TBarRecord& last = ch::ChartBars.back();
  if (PeriodOf(periodType, last.TimeKey) == PeriodOf(periodType, today.TimeKey)) {
    const ch::TBarRecord merged = MergeDayIntoBar(last, today, traded);
    if (SameBar(merged, last)) return false;
    last = merged;
    return true;
  }
  if (today.TimeKey < last.TimeKey) return false;
  ch::TBarRecord fresh = today;
  // The item's total is the new period's first day's; the quote may still hold the total of
  // the day before, whose count the night session started again.
  fresh.BarVolume = ch::TotalAfterVolumeItem(item);
  fresh.Reserved = fresh.BarVolume;
  ch::ChartBars.push_back(fresh);
  return true;
}

}  // namespace

ch::TBarRecord MergeDayIntoBar(const ch::TBarRecord& last, const ch::TBarRecord& today, int64_t tradedLots) {
  ch::TBarRecord out = last;
  out.HighPrice = std::max(last.HighPrice, today.HighPrice);
  out.LowPrice = MinPrice(last.LowPrice, today.LowPrice);
  out.ClosePrice = today.ClosePrice;
  out.BarOpenInterest = today.BarOpenInterest;
  const int64_t base = last.Reserved != 0 ? last.Reserved : last.BarVolume;
  out.BarVolume = Saturate32(base + std::max<int64_t>(0, tradedLots));
  out.Reserved = out.BarVolume;
  out.SettlePrice = today.SettlePrice > 0 ? today.SettlePrice : last.SettlePrice;
  out.BarAmount = Saturate32(static_cast<int64_t>(out.SettlePrice) * out.BarVolume);
  return out;
}

bool ApplyQuoteToLastBar(TEasyGraph& chart, const ch::TQuoteUpdateItem& item) {
  if (ch::ChartBars.empty() || chart.DispType != kDispKLine || chart.MainPic == 0) return false;
  // A chart of the comparison view draws its instrument's own series, not ChartBars: an
  // item folded into ChartBars there would land in the bars another page shows.
  if (ch::ComparisonMode && chart.Tag >= 1 && chart.Tag <= ch::kComparisonSeriesCount) return false;
  // Only the chart's own instrument: every subscribed code sends items.
  if (item.CodeIndex != chart.CodeIndex || !ch::IsValidCodeIndex(item.CodeIndex)) return false;
  const ch::TQuoteRecord& quote = ch::QuoteTable[item.CodeIndex];
  const bool volumeItem = item.FieldId == kVolumeField;
  // Every branch says whether it changed a bar: the lines are recalculated only then.
  bool changed = false;
  // A volume item's day bar (for its trading day), whether it counts that day from 0, the
  // lots it traded and the day's total after it: one rule of counting for every bar.
  ch::TBarRecord itemDay{};
  bool newCount = false;
  int64_t traded = 0;
  int32_t dayTotal = 0;
  if (volumeItem) {
    ch::BuildDayBarFromQuoteAt(item.CodeIndex, item.Minute, itemDay);
    newCount = ch::StartsNewVolumeCount(item);
    traded = ch::TradedLots(item);
    dayTotal = ch::TotalAfterVolumeItem(item);
  }

  switch (chart.PeriodType) {
    case 0: {
      ch::TBarRecord today;
      ch::BuildDayBarFromQuoteAt(item.CodeIndex, item.Minute, today);
      // A day the market does not trade is no trading day of its own (its items are
      // Friday's, or Monday's night's) unless weekend bars are asked for.
      if (Week17DataHC) {
        const int32_t clockDay = ch::ClockDayOfItem(item.Minute % ch::kTradeMinutesPerDay);
        if (!ch::IsTradingDayOf(item.CodeIndex, clockDay)) today.TimeKey = clockDay;
      }
      // The quote still holds the total before a volume item: the day's is the one after it,
      // and a new day's bar never starts with the finished day's total.
      if (volumeItem) today.BarVolume = dayTotal;
      ch::TBarRecord& last = ch::ChartBars.back();
      if (today.TimeKey < last.TimeKey) return false;
      if (today.TimeKey == last.TimeKey) {
        // Keep the session's extremes when the quote has none yet.
        if (today.LowPrice <= 0) today.LowPrice = last.LowPrice;
        changed = !SameBar(today, last);
        last = today;
      } else if (today.BarVolume >= 1) {
        if (!Week17DataHC && !ch::IsTradingDayOf(item.CodeIndex, today.TimeKey)) return false;
        ch::InsertBarSorted(today, ch::ChartBars);
        changed = true;
      }
      break;
    }
    case 1:
    case 2:
    case 6:
    case 7:
      if (volumeItem) changed = MergeCalendarPeriod(chart.PeriodType, item, itemDay, traded);
      break;
    case 4:
      if (volumeItem) {
        const int64_t p = static_cast<int64_t>(chart.PeriodN) * 5;
        if (p < 1) break;  // a period list entry of 0 groups nothing
        changed = true;
        ch::TBarRecord& pending = chart.PendingBar;
        if (pending.LowPrice == 0) {
          pending = ch::ChartBars.back();
          pending.Reserved = DayTotalAtStart(quote.Volume, pending.BarVolume);
        }
        ch::TBarRecord& last = ch::ChartBars.back();
        const int32_t price = quote.Last;
        // The item's bar: the period of its own minute inside the session (an auction's
        // is the session's first), on the day the item lies in by the server's clock, in the
        // form of the bars before it (a packed key after midnight on the calendar's next day).
        const int minute = ch::SessionBarMinute(item.CodeIndex, item.Minute % ch::kTradeMinutesPerDay);
        const int32_t clockDay = ch::ClockDayOfItem(item.Minute % ch::kTradeMinutesPerDay);
        const int32_t key = ch::MinutePeriodBarKey(ch::BarKeyFormOf(last.TimeKey), clockDay, minute, static_cast<int>(p));
        const auto lastAt = ch::BarKeyMinute(last.TimeKey);
        const auto keyAt = ch::BarKeyMinute(key);
        if (lastAt && keyAt && lastAt->Day == keyAt->Day && lastAt->TradeMinute / p == minute / p) {
          if (last.OpenPrice == 0) last.OpenPrice = price;
          last.HighPrice = std::max(last.HighPrice, price);
          last.LowPrice = MinPrice(last.LowPrice, price);
          last.ClosePrice = price;
          last.BarOpenInterest = quote.OpenInterest;
          // The bar counts from the day's total at its start: kept when the bar was made
          // here, else what the quote holds less the bar's volume so far. Never the bar
          // before it, which may be another session's or another day's.
          if (last.Reserved == 0) last.Reserved = DayTotalAtStart(quote.Volume, last.BarVolume);
          last.BarVolume = Saturate32(int64_t{dayTotal} - last.Reserved);
          last.SettlePrice = SettleAverage(last);
        } else {
          pending = ch::TBarRecord{};
          pending.TimeKey = key;
          pending.OpenPrice = pending.HighPrice = pending.LowPrice = pending.ClosePrice = price;
          pending.BarOpenInterest = quote.OpenInterest;
          // The bar's volume counts from the day's total at its start: 0 for a new count.
          pending.Reserved = newCount ? 0 : quote.Volume;
          pending.BarVolume = Saturate32(int64_t{dayTotal} - pending.Reserved);
          pending.SettlePrice = SettleAverage(pending);
          // Keys carry no year: across the year's end a new key sorts before December's
          // bars. The new bar is the newest whatever its key.
          if (pending.TimeKey > last.TimeKey) {
            ch::InsertBarSorted(pending, ch::ChartBars);
          } else {
            ch::ChartBars.push_back(pending);
          }
        }
        // A total below the bar's start came late: it traded nothing, and the next item
        // makes the bar good.
        if (ch::ChartBars.back().BarVolume < 0) ch::ChartBars.back().BarVolume = 0;
      }
      break;
    case 5:
      if (volumeItem) {
        const int32_t volume = Saturate32(traded);
        ch::TBarRecord bar;
        if (SiteNewMode) {
          ch::BuildSecondBarFromQuote(volume, item.CodeIndex, bar);
          ch::MergeBar(IntradayPeriodUnits, ch::SessionOf(item.CodeIndex), bar, ch::ChartBars);
        } else {
          // The auction's minute is the session's first, as in the exchange's history.
          ch::BuildMinuteBarFromQuote(volume, item.CodeIndex,
                                      ch::SessionBarMinute(item.CodeIndex, item.Minute % ch::kTradeMinutesPerDay), bar);
          ch::MergeIntradayBar(IntradayPeriodUnits, bar, ch::ChartBars);
        }
        changed = true;
      }
      break;
    default:
      break;  // user days: nothing merged
  }
  if (!changed) return false;
  GrowNestedOutput();
  chart.DataChanged = 1;
  // Items come far faster than a screen can show them: the lines follow once, at the
  // chart's next paint.
  chart.MarkStale();
  return true;
}

}  // namespace qerno::charts
