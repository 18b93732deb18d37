#pragma once
// The service login window: a thin view over TLogin2Model. It paints the site list, the
// inputs, the gauge and the status line, forwards input to the model, and closes when the
// model says the login is done (or the user chose offline analysis).
#include <QDialog>
#include <QPoint>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "service20/login2_model.h"

class QMenu;

namespace Ui {
class frm_login2;
}

namespace qerno::platform {
class TKeySink;
}  // namespace qerno::platform

namespace qerno::service {

// What the window hands back: the site's address and port and the typed user and password.
struct TLoginChoice {
  std::string name;  // the site's, as the site list shows it
  std::string ip;
  uint16_t port = 0;
  std::string user;
  std::string password;
};

class Tfrm_login2 : public QDialog {
  Q_OBJECT

 public:
  // The model outlives the window. Hooks the model lacks (message boxes, the proxy dialog,
  // the browser) are given the window's own.
  explicit Tfrm_login2(TLogin2Model& model, QWidget* parent = nullptr);
  ~Tfrm_login2() override;

  // Fills the inputs (Prepare), shows the window modally and returns the choice when it
  // closes with OK and a site is selected.
  std::optional<TLoginChoice> Execute(int inputLength);
  // What Execute does before the modal loop.
  void Prepare(int inputLength);
  // The choice as the window now holds it.
  std::optional<TLoginChoice> Choice() const;

  // WM_COMMSTATUS: safe from any thread; the message is handled on the GUI thread in order.
  void PostCommStatus(TCommStatus status, int64_t value);
  // One status after another: one that comes while another's box is open is handled once
  // that box closed.
  void HandleCommStatus(TCommStatus status, int64_t value);

  // The question after a failed background login, with the session's text for its last
  // error; true when the user wants to try again.
  bool AskRetry(const std::string& text);
  // After a yes: the window again, with inputs of 20 characters; the choice when it closed
  // with OK.
  std::optional<TLoginChoice> ShowForRetry();

  // The site dialog; Tfrm_addsite unless a test replaces it.
  std::function<bool(const std::string& caption, std::string& name, int& port, std::string& ip)> RunSiteDialog;

  // The context menu's commands (public so tests reach them without a pop-up).
  void pnInsertClick();
  void pnModifyClick();
  void pnDeleteClick();
  void Button1Click();
  void Button4Click();
  QMenu* PopupMenu() const { return popup_; }
  void PopupMenu1Popup();

  TLogin2Model& Model() { return model_; }
  // Paints the model into the controls.
  void Refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void TakeInputs();
  void FillSites();
  void BuildPages();
  void pgChange(int index);
  void CloseIfDone();
  void PaintInputs();

  TLogin2Model& model_;
  std::unique_ptr<Ui::frm_login2> ui_;
  QMenu* popup_ = nullptr;
  platform::TKeySink* keySink_ = nullptr;
  QAction* pnNew_ = nullptr;
  QAction* pnModify_ = nullptr;
  QAction* pnDelete_ = nullptr;
  QPoint dragFrom_;
  bool dragging_ = false;
  // The statuses that came while one was handled (see HandleCommStatus).
  std::deque<std::pair<TCommStatus, int64_t>> waiting_;
  bool handling_ = false;
};

}  // namespace qerno::service
