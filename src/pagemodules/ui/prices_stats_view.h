#pragma once
// The trade statistics on screen: the opened/closed and bid/ask comparison bars, then one
// row per price with its volume bars; a double click asks for the statistics again.
#include "pagemodules/prices_stats.h"
#include "pagemodules/simple_label.h"
#include "pagemodules/ui/base_graph_view.h"

namespace qerno::pagemodules {

class TPricesStatsView : public TBaseGraphView {
 public:
  TPricesStatsView(TPricesStats& stats, QWidget* parent = nullptr);

 protected:
  void PaintModule(QPainter& p) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  TPricesStats& stats_;
};

// The simple label on screen: the name and four values in one line; Ctrl+click locks it.
class TSimpleLabelView : public TBaseGraphView {
 public:
  TSimpleLabelView(TSimpleLabel& label, QWidget* parent = nullptr);

 protected:
  void PaintModule(QPainter& p) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  TSimpleLabel& label_;
};

}  // namespace qerno::pagemodules
