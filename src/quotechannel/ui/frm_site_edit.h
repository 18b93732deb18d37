#pragma once
// 站点编辑: one site's name, address, account, password and name-service switch.
#include <QDialog>

#include <memory>

#include "quotechannel/login/site_dialogs_model.h"

namespace Ui {
class frmSiteEdit;
}

namespace qerno::channel {

class IMessageBoxes;

class TfrmSiteEdit : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmSiteEdit(IMessageBoxes& boxes, QWidget* parent = nullptr);
  ~TfrmSiteEdit() override;

  void SetValues(const TSiteEditValues& values);
  TSiteEditValues Values() const;

 public slots:
  // 确定: an empty name closes with nothing to write; a name that cannot be a site is
  // refused with a message and the dialog stays open.
  void accept() override;

 private:
  std::unique_ptr<Ui::frmSiteEdit> ui_;
  IMessageBoxes& boxes_;
  std::string shownPassword_;  // the bytes behind the password edit's text
};

}  // namespace qerno::channel
