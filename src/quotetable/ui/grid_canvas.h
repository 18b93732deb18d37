#pragma once
// The grid's canvas over a QPainter, and the installed font that stands for a stored
// Windows font name.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QRegion>
#include <QStaticText>
#include <memory>
#include <string>
#include <unordered_map>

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

// The texts a grid's cells showed, laid out once in their fonts: a repaint draws a text it
// drew before without shaping it again, and a live table repaints its cells many times a
// second with few new texts. Kept by the view across paints; bounded, emptied as a whole
// when full.
//
// The pixels of the texts last drawn on a plain ground are kept too, for every grid of the
// program at once. The CJK fonts are drawn with their stems darkened and blended in linear
// light, which costs many times a copy of the same pixels, and a live table draws the same
// few prices, in the same few colours, over and over.
class TGridTextCache {
 public:
  // A text laid out in a font, its width, and the pixels its ink may touch, from the top
  // left of the layout.
  struct TShaped {
    QStaticText text;
    int width = 0;
    QRect ink;
  };
  // One font as the cells draw it: the font, its cell line and the texts drawn in it.
  struct TFace {
    std::string key;  // the stored font's, which makes the same QFont
    QFont font;
    TCellTextLine line;
    std::unordered_map<std::string, TShaped> texts;
  };
  // The most bytes of text pixels the program keeps: what a busy table shows in some
  // seconds.
  static constexpr size_t kTileBytes = 4u << 20;
  TFace& Face(const TGridFont& font);
  // The text laid out in the face, shaped now when it was not drawn before.
  const TShaped& Shaped(TFace& face, const std::string& text);
  // The text's pixels in `pen` on `ground`, over its ink rectangle from the whole pixel at
  // or left of its origin, which lies `fraction` of a pixel right of that; drawn now when
  // they are not kept. nullptr for a text too long to keep.
  const QImage* Tile(const TFace& face, const std::string& text, const TShaped& shaped, QRgb pen, QRgb ground,
                     qreal fraction, QPainter::RenderHints hints);
  // Texts shaped and text pixels drawn by this cache (tests count them).
  uint64_t ShapedCount() const { return shaped_; }
  uint64_t TilesDrawn() const { return tilesDrawn_; }
  static constexpr size_t kMostTexts = 8192;

 private:
  std::unordered_map<std::string, std::unique_ptr<TFace>> faces_;
  size_t size_ = 0;
  uint64_t shaped_ = 0;
  uint64_t tilesDrawn_ = 0;
};

class TQtGridCanvas : public TGridCanvas {
 public:
  TQtGridCanvas(QPainter& painter, const QRect& clip) : p_(painter), clip_(clip) {}
  // Paints only where `region` asks, with the texts of `cache` (the view's, kept across
  // paints).
  TQtGridCanvas(QPainter& painter, const QRegion& region, TGridTextCache& cache)
      : p_(painter), clip_(region.boundingRect()), region_(region), cache_(&cache) {}
  TRect ClipRect() const override { return {clip_.left(), clip_.top(), clip_.right() + 1, clip_.bottom() + 1}; }
  bool Exposes(const TRect& rect) const override;
  void FillRect(const TRect& rect, TColor color) override;
  void DrawLines(const std::vector<std::pair<TPoint, TPoint>>& lines, TColor color, int32_t width) override;
  void DrawText(const TRect& rect, const TRect& clip, const std::string& text, const TGridFont& font, TTextAlign align,
                TWordwrap wrap) override;
  void DrawFocusRect(const TRect& rect) override;
  void DrawRaisedEdge(const TRect& rect, bool left, bool top, bool right, bool bottom) override;
  int32_t TextWidth(const std::string& text) override;

 private:
  void UseFont(const TGridFont& font);
  // A single-line text that fits its box, from the cache.
  void DrawCachedText(const QRect& box, const QRect& cell, const std::string& text,
                      const TGridTextCache::TShaped& shaped, TTextAlign align);
  // Whether what the painter draws lands on its device's pixels one for one.
  bool PlainDevice() const;
  QPainter& p_;
  QRect clip_;
  QRegion region_;  // empty: all of clip_
  TGridTextCache* cache_ = nullptr;
  TGridTextCache::TFace* face_ = nullptr;  // of the font in use, with a cache
  bool haveFont_ = false;
  TGridFont lastFont_;
  TCellTextLine line_;  // of the font in use
  int lift_ = 0;        // how far Qt's first baseline lies below the cell line's
  // The last rectangle filled in one opaque colour, while nothing has been drawn on it
  // since: a text that lands inside it can be copied from its tile.
  QRect ground_;
  QRgb groundColor_ = 0;
  QHash<QString, QFont> fonts_;
};

}  // namespace qerno::quotetable
