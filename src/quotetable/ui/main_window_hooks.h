#pragma once
// The quote table's windows in the main window: the status-bar ticker, the timer's grid
// export and the fact-sheet panel, registered with the main window before it is made.
#include <filesystem>

namespace qerno::mainwin {
class TfrmMain;
class TMyPanel;
}  // namespace qerno::mainwin

namespace qerno::quotetable {

class TPricesGridModule;

// The spreadsheet file the timer export rewrites, beside its text file.
inline constexpr char kGridExportSheet[] = "in.xlsx";

void RegisterMainWindowHooks();

// The first quote table of a page, depth first in layout order; null when it has none.
TPricesGridModule* FirstQuoteGrid(mainwin::TMyPanel& page);

// The timer export: the first quote table of the current page to `kGridExportSheet` in
// the folder of `textFile` (while the table is on screen) and, with "|" between cells, to
// `textFile`. false when the page has no quote table.
bool ExportFirstQuoteGrid(mainwin::TfrmMain& main, const std::filesystem::path& textFile);

}  // namespace qerno::quotetable
