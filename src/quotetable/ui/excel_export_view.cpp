#include "quotetable/ui/excel_export_view.h"

#include <QFileDialog>

#include "quotetable/excel_export.h"

namespace qerno::quotetable {

bool ExportGridFromMenu(QWidget* parent, const TStringGrid& grid, bool loggedIn, bool gridVisible,
                        const std::function<QString()>& choosePath, TDialogMessages messages) {
  if (!loggedIn || !gridVisible) return false;
  if (!messages.Show) messages = ModalMessages(parent);
  const QString path = choosePath ? choosePath()
                                  : QFileDialog::getSaveFileName(parent, "EXCEL文件", QString(), "Excel 文件 (*.xlsx)");
  if (path.isEmpty()) return false;
  const auto result = ExportGridToExcel(grid, path.toStdString());
  if (!result.ok) messages.Show(kExcelFailedText + result.error, kExcelCaption);
  return result.ok;
}

}  // namespace qerno::quotetable
