#include "quotetable/ui/depth_market_view.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>
#include <array>

#include "ui_form_depth_market.h"

namespace qerno::quotetable {

TForm_DepthMarket::TForm_DepthMarket(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint), ui_(new Ui::Form_DepthMarket) {
  ui_->setupUi(this);
  setFixedSize(526, 385);
  for (int row = 0; row < kDepthRows; ++row) {
    for (int col = 0; col < kDepthCols; ++col) {
      ui_->StringGrid_DepthMarket->setItem(row, col, new QTableWidgetItem);
    }
  }
}

TForm_DepthMarket::~TForm_DepthMarket() = default;

bool TForm_DepthMarket::ShowDepth(int32_t code) {
  if (!model_.ShowDepth(code)) return false;
  setWindowTitle(QString::fromStdString(model_.Caption()));
  ShowCells();
  show();
  raise();
  // Painted at once without running the event loop: nothing else can re-enter here.
  repaint();
  return true;
}

void TForm_DepthMarket::AfterQuote(const channel::TQuoteUpdateItem& item) {
  if (isVisible() && model_.AfterQuote(item)) ShowCells();
}

void TForm_DepthMarket::ShowCells() {
  auto* grid = ui_->StringGrid_DepthMarket;
  for (int row = 0; row < kDepthRows; ++row) {
    for (int col = 0; col < kDepthCols; ++col) {
      grid->item(row, col)->setText(QString::fromStdString(model_.Cell(col, row)));
    }
  }
  FitColumns();
}

void TForm_DepthMarket::FitColumns() {
  // Turnovers and volumes of nine or ten digits do not fit the window's even columns:
  // each column takes what its widest text needs and the room left is shared out, so
  // that a number shows whole rather than cut with an ellipsis. When even that is too
  // wide, the grid scrolls. The room is shared out when an instrument is first shown.
  auto* grid = ui_->StringGrid_DepthMarket;
  grid->ensurePolished();
  const QFontMetrics metrics(grid->font());
  std::array<int, kDepthCols> widths{};
  int sum = 0;
  for (int col = 0; col < kDepthCols; ++col) {
    for (int row = 0; row < kDepthRows; ++row) {
      widths[col] = std::max(widths[col], metrics.horizontalAdvance(CellText(col, row)) + kDepthCellMargins);
    }
    sum += widths[col];
  }
  if (model_.ShownCode() == fittedCode_) {
    // The instrument the columns were fitted to: a column only grows, and only when its
    // text no longer fits, so that a price crossing a power of ten and back moves nothing.
    for (int col = 0; col < kDepthCols; ++col) {
      if (widths[col] > grid->columnWidth(col)) grid->setColumnWidth(col, widths[col]);
    }
    return;
  }
  fittedCode_ = model_.ShownCode();
  // The grid fills the window (laid out or not yet, before it is first shown).
  const int room = width() - 2 * grid->frameWidth();
  const int extra = std::max(0, room - sum);
  for (int col = 0; col < kDepthCols; ++col) {
    grid->setColumnWidth(col, widths[col] + extra / kDepthCols + (col < extra % kDepthCols ? 1 : 0));
  }
}

QString TForm_DepthMarket::CellText(int col, int row) const {
  const auto* item = ui_->StringGrid_DepthMarket->item(row, col);
  return item ? item->text() : QString();
}

}  // namespace qerno::quotetable
