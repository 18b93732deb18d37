/*
 * Builds the trading window and gives the main window a holder through which to call it.
 * MakeOrderEntry fills the order-program menu first, then creates the view either on its own or
 * inside a hidden dock. The holder keeps a guarded pointer, so once Qt has destroyed the view,
 * forwarded calls do nothing and queries answer false or empty.
 */
#include "trading/ui/order_entry_dock.h"

#include <QDockWidget>
#include <QPointer>

#include "mainwin/frm_main.h"
#include "trading/ui/entrust_view.h"
#include "trading/ui/setup_jy_dialog.h"

namespace qerno::trading {

namespace {

// Forwards the main window's calls to the window, which the dock owns when docked; the
// holder ends the window either way, before the main window goes.
class TOrderEntryHolder : public mainwin::TOrderEntry {
 public:
  explicit TOrderEntryHolder(TEntrustView* view) : view_(view) {}
  // If the dock has already destroyed the view, the pointer is null and the delete does nothing.
  ~TOrderEntryHolder() override { delete view_.data(); }

  bool IsShown() const override { return view_ && view_->IsShown(); }
  void SetCodeAndPrices(int codeIndex, int decimals, const std::string& tradeCode, const std::string& last,
                        const std::string& bid, const std::string& ask) override {
    if (view_) view_->SetCodeAndPrices(codeIndex, decimals, tradeCode, last, bid, ask);
  }
  void UpdateFromQuote(const mainwin::TQuoteUpdateItem& item) override {
    if (view_) view_->UpdateFromQuote(item);
  }
  void FillTicket(const mainwin::TQuoteTicket& ticket) override {
    if (view_) view_->FillTicket(ticket);
  }
  bool LoggedIn() const override { return view_ && view_->LoggedIn(); }
  std::optional<std::string> ServerTick(const std::string& tradeCode) const override {
    return view_ ? view_->ServerTick(tradeCode) : std::nullopt;
  }
  void ToggleShown() override {
    if (view_) view_->ToggleShown();
  }
  void ProgramClosing() override {
    if (view_) view_->ProgramClosing();
  }
  TEntrustView* View() { return view_.data(); }

 private:
  QPointer<TEntrustView> view_;
};

}  // namespace

std::unique_ptr<mainwin::TOrderEntry> MakeOrderEntry(mainwin::TfrmMain& main) {
  if (main.nmEntrust) {
    // The main window is also the context of the menu's connections, so they end with it and the
    // captured reference is not used afterwards.
    InstallOrderProgramMenu(main.nmEntrust, main.Settings().FileSYSMode, &main, [&main](const std::string& key) {
      main.ShowServerText(key);
    });
  }
  // No parent is given, so the holder's destructor is what frees this window.
  if (main.Settings().EntrustShowForm) return std::make_unique<TOrderEntryHolder>(new TEntrustView);
  auto* dock = new QDockWidget("Qerno交易", &main);
  // QMainWindow's saveState and restoreState identify a dock by this name.
  dock->setObjectName("Panel_Entrust_Main");
  dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
  auto* view = new TEntrustView(dock);
  view->DockInto(dock);
  main.addDockWidget(Qt::BottomDockWidgetArea, dock);
  dock->hide();
  return std::make_unique<TOrderEntryHolder>(view);
}

TEntrustView* EntrustViewOf(mainwin::TOrderEntry& entry) {
  // An order entry of another class gives null here.
  auto* holder = dynamic_cast<TOrderEntryHolder*>(&entry);
  return holder ? holder->View() : nullptr;
}

}  // namespace qerno::trading
