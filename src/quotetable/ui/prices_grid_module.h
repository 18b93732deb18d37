#pragma once
// The quote table as a module of kind 4 of the page system: it reads its stored keys, takes
// the page commands, answers with its code and its rows on screen, and brings its view.
#include <memory>

#include <QPointer>

#include "mainwin/pages/block_tabs.h"
#include "mainwin/pages/module_widget.h"
#include "mainwin/links/order_tickets.h"
#include "mainwin/pages/page_layout_store.h"
#include "quotetable/prices_grid.h"

namespace qerno::mainwin {
class TfrmMain;
}

namespace qerno::quotetable {

class TPricesGridView;

class TPricesGridModule : public mainwin::TLayoutModule,
                          public mainwin::TModuleWidget,
                          public TPricesGridHost,
                          public mainwin::TBlockTable {
 public:
  explicit TPricesGridModule(mainwin::TPageSystem& pages);
  ~TPricesGridModule() override;

  TPricesGrid& Grid() { return *grid_; }
  TPricesGridView* View() const;

  // mainwin::TLayoutModule
  void LayoutApplied() override;
  void PageCommand(int command, const TQuoteUpdateItem& item) override;
  int32_t ModuleCode() const override { return grid_->CodeIndex; }
  std::optional<std::vector<int32_t>> RowCodesOnScreen() const override;
  // mainwin::TModuleWidget
  QWidget* ModuleWidget(QWidget* parent) override;

  // TPricesGridHost
  void SendMainCommand(int command, int64_t lParam) override;
  std::string CurrentPageCaption() const override;
  std::string BlockListName(int32_t number) const override;
  bool GridPressed() override;
  // The cursor the main window's Page Up and Page Down step from.
  void SetCurrentGridRow(int32_t row, int32_t rowCount) override;
  void SetHideSelect(bool flag);
  // OrderTicketLive of the main window the table is on.
  bool OrderClickActive() const override;
  // The table's messages (a list it cannot read or write) in the main window's boxes.
  void MessageBox(const std::string& text, const std::string& caption) override;
  // Enter or a double click on a row of the quote list.
  void OpenInstrument(int32_t code);
  // The day-bar and tick lists ask for the instrument they are given (queued).
  void QueueDataRequest(int type, int32_t code, int32_t account, int32_t subArgument) override;
  bool DepthQuotesOn() const override;
  // The main window's "SiteInfo.ini" switches; their defaults while the table is on none.
  int NamePos() const override;
  bool NoShowReportHint() const override;
  bool OpenFlatVolX2() const override;

  // mainwin::TBlockTable: the block tabs, the block menu and the automatic paging.
  std::string BlockLayoutFile() const override { return grid_->LayoutFile; }
  void SetBlockLayoutFile(const std::string& name) override { grid_->SetLayoutFile(name); }
  void ReloadBlock() override;
  int32_t TopRow() const override { return grid_->TopRow(); }
  int32_t VisibleRowCount() const override { return grid_->VisibleRowCount(); }
  int32_t RowCount() const override { return grid_->RowCount(); }
  void SetTopRow(int32_t row) override { grid_->SetTopRow(row); }
  bool PageShown(int32_t codeIndex, bool takeFocus) override;
  void RowsChanged() override;

 private:
  // The order tickets of the main window: double click, cursor and the bid and ask cells.
  void WireOrderTickets();
  mainwin::TfrmMain* MainWindow() const;
  mainwin::TGridDoubleClick ClickAt(int32_t x) const;
  static constexpr TColor kOrderCellColor = 0x333333;

  mainwin::TPageSystem& pages_;
  std::unique_ptr<TPricesGrid> grid_;
  // Owned by the widget it was placed in; gone when that widget went first.
  QPointer<TPricesGridView> view_;
};

// Makes the page loader build quote tables for modules of kind 4 and registers the quote
// table's windows of the main window (ticker, timer export, fact sheet). `onOpenInstrument`
// serves a double click on an instrument (the main window shows it).
void RegisterQuoteTableModules(std::function<void(int32_t code)> onOpenInstrument = nullptr);

}  // namespace qerno::quotetable
