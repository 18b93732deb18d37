/*
 * Routes page events to repaints: a quote command reaches ApplyQuote, which filters by instrument,
 * while Locked decides whether SetCodeIndex takes a new one.
 */
#include "pagemodules/simple_label.h"

namespace qerno::pagemodules {

TSimpleLabel::TSimpleLabel(mainwin::TPageSystem* pages) : TBaseGraph(mainwin::kKindSimpleLabel, pages) {
  Layout.Width = 300;
  Layout.Height = 30;
  Layout.Top = 0;
}

void TSimpleLabel::SetCodeIndex(int64_t codeIndex) {
  if (Locked) {
    Repaint();
    return;
  }
  TBaseGraph::SetCodeIndex(codeIndex);
}

void TSimpleLabel::ApplyQuote(const TQuoteUpdateItem& item) {
  // Items of other instruments change nothing the label shows.
  if (HasCode() && item.CodeIndex == CodeIndex()) Repaint();
}

void TSimpleLabel::ToggleLocked() {
  // Unlocking alone keeps the old instrument: a code refused while locked is not remembered, so
  // the next SetCodeIndex brings the change.
  Locked = !Locked;
  Repaint();
}

void TSimpleLabel::ModuleCommand(int command, const TQuoteUpdateItem& item) {
  if (command == mainwin::pcAfterQuote) ApplyQuote(item);
}

}  // namespace qerno::pagemodules
