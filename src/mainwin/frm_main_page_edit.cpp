// The main window's page editing and its stored pages: the editing mode and its menu, the
// cut and paste of a module, the saves of the page on screen (public and special) and the
// deletion of a stored page.
#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mainwin/current_instrument.h"
#include "mainwin/pages/form_page_special_cfg.h"
#include "mainwin/frm_main.h"
#include "mainwin/pages/module_widget.h"
#include "mainwin/pages/page_edit_menu.h"
#include "mainwin/page_host.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/pages/page_save.h"
#include "mainwin/pages/special_pages.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/ui/message_boxes.h"

namespace qerno::mainwin {

namespace {

// Connects the window's edit commands to pageEditor_ and its save and delete commands to the
// layout store. A menu handler calls the editor, and the editor answers through the hooks set in
// SetUpPageEditing, which therefore has to run before the edit commands, as they use pageEditor_
// without a null check. A save collects the screen, page size and instrument in a TSaveContext,
// lets a free function do the work with TWindowSaveDialogs as its voice, and returns early unless
// the outcome is kSaved. New or removed pages then reach the menus through the loader's
// ReloadPages or AddSavedPage and AddPageMenuItems. Without both store_ and loader_, saving and
// deleting do nothing.
QString Q(const std::string& s) { return QString::fromStdString(s); }

using TIcon = channel::IMessageBoxes::TIcon;

// The questions and messages of a page save, as boxes of the main window.
class TWindowSaveDialogs : public TSaveDialogs {
 public:
  // askName is kept as a reference, so the function passed in must outlive this object; the saves
  // pass the window's own AskPageName and keep the dialogs on the stack. leave is moved in and may
  // be empty.
  TWindowSaveDialogs(QWidget* parent, channel::IMessageBoxes& boxes,
                     const std::function<std::optional<std::string>()>& askName, std::function<void()> leave = {})
      : parent_(parent), boxes_(boxes), askName_(askName), leave_(std::move(leave)) {}
  void LeavePageEditing() override {
    if (leave_) leave_();
  }
  void Information(const std::string& text) override { boxes_.Show(parent_, TIcon::kInformation, "提示", text); }
  bool AskYesNo(const std::string& title, const std::string& text) override {
    return boxes_.Ask(parent_, title, text);
  }
  // A set askName_ replaces the input box altogether. Cancel gives nullopt, while OK on an empty
  // field gives an empty string, so the caller can tell the two apart.
  std::optional<std::string> AskPageName() override {
    if (askName_) return askName_();
    bool ok = false;
    const QString name =
        QInputDialog::getText(parent_, "请输入页面名称", "页面名称", QLineEdit::Normal, QString(), &ok);
    if (!ok) return std::nullopt;
    return name.toStdString();
  }

 private:
  QWidget* parent_;
  channel::IMessageBoxes& boxes_;
  const std::function<std::optional<std::string>()>& askName_;
  std::function<void()> leave_;
};

}  // namespace

// Without a store or a loader the default-made result comes back and no box is shown.
TSaveResult TfrmMain::SavePublicPage() {
  TSaveResult result;
  if (!store_ || !loader_) return result;
  TSaveContext context;
  context.ScreenSetName = showContext_.ScreenSetName;
  context.ScreenWidth = showContext_.ScreenWidth;
  context.ScreenHeight = showContext_.ScreenHeight;
  context.PageWidth = host_->width();
  context.PageHeight = host_->height();
  context.CurrentCodeIndex = channel::CurrentCodeIndex;
  context.CurrentPeriodKind = channel::CurrentPeriodKind;
  context.CurrentPeriodLength = channel::CurrentPeriodLength;
  context.ViewCombinationUsed = ViewCombinationUsed;
  // The last argument is what LeavePageEditing runs, so the save itself decides when the editing
  // mode ends.
  TWindowSaveDialogs dialogs(this, PageBoxes(), AskPageName, [this] { pageEditor_->SetPageEditMode(false); });
  result = SavePage(pages_, *store_, context, dialogs);
  if (result.outcome != TSaveOutcome::kSaved) {
    // A store that refused leaves the old layout; the user hears why.
    if (!result.error.empty()) PageBoxes().Show(this, TIcon::kError, "保存页面", result.error);
    return result;
  }
  if (store_->IsFileStore()) {
    // A page saved under a new name gets its panel and menu item now.
    const auto hasItem = [&](const std::vector<TPageMenuItem>& menu) {
      return std::any_of(menu.begin(), menu.end(), [&](const TPageMenuItem& i) { return i.Hint == result.pageName; });
    };
    // A page already in either menu was only saved again and needs no reload. A new name is in
    // neither: the loader reads the pages again, AddPageMenuItems appends the names it has not
    // added yet, and the page is shown under its new name.
    if (!hasItem(loader_->PageMenu) && !hasItem(loader_->SpecialMenu)) {
      const TPageLoadResult reloaded = loader_->ReloadPages();
      for (const std::string& warning : reloaded.Warnings) channel::AppendDailyLog(warning);
      AddPageMenuItems();
      ShowPage(result.pageName, false);
    }
  }
  return result;
}

void TfrmMain::SetUpPageEditing() {
  TPageEditHooks hooks;
  hooks.EditModeChanged = [this](bool editing) { PageEditModeChanged(editing); };
  hooks.PageChanged = [this] { RefreshPage(); };
  // Hides the widget of a module and those of the modules below it. The two casts are separate
  // tests, because a panel has children to visit whether or not it has a widget of its own. The
  // inner function captures itself by reference to recurse, which holds because it runs to its end
  // inside this hook.
  hooks.SetAside = [this](TPageModule& module) {
    std::function<void(TPageModule&)> hide = [&](TPageModule& m) {
      if (auto* own = dynamic_cast<TModuleWidget*>(&m)) own->ModuleWidget(host_)->hide();
      if (auto* panel = dynamic_cast<TMyPanel*>(&m)) {
        for (size_t i = 0; i < panel->ChildCount(); ++i) hide(panel->Child(i));
      }
    };
    hide(module);
  };
  hooks.SavePage = [this] { SavePublicPage(); };
  hooks.RequestNewsMenu = [] {
    channel::TTcpRequest request = channel::MakeTcpRequest(channel::ccNewsMenu, 0);
    request.SubArg = 0;
    request.RangeStart = -2700;
    request.RangeEnd = 2700;
    channel::SendTcpRequest(request, true);
  };
  // The hooks are moved into the editor, and the menu is built on *pageEditor_, so the editor has
  // to exist first.
  pageEditor_ = std::make_unique<TPageEditor>(pages_, std::move(hooks));
  PopupMenu1 = BuildPageEditMenu(this, *pageEditor_);
  Form_Page_SpecialCfg = new TForm_Page_SpecialCfg(this);
  // The form only gathers the name and the three bindings; the save runs here, in the window that
  // owns the store.
  Form_Page_SpecialCfg->OnSave = [this](const TSpecialPageRequest& request) {
    SaveSpecialPage(request.Name, request.BindIndicator, request.BindCode, request.BindPeriod);
  };
}

void TfrmMain::N34Click() {
  // A built-in page keeps its layout; leaving the mode is always possible.
  if (!pageEditor_->PageEditMode() && IsBuiltInPageName(pages_.CurrentCaption())) {
    PageBoxes().Show(this, TIcon::kInformation, "提示", "保留页面不允许页面操作");
    return;
  }
  pageEditor_->TogglePageEditMode();
}

// The checks go from cheap to final: a built-in page is turned down without a question, and with
// no current page the short circuit skips the question too.
void TfrmMain::N183Click() {
  if (instrument_->IsBuiltInCurrentPage()) {
    PageBoxes().Show(this, TIcon::kInformation, "提示", kReservedPageText);
    return;
  }
  if (!pages_.CurrentPage || !PageBoxes().Ask(this, "提示", "您确定要删除此页面吗？")) return;
  DeletePage(pages_.CurrentCaption());
  pages_.CurrentPage->Caption = "已删除";
  ShowPage("实时报价", false);
}

void TfrmMain::N117Click() {
  pageEditor_->CutModule(pages_.ActivePanel);
  if (auto* paste = findChild<QAction*>("mnPaster")) paste->setEnabled(true);
}

void TfrmMain::mnPasterClick() {
  pageEditor_->PasteModule();
  // Paste stays available only while the editor still holds a cut module, so the item follows
  // HasCutModule after each paste.
  if (auto* paste = findChild<QAction*>("mnPaster")) paste->setEnabled(pageEditor_->HasCutModule());
}

// Runs as the editor's EditModeChanged hook and brings the menu text, title, status line and click
// filter in line with the mode. Leaving restores the title from the settings and empties the
// status line.
void TfrmMain::PageEditModeChanged(bool editing) {
  if (auto* n34 = findChild<QAction*>("N34")) n34->setText(editing ? "退出分割状态" : "开始分割页面");
  const QString text = editing ? QString("页面编辑状态") : QString();
  setWindowTitle(editing ? text : Q(settings_.Custom_ShowCap));
  SetStatusText(text.toStdString());
  // While editing, a right click anywhere on the page (on a module too) edits the panel.
  delete editClicks_;
  // Destroying a QObject also takes it off the application's event filters, so no separate removal
  // is needed. The pointer is cleared because leaving the mode makes no new filter, and the next
  // call deletes whatever it holds.
  editClicks_ = nullptr;
  if (editing) {
    editClicks_ = new TEditClickFilter(host_, [this](QPoint at) { return PageEditRightClick(at, true); }, this);
    qApp->installEventFilter(editClicks_);
  }
  host_->update();
}

// Picks the panel a right click edits; false means that the mode is off or nothing editable lies
// at the point. The page area is handed over before the target is looked up, so that a resized
// host is measured as it is now. The target is stored even when null, which drops the one of an
// earlier click. With showMenu false the choice is made without opening the menu.
bool TfrmMain::PageEditRightClick(QPoint hostPos, bool showMenu) {
  if (!pageEditor_->PageEditMode()) return false;
  const QRect area = host_->PageRect();
  pageEditor_->SetPageArea({area.left(), area.top(), area.width(), area.height()});
  TPageModule* target = pageEditor_->EditTargetAt(hostPos.x(), hostPos.y());
  pageEditor_->SetPopupComponent(target);
  if (!target) return false;
  if (showMenu) PopupMenu1->popup(host_->mapToGlobal(hostPos));
  return true;
}

TSaveContext TfrmMain::SaveContextNow() const {
  TSaveContext context;
  context.ScreenSetName = showContext_.ScreenSetName;
  context.ScreenWidth = showContext_.ScreenWidth;
  context.ScreenHeight = showContext_.ScreenHeight;
  context.PageWidth = host_->PageSize().width();
  context.PageHeight = host_->PageSize().height();
  context.CurrentCodeIndex = channel::CurrentCodeIndex;
  context.CurrentPeriodKind = channel::CurrentPeriodKind;
  context.CurrentPeriodLength = channel::CurrentPeriodLength;
  return context;
}

void TfrmMain::TBItem_SavePage_SpecialClick() {
  Form_Page_SpecialCfg->Boxes = Boxes;
  Form_Page_SpecialCfg->Prepare(pages_.CurrentCaption());
  // open() returns at once, so the save comes later through OnSave; the boxes and the current page
  // name must be set before it.
  Form_Page_SpecialCfg->open();
}

TSaveResult TfrmMain::SaveSpecialPage(const std::string& name, bool bindIndicator, bool bindCode,
                                      bool bindPeriod) {
  TSaveResult result;
  if (!store_ || !loader_) return result;
  // Special pages are kept in the files below "模块" of the program folder; while the
  // layouts come from the registry the page joins the pages from there.
  auto* files = dynamic_cast<TFileLayoutStore*>(store_);
  // Filled only when store_ is not a file store. It stands at function level because files points
  // into it until AddSavedPage has run.
  std::optional<TFileLayoutStore> own;
  if (!files) files = &own.emplace(showContext_.ProgramFolder);
  TWindowSaveDialogs dialogs(this, PageBoxes(), AskPageName, [this] { pageEditor_->SetPageEditMode(false); });
  TSpecialPageRequest request{name, bindIndicator, bindCode, bindPeriod};
  // The namespace is needed: inside the class the member of the same name hides the free function.
  result = mainwin::SaveSpecialPage(pages_, *files, SaveContextNow(), request, dialogs);
  if (result.outcome != TSaveOutcome::kSaved) {
    if (!result.error.empty()) PageBoxes().Show(this, TIcon::kError, "保存页面", result.error);
    return result;
  }
  std::vector<std::string> warnings;
  if (own) {
    // The registry lists the page too, so that it comes back at the next start.
    if (const auto number = store_->PageNumber(result.pageName)) store_->WritePageNumber(result.pageName, *number);
    loader_->AddSavedPage(result.pageName, *files, &warnings);
  } else {
    warnings = loader_->ReloadPages().Warnings;
  }
  for (const std::string& warning : warnings) channel::AppendDailyLog(warning);
  AddPageMenuItems();
  ShowPage(result.pageName, false);
  return result;
}

// The built-in test looks at the page on screen, so name is expected to be its caption, as
// N183Click passes it. With a store other than files the work ends after DeleteStoredPage, with no
// message and no reload. A reserved or refused name returns from the switch, while kDeleted and
// kNothing go on to reload the pages.
void TfrmMain::DeletePage(const std::string& name) {
  if (!store_ || !loader_) return;
  const TDeleteOutcome outcome =
      DeleteStoredPage(*store_, name, showContext_.ScreenSetName, instrument_->IsBuiltInCurrentPage());
  if (!store_->IsFileStore()) return;
  switch (outcome) {
    case TDeleteOutcome::kReserved:
      PageBoxes().Show(this, TIcon::kInformation, "提示", kReservedPageText);
      return;
    case TDeleteOutcome::kRefused:
      PageBoxes().Show(this, TIcon::kError, "删除页面", "页面名称不能使用: " + name);
      return;
    case TDeleteOutcome::kDeleted: {
      // The items of the special pages: "." + position + " " + name.
      for (QAction* action : TBSubmenuItem_SpecialPage->actions()) {
        const QString text = action->text();
        const qsizetype blank = text.indexOf(' ');
        // Only the first blank separates, so a name may hold blanks itself: ".3 A B" has its blank
        // at 2 and yields "A B". The loop runs over the list actions() returned, so removing from
        // the menu does not disturb it.
        if (blank >= 0 && text.mid(blank + 1) == Q(name)) {
          TBSubmenuItem_SpecialPage->removeAction(action);
          action->deleteLater();
        }
      }
      auto& special = loader_->SpecialMenu;
      // The loader's list loses the page too, since AddPageMenuItems takes its entries from there.
      special.erase(std::remove_if(special.begin(), special.end(),
                                   [&](const TPageMenuItem& item) { return item.PageName == name; }),
                    special.end());
      PageBoxes().Show(this, TIcon::kInformation, "提示", name + " 已删除");
      break;
    }
    case TDeleteOutcome::kNothing:
      break;
  }
  const TPageLoadResult reloaded = loader_->ReloadPages();
  for (const std::string& warning : reloaded.Warnings) channel::AppendDailyLog(warning);
  AddPageMenuItems();
}

}  // namespace qerno::mainwin
