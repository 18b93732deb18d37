#include "charts/ui/easy_graph_view.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QDropEvent>
#include <QMimeData>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <optional>

#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "charts/chart_title.h"
#include "charts/hint_panel.h"
#include "charts/ui/chart_paint.h"
#include "charts/ui/chart_render.h"
#include "charts/ui/hint_window.h"
#include "platform/ui/plain_text.h"
#include "quotechannel/store/chart_data.h"

namespace qerno::charts {

namespace {

constexpr int kZoomTickMs = 10;
// Live data repaint a chart at most this often: a trader sees the quotes move, and a
// stream of any rate costs one calculation and one render per tick.
constexpr int kLiveTickMs = 40;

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
  liveTick_.setSingleShot(true);
  liveTick_.setInterval(kLiveTickMs);
  connect(&liveTick_, &QTimer::timeout, this, [this] { update(); });
  chart_.OnStale = [this] {
    if (!liveTick_.isActive()) liveTick_.start();
  };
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

void TEasyGraphView::EnsureFrame() {
  chart_.Settle();
  if (chart_.NeedsRender || frame_.width() != width() * std::max(1, chart_.WidthFactor) || frame_.height() != height()) {
    // The picture is read when its name changes, not at every render.
    if (chart_.BgImage != backgroundPath_) {
      backgroundPath_ = chart_.BgImage;
      background_ = LoadBackgroundPicture(backgroundPath_);
    }
    QElapsedTimer t;
    t.start();
    RenderChart(chart_, frame_, width(), height(), &background_);
    renderMs_ = static_cast<int>(t.elapsed());
  }
}

const QImage& TEasyGraphView::Frame() {
  EnsureFrame();
  return frame_;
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
  EnsureFrame();
  QPainter p(this);
  p.drawImage(event->rect(), frame_, event->rect());
  PaintDrawPreview(p, chart_.DrawPreview);
  PaintSelection(p);
  // The cross-hair stands on its bar, wherever the bars have moved since it was placed (a
  // zoom, a view shifted by the bars that came): the line, its date label and the panel
  // all name that bar, and the panel goes while the bar is out of the plot.
  const int x = BarToPixelX(chart_.Geometry, CrossBar);
  const bool barShown = x >= chart_.Geometry.Plot.Left && x < chart_.Geometry.Plot.Right;
  if (CrosshairOn && chart_.CrossVisible) PaintCrossHair(p, x);
  if (CrosshairOn && chart_.CrossVisible && barShown && chart_.MainPic) {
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

void TEasyGraphView::PaintCrossHair(QPainter& p, int x) {
  const TChartGeometry& g = chart_.Geometry;
  p.setFont(ChartFont(9));
  const QFontMetrics fm(p.font());
  const QColor frameColor(120, 0, 0);
  if (x >= g.Plot.Left && x < g.Plot.Right) {
    p.setPen(Qt::white);
    p.drawLine(x, 0, x, height() - 1);
    if (chart_.NumbHoriz) {
      const QString label = QString::fromStdString(chart_.DateLabelText(CrossBar));
      const int w = fm.horizontalAdvance(label) + 4;
      const QRect box(x - w / 2, g.Plot.Bottom + 3, w, height() - g.Plot.Bottom - 3);
      p.fillRect(box, Qt::black);
      p.setPen(frameColor);
      p.drawRect(box.adjusted(0, 0, -1, -1));
      p.setPen(Qt::white);
      p.drawText(box, Qt::AlignCenter, label);
    }
  }
  const int y = chart_.CrossY >= 0 ? chart_.CrossY : chart_.MouseY;
  if (y < g.Plot.Top || y >= g.Plot.Bottom) return;
  p.setPen(Qt::white);
  p.drawLine(g.Plot.Left, y, g.Plot.Right - 1, y);
  const TMDFloat v = PixelToValue(g, y);
  const bool kLine = chart_.DispType == kDispKLine;
  const QString label = PriceText(std::llround(static_cast<double>(v)), chart_.CodeIndex);
  const int w = fm.horizontalAdvance(label) + 4;
  QRect box = kLine ? QRect(x + 4, y - fm.height() / 2, w, fm.height()) : QRect(g.Plot.Right + 1, y - fm.height() / 2, w, fm.height());
  if (!kLine) p.fillRect(box, Qt::black);
  p.setPen(frameColor);
  p.drawRect(box.adjusted(0, 0, -1, -1));
  p.setPen(Qt::white);
  p.drawText(box, Qt::AlignCenter, label);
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
