/*
 * Prepares a comparison of several instruments, from picking them to filling the shared comparison
 * tables. ChooseCategory lists candidates and Select copies them to the chosen list; Run checks
 * that list, removes the files of the last comparison, sends the requests and starts a wait. Tick
 * has to be called repeatedly: it looks for the reply files and, once they are there for every
 * code, imports them and reports the plan to the host. Instruments travel through both lists as
 * "code-name" text, so CodeOfLine must be able to read what LineOf writes. ComparisonAwaited,
 * shared with the channel, holds codes only while a wait runs.
 */
#include "pagemodules/comparison_setup.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>
#include <span>
#include <system_error>

#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "charts/intraday_lines.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/subscriptions.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/composite_series.h"
#include "quotechannel/store/file_blocks.h"
#include "quotechannel/store/history_files.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/string_helpers.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::pagemodules {

namespace fs = std::filesystem;
namespace ch = qerno::channel;

namespace {

// Both are positions in ComparisonPeriods, so a change to the order of that table must be made
// here too.
constexpr int kOneMinuteChoice = 3;
constexpr int kThreeMinuteChoice = 4;
constexpr int kLastAxisMinute = ch::kIntradayMinuteCount - 1;
constexpr int32_t kRangeLimit = 40000;

fs::path FolderPath() { return platform::AppPath(kComparisonFolder); }

fs::path CodeFile(int code, const char* extension) {
  return FolderPath() / (std::to_string(code) + extension);
}

bool Exists(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec);
}

std::string Trimmed(const char* field, size_t width) {
  return std::string(ch::TrimText(platform::FixedField(field, width)));
}

// Whether an instrument can be listed: a slot of the loaded table with a name and a code.
bool Listable(int code) {
  // Codes also come from category files, so the bound is the smaller of the loaded count and the
  // table's slots; a larger code never reaches the index below.
  if (code < 0 || code >= std::min<int>(ch::CodeCount, ch::kCodeSlots)) return false;
  const ch::TCodeEntry& e = ch::CodeTable[static_cast<size_t>(code)];
  return !Trimmed(e.Name, sizeof e.Name).empty() && !Trimmed(e.Code, sizeof e.Code).empty();
}

std::string LineOf(int code) {
  const ch::TCodeEntry& e = ch::CodeTable[static_cast<size_t>(code)];
  return ch::PadIntLeft(code, 4) + "-" + platform::GbkToUtf8(platform::FixedField(e.Name, sizeof e.Name));
}

bool MinuteChoice(int choice) { return choice == kOneMinuteChoice || choice == kThreeMinuteChoice; }

// A table holds at most kMaxChartBars: the newest are kept.
void KeepNewest(std::vector<ch::TBarRecord>& bars) {
  if (bars.size() > ch::kMaxChartBars) bars.erase(bars.begin(), bars.end() - ch::kMaxChartBars);
}

// The newest whole bars of a bar file, at most kMaxChartBars of them: a partial record
// at the end is not a bar.
std::vector<ch::TBarRecord> NewestBars(const fs::path& file) {
  const int64_t size = ch::FileSizeOf(file);
  if (size < static_cast<int64_t>(sizeof(ch::TBarRecord))) return {};
  const int64_t whole = size / static_cast<int64_t>(sizeof(ch::TBarRecord));
  // The read starts at the first bar to keep: with 10 whole bars and a limit of 4 it would skip 6
  // bars and read the last 4.
  const int64_t count = std::min<int64_t>(whole, static_cast<int64_t>(ch::kMaxChartBars));
  std::vector<ch::TBarRecord> bars(static_cast<size_t>(count));
  std::span<std::byte> buffer(reinterpret_cast<std::byte*>(bars.data()), bars.size() * sizeof(ch::TBarRecord));
  ch::ReadFileBlock(file, (whole - count) * static_cast<int64_t>(sizeof(ch::TBarRecord)), buffer);
  return bars;
}

// 40000 becomes 32767 and -40000 becomes -32768, where a plain cast would wrap to the other sign.
int16_t Saturated16(int64_t value) { return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }

}  // namespace

// A row's position is the choice that Run takes and stores. After the label come the period type,
// its N and the request type. For the trend choice Run uses the page's current period instead of
// the row's.
const std::vector<TComparisonPeriod>& ComparisonPeriods() {
  static const std::vector<TComparisonPeriod> periods = {
      {"日线", 0, 0, 21},    {"周线", 1, 1, 21},    {"月线", 2, 2, 21},     {"1分钟", 5, 1, 20},
      {"3分钟", 5, 3, 20},   {"5分钟", 4, 1, 22},   {"10分钟", 4, 2, 22},   {"15分钟", 4, 3, 22},
      {"30分钟", 4, 6, 22},  {"60分钟", 4, 12, 22}, {"120分钟", 4, 24, 22}, {"季线", 7, 7, 21},
      {"年线", 6, 6, 21},    {"当日走势", -1, 0, 16},
  };
  return periods;
}

int32_t PagePeriodLength(int32_t periodType, int32_t n) {
  // The request's N names the server's period; a page length of 2 or more would move the
  // drawn-line files of a day, week or month chart.
  if (periodType == 4 || periodType == 5) return n;
  // Days keep 0 and weeks 1, while the 2 of months, the 7 of quarters and the 6 of years all
  // become 1.
  return std::min<int32_t>(n, 1);
}

// "12-ABC" gives 12. The digits must reach right up to the first dash, so "12 -ABC" gives -1, as
// does a line that starts with a dash; later dashes belong to the name.
int CodeOfLine(std::string_view line) {
  const size_t dash = line.find('-');
  if (dash == std::string_view::npos || dash == 0) return -1;
  int code = -1;
  auto [end, ec] = std::from_chars(line.data(), line.data() + dash, code);
  if (ec != std::errc() || end != line.data() + dash || !ch::IsValidCodeIndex(code)) return -1;
  return code;
}

void TComparisonHost::SendRequest(const ch::TTcpRequest& request) { ch::SendTcpRequest(request, true); }
void TComparisonHost::Subscribe(int codeIndex) { ch::Subscribe(codeIndex); }
void TComparisonHost::SendSubscription() { ch::SendSubscription(this); }
bool TComparisonHost::Protocol20() const { return ch::Run20ServerCAP; }

void TComparisonSetupModel::LoadCategories() {
  ch::ListFileNames(platform::AppPath("CodeType"), "*.Type", &categories_);
  // ChooseCategory takes index 0 for the whole table, so this line has to stay in front of the
  // file names.
  categories_.insert(categories_.begin(), kAllKindsLine);
}

void TComparisonSetupModel::ChooseCategory(int index) {
  // The list is filled in one go: with no events let through while it fills, a second
  // click or a close can't run inside the fill.
  source_.clear();
  // An index outside the list leaves the source list empty.
  if (index < 0 || static_cast<size_t>(index) >= categories_.size()) return;
  if (index == 0) {
    for (int code = 0; code < ch::kCodeSlots; ++code) {
      if (Listable(code)) source_.push_back(LineOf(code));
    }
    return;
  }
  std::error_code ec;
  fs::create_directories(platform::AppPath("CodeType"), ec);
  const std::string file = ch::ListedFileName(categories_[static_cast<size_t>(index)], ".Type");
  // Reads at most four times as many two-byte codes as the table has slots, which bounds the work
  // for an oversized file.
  const std::string bytes = ch::ReadFileHead(platform::AppPath("CodeType") / file, 2 * ch::kCodeSlots * 4);
  std::set<int> seen;
  for (size_t at = 0; at + 2 <= bytes.size(); at += 2) {
    // Low byte first: bytes 0x2C 0x01 give 44 + 256 = 300. Without the casts a byte from 0x80 up
    // could turn negative. An odd last byte is left out by the loop's condition.
    const int code = static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8);
    // A code listed twice in the file appears once, at its first place.
    if (Listable(code) && seen.insert(code).second) source_.push_back(LineOf(code));
  }
}

void TComparisonSetupModel::Select(const std::vector<int>& sourceLines, int chosenSelected) {
  std::vector<int> picked;
  for (int line : sourceLines) {
    if (line >= 0 && static_cast<size_t>(line) < source_.size()) picked.push_back(line);
  }
  // The pick is taken whole or refused whole. Lines already chosen count as well: if the limit
  // were 6, 4 chosen and 3 picked would be refused even with a duplicate among the 3.
  if (chosen_.size() > static_cast<size_t>(kMaxComparedCodes - 1) ||
      picked.size() + chosen_.size() >= static_cast<size_t>(kMaxComparedCodes + 1)) {
    host_.Status(kTooManyStatus);
    return;
  }
  for (int line : picked) {
    host_.Status("");
    const std::string& text = source_[static_cast<size_t>(line)];
    if (std::find(chosen_.begin(), chosen_.end(), text) != chosen_.end()) {
      host_.Status(kAlreadyChosenStatus);
      host_.Beep();
      continue;
    }
    // Only a selection from row 1 on inserts; otherwise the line goes to the end. A new pick
    // therefore never displaces the first code, whose bars the others are aligned to.
    if (chosenSelected > 0 && static_cast<size_t>(chosenSelected) < chosen_.size()) {
      chosen_.insert(chosen_.begin() + chosenSelected, text);
    } else {
      chosen_.push_back(text);
    }
  }
}

void TComparisonSetupModel::Unselect(const std::vector<int>& chosenLines) {
  std::vector<int> lines = chosenLines;
  // Erasing from the highest row down keeps the remaining row numbers valid. Repeats are dropped
  // first, since a second erase of row 3 would remove the row that had moved into its place.
  std::sort(lines.rbegin(), lines.rend());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  for (int line : lines) {
    if (line >= 0 && static_cast<size_t>(line) < chosen_.size()) chosen_.erase(chosen_.begin() + line);
  }
}

// Returns the row to select afterwards, or -1 for an empty list. An invalid selection counts as
// row 0, which can't move up.
int TComparisonSetupModel::MoveUp(int selected) {
  if (chosen_.empty()) return -1;
  if (selected < 0 || static_cast<size_t>(selected) >= chosen_.size()) selected = 0;
  if (selected > 0) {
    std::swap(chosen_[static_cast<size_t>(selected)], chosen_[static_cast<size_t>(selected - 1)]);
    --selected;
  }
  return selected;
}

int TComparisonSetupModel::MoveDown(int selected) {
  if (chosen_.empty()) return -1;
  // Row 0 stands in for an invalid selection here too, but it can move: with A, B and no selection
  // the list becomes B, A and the result is 1.
  if (selected < 0 || static_cast<size_t>(selected) >= chosen_.size()) selected = 0;
  if (static_cast<size_t>(selected) + 1 < chosen_.size()) {
    std::swap(chosen_[static_cast<size_t>(selected)], chosen_[static_cast<size_t>(selected + 1)]);
    ++selected;
  }
  return selected;
}

bool TComparisonSetupModel::Run(int choice) {
  const auto& periods = ComparisonPeriods();
  if (choice < 0 || static_cast<size_t>(choice) >= periods.size()) return false;
  // All checks come before the first change, so a refused run leaves the earlier files, tables and
  // any running wait as they were.
  if (chosen_.size() < 2) {
    host_.Message(kTooFewText, kErrorCaption);
    return false;
  }
  if (chosen_.size() > static_cast<size_t>(kMaxComparedCodes)) {
    host_.Message(kTooManyText, kErrorCaption);
    return false;
  }
  std::vector<int> codes;
  for (const std::string& line : chosen_) codes.push_back(CodeOfLine(line));
  for (size_t i = 0; i < codes.size(); ++i) {
    const int code = codes[i];
    // The test for a negative code has to come first, because the code indexes the table.
    const bool minuteKind = code >= 0 && ch::CodeTable[static_cast<size_t>(code)].Kind >= 1 &&
                            ch::CodeTable[static_cast<size_t>(code)].Kind <= 10;
    if (code < 0 || (MinuteChoice(choice) && !minuteKind)) {
      const std::string name =
          code < 0 ? chosen_[i]
                   : platform::GbkToUtf8(Trimmed(ch::CodeTable[static_cast<size_t>(code)].Name, 251));
      host_.Message(name + kNoMinuteBarsText, kErrorCaption);
      // Points the user at the line that stopped the run.
      host_.SelectChosen(static_cast<int>(i));
      return false;
    }
  }

  // The run button stays off until Tick finishes or times out, or Cancel is called.
  host_.EnableRun(false);
  // Ends an earlier wait first, so no code is awaited while its files are being removed.
  StopWaiting();
  std::error_code ec;
  fs::create_directories(FolderPath(), ec);
  for (auto& bars : ch::ComparisonBars) bars.clear();
  for (auto& minutes : ch::ComparisonMinutes) minutes.fill(ch::TTickRecord{});
  for (const auto& entry : fs::directory_iterator(FolderPath(), ec)) {
    const std::string name = entry.path().filename().string();
    for (const char* mask : {"*.Much", "*.Much1Min", "*.MuchACM"}) {
      // FilesPresent tests only that a file exists, so one left from an earlier run would pass for
      // the new reply.
      if (entry.is_regular_file(ec) && ch::MatchesMask(name, mask)) fs::remove(entry.path(), ec);
    }
  }
  // The lines and the choice are stored before anything is sent, so they are kept even if the wait
  // times out.
  std::string selected;
  for (const std::string& line : chosen_) selected += platform::Utf8ToGbk(line) + "\r\n";
  platform::WriteFileAtomic(FolderPath() / "SelCode.txt", selected);
  platform::IniFile(FolderPath() / "MuchMarket.ini").WriteInteger("SYS", "MuchMarketType", choice);

  const TComparisonPeriod& period = periods[static_cast<size_t>(choice)];
  plan_ = TComparisonPlan{};
  plan_.Trend = choice == kTrendChoice;
  // The trend keeps the period of the page.
  plan_.PeriodType = plan_.Trend ? ch::CurrentPeriodKind : period.PeriodType;
  plan_.N = plan_.Trend ? ch::CurrentPeriodLength : period.N;
  plan_.Codes = codes;
  choice_ = choice;
  // Replies to these requests become the comparison files, whatever the request mode.
  ch::ComparisonAwaited = codes;

  for (size_t i = 0; i < codes.size(); ++i) {
    const int code = codes[i];
    host_.Status(kSendingStatus + chosen_[i]);
    ch::TTcpRequest request{};
    request.Code = code;
    if (plan_.Trend) {
      request.Type = 16;
      host_.SendRequest(request);
      // With 0 here the import may bring the current minute up to date from the live quote.
      charts::DisplayDate = 0;
    } else if (period.PeriodType == 5) {
      request.Account = period.N;
      // Type 20 goes out either way. Without Protocol20 a type 15 request goes ahead of it, built
      // from the same record while its range is still zero.
      if (!host_.Protocol20()) {
        request.Type = 15;
        host_.SendRequest(request);
      }
      request.Type = 20;
      request.RangeStart = -kRangeLimit;
      request.RangeEnd = kRangeLimit;
      host_.SendRequest(request);
      ch::CurrentPeriodKind = 5;
      // The length is in units of 30 per minute: 30 for one minute, 90 for three.
      ch::CurrentPeriodLength = period.N * 30;
      charts::IntradayPeriodUnits = period.N * 30;
    } else {
      request.Type = period.Request;
      if (period.PeriodType == 4) {
        // N isn't part of this request: the 5 to 120 minute choices all send the same one, and
        // their N of 1 to 24 goes only into the page's period length and the plan.
        request.SubArg = 4;
        request.RangeStart = -kRangeLimit;
        request.RangeEnd = kRangeLimit;
      } else {
        request.SubArg = period.N;
      }
      host_.SendRequest(request);
      ch::CurrentPeriodKind = period.PeriodType;
      ch::CurrentPeriodLength = PagePeriodLength(period.PeriodType, period.N);
    }
    // Codes are only collected here; one SendSubscription after the loop covers them all.
    host_.Subscribe(code);
  }
  host_.SendSubscription();
  host_.Status(kSentStatus);
  waiting_ = true;
  ticks_ = 0;
  return true;
}

bool TComparisonSetupModel::FilesPresent(int code) const {
  if (plan_.Trend) return Exists(CodeFile(code, ".MuchACM"));
  // One and three minute bars need two files, the past bars and today's, which the import joins.
  if (MinuteChoice(choice_)) return Exists(CodeFile(code, ".Much")) && Exists(CodeFile(code, ".Much1Min"));
  return Exists(CodeFile(code, ".Much"));
}

void TComparisonSetupModel::Tick() {
  if (!waiting_) return;
  // With a limit of 3, ticks 1 to 3 would look for the files and the fourth would give up without
  // looking.
  if (++ticks_ > kComparisonWaitTicks) {
    StopWaiting();
    host_.EnableRun(true);
    host_.Status(kTimedOutStatus);
    return;
  }
  const bool all = std::all_of(plan_.Codes.begin(), plan_.Codes.end(), [this](int code) { return FilesPresent(code); });
  host_.Status(kDownloadingStatus);
  if (!all) return;
  // The wait ends before the import, so a Tick that comes in during one of the host calls below
  // returns at once and can't import twice.
  StopWaiting();
  host_.EnableRun(true);
  host_.Status(kDownloadedStatus);
  host_.Status(kImportingStatus);
  ImportComparisonData(plan_);
  host_.Status(kImportedStatus);
  // Comes last because the host may draw from the tables as soon as it is told.
  host_.Prepared(plan_);
}

void TComparisonSetupModel::StopWaiting() {
  // The list is shared, so a model that isn't waiting leaves it alone.
  if (waiting_) ch::ComparisonAwaited.clear();
  waiting_ = false;
}

void TComparisonSetupModel::Cancel() {
  if (!waiting_) return;
  StopWaiting();
  host_.EnableRun(true);
}

// Fills one minute table, slot counted from 1, from a received stream. It also clears the shared
// IntradayMinutes and replaces IntradayRecords.
void ImportComparisonTrend(int codeIndex, std::string_view stream, int slot) {
  if (slot < 1 || slot > ch::kComparisonSeriesCount) return;
  ch::TIntradayMinutes& table = ch::ComparisonMinutes[static_cast<size_t>(slot - 1)];
  ch::IntradayMinutes.fill(ch::TTickRecord{});
  auto records = ch::RecordsFromBytes<ch::TTickRecord>(stream);
  // The copy must be taken before the loop, which overwrites the trade minutes in records with
  // axis positions.
  ch::IntradayRecords.assign(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(ch::TTickRecord));
  for (ch::TTickRecord& r : records) {
    // The minute comes from the server: one past the table's end is not a minute of the day.
    const int axis = ch::TradeMinuteToAxis(codeIndex, r.AxisMinute);
    if (axis < 0 || axis > kLastAxisMinute) continue;
    r.AxisMinute = static_cast<uint16_t>(axis);
    // When several records fall in one minute, the last one stays.
    table[static_cast<size_t>(axis)] = r;
  }
  // A temporary graph, used only to get the instrument's axis start and end.
  charts::TEasyGraph axisOf;
  axisOf.CodeIndex = codeIndex;
  charts::SetAxisRange(axisOf);
  // Filling stops at the current minute, so the part of the day still to come stays empty.
  const int now = std::min(axisOf.AxisEnd, ch::TradeMinuteToAxis(codeIndex, ch::CurrentTradeMinute));
  // Each minute without a trade repeats the one before. With records at 5 and 8 and now at 9,
  // minutes 6 and 7 take 5 and minute 9 takes 8. The start is at least 1 because m - 1 is read.
  for (int m = std::max(axisOf.AxisStart, 1); m <= std::min(now, kLastAxisMinute); ++m) {
    ch::TTickRecord& rec = table[static_cast<size_t>(m)];
    if (rec.AxisMinute == 0 || rec.TickVolume == 0) {
      rec = table[static_cast<size_t>(m - 1)];
      rec.AxisMinute = static_cast<uint16_t>(m);
    }
  }
  if (charts::DisplayDate != 0 || !ch::IsValidCodeIndex(codeIndex) || now < 0 || now > kLastAxisMinute) return;
  const ch::TQuoteRecord& q = ch::QuoteTable[static_cast<size_t>(codeIndex)];
  ch::TTickRecord& last = table[static_cast<size_t>(now)];
  // TickVolume is compared with the day's volume, so the quote replaces the record only when it
  // includes later trades.
  if (last.TickVolume < q.Volume) {
    last.TickVolume = q.Volume;
    last.TickOI = q.OpenInterest;
    last.TickLast = q.Last;
    // An empty side has no difference; a wide one saturates rather than changing sign.
    last.BidOffset = q.BidPrice1 == 0 ? 0 : Saturated16(static_cast<int64_t>(q.Last) - q.BidPrice1);
    last.AskOffset = q.AskPrice1 == 0 ? 0 : Saturated16(static_cast<int64_t>(q.AskPrice1) - q.Last);
  }
}

void ImportComparisonData(const TComparisonPlan& plan) {
  // Table i belongs to the plan's code i, so the tables follow the order of the chosen list.
  const size_t count = std::min<size_t>(plan.Codes.size(), ch::kComparisonSeriesCount);
  if (plan.Trend) {
    for (size_t i = 0; i < count; ++i) {
      const int code = plan.Codes[i];
      // Cleared before the file test, so a code without a file shows nothing rather than older
      // data.
      ch::ComparisonMinutes[i].fill(ch::TTickRecord{});
      const fs::path file = CodeFile(code, ".MuchACM");
      if (Exists(file)) {
        // The size read is limited to an average of four records for each minute of the table.
        ImportComparisonTrend(code, ch::ReadFileHead(file, ch::kIntradayMinuteCount * 4 * sizeof(ch::TTickRecord)),
                              static_cast<int>(i + 1));
      }
    }
    ch::ComparisonIndex = -1;
    return;
  }
  std::vector<ch::TBarRecord> base;
  for (size_t i = 0; i < count; ++i) {
    const int code = plan.Codes[i];
    auto& table = ch::ComparisonBars[i];
    table.clear();
    const fs::path file = CodeFile(code, ".Much");
    if (!Exists(file)) continue;
    std::vector<ch::TBarRecord> bars = NewestBars(file);
    // Today's bars are joined only while the instrument is trading. They go after the past ones,
    // so KeepNewest, which cuts at the front, drops the oldest bars.
    if (plan.PeriodType == 5 && ch::InTradingSession(code)) {
      const fs::path today = CodeFile(code, ".Much1Min");
      if (Exists(today)) {
        auto more = NewestBars(today);
        bars.insert(bars.end(), more.begin(), more.end());
        KeepNewest(bars);
      }
    }
    if (i == 0) {
      // Copied before the move below empties bars, as the later series are aligned to base.
      base = bars;
      table = std::move(bars);
    } else {
      ch::AlignBarSeries(base, bars, table);
      KeepNewest(table);
    }
  }
  ch::ComparisonIndex = -1;
}

}  // namespace qerno::pagemodules
