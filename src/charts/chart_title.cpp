/*
 * Builds a chart's title as coloured segments, from the chart's own type and period and from the
 * program-wide switches. Name, count and suffix are prepared first, then the first matching branch
 * returns: single trades, short-period K-line, other K-line, and last the intraday types. The
 * order matters, because the short-period branch also writes the chart's PeriodN, which
 * single-trade mode leaves alone.
 */
#include "charts/chart_title.h"

#include <array>
#include <cstring>

#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "platform/text_codec.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::charts {

namespace ch = qerno::channel;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kTickAskGreen = 0x00D200;
// Indexed by PeriodType. Types 4 and 5 share a caption and differ only in how their count is
// worked out.
constexpr std::array<const char*, 8> kPeriodCaptions = {"日", "周", "月", "日", "分钟", "分钟", "年", "季"};
constexpr std::array<const char*, 3> kIntradayCaptions = {"分时走势", "当日成交量", "当日持仓量"};

}  // namespace

std::string InstrumentName(int codeIndex) {
  if (!ch::IsValidCodeIndex(codeIndex)) return {};
  // A name that fills its whole field has no terminating NUL, so the length is bounded by the
  // field size.
  const auto& name = ch::CodeTable[static_cast<size_t>(codeIndex)].Name;
  return platform::GbkToUtf8(std::string_view(name, strnlen(name, sizeof name)));
}

std::vector<TTitleSegment> ChartTitle(TEasyGraph& chart, uint32_t titleColor) {
  const std::string name = InstrumentName(chart.CodeIndex);
  const bool kLine = chart.DispType == kDispKLine;
  // Page files may carry any byte: unknown types and periods have no caption.
  const char* period = chart.PeriodType < kPeriodCaptions.size() ? kPeriodCaptions[chart.PeriodType] : "";
  std::vector<TTitleSegment> out;

  std::string count;
  bool datePrefix = false;
  if (chart.DispType == kDispIntradayPrice) {
    if (DisplayDate > 0) {
      count = std::to_string(DisplayDate) + "   ";
      datePrefix = true;
    }
  } else if (chart.DispType == kDispIntradayVolume || chart.DispType == kDispIntradayOpenInterest ||
             (kLine && chart.Series.Count() > 0)) {
    // Type 4 counts in steps of five minutes: a PeriodN of 3 gives "15". The cast widens before
    // multiplying, so a large PeriodN can't overflow an int.
    if (chart.PeriodType == 4) count = std::to_string(static_cast<int64_t>(chart.PeriodN) * 5);
    if (chart.PeriodType == 5) count = std::to_string(chart.PeriodN);
  }
  std::string suffix;
  if (kLine && KLineInverted) suffix = "-颠倒";
  // Replaces the inverted suffix rather than adding to it: a chart both inverted and locked shows
  // only the lock.
  if (AxisLocked) suffix = "-座标锁定";

  if (TickChartMode) {
    static constexpr std::array<const char*, 3> kinds = {"-最新价闪电图>", "-买价闪电图>", "-卖价闪电图>"};
    static constexpr std::array<uint32_t, 3> colors = {kWhite, kRed, kTickAskGreen};
    // A kind outside 0..2 falls back to the last price, which keeps both table lookups in range.
    const size_t k = TickPriceKind >= 0 && TickPriceKind <= 2 ? static_cast<size_t>(TickPriceKind) : 0;
    out.push_back({name + "  <" + count + period + kinds[k] + suffix, colors[k]});
    return out;
  }
  if (kLine && chart.PeriodType == 5) {
    const int units = IntradayPeriodUnits;
    // Whole minutes only when the units make whole minutes; 90 s stays in seconds.
    if (units >= 30 && units % 30 == 0) {
      // Units are 2 seconds long: 90 units give a PeriodN of 3, while 45 units take the other
      // branch and read 90 seconds. The count prepared above came from the old PeriodN and is not
      // used here.
      chart.PeriodN = units / 30;
      out.push_back({name + "  <" + std::to_string(chart.PeriodN) + "分钟线>" + suffix, titleColor});
    } else {
      out.push_back({name + "  <" + std::to_string(2 * units) + "秒线>" + suffix, titleColor});
    }
    return out;
  }
  if (kLine) {
    out.push_back({name + "——" + count + period + "线" + suffix, titleColor});
    return out;
  }
  const char* caption = chart.DispType < kIntradayCaptions.size() ? kIntradayCaptions[chart.DispType] : "";
  // The date is a segment of its own so that it alone is red.
  if (datePrefix) {
    out.push_back({name + "——", titleColor});
    out.push_back({count, kRed});
    out.push_back({std::string("日") + caption + suffix, titleColor});
  } else {
    out.push_back({name + "——" + count + "日" + caption + suffix, titleColor});
  }
  return out;
}

}  // namespace qerno::charts
