// The main window's page tools: the page menu's items, page export and import, page
// favourites, automatic paging of the quote tables, tab strips, instrument lists and the
// column of the detail boards.
#include <QAction>
#include <QDesktopServices>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <algorithm>

#include "mainwin/current_instrument.h"
#include "mainwin/pages/form_page_io.h"
#include "mainwin/frm_main.h"
#include "mainwin/main_helpers.h"
#include "mainwin/menus/main_menus.h"
#include "mainwin/news_state.h"
#include "mainwin/pages/page_layout_store.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/ui/plain_text.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::mainwin {
namespace {

// Turns menu, tool bar, tab strip and timer events into page switches and list changes.
// SetUpPageTools makes the actions and the Panel5 label that the handlers rely on, so it comes
// first; UseLayouts then supplies the store and the loader whose lists fill the page menus. A
// click on a page item goes through TabControl1Change, which shows the page and makes K-line
// charts recalculate. Favourites live twice, as favourites_.Items and as the buttons in
// favouriteItems_, matched by position. Block and list commands pass BlockHandlers() to free
// functions and then refresh the page.
QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr char kKLineWord[] = "K线";
constexpr char kIntradayWord[] = "走势";

// The main window whose handler the tab strips call: the last one made, until it goes.
TfrmMain* tabClickOwner = nullptr;

}  // namespace

// The tab strip handler is global and captures this, so it has to be cleared before the window
// goes. Only the owner clears it: if window B was set up after window A, releasing A leaves B's
// handler in place.
void TfrmMain::ReleasePageTools() {
  if (tabClickOwner != this) return;
  TabStripClickHandler() = nullptr;
  tabClickOwner = nullptr;
}

void TfrmMain::SetUpPageTools() {
  TabStripClickHandler() = [this](TLayoutModule& tabSet) { TabSetClick(tabSet); };
  tabClickOwner = this;
  connect(Timer_AutoPage, &QTimer::timeout, this, [this] { Timer_AutoPageTimer(); });

  // Paging is off at every start; the extended tool bar shows the item on "实时报价".
  TBItem_AutoPage = menus_ ? menus_->Item("TBItem_AutoPage") : nullptr;
  // Without a menu item the window makes an action of its own, because the timer handler and
  // TBItem_AutoPageClick use TBItem_AutoPage without a null check.
  if (!TBItem_AutoPage) {
    TBItem_AutoPage = new QAction("自动翻屏", this);
    TBItem_AutoPage->setObjectName("TBItem_AutoPage");
  }
  TBItem_AutoPage->setCheckable(true);
  TBItem_AutoPage->setChecked(false);
  TBItem_AutoPage->setEnabled(true);
  WirePageMenus();

  addToolBarBreak();
  TBToolWindow_PageSC = addToolBar("页面收藏");
  TBToolWindow_PageSC->setObjectName("TBToolWindow_PageSC");
  TBToolWindow_PageSC->setToolButtonStyle(Qt::ToolButtonTextOnly);
  TBItem_SC = TBToolWindow_PageSC->addAction(kAddFavouriteCaption);
  TBItem_SC->setObjectName("TBItem_SC");
  // -1 asks TBItem_SCClick to add the view on screen; the favourite buttons pass their position,
  // from 0 up.
  connect(TBItem_SC, &QAction::triggered, this, [this] { TBItem_SCClick(-1); });
  TBToolWindow_PageSC->addSeparator();
  PopupMenu_DelPageSC = new QMenu(this);
  N_DelPageSC = PopupMenu_DelPageSC->addAction("删除此收藏页");
  N_DelPageSC->setObjectName("N_DelPageSC");
  connect(N_DelPageSC, &QAction::triggered, this, [this] { N_DelPageSCClick(); });
  TBToolWindow_PageSC->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(TBToolWindow_PageSC, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // TBItem_SCSelect: the button under the pointer is the one the delete command takes.
    QAction* item = TBToolWindow_PageSC->actionAt(pos);
    const auto at = std::find(favouriteItems_.begin(), favouriteItems_.end(), item);
    // The add button, the separator and the empty part of the bar are not in favouriteItems_, so
    // they open no delete menu.
    if (at == favouriteItems_.end()) return;
    // The button's position is also the index in Items, as RebuildFavouriteBar fills both in the
    // same order.
    SelectedFavourite = favourites_.Items[static_cast<size_t>(at - favouriteItems_.begin())];
    PopupMenu_DelPageSC->popup(TBToolWindow_PageSC->mapToGlobal(pos));
  });
  // The bar starts as the stored setting says; TBItem_PageSCSelClick toggles it from there.
  TBToolWindow_PageSC->setVisible(settings_.PageSC);
  LoadPageFavourites();

  auto* web = new QLabel(centralWidget());
  web->setObjectName("Panel5");
  web->setTextFormat(Qt::PlainText);  // an address from the block files
  web->setAlignment(Qt::AlignCenter);
  web->setAutoFillBackground(true);
  web->hide();
  Panel5 = web;
}

void TfrmMain::WirePageMenus() {
  if (!menus_) return;
  // Enables a menu item and connects it by name; a name the menus do not have is skipped. The
  // command is captured by value, since it outlives this call, and it gets the action so that one
  // command can serve several items.
  const auto wire = [this](const char* name, std::function<void(QAction*)> command) {
    QAction* item = menus_->Item(name);
    if (!item) return;
    item->setEnabled(true);
    connect(item, &QAction::triggered, this, [item, command] { command(item); });
  };
  wire("TBItem_PageOut", [this](QAction*) { TBItem_PageOutClick(0); });
  wire("TBItem_PageInput", [this](QAction*) { TBItem_PageOutClick(1); });
  wire("TBItem_PageSCSel", [this](QAction*) { TBItem_PageSCSelClick(); });
  wire("TBItem_AutoPageTimeConfig", [this](QAction*) { TBItem_AutoPageTimeConfigClick(); });
  for (const char* name : {"TBItem_News", "TBItem_Price", "TBItem_KLine", "TBItem_USAKLine", "TBItem_ACM"}) {
    // The caption and the number are read at the click, so a later change of the item's text is
    // followed. An action without data gives 0.
    wire(name, [this](QAction* item) { TabControl1Change(item->text().toStdString(), item->data().toInt()); });
  }
  // 行情选择: the stored lists as they are when the menu opens, then the block groups.
  if (QMenu* select = menus_->Menu("nmSelectCodes")) {
    connect(select, &QMenu::aboutToShow, this, [this, select] {
      // The menu is filled afresh at each opening, so the old entries go first or they would pile
      // up. The index a click passes to SelectStoredList is the position in the names read at this
      // opening.
      select->clear();
      const std::vector<std::string> names = StoredListNames(platform::ExeFolder());
      for (size_t i = 0; i < names.size(); ++i) {
        QAction* item = select->addAction(Q(names[i]));
        item->setData(static_cast<int>(i));  // the Tag
        connect(item, &QAction::triggered, this, [this, i] { SelectStoredList(static_cast<int32_t>(i)); });
      }
      BuildBlockMenu(select);
    });
  }
}

// ---- page export and import ----

TForm_PageIO* TfrmMain::PageIODialog() {
  // The dialog is made on first use and kept, so OnImported is set just once; the window owns it
  // as its parent.
  if (!pageIO_) {
    pageIO_ = new TForm_PageIO(platform::ExeFolder(), this);
    pageIO_->Model().OnImported = [this](const std::string& name) {
      // A page new to the list is built at once; one that had a panel shows its new
      // layout after the next start.
      if (loader_) {
        loader_->ReloadPages();
        AddPageMenuItems();
      }
      ShowPage(name, false);
    };
  }
  return pageIO_;
}

// The tag chooses the dialog's direction: the page-out item passes 0 and the page-input item 1. A
// modal call waits until the dialog closes, otherwise it returns with the dialog still open.
void TfrmMain::TBItem_PageOutClick(int tag, bool modal) {
  TForm_PageIO* dialog = PageIODialog();
  dialog->Model().Open(tag, pages_.CurrentCaption());
  if (modal) dialog->exec();
  else dialog->show();
}

// ---- favourites ----

void TfrmMain::RebuildFavouriteBar() {
  // The bar is rebuilt whole because each button captures its position. With three favourites,
  // removing the first moves the others from 1 and 2 to 0 and 1, and buttons left as they were
  // would open the wrong entry.
  for (QAction* item : favouriteItems_) {
    TBToolWindow_PageSC->removeAction(item);
    item->deleteLater();
  }
  favouriteItems_.clear();
  for (size_t i = 0; i < favourites_.Items.size(); ++i) {
    // A favourite without a hint shows its caption as the tool tip, which takes markup.
    QAction* item = TBToolWindow_PageSC->addAction(QString());
    platform::SetPlainCaption(item, Q(favourites_.Items[i].Caption), Q(favourites_.Items[i].Hint));
    const int position = static_cast<int>(i);
    connect(item, &QAction::triggered, this, [this, position] { TBItem_SCClick(position); });
    favouriteItems_.push_back(item);
  }
}

void TfrmMain::LoadPageFavourites() {
  favourites_.Load(platform::ExeFolder() / kPageFavouritesFile);
  RebuildFavouriteBar();
}

void TfrmMain::SavePageFavourites() { favourites_.Save(platform::ExeFolder() / kPageFavouritesFile); }

// A negative number adds the view on screen, and the bar is rebuilt only if Add reports a change.
// Other numbers open the favourite at that position; one past the end is ignored.
void TfrmMain::TBItem_SCClick(int favourite) {
  if (favourite < 0) {
    TFavouriteView view{pages_.CurrentCaption(), channel::CurrentCodeIndex, channel::CurrentPeriodKind,
                        channel::CurrentPeriodLength, channel::TickChartMode};
    if (favourites_.Add(view)) RebuildFavouriteBar();
    return;
  }
  if (static_cast<size_t>(favourite) >= favourites_.Items.size()) return;
  // A copy, so the steps below do not depend on the list staying as it is while the page changes.
  const TPageFavourite item = favourites_.Items[static_cast<size_t>(favourite)];
  channel::CurrentCodeIndex = item.Tag;
  // The view's period and mode first, then its instrument with them.
  ShowPage(item.Hint, false, false);
  // The words in the page name decide how the stored numbers are read. On a K-line page the low
  // byte of ImageIndex is the period kind and GroupIndex its length, so 0x0105 gives kind 5. On an
  // intraday page the same byte is a switch, and any value but 0 turns the tick chart on.
  if (item.Hint.find(kKLineWord) != std::string::npos) instrument_->ChangePeriod(item.ImageIndex & 0xFF, item.GroupIndex);
  if (item.Hint.find(kIntradayWord) != std::string::npos) SetTickChartMode((item.ImageIndex & 0xFF) != 0);
  instrument_->ChangeCurrentCode();
}

void TfrmMain::N_DelPageSCClick() {
  if (!SelectedFavourite) return;
  if (favourites_.Remove(*SelectedFavourite)) RebuildFavouriteBar();
  // The choice is used up, so the command does nothing more until another button has been
  // right-clicked.
  SelectedFavourite.reset();
}

// Flips the setting and carries the one new value to the bar, the check mark, the settings in
// memory and the site file, so that they agree at the next start.
void TfrmMain::TBItem_PageSCSelClick() {
  const bool shown = !settings_.PageSC;
  TBToolWindow_PageSC->setVisible(shown);
  if (TBItem_PageSCSel) TBItem_PageSCSel->setChecked(shown);
  settings_.PageSC = shown;
  channel::SiteInfoFile().WriteBool("System", "PageSC", shown);
}

// ---- automatic paging ----

void TfrmMain::TBItem_AutoPageClick() { TBItem_AutoPage->setChecked(!TBItem_AutoPage->isChecked()); }

void TfrmMain::Timer_AutoPageTimer() {
  // The timer may run on while paging is off; a tick turns the tables only with the item checked
  // and the quotes page in front.
  if (!TBItem_AutoPage->isChecked() || pages_.CurrentCaption() != kQuotesPageName || !pages_.CurrentPage) return;
  ScrollQuoteTables(*pages_.CurrentPage);
  RefreshPage();
}

// A given answer skips the input box. Cancel, or a text that PagingSeconds turns down, leaves the
// timer, the settings and the site file as they were.
void TfrmMain::TBItem_AutoPageTimeConfigClick(std::optional<std::string> answer) {
  if (!answer) {
    bool ok = false;
    const QString text = QInputDialog::getText(this, "自动翻屏时间设置", "单位/秒", QLineEdit::Normal, QString(), &ok);
    if (!ok) return;
    answer = text.toStdString();
  }
  const auto seconds = PagingSeconds(*answer);
  if (!seconds) return;
  Timer_AutoPage->stop();
  // The timer counts in milliseconds: an answer of 5 seconds becomes 5000. The restart makes the
  // new interval count from now.
  Timer_AutoPage->setInterval(*seconds * 1000);
  Timer_AutoPage->start();
  settings_.AutoPageTime = *seconds;
  channel::SiteInfoFile().WriteInteger("System", "AutoPageTime", *seconds);
  // AutoPageCaption reads the settings, so the caption is made after AutoPageTime is stored.
  if (TBItem_AutoPageTimeConfig) TBItem_AutoPageTimeConfig->setText(Q(AutoPageCaption(settings_)));
}

// ---- page items, tab strips and lists ----

void TfrmMain::UseLayouts(TLayoutStore& store, TPageLoader& loader, const std::string& screenSetName,
                          int screenWidth, int screenHeight) {
  // Only the addresses are kept, so the caller must keep the store and the loader alive as long as
  // this window uses them.
  store_ = &store;
  loader_ = &loader;
  showContext_.ScreenSetName = screenSetName;
  showContext_.ScreenWidth = screenWidth;
  showContext_.ScreenHeight = screenHeight;
  // The context is handed on once the three screen fields are filled, or the page show would get
  // the earlier values.
  pageShow_->SetContext(showContext_);
  N64->setEnabled(true);
  AddPageMenuItems();
}

void TfrmMain::AddPageMenuItems() {
  if (!loader_) return;
  const auto add = [this](QMenu* menu, const std::vector<TPageMenuItem>& items) {
    for (const TPageMenuItem& item : items) {
      // Names already added are remembered for both menus together, which lets this run after each
      // reload and append just the new pages. With A and B known, a reload that lists A, B and C
      // adds C alone.
      if (std::find(pageMenuNames_.begin(), pageMenuNames_.end(), item.PageName) != pageMenuNames_.end()) continue;
      pageMenuNames_.push_back(item.PageName);
      QAction* action = menu->addAction(QString());
      platform::SetPlainCaption(action, Q(item.Caption), Q(item.Hint));
      // The click needs its own copy of the name, as the loader's list can change after this loop.
      const std::string name = item.PageName;
      // A page item switches as the tool bar's page buttons do: the page shown, then its
      // charts take the instrument in focus and ask for their data.
      connect(action, &QAction::triggered, this, [this, name] { TabControl1Change(name); });
    }
  };
  add(mnPage, loader_->PageMenu);
  add(TBSubmenuItem_SpecialPage, loader_->SpecialMenu);
  ApplyMenuSettings();
}

void TfrmMain::TBItem_NoShowXXBJClick(bool checked) {
  settings_.NoShowXXBJ = checked;
  // Every page at once: the pages not shown keep what the switch says when they come up.
  ShowDetailBoards(&pages_.Form(), !checked);
  RefreshPage();
}

// Built anew for each command. The handlers capture this and point at pages_, so they are valid
// only while the window exists.
TBlockHandlers TfrmMain::BlockHandlers() {
  TBlockHandlers handlers;
  handlers.Pages = &pages_;
  handlers.ProgramFolder = platform::ExeFolder();
  handlers.ShowPage = [this](const std::string& page) { ShowPage(page, false); };
  handlers.ShowWebBlock = [this](const std::string& address, bool wholePanel) {
    // The cast relies on SetUpPageTools, which makes Panel5 as a QLabel.
    auto* web = static_cast<QLabel*>(Panel5);
    web->setText(Q(address));
    // The label is sized to the central widget at this moment and raised above the page. With an
    // empty address it still covers the page, but nothing is opened.
    web->setGeometry(centralWidget()->rect());
    web->show();
    web->raise();
    if (address.empty()) return;
    // Only http and https addresses reach here, and only the desktop's opener opens them.
    if (OpenUrl) OpenUrl(address);
    else QDesktopServices::openUrl(QUrl(Q(address)));
  };
  handlers.HideWebBlock = [this] { Panel5->hide(); };
  return handlers;
}

// A caption that PageSwitchOf gives no page name for is ignored. Pages without the K-line word in
// their name are finished once shown; the others also get their style and a recalculation.
void TfrmMain::TabControl1Change(const std::string& caption, int toolTag) {
  const TPageSwitch change = PageSwitchOf(caption, toolTag);
  if (change.Name.empty()) return;
  if (change.Name == "新闻") CompanyNewsMode = 0;  // the financial news
  ShowPage(change.Name, false);
  if (change.Name.find(kKLineWord) == std::string::npos || !pages_.CurrentPage) return;
  SwitchKLineStyle(*pages_.CurrentPage, change.Style);
  // The charts recalculate with the instrument's bars.
  TQuoteUpdateItem item{};
  item.CodeIndex = channel::CurrentCodeIndex;
  item.FieldId = 1;
  // The broadcast starts at the active panel and follows the style change, so the charts
  // recalculate in the new style.
  if (pages_.ActivePanel) pages_.BroadcastPageCommand(pages_.ActivePanel, pcFileArrived, item);
  RefreshPage();
}

void TfrmMain::TabSetClick(TLayoutModule& tabSet) {
  // The namespace picks the free function, which the member of the same name hides; without it the
  // call would look for a member taking two arguments. The same holds for the calls below.
  mainwin::TabSetClick(tabSet, BlockHandlers());
  RefreshPage();
}

void TfrmMain::ReloadBlockTabs() {
  if (!pages_.CurrentPage) return;
  mainwin::ReloadBlockTabs(*pages_.CurrentPage, StoredListNames(platform::ExeFolder()));
  RefreshPage();
}

// index counts in the order of StoredListNames, as the menu entries were numbered when they were
// made.
void TfrmMain::SelectStoredList(int32_t index) {
  mainwin::SelectStoredList(index, BlockHandlers());
  RefreshPage();
}

void TfrmMain::ShowBlockByName(const std::string& name) {
  mainwin::ShowBlockByName(name, BlockHandlers());
  RefreshPage();
}

void TfrmMain::BuildBlockMenu(QMenu* nmSelectCodes) {
  if (!nmSelectCodes) return;
  const std::vector<TBlockGroup> groups = BlockMenuGroups(platform::ExeFolder());
  // Returning here keeps a separator with nothing below it out of the menu.
  if (groups.empty()) return;
  nmSelectCodes->addSeparator();
  for (const TBlockGroup& group : groups) {
    QMenu* sub = nmSelectCodes->addMenu(Q(group.Name));
    for (const TBlockMenuItem& block : group.Blocks) {
      QAction* item = sub->addAction(QString());
      platform::SetPlainCaption(item, Q(block.Caption), Q(block.Hint));
      // The block is captured by value because groups is gone when this function returns, long
      // before a click.
      connect(item, &QAction::triggered, this, [this, block] { BlockItemClick(block); });
    }
  }
}

void TfrmMain::BlockItemClick(const TBlockMenuItem& item) {
  mainwin::BlockItemClick(item, BlockHandlers());
  RefreshPage();
}

}  // namespace qerno::mainwin
