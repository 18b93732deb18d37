// The line renderers by draw style. Every walk is bounded by the points or bars that
// exist, whatever the view spans.
#include <QApplication>
#include <QFontMetrics>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <tuple>
#include <vector>

#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "charts/ui/chart_paint.h"
#include "charts/ui/chart_render.h"
#include "charts/ui/stroke_batch.h"
#include "charts/value_units.h"
#include "platform/text_codec.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/indicator_def.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::charts {

namespace ch = qerno::channel;

namespace {

constexpr int kMarkerLeader = 20;

int64_t RoundIndex(TMDFloat v) {
  if (std::isnan(v)) return 0;
  return std::llround(static_cast<double>(std::clamp<TMDFloat>(v, -1e15, 1e15)));
}

// The first and last index of 0..count-1 whose X lies in the view (as indices).
std::pair<int64_t, int64_t> ViewIndices(const TChartGeometry& g, int64_t count) {
  return {std::max<int64_t>(0, RoundIndex(g.View.XMin)), std::min<int64_t>(RoundIndex(g.View.XMax), count - 1)};
}

// The points of a line that may have an X within the view's: those with XMin <= X <=
// XMax when the points are in X order (a narrow view of a long line then walks only its
// part), else all of them. Callers still test each point.
std::span<const TChartPoint> PointsAcrossView(const TPoints& line, const TChartGeometry& g) {
  const auto pts = line.Points();
  if (!line.XAscending()) return pts;
  const auto from = std::lower_bound(pts.begin(), pts.end(), g.View.XMin,
                                     [](const TChartPoint& p, TMDFloat v) { return p.X < v; });
  const auto to = std::upper_bound(from, pts.end(), g.View.XMax, [](TMDFloat v, const TChartPoint& p) { return v < p.X; });
  return pts.subspan(static_cast<size_t>(from - pts.begin()), static_cast<size_t>(to - from));
}

int HalfBody(const TChartGeometry& g) {
  const double ppx = static_cast<double>(g.PixelsPerX);
  return ppx > 4 ? std::max(0, static_cast<int>(std::lround(ppx / 2 - 1))) : std::max(0, static_cast<int>(std::lround(ppx / 2)));
}

int HalfColumn(const TChartGeometry& g) {
  return std::max(0, static_cast<int>(std::lround(static_cast<double>(g.PixelsPerX) / 2 - 1)));
}

QColor Yan() { return Bgr(static_cast<uint32_t>(ch::KYan)); }
QColor Yin() { return Bgr(static_cast<uint32_t>(ch::KYin)); }

// A vertical body from y1 to y2 (any order), x - c .. x + c; a stroke when it has no
// height or width.
void Body(QPainter& p, int x, int c, int y1, int y2, bool filled, const QColor& color) {
  const int top = std::min(y1, y2), bottom = std::max(y1, y2);
  p.setPen(color);
  if (top == bottom) {
    p.drawLine(x - c, top, x + c, top);
  } else if (c == 0) {
    p.drawLine(x, top, x, bottom);
  } else if (filled) {
    p.fillRect(QRect(QPoint(x - c, top), QPoint(x + c, bottom)), color);
  } else {
    p.setBrush(Qt::NoBrush);
    p.drawRect(x - c, top, 2 * c, bottom - top);
  }
}

// Body through a stroke batch whose colour is the body's, painted as Body above paints it.
void Body(TStrokeBatch& strokes, int x, int c, int y1, int y2, bool filled) {
  const int top = std::min(y1, y2), bottom = std::max(y1, y2);
  if (top == bottom) {
    strokes.Line(x - c, top, x + c, top);
  } else if (c == 0) {
    strokes.Vertical(x, top, bottom);
  } else if (filled) {
    strokes.Fill(QRect(QPoint(x - c, top), QPoint(x + c, bottom)));
  } else {
    strokes.Outline(x - c, top, 2 * c, bottom - top);
  }
}

// High and low price texts with their leaders.
void HighLowMarkers(TRenderContext& rc, const QColor& textColor) {
  TEasyGraph& c = rc.Chart;
  QPainter& p = rc.P;
  const TChartGeometry& g = rc.G;
  if (c.BarCount <= 0) return;
  p.setFont(ChartFont(9));
  const QFontMetrics fm(p.font());
  auto mark = [&](int32_t index, bool high) {
    if (index < 0 || index >= c.BarCount) return;
    ch::TBarRecord bar;
    ch::GetBarRecord(index, bar);
    if (bar.TimeKey == 0) return;
    const int64_t price = static_cast<int64_t>(std::llround(static_cast<double>((high ? bar.HighPrice : bar.LowPrice) * c.PriceFactor)));
    const int x = BarToPixelX(g, index);
    const int y = ValueToPixelY(g, static_cast<TMDFloat>(price));
    const QString text = PriceText(price, c.CodeIndex);
    const int dy = (high != g.Inverted) ? 10 : -10;
    // Leaders point away from the bar, to the left for the high and to the right for the
    // low, unless the text would leave the plot on that side.
    bool leftSide = high;
    const int textWidth = TextWidth(p, text);
    if (leftSide && x - kMarkerLeader - textWidth < g.Plot.Left) leftSide = false;
    if (!leftSide && x + kMarkerLeader + textWidth >= g.Plot.Right) leftSide = true;
    const int ex = leftSide ? x - kMarkerLeader : x + kMarkerLeader;
    p.setPen(Qt::white);
    p.drawLine(x, y, ex, y + dy);
    p.setPen(textColor);
    const int top = dy > 0 ? y + dy - 2 : y + dy - fm.height() + 2;
    const int tx = leftSide ? ex - textWidth : ex;
    DrawChartText(p, tx, top + fm.ascent(), text);
  };
  if (!HighLowMarksOff) mark(c.HighBarIndex, true);
  if (!HighLowMarksOff || (g.Inverted && c.MainPic)) mark(c.LowBarIndex, false);
}

// The decorated bodies of KLineKind 1..6: shades of red for rising bars, of green for
// falling ones. Returns the pen colour of the bar's shadows.
QColor DecoratedBody(QPainter& p, const QRect& r, bool colourOnly, int kind, bool rising) {
  const QColor pen = kind == 2 ? (rising ? QColor(150, 0, 0) : QColor(0, 150, 0)) : (rising ? QColor(255, 0, 0) : QColor(0, 255, 0));
  if (colourOnly || r.width() < 0 || r.height() < 0) return pen;
  auto shade = [rising](int v) {
    v = std::clamp(v, 0, 255);
    return rising ? QColor(v, 0, 0) : QColor(0, v, 0);
  };
  const int left = r.left(), right = r.right(), m = (left + right) / 2;
  const int span = std::max(1, m - left);
  switch (kind) {
    case 1:
    case 2: {
      // The shade runs its whole range from the middle to the edge, also on bodies
      // wider than the range has steps.
      const int start = kind == 1 ? 255 : 150, range = kind == 1 ? -150 : 100;
      for (int d = 0; m - d >= left || m + d <= right; ++d) {
        p.setPen(shade(start + range * std::min(d, span) / span));
        if (m - d >= left) p.drawLine(m - d, r.top(), m - d, r.bottom());
        if (m + d <= right) p.drawLine(m + d, r.top(), m + d, r.bottom());
      }
      break;
    }
    case 3:
    case 4: {
      int v = 100;
      for (int i = 0; i <= right - left; ++i) {
        p.setPen(shade(v));
        const int x = kind == 3 ? left + i : right - i;
        p.drawLine(x, r.top(), x, r.bottom());
        v = std::min(255, v + 10);
      }
      break;
    }
    default: {
      const int half = std::min(r.width(), r.height()) / 2;
      const int range = kind == 5 ? 100 : 200;
      const int steps = kind == 5 ? span : std::max(1, half);
      const int rings = kind == 5 ? half : std::max(1, half / 2);
      QRect ring = r;
      for (int i = 0; i <= rings && ring.width() >= 0 && ring.height() >= 0; ++i) {
        p.fillRect(ring, shade(100 + range * std::min(i, steps) / steps));
        ring.adjust(1, 1, -1, -1);
      }
      break;
    }
  }
  return pen;
}

void DrawCandles(TRenderContext& rc) {
  TEasyGraph& c = rc.Chart;
  QPainter& p = rc.P;
  const TChartGeometry& g = rc.G;
  const int half = HalfBody(g);
  const auto [first, last] = ViewIndices(g, c.BarCount);
  const QColor yin = Yin(), yan = Yan();
  TStrokeBatch strokes(p);
  for (int64_t i = first; i <= last; ++i) {
    if (static_cast<TMDFloat>(i) <= g.View.XMin && i != first) continue;
    ch::TBarRecord b;
    ch::GetBarRecord(static_cast<int32_t>(i), b);
    if (b.TimeKey == 0) continue;
    const TMDFloat f = c.PriceFactor;
    const int x = BarToPixelX(g, static_cast<TMDFloat>(i));
    const int yo = ValueToPixelY(g, b.OpenPrice * f), yc = ValueToPixelY(g, b.ClosePrice * f);
    const int yh = ValueToPixelY(g, b.HighPrice * f), yl = ValueToPixelY(g, b.LowPrice * f);
    if (KLineKind >= 1 && KLineKind <= 6) {
      strokes.PenChanged();
      const bool rising = b.ClosePrice >= b.OpenPrice;
      const QRect body(QPoint(x - half, std::min(yo, yc)), QPoint(x + half, std::max(yo, yc)));
      p.setPen(DecoratedBody(p, body, true, KLineKind, rising));
      p.drawLine(x, std::min(yh, yl), x, std::max(yh, yl));
      DecoratedBody(p, body, false, KLineKind, rising);
      continue;
    }
    if (b.ClosePrice < b.OpenPrice) {
      strokes.SetColor(yin.rgb());
      strokes.Line(x, yh, x, yl);
      Body(strokes, x, half, yo, yc, true);
    } else {
      strokes.SetColor(yan.rgb());
      // Shadows stop at the hollow body so that it stays empty.
      const int bodyTop = std::min(yo, yc), bodyBottom = std::max(yo, yc);
      const int hi = std::min(yh, yl), lo = std::max(yh, yl);
      if (hi < bodyTop) strokes.Vertical(x, hi, bodyTop);
      if (lo > bodyBottom) strokes.Vertical(x, bodyBottom, lo);
      Body(strokes, x, half, yo, yc, false);
    }
  }
  strokes.Flush();
  HighLowMarkers(rc, Bgr(static_cast<uint32_t>(ch::KZB)));
}

void DrawOhlcBars(TRenderContext& rc) {
  TEasyGraph& c = rc.Chart;
  QPainter& p = rc.P;
  const TChartGeometry& g = rc.G;
  const int w = HalfColumn(g);
  const auto [first, last] = ViewIndices(g, c.BarCount);
  for (int64_t i = first; i <= last; ++i) {
    ch::TBarRecord b;
    ch::GetBarRecord(static_cast<int32_t>(i), b);
    if (b.TimeKey == 0) continue;
    const int x = BarToPixelX(g, static_cast<TMDFloat>(i));
    p.setPen(b.OpenPrice > b.ClosePrice ? Yin() : Yan());
    p.drawLine(x, ValueToPixelY(g, b.HighPrice), x, ValueToPixelY(g, b.LowPrice));
    const int yo = ValueToPixelY(g, b.OpenPrice), yc = ValueToPixelY(g, b.ClosePrice);
    p.drawLine(x - w, yo, x, yo);
    p.drawLine(x, yc, x + w, yc);
  }
  HighLowMarkers(rc, Qt::yellow);
}

// Styles 9 and 10: a box from the bar's high to its low, coloured by the line's value.
void DrawValueBoxes(TRenderContext& rc, const TPoints& line, bool colorRects) {
  TEasyGraph& c = rc.Chart;
  QPainter& p = rc.P;
  const TChartGeometry& g = rc.G;
  const int w = HalfColumn(g);
  const auto pts = line.Points();
  const auto [first, last] = ViewIndices(g, static_cast<int64_t>(pts.size()));
  for (int64_t k = first; k <= last; ++k) {
    const TChartPoint& pt = pts[static_cast<size_t>(k)];
    if (pt.X < 0 || pt.X >= c.BarCount) continue;
    ch::TBarRecord b;
    ch::GetBarRecord(pt.X, b);
    const int x = BarToPixelX(g, pt.X);
    const bool filled = colorRects ? pt.Value > 0 : pt.Value < 0;
    Body(p, x, w, ValueToPixelY(g, b.HighPrice * c.PriceFactor), ValueToPixelY(g, b.LowPrice * c.PriceFactor), filled,
         filled ? Yin() : Yan());
  }
  if (colorRects) HighLowMarkers(rc, Qt::yellow);
}

void DrawContinuousLine(TRenderContext& rc, const TPoints& line) {
  TEasyGraph& c = rc.Chart;
  QPainter& p = rc.P;
  const TChartGeometry& g = rc.G;
  const auto pts = line.Points();
  if (pts.empty()) return;
  p.setPen(QPen(Bgr(line.Color()), 1));
  const bool kLine = c.KLineMode == 1;
  // A rail's offset (P2) is in its values already: the calculation made them.
  const int64_t count = static_cast<int64_t>(pts.size());
  int64_t first = 0, last = count - 1;
  int64_t shift = 0;  // the value of point i is drawn at the X of point i + shift
  if (kLine) {
    if (line.DefIndex() == kShiftedLineDef && line.P3 != 0) {
      shift = std::clamp<int64_t>(line.P3, -count, count);
      if (shift < 0) first = -shift;
    } else {
      std::tie(first, last) = ViewIndices(g, count);
    }
  }
  // Pixel step between two bars for points shifted past the last bar.
  const int barStep = count >= 2 ? BarToPixelX(g, pts[1].X) - BarToPixelX(g, pts[0].X) : 0;
  auto xOf = [&](int64_t i) {
    const int64_t j = i + shift;
    if (j < count) return BarToPixelX(g, pts[static_cast<size_t>(j)].X);
    // In 64 bits: a step of millions of pixels (deep zoom) times thousands of bars.
    return ClampPixel(BarToPixelX(g, pts[static_cast<size_t>(count - 1)].X) + (j - count + 1) * int64_t{barStep});
  };
  bool have = false;
  int px = 0, py = 0;
  TStrokeBatch strokes(p);
  strokes.SetColor(Bgr(line.Color()).rgb());
  for (int64_t i = first; i <= last; ++i) {
    const int x = xOf(i);
    const int y = ValueToPixelY(g, pts[static_cast<size_t>(i)].Value);
    if (have && (py >= 0 || y >= 0) && (py <= rc.Height || y <= rc.Height)) strokes.Line(px, py, x, y);
    px = x;
    py = y;
    have = true;
  }
  strokes.Flush();
  if (have) p.drawPoint(g.Plot.Right - 1, py);
}

void DrawPoints(TRenderContext& rc, const TPoints& line) {
  QPainter& p = rc.P;
  const TChartGeometry& g = rc.G;
  const QColor color = Bgr(line.Color());
  const char mark = line.Mark();
  p.setFont(ChartFont(9));
  const QFontMetrics fm(p.font());
  for (const TChartPoint& pt : PointsAcrossView(line, g)) {
    if (pt.X < g.View.XMin || pt.X > g.View.XMax) continue;
    const int x = BarToPixelX(g, pt.X), y = ValueToPixelY(g, pt.Value);
    p.setPen(color);
    if (mark == 0) {
      p.drawPoint(x, y);
    } else if (mark == '.') {
      p.drawLine(x - 2, y, x + 2, y);
      p.drawLine(x, y - 2, x, y + 2);
      p.drawPoint(x - 1, y - 1);
      p.drawPoint(x + 1, y - 1);
      p.drawPoint(x - 1, y + 1);
      p.drawPoint(x + 1, y + 1);
    } else if (mark == '@') {
      ch::TBarRecord b;
      ch::GetBarRecord(pt.X, b);
      p.setPen(pt.Value >= b.ClosePrice ? QColor(0, 230, 0) : QColor(230, 0, 0));
      p.setBrush(Qt::NoBrush);
      const int w = fm.horizontalAdvance('@'), h = fm.height();
      p.drawEllipse(x - w / 2, y - h / 2, w, h);
    } else {
      const QString text(QChar::fromLatin1(mark));
      p.drawText(x - fm.horizontalAdvance(text) / 2, y - fm.height() / 2 + fm.ascent(), text);
    }
  }
}

void DrawVerticalLines(TRenderContext& rc, const TPoints& line) {
  TEasyGraph& c = rc.Chart;
  QPainter& p = rc.P;
  const TChartGeometry& g = rc.G;
  const QColor color = Bgr(line.Color());
  const int bottom = g.Plot.Bottom - 1;
  // Minute bars are rebuilt from the minute table only where X is an axis minute.
  const bool minutes = c.KLineMode != 1 && c.DispType != kDispTicks && !ch::TradeTrendMode;
  for (const TChartPoint& pt : PointsAcrossView(line, g)) {
    if (pt.X < g.View.XMin || pt.X > g.View.XMax || pt.Value < g.View.YMin || pt.Value > g.View.YMax) continue;
    const int x = BarToPixelX(g, pt.X);
    if (!minutes) {
      p.setPen(color);
      p.drawLine(x, bottom, x, ValueToPixelY(g, pt.Value));
      continue;
    }
    ch::TTickRecord cur, prev;
    ch::GetIntradayMinute(c.CodeIndex, pt.X, cur);
    // Minutes lie at 0 and up; X below that (a time key) has no minute before it.
    ch::GetIntradayMinute(c.CodeIndex, pt.X > 0 ? pt.X - 1 : -1, prev);
    const int64_t dv = static_cast<int64_t>(cur.TickVolume) - prev.TickVolume;
    const int64_t doi = static_cast<int64_t>(cur.TickOI) - prev.TickOI;
    const int64_t opening = std::max<int64_t>(0, std::min((dv + doi) / 2, dv));
    const int yOpen = ValueToPixelY(g, static_cast<TMDFloat>(opening));
    p.setPen(c.VolumeSplit ? QColor(0, 0, 255) : color);
    p.drawLine(x, bottom, x, yOpen);
    QColor upper = color;
    if (c.VolumeSplit) upper = std::abs(cur.BidOffset) < std::abs(cur.AskOffset) ? QColor(250, 0, 0) : QColor(0, 255, 255);
    p.setPen(upper);
    p.drawLine(x, yOpen, x, ValueToPixelY(g, static_cast<TMDFloat>(dv)));
  }
}

// The colour of point k of a style-3 line.
QColor ColumnColor(std::span<const TChartPoint> pts, size_t k, char mark) {
  const TChartPoint& pt = pts[k];
  if (k > 0 && mark == '+') return pt.Value >= 0 ? QColor(255, 0, 255) : QColor(0, 128, 0);
  if (k > 0 && mark == '*') {
    const TMDFloat before = pts[k - 1].Value;
    return pt.Value > before ? QColor(255, 0, 255) : pt.Value < before ? QColor(0, 128, 0) : QColor(Qt::white);
  }
  return pt.Value >= 0 ? QColor(230, 0, 0) : QColor(0, 128, 0);
}

void DrawColorVerticalLines(TRenderContext& rc, const TPoints& line) {
  QPainter& p = rc.P;
  const TChartGeometry& g = rc.G;
  const auto pts = line.Points();
  const char mark = line.Mark();
  const int zero = ValueToPixelY(g, 0);
  TStrokeBatch strokes(p);
  const auto across = PointsAcrossView(line, g);
  const size_t from = static_cast<size_t>(across.data() - pts.data());
  for (size_t k = from; k < from + across.size(); ++k) {
    const TChartPoint& pt = pts[k];
    if (pt.X < g.View.XMin || pt.X > g.View.XMax) continue;
    strokes.SetColor(ColumnColor(pts, k, mark).rgb());
    const int x = BarToPixelX(g, pt.X);
    strokes.Line(x, zero, x, ValueToPixelY(g, pt.Value));
  }
  strokes.Flush();
  // A signal line tells of its newest turn aloud, wherever the view is.
  const size_t n = pts.size();
  if ((mark == '+' || mark == '*') && n >= 2 && ColumnColor(pts, n - 1, mark) != ColumnColor(pts, n - 2, mark)) ChartBeep();
}

// A risk-rate value (definition 66) as a value of the view: its ratio (value / 100) mapped
// from the set's range of ratios onto the view's height. A range without height puts
// every column at the top.
TMDFloat RiskRateOnView(const TEasyGraph& c, const TChartGeometry& g, TMDFloat value) {
  const TMDFloat span = c.RiskRateRange.Max - c.RiskRateRange.Min;
  if (!(span > 0) || !std::isfinite(static_cast<double>(span))) return g.View.YMax;
  return g.View.YMin + (value / 100 - c.RiskRateRange.Min) / span * (g.View.YMax - g.View.YMin);
}

void DrawBars(TRenderContext& rc, const TPoints& line) {
  TEasyGraph& c = rc.Chart;
  QPainter& p = rc.P;
  const TChartGeometry& g = rc.G;
  const int w = HalfColumn(g);
  const bool risk = c.SetName == FundRiskSetName;
  const bool riskRate = risk && line.DefIndex() == kRiskRateDef;
  const int bottom = g.Plot.Bottom - 1;
  // The ratio each scale label row takes: the column whose top lies nearest to the row
  // among those whose top and the previous column's top enclose it.
  const bool overwrite = riskRate && ScaleBothSides;
  std::array<QString, 6> ratios;
  const auto pts = line.Points();
  int previousTop = 0;
  bool havePrevious = false;
  // Points outside the view only end a run of columns: none before the first is needed.
  const auto across = PointsAcrossView(line, g);
  const size_t from = static_cast<size_t>(across.data() - pts.data());
  for (size_t k = from; k < from + across.size(); ++k) {
    const TChartPoint& pt = pts[k];
    const TMDFloat value = riskRate ? RiskRateOnView(c, g, pt.Value) : pt.Value;
    const bool inView = !(pt.X < g.View.XMin + 1 || pt.X > g.View.XMax || value < g.View.YMin || value > g.View.YMax);
    if (!inView) {
      havePrevious = false;
      continue;
    }
    const int x = BarToPixelX(g, pt.X);
    const int y = ValueToPixelY(g, value);
    if (risk) {
      Body(p, x, w, bottom, y, true, Bgr(line.Color()));
      if (overwrite && havePrevious) {
        for (size_t r = 0; r < c.ScaleLabelRows.size(); ++r) {
          TScaleLabelRow& row = c.ScaleLabelRows[r];
          if (row.Y <= 20 || row.Y < g.Plot.Top || row.Y >= g.Plot.Bottom) continue;
          if (row.Y < std::min(y, previousTop) || row.Y > std::max(y, previousTop)) continue;
          const int distance = std::abs(y - row.Y);
          if (distance >= row.BestDistance) continue;
          row.BestDistance = distance;
          ratios[r] = QString::asprintf("%.2f%%", static_cast<double>(pt.Value / 100));
        }
      }
      previousTop = y;
      havePrevious = true;
      continue;
    }
    ch::TBarRecord b;
    ch::GetBarRecord(pt.X, b);
    const bool falling = b.ClosePrice < b.OpenPrice;
    Body(p, x, w, bottom, y, falling, falling ? Yin() : Yan());
  }
  if (!overwrite) return;
  // The labels sit right of the plot, outside the renderers' clip.
  p.save();
  p.setClipping(false);
  p.setFont(ChartFont(9));
  const QFontMetrics fm(p.font());
  for (size_t r = 0; r < c.ScaleLabelRows.size(); ++r) {
    if (ratios[r].isEmpty()) continue;
    const TScaleLabelRow& row = c.ScaleLabelRows[r];
    const QRect box(row.LabelLeft - 1, row.LabelTop, fm.horizontalAdvance(ratios[r]) + 2, fm.height());
    p.fillRect(box, Bgr(line.Color()));
    p.setPen(Qt::black);
    p.drawText(row.LabelLeft, row.LabelTop + fm.ascent(), ratios[r]);
  }
  p.restore();
}

void DrawPagoda(TRenderContext& rc) {
  TEasyGraph& c = rc.Chart;
  QPainter& p = rc.P;
  const TChartGeometry& g = rc.G;
  const int half = std::max(0, static_cast<int>(std::lround(static_cast<double>(g.PixelsPerX) / 2)));
  auto [first, last] = ViewIndices(g, c.BarCount);
  if (first > last) return;
  ch::TBarRecord b;
  ch::GetBarRecord(static_cast<int32_t>(first), b);
  int64_t prevClose = b.OpenPrice;
  for (int64_t i = first; i <= last; ++i) {
    ch::GetBarRecord(static_cast<int32_t>(i), b);
    const int x = BarToPixelX(g, static_cast<TMDFloat>(i));
    const int inset = half > 1 ? 1 : 0;
    const bool rising = b.ClosePrice > prevClose;
    Body(p, x, std::max(0, half - inset), ValueToPixelY(g, static_cast<TMDFloat>(prevClose)), ValueToPixelY(g, b.ClosePrice),
         !rising, rising ? QColor(230, 0, 0) : QColor(0, 255, 255));
    prevClose = b.ClosePrice;
  }
}

// Drawn lines (style 6): the tool in P1 decides the figure through the two anchors.
// Anchors in one pixel column make a vertical line of every tool that extends a slope.
void DrawUserLine(TRenderContext& rc, int lineIndex, const TPoints& line) {
  TEasyGraph& c = rc.Chart;
  QPainter& p = rc.P;
  const TChartGeometry& g = rc.G;
  const auto pts = line.Points();
  if (pts.size() < 2) return;
  const int x0 = BarToPixelX(g, pts[0].X), y0 = ValueToPixelY(g, pts[0].Value);
  const int x1 = BarToPixelX(g, pts[1].X), y1 = ValueToPixelY(g, pts[1].Value);
  const bool vertical = x0 == x1;
  const double slope = vertical ? 0.0 : static_cast<double>(y1 - y0) / (x1 - x0);
  const QColor color = lineIndex == c.SelectedLine ? QColor(Qt::white) : Bgr(line.Color());
  const QPen solid(color, 1), dotted(color, 1, Qt::DotLine);
  auto yAt = [&](int x0_, int y0_, double s, int x) { return SaturatePixel(y0_ + s * (x - x0_)); };
  auto verticalLine = [&](int x) { p.drawLine(x, g.Plot.Top, x, g.Plot.Bottom - 1); };
  p.setFont(ChartFont(9));
  const QFontMetrics fm(p.font());
  auto angleLabel = [&] {
    const QString text = vertical ? QString(y1 <= y0 ? "-90" : "90")
                                  : QString::number(static_cast<int>(std::lround(std::atan(-slope) * 180 / M_PI)));
    p.setPen(color);
    p.drawText(x0 - 5, y0 + fm.ascent(), text);
  };
  p.setPen(solid);
  switch (line.P1) {
    case 1:
      p.drawLine(x0, y0, x1, y1);
      break;
    case 2: {
      if (vertical) {
        verticalLine(x0);
        break;
      }
      const int right = BarToPixelX(g, std::max(0, c.BarCount - 1));
      p.drawLine(g.Plot.Left, yAt(x0, y0, slope, g.Plot.Left), right, yAt(x0, y0, slope, right));
      break;
    }
    case 3: {
      if (vertical) {
        verticalLine(x0);
        break;
      }
      for (int k = -1; k <= 1; ++k) {
        const int ox = x0 + k * (x1 - x0);
        p.drawLine(g.Plot.Left, yAt(ox, y0, slope, g.Plot.Left), g.Plot.Right - 1, yAt(ox, y0, slope, g.Plot.Right - 1));
      }
      break;
    }
    case 4:
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRect(QPoint(x0, y0), QPoint(x1, y1)).normalized());
      break;
    case 5: {
      const int step = x1 - x0;
      if (step <= 0 || step <= g.PixelsPerX / 4) break;
      for (int x = x0; x < g.Plot.Right; x += step) verticalLine(x);
      break;
    }
    case 6:
    case 7: {
      angleLabel();
      if (vertical) {
        verticalLine(x0);
        break;
      }
      const int end = x0 + rc.Width;
      if (line.P1 == 6) {
        int r = y1;
        for (int i = 0; i < 3; ++i) {
          if (i > 0) r = r - (i * (r - y0)) / 3;
          const double s = static_cast<double>(r - y0) / (x1 - x0);
          p.setPen(i == 0 ? solid : dotted);
          p.drawLine(x0, y0, end, yAt(x0, y0, s, end));
        }
      } else {
        for (int k = -3; k <= 3; ++k) {
          p.setPen(k == 0 ? solid : dotted);
          p.drawLine(x0, y0, end, yAt(x0, y0, slope * std::ldexp(1.0, k), end));
        }
      }
      break;
    }
    case 8: {
      // Bars 1, 1, 2, 3, 5, ... from the second anchor, within the view.
      int64_t a = 1, b = 1, bar = pts[1].X;
      while (bar <= g.View.XMax && a < (int64_t{1} << 40)) {
        bar += a;
        const int x = BarToPixelX(g, static_cast<TMDFloat>(bar));
        if (x >= g.Plot.Right) break;
        verticalLine(x);
        const int64_t next = a + b;
        a = b;
        b = next;
      }
      break;
    }
    case 9:
    case 10:
    case 11: {
      static const std::vector<double> golden = {0.236029032, 0.381924, 0.5, 0.618, 1.618, 2.618};
      static const std::vector<double> waves = {0.25, 1.0 / 3, 0.5};
      static const std::vector<double> percents = {0.125, 0.25, 1.0 / 3, 0.375, 0.5, 0.625, 2.0 / 3, 0.75, 0.875};
      const auto& ratios = line.P1 == 9 ? golden : line.P1 == 10 ? waves : percents;
      p.setPen(solid);
      p.drawLine(0, y0, rc.Width - 1, y0);
      p.drawLine(0, y1, rc.Width - 1, y1);
      // The level's value as the chart's scale reads it.
      const TValueUnit unit = ScaleUnit(c);
      const int decimals = InstrumentDecimals(c.CodeIndex);
      for (double r : ratios) {
        const int y = SaturatePixel(y0 + r * (y1 - y0));
        p.setPen(dotted);
        p.drawLine(0, y, rc.Width - 1, y);
        const double price = TradersValue(PixelToValue(g, y), unit, decimals);
        p.setPen(color);
        p.drawText(100, y - 2, QString::asprintf("%3.1f%%   =%8.2f", r * 100, price));
      }
      break;
    }
    case 100:
    case 101:
      p.setPen(color);
      p.drawText(x1 - fm.horizontalAdvance(line.P1 == 100 ? "▲" : "▼") / 2, y1 + fm.ascent() / 2, line.P1 == 100 ? "▲" : "▼");
      break;
    default:
      break;
  }
  // The anchors, on top.
  for (auto [x, y] : {std::pair{x0, y0}, std::pair{x1, y1}}) {
    p.fillRect(QRect(x - 3, y - 3, 7, 7), Qt::black);
    p.setPen(Qt::yellow);
    p.drawRect(x - 3, y - 3, 6, 6);
  }
}

// The marker picture of a crossing, centred on its column: standing on the plot's bottom
// when the crossing is in the upper half of the plot, else hanging from row 20.
void CrossingMarker(QPainter& p, const TChartGeometry& g, int x, bool upperHalf, bool line1Above) {
  const char* name = upperHalf ? (line1Above ? "cs_b2" : "cs_r2") : (line1Above ? "cs_b1" : "cs_r1");
  const QImage& picture = CrossingMarkerPicture(name);
  const int top = upperHalf ? g.Plot.Bottom - picture.height() : 20;
  p.drawImage(x - picture.width() / 2, top, picture);
}

}  // namespace

void DrawCrossingPair(TRenderContext& rc) {
  TEasyGraph& c = rc.Chart;
  QPainter& p = rc.P;
  const TChartGeometry& g = rc.G;
  const auto a = c.Series.GetItem(0).Points(), b = c.Series.GetItem(1).Points();
  const size_t n = std::min(a.size(), b.size());
  if (n == 0) return;
  const QColor aboveColor(0, 255, 255), belowColor(255, 0, 0), equalColor(Qt::yellow);
  // Order of the lines at a step: 1 line 1 above, -1 line 0 above, 0 equal.
  auto order = [](TMDFloat v0, TMDFloat v1) { return v1 > v0 ? 1 : v1 < v0 ? -1 : 0; };
  auto colorOf = [&](int o) { return o > 0 ? aboveColor : o < 0 ? belowColor : equalColor; };
  const int middle = (g.Plot.Top + g.Plot.Bottom) / 2;
  int lastOrder = order(a[0].Value, b[0].Value);
  for (size_t i = 1; i < n; ++i) {
    const QPointF a0(BarToPixelX(g, a[i - 1].X), ValueToPixelY(g, a[i - 1].Value)), a1(BarToPixelX(g, a[i].X), ValueToPixelY(g, a[i].Value));
    const QPointF b0(BarToPixelX(g, b[i - 1].X), ValueToPixelY(g, b[i - 1].Value)), b1(BarToPixelX(g, b[i].X), ValueToPixelY(g, b[i].Value));
    const int o0 = order(a[i - 1].Value, b[i - 1].Value), o1 = order(a[i].Value, b[i].Value);
    // The crossing within the step, in values: line 1 minus line 0 changes sign.
    const double d0 = static_cast<double>(b[i - 1].Value - a[i - 1].Value), d1 = static_cast<double>(b[i].Value - a[i].Value);
    const double cross = d0 - d1;  // the two segments' slopes differ by this (per step)
    if (o0 != 0 && o1 != 0 && o0 != o1 && std::fabs(cross) >= 1e-8) {
      const double t = d0 / cross;
      const QPointF am = a0 + (a1 - a0) * t, bm = b0 + (b1 - b0) * t;
      p.setPen(colorOf(o0));
      p.drawLine(a0, am);
      p.drawLine(b0, bm);
      p.setPen(colorOf(o1));
      p.drawLine(am, a1);
      p.drawLine(bm, b1);
      CrossingMarker(p, g, static_cast<int>(std::lround(am.x())), am.y() < middle, o1 > 0);
    } else {
      const int o = o1 != 0 ? o1 : o0;
      p.setPen(colorOf(o));
      p.drawLine(a0, a1);
      p.drawLine(b0, b1);
      // Lines that met and part again: the new order gets its marker.
      if (o0 == 0 && o1 != 0 && lastOrder != 0 && lastOrder != o1) {
        CrossingMarker(p, g, static_cast<int>(a0.x()), a0.y() < middle, o1 > 0);
      }
    }
    if (o1 != 0) lastOrder = o1;
  }
  p.setPen(Qt::red);
  p.drawPoint(g.Plot.Right - 1, ValueToPixelY(g, a[n - 1].Value));
  p.drawPoint(g.Plot.Right - 1, ValueToPixelY(g, b[n - 1].Value));
}

namespace {
std::function<void()>& BeepHook() {
  static std::function<void()> hook;
  return hook;
}
}  // namespace

void SetChartBeep(std::function<void()> hook) { BeepHook() = std::move(hook); }

void ChartBeep() {
  if (BeepHook()) {
    BeepHook()();
  } else {
    QApplication::beep();
  }
}

const QImage& CrossingMarkerPicture(std::string_view name) {
  // An arrow 11 px wide and 15 px high in the colour of the order the lines took,
  // outlined in white, pointing at the crossing: up from the bottom, down from the top.
  static const auto pictures = [] {
    struct TNamed {
      const char* Name;
      QColor Color;
      bool Up;
    };
    const TNamed kinds[] = {{"cs_b1", QColor(0, 255, 255), false}, {"cs_r1", QColor(255, 0, 0), false},
                            {"cs_b2", QColor(0, 255, 255), true},  {"cs_r2", QColor(255, 0, 0), true},
                            {"cs_y1", QColor(255, 255, 0), false}, {"cs_y2", QColor(255, 255, 0), true}};
    std::vector<std::pair<std::string, QImage>> made;
    for (const TNamed& k : kinds) {
      QImage image(11, 15, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter p(&image);
      QPolygon arrow({{5, 0}, {10, 6}, {7, 6}, {7, 14}, {3, 14}, {3, 6}, {0, 6}});
      if (!k.Up) {
        for (QPoint& pt : arrow) pt.setY(14 - pt.y());
      }
      p.setPen(Qt::white);
      p.setBrush(k.Color);
      p.drawPolygon(arrow);
      p.end();
      made.emplace_back(k.Name, image);
    }
    return made;
  }();
  static const QImage none;
  for (const auto& [n, image] : pictures) {
    if (n == name) return image;
  }
  return none;
}

bool DrawLine(TRenderContext& rc, int lineIndex) {
  const TPoints& line = rc.Chart.Series.GetItem(lineIndex);
  switch (line.DrawStyle()) {
    case 0:
      DrawContinuousLine(rc, line);
      if (line.Mark() != 0) DrawPoints(rc, line);
      return true;
    case 1: DrawPoints(rc, line); return true;
    case 2: DrawVerticalLines(rc, line); return true;
    case 3: DrawColorVerticalLines(rc, line); return true;
    case 4: DrawCandles(rc); return true;
    case 5: DrawBars(rc, line); return true;
    case 7: DrawPagoda(rc); return true;
    case 8: DrawOhlcBars(rc); return true;
    case 9: DrawValueBoxes(rc, line, true); return true;
    case 10: DrawValueBoxes(rc, line, false); return true;
    case kDrawStyleDrawnLine: DrawUserLine(rc, lineIndex, line); return true;
    default: return false;
  }
}

void DrawValueLegend(TRenderContext& rc, int32_t bar) {
  TEasyGraph& c = rc.Chart;
  QPainter& p = rc.P;
  p.setFont(ChartFont(9));
  const QFontMetrics fm(p.font());
  c.LegendDirty = 0;
  const int top = c.MainPic ? 5 : 0;
  const int leftEdge = c.MainPic && c.TitleWidth > 0 ? c.TitleWidth : 68;
  if (!c.LegendRect.Empty()) {
    const int from = c.MainPic && c.TitleWidth > 0 ? c.TitleWidth : c.LegendRect.Left;
    p.fillRect(QRect(from, c.LegendRect.Top, rc.Width - from, c.LegendRect.Height()), Qt::black);
  }
  c.LegendRect = {leftEdge, top, leftEdge, top};
  int column = 98;
  int k = 0;
  for (const TLegendText& legend : LegendTexts(c, bar)) {
    const QString text = QString::fromStdString(legend.Text);
    const int x = leftEdge + k * column;
    p.setPen(Bgr(legend.Color));
    DrawChartText(p, x, top + fm.ascent(), text);
    const int tw = TextWidth(p, text);
    c.LegendRect.Right = std::max(c.LegendRect.Right, x + tw);
    c.LegendRect.Bottom = std::max(c.LegendRect.Bottom, top + fm.height());
    if (tw > column) column = tw + 5;
    ++k;
  }
}

}  // namespace qerno::charts
