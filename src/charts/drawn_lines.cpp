/*
 * Converts drawn lines to and from their file form and names the file they live in. Values pass
 * through ToExtended and FromExtended, which build the 80-bit format byte by byte and so do not
 * depend on the size of long double. Anchors carry a mark that tells whether their overshoot field
 * can be believed. DrawnLinePath refuses bad input with nullopt, and the remaining functions word
 * the messages about failed saves and compare anchor bars.
 */
#include "charts/drawn_lines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "charts/indicator_set.h"
#include "platform/app_paths.h"

namespace qerno::charts {

namespace {

constexpr uint8_t kOvershootMark[2] = {'Q', 'L'};
constexpr int kExtendedBias = 16383;

}  // namespace

// Zero, infinities, NaNs and exponents outside the normal range all become ten zero bytes. For
// -2.5, frexp gives 0.625 and exponent 2, so the field is 16384, the top mantissa byte 0xA0 and
// the last two bytes 00 C0.
std::array<uint8_t, 10> ToExtended(long double value) {
  std::array<uint8_t, 10> out{};
  if (!std::isfinite(value) || value == 0) return out;
  const bool negative = std::signbit(value);
  int exponent = 0;
  const long double fraction = std::frexp(std::fabs(value), &exponent);  // 0.5 <= f < 1
  const int field = exponent - 1 + kExtendedBias;
  if (field <= 0 || field >= 0x7FFF) return out;  // far below or above any chart value
  // The fraction is at least 0.5, so bit 63 is set, as FromExtended demands of normal numbers.
  const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
  for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(mantissa >> (8 * i));
  out[8] = static_cast<uint8_t>(field & 0xFF);
  out[9] = static_cast<uint8_t>(((field >> 8) & 0x7F) | (negative ? 0x80 : 0));
  return out;
}

std::optional<long double> FromExtended(std::span<const uint8_t, 10> bytes) {
  uint64_t mantissa = 0;
  for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | bytes[static_cast<size_t>(i)];
  const int field = ((bytes[9] & 0x7F) << 8) | bytes[8];
  const bool negative = (bytes[9] & 0x80) != 0;
  if (field == 0x7FFF) return std::nullopt;                       // infinity or NaN
  if (field != 0 && (mantissa >> 63) == 0) return std::nullopt;  // no integer bit: no number
  // The mantissa is read as an integer, hence the extra 63; a zero field shares the exponent of
  // field 1.
  const int exponent = (field == 0 ? 1 : field) - kExtendedBias - 63;
  const long double value = std::ldexp(static_cast<long double>(mantissa), exponent);
  // Where long double is narrower than 80 bits, a large stored value overflows to infinity here.
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

void SetAnchor(TDrawnLineAnchor& anchor, int32_t x, long double value, int32_t overshoot) {
  // Clears the unused bytes too, so no stray memory reaches the file.
  std::memset(&anchor, 0, sizeof anchor);
  anchor.X = x;
  const auto bytes = ToExtended(value);
  std::memcpy(anchor.Value, bytes.data(), bytes.size());
  std::memcpy(anchor.OvershootMark, kOvershootMark, sizeof kOvershootMark);
  anchor.Overshoot = std::clamp(overshoot, 0, kMaxAnchorOvershoot);
}

int32_t AnchorOvershoot(const TDrawnLineAnchor& anchor) {
  if (std::memcmp(anchor.OvershootMark, kOvershootMark, sizeof kOvershootMark) != 0) return 0;
  // Clamped on reading as well, since the bytes of a file may hold any number.
  return std::clamp(anchor.Overshoot, 0, kMaxAnchorOvershoot);
}

std::vector<TDrawnLineRecord> DrawnLineRecordsFromBytes(std::string_view bytes) {
  // The division drops a partial tail: 300 bytes give two records and leave 36 unread.
  std::vector<TDrawnLineRecord> records(bytes.size() / kDrawnLineRecordSize);
  if (!records.empty()) std::memcpy(records.data(), bytes.data(), records.size() * kDrawnLineRecordSize);
  return records;
}

std::optional<std::filesystem::path> DrawnLinePath(int32_t codeIndex, std::string_view setName, int periodType,
                                                   int32_t periodN, int intradayPeriodUnits) {
  if (codeIndex < 0 || codeIndex > 10000 || !IsSafeSetName(setName)) return std::nullopt;
  std::string code = std::to_string(codeIndex);
  // Code 12 becomes "0012", while 10000 keeps its five digits.
  if (code.size() < 4) code.insert(0, 4 - code.size(), '0');
  std::string length;
  if (periodType == 5) {
    // For valid lengths, 30 units are 60 seconds and give "1"; 45 units give "90s". Doubling in 64
    // bits keeps a large count from overflowing.
    if (intradayPeriodUnits < 1) return std::nullopt;
    // Units are 2 seconds; whole minutes keep the names older files have.
    length = intradayPeriodUnits % 30 == 0 ? std::to_string(intradayPeriodUnits / 30)
                                           : std::to_string(static_cast<int64_t>(intradayPeriodUnits) * 2) + "s";
  } else {
    if (periodN < 1) return std::nullopt;
    length = std::to_string(periodN);
  }
  return platform::AppPath("DrawLineData\\" + code + "\\" + std::string(setName) + "\\" +
                           std::to_string(periodType) + "\\" + length + ".dat");
}

namespace {
// The file as the user finds it: below the program folder when it is there.
std::string ShownPath(const std::filesystem::path& file) {
  // Compares the path text only, without touching the disk. The result is empty when no relative
  // form exists, and starts with ".." for a file outside the folder; both show the full path.
  const std::filesystem::path below = file.lexically_relative(platform::ExeFolder());
  if (below.empty() || *below.begin() == "..") return file.string();
  return below.generic_string();
}
}  // namespace

std::string DrawnLinesRefusedText(const std::filesystem::path& file) {
  return "画线文件 " + ShownPath(file) + " 过大或无法读取，已原样保留；图上的画线不会写入该文件，图形重新计算后即不再显示。";
}

std::string DrawnLinesNotWrittenText(const std::filesystem::path& file) {
  return "画线未能保存到 " + ShownPath(file) + "，图形重新计算后即不再显示。";
}

// Equality is exact, and open interest, amount and settlement may differ. The chart's
// kAnchorFields lists the same prices and volume, so a field added here must be added there.
bool SameAnchorBar(const channel::TBarRecord& a, const channel::TBarRecord& b) {
  return a.TimeKey == b.TimeKey && a.OpenPrice == b.OpenPrice && a.HighPrice == b.HighPrice &&
         a.LowPrice == b.LowPrice && a.ClosePrice == b.ClosePrice && a.BarVolume == b.BarVolume;
}

}  // namespace qerno::charts
