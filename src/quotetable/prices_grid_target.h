#pragma once
// A quote table as the target of the selection dialog: it shows the edited list while the
// dialog is open and the stored one after.
#include "quotetable/prices_grid.h"
#include "quotetable/select_codes.h"

namespace qerno::quotetable {

class TPricesGridTarget : public TSelectionTarget {
 public:
  explicit TPricesGridTarget(TPricesGrid& grid) : grid_(grid) {}
  void Preview(const channel::TQuoteTableLayout& edited) override;
  void ReloadFromFile() override;

 private:
  TPricesGrid& grid_;
};

}  // namespace qerno::quotetable
