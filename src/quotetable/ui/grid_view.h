#pragma once
// The Qt view of a cell grid: paints the model on its viewport, maps the scroll bars onto
// the model's 0..127 range, and forwards keys, mouse and wheel. The model decides;
// the view only draws and forwards.
#include <QAbstractScrollArea>
#include <QElapsedTimer>

#include "quotetable/custom_grid.h"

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
  void PaintGrid(QPainter& painter, const QRect& clip);

  TCustomGrid& grid_;
  TStringAlignGrid* alignGrid_;
  QTimer* timer_;
  QLineEdit* editor_ = nullptr;
  bool syncing_ = false;
  QElapsedTimer lastLeftPress_;  // the last left press on the grid (double clicks)
};

}  // namespace qerno::quotetable
