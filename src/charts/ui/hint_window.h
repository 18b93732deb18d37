#pragma once
// The floating hint window of a main chart (TEGHintForm): a small frameless window of its
// own beside the chart that shows the figures of the bar or minute under the cross-hair.
// Its title strip drags it; a double click there locks it where it is. The state lives in
// THintWindowModel; this window shows it and forwards the mouse.
#include <QImage>
#include <QWidget>

#include "charts/hint_panel.h"

namespace qerno::charts {

// The window's picture: the title strip in the model's title colour with the panel's
// title, then the labels and, 12 px below each, its value right-aligned.
QImage RenderHintBitmap(const THintWindowModel& model);

class TEGHintForm : public QWidget {
 public:
  // `owner`: the window it floats over (null: none); the model outlives the form.
  TEGHintForm(THintWindowModel& model, QWidget* owner);

  // Brings the window in line with the model: place, size, picture, shown or hidden.
  void Sync();
  const QImage& Bitmap() const { return bitmap_; }
  // The tip at a point of the window: how the title strip works, else the instrument.
  QString ToolTipAt(QPoint local) const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  // What the picture shows: a chart settles and paints many times a second, and the
  // figures under the cross-hair seldom change between two of them.
  struct TShown {
    THintPanel Panel;
    int32_t Width = 0, Height = 0;
    uint32_t TitleColor = 0;
    bool operator==(const TShown&) const;
  };
  THintWindowModel& model_;
  QImage bitmap_;
  TShown shown_;
  uint64_t renders_ = 0;

 public:
  // Pictures rendered since the window was made (tests count them).
  uint64_t Renders() const { return renders_; }
};

}  // namespace qerno::charts
