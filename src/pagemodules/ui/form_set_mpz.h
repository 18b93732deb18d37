#pragma once
// 套利设置 on screen: the composites on the left, the definition on the right.
#include <QDialog>

#include <memory>

#include "pagemodules/composite_setup.h"
#include "quotetable/ui/dialog_messages.h"

namespace Ui {
class Form_SetMPZ;
}

namespace qerno::pagemodules {

class TForm_SetMPZ : public QDialog, private TCompositeSetupHost {
  Q_OBJECT

 public:
  explicit TForm_SetMPZ(QWidget* parent = nullptr);
  ~TForm_SetMPZ() override;

  // FormShow: reads the folder and the code table anew; then exec() (or show() in tests).
  void Open();
  TCompositeSetupModel& Model() { return model_; }
  quotetable::TDialogMessages Messages;

 private:
  // TCompositeSetupHost
  void Message(const std::string& text) override;
  bool Ask(const std::string& text, const std::string& caption) override;
  void FocusName() override;
  void FocusFormula() override;

  TCompositeForm FormOnScreen() const;
  void ShowNames();
  void LoadSelected();

  std::unique_ptr<Ui::Form_SetMPZ> ui_;
  TCompositeSetupModel model_;
};

}  // namespace qerno::pagemodules
