#pragma once
// 价格预警设置: the price-alert dialog, a thin view over TPriceAlertModel; the SMS
// registrations run through TSmsAlertRequests and answer on the GUI thread.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "info/price_alert_model.h"
#include "info/sms_alert_requests.h"
#include "mainwin/window_hooks.h"

class QTimer;

namespace Ui {
class frmPriceAlert;
}

namespace qerno::info {

class TfrmPriceAlert : public QDialog, public TAlertPrompts, public mainwin::TPriceAlertDialog {
  Q_OBJECT

 public:
  TfrmPriceAlert(std::vector<mainwin::TPriceAlertItem>& alerts, QWidget* parent = nullptr);
  ~TfrmPriceAlert() override;

  // mainwin::TPriceAlertDialog
  void ShowFor(int32_t codeIndex) override;
  void RefreshAlertList() override;
  bool VoiceChecked() const override;

  // What ShowFor does before the modal loop (tests drive the dialog from here).
  void Prepare(int32_t codeIndex);
  // The dialog closes: the list is written, the timer stops.
  void Finish();
  TPriceAlertModel& Model() { return model_; }
  Ui::frmPriceAlert& Form() { return *ui_; }
  // Replaces the message boxes (tests record them instead).
  std::function<void(const std::string& text, const std::string& caption)> MessageHook;
  // Where the server SMS request goes; the site's text port by default.
  std::function<void(std::string& host, uint16_t& port)> ServerAddressHook;
  TSmsAlertRequests& Requests() { return requests_; }

  // TAlertPrompts
  void Message(const std::string& text, const std::string& caption) override;
  void Focus(TAlertControl control) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void TakeControls();
  void ShowModel();
  void ShowRows();
  void Timer1Timer();
  void Answer(const TSmsAnswer& answer);
  void SmsByWeb();
  void SmsByServer();
  void TopUp();

  std::unique_ptr<Ui::frmPriceAlert> ui_;
  std::vector<mainwin::TPriceAlertItem>& alerts_;
  TPriceAlertModel model_;
  TSmsAlertRequests requests_;
  QTimer* Timer1 = nullptr;
};

}  // namespace qerno::info
