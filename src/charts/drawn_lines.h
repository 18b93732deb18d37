#pragma once
// The drawn-line file ("DrawLineData\<code>\<set>\<period>\<N>.dat"): one 132-byte record
// per line the user drew on a K-line chart, no header. The anchors are stored with the
// bars under them, so that a line finds its bars again after the bar table changed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formula/md_parser.h"
#include "quotechannel/store/kline_records.h"

namespace qerno::charts {

#pragma pack(push, 1)
// One anchor as the file holds it: the layout of a chart point with its value as an
// 80-bit extended real.
struct TDrawnLineAnchor {
  int32_t X;                 // bar index when the line was saved
  uint8_t Unused1[4];
  uint8_t Value[10];         // 80-bit extended, little-endian
  // Older writers left memory here. We keep a mark and the bars the anchor lies right of
  // the last bar (a line drawn into the empty slots keeps its place at the next load).
  uint8_t OvershootMark[2];
  int32_t Overshoot;
};

struct TDrawnLineRecord {
  int32_t Tool;
  TDrawnLineAnchor Anchors[2];
  channel::TBarRecord AnchorBars[2];
};
#pragma pack(pop)

static_assert(sizeof(TDrawnLineAnchor) == 24);
static_assert(offsetof(TDrawnLineAnchor, Value) == 8);
static_assert(offsetof(TDrawnLineAnchor, OvershootMark) == 18);
static_assert(sizeof(TDrawnLineRecord) == 132);
static_assert(offsetof(TDrawnLineRecord, Anchors) == 4);
static_assert(offsetof(TDrawnLineRecord, Anchors) + sizeof(TDrawnLineAnchor) == 28);
static_assert(offsetof(TDrawnLineRecord, AnchorBars) == 52);

inline constexpr size_t kDrawnLineRecordSize = sizeof(TDrawnLineRecord);
// Bars an anchor may lie right of the last bar; a view shows far fewer empty slots.
inline constexpr int32_t kMaxAnchorOvershoot = 15'001;
// Anchor values beyond this are no price any chart shows: such a record is kept in the
// file but not drawn.
inline constexpr long double kMaxAnchorValue = 1e15L;

// The 80-bit extended form of a value, and back. Reading gives nullopt for infinities,
// NaNs and the encodings that are no number.
std::array<uint8_t, 10> ToExtended(long double value);
std::optional<long double> FromExtended(std::span<const uint8_t, 10> bytes);

// Writes an anchor, its overshoot stored with our mark; reads it back (0 without the mark,
// clamped to 0..kMaxAnchorOvershoot).
void SetAnchor(TDrawnLineAnchor& anchor, int32_t x, long double value, int32_t overshoot);
int32_t AnchorOvershoot(const TDrawnLineAnchor& anchor);

// The whole records of a file's bytes; a partial record at the end is not a line.
std::vector<TDrawnLineRecord> DrawnLineRecordsFromBytes(std::string_view bytes);

// The file of an instrument, set and period below the program folder: the code as at
// least four digits, the set name as a safe path component, the period type, and N: the
// short period in minutes for period type 5 ("90s" for a period of no whole minutes, so
// that 60 s and 90 s keep files of their own), the period multiplier otherwise. nullopt
// for a code outside 0..10000, an unsafe or empty set name, or a length below 1.
std::optional<std::filesystem::path> DrawnLinePath(int32_t codeIndex, std::string_view setName,
                                                   int periodType, int32_t periodN,
                                                   int intradayPeriodUnits);

// What the user is told when the drawn lines of a chart were not saved to `file`: it is
// there but could not be read whole (kept as it is), or it could not be written.
std::string DrawnLinesRefusedText(const std::filesystem::path& file);
std::string DrawnLinesNotWrittenText(const std::filesystem::path& file);

// One figure of the rubber-band preview of a line being drawn, in chart pixels: a line
// (solid or dotted), a hollow rectangle between two corners, or a text whose left top
// corner is (X1, Y1).
struct TDrawShape {
  enum TKind : uint8_t { kLine, kDottedLine, kRect, kText };
  TKind Kind = kLine;
  int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  std::string Text;
  bool operator==(const TDrawShape&) const = default;
};

// Whether two bars are the same bar for an anchor: time key, open, high, low, close and
// volume all equal.
bool SameAnchorBar(const channel::TBarRecord& a, const channel::TBarRecord& b);

}  // namespace qerno::charts
