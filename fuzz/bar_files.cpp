// Bar, tick and trade files as they come from disk or a reply: any bytes. The first two
// bytes choose the period kind and length, the rest is the stream. Every loader and
// roll-up of the store runs over it; what they keep must stay within the chart limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/composite_series.h"
#include "quotechannel/store/history_files.h"
#include "quotechannel/store/period_files.h"
#include "quotechannel/store/period_rollup.h"

using namespace qerno::channel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int kind = data[0] % 9;                          // 8 is no period
  const int length = static_cast<int8_t>(data[1]) * 7;   // negative, 0 and large lengths
  std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);

  TLiveBarState state;
  state.LiveBar.TimeKey = 20240103;
  state.LiveBar.ClosePrice = 1;
  state.BarDate = 20240103;
  state.CurrentTradeMinute = data[1] * 6;
  state.Session = {240, 600};

  SetChartBars({});
  LoadBarsForPeriod(state, stream, kind, length);
  LoadPeriodBarsFromStream(state, stream, kind, length);
  LoadPeriodBarsFromStream(state, stream, kind, length);
  LoadComparisonBars(length, stream, kind);
  LoadPeriodBars(kind, length, stream);
  if (ChartBars.size() > kMaxChartBars || NestedOutput.size() != ChartBars.size() + 1) std::abort();

  auto bars = RecordsFromBytes<TBarRecord>(stream);
  auto minuteBars = bars;
  CombineBars(kind, length, bars);
  CombineMinuteBars(kind, length, minuteBars);
  CombineCompactMinuteBars(length, minuteBars);

  std::vector<TBarRecord> merged;
  for (const auto& bar : RecordsFromBytes<TBarRecord>(stream.substr(0, 4000))) {
    MergeBar(length, state.Session, bar, merged);
    MergeIntradayBar(length, bar, merged);
  }
  std::vector<TBarRecord> aligned;
  AlignBarSeries(bars, minuteBars, aligned);
  std::vector<TTickRecord> minutes;
  auto records = RecordsFromBytes<TTickRecord>(stream);
  AlignMinuteSeries(records, records, minutes);

  TBarRecord bar{};
  GetBarRecord(static_cast<int32_t>(size) - 100, bar);
  int32_t key = 0;
  if (stream.size() >= 4) std::memcpy(&key, stream.data(), 4);
  const int64_t offset = FindRecordByKey(stream, key);
  if (offset < 0 || offset > static_cast<int64_t>(stream.size())) std::abort();

  TradesToMinuteBars(20240103, stream, data[0] & 1);
  std::vector<TBarRecord> stored = RecordsFromBytes<TBarRecord>(stream.substr(0, stream.size() / 2));
  std::vector<TBarRecord> reply = RecordsFromBytes<TBarRecord>(stream.substr(stream.size() / 2));
  JoinBarStreams(stored, reply);
  return 0;
}
