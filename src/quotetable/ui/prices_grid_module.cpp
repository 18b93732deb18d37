/*
 * Places a quote table on a layout page and answers the table's questions about the program around
 * it. Layout settings flow into the grid, and ModuleWidget makes the view on demand and hooks its
 * clicks, menu and cell drawing to the main window. The main window is found through the view, so
 * until there is one the module falls back to defaults. QuoteGridCursor is shared by the tables:
 * its Owner tells whose rows it holds, and a table replaces rows, position and owner together.
 */
#include "quotetable/ui/prices_grid_module.h"

#include <algorithm>

#include <QMouseEvent>

#include "mainwin/frm_main.h"
#include "mainwin/keys/hot_keys.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/tcp_request.h"
#include "quotechannel/store/string_helpers.h"
#include "quotetable/select_codes.h"
#include "quotetable/ui/main_window_hooks.h"
#include "quotetable/ui/prices_grid_menu.h"
#include "quotetable/ui/prices_grid_view.h"

namespace qerno::quotetable {

namespace {
// One handler serves the tables of all pages. As a local static it exists from the first call,
// whatever the order in which other statics are set up.
std::function<void(int32_t)>& OpenInstrumentHandler() {
  static std::function<void(int32_t)> handler;
  return handler;
}
}  // namespace

TPricesGridModule::TPricesGridModule(mainwin::TPageSystem& pages)
    : mainwin::TLayoutModule(mainwin::kKindPricesGrid), pages_(pages), grid_(std::make_unique<TPricesGrid>(this)) {}

TPricesGridModule::~TPricesGridModule() {
  // Only this table's claim is dropped; a cursor that another table has taken over stays as it is.
  if (mainwin::QuoteGridCursor.Owner == this) mainwin::QuoteGridCursor.Owner = nullptr;
  // The view lives in the page host's widget tree; it must not outlive its model.
  delete view_.data();
}

TPricesGridView* TPricesGridModule::View() const { return view_.data(); }

// The -1 defaults fail the range checks, so a missing or out-of-range number leaves the grid's own
// value: a FontSize of 12 sets both fonts, while 0 or 100 changes neither. Most colours have no
// such check and take the default given here when the key is missing.
void TPricesGridModule::LayoutApplied() {
  const mainwin::TLayoutValues& s = Layout.Settings;
  TPricesGrid& g = *grid_;
  g.ModuleKey = Layout.PageKey;
  g.RawFontColor = static_cast<TColor>(s.ReadInteger("RawFontColor", 0xFFFF));
  if (const int32_t size = s.ReadInteger("FontSize", -1); size > 0 && size < 100) {
    g.Font.Size = size;
    g.FixedFont.Size = size;
  }
  if (const int32_t h = s.ReadInteger("RowHeight", -1); h > 0 && h < 1000) g.SetDefaultRowHeight(h);
  if (const int32_t w = s.ReadInteger("ColWidth", -1); w > 0 && w < 5000) g.ChooseDefaultColWidth(w);
  if (const int32_t bars = s.ReadInteger("ScrollBars", -1); bars >= 0 && bars <= 3) {
    g.ScrollBars = static_cast<TScrollStyle>(bars);
  }
  if (const int32_t fixed = s.ReadInteger("Fixedcolor", -1); fixed >= 0) g.FixedColor = static_cast<TColor>(fixed);
  g.Color = static_cast<TColor>(s.ReadInteger("color", 0));
  g.SelectedRowColor = static_cast<TColor>(s.ReadInteger("SelectedRowColor", 0x800000));
  g.NetLineColor = static_cast<TColor>(s.ReadInteger("NetLineColor", 0x000096));
  g.MewMarketcolor = static_cast<TColor>(s.ReadInteger("MewMarketcolor", 0xFFFFFF));
  g.LayoutFile = s.ReadString("Titlename", kDefaultLayoutFile);
  // Only the low byte counts as the mode: 257 becomes 1.
  g.SetMode(s.ReadInteger("Gridtype", 0) & 0xFF);
  g.MixDisp = s.ReadBool("MixDisp", g.MixDisp);
  const int32_t style = s.ReadInteger("GridLineType", -1);
  if (style >= 1 && style <= 4) g.SetGridStyle(style);
  SetHideSelect(s.ReadBool("HideSelect", false));
}

// Hiding the selection also hides the tab sets that share this table's parent panel, and clearing
// the flag shows them again. A table without a parent changes only its grid.
void TPricesGridModule::SetHideSelect(bool flag) {
  grid_->SetHideSelect(flag);
  if (!Parent) return;
  for (size_t i = 0; i < Parent->ChildCount(); ++i) {
    mainwin::TPageModule& sibling = Parent->Child(i);
    if (sibling.Kind() == mainwin::kKindTabSet) sibling.Visible = !flag;
  }
}

// RowCodes is indexed by grid row, and entry 0, the heading, stays -1. With rowCount 4 it holds -1
// and then the codes of rows 1 to 3; a negative count gives an empty list. The call also makes
// this table the cursor's owner.
void TPricesGridModule::SetCurrentGridRow(int32_t row, int32_t rowCount) {
  mainwin::TGridCursor& cursor = mainwin::QuoteGridCursor;
  cursor.Row = row;
  cursor.RowCodes.assign(static_cast<size_t>(std::max(rowCount, 0)), -1);
  for (int32_t r = 1; r < rowCount; ++r) cursor.RowCodes[static_cast<size_t>(r)] = grid_->CodeOfRow(r);
  cursor.Owner = this;
}

void TPricesGridModule::RowsChanged() {
  mainwin::TGridCursor& cursor = mainwin::QuoteGridCursor;
  if (cursor.Owner != this) return;
  // The cursor stays on its instrument where the new rows list it.
  const int32_t rowCount = grid_->RowCount();
  // The old code has to be read before SetCurrentGridRow overwrites RowCodes. If the cursor stood
  // on row 3 with code 57 and the new rows list 57 at row 5, it moves to 5.
  const bool had = cursor.Row >= 1 && cursor.Row < static_cast<int32_t>(cursor.RowCodes.size());
  const int32_t code = had ? cursor.RowCodes[static_cast<size_t>(cursor.Row)] : -1;
  int32_t row = code >= 0 ? grid_->RowOfCode(code) : -1;
  // An instrument no longer listed gives way to the grid's own row, held within the data rows. The
  // inner max keeps the upper bound from falling below 1, which std::clamp does not allow, when
  // there are no data rows.
  if (row < 1 || row >= rowCount) row = std::clamp(grid_->Row(), 1, std::max(1, rowCount - 1));
  SetCurrentGridRow(row, rowCount);
}

// Makes this table the one the cursor steps through. The row is that of the given instrument, else
// the grid's current row, else 1. Tables in another mode answer false and leave the cursor alone;
// an empty list still answers true.
bool TPricesGridModule::PageShown(int32_t codeIndex, bool takeFocus) {
  if (grid_->Mode != kQuoteListMode) return false;
  const int32_t rowCount = grid_->RowCount();
  if (rowCount > 1) {
    int32_t row = codeIndex >= 0 && codeIndex < channel::CodeCount ? grid_->RowOfCode(codeIndex) : -1;
    if (row < 1 || row >= rowCount) row = grid_->Row() >= 1 && grid_->Row() < rowCount ? grid_->Row() : 1;
    // The row is marked where it is; the table is not scrolled to it, so it shows from
    // where it stood (a table not laid out yet would take its first row for the top).
    if (row != grid_->Row()) grid_->MoveCurrent(grid_->Col(), row, true, false);
    SetCurrentGridRow(row, rowCount);
  } else {
    // An empty list: nothing to step through, and nothing of another table's either.
    SetCurrentGridRow(0, rowCount);
  }
  if (takeFocus && view_ && view_->isVisible()) view_->setFocus(Qt::OtherFocusReason);
  return true;
}

bool TPricesGridModule::GridPressed() {
  // The system page's tables take no part in the page's panels.
  int level = 0;
  // Checks at most three levels, the parent and the two panels above it.
  for (mainwin::TMyPanel* p = Parent; p && level < 3; p = p->Parent, ++level) {
    if (p->Caption == "系统页面") return false;
  }
  // This walk goes up without a limit and stops at the nearest panel that can take the focus, so
  // the panels around that one are not activated.
  for (mainwin::TMyPanel* p = Parent; p; p = p->Parent) {
    if (!p->Canfocusd) continue;
    p->SetActive(true);
    if (auto* panel = dynamic_cast<mainwin::TLayoutPanel*>(p)) panel->Layout.Tag = 1;
    break;
  }
  return true;
}

// OnCommand hears of each command first, including those that end here. The zoom and focus
// commands are not passed on to the grid.
void TPricesGridModule::PageCommand(int command, const TQuoteUpdateItem& item) {
  if (OnCommand) OnCommand(*this, command, item);
  if (command == kPcZoomIn || command == kPcZoomOut) {
    // The walker's own step for the table of the active panel: the current row again,
    // scrolled into view.
    if (Parent && Parent == pages_.ActivePanel && grid_->RowCount() > 1) grid_->SetRow(std::max(1, grid_->Row()));
    return;
  }
  if (command == mainwin::pcFocusKind) {
    // For this command FieldId carries the kind of module that should take the focus, not a quote
    // field.
    if (item.FieldId == mainwin::kKindPricesGrid && view_) view_->setFocus();
    return;
  }
  grid_->PageCommand(command, item);
}

// Outside the list mode the table stands for one instrument, so its own code is the whole answer.
std::optional<std::vector<int32_t>> TPricesGridModule::RowCodesOnScreen() const {
  if (grid_->Mode != kQuoteListMode) return std::vector<int32_t>{grid_->CodeIndex};
  return grid_->VisibleCodes();
}

void TPricesGridModule::OpenInstrument(int32_t code) {
  // Set before the checks below, so the instrument becomes the current one even when no chart
  // opens for it.
  channel::CurrentCodeIndex = code;
  // Instruments the user marked as without charts (自选代码, 无图形品种) open nothing more.
  const mainwin::TfrmMain* main = MainWindow();
  if (main && main->Settings().NoShowGraphCodeRun && IsNoChartInstrument(code)) return;
  // A registered handler takes the place of the page system's own way of opening an instrument.
  if (OpenInstrumentHandler()) {
    OpenInstrumentHandler()(code);
    return;
  }
  // A table of its own on a page opens the intraday page; a list that mixes its display
  // with the page's, or one inside a panel of the page, shows the instrument on the page.
  const mainwin::TMyPanel* panel = Parent;
  // A table without a panel counts as not on a page. The flag passed on is true only for a table
  // directly on a page whose MixDisp is off.
  const bool onPage = panel && (panel->Parent == nullptr || panel->Parent == &pages_.Form());
  if (pages_.OpenInstrument) pages_.OpenInstrument(code, !grid_->MixDisp && onPage);
}

// Only the first call makes the view and uses the parent; later calls return the same view while
// it exists.
QWidget* TPricesGridModule::ModuleWidget(QWidget* parent) {
  if (!view_) {
    view_ = new TPricesGridView(*grid_, parent);
    view_->setObjectName(QString::fromStdString(Layout.PageKey));
    view_->OnOpenInstrument = [this](int32_t code) { OpenInstrument(code); };
    WireOrderTickets();
    auto* menu = new TPricesGridMenu(*view_, *grid_);
    // These questions are answered when a command runs, so they concern the page shown at that
    // moment and not the one the table was made on.
    menu->PageCaption = [this] { return pages_.CurrentCaption(); };
    menu->PageHasBlockTabs = [this] { return pages_.CurrentPage && mainwin::HoldsBlockTabStrip(*pages_.CurrentPage); };
    menu->MainCommand = [this](int command, long argument) { SendMainCommand(command, argument); };
  }
  return view_;
}

void TPricesGridModule::MessageBox(const std::string& text, const std::string& caption) {
  if (mainwin::TMainCommandTarget* target = pages_.MainCommandTarget()) target->ShowError(text, caption);
}

void TPricesGridModule::QueueDataRequest(int type, int32_t code, int32_t account, int32_t subArgument) {
  // Codes outside the loaded list are dropped silently: with a CodeCount of 5000, code 4999 is
  // sent and 5000 is not.
  if (!channel::IsValidCodeIndex(code) || code >= channel::CodeCount) return;
  channel::TTcpRequest request = channel::MakeTcpRequest(static_cast<int16_t>(type), code);
  request.Account = account;
  request.SubArg = subArgument;
  channel::SendTcpRequest(request, true);
}

bool TPricesGridModule::DepthQuotesOn() const { return channel::DepthService; }

int TPricesGridModule::NamePos() const {
  const mainwin::TfrmMain* main = MainWindow();
  return main ? main->Settings().PricesGrid_NamePos : TPricesGridHost::NamePos();
}

bool TPricesGridModule::NoShowReportHint() const {
  const mainwin::TfrmMain* main = MainWindow();
  return main && main->Settings().NoShowReportHint;
}

bool TPricesGridModule::OpenFlatVolX2() const {
  const mainwin::TfrmMain* main = MainWindow();
  return main && main->Settings().OpenFlatVolX2;
}

// Null before the view is made, and also when the view's top-level window is not the main window.
// The callers must handle both.
mainwin::TfrmMain* TPricesGridModule::MainWindow() const {
  return view_ ? qobject_cast<mainwin::TfrmMain*>(view_->window()) : nullptr;
}

// Gathers what the main window needs to find the column under x. Widths and Captions each get an
// entry for every column from 0 on, even when the grid has no rows, so one index fits both. Ctrl
// is left for the double click to fill in.
mainwin::TGridDoubleClick TPricesGridModule::ClickAt(int32_t x) const {
  const TPricesGrid& g = *grid_;
  mainwin::TGridDoubleClick click;
  click.CurrentRow = g.Row();
  click.SelectionLeft = g.Selection().Left;
  click.Columns.FixedCols = g.FixedCols();
  click.Columns.LeftCol = g.LeftCol();
  click.Columns.LineWidth = g.GridLineWidth();
  for (int32_t c = 0; c < g.ColCount(); ++c) {
    click.Columns.Widths.push_back(g.ColWidth(c));
    click.Captions.push_back(g.RowCount() > 0 ? g.Cells(c, 0) : std::string());
  }
  click.X = x;
  return click;
}

// The callbacks capture this module; the destructor deletes the view, so the view cannot call them
// afterwards.
void TPricesGridModule::WireOrderTickets() {
  // TfrmMain.PricesGridDblClick: a bid or ask makes an order ticket; elsewhere the
  // instrument opens as with Enter.
  view_->OnGridDoubleClick = [this](QMouseEvent* event) {
    if (grid_->Mode != kQuoteListMode) return;
    const int32_t row = grid_->Row();
    // The code belongs to the grid's current row, not to the pointer's height. On the heading it
    // is -1, which opens nothing.
    const int32_t code = row >= 1 ? grid_->GetCurrentCode() : -1;
    mainwin::TfrmMain* main = MainWindow();
    // The starting value makes a double click act like Enter when there is no main window to ask.
    mainwin::TTicketAction action = mainwin::TTicketAction::kEnterKey;
    if (main) {
      mainwin::TGridDoubleClick click = ClickAt(event->position().toPoint().x());
      click.Ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
      action = main->PricesGridDblClick(std::move(click), code, event->timestamp());
    }
    if (action == mainwin::TTicketAction::kEnterKey && row >= 1 && code >= 0 && view_->OnOpenInstrument) {
      view_->OnOpenInstrument(code);
    }
  };
  // TfrmMain.PricesGridMouseMove.
  view_->HandCursorAt = [this](int32_t x) {
    mainwin::TfrmMain* main = MainWindow();
    if (!main || grid_->Mode != kQuoteListMode) return false;
    const mainwin::TGridDoubleClick at = ClickAt(x);
    // The window's focusWidget still names the table while the window itself is inactive, when
    // hasFocus is already false.
    const bool active = view_->hasFocus() || main->focusWidget() == view_.data();
    return main->PricesGridMouseMove(active, at.SelectionLeft, mainwin::CaptionAtX(at.Columns, at.Captions, x));
  };
  // TfrmMain.PricesGridDrawCell: the bid and ask cells stand out while an order can be
  // made from them.
  grid_->OnDrawCell = [this](TGridCanvas& canvas, int32_t col, int32_t row, const TRect& textRect, TGridDrawState) {
    if (row < 1 || grid_->Mode != kQuoteListMode) return;
    mainwin::TfrmMain* main = MainWindow();
    // The main window decides by the column's heading, so the columns may stand in any order.
    if (!main || !main->PricesGridDrawCell(row, grid_->Cells(col, 0))) return;
    const TRect cell = grid_->CellRect(col, row);
    // The fill covers the cell's whole area, so the text has to be drawn after it; an empty cell
    // keeps just the colour.
    canvas.FillRect({cell.Left, cell.Top, cell.Right + 4, cell.Bottom + 4}, kOrderCellColor);
    const std::string& text = grid_->Cells(col, row);
    if (text.empty()) return;
    // The text stays where the grid puts it in every other cell, so it does not move when
    // the order panel opens.
    canvas.DrawText(textRect, cell, text, grid_->GetCellFont(col, row), grid_->GetCellAlignment(col, row),
                    grid_->GetCellWordwrap(col, row));
  };
}

bool TPricesGridModule::OrderClickActive() const {
  const mainwin::TfrmMain* main = MainWindow();
  return main && main->OrderTicketLive();
}

void TPricesGridModule::ReloadBlock() {
  grid_->Reload();
  // A table on a hidden page reloads without taking the focus from the one in use.
  if (view_ && view_->isVisible()) view_->setFocus();
}

void TPricesGridModule::SendMainCommand(int command, int64_t lParam) {
  if (mainwin::TMainCommandTarget* target = pages_.MainCommandTarget()) target->SendMainCommand(command, lParam);
}

std::string TPricesGridModule::CurrentPageCaption() const { return pages_.CurrentCaption(); }

// Numbers count from 0, and one outside the list gives an empty name.
std::string TPricesGridModule::BlockListName(int32_t number) const {
  // Block tabs list the block files in name order.
  std::vector<std::string> names;
  channel::ListFileNamesWith("cfg\\*.Sel", &names, '.');
  if (number < 0 || number >= static_cast<int32_t>(names.size())) return {};
  return names[static_cast<size_t>(number)];
}

// Each table reads the handler when it opens an instrument, so a second call here also changes
// tables already made. An empty function leaves the opening to the page system. The factory must
// be registered before a layout with quote tables is built.
void RegisterQuoteTableModules(std::function<void(int32_t code)> onOpenInstrument) {
  OpenInstrumentHandler() = std::move(onOpenInstrument);
  mainwin::RegisterLayoutModuleKind(mainwin::kKindPricesGrid,
                                    [](int, mainwin::TPageSystem& pages) -> std::unique_ptr<mainwin::TLayoutModule> {
                                      return std::make_unique<TPricesGridModule>(pages);
                                    });
  RegisterMainWindowHooks();
}

}  // namespace qerno::quotetable
