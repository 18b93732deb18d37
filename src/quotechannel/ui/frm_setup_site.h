#pragma once
// 设置站点: the list of sites with adding, editing, deleting and the network settings.
#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quotechannel/login/site_dialogs_model.h"

namespace Ui {
class frmSetupSite;
}

namespace qerno::channel {

class IMessageBoxes;
class TfrmSiteEdit;

class TfrmSetupSite : public QDialog {
  Q_OBJECT

 public:
  // Runs a modal child dialog; tests replace it to fill the dialog and press a button.
  using ModalRunner = std::function<int(QDialog& dialog)>;

  explicit TfrmSetupSite(IMessageBoxes& boxes, QWidget* parent = nullptr);
  ~TfrmSetupSite() override;

  TSetupSiteModel& Model() { return model_; }
  std::string SelectedName() const { return model_.SelectedName(); }
  void SetModalRunner(ModalRunner runner) { runModal_ = std::move(runner); }

  // TfrmSetupSite.LoadSites into the list.
  void LoadSites();
  void Button1Click();  // 增加站点
  void Button2Click();  // 删除站点
  void Button4Click();  // 网络设置
  void EditRow(int row);  // double-click

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void RefreshList();

  std::unique_ptr<Ui::frmSetupSite> ui_;
  IMessageBoxes& boxes_;
  TSetupSiteModel model_;
  ModalRunner runModal_;
  bool refreshing_ = false;
};

}  // namespace qerno::channel
