#pragma once
// TForm_PageIO: the dialog "页面配置导入导出", a thin view over TPageIO. The file dialogs
// and the message boxes are the window's; the buttons are disabled while a job runs.
#include <QDialog>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "mainwin/pages/page_io.h"

namespace Ui {
class Form_PageIO;
}

namespace qerno::mainwin {

class TForm_PageIO : public QDialog {
  Q_OBJECT

 public:
  TForm_PageIO(std::filesystem::path programFolder, QWidget* parent = nullptr);
  ~TForm_PageIO() override;

  TPageIO& Model() { return model_; }
  Ui::Form_PageIO& Form() { return *ui_; }

  void SpeedButton_FileSaveClick();
  void SpeedButton_FileLoadClick();
  void Button_Page_OutClick();
  void Button_Page_InputClick();

  // The file dialogs' answers; null runs Qt's (tests give their own).
  std::function<std::optional<std::string>(const std::string& folder, const std::string& proposed)> ChooseSaveFile;
  std::function<std::optional<std::string>(const std::string& folder)> ChooseOpenFile;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Sync();

  std::unique_ptr<Ui::Form_PageIO> ui_;
  TPageIO model_;
  std::filesystem::path folder_;
  std::string saveFolder_;  // the dialogs' initial folders, the program folder at first
  std::string openFolder_;
};

}  // namespace qerno::mainwin
