#pragma once
// The quote table's pop-up item "EXCEL文件": the file is chosen, the table written and a
// failure told to the user.
#include <QString>

#include <functional>

#include "quotetable/ui/dialog_messages.h"

class QWidget;

namespace qerno::quotetable {

class TStringGrid;

// Only while logged in and with the table on screen, as the copy always was. `choosePath`
// (a save dialog when empty) gives the file, written under its WorkbookPath (asked first
// when that is another file that exists); an empty answer cancels. true when written.
bool ExportGridFromMenu(QWidget* parent, const TStringGrid& grid, bool loggedIn, bool gridVisible,
                        const std::function<QString()>& choosePath = {}, TDialogMessages messages = {});

}  // namespace qerno::quotetable
