/*
 * Bounds-checked rules for tab steps, block lists and tick lists, free of any state.
 */
#include "mainwin/pages/page_command_rules.h"

#include <algorithm>

#include "quotechannel/store/quote_records.h"

namespace qerno::mainwin {

int TabStepIndex(int tabIndex, int tabCount, int c) {
  if (tabCount <= 0) return -1;
  // Of 3 tabs, index 0 stays at 0 going back and index 2 stays at 2 going forward; from -1 either
  // way leads to 0.
  if (c == 1) return std::max(0, tabIndex - 1);
  return std::min(tabIndex + 1, tabCount - 1);
}

std::string LoadBlockLayoutFile(int c, const std::vector<std::string>& storedListNames) {
  if (c >= 3000) return "商品排名.Sel";
  if (c < 0 || static_cast<size_t>(c) >= storedListNames.size()) return {};
  return storedListNames[static_cast<size_t>(c)] + ".Sel";
}

// The price bound is exclusive: code 71 is refused, 72 taken.
bool TickListTakesBeforeQuote(int codeIndex, int fieldId) {
  if (fieldId == channel::kFieldVolume || fieldId == channel::kFieldOpenInterest) return true;
  return fieldId == channel::kFieldLast && codeIndex > 71;
}

}  // namespace qerno::mainwin
