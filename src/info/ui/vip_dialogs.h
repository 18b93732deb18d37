#pragma once
// QernoVIP帐号设置 and QernoVIP功能: the VIP account and the three paid functions, each
// opened in the user's browser once the service accepted the account. The account check
// and the upload run off the GUI thread, one at a time.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "info/request_runner.h"
#include "info/vip_service.h"

class QUrl;

namespace Ui {
class Form_VIP_Login;
class Form_QNVIP;
}

namespace qerno::info {

class TForm_VIP_Login : public QDialog {
  Q_OBJECT

 public:
  explicit TForm_VIP_Login(QWidget* parent = nullptr);
  ~TForm_VIP_Login() override;

  // The account check for a service; done(true) when the service accepted the account.
  // The refusals say why and open this dialog or the registration page. false when a check
  // is already running.
  bool CheckVipAccount(int service, std::function<void(bool accepted)> done);
  // 验证 VIP 帐号: the same check, every outcome a message, no other window.
  void CheckByHand();
  bool Busy() const { return runner_.Busy(); }
  const TVipAccount& Account() const { return account_; }
  TRequestRunner& Runner() { return runner_; }
  Ui::Form_VIP_Login& Form() { return *ui_; }

  void Message(const std::string& text);
  // Off only for tests against a loopback service, which speaks plain HTTP.
  bool RequireHttps = true;
  // Messages and opened pages, replaceable by tests.
  std::function<void(const std::string&)> MessageHook;
  std::function<void(const QUrl&)> OpenPage;
  // Shows this dialog for the user to mend the account (modal; not when already shown).
  std::function<void()> AskForAccount;

 private:
  void OpenRegistration();

  std::unique_ptr<Ui::Form_VIP_Login> ui_;
  TVipAccount account_;
  TRequestRunner runner_;
};

class TForm_QNVIP : public QDialog {
  Q_OBJECT

 public:
  TForm_QNVIP(TForm_VIP_Login& login, QWidget* parent = nullptr);
  ~TForm_QNVIP() override;
  // A picture's click: the check, then the function's page.
  void OpenFunction(int service);
  // 上传 of the selected list.
  void Upload();
  // The second page (nothing in the program shows it; tests do).
  void ShowUploadPage();
  Ui::Form_QNVIP& Form() { return *ui_; }

 private:
  std::unique_ptr<Ui::Form_QNVIP> ui_;
  TForm_VIP_Login& login_;
};

}  // namespace qerno::info
