#pragma once
// The tick list on screen: a title line (the instrument, or column headers), then one row
// per trade, newest last; a double click toggles the title, a right click the hints.
#include "pagemodules/accept_list_graph.h"
#include "pagemodules/ui/base_graph_view.h"

namespace qerno::pagemodules {

class TAcceptListView : public TBaseGraphView {
 public:
  TAcceptListView(TAcceptListGraph& list, QWidget* parent = nullptr);

 protected:
  void PaintModule(QPainter& p) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  TAcceptListGraph& list_;
};

}  // namespace qerno::pagemodules
