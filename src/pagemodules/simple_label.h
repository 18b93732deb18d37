#pragma once
// The simple label (TSimpleLabel): one line with an instrument's name, last price,
// change, volume and open interest. Locked, it keeps its instrument when the page's
// instrument changes.
#include <cstdint>
#include <vector>

#include "pagemodules/base_graph.h"
#include "quotechannel/store/cell_format.h"

namespace qerno::pagemodules {

// The fields the label shows after the name, in order.
inline constexpr int kSimpleLabelFields[] = {20, 26, 17, 19};

class TSimpleLabel : public TBaseGraph {
 public:
  explicit TSimpleLabel(mainwin::TPageSystem* pages = nullptr);

  // Locked: only a repaint; otherwise the base's.
  void SetCodeIndex(int64_t codeIndex) override;
  // Page command 12: a repaint for an item of its instrument.
  void ApplyQuote(const TQuoteUpdateItem& item) override;
  // Ctrl+click.
  void ToggleLocked();

  bool Locked = false;

 protected:
  void ModuleCommand(int command, const TQuoteUpdateItem& item) override;
};

}  // namespace qerno::pagemodules
