#pragma once
// The thin Qt view of a chart: it recalculates the model's stale lines and renders them
// into an off-screen frame only when the frame is stale, and repaints a chart whose data
// changed once per live tick, only where its picture changed (a K-line chart whose last
// bar alone moved renders only that bar's columns and the legend, when its scales stay);
// it copies the frame on every paint, draws the cross-hair and the selection over the
// copy, keeps the floating hint window of a main chart with the cross-hair, forwards the
// mouse to the model and steps an animated zoom on a timer of the GUI thread.
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "charts/hint_panel.h"
#include "platform/ui/frame_pacer.h"

namespace qerno::charts {

class TEasyGraph;
class TEGHintForm;

// The drag format of an instrument: its code index as decimal text.
inline constexpr char kCodeMimeType[] = "application/x-qerno-code-index";

class TEasyGraphView : public QWidget {
 public:
  // The model outlives the view; the view unhooks itself when it goes.
  explicit TEasyGraphView(TEasyGraph& chart, QWidget* parent = nullptr);
  ~TEasyGraphView() override;

  TEasyGraph& Chart() { return chart_; }
  // The frame as last rendered (rendered first when stale).
  const QImage& Frame();
  int RenderMs() const { return renderMs_; }
  // The live tick: the chart's stale lines settled and rendered, and the part of the
  // widget whose picture changed repainted (nothing when none did). Its timer calls it.
  void LiveTick();
  // How the last render went: the part of the frame it painted (the whole frame for a
  // whole render), and the part of the widget that a live tick last asked to repaint.
  QRegion LastRenderedPart() const { return lastRendered_; }
  QRegion LastLiveRepaint() const { return lastLiveRepaint_; }
  bool ZoomTimerActive() const { return zoomTimer_.isActive(); }

  // Picture export: the rendered frame (format by the extension), as JPEG, or 8 times
  // as wide. False when the file could not be written.
  bool SaveToBitmapFile(const std::filesystem::path& file);
  bool SaveToJpegFile(const std::filesystem::path& file);
  bool SaveToWideJpegFile(const std::filesystem::path& file);

  std::function<void()> OnDblClick;
  // Shows the statistics of a selection ("区域统计"); a message box unless replaced.
  std::function<void(const QString&)> OnShowStats;

  // The floating hint window of a main chart: filled with the figures under the
  // cross-hair and shown (ShowHintForm) while the cross-hair is on; closed with it.
  void ShowHintForm();
  void CloseHintForm();
  THintWindowModel& HintWindow() { return hint_; }
  TEGHintForm* HintForm() const;

  // The instrument of a drop: from a widget of the program only, as a code index.
  static std::optional<int32_t> DroppedCode(const QObject* source, const QMimeData& data);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  // Instruments dragged from another module of the program: kCodeMimeType holds the
  // code index as text.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Ctrl released zooms to a counted selection; Alt released shows its statistics.
  void keyReleaseEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void EnsureFrame();
  // Brings the frame up to date with the chart: the part of the widget whose pixels
  // changed.
  QRegion RefreshFrame();
  void StartZoomTimer();
  void ZoomTick();
  // What the cross-hair paints over the frame, where its lines and labels lie.
  struct TCrossHair {
    bool Column = false;  // the vertical line and its date label
    int X = 0;
    bool Date = false;
    QString DateLabel;
    QRect DateBox;
    bool Row = false;  // the horizontal line and its price label
    int Y = 0;
    QString PriceLabel;
    QRect PriceBox;
    bool operator==(const TCrossHair&) const = default;
    QRegion Region(int height, const struct TChartGeometry& g) const;
  };
  // The cross-hair as a paint now would draw it (nothing while it is off).
  TCrossHair CrossHairNow() const;
  void PaintCrossHair(class QPainter& p, const TCrossHair& cross);
  void PaintSelection(class QPainter& p);

  // What the frame was rendered from, as far as a change of the last bar alone can move
  // it: the render's inputs beside the bars and lines, the last bar and the newest
  // points, and the scales. Null before the first render.
  struct TRenderInputs;
  struct TLastBarShown;
  struct TMinutesShown;
  struct TRendered;
  std::shared_ptr<const TRendered> rendered_;

  TEasyGraph& chart_;
  QImage frame_;
  QImage previous_;  // the frame before the last whole render: what it changed is repainted
  QRegion lastRendered_;
  QRegion lastLiveRepaint_;
  TCrossHair crossShown_;  // as the last paint drew it
  QImage background_;        // the loaded BgImage
  std::string backgroundPath_;  // the BgImage it was loaded from
  int renderMs_ = 0;
  QTimer zoomTimer_;
  QElapsedTimer zoomClock_;
  // The repaint of a chart whose data changed: one a frame however many items came.
  platform::TFramePacer livePacer_{this, [this] { LiveTick(); }};
  THintWindowModel hint_;
  QPointer<TEGHintForm> hintForm_;
};

}  // namespace qerno::charts
