#include "quotetable/ui/excel_export_view.h"

#include <QFileDialog>

#include <filesystem>
#include <system_error>

#include "quotetable/excel_export.h"

namespace qerno::quotetable {

namespace {

QString ChooseWorkbook(QWidget* parent) {
  QFileDialog dialog(parent, "EXCEL文件", QString(), "Excel 文件 (*.xlsx)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The dialog adds it to a name without one, and asks about the file of that name.
  dialog.setDefaultSuffix(QString::fromLatin1(kWorkbookExtension + 1));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

}  // namespace

bool ExportGridFromMenu(QWidget* parent, const TStringGrid& grid, bool loggedIn, bool gridVisible,
                        const std::function<QString()>& choosePath, TDialogMessages messages) {
  if (!loggedIn || !gridVisible) return false;
  if (!messages.Show) messages = ModalMessages(parent);
  const QString chosen = choosePath ? choosePath() : ChooseWorkbook(parent);
  if (chosen.isEmpty()) return false;
  const std::filesystem::path typed(chosen.toStdString());
  const std::filesystem::path path = WorkbookPath(typed);
  // The dialog asked only about the name as typed; another file it now replaces is asked about.
  std::error_code ec;
  if (path != typed && std::filesystem::exists(path, ec) && messages.Ask &&
      !messages.Ask("文件" + path.filename().string() + "已存在，要替换它吗？", kExcelCaption)) {
    return false;
  }
  const auto result = ExportGridToExcel(grid, path);
  if (!result.ok) messages.Show(kExcelFailedText + result.error, kExcelCaption);
  return result.ok;
}

}  // namespace qerno::quotetable
