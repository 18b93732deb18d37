#pragma once
// The grid's canvas over a QPainter, and the installed font that stands for a stored
// Windows font name.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QPainter>

#include "quotetable/grid_types.h"

namespace qerno::quotetable {

QColor ToQColor(TColor color);
// The installed family for a stored font name: Song-style names ("宋体", "新宋体", "仿宋",
// "楷体") take a CJK serif, the others a CJK sans-serif; Chinese never falls back to a
// font without its glyphs.
QString InstalledFamily(const std::string& windowsName);
// The font at the pixel size a Windows point size has on a 96-dpi screen.
QFont ToQFont(const TGridFont& font);
// The width of a text in a cell font as the canvas draws it (the grid's text measure).
int32_t GridTextWidth(const std::string& text, const TGridFont& font);
// A width no less than GridTextWidth, a pixel or two more, taken much faster (the
// aligned-cell grid's measure for fitting columns to their texts).
int32_t GridTextExtent(const std::string& text, const TGridFont& font);

// The line a cell's text takes: the baseline's distance from the top of the text and the
// line's height. The grid's row heights were made for fonts whose line is their em square;
// the CJK fonts installed here add some 45% of leading to it, so the line is the font's
// typographic box (its em square for CJK fonts), never taller than what Qt lays out.
struct TCellTextLine {
  int Ascent = 0;
  int Height = 0;
};
TCellTextLine CellTextLine(const QFont& font);

class TQtGridCanvas : public TGridCanvas {
 public:
  TQtGridCanvas(QPainter& painter, const QRect& clip) : p_(painter), clip_(clip) {}
  TRect ClipRect() const override { return {clip_.left(), clip_.top(), clip_.right() + 1, clip_.bottom() + 1}; }
  void FillRect(const TRect& rect, TColor color) override;
  void DrawLines(const std::vector<std::pair<TPoint, TPoint>>& lines, TColor color, int32_t width) override;
  void DrawText(const TRect& rect, const TRect& clip, const std::string& text, const TGridFont& font, TTextAlign align,
                TWordwrap wrap) override;
  void DrawFocusRect(const TRect& rect) override;
  void DrawRaisedEdge(const TRect& rect, bool left, bool top, bool right, bool bottom) override;
  int32_t TextWidth(const std::string& text) override;

 private:
  void UseFont(const TGridFont& font);
  QPainter& p_;
  QRect clip_;
  bool haveFont_ = false;
  TGridFont lastFont_;
  TCellTextLine line_;  // of the font in use
  int lift_ = 0;        // how far Qt's first baseline lies below the cell line's
  QHash<QString, QFont> fonts_;
};

}  // namespace qerno::quotetable
