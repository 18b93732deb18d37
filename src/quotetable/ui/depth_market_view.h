#pragma once
// The depth window on screen: a tool window with the 8 x 15 grid of its model.
#include <QWidget>

#include <memory>

#include "quotetable/depth_market.h"

namespace Ui {
class Form_DepthMarket;
}

namespace qerno::quotetable {

class TForm_DepthMarket : public QWidget {
  Q_OBJECT

 public:
  explicit TForm_DepthMarket(QWidget* parent = nullptr);
  ~TForm_DepthMarket() override;

  // Shows the window (in front when it is already shown) filled for `code`; false and
  // nothing shown for a code outside the tables.
  bool ShowDepth(int32_t code);
  // Page command 12 (after a live item): refills when the item is the instrument shown.
  void AfterQuote(const channel::TQuoteUpdateItem& item);
  TDepthMarketModel& Model() { return model_; }
  QString CellText(int col, int row) const;

 private:
  void ShowCells();
  void FitColumns();
  // Blank the item painting leaves beside a text, both sides and the grid line together.
  static constexpr int kDepthCellMargins = 10;

  std::unique_ptr<Ui::Form_DepthMarket> ui_;
  int32_t fittedCode_ = -1;  // the instrument the columns were last fitted to
  TDepthMarketModel model_;
};

}  // namespace qerno::quotetable
