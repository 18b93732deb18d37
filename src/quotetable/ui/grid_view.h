#pragma once
// The Qt view of a cell grid: paints the model on its viewport, maps the scroll bars onto
// the model's 0..127 range, and forwards keys, mouse and wheel. The model decides;
// the view only draws and forwards.
#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QRect>
#include <unordered_set>
#include <vector>

#include "platform/ui/frame_pacer.h"
#include "quotetable/custom_grid.h"
#include "quotetable/ui/grid_canvas.h"

class QLineEdit;
class QTimer;

namespace qerno::quotetable {

class TStringAlignGrid;

class TGridView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  TGridView(TCustomGrid& grid, QWidget* parent = nullptr);
  ~TGridView() override;

  TCustomGrid& Grid() { return grid_; }
  // The scroll bars as the model has them now.
  void SyncScrollBars();
  // Renders the grid into an image of the viewport's size (tests, benchmarks).
  QImage Render();

  // What the model marks for repaint is gathered and handed to Qt at most once a frame
  // (TFramePacer): a live stream changes cells many times between two frames of the
  // screen, and each repaint request of its own costs more than the cell's change.
  // FlushFrame hands it over now, after the model's work put off to the frame.
  void FlushFrame() { frame_->FlushNow(); }
  bool FramePending() const { return frame_->Pending(); }
  platform::TFramePacer& Frame() { return *frame_; }
  const TGridTextCache& TextCache() const { return textCache_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override {}
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool viewportEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Hooks of the quote table's view.
  virtual void AfterMouseDown(QMouseEvent* event) {}
  virtual void AfterMouseUp(QMouseEvent* event) {}

  static TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton);

 private:
  void OnScrollAction(bool vertical, int action);
  void UpdateEditor();
  // The editor's key rules; true when the key was taken from the edit.
  bool EditorKey(QKeyEvent* event);
  void PaintGrid(QPainter& painter, const QRegion& region);
  void Gather(const TRect& rect);
  // The rows in `area` moved `dy` down: their pixels follow them (OnMoveRows).
  void MoveRows(const QRect& area, int dy);
  void Flush();

  TCustomGrid& grid_;
  TStringAlignGrid* alignGrid_;
  QTimer* timer_;
  platform::TFramePacer* frame_;
  bool pendingAll_ = false;
  std::vector<QRect> pending_;
  std::unordered_set<uint64_t> pendingKeys_;  // of pending_, to keep each rectangle once
  TGridTextCache textCache_;
  QLineEdit* editor_ = nullptr;
  bool syncing_ = false;
  QElapsedTimer lastLeftPress_;  // the last left press on the grid (double clicks)
};

}  // namespace qerno::quotetable
