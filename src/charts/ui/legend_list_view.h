#pragma once
// The thin Qt view of a chart's legend list: paints the model's rows (check square, colour
// swatch, caption) and hands left-button presses to it.
#include <QAbstractScrollArea>

namespace qerno::charts {

class TEGLegendList;

class TEGLegendListView : public QAbstractScrollArea {
 public:
  // The model outlives the view; the view unhooks itself when it goes.
  explicit TEGLegendListView(TEGLegendList& list, QWidget* parent = nullptr);
  ~TEGLegendListView() override;

  TEGLegendList& List() { return list_; }
  // Scroll range and repaint after the model changed.
  void Sync();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  TEGLegendList& list_;
};

}  // namespace qerno::charts
