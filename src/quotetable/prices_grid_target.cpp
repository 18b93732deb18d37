#include "quotetable/prices_grid_target.h"

#include <algorithm>

namespace qerno::quotetable {

void TPricesGridTarget::Preview(const channel::TQuoteTableLayout& edited) {
  if (grid_.Mode != kQuoteListMode) return;
  auto& layout = grid_.MutableLayout();
  // Codes chosen or moved in the dialog are shown as the dialog lists them, not in the
  // order of a sort before.
  if (!std::equal(std::begin(edited.RowOfCode), std::end(edited.RowOfCode), std::begin(layout.RowOfCode))) {
    grid_.ForgetSort();
  }
  std::copy(std::begin(edited.ColumnOfField), std::end(edited.ColumnOfField), layout.ColumnOfField);
  std::copy(std::begin(edited.RowOfCode), std::end(edited.RowOfCode), layout.RowOfCode);
  grid_.BuildQuoteTable();
  grid_.InvalidateGrid();
}

void TPricesGridTarget::ReloadFromFile() { grid_.Reload(); }

}  // namespace qerno::quotetable
