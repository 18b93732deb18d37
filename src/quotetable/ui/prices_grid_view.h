#pragma once
// The quote table on screen: the grid view plus the 200 ms flash timer and the table's
// own mouse handling.
#include "quotetable/prices_grid.h"
#include "quotetable/ui/grid_view.h"

namespace qerno::quotetable {

class TPricesGridView : public TGridView {
  Q_OBJECT

 public:
  TPricesGridView(TPricesGrid& grid, QWidget* parent = nullptr);
  TPricesGrid& Prices() { return prices_; }
  QTimer* FlashTimer() const { return flashTimer_; }
  // Fired by a double click on an instrument's row, with its code.
  std::function<void(int32_t code)> OnOpenInstrument;
  // When set, a double click is handed here instead (the order tickets of the main window
  // decide between an order and opening the instrument).
  std::function<void(QMouseEvent* event)> OnGridDoubleClick;
  // When set: true shows the hand cursor at this x where the grid has no cursor of its own.
  std::function<bool(int32_t x)> HandCursorAt;

 protected:
  void AfterMouseDown(QMouseEvent* event) override;
  void AfterMouseUp(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  TPricesGrid& prices_;
  QTimer* flashTimer_;
};

}  // namespace qerno::quotetable
