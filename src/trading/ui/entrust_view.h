#pragma once
// The trading window on screen: a thin view over TfrmMain_Entrust. It paints what the
// model holds after every change, forwards the user's input, asks the model's questions
// in message boxes, and is the main window's order entry.
#include <QWidget>
#include <memory>

#include "mainwin/main_view.h"
#include "trading/frm_main_entrust.h"
#include "trading/order_handoff.h"

class QTimer;
class QTreeWidget;
namespace Ui {
class frmMain_Entrust;
}

namespace qerno::trading {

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
  void ToggleShown() override { setVisible(!isVisible()); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Wire();
  void TicketToModel();
  void FillTree(QTreeWidget* tree, const std::vector<std::string>& columns, const std::vector<TTableRow>& rows);

  std::unique_ptr<Ui::frmMain_Entrust> ui_;
  std::unique_ptr<TfrmMain_Entrust> model_;
  std::unique_ptr<TOrderHandoffListener> handoff_;
  QTimer* timer_ = nullptr;
  bool refreshing_ = false;
};

}  // namespace qerno::trading
