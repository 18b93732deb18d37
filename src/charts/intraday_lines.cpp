#include "charts/intraday_lines.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/volume_day.h"

namespace qerno::charts {

namespace ch = qerno::channel;

namespace {

constexpr int kLastAxisMinute = ch::kIntradayMinuteCount - 1;
constexpr int kNoOpenInterestKind = 100;
constexpr int kPricelessKind = 210;  // minutes count without a price
constexpr int32_t kWhite = 0xFFFFFF;
constexpr int kRowsPerLine = 42;

const ch::TQuoteRecord* QuoteOf(int code) {
  return ch::IsValidCodeIndex(code) ? &ch::QuoteTable[static_cast<size_t>(code)] : nullptr;
}

int KindOf(int code) { return ch::IsValidCodeIndex(code) ? ch::CodeTable[static_cast<size_t>(code)].Kind : 0; }

// Whether the quote's total bounds the minutes of a table: not when the quote counts a
// later trading day than the instrument's own table holds (the count started again, and
// the table is the finished day's, whatever size its totals have).
bool QuoteCountsTheTablesDay(int code, const ch::TIntradayMinutes& minutes) {
  const int32_t quoteDay = ch::QuoteVolumeDay(code);
  return &minutes != &ch::IntradayMinutes || quoteDay == 0 || ch::IntradayDay == 0 || quoteDay <= ch::IntradayDay;
}

// The lines an intraday chart of `disp` draws with; a volume chart has at least two.
void PrepareLines(TEasyGraph& chart) {
  if (chart.DispType == kDispIntradayVolume) {
    while (chart.Series.Count() < 2) chart.Series.Add();
  }
  for (int i = 0; i < chart.Series.Count(); ++i) {
    TPoints& line = chart.Series.GetItem(i);
    if (line.DrawStyle() == kDrawStyleDrawnLine) continue;
    line.Clear();
    if (chart.DispType == kDispIntradayVolume) {
      line.SetDrawStyle(i == 0 ? 2 : 0);
      if (i == 1) line.SetColor(kWhite);
    } else {
      line.SetDrawStyle(0);
    }
  }
}

// The view and reference of a price chart around the previous settlement. The chart
// keeps its own reference: the shared quote record stays as the site sent it.
void PriceRange(TEasyGraph& chart, int64_t high, int64_t low, bool haveHigh, int plotHeight) {
  const ch::TQuoteRecord* q = QuoteOf(chart.CodeIndex);
  int64_t p = q ? q->PrevSettle : 0;
  const int code = chart.CodeIndex;
  if (q && KindOf(code) > 9 && ch::IsValidCodeIndex(code) && ch::CurrentTradeMinute < ch::CodeTable[static_cast<size_t>(code)].CloseMinute) {
    p = q->PrevClose;
  }
  if (p == 0 && q) p = q->Open;
  if (p == 0 && haveHigh) p = (high + low) / 2;
  if (p == 0) p = 1000;
  if (!haveHigh) {
    high = p + 10;
    low = p - 10;
  }
  int64_t r = std::max(std::llabs(high - p), std::llabs(p - low));
  // Half the price caps the range only for positive prices; spreads may be negative.
  if (p > 0) r = std::min(r, p / 2);
  r += 2;
  chart.ReferenceValue = static_cast<TMDFloat>(p);
  chart.HalfRange = static_cast<TMDFloat>(std::max<int64_t>(r, plotHeight / kRowsPerLine));
  chart.ViewRect.YMin = chart.ReferenceValue - chart.HalfRange;
  chart.ViewRect.YMax = chart.ReferenceValue + chart.HalfRange;
}

// Volume and open-interest ranges; never without height.
void VolumeRange(TEasyGraph& chart, int64_t volumeMax, int plotHeight) {
  const int64_t v = std::max<int64_t>({volumeMax, 5, plotHeight / kRowsPerLine});
  chart.ReferenceValue = chart.HalfRange = static_cast<TMDFloat>(v / 2);
  chart.ViewRect.YMin = 0;
  chart.ViewRect.YMax = static_cast<TMDFloat>(v);
}

void InterestRange(TEasyGraph& chart, int64_t oiMax, int64_t oiMin) {
  int64_t o = std::max<int64_t>(oiMax, 100);
  if (o < oiMin) oiMin = 0;
  if (oiMin >= o) oiMin = o - 100;  // a constant open interest still gets a range
  chart.ReferenceValue = static_cast<TMDFloat>((o + oiMin) / 2);
  chart.HalfRange = static_cast<TMDFloat>((o - oiMin) / 2);
  chart.ViewRect.YMin = static_cast<TMDFloat>(oiMin);
  chart.ViewRect.YMax = static_cast<TMDFloat>(o);
}

// How far the instrument's running trading day has come, in axis minutes from start to
// end. While the minute running is one of the day (it falls on today's date in the day's
// order) that is the minute running. Else the day waits for its next session: a night
// instrument's Monday seen on Saturday (Friday's night done, the day session not begun), or
// Friday's night seen on Sunday evening; then it is the last minute the day traded before
// now, start - 1 before its first. No minute after it carries a price forward, and the
// axis runs an hour past it.
struct TDayReach {
  int axis = 0;
  bool waiting = false;
};
TDayReach ReachOf(int code, int start, int end) {
  const int running = ch::TradeMinuteToAxis(code, ch::CurrentTradeMinute);
  const platform::TDateTime now = ch::ServerNow();
  // The day the instrument's data hold: a night's auction may be heard a moment before the
  // program's clock turns 20:59, and its day runs then; the finished one's minutes are not
  // the ones reached.
  const int32_t day = ch::RunningDayHeld(code);
  if (ch::CalendarDateOfTradeMinute(day, ch::CurrentTradeMinute) == platform::DateToNumber(now)) return {running, false};
  // The axis runs in the order of the trading day, so the moments of its minutes grow.
  const auto reached = [&](int axis) {
    const int tradeMinute = ch::AxisToTradeMinute(code, axis);
    platform::TDateTime date = 0;
    if (!platform::NumberToDate(ch::CalendarDateOfTradeMinute(day, tradeMinute), date)) return false;
    return date + ch::TradeMinuteToTime(tradeMinute) <= now;
  };
  int lo = start - 1, hi = end;  // the last axis minute reached lies in lo..hi
  while (lo < hi) {
    const int mid = lo + (hi - lo + 1) / 2;
    if (reached(mid)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return {lo, true};
}

}  // namespace

void SetAxisRange(TEasyGraph& chart) {
  const int code = chart.CodeIndex;
  if (!ch::IsValidCodeIndex(code)) {
    chart.AxisStart = 0;
    chart.AxisEnd = kLastAxisMinute;
    return;
  }
  const ch::TCodeEntry& e = ch::CodeTable[static_cast<size_t>(code)];
  chart.AxisStart = ch::AxisStartOf(code);
  chart.AxisEnd = ch::AxisEndOf(code);
  const ch::TQuoteRecord* q = QuoteOf(code);
  // The day from 05:00 to 05:00 on the server's clock: on a day its market does not trade
  // (a weekend, a holiday) an instrument whose trading day is one already done (a day-only
  // one's; a night one's when no night traded before the break) shows that day under its
  // date. A night instrument's trading day is under way from Friday's night on (Monday's),
  // and is today's; so is every day once the break is over, for a page left open across it.
  const platform::TDateTime serverNow = ch::ServerNow();
  const int32_t tradingDay = ch::TradingDayOfCode(code, serverNow);
  const bool dayDone = !ch::TradesOnDayOf(code, serverNow) && tradingDay < platform::DateToNumber(serverNow - 5.0 / 24);
  const bool open = (e.OpenMinute <= ch::CurrentTradeMinute || ch::HasNightSession(code)) && q && q->Volume > 0 && !dayDone;
  DisplayDate = !open && dayDone ? tradingDay : 0;
  if (open && DisplayDate == 0 && !MaxEndTime) {
    // An hour ahead of now, in axis minutes: the break is not on the axis. While the trading
    // day waits for its next session (Sunday evening for a night instrument), an hour ahead
    // of where it stands: the clock's time of day would cut off a night traded on Friday.
    const int cap = (ch::CurrentTradeMinute + 60) / 10 * 10;
    const TDayReach reach = ReachOf(code, chart.AxisStart, chart.AxisEnd);
    chart.AxisEnd = std::min(chart.AxisEnd, reach.waiting ? (reach.axis + 60) / 10 * 10 : ch::TradeMinuteToAxis(code, cap));
  }
  chart.AxisEnd = std::min(chart.AxisEnd, kLastAxisMinute);
  if (chart.AxisEnd <= chart.AxisStart) chart.AxisEnd = std::min(kLastAxisMinute, chart.AxisStart + 1);
  if (chart.AxisEnd <= chart.AxisStart) chart.AxisStart = chart.AxisEnd - 1;
}

void LoadIntradayFromStream(TEasyGraph& chart, std::string_view stream) {
  ch::IntradayMinutes.fill(ch::TTickRecord{});
  // Today's records are the instrument's running trading day's (the night that opened it
  // first).
  ch::IntradayDay = ch::IsValidCodeIndex(chart.CodeIndex) ? ch::RunningDayHeld(chart.CodeIndex) : 0;
  auto records = ch::RecordsFromBytes<ch::TTickRecord>(stream);
  for (ch::TTickRecord& r : records) {
    const int axis = ch::TradeMinuteToAxis(chart.CodeIndex, r.AxisMinute);
    r.AxisMinute = static_cast<uint16_t>(std::clamp(axis, 0, 0xFFFF));
    if (axis >= 0 && axis <= kLastAxisMinute) ch::IntradayMinutes[static_cast<size_t>(axis)] = r;
  }
  ch::IntradayRecords.assign(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(ch::TTickRecord));
  // The axis of this day, not the one the last calculation left: a chart loading its first
  // day has none yet, and would leave its gaps and the quote's minute out.
  SetAxisRange(chart);
  // Up to the minute running, and never past what the trading day has reached: at a weekend
  // the time of day lies in Monday's day session, which has not traded.
  const int now = std::min(chart.AxisEnd, ReachOf(chart.CodeIndex, chart.AxisStart, chart.AxisEnd).axis);
  for (int m = std::max(chart.AxisStart, 1); m <= std::min(now, kLastAxisMinute); ++m) {
    ch::TTickRecord& rec = ch::IntradayMinutes[static_cast<size_t>(m)];
    if (rec.AxisMinute == 0 || rec.TickVolume == 0) {
      rec = ch::IntradayMinutes[static_cast<size_t>(m - 1)];
      rec.AxisMinute = static_cast<uint16_t>(m);
    }
  }
  const ch::TQuoteRecord* q = QuoteOf(chart.CodeIndex);
  if (DisplayDate == 0 && q && now >= 0 && now <= kLastAxisMinute) {
    ch::TTickRecord& last = ch::IntradayMinutes[static_cast<size_t>(now)];
    if (q->Volume > last.TickVolume) {
      last.TickVolume = q->Volume;
      last.TickOI = q->OpenInterest;
      last.TickLast = q->Last;
      // Differences saturate into their 16 bits instead of wrapping to the other sign.
      const auto difference = [](int64_t a, int64_t b) {
        return static_cast<int16_t>(std::clamp<int64_t>(a - b, INT16_MIN, INT16_MAX));
      };
      last.BidOffset = difference(q->Last, q->BidPrice1);
      last.AskOffset = difference(q->AskPrice1, q->Last);
      // The average is the quote's too: kept as the history's distance from its own price
      // it would follow the new price instead of the day's trades.
      last.SettleOffset = difference(q->Settle, q->Last);
    }
  }
  CalcIntradayLines(chart);
}

namespace {

// Where the price line starts, drawn at the day's first price: the left edge, or the
// morning's open when the day's first minute lies in its day session (a night instrument's
// day that no night opened, after a holiday): a night not traded is no flat line.
int FirstSessionEdge(int code, int firstMinute) {
  if (!ch::HasNightSession(code)) return 0;
  const int morning = ch::TradeMinuteToAxis(code, ch::CodeTable[static_cast<size_t>(code)].OpenMinute);
  return firstMinute >= morning ? morning : 0;
}

// The lines over one minute table: the instrument in focus, or one of the comparison.
void CalcLinesOver(TEasyGraph& chart, ch::TIntradayMinutes& minutes) {
  chart.KLineMode = 0;
  const int code = chart.CodeIndex;
  const ch::TQuoteRecord* q = QuoteOf(code);
  const int plotHeight = std::max(0, chart.Geometry.Plot.Height());
  int64_t high = INT64_MIN, low = INT64_MAX;
  int64_t volumeMax = 0, oiMax = 0, oiMin = INT64_MAX;
  {
    TSeriesUpdate update(chart.Series);
    PrepareLines(chart);
    SetAxisRange(chart);
    // Every walk below indexes the 1,440 minutes with these bounds.
    chart.AxisStart = std::clamp(chart.AxisStart, 0, kLastAxisMinute);
    chart.AxisEnd = std::clamp(chart.AxisEnd, chart.AxisStart, kLastAxisMinute);
    const int start = chart.AxisStart, end = chart.AxisEnd;
    const TDayReach reach = ReachOf(code, start, end);
    const int now = reach.waiting ? reach.axis + 1 : reach.axis;
    const bool priceless = KindOf(code) == kPricelessKind;
    // Repair: a minute that went missing repeats the one before it, up to now (never into
    // minutes the trading day has not reached).
    for (int m = std::max(start, 1); m <= end; ++m) {
      ch::TTickRecord& rec = minutes[static_cast<size_t>(m)];
      const ch::TTickRecord& prev = minutes[static_cast<size_t>(m - 1)];
      const bool gap = rec.AxisMinute < prev.AxisMinute || (rec.TickVolume == 0 && DisplayDate == 0);
      if (!gap) continue;
      if (DisplayDate != 0 || (start < m && m < now && prev.TickVolume != 0)) {
        rec = prev;
        rec.AxisMinute = static_cast<uint16_t>(m);
      }
    }
    // Extremes of the valid minutes.
    int lastMinute = -1;
    int64_t lastVolume = 0;
    for (int m = start; m <= end; ++m) {
      const ch::TTickRecord& rec = minutes[static_cast<size_t>(m)];
      if (rec.AxisMinute < lastMinute || !(rec.TickLast > 0 || priceless)) continue;
      if (rec.TickVolume == 0 && rec.TickLast == 0) continue;
      const int64_t minuteVolume = std::max<int64_t>(0, static_cast<int64_t>(rec.TickVolume) - lastVolume);
      if (lastMinute >= 0) volumeMax = std::max(volumeMax, minuteVolume);
      oiMax = std::max<int64_t>(oiMax, rec.TickOI);
      if (rec.TickOI > 0) oiMin = std::min<int64_t>(oiMin, rec.TickOI);
      lastMinute = rec.AxisMinute;
      lastVolume = rec.TickVolume;
    }
    // Points.
    lastMinute = -1;
    lastVolume = 0;
    bool first = true;
    const int64_t quoteHigh = q ? q->High : 0;
    const int64_t quoteLow = q && q->Low > 0 ? q->Low : INT64_MIN;
    const bool noOi = KindOf(code) == kNoOpenInterestKind || oiMax - (oiMin == INT64_MAX ? 0 : oiMin) < 1;
    const bool quoteBounds = DisplayDate == 0 && q && QuoteCountsTheTablesDay(code, minutes);
    for (int m = start; m <= end; ++m) {
      ch::TTickRecord rec = minutes[static_cast<size_t>(m)];
      if (quoteBounds && std::llabs(static_cast<int64_t>(rec.TickVolume)) > q->Volume) rec.TickVolume = 0;
      if (rec.AxisMinute < lastMinute || !(rec.TickLast > 0 || priceless)) continue;
      if (rec.TickVolume == 0 && rec.TickLast == 0) continue;
      if (!(rec.TickLast <= 2 * quoteHigh || quoteHigh <= 0 || DisplayDate != 0)) continue;
      const int64_t minuteVolume = std::max<int64_t>(0, static_cast<int64_t>(rec.TickVolume) - lastVolume);
      for (int i = 0; i < chart.Series.Count(); ++i) {
        TPoints& line = chart.Series.GetItem(i);
        if (!line.Visible() || line.DrawStyle() == kDrawStyleDrawnLine) continue;
        if (chart.DispType == kDispIntradayPrice) {
          const int64_t last = rec.TickLast;
          if (i == 0) {
            if (first) line.AddPoint(FirstSessionEdge(code, m), static_cast<TMDFloat>(last));
            line.AddPoint(m, static_cast<TMDFloat>(last));
          } else if (i == 1) {
            const int64_t average = last + rec.SettleOffset;
            // Today's average lies within the day's range: one outside it (a quote without
            // its average, whose distance from a price of five digits wraps in 16 bits) is
            // none.
            const bool inDay = DisplayDate != 0 || quoteHigh <= 0 || (average < quoteHigh && average >= quoteLow);
            if (average > 0 && inDay) line.AddPoint(m, static_cast<TMDFloat>(average));
          } else if (i == 2 || i == 3) {
            int64_t d = i == 2 ? rec.BidOffset : rec.AskOffset;
            if (std::llabs(d) >= last) d = 0;
            const int64_t v = i == 2 ? last - d : last + d;
            if (v > 0) line.AddPoint(m, static_cast<TMDFloat>(v));
          }
        } else if (chart.DispType == kDispIntradayVolume) {
          if (i == 0 && minuteVolume >= 1) line.AddPoint(m, static_cast<TMDFloat>(minuteVolume));
          if (i == 1 && !noOi) {
            const int64_t lo = oiMin == INT64_MAX ? 0 : oiMin;
            line.AddPoint(m, static_cast<TMDFloat>(volumeMax) / static_cast<TMDFloat>(oiMax - lo) * (rec.TickOI - lo));
          }
        } else {
          line.AddPoint(m, static_cast<TMDFloat>(rec.TickOI));
        }
      }
      if (rec.TickLast > 0 || priceless) {
        high = std::max<int64_t>(high, rec.TickLast);
        low = std::min<int64_t>(low, rec.TickLast);
      }
      first = false;
      lastMinute = rec.AxisMinute;
      lastVolume = rec.TickVolume;
    }
    chart.ViewRect.XMin = start;
    chart.ViewRect.XMax = end;
    if (chart.DispType == kDispIntradayVolume) {
      VolumeRange(chart, volumeMax, plotHeight);
    } else if (chart.DispType == kDispIntradayOpenInterest) {
      if (KindOf(code) != kNoOpenInterestKind) InterestRange(chart, oiMax, oiMin == INT64_MAX ? 0 : oiMin);
    } else {
      PriceRange(chart, high, low, high != INT64_MIN, plotHeight);
    }
  }
  chart.NeedsRender = 1;
  if (chart.OnRepaint) chart.OnRepaint();
}

}  // namespace

void CalcIntradayLines(TEasyGraph& chart) { CalcLinesOver(chart, ch::IntradayMinutes); }

bool CalcComparisonIntradayLines(TEasyGraph& chart, int32_t instrument) {
  if (instrument < 1 || instrument > ch::kComparisonSeriesCount) return false;
  CalcLinesOver(chart, ch::ComparisonMinutes[static_cast<size_t>(instrument - 1)]);
  return true;
}

void LoadTicksFromStream(TEasyGraph& chart, std::string_view stream) {
  chart.KLineMode = 0;
  auto records = ch::RecordsFromBytes<ch::TMinuteRecord>(stream);
  // X are the time keys, DOS date-times: one below 0 is none (and would take the
  // renderers' bar arithmetic below the smallest int).
  std::erase_if(records, [](const ch::TMinuteRecord& r) { return r.TickTime < 0; });
  const ch::TQuoteRecord* q = QuoteOf(chart.CodeIndex);
  const int plotHeight = std::max(0, chart.Geometry.Plot.Height());
  int64_t high = INT64_MIN, low = INT64_MAX, volumeMax = 0, oiMax = 0, oiMin = INT64_MAX;
  {
    TSeriesUpdate update(chart.Series);
    PrepareLines(chart);
    if (records.empty()) return;
    const int64_t quoteHigh = q ? q->High : 0;
    int64_t prevVolume = records.front().TotalVolume;
    for (size_t k = 0; k < records.size(); ++k) {
      const ch::TMinuteRecord& r = records[k];
      const int64_t volume = (k == 0 || prevVolume <= 0) ? 0 : std::max<int64_t>(0, static_cast<int64_t>(r.TotalVolume) - prevVolume);
      prevVolume = r.TotalVolume;
      for (int i = 0; i < chart.Series.Count(); ++i) {
        TPoints& line = chart.Series.GetItem(i);
        if (!line.Visible() || line.DrawStyle() == kDrawStyleDrawnLine) continue;
        if (chart.DispType == kDispIntradayVolume) {
          if (i == 0) line.AddPoint(r.TickTime, static_cast<TMDFloat>(volume));
          // Scaled by the extremes seen so far; nothing while they have no span.
          if (i == 1 && oiMin != INT64_MAX && oiMax - oiMin >= 1) {
            line.AddPoint(r.TickTime, static_cast<TMDFloat>(volumeMax) / static_cast<TMDFloat>(oiMax - oiMin) * (r.TickOpenInterest - oiMin));
          }
        } else if (chart.DispType == kDispIntradayOpenInterest) {
          line.AddPoint(r.TickTime, static_cast<TMDFloat>(r.TickOpenInterest));
        } else if (i == 0 && r.TickPrice >= 1 && (quoteHigh <= 0 || r.TickPrice < 2 * quoteHigh)) {
          // The line starts at the first trade: X are times, there is no minute 0.
          line.AddPoint(r.TickTime, static_cast<TMDFloat>(r.TickPrice));
        }
      }
      if (r.TickPrice >= 1) {
        high = std::max<int64_t>(high, r.TickPrice);
        low = std::min<int64_t>(low, r.TickPrice);
      }
      volumeMax = std::max(volumeMax, volume);
      oiMax = std::max<int64_t>(oiMax, r.TickOpenInterest);
      if (r.TickOpenInterest > 0) oiMin = std::min<int64_t>(oiMin, r.TickOpenInterest);
    }
    chart.ViewRect.XMin = records.front().TickTime;
    chart.ViewRect.XMax = records.back().TickTime;
    // One trade, or trades within one time key, still get a width.
    if (chart.ViewRect.XMax <= chart.ViewRect.XMin) chart.ViewRect.XMax = chart.ViewRect.XMin + 1;
    if (chart.DispType == kDispIntradayVolume) {
      VolumeRange(chart, volumeMax, plotHeight);
    } else if (chart.DispType == kDispIntradayOpenInterest) {
      InterestRange(chart, oiMax, oiMin == INT64_MAX ? 0 : oiMin);
    } else {
      PriceRange(chart, high, low, high != INT64_MIN, plotHeight);
    }
  }
  chart.NeedsRender = 1;
  if (chart.OnRepaint) chart.OnRepaint();
}

void CalcTradeTrendLines(TEasyGraph& chart, std::string_view stream) {
  chart.KLineMode = 0;
  const size_t count = stream.size() / sizeof(ch::TTickRecord);
  const auto at = [&stream](size_t k) {
    ch::TTickRecord r;
    std::memcpy(&r, stream.data() + k * sizeof r, sizeof r);
    return r;
  };
  const auto same = [](const ch::TTickRecord& a, const ch::TTickRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  const ch::TQuoteRecord* q = QuoteOf(chart.CodeIndex);
  const int plotHeight = std::max(0, chart.Geometry.Plot.Height());
  // The price a record shows by the price kind.
  const auto priceOf = [](const ch::TTickRecord& r) {
    int64_t price = r.TickLast;
    const int64_t bidGap = std::llabs(static_cast<int64_t>(r.BidOffset)), askGap = std::llabs(static_cast<int64_t>(r.AskOffset));
    if (TickPriceKind == 1 && bidGap > 0 && bidGap < price) price -= bidGap;
    if (TickPriceKind == 2 && askGap > 0) price += askGap;
    return price;
  };
  const auto volumeOf = [](const ch::TTickRecord& r, const ch::TTickRecord& prev) {
    return prev.TickVolume > 0 ? std::max<int64_t>(0, static_cast<int64_t>(r.TickVolume) - prev.TickVolume) : int64_t{0};
  };
  // The extremes take in every record after the first, shown or not. The stream only grows
  // at its end between calculations (the live trades join it), so the records taken in
  // before keep their extremes; a stream that is not the one taken in is read from its start.
  TEasyGraph::TTradeTrendScan& scan = chart.TradeTrendScan;
  if (scan.Records == 0 || scan.Records > count || scan.PriceKind != TickPriceKind || !same(scan.First, at(0)) ||
      !same(scan.Last, at(scan.Records - 1))) {
    scan = {};
    scan.PriceKind = TickPriceKind;
  }
  if (count > 0) {
    for (size_t k = std::max<size_t>(scan.Records, 1); k < count; ++k) {
      const ch::TTickRecord r = at(k);
      const int64_t price = priceOf(r);
      if (price > 0) {
        scan.High = std::max(scan.High, price);
        scan.Low = std::min(scan.Low, price);
      }
      scan.VolumeMax = std::max(scan.VolumeMax, volumeOf(r, at(k - 1)));
      scan.OiMax = std::max<int64_t>(scan.OiMax, r.TickOI);
      if (r.TickOI > 0) scan.OiMin = std::min<int64_t>(scan.OiMin, r.TickOI);
    }
    scan.Records = count;
    scan.First = at(0);
    scan.Last = at(count - 1);
  }
  {
    TSeriesUpdate update(chart.Series);
    PrepareLines(chart);
    if (chart.DispType == kDispIntradayVolume && chart.Series.Count() > 0) chart.Series.GetItem(0).SetDrawStyle(3);
    if (count == 0) {
      chart.NeedsRender = 1;
      if (chart.OnRepaint) chart.OnRepaint();
      return;
    }
    const auto n = static_cast<int64_t>(count);
    chart.ViewRect.XMax = static_cast<TMDFloat>(n + 10);
    chart.ViewRect.XMin = std::max<TMDFloat>(0, chart.ViewRect.XMax - TradeTrendWindow);
    // Positions count from 1: record k stands at k + 1, inside the window past its start.
    const int64_t windowStart = n + 10 - TradeTrendWindow;
    const int64_t quoteHigh = q ? q->High : 0;
    bool first = true;
    for (int64_t k = std::max<int64_t>(1, windowStart); k < n; ++k) {
      const ch::TTickRecord r = at(static_cast<size_t>(k));
      const int64_t m = k + 1;
      const int64_t volume = volumeOf(r, at(static_cast<size_t>(k - 1)));
      const int64_t price = priceOf(r);
      for (int i = 0; i < chart.Series.Count(); ++i) {
        TPoints& line = chart.Series.GetItem(i);
        if (!line.Visible() || line.DrawStyle() == kDrawStyleDrawnLine) continue;
        if (chart.DispType == kDispIntradayVolume) {
          if (i == 0) line.AddPoint(static_cast<int32_t>(m), static_cast<TMDFloat>(volume));
        } else if (chart.DispType == kDispIntradayOpenInterest) {
          line.AddPoint(static_cast<int32_t>(m), static_cast<TMDFloat>(r.TickOI));
        } else if (i == 0 && price > 0 && (quoteHigh <= 0 || price < 2 * quoteHigh)) {
          if (first) line.AddPoint(0, static_cast<TMDFloat>(price));
          line.AddPoint(static_cast<int32_t>(m), static_cast<TMDFloat>(price));
          first = false;
        }
      }
    }
    if (chart.DispType == kDispIntradayVolume) {
      VolumeRange(chart, scan.VolumeMax, plotHeight);
    } else if (chart.DispType == kDispIntradayOpenInterest) {
      InterestRange(chart, scan.OiMax, scan.OiMin == INT64_MAX ? 0 : scan.OiMin);
    } else {
      // Around the previous settlement, as the intraday chart: the scale's 0.00 % is the
      // day's change, not the change since the first trade the window shows.
      PriceRange(chart, scan.High, scan.Low, scan.High != INT64_MIN, plotHeight);
    }
  }
  chart.NeedsRender = 1;
  if (chart.OnRepaint) chart.OnRepaint();
}

void LoadSessionMinutesFromStream(TEasyGraph& chart, std::string_view stream) {
  const int open = ch::IsValidCodeIndex(chart.CodeIndex) ? ch::CodeTable[static_cast<size_t>(chart.CodeIndex)].OpenMinute : 0;
  ch::MinuteDataStream.clear();
  for (const ch::TTickRecord& r : ch::RecordsFromBytes<ch::TTickRecord>(stream)) {
    if (static_cast<int>(r.AxisMinute) < open - 5) continue;
    ch::MinuteDataStream.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  TradeTrendWindow = 200;
  // The day's records up to now are in: from here on the live trades of the instrument
  // join them, so the chart follows the quote.
  ch::MinuteStreamReady = true;
  CalcTradeTrendLines(chart, ch::MinuteDataStream);
}

}  // namespace qerno::charts
