#pragma once
// The trading window as the main window's order entry: docked into the main window's
// panel "Panel_Entrust_Main" (a dock at the bottom) unless the main window's option
// EntrustShowForm asks for a window of its own.
#include <memory>

#include "mainwin/main_view.h"

namespace qerno::mainwin {
class TfrmMain;
}

namespace qerno::trading {

class TEntrustView;

// Creates the trading window for the main window (created once, hidden until the
// tool-bar button shows it).
std::unique_ptr<mainwin::TOrderEntry> MakeOrderEntry(mainwin::TfrmMain& main);
// The window behind an order entry that MakeOrderEntry made (for tests).
TEntrustView* EntrustViewOf(mainwin::TOrderEntry& entry);

}  // namespace qerno::trading
