#pragma once
// Strokes of one-pixel solid pens, painted as QPainter paints them one by one, with fewer
// calls: at 15,000 bars a chart puts eight or more bars into each pixel column, and most
// of their strokes are vertical pieces of one column that continue each other.
//
// Consecutive vertical strokes of one colour in one column that overlap or touch are
// joined into one stroke over their union (an aliased vertical stroke covers its column
// from one end to the other, both ends included, whichever way it is drawn); the strokes
// of one colour go to the painter in one call, as separate lines (a polyline would join
// them with other pixels), and the pen is set only when the colour changes. A colour is
// painted before the next one begins, so a later colour still covers an earlier one.
// Only for painters without antialiasing, with an identity transform and an opaque
// solid pen of width 1.
#include <QColor>
#include <QPainter>
#include <QLine>
#include <QPen>
#include <algorithm>
#include <vector>

namespace qerno::charts {

class TStrokeBatch {
 public:
  explicit TStrokeBatch(QPainter& p) : p_(p) {}
  ~TStrokeBatch() { Flush(); }
  TStrokeBatch(const TStrokeBatch&) = delete;
  TStrokeBatch& operator=(const TStrokeBatch&) = delete;

  // The colour of the strokes that follow.
  void SetColor(QRgb color) {
    if (haveColor_ && color == color_) return;
    Flush();
    color_ = color;
    haveColor_ = true;
    penSet_ = false;
  }

  void Line(int x1, int y1, int x2, int y2) {
    if (x1 == x2) {
      Vertical(x1, std::min(y1, y2), std::max(y1, y2));
      return;
    }
    CloseVertical();
    lines_.emplace_back(x1, y1, x2, y2);
  }

  // Rows top..bottom (top <= bottom) of column x.
  void Vertical(int x, int top, int bottom) {
    if (open_ && x == x_ && top <= bottom_ + 1 && bottom + 1 >= top_) {
      top_ = std::min(top_, top);
      bottom_ = std::max(bottom_, bottom);
      return;
    }
    CloseVertical();
    open_ = true;
    x_ = x;
    top_ = top;
    bottom_ = bottom;
  }

  // Paints what is held back; call before painting anything else on the painter.
  void Flush() {
    CloseVertical();
    if (lines_.empty()) return;
    ApplyPen();
    p_.drawLines(lines_.data(), static_cast<int>(lines_.size()));
    lines_.clear();
  }

  // The pen is set again before the next stroke (the painter's pen was changed).
  void PenChanged() {
    Flush();
    penSet_ = false;
  }

 private:
  void CloseVertical() {
    if (!open_) return;
    open_ = false;
    lines_.emplace_back(x_, top_, x_, bottom_);
  }

  void ApplyPen() {
    if (penSet_) return;
    p_.setPen(QPen(QColor::fromRgb(color_), 1));
    penSet_ = true;
  }

  QPainter& p_;
  QRgb color_ = 0;
  bool haveColor_ = false;
  bool penSet_ = false;
  bool open_ = false;
  int x_ = 0, top_ = 0, bottom_ = 0;
  std::vector<QLine> lines_;  // of the current colour, not painted yet
};

}  // namespace qerno::charts
