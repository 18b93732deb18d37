#include "charts/ui/easy_graph_view.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QDropEvent>
#include <QMimeData>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "charts/chart_title.h"
#include "charts/hint_panel.h"
#include "charts/ui/chart_paint.h"
#include "charts/ui/chart_render.h"
#include "charts/ui/hint_window.h"
#include "charts/value_units.h"
#include "platform/ui/plain_text.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/program_files.h"

namespace qerno::charts {

namespace ch = qerno::channel;

namespace {

constexpr int kZoomTickMs = 10;

TEasyGraph::TMouseState StateOf(const QMouseEvent* e) {
  TEasyGraph::TMouseState s;
  s.Left = e->buttons() & Qt::LeftButton;
  s.Right = e->buttons() & Qt::RightButton;
  s.Shift = e->modifiers() & Qt::ShiftModifier;
  s.Ctrl = e->modifiers() & Qt::ControlModifier;
  s.Alt = e->modifiers() & Qt::AltModifier;
  return s;
}

TEasyGraph::TMouseButton ButtonOf(const QMouseEvent* e) {
  if (e->button() == Qt::RightButton) return TEasyGraph::mbRight;
  if (e->button() == Qt::LeftButton) return TEasyGraph::mbLeft;
  return TEasyGraph::mbMiddle;
}

}  // namespace

// What a K-line render reads of the chart besides its bars, lines and geometry, that a
// recalculation may change: the value scale's own figures, the bars whose extremes are
// marked, and which lines have a point at every bar (only those are drawn).
struct TEasyGraphView::TRenderInputs {
  TViewRect View;
  TMDFloat ReferenceValue = 0, HalfRange = 0, RiskLineMax = 0;
  TMDFloat RiskRate[2] = {}, RiskRaw[2] = {};
  int32_t BarCount = 0, HighBar = 0, LowBar = 0;
  std::vector<int> LinePoints;
  bool operator==(const TRenderInputs&) const = default;

  static TRenderInputs Of(const TEasyGraph& c) {
    TRenderInputs in;
    in.View = c.ViewRect;
    in.ReferenceValue = c.ReferenceValue;
    in.HalfRange = c.HalfRange;
    in.RiskLineMax = c.RiskLineMax;
    in.RiskRate[0] = c.RiskRateRange.Min;
    in.RiskRate[1] = c.RiskRateRange.Max;
    in.RiskRaw[0] = c.RiskRawRange.Min;
    in.RiskRaw[1] = c.RiskRawRange.Max;
    in.BarCount = c.BarCount;
    in.HighBar = c.HighBarIndex;
    in.LowBar = c.LowBarIndex;
    in.LinePoints.reserve(static_cast<size_t>(c.Series.Count()));
    for (int i = 0; i < c.Series.Count(); ++i) in.LinePoints.push_back(c.Series.GetItem(i).Count());
    return in;
  }
};

// What the last bar shows: its record and the newest point of every line (a change of
// the last bar alone moves nothing else).
struct TEasyGraphView::TLastBarShown {
  ch::TBarRecord Bar{};
  std::vector<TChartPoint> Points;

  static TLastBarShown Of(const TEasyGraph& c) {
    TLastBarShown shown;
    if (!ch::ChartBars.empty()) shown.Bar = ch::ChartBars.back();
    shown.Points.reserve(static_cast<size_t>(c.Series.Count()));
    for (int i = 0; i < c.Series.Count(); ++i) {
      const auto points = c.Series.GetItem(i).Points();
      shown.Points.push_back(points.empty() ? TChartPoint{-1, 0} : points.back());
    }
    return shown;
  }
  // Exactly the same bytes and values (a NaN point is never the same as before).
  bool operator==(const TLastBarShown& o) const {
    if (std::memcmp(&Bar, &o.Bar, sizeof Bar) != 0 || Points.size() != o.Points.size()) return false;
    for (size_t i = 0; i < Points.size(); ++i) {
      if (Points[i].X != o.Points[i].X || !(Points[i].Value == o.Points[i].Value)) return false;
    }
    return true;
  }
};

// What an intraday chart shows of its data: every point of every line, and the minutes
// a volume line's columns read besides their points (their split into opening and other
// trades and its colours).
struct TEasyGraphView::TMinutesShown {
  std::vector<std::vector<TChartPoint>> Lines;
  std::vector<std::vector<std::array<ch::TTickRecord, 2>>> Minutes;

  static TMinutesShown Of(const TEasyGraph& c) {
    TMinutesShown shown;
    shown.Lines.resize(static_cast<size_t>(c.Series.Count()));
    shown.Minutes.resize(static_cast<size_t>(c.Series.Count()));
    for (int i = 0; i < c.Series.Count(); ++i) {
      const TPoints& line = c.Series.GetItem(i);
      const auto points = line.Points();
      shown.Lines[static_cast<size_t>(i)].assign(points.begin(), points.end());
      if (line.DrawStyle() != 2) continue;
      auto& minutes = shown.Minutes[static_cast<size_t>(i)];
      minutes.resize(points.size());
      for (size_t k = 0; k < points.size(); ++k) {
        ch::GetIntradayMinute(c.CodeIndex, points[k].X, minutes[k][0]);
        ch::GetIntradayMinute(c.CodeIndex, points[k].X > 0 ? points[k].X - 1 : -1, minutes[k][1]);
      }
    }
    return shown;
  }
  // Whether `now` shows what this shows but for the newest point of each line (the
  // minute that trades now): true also when nothing changed.
  bool SameButNewest(const TMinutesShown& now) const {
    if (Lines.size() != now.Lines.size()) return false;
    for (size_t i = 0; i < Lines.size(); ++i) {
      const auto& a = Lines[i];
      const auto& b = now.Lines[i];
      if (a.size() != b.size()) return false;
      for (size_t k = 0; k + 1 < a.size(); ++k) {
        if (a[k].X != b[k].X || !(a[k].Value == b[k].Value)) return false;
      }
      if (!a.empty() && a.back().X != b.back().X) return false;
      const auto& m = Minutes[i];
      const auto& n = now.Minutes[i];
      if (m.size() != n.size()) return false;
      if (!m.empty() && std::memcmp(m.data(), n.data(), (m.size() - 1) * sizeof m[0]) != 0) return false;
    }
    return true;
  }
  bool operator==(const TMinutesShown& o) const {
    if (!SameButNewest(o)) return false;
    for (size_t i = 0; i < Lines.size(); ++i) {
      if (!Lines[i].empty() && !(Lines[i].back().Value == o.Lines[i].back().Value)) return false;
      if (!Minutes[i].empty() && std::memcmp(&Minutes[i].back(), &o.Minutes[i].back(), sizeof Minutes[i].back()) != 0) {
        return false;
      }
    }
    return true;
  }
};

struct TEasyGraphView::TRendered {
  TRenderInputs Inputs;
  TLastBarShown LastBar;
  TChartGeometry Geometry;
  std::optional<TMinutesShown> Minutes;  // of an intraday or a tick chart
  std::string Title;                     // of an intraday or a tick chart, with its colours
};

namespace {

bool SameGeometry(const TChartGeometry& a, const TChartGeometry& b) {
  return a.Plot.Left == b.Plot.Left && a.Plot.Top == b.Plot.Top && a.Plot.Right == b.Plot.Right &&
         a.Plot.Bottom == b.Plot.Bottom && a.View == b.View && a.PixelsPerX == b.PixelsPerX &&
         a.PixelsPerY == b.PixelsPerY && a.Inverted == b.Inverted;
}

// Whether a render of this chart whose last bar alone changed changes only that bar's
// columns (from the bar before it rightwards), the legend rows at the top and the marks
// of the extremes drawn at the last bar: what the K-line renderers draw at a bar reads
// that bar and the one before it. Not the sets whose renderers read a whole view
// (the crossing pair, the fund's risk and return), nor lines drawn left of their bars.
bool LastBarRendersAlone(const TEasyGraph& c) {
  if (c.DispType != kDispKLine || c.KLineMode != 1 || ch::ComparisonMode || c.WidthFactor > 1 || c.BarCount < 2) {
    return false;
  }
  if (c.SetName == kCrossingPairSet || c.SetName == FundRiskSetName || c.SetName == FundReturnSetName) return false;
  for (int i = 0; i < c.Series.Count(); ++i) {
    const TPoints& line = c.Series.GetItem(i);
    if (!line.Visible()) continue;
    switch (line.DrawStyle()) {
      case 0:
        // A shift to the left draws the last value bars before the last.
        if (line.DefIndex() == kShiftedLineDef && line.P3 < 0) return false;
        break;
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 8:
      case 9:
      case 10:
      case kDrawStyleDrawnLine: break;
      default: return false;
    }
  }
  return true;
}

// The part of a frame that a render of the chart after a change of its last bar alone
// paints, the scales unchanged: the last bar's columns from the bar before it to the
// frame's right edge (the price labels included), widened by the reach of the extreme's
// mark when the last bar carries it, and the rows above the plot (title and legend).
QRegion LastBarPart(const TEasyGraph& c, const TChartGeometry& g, int width, int height) {
  const QFontMetrics fm(ChartFont(9));
  const int last = c.BarCount - 1;
  // Half a bar's width and the widest mark a point draws.
  const int reach = static_cast<int>(std::ceil(static_cast<double>(std::max<TMDFloat>(g.PixelsPerX, 0)) / 2)) +
                    fm.horizontalAdvance(QStringLiteral("@@")) + 2;
  int left = BarToPixelX(g, last - 1) - reach;
  if (c.HighBarIndex == last || c.LowBarIndex == last) {
    // The mark's leader and price text may point left of the bar.
    left = std::min(left, BarToPixelX(g, last) - 24 - fm.horizontalAdvance(QStringLiteral("888888888888")));
  }
  left = std::clamp(left, 0, width);
  const int bandBottom = std::clamp(std::max(g.Plot.Top, c.LegendRect.Bottom + 2), 0, height);
  QRegion part(QRect(0, 0, width, bandBottom));
  if (left < width) part += QRect(left, 0, width - left, height);
  return part;
}

// What an intraday or a tick chart's title shows, its colours included: the data a
// recalculation reads may name another day (a weekend shows the day before).
std::string TitleShown(TEasyGraph& c) {
  std::string shown;
  for (const TTitleSegment& segment : ChartTitle(c, static_cast<uint32_t>(ch::KZt))) {
    shown += segment.Text;
    shown.append(reinterpret_cast<const char*>(&segment.Color), sizeof segment.Color);
    shown += '\0';
  }
  // The trades a tick chart's time labels read.
  const size_t trades = ch::MinuteDataStream.size();
  shown.append(reinterpret_cast<const char*>(&trades), sizeof trades);
  return shown;
}

// Whether a render of this intraday chart whose newest minute alone changed changes only
// the columns from the minute before it rightwards (the price labels beside the plot
// included) and the rows above the plot: its lines are connected lines and volume
// columns, each drawn from a point and the one before it.
bool NewestMinuteRendersAlone(const TEasyGraph& c) {
  if (c.DispType > kDispIntradayOpenInterest || c.KLineMode == 1 || ch::ComparisonMode || c.WidthFactor > 1 ||
      c.XAxis() != TEasyGraph::TXAxis::Minutes) {
    return false;
  }
  for (int i = 0; i < c.Series.Count(); ++i) {
    const TPoints& line = c.Series.GetItem(i);
    if (!line.Visible()) continue;
    if (!(line.DrawStyle() == 0 && line.Mark() == 0) && line.DrawStyle() != 2) return false;
  }
  return true;
}

// The part of a frame that a render of an intraday chart after a change of its newest
// minute alone paints, the scales unchanged: from a pixel before the minute before the
// newest of any line to the frame's right edge, and the rows above the plot.
QRegion NewestMinutePart(const TEasyGraph& c, const TChartGeometry& g, int width, int height) {
  int left = width;
  for (int i = 0; i < c.Series.Count(); ++i) {
    const auto points = c.Series.GetItem(i).Points();
    if (points.empty()) continue;
    left = std::min(left, BarToPixelX(g, points[points.size() >= 2 ? points.size() - 2 : 0].X) - 2);
  }
  left = std::clamp(left, 0, width);
  QRegion part(QRect(0, 0, width, std::clamp(g.Plot.Top, 0, height)));
  if (left < width) part += QRect(left, 0, width - left, height);
  return part;
}

// The rows and columns that differ between two frames of one size, in bands of rows.
QRegion ChangedPart(const QImage& now, const QImage& before) {
  if (now.size() != before.size() || now.format() != before.format() || now.isNull()) return QRegion(now.rect());
  QRegion changed;
  const int w = now.width();
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  int bandTop = -1, bandLeft = w, bandRight = -1;
  const auto close = [&](int y) {
    if (bandTop >= 0) changed += QRect(bandLeft, bandTop, bandRight - bandLeft + 1, y - bandTop);
    bandTop = -1;
    bandLeft = w;
    bandRight = -1;
  };
  for (int y = 0; y < now.height(); ++y) {
    const auto* a = reinterpret_cast<const uint32_t*>(now.constScanLine(y));
    const auto* b = reinterpret_cast<const uint32_t*>(before.constScanLine(y));
    if (std::memcmp(a, b, rowBytes) == 0) {
      close(y);
      continue;
    }
    int first = 0, lastX = w - 1;
    while (a[first] == b[first]) ++first;
    while (a[lastX] == b[lastX]) --lastX;
    if (bandTop < 0) bandTop = y;
    bandLeft = std::min(bandLeft, first);
    bandRight = std::max(bandRight, lastX);
  }
  close(now.height());
  return changed;
}

}  // namespace

TEasyGraphView::TEasyGraphView(TEasyGraph& chart, QWidget* parent) : QWidget(parent), chart_(chart) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
  setAcceptDrops(true);
  setFocusPolicy(Qt::ClickFocus);
  OnShowStats = [this](const QString& text) { platform::PlainBox(this, QMessageBox::Information, "区域统计", text); };
  zoomTimer_.setInterval(kZoomTickMs);
  connect(&zoomTimer_, &QTimer::timeout, this, [this] { ZoomTick(); });
  chart_.OnRepaint = [this] { update(); };
  chart_.OnZoomStarted = [this] { StartZoomTimer(); };
  chart_.OnStale = [this] { livePacer_.Request(); };
  chart_.NeedsRender = 1;
}

TEasyGraphView::~TEasyGraphView() {
  // The animation lives on this view's timer: it ends with the view, and the model,
  // which may outlive it, is left without hooks into it.
  zoomTimer_.stop();
  chart_.Zoom.Stop();
  chart_.OnRepaint = nullptr;
  chart_.OnZoomStarted = nullptr;
  chart_.OnStale = nullptr;
  delete hintForm_.data();
}

QRegion TEasyGraphView::RefreshFrame() {
  const int frameWidth = width() * std::max(1, chart_.WidthFactor);
  const bool sized = frame_.width() == frameWidth && frame_.height() == height() && !frame_.isNull();
  // The frame shows the chart as it was before this settle: a change of the last bar
  // alone then needs only its part rendered again.
  const bool current = sized && !chart_.NeedsRender && rendered_;
  const bool settled = chart_.Settle();
  if (sized && !chart_.NeedsRender) return {};
  const bool lastBarAlone = current && settled && chart_.SettledLastBarAlone() && LastBarRendersAlone(chart_) &&
                            TRenderInputs::Of(chart_) == rendered_->Inputs;
  if (lastBarAlone && TLastBarShown::Of(chart_) == rendered_->LastBar) {
    // The recalculation left the picture as it was: nothing to render or repaint.
    chart_.NeedsRender = 0;
    return {};
  }
  // An intraday chart recalculates all its lines from the minutes at every settle; a
  // trade moves only the newest minute's points while the scales stay. A tick chart
  // recalculates at every item of its instrument, most of which (a bid, a volume) leave
  // its trades as they were.
  std::optional<TMinutesShown> minutes;
  std::string title;
  if (chart_.DispType != kDispKLine) {
    minutes = TMinutesShown::Of(chart_);
    title = TitleShown(chart_);
  }
  const bool sameScales = current && settled && minutes && rendered_->Minutes &&
                          TRenderInputs::Of(chart_) == rendered_->Inputs && title == rendered_->Title;
  if (sameScales && *rendered_->Minutes == *minutes) {
    // The recalculation left the picture as it was: nothing to render or repaint.
    chart_.NeedsRender = 0;
    return {};
  }
  const bool newestMinuteAlone =
      sameScales && NewestMinuteRendersAlone(chart_) && rendered_->Minutes->SameButNewest(*minutes);
  // The picture is read when its name changes, not at every render.
  if (chart_.BgImage != backgroundPath_) {
    backgroundPath_ = chart_.BgImage;
    background_ = LoadBackgroundPicture(backgroundPath_);
  }
  QElapsedTimer t;
  t.start();
  QRegion changed;
  if (lastBarAlone || newestMinuteAlone) {
    std::optional<QRegion> part;
    RenderChart(chart_, frame_, width(), height(), &background_, [&](const TChartGeometry& g) -> std::optional<QRegion> {
      if (!SameGeometry(g, rendered_->Geometry)) return std::nullopt;
      part = lastBarAlone ? LastBarPart(chart_, g, frameWidth, height()) : NewestMinutePart(chart_, g, frameWidth, height());
      return part;
    });
    changed = part ? *part : QRegion(frame_.rect());
    lastRendered_ = changed;
  } else {
    // A whole render, beside the frame on screen: what differs is repainted.
    RenderChart(chart_, previous_, width(), height(), &background_);
    changed = sized ? ChangedPart(previous_, frame_) : QRegion(previous_.rect());
    std::swap(frame_, previous_);
    lastRendered_ = QRegion(frame_.rect());
  }
  renderMs_ = static_cast<int>(t.elapsed());
  rendered_ = std::make_shared<TRendered>(TRendered{TRenderInputs::Of(chart_), TLastBarShown::Of(chart_), chart_.Geometry,
                                                    std::move(minutes), std::move(title)});
  // The frame may be wider than the widget (a wide export's factor).
  return changed & rect();
}

void TEasyGraphView::EnsureFrame() {
  const QRegion changed = RefreshFrame();
  if (!changed.isEmpty()) update(changed);
}

const QImage& TEasyGraphView::Frame() {
  EnsureFrame();
  return frame_;
}

void TEasyGraphView::LiveTick() {
  // A hidden chart renders when it shows.
  if (!isVisible()) return;
  const bool stale = chart_.Stale();
  QRegion repaint = RefreshFrame();
  const TCrossHair cross = CrossHairNow();
  if (!(cross == crossShown_)) {
    repaint += crossShown_.Region(height(), chart_.Geometry);
    repaint += cross.Region(height(), chart_.Geometry);
  }
  lastLiveRepaint_ = repaint;
  if (!repaint.isEmpty()) update(repaint);
  // The hint window reads the bar under the cross-hair, whichever of its figures moved.
  if (stale && hint_.Visible) ShowHintForm();
}

void TEasyGraphView::StartZoomTimer() {
  zoomClock_.start();
  zoomTimer_.start();
}

void TEasyGraphView::ZoomTick() {
  chart_.ZoomStep(zoomClock_.elapsed());
  if (!chart_.Zoom.Running()) zoomTimer_.stop();
}

void TEasyGraphView::paintEvent(QPaintEvent* event) {
  // What a render here changes outside this paint's region is repainted next.
  const QRegion rest = RefreshFrame() - event->region();
  if (!rest.isEmpty()) update(rest);
  QPainter p(this);
  // The parts asked for, not the rectangle around them: the newest minute and a cross-hair
  // far apart would copy all the chart between them.
  for (const QRect& r : event->region()) p.drawImage(r, frame_, r);
  PaintDrawPreview(p, chart_.DrawPreview);
  PaintSelection(p);
  // The cross-hair stands on its bar, wherever the bars have moved since it was placed (a
  // zoom, a view shifted by the bars that came): the line, its date label and the panel
  // all name that bar, and the panel goes while the bar is out of the plot.
  const TCrossHair cross = CrossHairNow();
  PaintCrossHair(p, cross);
  // Where the cross-hair was painted last and this paint does not reach, the next live
  // repaint takes it away.
  crossShown_ = cross;
  const int x = BarToPixelX(chart_.Geometry, CrossBar);
  const bool barShown = x >= chart_.Geometry.Plot.Left && x < chart_.Geometry.Plot.Right;
  if (CrosshairOn && chart_.CrossHairStands() && barShown && chart_.MainPic) {
    ShowHintForm();
  } else {
    CloseHintForm();
  }
}

void TEasyGraphView::hideEvent(QHideEvent*) { CloseHintForm(); }

void TEasyGraphView::PaintSelection(QPainter& p) {
  const TChartRect& r = chart_.SelectRect;
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  p.setPen(QColor(0, 0, 255));
  p.setBrush(Qt::NoBrush);
  p.drawRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  if (!chart_.SelectionValid) return;
  p.setFont(ChartFont(12));
  p.setPen(Qt::yellow);
  const QFontMetrics fm(p.font());
  if (chart_.DispType == kDispKLine) {
    QStringList lines = QString::fromStdString(chart_.StatsLines).split("\r\n", Qt::SkipEmptyParts);
    lines << "按Ctrl键放大选择图形" << "按Alt键弹出统计信息";
    int widest = 0;
    for (const QString& l : lines) widest = std::max(widest, fm.horizontalAdvance(l + "   "));
    // Lines that would pass the right edge go left of the rectangle instead.
    const bool leftSide = r.Left + 5 + widest > width();
    int y = r.Top + 10;
    for (const QString& l : lines) {
      const int x = leftSide ? r.Left - 5 - fm.horizontalAdvance(l) : r.Left + 5;
      p.drawText(x, y + fm.ascent(), leftSide ? l : l + "   ");
      y += 20;
    }
  } else {
    const QString text = QString::fromStdString(chart_.DateLabelText(PixelToBar(chart_.Geometry, r.Left))) + "---" +
                         QString::fromStdString(chart_.DateLabelText(PixelToBar(chart_.Geometry, r.Right)));
    p.drawText(r.Left, r.Top - 20 + fm.ascent(), text);
  }
}

TEasyGraphView::TCrossHair TEasyGraphView::CrossHairNow() const {
  TCrossHair cross;
  if (!CrosshairOn || !chart_.CrossHairStands()) return cross;
  const TChartGeometry& g = chart_.Geometry;
  const QFontMetrics fm(ChartFont(9));
  const int x = BarToPixelX(g, CrossBar);
  cross.X = x;
  if (x >= g.Plot.Left && x < g.Plot.Right) {
    cross.Column = true;
    if (chart_.NumbHoriz) {
      cross.Date = true;
      cross.DateLabel = QString::fromStdString(chart_.DateLabelText(CrossBar));
      const int w = fm.horizontalAdvance(cross.DateLabel) + 4;
      cross.DateBox = QRect(x - w / 2, g.Plot.Bottom + 3, w, height() - g.Plot.Bottom - 3);
    }
  }
  const int y = chart_.CrossY >= 0 ? chart_.CrossY : chart_.MouseY;
  if (y < g.Plot.Top || y >= g.Plot.Bottom) return cross;
  cross.Row = true;
  cross.Y = y;
  const bool kLine = chart_.DispType == kDispKLine;
  // The figure of the row in the unit of the chart's scale: a price on a price chart, a
  // count or a ratio on the others.
  cross.PriceLabel = QString::fromStdString(ScaleText(PixelToValue(g, y), ScaleUnit(chart_), chart_.CodeIndex));
  const int w = fm.horizontalAdvance(cross.PriceLabel) + 4;
  cross.PriceBox = kLine ? QRect(x + 4, y - fm.height() / 2, w, fm.height())
                         : QRect(g.Plot.Right + 1, y - fm.height() / 2, w, fm.height());
  return cross;
}

QRegion TEasyGraphView::TCrossHair::Region(int height, const TChartGeometry& g) const {
  QRegion region;
  if (Column) region += QRect(X, 0, 1, height) | (Date ? DateBox : QRect());
  if (Row) region += QRect(g.Plot.Left, Y, g.Plot.Right - g.Plot.Left, 1) | PriceBox;
  return region;
}

void TEasyGraphView::PaintCrossHair(QPainter& p, const TCrossHair& cross) {
  const TChartGeometry& g = chart_.Geometry;
  p.setFont(ChartFont(9));
  const QColor frameColor(120, 0, 0);
  if (cross.Column) {
    p.setPen(Qt::white);
    p.drawLine(cross.X, 0, cross.X, height() - 1);
    if (cross.Date) {
      p.fillRect(cross.DateBox, Qt::black);
      p.setPen(frameColor);
      p.drawRect(cross.DateBox.adjusted(0, 0, -1, -1));
      p.setPen(Qt::white);
      p.drawText(cross.DateBox, Qt::AlignCenter, cross.DateLabel);
    }
  }
  if (!cross.Row) return;
  p.setPen(Qt::white);
  p.drawLine(g.Plot.Left, cross.Y, g.Plot.Right - 1, cross.Y);
  if (chart_.DispType != kDispKLine) p.fillRect(cross.PriceBox, Qt::black);
  p.setPen(frameColor);
  p.drawRect(cross.PriceBox.adjusted(0, 0, -1, -1));
  p.setPen(Qt::white);
  p.drawText(cross.PriceBox, Qt::AlignCenter, cross.PriceLabel);
}

void TEasyGraphView::ShowHintForm() {
  if (!chart_.MainPic) return;
  if (channel::ComparisonMode) channel::ComparisonIndex = chart_.Tag;
  if (chart_.DispType == kDispKLine) {
    hint_.ShowBarInfo(BarInfo(chart_.CodeIndex, CrossBar, chart_.PeriodType), chart_.PeriodType);
  } else {
    hint_.ShowMinuteInfo(MinuteInfo(chart_.CodeIndex, CrossBar));
  }
  if (hint_.Panel.Rows.empty()) {
    CloseHintForm();
    return;
  }
  hint_.Hint = QString::fromStdString(InstrumentName(chart_.CodeIndex)).trimmed().toStdString();
  if (!hintForm_) hintForm_ = new TEGHintForm(hint_, window());
  // Beside the chart: over the top-left corner of its plot; in the comparison view the
  // windows of the instruments stand side by side along the top of the main window.
  const TChartGeometry& g = chart_.Geometry;
  const QPoint beside = channel::ComparisonMode ? window()->mapToGlobal(QPoint(hint_.Width * chart_.Tag, 0))
                                                : mapToGlobal(QPoint(g.Plot.Left + 2, g.Plot.Top + 2));
  hint_.Show(beside.x(), beside.y());
  hintForm_->Sync();
}

TEGHintForm* TEasyGraphView::HintForm() const { return hintForm_.data(); }

void TEasyGraphView::CloseHintForm() {
  if (!hint_.Visible) return;
  hint_.Close();
  if (hintForm_) hintForm_->Sync();
}

void TEasyGraphView::resizeEvent(QResizeEvent*) { chart_.NeedsRender = 1; }

void TEasyGraphView::mousePressEvent(QMouseEvent* e) {
  chart_.MouseDown(ButtonOf(e), StateOf(e), e->position().toPoint().x(), e->position().toPoint().y());
  update();
}

void TEasyGraphView::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  chart_.MouseMove(StateOf(e), pt.x(), pt.y());
  // The cross-hair follows the mouse over the frame as it is: no render.
  if (CrosshairOn && chart_.MouseAction == 0) {
    chart_.MoveCrossHair(pt.x(), pt.y(), 0);
    chart_.CrossY = pt.y();
  }
  update();
}

void TEasyGraphView::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  chart_.MouseUp(ButtonOf(e), StateOf(e), pt.x(), pt.y());
  if (CrosshairOn) chart_.CrossY = pt.y();
  update();
}

void TEasyGraphView::keyReleaseEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Control && chart_.SelectionValid) {
    chart_.ZoomToSelection();
    update();
    return;
  }
  if (e->key() == Qt::Key_Alt && chart_.SelectionValid && !chart_.StatsLines.empty()) {
    if (OnShowStats) OnShowStats(QString::fromStdString(chart_.StatsLines));
    return;
  }
  QWidget::keyReleaseEvent(e);
}

void TEasyGraphView::mouseDoubleClickEvent(QMouseEvent*) {
  if (OnDblClick) OnDblClick();
}

std::optional<int32_t> TEasyGraphView::DroppedCode(const QObject* source, const QMimeData& data) {
  // Only modules of the program hand over instruments: a drop from elsewhere, or text
  // that is no code index, is refused.
  if (source == nullptr || !data.hasFormat(kCodeMimeType)) return std::nullopt;
  bool ok = false;
  const int value = QString::fromLatin1(data.data(kCodeMimeType)).trimmed().toInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

void TEasyGraphView::dragEnterEvent(QDragEnterEvent* e) {
  if (DroppedCode(e->source(), *e->mimeData())) e->acceptProposedAction();
}

void TEasyGraphView::dropEvent(QDropEvent* e) {
  const auto code = DroppedCode(e->source(), *e->mimeData());
  if (code && chart_.DropCode(*code)) e->acceptProposedAction();
}

bool TEasyGraphView::SaveToBitmapFile(const std::filesystem::path& file) {
  EnsureFrame();
  return frame_.save(QString::fromStdString(file.string()));
}

bool TEasyGraphView::SaveToJpegFile(const std::filesystem::path& file) {
  EnsureFrame();
  return frame_.save(QString::fromStdString(file.string()), "JPG");
}

bool TEasyGraphView::SaveToWideJpegFile(const std::filesystem::path& file) {
  // The wide render must not leave its 8x scales behind for the mouse.
  const TChartGeometry geometry = chart_.Geometry;
  const int32_t titleWidth = chart_.TitleWidth;
  const TChartRect legend = chart_.LegendRect;
  chart_.WidthFactor = 8;
  QImage wide;
  RenderChart(chart_, wide, width(), height());
  chart_.WidthFactor = 1;
  chart_.Geometry = geometry;
  chart_.TitleWidth = titleWidth;
  chart_.LegendRect = legend;
  chart_.NeedsRender = 1;
  return !wide.isNull() && wide.save(QString::fromStdString(file.string()), "JPG");
}

}  // namespace qerno::charts
