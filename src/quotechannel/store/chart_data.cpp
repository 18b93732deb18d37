/*
 * Keeps the chart tables as globals and reads single bars and minutes from them, so that an index
 * out of range gives a blank or substitute record. ComparisonMode and TradeTrendMode choose the
 * table a read goes to, and must be set, along with ComparisonIndex, before the readers are
 * called. The two loaders empty ChartBars first, then read the newest records of a file and either
 * store them through SetChartBars or pass the raw bytes on to be rolled up.
 */
#include "quotechannel/store/chart_data.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/app_paths.h"
#include "quotechannel/store/history_files.h"
#include "quotechannel/store/kline_periods.h"
#include "quotechannel/store/live_bars.h"
#include "quotechannel/store/period_rollup.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::channel {

namespace fs = std::filesystem;

std::vector<TBarRecord> ChartBars;
// Starts with one cell because it is kept one longer than ChartBars, which starts empty.
std::vector<long double> NestedOutput(1, 0.0L);
int32_t ChartCursorBar = -1;
TIntradayMinutes IntradayMinutes{};
int32_t IntradayDay = 0;
std::string IntradayRecords;
std::string MinuteDataStream;
bool MinuteStreamReady = false;
bool ComparisonMode = false;
std::vector<int> ComparisonAwaited;
int32_t ComparisonIndex = 1;
std::array<std::vector<TBarRecord>, kComparisonSeriesCount> ComparisonBars;
std::array<TIntradayMinutes, kComparisonSeriesCount> ComparisonMinutes{};
TBarRecord ComparisonBar{};
TBarRecord MinuteBlockBar{};

bool ComparisonAwaits(int codeIndex) {
  return std::find(ComparisonAwaited.begin(), ComparisonAwaited.end(), codeIndex) != ComparisonAwaited.end();
}
bool QuoteLoginStarted = false;
bool TradeTrendMode = false;

// Bars and cells are replaced together to keep that length rule: 3 bars give 4 zeroed cells.
// ChartCursorBar keeps its value.
void SetChartBars(std::vector<TBarRecord> bars) {
  ChartBars = std::move(bars);
  NestedOutput.assign(ChartBars.size() + 1, 0.0L);
}

namespace {

// Turns the 1-based ComparisonIndex into an array slot, 1 to 0 and 10 to 9; on false the slot is
// left unchanged.
bool ComparisonSlot(size_t& slot) {
  if (ComparisonIndex < 1 || ComparisonIndex > kComparisonSeriesCount) return false;
  slot = static_cast<size_t>(ComparisonIndex - 1);
  return true;
}

int OpenMinuteOf(int codeIndex) {
  return IsValidCodeIndex(codeIndex) ? CodeTable[static_cast<size_t>(codeIndex)].OpenMinute : 0;
}

}  // namespace

const std::vector<TBarRecord>& CurrentBarTable() {
  // Static because a reference to it is returned and must outlive the call.
  static const std::vector<TBarRecord> kNone;
  if (!ComparisonMode) return ChartBars;
  size_t slot = 0;
  return ComparisonSlot(slot) ? ComparisonBars[slot] : kNone;
}

void GetBarRecord(int32_t index, TBarRecord& bar) {
  bar = TBarRecord{};
  if (index < 0) return;
  if (ComparisonMode) {
    size_t slot = 0;
    if (!ComparisonSlot(slot)) return;
    const auto& bars = ComparisonBars[slot];
    if (static_cast<size_t>(index) < bars.size()) bar = bars[static_cast<size_t>(index)];
    return;
  }
  if (ChartBars.empty()) return;
  // With 3 bars, index 7 gives bar 2; the empty table has returned above, so back() is valid.
  bar = static_cast<size_t>(index) < ChartBars.size() ? ChartBars[static_cast<size_t>(index)]
                                                      : ChartBars.back();
}

bool GetStreamMinute(int codeIndex, int32_t index, TTickRecord& record) {
  constexpr size_t kSize = sizeof(TTickRecord);
  record = TTickRecord{};
  record.AxisMinute = static_cast<uint16_t>(OpenMinuteOf(codeIndex));
  const int64_t count = static_cast<int64_t>(MinuteDataStream.size() / kSize);
  if (count >= 1) {
    // The fallback record is filled in first, and a valid index overwrites it below. Past the end
    // TickLast is cleared too, while for 0 or a negative index the first record's TickLast stays.
    if (index > count) {
      std::memcpy(&record, MinuteDataStream.data() + (count - 1) * kSize, kSize);
      record.TickVolume = 0;
      record.TickOI = 0;
      record.TickLast = 0;
    } else {
      std::memcpy(&record, MinuteDataStream.data(), kSize);
      record.TickVolume = 0;
      record.TickOI = 0;
    }
  }
  if (index < 1 || index > count) return false;
  std::memcpy(&record, MinuteDataStream.data() + static_cast<size_t>(index - 1) * kSize, kSize);
  return true;
}

void GetIntradayMinute(int codeIndex, int32_t index, TTickRecord& record) {
  record = TTickRecord{};
  if (TradeTrendMode) {
    const int64_t count = static_cast<int64_t>(MinuteDataStream.size() / sizeof(TTickRecord));
    // Index 0 is let through to fetch the fallback record; past the end the record stays zeroed,
    // as GetStreamMinute is not called.
    if (index >= 0 && index <= count) GetStreamMinute(codeIndex, index, record);
    return;
  }
  if (index < 0 || index >= kIntradayMinuteCount) return;
  if (ComparisonMode) {
    size_t slot = 0;
    if (ComparisonSlot(slot)) record = ComparisonMinutes[slot][static_cast<size_t>(index)];
    return;
  }
  record = IntradayMinutes[static_cast<size_t>(index)];
}

fs::path BuildBarFilePath(int kind, int length, int codeIndex) {
  if (kind == 3 || kind < 0 || kind >= kPeriodKindCount) return {};
  if (kind == 5) return MinutePeriodFilePath(codeIndex, length).value_or(fs::path{});
  auto code = CodeFileComponent(codeIndex);
  if (!code) return {};
  const TPeriodInfo& info = KLinePeriods[static_cast<size_t>(kind)];
  // Only minute bars are kept per multiple: a day, week or month is one file whatever the
  // length a road to it wrote.
  std::string rel = kind != 4 || length < 2 ? std::string{} : std::to_string(length);
  // The multiple goes straight in front of the folder name: kind 4 with length 5 puts a 5 there,
  // length 1 nothing.
  rel += std::string(info.Folder) + "\\" + *code + info.Extension;
  return platform::AppPath(rel);
}

void LoadBarFile(const fs::path& file, int /*codeIndex*/) {
  // Cleared before the checks, so a refused or failed load leaves an empty chart and not the
  // previous bars.
  SetChartBars({});
  if (QuoteLoginStarted || file.empty()) return;
  std::string bytes = ReadNewestRecords(file, sizeof(TBarRecord), kBarFileTailBars).value_or(std::string{});
  SetChartBars(RecordsFromBytes<TBarRecord>(bytes));
}

void LoadNewDataModeBars(int kind, int length, int codeIndex, const std::string& siteFolder,
                         int32_t tradingDate) {
  SetChartBars({});
  const char* extension = nullptr;
  switch (kind) {
    case 0: case 1: case 2: case 6: case 7: extension = ".Day"; break;
    case 4: extension = ".Min"; break;
    case 5: extension = ".OneMin"; break;
    default: return;
  }
  auto code = CodeFileComponent(codeIndex);
  auto site = SiteFolderPrefix(siteFolder);
  if (!code || !site) return;
  std::string folder = *site + "NewDataMode\\";
  std::string stream =
      ReadNewestRecords(platform::AppPath(folder + *code + extension), sizeof(TBarRecord), kBarFileTailBars)
          .value_or(std::string{});
  if (kind == 5) {
    fs::path today = platform::AppPath(folder + std::to_string(tradingDate) + "_" + *code + ".OneMin");
    TSessionMinutes session = SessionOf(codeIndex);
    std::error_code ec;
    // Today's file is kept from the open minute until 5 minutes past the close: with a session of
    // 540 to 900 it stays through 904 and is removed from 905. The removal has to come before the
    // read below; ec keeps a failure from throwing.
    if (CurrentTradeMinute < session.OpenMinute || CurrentTradeMinute >= session.CloseMinute + 5) {
      fs::remove(today, ec);
    }
    stream += ReadBarFileTail(today);
    // Whole-number division: length 60 passes 2, a length of 1 to 29 passes 0.
    LoadPeriodBars(5, length / 30, stream);
    return;
  }
  LoadBarsForPeriod(LiveBarStateOf(codeIndex), stream, kind, length);
}

}  // namespace qerno::channel
