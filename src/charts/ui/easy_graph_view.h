#pragma once
// The thin Qt view of a chart: it recalculates the model's stale lines and renders them
// into an off-screen frame only when the frame is stale, repaints a chart whose data
// changed once per live tick, copies the frame on every paint, draws the cross-hair and the selection
// over the copy, keeps the floating hint window of a main chart with the cross-hair, forwards the mouse to the model and steps an animated
// zoom on a timer of the GUI thread.
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "charts/hint_panel.h"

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
  void StartZoomTimer();
  void ZoomTick();
  // The cross-hair with its vertical line at x, the pixel of its bar.
  void PaintCrossHair(class QPainter& p, int x);
  void PaintSelection(class QPainter& p);

  TEasyGraph& chart_;
  QImage frame_;
  QImage background_;        // the loaded BgImage
  std::string backgroundPath_;  // the BgImage it was loaded from
  int renderMs_ = 0;
  QTimer zoomTimer_;
  QElapsedTimer zoomClock_;
  // The repaint of a chart whose data changed: one per tick however many items came.
  QTimer liveTick_;
  THintWindowModel hint_;
  QPointer<TEGHintForm> hintForm_;
};

}  // namespace qerno::charts
