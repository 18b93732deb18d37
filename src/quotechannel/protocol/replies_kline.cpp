#include "quotechannel/protocol/replies_kline.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/md_parser.h"
#include "quotechannel/protocol/replies_ticks.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/composite_series.h"
#include "quotechannel/store/history_files.h"
#include "quotechannel/store/live_bars.h"
#include "quotechannel/store/period_rollup.h"

namespace qerno::channel {

namespace fs = std::filesystem;
using namespace replies;

charts::TMDParser& CompositeReplyParser() {
  static charts::TMDParser parser;
  return parser;
}

namespace {

constexpr size_t kBarBytes = sizeof(TBarRecord);
constexpr int32_t kFirstBlockStart = -120;
constexpr int32_t kFullMinuteRangeStart = -120000;
constexpr int32_t kFullMinuteRangeEnd = 120000;

TKLineRequestState& StateOf(int32_t code) { return KLineRequestState[static_cast<size_t>(code)]; }

// The next request of the kind starts again from the newest bars.
void ResetKind(int32_t code, int kind) {
  TKLineRequestState& state = StateOf(code);
  state.Back[static_cast<size_t>(kind)] = 0;
  state.Start[static_cast<size_t>(kind)] = 0;
  state.State[static_cast<size_t>(kind)] = kKLineBlockArrived;
}

bool IsDayChartKind(int kind) {
  return kind == 0 || kind == 1 || kind == 2 || kind == 6 || kind == 7;
}

// A reply of a day kind rebuilds the chart's bars only while the chart shows that kind: a
// reply asked for before the period changed (F8 pressed while it was on its way) would
// draw, say, day bars under the week's caption, and the week's own reply may have landed
// first.
bool ShowsDayKind(int kind) { return IsDayChartKind(CurrentPeriodKind) && kind == CurrentPeriodKind; }

std::string_view AsView(const std::string& bytes) { return bytes; }

// Bars of a stream rolled up for a period, without touching the chart's own bars.
std::vector<TBarRecord> PeriodBarsOf(int32_t code, std::string_view stream, int kind, int length) {
  const TLiveBarState live = LiveBarStateOf(code);
  return BarsBuiltBy([&] { LoadPeriodBarsFromStream(live, stream, kind, length); });
}

void AssembleCompositeBars(const fs::path& fileA, const fs::path& fileB, int composite,
                           const TReplyContext& context) {
  const auto a = RecordsFromBytes<TBarRecord>(ReadBarFileTail(fileA));
  auto b = RecordsFromBytes<TBarRecord>(ReadBarFileTail(fileB));
  std::vector<TBarRecord> aligned;
  AlignBarSeries(a, b, aligned);
  if (aligned.empty()) return;
  SaveFile(fileB, RecordsToBytes(aligned));
  b = RecordsFromBytes<TBarRecord>(ReadBarFileTail(fileB));
  std::vector<TBarRecord> bars;
  BuildCompositeBars(CompositeReplyParser(), composite, a, b, bars);
  if (ShowsCode(composite)) SetChartBars(std::move(bars));
  context.Sink.pcFileArrived(1, composite);
}

// A leg's bars go to its leg file; the composite is built once both legs are there.
void StoreLegBars(const TLegReply& leg, const std::vector<TBarRecord>& bars, const char* folder,
                  const char* extension, const TReplyContext& context) {
  auto fileA = SiteFile(std::string(folder) + "\\TLA" + extension);
  auto fileB = SiteFile(std::string(folder) + "\\TLB" + extension);
  if (!fileA || !fileB) return;
  SaveFile(leg.Leg == 'A' ? *fileA : *fileB, RecordsToBytes(bars));
  if (ShowsCode(leg.Composite)) SetChartBars({});
  if (FileExists(*fileA) && FileExists(*fileB)) {
    AssembleCompositeBars(*fileA, *fileB, leg.Composite, context);
  }
}

std::optional<TLegReply> CheckedLeg(const TTcpRequest& request, int16_t type) {
  auto leg = LegOfReply(request);
  if (!leg) LogIgnoredReply(type, request.Code, "组合代码标记无效");
  return leg;
}

// The whole bars of a reply for a valid code and period kind; nullopt when the reply is
// refused (bad code or kind, or too short to use).
std::optional<std::string_view> CheckedBarBlock(TReplyBytes reply, const TTcpRequest& request) {
  const int kind = request.SubArg;
  if (!IsValidCodeIndex(request.Code) || kind < 0 || kind >= kRequestPeriodKinds) return std::nullopt;
  const std::string_view stream = WholeRecords(reply, kBarBytes, 0, request);
  if (IgnoredAsShort(stream, request)) return std::nullopt;
  return stream;
}

void SaveComparisonFile(int32_t code, const std::vector<TBarRecord>& bars) {
  SaveFile(ProgramFile("MuchMarket\\" + std::to_string(code) + ".Much"), RecordsToBytes(bars));
}

}  // namespace

void HandleDayBarsReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context) {
  const auto block = CheckedBarBlock(reply, request);
  if (!block) return;
  const std::string_view stream = *block;
  const int32_t code = request.Code;
  const int kind = request.SubArg;

  if (IsCompositeLegRequest(request)) {
    auto leg = CheckedLeg(request, ccDayBars);
    if (!leg) return;
    StoreLegBars(*leg, PeriodBarsOf(code, stream, kind, kind), "TL_DAY", ".DAY", context);
    return;
  }

  if (context.Settings.NewDataDownMode() || (ComparisonAwaits(code) && WholeRange(request))) {
    if (!WholeRange(request)) return;
    auto bars = PeriodBarsOf(code, stream, kind, kind);
    if (!bars.empty()) SaveComparisonFile(code, bars);
    return;
  }

  if (!ShowsCode(code)) {
    ResetKind(code, kind);
    return;
  }
  auto codeText = CodeText(code, ccDayBars);
  if (!codeText) {
    ResetKind(code, kind);
    return;
  }
  TKLineRequestState& state = StateOf(code);
  const size_t k = static_cast<size_t>(kind);

  if (NewDataViewMode) {
    auto file = SiteFile("NewDataMode\\" + *codeText + ".Day");
    if (!file) {
      ResetKind(code, kind);
      return;
    }
    if (WholeRange(request)) DeleteFile(*file);
    EnsureFolder(*file);
    MergeBarsIntoFile(stream, *file);
    NoteNewDataFileStored(kind, code);
    if (!ShowsDayKind(kind)) {
      ResetKind(code, kind);
      return;
    }
    SetChartBars({});
    LoadPeriodBarsFromStream(LiveBarStateOf(code), AsView(ReadBarFileTail(*file)), kind,
                             CurrentPeriodLength);
    state.Back[k] = -ChartBarCount();
    state.Start[k] = ChartBarCount();
    state.State[k] = kKLineBlockArrived;
    context.Sink.pcFileArrived(1, code);
    return;
  }

  const fs::path periodFile = BuildBarFilePath(kind, CurrentPeriodLength, code);
  if (!periodFile.empty()) {
    EnsureFolder(periodFile);
    MergeBarsIntoFile(stream, periodFile);
  }
  if (!ShowsDayKind(kind)) {
    ResetKind(code, kind);
    return;
  }
  auto dayFile = SiteFile("Day\\" + *codeText + ".Day");
  if (!dayFile) {
    ResetKind(code, kind);
    return;
  }
  const bool firstBlock = state.Start[k] == kFirstBlockStart;
  // Without a site (on the 2.0 service) the site's day file is the day period's own file,
  // which keeps the history of earlier sessions and took the block above: not emptied.
  if (*dayFile != periodFile) {
    if (firstBlock) DeleteFile(*dayFile);
    EnsureFolder(*dayFile);
    MergeBarsIntoFile(stream, *dayFile);
  }
  SetChartBars({});
  state.Back[k] = state.Start[k];
  state.State[k] = kKLineBlockArrived;
  LoadPeriodBarsFromStream(LiveBarStateOf(code), AsView(ReadBarFileTail(*dayFile)), kind,
                           CurrentPeriodLength);
  context.Sink.pcFileArrived(1, code);
  if (firstBlock && kind != 0) context.Sink.SendDownKeyToPageForm();
}

void HandleMinuteKLinesReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context) {
  const auto block = CheckedBarBlock(reply, request);
  if (!block) return;
  const std::string_view stream = *block;
  const int32_t code = request.Code;
  const int kind = request.SubArg;

  if (IsCompositeLegRequest(request)) {
    if (CurrentPeriodKind != 4) return;
    auto leg = CheckedLeg(request, ccMinuteKLines);
    if (!leg) return;
    StoreLegBars(*leg, PeriodBarsOf(code, stream, kind, CurrentPeriodLength), "TL_MIN", ".MIN",
                 context);
    return;
  }

  if (context.Settings.NewDataDownMode() || (ComparisonAwaits(code) && CurrentPeriodKind == 4)) {
    if (CurrentPeriodKind != 4) return;
    SaveComparisonFile(code, PeriodBarsOf(code, stream, kind, CurrentPeriodLength));
    return;
  }

  auto codeText = CodeText(code, ccMinuteKLines);
  if (!codeText) {
    ResetKind(code, kind);
    return;
  }
  const fs::path minuteFile = ProgramFile("Min\\" + *codeText + ".Min");
  TKLineRequestState& state = StateOf(code);
  const size_t k = static_cast<size_t>(kind);
  constexpr size_t kMinuteKind = 4;

  if (NewDataViewMode) {
    auto modeFile = SiteFile("NewDataMode\\" + *codeText + ".Min");
    if (!modeFile) {
      ResetKind(code, kind);
      return;
    }
    EnsureFolder(minuteFile);
    EnsureFolder(*modeFile);
    if (CurrentPeriodKind != 4) {
      ResetKind(code, kind);
      return;
    }
    // Another code's block is dropped; its kind is asked for afresh when it is shown.
    if (!ShowsCode(code)) {
      ResetKind(code, kind);
      return;
    }
    std::string joined(stream);
    if (request.RangeStart == kFullMinuteRangeStart && request.RangeEnd == kFullMinuteRangeEnd) {
      SaveFile(*modeFile, joined);
    } else {
      if (FileExists(*modeFile)) {
        auto stored = RecordsFromBytes<TBarRecord>(ReadFileBytes(*modeFile));
        auto fresh = RecordsFromBytes<TBarRecord>(joined);
        JoinBarStreams(stored, fresh);
        joined = RecordsToBytes(fresh);
      }
      SaveFile(*modeFile, joined);
    }
    SetChartBars({});
    LoadBarsForPeriod(LiveBarStateOf(code), joined, kind, CurrentPeriodLength);
    state.Back[k] = -ChartBarCount();
    state.Start[k] = ChartBarCount();
    state.State[k] = kKLineBlockArrived;
    SaveFile(minuteFile, joined);
    state.State[kMinuteKind] = kKLineComplete;
    context.Sink.pcFileArrived(1, code, 0, 0, TPageTarget::kActivePanel);
    RequestRunningBarTrades(code);
    return;
  }

  if (CurrentPeriodKind != 4) {
    ResetKind(code, kind);
    return;
  }
  // Another code's block is dropped (the chart keeps the bars it shows) and its kind is
  // asked for afresh when that code is shown; left as asked for, it never would be.
  if (!ShowsCode(code)) {
    ResetKind(code, kind);
    return;
  }
  const bool firstBlock = state.Start[k] == kFirstBlockStart;
  if (firstBlock) {
    // The newest bars start the chart anew, also when they come a second time (asked for
    // again while the first request was out): no earlier block's start cuts them.
    SetChartBars({});
    MinuteBlockBar = TBarRecord{};
  }
  LoadPeriodBarsFromStream(LiveBarStateOf(code), stream, kind, CurrentPeriodLength);
  state.Back[k] = state.Start[k];
  state.State[k] = kKLineBlockArrived;
  if (state.Back[k] == kFirstBlockStart) DeleteFile(minuteFile);
  EnsureFolder(minuteFile);
  AppendBarsToFile(stream, minuteFile);
  state.State[kMinuteKind] = kKLineComplete;
  context.Sink.pcFileArrived(1, code, 0, 0, TPageTarget::kActivePanel);
  if (firstBlock) {
    RequestRunningBarTrades(code);
    context.Sink.SendDownKeyToPageForm();
  }
}

}  // namespace qerno::channel
