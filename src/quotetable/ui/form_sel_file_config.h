#pragma once
// 板块设置 on screen: the blocks on the left, prefix and name on the right.
#include <QDialog>

#include <functional>
#include <memory>

#include "quotetable/block_lists.h"
#include "quotetable/ui/dialog_messages.h"

namespace Ui {
class Form_SelFileConfig;
}

namespace qerno::quotetable {

class TForm_SelFileConfig : public QDialog, private TSelFileConfigHost {
  Q_OBJECT

 public:
  explicit TForm_SelFileConfig(QWidget* parent = nullptr);
  ~TForm_SelFileConfig() override;

  // Reads the folder anew; then exec() (or show() in tests).
  void Open();
  TSelFileConfigModel& Model() { return model_; }
  TDialogMessages Messages;
  // WM_MAINCOMMAND to the main window.
  std::function<void(int command, long argument)> MainCommand;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // TSelFileConfigHost
  void Message(const std::string& text, const std::string& caption) override;
  bool Ask(const std::string& text, const std::string& caption) override;
  void FocusName() override;
  void FocusList() override;
  void SendMainCommand(int command, long argument) override;

  void ShowModel();

  std::unique_ptr<Ui::Form_SelFileConfig> ui_;
  TSelFileConfigModel model_;
};

}  // namespace qerno::quotetable
