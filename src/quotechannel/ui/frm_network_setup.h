#pragma once
// 网络设置: the name service and the SOCKS5 proxy, each with its test.
#include <QDialog>

#include <memory>

#include "platform/one_at_a_time.h"
#include "quotechannel/login/site_dialogs_model.h"

namespace Ui {
class frmNetWorkSetup;
}

namespace qerno::channel {

class IMessageBoxes;

class TfrmNetWorkSetup : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmNetWorkSetup(IMessageBoxes& boxes, QWidget* parent = nullptr);
  ~TfrmNetWorkSetup() override;

  // The fields from [System], as activation fills them.
  void LoadFields();
  void Button1Click();  // 测试 of the name service
  void Button2Click();  // 测试 of the proxy
  void Button3Click();  // 保存

 public slots:
  void done(int result) override;

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct TTestRun;
  void SetTestsEnabled(bool enabled);
  TNetworkFields Fields() const;
  void ShowFields(const TNetworkFields& fields);
  void ShowProxyGroup(bool shown);

  std::unique_ptr<Ui::frmNetWorkSetup> ui_;
  IMessageBoxes& boxes_;
  TNameServiceTest nameService_;
  platform::OneAtATime testRun_;  // one test at a time
  bool closed_ = false;           // 保存, 取消 or the close box ended the dialog
  bool loaded_ = false;
};

}  // namespace qerno::channel
