#pragma once
// 代理设置: the proxy dialog of the 2.0 login window, a thin view over TProxyDialogModel.
#include <QDialog>

#include <memory>

#include "service20/proxy_settings.h"

namespace Ui {
class frm_proxyset;
}

namespace qerno::service {

class Tfrm_proxyset : public QDialog {
  Q_OBJECT

 public:
  explicit Tfrm_proxyset(QWidget* parent = nullptr);
  ~Tfrm_proxyset() override;

  // Shows the settings, runs the dialog modally and on OK copies the fields back; Cancel
  // changes nothing. true on OK.
  bool Execute(TProxyConfig& settings);

  // Fills the controls from the settings and applies the enable rules (what Execute does
  // before it shows the dialog; tests drive the dialog from here without a modal loop).
  void Fill(const TProxyConfig& settings);
  const TProxyDialogModel& Model() const { return model_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void cb_proxyChange();
  void ck_ntlmClick();
  void TakeFields();
  void Enable(QWidget* edit, bool enabled);

  std::unique_ptr<Ui::frm_proxyset> ui_;
  TProxyDialogModel model_;
};

}  // namespace qerno::service
