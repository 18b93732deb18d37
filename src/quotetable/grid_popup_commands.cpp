/*
 * Carries out the pop-up commands of a quote table on a TPricesGrid and on the shared
 * current-instrument state of the channel namespace. Showing a report queues a data request,
 * stores the day or period on the grid and then switches its mode; that mode later tells the
 * large-trade filter which columns to use. Typed text goes through parsers that return nullopt for
 * bad input, so a caller parses first and passes on only a checked date or minimum. The exports
 * wrap the grid's own text and HTML output.
 */
#include "quotetable/grid_popup_commands.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/string_helpers.h"
#include "quotetable/prices_grid.h"

namespace qerno::quotetable {

namespace {

constexpr int32_t kBarVolumeCol = 6;
constexpr int32_t kBarLastCol = 8;
constexpr int32_t kTickVolumeCol = 3;
constexpr int32_t kTickLastCol = 11;

bool CurrentCodeListed() { return channel::CurrentCodeIndex >= 0 && channel::CurrentCodeIndex < channel::CodeCount; }

// A data request for the current instrument, waiting for the main timer.
void QueueForCurrentCode(int16_t type, int32_t subArgument) {
  // With no listed instrument nothing is queued, yet the callers still switch the grid's mode.
  if (!CurrentCodeListed()) return;
  channel::TTcpRequest request = channel::MakeTcpRequest(type, channel::CurrentCodeIndex);
  request.SubArg = subArgument;
  channel::SendTcpRequest(request, true);
}

// A whole number of the text; nullopt for anything else, a number beyond 64 bits included.
std::optional<int64_t> ParseWhole(std::string_view text) {
  const std::string_view trimmed = channel::TrimText(text);
  if (trimmed.empty()) return std::nullopt;
  // from_chars accepts a leading minus but no plus, so a plus is stepped over here.
  size_t start = trimmed.front() == '+' ? 1 : 0;
  int64_t value = 0;
  const char* end = trimmed.data() + trimmed.size();
  const auto [at, ec] = std::from_chars(trimmed.data() + start, end, value);
  // Parsing must stop exactly at the end: "12.5" stops at the point and is refused, as is a lone
  // "+".
  if (ec != std::errc() || at != end) return std::nullopt;
  return value;
}

}  // namespace

bool OwnListCodeAllowed(int32_t code) {
  // The range test comes first because the code indexes CodeTable below.
  if (code < 0 || code >= channel::CodeCount || !channel::IsValidCodeIndex(code)) return false;
  // The table holds GBK, so the name is converted before it is compared with the literals; trimmed
  // is a view into this string.
  const std::string name = platform::GbkToUtf8(channel::FixedText(channel::CodeTable[static_cast<size_t>(code)].Name));
  const std::string_view trimmed = channel::TrimText(name);
  return !trimmed.empty() && trimmed != "保留" && trimmed != "新增加";
}

bool OwnListItemEnabled(std::string_view layoutFile) {
  // The name may come with the list folder in front of it.
  const size_t cut = layoutFile.find_last_of("\\/");
  const std::string_view name = cut == std::string_view::npos ? layoutFile : layoutFile.substr(cut + 1);
  // A path that ends in a separator leaves an empty name and is refused too.
  return !name.empty() && name != kOwnListFile;
}

void ShowListReport(TPricesGrid& grid, int tag, int groupIndex) {
  // Clears the day left by ShowHistoryDay; 0 goes with the sub-argument 0 of the trade requests
  // below.
  grid.DayDate = 0;
  switch (tag) {
    case kReportTrades:
    case kReportMinuteTrades:
      QueueForCurrentCode(tag == kReportTrades ? channel::ccTradeData : channel::ccMinuteTradeData, 0);
      grid.SetMode(tag);
      break;
    case kReportDayBars:
      channel::CurrentPeriodKind = 0;
      channel::CurrentPeriodLength = 0;
      QueueForCurrentCode(channel::ccDayBars, 0);
      grid.UserPeriod = groupIndex;
      grid.SetMode(0);
      break;
    case kReportMinuteBars:
      channel::CurrentPeriodKind = 4;
      // This request bypasses QueueForCurrentCode, so it needs its own check of the index.
      if (CurrentCodeListed()) channel::RequestKLineHistory(4, channel::CurrentCodeIndex, 1, 120);
      // A period of no 5-minute units would name no period file.
      grid.UserPeriod = std::max(groupIndex, 1);
      grid.SetMode(1);
      break;
    case kReportSaveEdits:
      // The lists show the bar files as read; there are no edits to keep.
      grid.SetMode(kReportSaveEdits);
      break;
    default: break;
  }
}

std::optional<int32_t> ParseHistoryDate(std::string_view text) {
  if (text.size() != 8 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int32_t date = 0;
  // The result needs no check: eight digits are at most 99999999, which fits 32 bits.
  std::from_chars(text.data(), text.data() + text.size(), date);
  const std::chrono::year_month_day day{std::chrono::year(date / 10000), std::chrono::month(date / 100 % 100),
                                        std::chrono::day(date % 100)};
  // 20240229 splits into 2024, 2 and 29 and passes, while 20230229 fails ok(). Year 0 is valid to
  // chrono, hence the separate test.
  if (!day.ok() || date / 10000 < 1) return std::nullopt;
  return date;
}

void ShowHistoryDay(TPricesGrid& grid, bool minuteTrades, int32_t date) {
  QueueForCurrentCode(minuteTrades ? channel::ccMinuteTradeData : channel::ccTradeData, date);
  grid.DayDate = date;
  grid.SetMode(minuteTrades ? kReportMinuteTrades : kReportTrades);
}

std::optional<int64_t> ParseTradeMinimum(std::string_view text) {
  const std::optional<int64_t> value = ParseWhole(text);
  // Refusing negatives keeps the -1 of VolumeOfCell below every accepted minimum, so rows without
  // a readable volume drop out.
  if (!value || *value < 0) return std::nullopt;
  return value;
}

int64_t VolumeOfCell(std::string_view text) { return ParseWhole(text).value_or(-1); }

// Compacts the rows in place. With volumes 5, 50, 70 in rows 1 to 3 and a minimum of 50, row 2
// moves to 1 and row 3 to 2, row 3 is blanked, and the row count becomes 3 with the heading.
std::optional<int32_t> FilterLargeTrades(TPricesGrid& grid, int64_t minimum) {
  int32_t volumeCol = 0, lastCol = 0;
  switch (grid.Mode) {
    case 0:
    case 1:
      volumeCol = kBarVolumeCol;
      lastCol = kBarLastCol;
      break;
    case 2:
    case 3:
      volumeCol = kTickVolumeCol;
      lastCol = kTickLastCol;
      break;
    default: return std::nullopt;
  }
  // A table narrower than its report has no cells beyond its columns to move.
  lastCol = std::min(lastCol, grid.ColCount() - 1);
  const int32_t rows = grid.RowCount();
  int32_t kept = 0;
  grid.BeginUpdate();
  for (int32_t row = 1; row < rows; ++row) {
    // Without a volume column every row reads as -1.
    const int64_t volume = volumeCol < grid.ColCount() ? VolumeOfCell(grid.Cells(volumeCol, row)) : -1;
    if (volume < minimum) continue;
    ++kept;
    if (kept == row) continue;
    // kept never exceeds row, so a copy overwrites only rows already examined.
    for (int32_t col = 0; col <= lastCol; ++col) grid.SetCells(col, kept, grid.Cells(col, row));
  }
  // The rows given up hold nothing a later, longer list could show by mistake.
  for (int32_t row = kept + 1; row < rows; ++row) {
    for (int32_t col = 0; col <= lastCol; ++col) grid.SetCells(col, row, "");
  }
  grid.EndUpdate();
  grid.SetRowCount(kept + 1);
  return kept;
}

std::string GridExportText(const TPricesGrid& grid, char separator) { return grid.GridToText(separator); }

std::string GridExportHtml(TPricesGrid& grid) {
  // Caption and border stay set on the grid after the export, which is why it is not const here.
  grid.HtmlCaption = kHtmlExportCaption;
  grid.HtmlBorder = 0;
  return std::string("<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>") + kHtmlExportCaption +
         "</title></head>\r\n<body>\r\n" + grid.GridToHtmlTable() + "</body></html>\r\n";
}

}  // namespace qerno::quotetable
