/*
 * Builds the right-click menus of the quote tables and runs their commands. The registered
 * builders find or make the one command object of the main window, and the items they add call
 * back into it. Commands look the table up again through Table() when they run, change its grid or
 * panel, and then repaint the view or refresh the page. BuildPopupMenu2 stores the item pointers
 * that PopupMenu2Popup adjusts, so building has to come first. File exports share one temporary
 * folder and one write-and-open path.
 */
#include "quotetable/ui/quote_popups.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <filesystem>

#include "mainwin/frm_main.h"
#include "mainwin/frm_main_links.h"
#include "mainwin/menus/main_menus.h"
#include "mainwin/pages/page_edit.h"
#include "mainwin/pages/page_layout_store.h"
#include "platform/app_paths.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trading_day.h"
#include "quotetable/grid_popup_commands.h"
#include "quotetable/quote_layouts.h"
#include "quotetable/ui/prices_grid_menu.h"
#include "quotetable/ui/prices_grid_module.h"
#include "quotetable/ui/prices_grid_view.h"

namespace qerno::quotetable {

int32_t ComparisonCodeA = 0;
int32_t ComparisonCodeB = 0;

namespace {

constexpr char kComparisonPage[] = "品种对照";
constexpr char kExportFailedText[] = "保存成文件失败";

// The function-local static is constructed on first use, so a registration made while other units
// are still initialising finds a live object.
TDisplayPropertyOpener& DisplayPropertyOpener() {
  static TDisplayPropertyOpener opener;
  return opener;
}

// The menu is the context of the connection, so the handler goes when the menu goes. The object
// name serves lookups by name.
QAction* AddItem(QMenu& menu, const char* name, const char* caption, std::function<void()> run) {
  QAction* item = menu.addAction(QString::fromUtf8(caption));
  item->setObjectName(name);
  QObject::connect(item, &QAction::triggered, &menu, [run = std::move(run)] { run(); });
  return item;
}

QMenu* AddSubmenu(QMenu& menu, const char* name, const char* caption) {
  QMenu* sub = menu.addMenu(QString::fromUtf8(caption));
  sub->setObjectName(name);
  // The entry a submenu has in its parent is a separate QAction; it gets the same name so that a
  // search for either kind of object succeeds.
  sub->menuAction()->setObjectName(name);
  return sub;
}

// A list report item: its Tag and GroupIndex as the item carries them.
QAction* AddReport(QMenu& menu, TQuotePopups& popups, const char* name, const char* caption, int tag, int group) {
  // The click uses the captured copies of tag and group; changing the data or the property on the
  // item later does not change which report runs. The reference to popups means that object has to
  // outlive the item.
  QAction* item = AddItem(menu, name, caption, [&popups, tag, group] { popups.N6Click(tag, group); });
  item->setData(tag);
  item->setProperty("GroupIndex", group);
  return item;
}

}  // namespace

void RegisterDisplayPropertyOpener(TDisplayPropertyOpener opener) { DisplayPropertyOpener() = std::move(opener); }

// The builders call Of() when a menu is built, not at registration, so each window's menus are
// tied to that window's own command object.
void RegisterQuotePopups() {
  mainwin::RegisterModulePopup("PopupMenu2", [](mainwin::TfrmMain& main, QMenu& menu) {
    TQuotePopups::Of(main).BuildPopupMenu2(menu);
  });
  mainwin::RegisterModulePopup("popMnAdddisp", [](mainwin::TfrmMain& main, QMenu& menu) {
    TQuotePopups::Of(main).BuildAddDisp(menu);
  });
}

// The window is the QObject parent and deletes this object. Of() searches by the name set here, so
// changing it would make Of() create a second instance.
TQuotePopups::TQuotePopups(mainwin::TfrmMain& main) : QObject(&main), main_(main) { setObjectName("QuotePopups"); }

// Defined here because the header only forward-declares QTemporaryDir, and unique_ptr needs the
// complete type to delete it.
TQuotePopups::~TQuotePopups() = default;

TQuotePopups& TQuotePopups::Of(mainwin::TfrmMain& main) {
  if (auto* popups = main.findChild<TQuotePopups*>("QuotePopups", Qt::FindDirectChildrenOnly)) return *popups;
  return *new TQuotePopups(main);
}

// Items whose state depends on the table or on attached programs are kept in members, and
// aboutToShow brings them up to date at each opening. Building another menu points those members
// at the newest items, and the earlier menu's items are then no longer updated.
void TQuotePopups::BuildPopupMenu2(QMenu& menu) {
  menu.addAction(main_.acEsc);
  QAction* restore = AddItem(menu, "N88", "恢复菜单", [this] { main_.Menus().ViewMode(4); });
  restore->setData(4);
  restore->setVisible(false);
  telStencil_ = AddItem(menu, "ADDTelStencil", "添加选择代码到电话模版", [this] {
    if (const mainwin::TMenuCommand* command = mainwin::MenuCommand(mainwin::kCmdTelStencilAdd)) (*command)(main_);
  });
  telStencil_->setVisible(false);
  n223_ = AddItem(menu, "N223", "添加到自选", [this] { N223Click(); });
  AddItem(menu, "N224", "删除选定", [this] { N224Click(); })->setVisible(false);
  AddItem(menu, "N57", "更改代码", [this] { RunGridMenu(&TPricesGridMenu::ActionCodes); });
  AddItem(menu, "N58", "更改抬头", [this] { RunGridMenu(&TPricesGridMenu::ActionHeaders); });
  AddItem(menu, "N_SelFileConfig", "板块设置", [this] {
    // Triggers the main menu's own item, so both places run the same command; without that item
    // nothing happens.
    if (QAction* blocks = main_.Menus().Item("TBItem_SelFileConfig")) blocks->trigger();
  });
  QMenu* pair = AddSubmenu(menu, "N4", "对照品种选择");
  pair->menuAction()->setVisible(false);
  AddItem(*pair, "N17", "选择一", [this] { N17Click(); });
  AddItem(*pair, "N212", "选择二", [this] { N212Click(); });
  AddItem(menu, "N42", "添加预警", [this] { main_.PriceAlertCommand(); });
  QMenu* file = AddSubmenu(menu, "file1", "保存成文件");
  AddItem(*file, "N214", "文本方式", [this] { N214Click(); });
  AddItem(*file, "N213", "网页方式", [this] { N213Click(); });
  AddItem(*file, "EXCEL1", "EXCEL文件", [this] { RunGridMenu(&TPricesGridMenu::ActionExcel); });
  QMenu* split = AddSubmenu(menu, "N177", "分割");
  struct TSplitItem {
    const char* name;
    const char* caption;
    int tag;
  };
  for (const TSplitItem& s : {TSplitItem{"N178", "上下", 1}, TSplitItem{"N179", "左右", 2},
                              TSplitItem{"N180", "合并", 3}, TSplitItem{"N182", "删除", 4}}) {
    // The tag is copied into the handler because s refers to an element of a temporary list that
    // is gone once the loop ends.
    QAction* item = AddItem(*split, s.name, s.caption, [this, tag = s.tag] { N178Click(tag); });
    item->setData(s.tag);
    if (s.tag == 3) n180_ = item;
  }
  QMenu* bar = AddSubmenu(menu, "N15", "选择条");
  AddItem(*bar, "N99", "显示", [this] { N99Click(true); })->setData(1);
  AddItem(*bar, "N100", "隐藏", [this] { N99Click(false); })->setData(0);
  AddItem(menu, "N176", "保存设置", [this] {
    if (TPricesGridModule* table = Table()) table->Grid().SaveLayoutWithWidths();
  });
  AddItem(menu, "N169", "刷新", [this] {
    if (TPricesGridModule* table = Table()) {
      table->Grid().ReloadAndRefresh();
      Repaint(*table);
    }
  });
  AddItem(menu, "N18", "显示属性", [this] { N18Click(); });
  // The trading program's items, shown while it is attached: the main menu's own, which
  // the link makes after the pop-up menus and shows or hides.
  trade_ = AddSubmenu(menu, "N_JYOVQ", "交易Orvane");
  trade_->menuAction()->setVisible(false);
  connect(&menu, &QMenu::aboutToShow, this, [this] { PopupMenu2Popup(); });
}

void TQuotePopups::BuildAddDisp(QMenu& menu) {
  menu.addAction(main_.acEsc);
  AddItem(menu, "N26", "设定显示属性", [this] { N18Click(); });
  AddReport(menu, *this, "K7", "日K线报表", kReportDayBars, 0);
  // For the minute-bar reports the last argument counts units of five minutes: 1 is 5 minutes, 6
  // is 30 and 24 is 120.
  AddReport(menu, *this, "N218", "5分钟报表", kReportMinuteBars, 1);
  QMenu* minutes = AddSubmenu(menu, "N119", "其他分钟报表");
  AddReport(*minutes, *this, "N219", "10分钟", kReportMinuteBars, 2);
  AddReport(*minutes, *this, "N220", "15分钟", kReportMinuteBars, 3);
  AddReport(*minutes, *this, "N221", "30分钟", kReportMinuteBars, 6);
  AddReport(*minutes, *this, "N602", "60分钟", kReportMinuteBars, 12);
  AddReport(*minutes, *this, "N1202", "120分钟", kReportMinuteBars, 24);
  AddItem(menu, "N222", "成交过滤(大单提取)", [this] { N222Click(); })->setProperty("GroupIndex", 1);
  AddReport(menu, *this, "N118", "成交明细", kReportTrades, 1);
  AddItem(menu, "N154", "成交明细(历史)", [this] { N154Click(); })->setProperty("GroupIndex", 1);
  AddReport(menu, *this, "N6", "1分钟成交明细", kReportMinuteTrades, 1);
  AddItem(menu, "N153", "1分钟成交明细(历史)", [this] { N153Click(); })->setProperty("GroupIndex", 1);
  AddReport(menu, *this, "N131", "保存修改结果", kReportSaveEdits, 1)->setVisible(false);
  AddItem(menu, "c1", "保存成文件", [this] { c1Click(); })->setProperty("GroupIndex", 1);
}

// An empty result means the folder could not be made. The failed object is dropped, so the next
// export tries again instead of keeping the failure.
QString TQuotePopups::ExportFolder() {
  if (!exportDir_) {
    // Made by mkdtemp: a fresh name, readable by this user only.
    exportDir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/qerno-export-XXXXXX");
    if (!exportDir_->isValid()) {
      exportDir_.reset();
      return {};
    }
  }
  return exportDir_->path();
}

// Looked up on each call and not cached, since page changes can remove the module. The cast gives
// null both for no component and for one that is no quote table.
TPricesGridModule* TQuotePopups::Table() const { return dynamic_cast<TPricesGridModule*>(main_.PopupComponent()); }

// The menu is sought among the direct children of the view, so a table without a widget yet has
// none and the commands routed through it do nothing.
TPricesGridMenu* TQuotePopups::GridMenu() const {
  TPricesGridModule* table = Table();
  TPricesGridView* view = table ? table->View() : nullptr;
  return view ? view->findChild<TPricesGridMenu*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Takes a pointer to the getter of an item and triggers that action, so the dialog is the one the
// table's own menu opens.
void TQuotePopups::RunGridMenu(QAction* (TPricesGridMenu::*item)() const) {
  if (TPricesGridMenu* menu = GridMenu()) (menu->*item)()->trigger();
}

// The hook set on this object wins over the main window's input box. With neither, the result is
// the same as a cancelled box, and callers stop quietly.
std::optional<std::string> TQuotePopups::Ask(const std::string& title, const std::string& prompt,
                                             const std::string& def) {
  if (AskText) return AskText(title, prompt, def);
  if (main_.Menus().AskText) return main_.Menus().AskText(title, prompt, def);
  return std::nullopt;
}

void TQuotePopups::Repaint(TPricesGridModule& table) {
  if (TPricesGridView* view = table.View()) view->update();
}

void TQuotePopups::PopupMenu2Popup() {
  std::error_code ec;
  // The error_code overload does not throw; a path that cannot be examined counts as no file and
  // the item stays hidden.
  telStencil_->setVisible(std::filesystem::is_regular_file(platform::AppPath("TelMarket.INI"), ec));
  // The trading program's menu exists once the link is made; it is shown while attached.
  if (QMenu* links = main_.Links().N_JYOVQ) {
    // The actions are shared, not copied, so their text, enabled state and handlers remain those
    // of the link's menu. The submenu is filled only while empty; its visibility is followed at
    // every opening.
    if (trade_->isEmpty()) trade_->addActions(links->actions());
    trade_->menuAction()->setVisible(links->menuAction()->isVisible());
  }
  TPricesGridModule* table = Table();
  if (!table) return;
  n223_->setEnabled(OwnListItemEnabled(table->Grid().LayoutFile));
  // 合并 joins the table's panel with the other parts of the panel around it; a page
  // lies on the form, whose other pages it must not swallow.
  bool siblings = false;
  // Only other panels count as siblings: an outer panel holding this panel and a second one
  // enables the item, while one holding this panel and a plain module leaves it disabled.
  mainwin::TMyPanel* panel = table->Parent;
  mainwin::TMyPanel* outer = panel ? panel->Parent : nullptr;
  if (outer && outer != &main_.Pages().Form()) {
    for (size_t i = 0; i < outer->ChildCount(); ++i) {
      mainwin::TPageModule& child = outer->Child(i);
      if (&child != panel && dynamic_cast<mainwin::TMyPanel*>(&child)) siblings = true;
    }
  }
  n180_->setEnabled(siblings);
}

// The instrument is the program-wide current code, not one read from the table. A code the own
// list does not allow brings an error box and adds nothing.
void TQuotePopups::N223Click() {
  if (!Table()) return;
  const int32_t code = channel::CurrentCodeIndex;
  if (!OwnListCodeAllowed(code)) {
    main_.MessageBox(kBadCodeText, kErrorCaption, true);
    return;
  }
  Table()->Grid().AddToOwnList(code);
}

// Also works on the program-wide current code, but an invalid one ends the command without a
// message.
void TQuotePopups::N224Click() {
  TPricesGridModule* table = Table();
  if (!table || !channel::IsValidCodeIndex(channel::CurrentCodeIndex)) return;
  table->Grid().RemoveFromList(channel::CurrentCodeIndex);
  Repaint(*table);
}

// The choice is stored even when no page opens. With ComparisonCodeB still 0 the click only
// records the first instrument; once B is positive it shows the comparison at once.
void TQuotePopups::N17Click() {
  ComparisonCodeA = channel::CurrentCodeIndex;
  if (ComparisonCodeB > 0) main_.ShowPage(kComparisonPage, false);
}

void TQuotePopups::N212Click() {
  ComparisonCodeB = channel::CurrentCodeIndex;
  if (channel::CurrentCodeIndex > 0) main_.ShowPage(kComparisonPage, false);
}

void TQuotePopups::Export(const std::string& bytes, const char* suffix) {
  const QString folder = ExportFolder();
  bool written = false;
  if (!folder.isEmpty()) {
    // QTemporaryFile makes the file with a fresh name, readable by this user only; it
    // stays until the folder goes with the window, so the program it opens in can read it.
    QTemporaryFile file(folder + "/表格-XXXXXX" + suffix);
    file.setAutoRemove(false);
    if (file.open()) {
      // Both a short write and a failed flush count as failure, because buffered bytes may be
      // refused only at the flush, as on a full disk. The partial file is then removed and not
      // opened.
      written = file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size()) &&
                file.flush();
      lastExport_ = file.fileName();
      file.close();
      if (!written) QFile::remove(lastExport_);
    }
  }
  if (!written) {
    main_.SetStatusText(kExportFailedText);
    return;
  }
  const QUrl url = QUrl::fromLocalFile(lastExport_);
  if (OpenFile) OpenFile(url);
  else QDesktopServices::openUrl(url);
}

void TQuotePopups::N214Click() {
  if (TPricesGridModule* table = Table()) Export(GridExportText(table->Grid(), '|'), ".txt");
}

void TQuotePopups::N213Click() {
  if (TPricesGridModule* table = Table()) Export(GridExportHtml(table->Grid()), ".htm");
}

void TQuotePopups::c1Click() {
  if (TPricesGridModule* table = Table()) Export(GridExportText(table->Grid(), '\t'), ".txt");
}

// MixDisp has to be set before the editor runs, because deleting the modules takes the table with
// them; neither table nor anything reached through it may be used after the switch.
void TQuotePopups::N178Click(int tag) {
  TPricesGridModule* table = Table();
  mainwin::TMyPanel* panel = table ? table->Parent : nullptr;
  if (!panel) return;
  table->Grid().MixDisp = tag != 3;
  mainwin::TPageEditor& editor = main_.PageEditor();
  switch (tag) {
    case 1: editor.SplitActivePanel(panel, 1); break;
    case 2: editor.SplitActivePanel(panel, 0); break;
    case 3: editor.MergePanel(*panel); break;
    case 4:
      // The table goes with the panel's other modules; the empty panel answers the
      // page-editing menu from now on.
      if (editor.DeleteModules(*panel)) {
        if (mainwin::TModuleLayout* layout = mainwin::LayoutOf(*panel)) layout->PopupMenu = mainwin::kPageEditMenuName;
      }
      break;
    default: return;
  }
  // The menu's component is cleared before the page is refreshed, so a later command finds no
  // table instead of one the edit has removed.
  main_.SetPopupComponent(nullptr);
  main_.RefreshPage();
}

// Only tab sets lying directly in the table's panel are switched; those inside nested panels keep
// their state.
void TQuotePopups::N99Click(bool show) {
  TPricesGridModule* table = Table();
  mainwin::TMyPanel* panel = table ? table->Parent : nullptr;
  if (!panel) return;
  for (size_t i = 0; i < panel->ChildCount(); ++i) {
    mainwin::TPageModule& child = panel->Child(i);
    if (child.Kind() == mainwin::kKindTabSet) child.Visible = show;
  }
  main_.RefreshPage();
}

void TQuotePopups::N18Click() {
  TPricesGridModule* table = Table();
  // Calling an empty std::function throws, so without a registered opener the command ends here.
  if (!table || !DisplayPropertyOpener()) return;
  DisplayPropertyOpener()(&main_, table->Grid());
  Repaint(*table);
}

void TQuotePopups::N6Click(int tag, int groupIndex) {
  TPricesGridModule* table = Table();
  if (!table) return;
  ShowListReport(table->Grid(), tag, groupIndex);
  Repaint(*table);
}

// Shared by both history commands; minuteTrades picks the kind of list. Cancelling ends quietly,
// while a date that cannot be parsed brings an error box and leaves the table as it was.
void TQuotePopups::HistoryDay(bool minuteTrades) {
  TPricesGridModule* table = Table();
  if (!table) return;
  // The instrument's trading day on the server's clock, whatever the PC's calendar says.
  const std::string today = std::to_string(channel::TradingDayOfCode(table->Grid().CodeIndex));
  const std::optional<std::string> answer = Ask(kHistoryDateTitle, kHistoryDatePrompt, today);
  if (!answer) return;
  const std::optional<int32_t> date = ParseHistoryDate(*answer);
  if (!date) {
    main_.MessageBox(kBadDateText, kErrorCaption, true);
    return;
  }
  // The box may have run a page switch meanwhile.
  table = Table();
  if (!table) return;
  ShowHistoryDay(table->Grid(), minuteTrades, *date);
  Repaint(*table);
}

void TQuotePopups::N154Click() { HistoryDay(false); }

void TQuotePopups::N153Click() { HistoryDay(true); }

// The table is only tested before the box and fetched after it, since the box may outlast the
// table. An answer that is no valid amount ends the command without a message, unlike a bad date
// in HistoryDay.
void TQuotePopups::N222Click() {
  if (!Table()) return;
  const std::optional<std::string> answer = Ask(kTradeFilterTitle, kTradeFilterPrompt, "0");
  if (!answer) return;
  const std::optional<int64_t> minimum = ParseTradeMinimum(*answer);
  TPricesGridModule* table = Table();
  if (!minimum || !table) return;
  FilterLargeTrades(table->Grid(), *minimum);
  Repaint(*table);
}

}  // namespace qerno::quotetable
