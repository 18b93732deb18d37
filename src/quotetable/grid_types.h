#pragma once
// The vocabulary of the cell grid: coordinates, rectangles, options, states, colours and
// fonts as the grid model sees them. No Qt types: the model is drawn through TGridCanvas.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qerno::quotetable {

// 0x00BBGGRR, or a system colour (high byte 0xFF, index in the low byte).
using TColor = uint32_t;
constexpr TColor Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return TColor{r} | (TColor{g} << 8) | (TColor{b} << 16);
}
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clActiveCaption = 0xFF000002;
inline constexpr TColor clWindow = 0xFF000005;
inline constexpr TColor clWindowText = 0xFF000008;
inline constexpr TColor clHighlight = 0xFF00000D;
inline constexpr TColor clHighlightText = 0xFF00000E;
inline constexpr TColor clBtnFace = 0xFF00000F;

// The RGB value a colour is drawn with (system colours at their classic values).
TColor ResolveColor(TColor color);

struct TGridCoord {
  int32_t X = 0;  // column
  int32_t Y = 0;  // row
  bool operator==(const TGridCoord&) const = default;
};

// Cell indexes, inclusive.
struct TGridRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TGridRect&) const = default;
  bool Contains(int32_t col, int32_t row) const {
    return col >= Left && col <= Right && row >= Top && row <= Bottom;
  }
};

// Pixels, right and bottom exclusive.
struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TRect&) const = default;
  bool Empty() const { return Right <= Left || Bottom <= Top; }
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool Intersects(const TRect& o) const {
    return Left < o.Right && o.Left < Right && Top < o.Bottom && o.Top < Bottom;
  }
};

struct TPoint {
  int32_t X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};

enum TGridDrawStateBit : uint8_t { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGridDrawState = uint8_t;

enum TGridOption : uint16_t {
  goFixedVertLine = 1 << 0,
  goFixedHorzLine = 1 << 1,
  goVertLine = 1 << 2,
  goHorzLine = 1 << 3,
  goRangeSelect = 1 << 4,
  goDrawFocusSelected = 1 << 5,
  goRowSizing = 1 << 6,
  goColSizing = 1 << 7,
  goRowMoving = 1 << 8,
  goColMoving = 1 << 9,
  goEditing = 1 << 10,
  goTabs = 1 << 11,
  goRowSelect = 1 << 12,
  goAlwaysShowEditor = 1 << 13,
  goThumbTracking = 1 << 14,
};
using TGridOptions = uint16_t;

enum class TGridState : uint8_t { gsNormal, gsSelecting, gsRowSizing, gsColSizing, gsRowMoving, gsColMoving };

enum class TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };

// Range and size errors of the grid, with the grid's own messages.
class EInvalidGridOperation : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr char kErrIndexOutOfRange[] = "Grid index out of range";
inline constexpr char kErrFixedColTooBig[] = "Fixed column count must be less than column count";
inline constexpr char kErrFixedRowTooBig[] = "Fixed row count must be less than row count";
inline constexpr char kErrTooManyDeleted[] = "Too many rows or columns deleted";
inline constexpr char kErrGridTooLarge[] = "Grid too large for operation";
inline constexpr char kErrCannotInsertDelete[] = "Cannot insert or delete rows from grid";

// Rows or columns beyond this number do not fit the grid's size arrays.
inline constexpr int32_t kMaxGridCells = 134'217'725;

// A font as cells carry it: names are the stored Windows names ("宋体"); the view maps them.
struct TGridFont {
  std::string Name = "宋体";
  int32_t Size = 9;  // points; negative = a pixel height
  TColor Color = clWindowText;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  // Set by every change after the font was copied from a default; the HTML export
  // writes only changed fonts.
  bool Changed = false;
  bool operator==(const TGridFont&) const = default;
};

struct TGridBrush {
  TColor Color = clWindow;
  bool Changed = false;
  bool operator==(const TGridBrush&) const = default;
};

enum class TTextAlign : uint8_t { alRight = 0, alLeft = 1, alCenter = 2, alDefault = 3 };
enum class TWordwrap : uint8_t { ww_none = 0, ww_wordwrap = 1, ww_ellipsis = 2, ww_default = 3 };

// What the grid draws with. The view implements it over QPainter; tests record it.
class TGridCanvas {
 public:
  virtual ~TGridCanvas() = default;
  virtual TRect ClipRect() const = 0;
  // Whether painting a cell's rectangle shows: a repaint of a few cells far apart asks only
  // for those, not for the rectangle around them.
  virtual bool Exposes(const TRect& rect) const { return rect.Intersects(ClipRect()); }
  virtual void FillRect(const TRect& rect, TColor color) = 0;
  // Line segments of one region and axis in one call, `width` pixels wide.
  virtual void DrawLines(const std::vector<std::pair<TPoint, TPoint>>& lines, TColor color, int32_t width) = 0;
  // Text inside rect (already shrunk by the caller), clipped to clip.
  virtual void DrawText(const TRect& rect, const TRect& clip, const std::string& text, const TGridFont& font,
                        TTextAlign align, TWordwrap wrap) = 0;
  virtual void DrawFocusRect(const TRect& rect) = 0;
  // A raised inner edge on the given sides of rect.
  virtual void DrawRaisedEdge(const TRect& rect, bool left, bool top, bool right, bool bottom) = 0;
  // Width of a text in the grid's font (one-column pixel scrolling).
  virtual int32_t TextWidth(const std::string& text) { return 8 * static_cast<int32_t>(text.size()); }
};

}  // namespace qerno::quotetable
