// The pop-up menus of the page's modules outside page editing: which module a right click
// is on, the menu its layout names, the web-link items of "附加", and the full-screen
// module that PopupMenu3 switches.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>

#include <algorithm>

#include "mainwin/menus/chart_popup.h"
#include "mainwin/frm_main.h"
#include "mainwin/menus/main_menu_logic.h"
#include "mainwin/pages/module_widget.h"
#include "mainwin/pages/page_geometry.h"
#include "mainwin/pages/page_layout_store.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::mainwin {

namespace ch = qerno::channel;

namespace {

// The menus a module layout can name, in the order they are made.
constexpr const char* kModulePopupNames[] = {"PopupMenu2", "popMnAdddisp", "PopupMenu3",   "popmnGraph",
                                             "PopHis",     "popmnNewsDir", "RxPopupMenu1", "PopMnStats"};

// Right clicks on the page host and on every widget inside it, while the page is not edited.
class TModuleClickFilter : public QObject {
 public:
  TModuleClickFilter(QWidget* area, std::function<bool(QPoint)> onClick, QObject* parent)
      : QObject(parent), area_(area), onClick_(std::move(onClick)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ContextMenu || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget != area_ && !area_->isAncestorOf(widget)) return false;
    const auto* click = static_cast<QContextMenuEvent*>(event);
    return onClick_(area_->mapFromGlobal(click->globalPos()));
  }

 private:
  QWidget* area_;
  std::function<bool(QPoint)> onClick_;
};

}  // namespace

void TfrmMain::BuildModulePopups() {
  for (const char* name : kModulePopupNames) {
    auto* menu = new QMenu(this);
    menu->setObjectName(name);
    modulePopups_[name] = menu;
    if (const TModulePopupBuilder* build = ModulePopupBuilder(name)) (*build)(*this, *menu);
    else if (menu->objectName() == "PopupMenu3") BuildPopupMenu3(*menu);
    else if (menu->objectName() == "popmnGraph") chartPopup_->Build(*menu);  // the charts are this library's
    else menu->addAction(acEsc);
  }
  PopupMenu2 = modulePopups_["PopupMenu2"];
  popmnGraph = modulePopups_["popmnGraph"];
  PopHis = modulePopups_["PopHis"];
  for (QMenu* menu : {PopupMenu2, popmnGraph, PopHis}) AddExtraCommands(menu);
  popupClicks_ = new TModuleClickFilter(PageHostWidget(), [this](QPoint at) { return ModuleRightClick(at, true); }, this);
  qApp->installEventFilter(popupClicks_);
}

void TfrmMain::BuildPopupMenu3(QMenu& menu) {
  menu.addAction(acEsc);
  menu.addAction("代码选择")->setObjectName("N66");
  menu.addAction("位置")->setObjectName("N67");
  QAction* fullScreen = menu.addAction("全屏/窗口");
  fullScreen->setObjectName("N94");
  connect(fullScreen, &QAction::triggered, this, [this] { N94Click(); });
}

void TfrmMain::N94Click() {
  if (fullScreenControl_) {
    ShowModuleFullScreen(fullScreenControl_, false);
    return;
  }
  // Only a module with a window of its own can fill the screen.
  auto* own = dynamic_cast<TModuleWidget*>(PopupComponent());
  QWidget* host = PageHostWidget();
  if (own && host) ShowModuleFullScreen(own->ModuleWidget(host), true);
}

void TfrmMain::ShowModuleFullScreen(QWidget* control, bool on) {
  if (!control) return;
  if (on) {
    if (fullScreenControl_) return;
    fullScreenControl_ = control;
    fullScreenParent_ = control->parentWidget();
    fullScreenModule_ = pages_.CurrentPage ? ModuleOfWidget(*pages_.CurrentPage, control, centralWidget()) : nullptr;
    fullScreenMenuShown_ = menuBar()->isVisible();
    fullScreenState_ = windowState();
    control->setParent(this);
    FollowPageCover();
    menuBar()->hide();
    setWindowState(windowState() | Qt::WindowMaximized);
    control->setGeometry(rect());
    control->show();
  } else {
    if (control != fullScreenControl_) return;
    control->setParent(fullScreenParent_);
    fullScreenControl_ = nullptr;
    fullScreenParent_ = nullptr;
    fullScreenModule_ = nullptr;
    menuBar()->setVisible(fullScreenMenuShown_);
    setWindowState(fullScreenState_);
    FollowPageCover();
    RefreshPage();
    control->show();
    TQuoteUpdateItem item{};
    item.CodeIndex = static_cast<uint16_t>(std::max(ch::CurrentCodeIndex, 0));
    pages_.BroadcastPageCommand(pages_.ActivePanel, pcReloadCode, item);
  }
  control->raise();
}

void TfrmMain::AddExtraCommands(QMenu* menu) {
  if (settings_.ExtraCommandCaptions.empty()) return;
  menu->addSeparator();
  for (size_t i = 0; i < settings_.ExtraCommandCaptions.size(); ++i) {
    QAction* item = menu->addAction(QString::fromStdString(settings_.ExtraCommandCaptions[i]));
    const int tag = static_cast<int>(i);
    item->setData(tag);
    connect(item, &QAction::triggered, this, [this, tag] { N225Click(tag); });
  }
}

void TfrmMain::N225Click(int tag) {
  const int code = channel::CurrentCodeIndex;
  std::string tradeCode;
  if (channel::IsValidCodeIndex(code)) {
    tradeCode = platform::GbkToUtf8(channel::FixedText(channel::CodeTable[static_cast<size_t>(code)].TradeCode));
  }
  const std::string address = ExtraCommandFor(settings_, tag, tradeCode);
  // A stored value is opened only as a web address: never as a program or a file.
  const std::optional<QUrl> link = WebLinkOf(address);
  if (!link) return;
  if (OpenUrl) OpenUrl(link->toString(QUrl::FullyEncoded).toStdString());
  else QDesktopServices::openUrl(*link);
}

QMenu* TfrmMain::ModulePopup(const std::string& name) const {
  const auto found = modulePopups_.find(name);
  return found == modulePopups_.end() ? nullptr : found->second;
}

TPageModule* TfrmMain::PopupComponent() const {
  // A module freed since its menu opened is no longer reachable from the form.
  return IsInForm(popupComponent_, const_cast<TPageSystem&>(pages_)) ? popupComponent_ : nullptr;
}

TPageModule* TfrmMain::PopupModuleAt(QPoint hostPos) const {
  TMyPanel* page = pages_.CurrentPage;
  if (!page || !page->Visible || !host_) return nullptr;
  const QRect area = PageAreaRect();
  TPageModule* target = nullptr;
  // Parents come before their children: the last box that holds the point is innermost.
  AlignModules(*page, {area.left(), area.top(), area.width(), area.height()},
               [&](TPageModule& module, const TBox& box) {
                 const bool inside = hostPos.x() >= box.Left && hostPos.y() >= box.Top &&
                                     hostPos.x() < box.Left + box.Width && hostPos.y() < box.Top + box.Height;
                 if (!inside) return;
                 const TModuleLayout* layout = LayoutOf(module);
                 if (layout && ModulePopup(layout->PopupMenu)) target = &module;
               });
  return target;
}

bool TfrmMain::ModuleRightClick(QPoint hostPos, bool showMenu) {
  if (pageEditor_ && pageEditor_->PageEditMode()) return false;
  TPageModule* module = PopupModuleAt(hostPos);
  if (!module) return false;
  QMenu* menu = ModulePopup(LayoutOf(*module)->PopupMenu);
  popupComponent_ = module;
  if (showMenu) menu->popup(PageHostWidget()->mapToGlobal(hostPos));
  return true;
}

}  // namespace qerno::mainwin
