/*
 * Loads composite instruments from their files into reserved slots of the code table and computes
 * their prices from two leg prices. LoadCompositeCodes fills CompositeCodes, slotNames and the
 * CodeTable entries in parallel, so one slot number links all three. EvalCompositePrice then
 * scales the leg prices to real numbers, runs the slot's expression through the caller's parser
 * and scales the result back to an integer. The first price of a composite without a stored
 * decimal count fixes that count for the run, so evaluating also changes state.
 */
#include "quotechannel/store/composite.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <map>
#include <system_error>
#include <vector>

#include "formula/md_parser.h"
#include "platform/app_paths.h"
#include "platform/delphi_format.h"
#include "platform/text_codec.h"
#include "quotechannel/store/history_files.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::channel {

namespace fs = std::filesystem;

std::array<TCompositeCode, kCompositeSlotCount> CompositeCodes{};

namespace {

// Decimal counts decided during the run, by composite file name: once a price was shown
// with a count it keeps it, even when a reload moves the composite to another slot.
std::map<std::string, int32_t> decidedDecimals;
// File name of each loaded slot.
std::array<std::string, kCompositeSlotCount> slotNames;

bool IsStoredDecimals(int32_t d) { return d >= 1 && d <= 6; }

// A negative n divides instead: 2 gives 100, -2 gives 0.01.
long double PowerOfTen(int n) {
  long double r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  for (int i = 0; i > n; --i) r /= 10;
  return r;
}

// Digits after the decimal point of the shortest general text of x, at most 4.
int32_t CountDecimals(long double x) {
  std::string text = platform::FloatToStr(static_cast<double>(x));
  auto dot = text.find('.');
  if (dot == std::string::npos) return 0;
  int32_t count = 0;
  for (size_t i = dot + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++count;
  return std::min(count, 4);
}

}  // namespace

bool IsUsableLeg(int32_t leg) { return leg >= 1 && leg <= kMaxCodeIndex; }

// Clears only the map; counts already written to CompositeCodes and CodeTable stay until the
// composites are loaded again.
void ResetCompositeDecimals() { decidedDecimals.clear(); }

int LoadCompositeCodes() {
  std::vector<std::string> names;
  ListFileNames("MCODE\\*.COD", &names);
  if (names.size() > static_cast<size_t>(kCompositeSlotCount)) names.resize(kCompositeSlotCount);
  CompositeCodes.fill(TCompositeCode{});
  slotNames.fill(std::string{});
  int n = 0;
  for (const auto& name : names) {
    fs::path file = platform::AppPath("MCODE\\" + ListedFileName(name, ".COD"));
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) continue;  // gone since the listing: no slot used
    std::string bytes = ReadFileHead(file, sizeof(TCompositeCode));
    TCompositeCode record{};
    // A file shorter than the record leaves the remaining fields zero.
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    auto known = decidedDecimals.find(name);
    // A valid count in the file wins over one decided earlier in the run.
    if (known != decidedDecimals.end() && !IsStoredDecimals(record.Decimals)) {
      record.Decimals = known->second;
    }

    const int slot = kFirstCompositeIndex + n;
    TCodeEntry& entry = CodeTable[static_cast<size_t>(slot)];
    // Only an ordinary instrument losing its slot is logged; a composite left there by an earlier
    // load is replaced silently.
    if (entry.Kind != kCompositeKind && (entry.Name[0] != 0 || entry.Code[0] != 0)) {
      AppendDailyLog("composite " + name + " replaces code " + std::to_string(slot) + " (" +
                     platform::GbkToUtf8(platform::FixedField(entry.Code, sizeof entry.Code)) + ")");
    }
    entry = TCodeEntry{};
    std::string shortName = platform::FixedField(record.Name, sizeof record.Name);
    std::memcpy(entry.Name, shortName.data(), shortName.size());
    std::string_view code6 = platform::CutGbk(shortName, 6);
    std::memcpy(entry.TradeCode, code6.data(), code6.size());
    std::memcpy(entry.Code, code6.data(), code6.size());
    // The composite trades in leg A's session, so leg A must already be in CodeTable; with an
    // unusable leg the minutes stay 0.
    if (IsUsableLeg(record.LegA)) {
      const TCodeEntry& legA = CodeTable[static_cast<size_t>(record.LegA)];
      entry.OpenMinute = legA.OpenMinute;
      entry.BreakStartMinute = legA.BreakStartMinute;
      entry.BreakEndMinute = legA.BreakEndMinute;
      entry.CloseMinute = legA.CloseMinute;
    }
    entry.Kind = kCompositeKind;
    // A count outside what prices can show is not a count: decided at the first price.
    entry.Decimals = static_cast<uint8_t>(IsStoredDecimals(record.Decimals) ? record.Decimals : 0);
    CompositeCodes[static_cast<size_t>(n)] = record;
    slotNames[static_cast<size_t>(n)] = name;
    // Advances only for a file that was loaded, which keeps the used slots contiguous.
    ++n;
  }
  return n;
}

int32_t EvalCompositePrice(charts::TMDParser& parser, int codeIndex, int32_t priceA,
                           int32_t priceB) {
  if (codeIndex < kFirstCompositeIndex || codeIndex > kLastCompositeIndex) return 0;
  const size_t slot = static_cast<size_t>(codeIndex - kFirstCompositeIndex);
  TCompositeCode& record = CompositeCodes[slot];
  // Also stops slots that were not loaded, whose legs are 0.
  if (!IsUsableLeg(record.LegA) || !IsUsableLeg(record.LegB)) return 0;
  std::string expression(
      TrimText(platform::FixedField(record.Expression, sizeof record.Expression)));
  if (expression.empty()) return 0;
  long double x = 0;
  try {
    // A series evaluates the same expression for every bar: parse it once.
    const std::string text = platform::GbkToUtf8(expression);
    if (parser.Expression() != text || parser.ParserError()) parser.SetExpression(text);
    if (parser.ParserError()) return 0;
    // Leg prices are integers in the leg's own decimals: 12345 with 2 decimals becomes 123.45.
    parser.A = priceA / PowerOfTen(CodeTable[static_cast<size_t>(record.LegA)].Decimals);
    parser.B = priceB / PowerOfTen(CodeTable[static_cast<size_t>(record.LegB)].Decimals);
    x = parser.Value();
    if (parser.CalcError()) return 0;
  } catch (...) {
    return 0;
  }
  if (!std::isfinite(x)) return 0;

  const std::string& name = slotNames[slot];
  auto decided = decidedDecimals.find(name);
  int32_t decimals = 0;
  if (IsStoredDecimals(record.Decimals)) {
    decimals = record.Decimals;
  } else if (decided != decidedDecimals.end()) {
    decimals = decided->second;
  } else {
    decimals = CountDecimals(x);
  }
  record.Decimals = decimals;
  decidedDecimals[name] = decimals;
  CodeTable[static_cast<size_t>(codeIndex)].Decimals = static_cast<uint8_t>(decimals);

  // With 123.45 - 100.20 = 23.25 as the first price the count becomes 2 and the result 2325; a
  // later 23.5 gives 2350.
  long double scaled = x * PowerOfTen(decimals);
  if (!std::isfinite(scaled)) return 0;
  long double rounded = std::nearbyintl(scaled);  // ties to even, as the display rounds
  // Checked before the cast, because converting a value outside the integer's range is undefined.
  if (rounded < INT32_MIN || rounded > INT32_MAX) return 0;
  return static_cast<int32_t>(rounded);
}

}  // namespace qerno::channel
