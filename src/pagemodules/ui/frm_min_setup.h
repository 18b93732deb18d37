#pragma once
// 周期设置 on screen: the periods of "Period.ini" and the count and unit of a new one.
#include <QDialog>

#include <memory>

#include "pagemodules/period_setup.h"
#include "quotetable/ui/dialog_messages.h"

namespace Ui {
class frmMinSetup;
}

namespace qerno::pagemodules {

class TfrmMinSetup : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmMinSetup(QWidget* parent = nullptr);
  ~TfrmMinSetup() override;

  // Reads the file anew; then exec() (or show() in tests).
  void Open();
  TPeriodSetupModel& Model() { return model_; }
  quotetable::TDialogMessages Messages;

 private:
  void ShowLines();

  std::unique_ptr<Ui::frmMinSetup> ui_;
  TPeriodSetupModel model_;
};

}  // namespace qerno::pagemodules
