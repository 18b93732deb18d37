/*
 * Converts a pixel selection into the distinct bar numbers under it, then makes one pass over
 * those bars. The average and the volume use every selected bar, while the differences compare
 * only the first and the last. An intraday chart skips all this and takes its text from the left
 * column alone.
 */
#include "charts/selection_stats.h"

#include <cstdio>
#include <vector>

#include "charts/chart_switches.h"
#include "quotechannel/store/bar_keys.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::charts {

namespace ch = qerno::channel;

namespace {

// Date numbers as their digits; the keys of the short periods read in their own form, as
// the cross-hair's label reads them.
std::string SelectionKeyText(int32_t key) {
  return ch::IsMinuteBarKey(key) ? ch::BarKeyText(key, IntradayPeriodUnits) : std::to_string(key);
}

}  // namespace

std::string SelectionStatsText(const TChartGeometry& g, bool kLine, int codeIndex, int x1, int x2) {
  if (!kLine) return ch::TradeMinuteToText(ch::AxisToTradeMinute(codeIndex, PixelToBar(g, x1)));
  const std::vector<ch::TBarRecord>& table = ch::CurrentBarTable();
  const auto count = static_cast<int32_t>(table.size());
  std::vector<int32_t> bars;
  for (int x = x1 + 1; x <= x2 + 1; ++x) {
    const int32_t bar = PixelToBar(g, x);
    // Only bars that exist: the empty slots right of the data have none.
    if (bar < 0 || bar >= count) continue;
    // Several columns can fall on one bar. Comparing with the last entry is enough to count it
    // once as long as bar numbers do not go back while x grows.
    if (bars.empty() || bars.back() != bar) bars.push_back(bar);
  }
  if (bars.empty()) return {};
  int64_t settleSum = 0;
  int64_t volumeSum = 0;
  for (int32_t i : bars) {
    const ch::TBarRecord& b = table[static_cast<size_t>(i)];
    int64_t settle = b.SettlePrice;
    if (settle == 0) {
      const bool haveRange = b.HighPrice != 0 && b.LowPrice != 0;
      const int64_t mid = (static_cast<int64_t>(b.HighPrice) + b.LowPrice) / 2;
      // A bar without a settlement price gets a substitute, and the switch decides which one comes
      // first. With high 110, low 100 and close 104 it is 104 when the switch is on and 105 when
      // it is off.
      if (AVPriceMathMod_TN) {
        settle = b.ClosePrice != 0 ? b.ClosePrice : (haveRange ? mid : 0);
      } else {
        settle = haveRange ? mid : b.ClosePrice;
      }
    }
    settleSum += settle;
    volumeSum += b.BarVolume;
  }
  const ch::TBarRecord& first = table[static_cast<size_t>(bars.front())];
  const ch::TBarRecord& last = table[static_cast<size_t>(bars.back())];
  const int64_t change = static_cast<int64_t>(last.ClosePrice) - first.ClosePrice;
  std::string text = SelectionKeyText(first.TimeKey) + "--" + SelectionKeyText(last.TimeKey) + "\r\n";
  // The early return for an empty selection keeps this divisor above zero. The integer division
  // drops any fraction of a price unit.
  text += "均价:" + ch::PriceToText(settleSum / static_cast<int64_t>(bars.size()), codeIndex) + "\r\n";
  text += "成交量:" + std::to_string(volumeSum) + "\r\n";
  text += "持仓差:" + std::to_string(static_cast<int64_t>(last.BarOpenInterest) - first.BarOpenInterest) + "\r\n";
  text += "涨跌:" + ch::ArrowPercentText(ch::PriceToText(change, codeIndex)) + "\r\n";
  // A first close of 0 has no percentage.
  char percent[64];
  const double ratio = first.ClosePrice == 0 ? 0.0 : static_cast<double>(change) * 100.0 / first.ClosePrice;
  std::snprintf(percent, sizeof percent, "%2.2f%s", ratio, "%");
  text += "涨跌幅:" + ch::ArrowPercentText(percent);
  return text;
}

}  // namespace qerno::charts
