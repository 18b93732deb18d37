/*
 * Turns tick, trade, minute, bar and price-statistics replies into files, chart bars and page
 * notices. The handlers validate the code index, cut the reply to whole records, and then choose a
 * path from the request's markers, the download and view modes and the period now shown. The
 * helpers in the replies namespace also serve the K-line handlers. ChartBars and
 * SeriesRequestState are shared state: the request may be older than the chart, so code and period
 * are compared with the current ones before bars are replaced.
 */
#include "quotechannel/protocol/replies_ticks.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "formula/md_parser.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/date_time.h"
#include "platform/delphi_format.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/replies_kline.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/composite_series.h"
#include "quotechannel/store/history_files.h"
#include "quotechannel/store/kline_periods.h"
#include "quotechannel/store/period_files.h"
#include "quotechannel/store/period_rollup.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/running_bar.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/volume_day.h"

namespace qerno::channel {

namespace fs = std::filesystem;

// While set, K-line and comparison replies are kept in files under the site's NewDataMode folder,
// and the chart is rebuilt from those.
bool NewDataViewMode = false;
// A zero-filled byte buffer sized from the chart's bars by RecreateOneMinuteBars, so it has to be
// renewed after the bars change.
std::string OneMinuteBars;

void ResetReplyChartState() {
  NewDataViewMode = false;
  OneMinuteBars.clear();
}

namespace replies {

void LogIgnoredReply(int16_t type, int32_t code, std::string_view why) {
  AppendDailyLog("数据应答 " + std::to_string(type) + " 代码 " + std::to_string(code) + ": " +
                 std::string(why));
}

// The returned view still includes the header and points into the reply, so it must not outlive
// it. With a 4-byte header and 20-byte records, 50 bytes leave a tail of 6 and return 44. A reply
// shorter than its header gives an empty view without a log line.
std::string_view WholeRecords(TReplyBytes reply, size_t recordSize, size_t headerBytes,
                              const TTcpRequest& request) {
  std::string_view bytes(reinterpret_cast<const char*>(reply.data()), reply.size());
  if (bytes.size() < headerBytes || recordSize == 0) return {};
  const size_t tail = (bytes.size() - headerBytes) % recordSize;
  if (tail != 0) {
    LogIgnoredReply(request.Type, request.Code, "不完整的记录尾部 " + std::to_string(tail) + " 字节被舍弃");
  }
  return bytes.substr(0, bytes.size() - tail);
}

// Besides logging, it passes the request to the failure reset, so a caller that gets true only has
// to return.
bool IgnoredAsShort(std::string_view records, const TTcpRequest& request) {
  if (!records.empty()) return false;
  LogIgnoredReply(request.Type, request.Code, "应答不足一条记录");
  ResetRequestStateAfterFailure(request);
  return true;
}

std::optional<std::string> CodeText(int32_t codeIndex, int16_t type) {
  auto text = CodeFileComponent(codeIndex);
  if (!text) LogIgnoredReply(type, codeIndex, "代码不能作为文件名");
  return text;
}

// Yields nothing when the current site's name gives no folder prefix; callers must test the result
// before using the path. ProgramFile has no such case.
std::optional<fs::path> SiteFile(std::string_view relative) {
  auto site = SiteFolderPrefix(CurrentSiteName);
  if (!site) return std::nullopt;
  return platform::AppPath(*site + std::string(relative));
}

fs::path ProgramFile(std::string_view relative) { return platform::AppPath(relative); }

// The error is dropped here on purpose of the flow: if the folder is really absent, the write that
// follows fails and gives the result.
void EnsureFolder(const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
}

bool SaveFile(const fs::path& file, std::string_view bytes) {
  EnsureFolder(file);
  return platform::WriteFileAtomic(file, bytes);
}

// A file that does not exist is no error, so callers delete without testing first.
void DeleteFile(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

// Only a regular file counts; a folder of that name or a failed query gives false.
bool FileExists(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec);
}

// The loaders write into the global ChartBars, so the shown bars are set aside, the loader runs on
// an empty chart, its result is copied and the old bars are put back. The caller gets bars for a
// file without changing what the chart holds.
std::vector<TBarRecord> BarsBuiltBy(const std::function<void()>& loader) {
  std::vector<TBarRecord> previous = ChartBars;
  SetChartBars({});
  loader();
  std::vector<TBarRecord> built = ChartBars;
  SetChartBars(std::move(previous));
  return built;
}

bool ShowsCode(int32_t codeIndex) { return codeIndex == CurrentCodeIndex; }

// A tag that parses is still refused when its composite index lies outside the first-to-last
// range, both ends included.
std::optional<TLegReply> LegOfReply(const TTcpRequest& request) {
  auto leg = ParseCompositeLegTag(request);
  if (!leg) return std::nullopt;
  if (leg->CompositeIndex < kFirstCompositeIndex || leg->CompositeIndex > kLastCompositeIndex) {
    return std::nullopt;
  }
  return TLegReply{leg->Leg, leg->CompositeIndex};
}

}  // namespace replies

using namespace replies;

namespace {

constexpr size_t kTickBytes = sizeof(TMinuteRecord);   // 22
constexpr size_t kTradeBytes = sizeof(TTickRecord);    // 20
constexpr size_t kBarBytes = sizeof(TBarRecord);       // 40
constexpr size_t kPriceStatBytes = 16;
// Leads the minute-bars reply, ahead of its trades.
constexpr size_t kDateHeaderBytes = 4;

// Relies on the key being the first four bytes of a tick record: index 2 reads at byte 44. The
// index must lie inside the view, as nothing is checked here.
int32_t TickKeyAt(std::string_view records, size_t index) {
  int32_t key;
  std::memcpy(&key, records.data() + index * kTickBytes, sizeof key);
  return key;
}

// The trade notice goes to a report page under its own sub-kind.
int FieldIdOfTradeNotice(IPageCommandSink& sink) {
  return sink.CurrentPageCaption().find("报表") != std::string::npos ? 6 : 7;
}

// The table holds the name as a fixed GBK field; the status text needs UTF-8. The index must
// already be validated.
std::string CodeName(int32_t codeIndex) {
  const TCodeEntry& entry = CodeTable[static_cast<size_t>(codeIndex)];
  return platform::GbkToUtf8(platform::FixedField(entry.Name, sizeof entry.Name));
}

std::string DosText(int32_t key) {
  platform::TDateTime when = 0;
  // A key that is no valid DOS date and time is shown as its plain number.
  if (!platform::TryDosToDateTime(static_cast<uint32_t>(key), when)) return std::to_string(key);
  return platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", when);
}

// The reply's ticks in key order (the site may send them newest first) with their oldest
// and newest keys.
struct TTickBlock {
  std::string Ordered;
  int32_t Oldest = 0;
  int32_t Newest = 0;
};

TTickBlock OrderTicks(std::string_view records) {
  auto ticks = RecordsFromBytes<TMinuteRecord>(records);
  // Stable, so ticks that share a key keep the order in which they were sent.
  std::stable_sort(ticks.begin(), ticks.end(), [](const TMinuteRecord& a, const TMinuteRecord& b) {
    return a.TickTime < b.TickTime;
  });
  TTickBlock block;
  block.Ordered = RecordsToBytes(ticks);
  // An empty block leaves both keys at 0.
  if (!ticks.empty()) {
    block.Oldest = ticks.front().TickTime;
    block.Newest = ticks.back().TickTime;
  }
  return block;
}

// Byte offset of the first whole record whose key is not older than `key`: the file is in
// key order, so everything before it stays and everything from it on is replaced.
size_t CutOffsetBefore(std::string_view image, int32_t key) {
  // A binary search for the lower bound. With keys 10, 20, 20, 30 and key 20 it ends at record 1,
  // offset 22, so both records of key 20 are replaced. If all keys are older, the offset is the
  // end of the last whole record, and a partial tail falls away with the resize.
  size_t lo = 0;
  size_t hi = image.size() / kTickBytes;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (TickKeyAt(image, mid) < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo * kTickBytes;
}

// An empty rollup leaves the chart as it is rather than blanking it.
void ShowRollupIfShown(int32_t code, const TTickRollup& rollup) {
  if (ShowsCode(code) && !rollup.Bars.empty()) SetChartBars(rollup.Bars);
}

// Full download of the tick file: appended whole, the status line says how far it goes.
void StoreWholeTickFile(std::string_view records, int32_t code) {
  auto file = TickFilePath(CurrentSiteName, code);
  if (!file) {
    LogIgnoredReply(ccTickFile, code, "站点或代码不能作为文件名");
    return;
  }
  // An unreadable file ends the step here; going on would replace the stored history with this
  // reply alone.
  auto image = ReadFileForRewrite(*file);
  if (!image) {
    LogIgnoredReply(ccTickFile, code, "分笔文件不可读");
    return;
  }
  // A stray partial record at the end of the file would shift every record behind it.
  image->resize(image->size() / kTickBytes * kTickBytes);
  image->append(records);
  if (!SaveFile(*file, *image)) return;
  // The subtraction cannot wrap, because the handler has already refused a reply without a whole
  // record.
  const int32_t lastKey = TickKeyAt(records, records.size() / kTickBytes - 1);
  DateStatusText = CodeName(code) + "数据更新到:" + DosText(lastKey);
  // Marked as synchronised only after the save succeeded; the lookup may give null, in which case
  // there is nothing to mark.
  if (uint8_t* mark = HistorySyncByte(kHistoryTickFile, code)) *mark = 1;
}

// Takes one of two paths by comparing the file's last key with the block's oldest. With a last key
// of 100, a block from 101 feeds the period file only, while a block from 100 to 150 replaces the
// stored ticks from 100 on and rebuilds the period bars.
void StoreResumedTicks(std::string_view records, const TTcpRequest& request,
                       const TReplyContext& context) {
  const int32_t code = request.Code;
  TSeriesRequestState& series = SeriesRequestState[static_cast<size_t>(code)];
  auto file = TickFilePath(CurrentSiteName, code);
  if (!file) {
    LogIgnoredReply(ccTickFile, code, "站点或代码不能作为文件名");
    series.Ready = 1;
    return;
  }
  const TTickBlock block = OrderTicks(records);
  // Only a block that starts after the stored tail is new; one whose oldest tick the file
  // already holds corrects that tail, however new its newest tick is.
  if (LastRecordKey(false, *file) < block.Oldest) {
    // Newer than anything stored: only the N-minute bars take them.
    series.Received = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{series.Received} + static_cast<int64_t>(records.size()),
                            INT32_MIN, INT32_MAX));
    // A request with range end 0 or the tick-kind marker starts the period file anew; others
    // extend it.
    const bool recreate = request.RangeEnd == 0 || request.Account == kTickKindMarker;
    TTickRollup rollup = AppendTicksToPeriodFile(MinutePeriodN, code, recreate, block.Ordered);
    series.Position = rollup.LastTickKey;
    ShowRollupIfShown(code, rollup);
  } else {
    auto image = ReadFileForRewrite(*file);
    if (!image) {
      LogIgnoredReply(ccTickFile, code, "分笔文件不可读");
      return;
    }
    // Stored keys 10, 20, 30 and a block 20 to 40 leave 10 in place, followed by the whole block.
    // The file therefore stays in key order, which the binary search depends on.
    image->resize(CutOffsetBefore(*image, block.Oldest));
    image->append(block.Ordered);
    if (!SaveFile(*file, *image)) return;
    // Rebuilt from the whole image, not the block, because the corrected ticks may fall in bars
    // that were already built.
    ShowRollupIfShown(code, RebuildMinutePeriodFile(MinutePeriodN, code, true, *image));
  }
  series.Ready = 1;
  context.Sink.pcFileArrived(1, code, LowRangeEnd(request));
}

// A trade file holds the day from shortly before the code's session opens.
std::string_view TradesFromOpen(std::string_view records, int32_t code) {
  const TCodeEntry& entry = CodeTable[static_cast<size_t>(code)];
  // Codes of other kinds are not trimmed and keep the whole day.
  if (entry.Kind < 1 || entry.Kind > 10) return records;
  // Computed in 64 bits so an opening minute below 5 gives a negative limit, which skips nothing.
  // An opening minute of 540 keeps trades from 535 on.
  const int64_t from = int64_t{entry.OpenMinute} - 5;
  size_t skip = 0;
  while (skip + kTradeBytes <= records.size()) {
    uint16_t minute;
    std::memcpy(&minute, records.data() + skip, sizeof minute);
    // Stops at the first trade that qualifies and keeps all after it, even those with a smaller
    // minute. With a limit of 1255, the minutes 1250, 1256, 5 lose only the first.
    if (int64_t{minute} >= from) break;
    skip += kTradeBytes;
  }
  return records.substr(skip);
}

// Date 0 means the current day's file in the program folder; a dated file lies under the site and
// can therefore fail when the site has no folder.
std::optional<fs::path> TradeFile(const std::string& codeText, int32_t date, const char* extension) {
  if (date == 0) return ProgramFile("daily\\" + codeText + extension);
  return SiteFile("Daily\\" + std::to_string(date) + "\\" + codeText + extension);
}

void WriteTradeFile(const fs::path& file, std::string_view records, int32_t code) {
  // Removed first so that a failed write leaves no older trades under this name.
  DeleteFile(file);
  SaveFile(file, TradesFromOpen(records, code));
}

std::string MuchMarketName(int32_t code, const char* extension) {
  return "MuchMarket\\" + std::to_string(code) + extension;
}

std::string BarsAsBytes(const std::vector<TBarRecord>& bars) { return RecordsToBytes(bars); }

// Ten zero bytes for each bar and one bar to spare: 240 bars give 2410 bytes. Call it after the
// bars are loaded, since the size is taken from them.
void RecreateOneMinuteBars() { OneMinuteBars.assign((ChartBars.size() + 1) * 10, '\0'); }

// Date 0 names the base file; any other date is put before the code with an underscore, so a day's
// bars lie beside the base.
std::optional<fs::path> NewDataModeFile(const std::string& codeText, const char* extension,
                                        int32_t date = 0) {
  std::string name = date == 0 ? codeText : std::to_string(date) + "_" + codeText;
  return SiteFile("NewDataMode\\" + name + extension);
}

std::vector<TTickRecord> ReadTrades(const fs::path& file) {
  // Reads at most kMaxChartBars of the newest records; an unreadable file counts as an empty
  // series.
  return RecordsFromBytes<TTickRecord>(ReadNewestRecords(file, sizeof(TTickRecord), kMaxChartBars).value_or(std::string{}));
}

// Leg B is aligned to leg A and its file is replaced by the aligned series before the composite is
// computed. When the alignment yields nothing, the file and the page stay untouched.
void AssembleCompositeMinutes(const fs::path& fileA, const fs::path& fileB, int composite,
                              const TReplyContext& context) {
  const auto a = ReadTrades(fileA);
  const auto b = ReadTrades(fileB);
  std::vector<TTickRecord> alignedB;
  AlignMinuteSeries(a, b, alignedB);
  if (alignedB.empty()) return;
  SaveFile(fileB, RecordsToBytes(alignedB));
  std::vector<TTickRecord> minutes;
  BuildCompositeMinutes(CompositeReplyParser(), composite, a, alignedB, minutes);
  if (minutes.empty()) return;
  const std::string stream = RecordsToBytes(minutes);
  // The span points into the local stream, which is enough because sink calls are synchronous.
  context.Sink.LoadMinuteStreamIntoPage(
      std::span(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
  context.Sink.pcFileArrived(0, composite);
}

// The 1- and 3-minute series are asked for with their length in minutes: a series of the
// other length, asked for before the period changed (F8 pressed while it was on its way),
// is not the chart's, which asked for its own.
bool OtherShortPeriod(int32_t minutes) {
  // MinutePeriodN counts 30 to the minute here: 1 minute matches 30 and 3 minutes match 90. The
  // product is formed in 64 bits because the length comes from a request field. For period kinds
  // other than 5 the answer is false.
  return CurrentPeriodKind == 5 && int64_t{minutes} * 30 != int64_t{MinutePeriodN};
}

}  // namespace

// The request's SubArg picks the path: 2 stores a whole tick file, 0 resumes a stored one, and
// other values go to the page's tick list without being stored.
void HandleTickFileReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context) {
  const int32_t code = request.Code;
  if (!IsValidCodeIndex(code)) return;
  std::string_view records = WholeRecords(reply, kTickBytes, 0, request);
  if (IgnoredAsShort(records, request)) return;
  if (request.SubArg != 0 && request.SubArg != 2) {
    // Only some sinks take tick lists; with any other the reply is dropped.
    if (auto* ticks = dynamic_cast<ITickListSink*>(&context.Sink)) {
      ticks->LoadTickStreamIntoPage(
          std::span(reinterpret_cast<const uint8_t*>(records.data()), records.size()));
    }
    return;
  }
  if (request.SubArg == 2) {
    StoreWholeTickFile(records, code);
  } else {
    StoreResumedTicks(records, request, context);
  }
}

// The branches are ordered, and the early ones return: running-bar completion, comparison
// download, then plain trade lists. What remains are the day kinds, which may update the
// one-minute bars and the page before the day's trade file is written.
void HandleTradeDataReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context) {
  const int32_t code = request.Code;
  if (!IsValidCodeIndex(code)) return;
  const std::string_view trades = WholeRecords(reply, kTradeBytes, 0, request);
  if (IgnoredAsShort(trades, request)) return;
  const bool comparisonKind =
      request.Account == kComparisonMarker || request.Account == kComparisonTradeMarker;
  // Today's trades are the instrument's running trading day's, which its night opened (the
  // finished day's until its own auction).
  const int32_t date = request.SubArg != 0 ? request.SubArg : RunningDayHeld(code);

  // The current length counts units of 5 minutes, so 3 asks for 15-minute bars and 0 is raised to
  // 1. The page is notified only when the bar was in fact completed.
  if (request.Account == kRunningBarMarker) {
    // Asked for by a chart of N x 5-minute bars: its running bar counts from them.
    if (ShowsCode(code) && CurrentPeriodKind == 4 && request.SubArg == 0 &&
        CompleteRunningBar(code, date, trades, std::max(CurrentPeriodLength, 1) * 5)) {
      context.Sink.pcFileArrived(1, code, 0, 0, TPageTarget::kActivePanel);
    }
    return;
  }

  if (context.Settings.NewDataDownMode() || (ComparisonAwaits(code) && comparisonKind && WholeRange(request))) {
    // In download mode, trades of another kind or a partial range are dropped instead of falling
    // through to the chart's files.
    if (!comparisonKind || !WholeRange(request)) return;
    auto bars = BarsBuiltBy([&] { BuildBarsFromTrades(date, trades, request.Account); });
    SaveFile(ProgramFile(MuchMarketName(code, ".Much1Min")), BarsAsBytes(bars));
    return;
  }

  auto codeText = CodeText(code, ccTradeData);
  if (!codeText) return;
  // Uses the requested day, not the resolved trading day, so SubArg 0 selects the program's daily
  // folder.
  auto tradeFile = TradeFile(*codeText, request.SubArg, ".Acc");
  if (!tradeFile) {
    LogIgnoredReply(ccTradeData, code, "站点不能作为文件夹名");
    return;
  }

  const bool dayKind = comparisonKind || request.Account == kTradeDataMarker;
  // A request with none of the day markers is a plain trade list: it is stored and announced, and
  // the bars are left alone.
  if (!dayKind) {
    WriteTradeFile(*tradeFile, trades, code);
    context.Sink.pcRepaint(code, request.SubArg);
    context.Sink.pcFileArrived(FieldIdOfTradeNotice(context.Sink), code, 0, request.SubArg);
    return;
  }

  if (WholeRange(request)) {
    // The one-minute file keeps every day it holds: the day's trades replace that day's
    // bars below, never the file.
    if (comparisonKind) {
      // A comparison reply that no longer fits the period shown is dropped here, before its trade
      // file is written.
      if (CurrentPeriodKind != 5 || OtherShortPeriod(request.Account)) return;
      if (NewDataViewMode) {
        auto dayFile = NewDataModeFile(*codeText, ".OneMin", date);
        auto baseFile = NewDataModeFile(*codeText, ".OneMin");
        if (!dayFile || !baseFile) return;
        EnsureFolder(*dayFile);
        WriteOneMinuteBarsFromTrades(date, trades, *dayFile);
        if (ShowsCode(code)) {
          // Base bars come first and the day's own after them, so the joined stream runs from
          // older to newer.
          const std::string stream = ReadBarFileTail(*baseFile) + ReadBarFileTail(*dayFile);
          SetChartBars({});
          LoadPeriodBars(5, 1, stream);
          RecreateOneMinuteBars();
          context.Sink.pcRepaint(code, request.SubArg);
          context.Sink.pcFileArrived(FieldIdOfTradeNotice(context.Sink), code, 0, request.SubArg);
          context.Sink.pcFileArrived(1, code, LowRangeEnd(request));
        }
        return;
      }
      if (ShowsCode(code)) {
        SetChartBars({});
        BuildBarsFromTrades(date, trades, request.Account);
        RecreateOneMinuteBars();
      }
    } else if (auto oneMin = OneMinFilePath(CurrentSiteName, code)) {
      // When no path can be formed for the one-minute file, this step is skipped and the trades
      // are still stored below.
      WriteMinuteFileFromTrades(date, trades, *oneMin);
    }
  }

  // The day's trades are drawn one by one only by Tick图, which asked for them: a reply
  // that comes after 走势 took its place is stored, never drawn as that page's minutes.
  if (ShowsCode(code) && WholeRange(request) && (comparisonKind || TickChartMode)) {
    context.Sink.LoadMinuteStreamIntoPage(
        std::span(reinterpret_cast<const uint8_t*>(trades.data()), trades.size()));
    // The trade file is written before the notice, so a page that reads it on the synchronous call
    // finds this reply's trades.
    if (TickChartMode) {
      WriteTradeFile(*tradeFile, trades, code);
      context.Sink.pcFileArrived(7, code, 0, request.SubArg);
    }
  }
  // A reply whose request named a range end does not mark the day as loaded.
  if (request.RangeEnd == 0) MarkTickDayLoaded(CurrentSiteName, code, date);
  WriteTradeFile(*tradeFile, trades, code);
  context.Sink.pcFileArrived(1, code);
  if (comparisonKind && WholeRange(request) && CurrentPeriodKind == 5) {
    context.Sink.SendDownKeyToPageForm();
  }
}

void HandleMinuteTradeReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context) {
  const int32_t code = request.Code;
  if (!IsValidCodeIndex(code)) return;
  const std::string_view trades = WholeRecords(reply, kTradeBytes, 0, request);
  if (IgnoredAsShort(trades, request)) return;

  if (IsCompositeLegRequest(request)) {
    auto leg = LegOfReply(request);
    if (!leg) {
      LogIgnoredReply(ccMinuteTradeData, code, "组合代码标记无效");
      return;
    }
    auto fileA = SiteFile("TL_ACM\\TLA.ACM");
    auto fileB = SiteFile("TL_ACM\\TLB.ACM");
    if (!fileA || !fileB) return;
    // The legs may arrive in either order; each is saved under its own name and the composite is
    // built once both files exist.
    SaveFile(leg->Leg == 'A' ? *fileA : *fileB, trades);
    if (FileExists(*fileA) && FileExists(*fileB)) {
      AssembleCompositeMinutes(*fileA, *fileB, leg->Composite, context);
    }
    return;
  }

  // Whole-range minutes for a download or a waiting comparison go to the comparison file only, and
  // no page is told.
  if ((context.Settings.NewDataDownMode() || ComparisonAwaits(code)) && WholeRange(request)) {
    SaveFile(ProgramFile(MuchMarketName(code, ".MuchACM")), trades);
    return;
  }

  const std::string caption = context.Sink.CurrentPageCaption();
  // A K-line page has no use for these minutes, so the reply is dropped before it touches the
  // stored file.
  if (caption.find("K线") != std::string::npos) return;
  auto codeText = CodeText(code, ccMinuteTradeData);
  if (!codeText) return;
  auto file = TradeFile(*codeText, request.SubArg, ".Acm");
  if (!file) return;
  // Only the undated file is reused from day to day; deleting it first keeps an earlier day's
  // minutes from surviving a failed write.
  if (request.SubArg == 0) DeleteFile(*file);
  SaveFile(*file, trades);

  // A report page gets the notice alone; no minute stream is handed to it.
  if (caption.find("报表") != std::string::npos) {
    context.Sink.pcFileArrived(0, code);
    return;
  }
  // The requested day must be the one on view, 0 matching 0 for the current day. A reply on the
  // thread path is also accepted when the code does not trade on the server's present day.
  const bool dayShown = IntradayHistoryDate == request.SubArg ||
                        (context.Path == TReplyPath::kThread && !TradesOnDayOf(code, ServerNow()));
  // Minutes asked for by 走势 that come after Tick图 took its place are not its trades.
  if (ShowsCode(code) && dayShown && !TickChartMode) {
    context.Sink.LoadMinuteStreamIntoPage(
        std::span(reinterpret_cast<const uint8_t*>(trades.data()), trades.size()));
    context.Sink.pcFileArrived(0, code);
  }
}

void HandlePeriodBarsReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context) {
  const int32_t code = request.Code;
  if (!IsValidCodeIndex(code)) return;
  TSeriesRequestState& series = SeriesRequestState[static_cast<size_t>(code)];
  const std::string_view bars = WholeRecords(reply, kBarBytes, 0, request);
  if (IgnoredAsShort(bars, request)) return;
  auto file = MinutePeriodFilePath(code, MinutePeriodN);
  if (!file) {
    LogIgnoredReply(ccPeriodBars, code, "周期或代码不能作为文件名");
    // Marked as answered although nothing was stored, since asking again would meet the same
    // unusable name.
    series.Ready = 1;
    return;
  }
  // Counts bytes, not bars: two bars add 80. The sum is formed in 64 bits and held at the 32-bit
  // limits instead of wrapping.
  series.Received = static_cast<int32_t>(std::clamp<int64_t>(
      int64_t{series.Received} + static_cast<int64_t>(bars.size()), INT32_MIN, INT32_MAX));
  if (ShowsCode(code)) {
    // Merged in a copy and set back as a whole; the file is then written from ChartBars, so it
    // holds the bars the chart ended up with.
    std::vector<TBarRecord> held = ChartBars;
    series.Position = MergeBarsIntoArray(bars, held);
    SetChartBars(std::move(held));
    SaveFile(*file, RecordsToBytes(ChartBars));
  } else {
    // Another code's bars go into its own file; the chart keeps what it shows.
    EnsureFolder(*file);
    // Position takes the merge's result in both branches, so the bookkeeping advances alike
    // whether or not the code is shown.
    series.Position = MergeBarsIntoFile(bars, *file);
  }
  series.Ready = 1;
  context.Sink.pcFileArrived(1, code, LowRangeEnd(request));
}

void HandleMinuteBarsReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context) {
  const int32_t code = request.Code;
  if (!IsValidCodeIndex(code)) return;
  // The stream keeps its 4-byte date, which the merge below needs along with the trades: 64 bytes
  // are the date and three trades.
  const std::string_view stream = WholeRecords(reply, kTradeBytes, kDateHeaderBytes, request);
  // The date alone carries no trade.
  if (IgnoredAsShort(stream.size() > kDateHeaderBytes ? stream : std::string_view{}, request)) return;
  auto file = OneMinFilePath(CurrentSiteName, code);
  if (!file) {
    LogIgnoredReply(ccMinuteBars, code, "站点或代码不能作为文件名");
    return;
  }
  // A failed merge sends no notice, so the page is not told of bars that were not stored.
  if (!MergeMinuteTradesIntoFile(stream, *file)) return;
  context.Sink.pcFileArrived(1, code);
}

// Three destinations: a comparison file for downloads and waiting comparisons, the NewDataMode
// base file in view mode, and otherwise the chart alone, without a file.
void HandleComparisonReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context) {
  const int32_t code = request.Code;
  if (!IsValidCodeIndex(code)) return;
  const std::string_view bars = WholeRecords(reply, kBarBytes, 0, request);
  if (IgnoredAsShort(bars, request)) return;
  TSeriesRequestState& series = SeriesRequestState[static_cast<size_t>(code)];

  if (context.Settings.NewDataDownMode() || ComparisonAwaits(code)) {
    std::string out;
    int32_t count = 0;
    BuildComparisonFile(request.Account, bars, out, 5, count);
    SaveFile(ProgramFile(MuchMarketName(code, ".Much")), out);
    return;
  }

  if (NewDataViewMode) {
    // Not a comparison series in this mode: nothing is stored, but the request is answered.
    if (request.Account < 1 || request.Account > 3) {
      series.Ready = 1;
      return;
    }
    auto codeText = CodeText(code, ccComparisonData);
    if (!codeText) return;
    auto file = NewDataModeFile(*codeText, ".OneMin");
    auto dayFile = NewDataModeFile(*codeText, ".OneMin", TradingDayOfCode(code));
    if (!file || !dayFile) return;
    // The base file is stored for any valid code, even one not on the chart; only the drawing
    // below depends on what is shown.
    SaveFile(*file, bars);
    series.Received = series.Position;
    series.Ready = 1;
    if (!ShowsCode(code)) return;
    SetChartBars({});
    if (CurrentPeriodKind == 5) {
      // The base bars are followed by the trading day's own file, the same order the trade reply
      // uses when it rebuilds this chart.
      const std::string joined = std::string(bars) + ReadBarFileTail(*dayFile);
      LoadPeriodBars(5, 1, joined);
      context.Sink.pcFileArrived(1, code, LowRangeEnd(request));
    }
    return;
  }

  // Returns before the request state is touched, so a late series of the other length does not
  // mark the chart's own request as answered.
  if (OtherShortPeriod(request.Account)) return;
  series.Received = series.Position;
  series.Ready = 1;
  if (CurrentPeriodKind == 5 && ShowsCode(code)) {
    LoadComparisonBars(request.Account, bars, 5);
    context.Sink.pcFileArrived(1, code, LowRangeEnd(request));
  }
}

void HandlePriceStatsReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context) {
  const int32_t code = request.Code;
  if (!IsValidCodeIndex(code)) return;
  const std::string_view records = WholeRecords(reply, kPriceStatBytes, 0, request);
  if (IgnoredAsShort(records, request)) return;
  auto codeText = CodeText(code, ccPriceStats);
  if (!codeText) return;
  // Filed under the code's trading day rather than the calendar day, within the site's folder.
  auto file = SiteFile(std::to_string(TradingDayOfCode(code)) + "\\" + *codeText + ".prs");
  if (!file) return;
  // Each reply replaces the whole file, and the page is told only once it is written.
  if (!SaveFile(*file, records)) return;
  context.Sink.pcFileArrived(1, code);
}

}  // namespace qerno::channel
