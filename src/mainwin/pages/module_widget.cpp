/*
 * Searches a page's panels depth first for the module whose widget is or contains a given control;
 * null when none does.
 */
#include "mainwin/pages/module_widget.h"

#include <QWidget>

#include "mainwin/pages/page_model.h"

namespace qerno::mainwin {

TPageModule* ModuleOfWidget(TMyPanel& panel, QWidget* control, QWidget* parent) {
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    TPageModule& child = panel.Child(i);
    if (auto* nested = dynamic_cast<TMyPanel*>(&child)) {
      if (TPageModule* found = ModuleOfWidget(*nested, control, parent)) return found;
      continue;
    }
    auto* own = dynamic_cast<TModuleWidget*>(&child);
    if (!own) continue;
    // The lookup itself can create a widget, hence parent is handed down unchanged.
    QWidget* w = own->ModuleWidget(parent);
    if (w == control || w->isAncestorOf(control)) return &child;
  }
  return nullptr;
}

}  // namespace qerno::mainwin
