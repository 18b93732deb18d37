/*
 * Builds the quote table's context menu and runs the dialogs behind it. Each action calls a
 * private method that checks whether the command applies, fetches its dialog and passes it to Run.
 * The replaceable functions and Messages are looked up when a command runs, so the owner can set
 * them after construction.
 */
#include "quotetable/ui/prices_grid_menu.h"

#include <QMenu>
#include <QWidget>

#include "quotetable/ui/excel_export_view.h"
#include "quotetable/ui/form_sel_file_config.h"
#include "quotetable/ui/frm_selected.h"

namespace qerno::quotetable {

// Both this object and the menu are children of the view and are deleted with it. FirstGridMenu
// also relies on this object being a direct child.
TPricesGridMenu::TPricesGridMenu(QWidget& view, TPricesGrid& grid)
    : QObject(&view), view_(view), grid_(grid), target_(grid), menu_(new QMenu(&view)) {
  codes_ = menu_->addAction("代码");
  headers_ = menu_->addAction("抬头");
  blocks_ = menu_->addAction("板块设置");
  menu_->addSeparator();
  excel_ = menu_->addAction("EXCEL文件");
  connect(codes_, &QAction::triggered, this, [this] { OpenSelection(false); });
  connect(headers_, &QAction::triggered, this, [this] { OpenSelection(true); });
  connect(blocks_, &QAction::triggered, this, [this] { OpenBlocks(); });
  connect(excel_, &QAction::triggered, this, [this] { Export(); });
  view.setContextMenuPolicy(Qt::CustomContextMenu);
  connect(&view, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { menu_->popup(view_.mapToGlobal(at)); });
}

TPricesGridMenu::~TPricesGridMenu() {
  // The dialogs are children of the view's window and may be open; they must not reach
  // this table after it is gone.
  if (selection_) selection_->Model().Detach(&target_);
}

// The QPointer turns null when the window deletes the dialog, and the next call then makes a new
// one. Messages are copied on each call, so a later change reaches a dialog already made.
TfrmSelected& TPricesGridMenu::Selection() {
  if (!selection_) selection_ = new TfrmSelected(view_.window());
  if (Messages.Show) selection_->Messages = Messages;
  return *selection_;
}

TForm_SelFileConfig& TPricesGridMenu::BlockManager() {
  if (!blockManager_) {
    blockManager_ = new TForm_SelFileConfig(view_.window());
    blockManager_->MainCommand = [this](int command, long argument) {
      if (MainCommand) MainCommand(command, argument);
    };
  }
  if (Messages.Show) blockManager_->Messages = Messages;
  return *blockManager_;
}

void TPricesGridMenu::Run(QDialog& dialog) {
  if (RunDialog) RunDialog(dialog);
  else dialog.exec();
}

void TPricesGridMenu::OpenSelection(bool headerMode) {
  // Only the list mode has a layout file to edit here; in other modes the command does nothing.
  if (grid_.Mode != kQuoteListMode) return;
  TfrmSelected& dialog = Selection();
  dialog.Open(grid_.LayoutFile, headerMode, &target_);
  Run(dialog);
}

// Both the page's caption and its block tabs must fit. An unset PageCaption or PageHasBlockTabs
// counts as a no, so the user gets the message instead of the dialog.
void TPricesGridMenu::OpenBlocks() {
  const std::string caption = PageCaption ? PageCaption() : std::string();
  const bool blockTabs = PageHasBlockTabs && PageHasBlockTabs();
  if (caption.find("实时报价") == std::string::npos || !blockTabs) {
    TDialogMessages messages = Messages.Show ? Messages : ModalMessages(&view_);
    messages.Show(kBlocksOnQuotePageText, "提示");
    return;
  }
  TForm_SelFileConfig& dialog = BlockManager();
  dialog.Open();
  Run(dialog);
}

void TPricesGridMenu::Export() {
  ExportGridFromMenu(&view_, grid_, grid_.Host().LoggedIn(), view_.isVisible(), ChooseExcelPath, Messages);
}

}  // namespace qerno::quotetable
