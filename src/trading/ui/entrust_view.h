#pragma once
// The trading window on screen: a thin view over TfrmMain_Entrust. It paints what the
// model holds after every change, forwards the user's input, asks the model's questions
// in message boxes, and is the main window's order entry.
#include <QColor>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "mainwin/main_view.h"
#include "trading/frm_main_entrust.h"
#include "trading/order_handoff.h"

class QDialog;
class QDockWidget;
class QLabel;
class QTimer;
class QAbstractItemView;
namespace Ui {
class frmMain_Entrust;
}

namespace qerno::platform {
class TKeySink;
}  // namespace qerno::platform

namespace qerno::trading {

class TDoubleClickIsOneClick;
class THistoryGridModel;
class TMessageListModel;
class TTableList;

class TEntrustView : public QWidget, public TEntrustDialogs, public mainwin::TOrderEntry {
 public:
  explicit TEntrustView(QWidget* parent = nullptr);
  ~TEntrustView() override;

  TfrmMain_Entrust& Model() { return *model_; }
  Ui::frmMain_Entrust& Form() { return *ui_; }
  // Paints the model's state into the controls.
  void Refresh();

  // TEntrustDialogs
  bool Confirm(const std::string& text) override;
  void Inform(const std::string& text) override;
  // Tests answer the questions without a modal box.
  std::function<bool(const std::string&)> confirmOverride;
  std::function<void(const std::string&)> informOverride;

  // mainwin::TOrderEntry
  bool IsShown() const override { return isVisible(); }
  void SetCodeAndPrices(int codeIndex, int decimals, const std::string& tradeCode, const std::string& last,
                        const std::string& bid, const std::string& ask) override;
  void UpdateFromQuote(const channel::TQuoteUpdateItem& item) override;
  void FillTicket(const mainwin::TQuoteTicket& ticket) override;
  bool LoggedIn() const override { return model_->TradeLoggedIn; }
  std::optional<std::string> ServerTick(const std::string& tradeCode) const override;
  void ToggleShown() override;
  // The program ends after its own question: the sign-out of 退出 without asking again,
  // then the connections are closed and their threads joined.
  void ProgramClosing() override;

  // Docked into the main window (its panel Panel_Entrust_Main): the dock shows and hides
  // it, and "总在最前" has no meaning there.
  void DockInto(QDockWidget* dock);
  // "退出": the sign-out after the question; a docked window hides its dock.
  void Exit();
  // A window of its own was activated: the message list in place of an order's fills,
  // and the code edit takes the focus on the order page.
  void FormActivate();
  // The disclaimer's text ("免责条款").
  static std::string DisclaimerText();
  // SiteInfo.ini [System] EnturstRegUrl when it is a secure web address, else empty.
  static std::string RegistrationAddress();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Wire();
  void TicketToModel();
  // Shows one of the model's tables in a list of the window (see TTableList): salt stands
  // for what else the rows' look depends on, and colourOf gives a row's text colour from
  // the row, its columns and the salt alone.
  using RowColour = std::function<std::optional<QColor>(size_t row)>;
  void ShowTable(QAbstractItemView* list, const std::vector<std::string>& columns, const std::vector<TTableRow>& rows,
                 uint64_t salt = 0, const RowColour& colourOf = {});
  void WireSettings();
  void WireNetworkBox();
  void WirePrePlaced();
  void WireBill();
  void WireSounds();
  void WireAuto();
  void WireAccounts();
  void WireCombination();
  void WireQuick();
  void LoadDefaultLotsList();
  // The quick-trade keys (Ctrl + key) on this window, or on the main window when docked.
  void InstallQuickKeys();
  void ShowSendWindows();
  void AutoToModel();
  void RefreshParts();
  std::vector<size_t> SelectedPrePlaced() const;
  bool AskSignOut();
  void PlaceFundEdits();
  void SaveSettings();
  void ReloadServerLists(bool keepLoginSelection);

  std::unique_ptr<Ui::frmMain_Entrust> ui_;
  std::unique_ptr<TfrmMain_Entrust> model_;
  std::unique_ptr<TOrderHandoffListener> handoff_;
  QTimer* timer_ = nullptr;
  bool refreshing_ = false;
  bool loginAlertAsked_ = false;  // the question on a login elsewhere is on screen or waits
  QDockWidget* dock_ = nullptr;
  std::vector<QLabel*> menuLabels_;
  QDialog* accountSendWindow_ = nullptr;      // TForm_UserListEnturst
  QDialog* combinationSendWindow_ = nullptr;  // TForm_ZHDEnturst
  bool mergedShown_ = false;                  // 多用户查询 chosen on the order page
  std::vector<QObject*> quickKeys_;
  // The buttons and labels that send orders or queries: a double click is one click.
  TDoubleClickIsOneClick* oneClick_ = nullptr;
  platform::TKeySink* keySink_ = nullptr;
  std::unordered_map<const QAbstractItemView*, TTableList*> tableLists_;  // children of their lists
  THistoryGridModel* historyGrid_ = nullptr;
  TMessageListModel* messages_ = nullptr;
};

}  // namespace qerno::trading
