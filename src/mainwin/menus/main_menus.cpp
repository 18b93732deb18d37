/*
 * Builds the main window's menu bar, extended tool bar and the bars' pop-up from tables of rows,
 * and carries out many of their commands. Build hands the tables to AddRows, which files each item
 * by name in items_ and each submenu in menus_, where later code looks them up. A click runs the
 * row's handler, which calls a member here, a method of the window, or a command that another
 * library put into the shared registry. RegisterMenuCommand has to come before Build, since Build
 * enables the items of such commands by what is registered at that moment. Names, view modes,
 * notices and links are judged in main_menu_logic.
 */
#include "mainwin/menus/main_menus.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include <charconv>
#include <filesystem>

#include "charts/chart_switches.h"
#include "charts/ui/bitmap_print.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/current_instrument.h"
#include "mainwin/frm_main.h"
#include "mainwin/keys/hot_keys.h"
#include "mainwin/pages/frm_page_list.h"
#include "mainwin/menus/main_menu_logic.h"
#include "mainwin/news_state.h"
#include "mainwin/pages/page_edit.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/pages/page_show.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "platform/ui/plain_text.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/protocol/tcp_request.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "quotechannel/store/kline_periods.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/string_helpers.h"
#include "quotechannel/ui/frm_data_correct.h"
#include "quotechannel/ui/frm_down_load_his.h"
#include "quotechannel/ui/message_boxes.h"

namespace qerno::mainwin {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The map is a local static, made on first use, so a library may register its command during
// static initialisation in any order. All main windows share it.
std::map<std::string, TMenuCommand>& MenuCommandSlots() {
  static std::map<std::string, TMenuCommand> commands;
  return commands;
}

// These captions are both the argument of ShowPage and the text looked for in the current caption,
// so changing one alters where a command leads and which branch Zoom, Refresh and PageShown take.
constexpr char kQuotesPage[] = "实时报价";
constexpr char kIntradayPage[] = "当日走势";
constexpr char kKLinePage[] = "K线";
constexpr char kNewsPage[] = "新闻";
constexpr char kComparisonPage[] = "品种对照";
constexpr char kTamrinFile[] = "Tamrin客服.ini";
constexpr char kWebBankFile[] = "网上银行.ini";
constexpr char kWebBankSection[] = "网上银行";
constexpr char kDefaultTamrinPage[] = "https://www.qerno.example/service";
// The tick list's row count before any list has painted: the trade-data range of the
// period command is twenty times it either way.
constexpr int32_t kTickRows = 20;

using TIcon = channel::IMessageBoxes::TIcon;

// A code that gives no file component deletes nothing. The error code overload keeps a missing or
// locked file from throwing; the result is not looked at.
void DeleteTradeFile(int32_t code) {
  if (auto component = channel::CodeFileComponent(code)) {
    std::error_code ec;
    std::filesystem::remove(platform::AppPath("daily\\" + *component + ".Acc"), ec);
  }
}

// The range is laid out evenly around zero: a caller passing 20 * kTickRows asks for -400 to 400,
// and a range of 0 leaves both ends at 0.
void QueueTradeData(int32_t code, int32_t account, int32_t range) {
  channel::TTcpRequest request{};
  request.Type = channel::ccTradeData;
  request.Account = account;
  request.Code = code;
  request.RangeStart = -range;
  request.RangeEnd = range;
  channel::SendTcpRequest(request, true);
}

// Guards the places that index CodeTable or narrow the index to 16 bits; a negative index or one
// past the loaded codes counts as no instrument.
bool HasCurrentCode() { return channel::CurrentCodeIndex >= 0 && channel::CurrentCodeIndex < channel::CodeCount; }

// A match anywhere in the caption is enough, so a page whose longer name contains 实时报价 is treated
// as a quote page too.
bool Holds(const std::string& caption, const char* part) { return caption.find(part) != std::string::npos; }

// The pages 放大 and 缩小 step something on (Zoom), and those 刷新 asks anew for (Refresh).
bool ZoomActsOn(const std::string& caption) {
  // The news page is compared whole and the other two by part, exactly as Zoom does. The two have
  // to change together, or the buttons would be enabled on a page where Zoom does nothing.
  return Holds(caption, kQuotesPage) || Holds(caption, kKLinePage) || caption == kNewsPage;
}
bool RefreshActsOn(const std::string& caption) {
  return Holds(caption, kQuotesPage) || Holds(caption, kKLinePage) || Holds(caption, kIntradayPage);
}

}  // namespace

// Registering a name again replaces the earlier command.
void RegisterMenuCommand(const std::string& name, TMenuCommand command) {
  MenuCommandSlots()[name] = std::move(command);
}

// Null means either that the name is unknown or that an empty function was registered, so callers
// can run the result without a second test. The pointer stays good while other names are added,
// because std::map does not move its entries.
const TMenuCommand* MenuCommand(const std::string& name) {
  auto it = MenuCommandSlots().find(name);
  return it == MenuCommandSlots().end() || !it->second ? nullptr : &it->second;
}

// One item of a menu table.
struct TMainMenus::TRow {
  // The flags are bits and can be combined. AddRows treats kWaits, kNotHere and kDisabled alike,
  // as a disabled item; they differ only in the reason they record.
  enum : unsigned {
    kSub = 1,         // a submenu
    kHidden = 2,      // made invisible, as the form has it
    kCheck = 4,       // checkable
    kWaits = 8,       // disabled: its command comes with other work (named in the table)
    kNotHere = 16,    // disabled: what it opens does not exist on this system
    kSeparator = 32,  // a separator, named
    kDisabled = 64,   // disabled from the start, enabled by the window
  };
  const char* parent;  // "" for the menu bar, "bar" for the extended tool bar, "dock" for its pop-up
  const char* name;
  const char* caption;
  const char* shortcut;
  int tag;
  unsigned flags;
  // A plain function pointer keeps the rows static and free of any window: the lambdas in the
  // tables capture nothing and receive the menus and the clicked item instead. Null connects
  // nothing here.
  void (*handler)(TMainMenus& menus, QAction* item);
};

// The window is the QObject parent and so deletes this object. No item exists until Build has run.
TMainMenus::TMainMenus(TfrmMain& main) : QObject(&main), main_(main) {}

TMainMenus::~TMainMenus() = default;

// An unknown name gives null. Build uses many of these results without a test, so a row renamed in
// a table has to be renamed in those calls too.
QAction* TMainMenus::Item(const std::string& name) const {
  auto it = items_.find(name);
  return it == items_.end() ? nullptr : it->second;
}

QMenu* TMainMenus::Menu(const std::string& name) const {
  auto it = menus_.find(name);
  return it == menus_.end() ? nullptr : it->second;
}

// Rows are handled from top to bottom, and a submenu can be found only after its own row has made
// it. A parent therefore has to stand above its items; shortcutBar_ and dockMenu_ have to exist
// before the first call.
void TMainMenus::AddRows(const TRow* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const TRow& row = rows[i];
    const std::string parent = row.parent;
    QAction* item = nullptr;
    // into stays null for the menu bar and for the tool bar, which are not QMenus; the branches
    // below deal with these two cases themselves.
    QMenu* into = parent.empty() || parent == "bar" ? nullptr : (parent == "dock" ? dockMenu_ : Menu(parent));
    if (row.flags & TRow::kSeparator) {
      item = into ? into->addSeparator() : shortcutBar_->addSeparator();
    } else if (row.flags & TRow::kSub) {
      QMenu* menu = parent.empty() ? main_.menuBar()->addMenu(Q(row.caption)) : into->addMenu(Q(row.caption));
      menu->setObjectName(row.name);
      menus_[row.name] = menu;
      // A submenu is filed under the action that opens it, so tag, visibility and enabling work
      // for it in the same way as for a plain item.
      item = menu->menuAction();
    } else {
      item = new QAction(Q(row.caption), &main_);
      if (parent == "bar") {
        shortcutBar_->addAction(item);
      } else {
        into->addAction(item);
      }
    }
    item->setObjectName(row.name);
    // The name is the key for all the tables together. A second row of the same name would take
    // over the entry and leave the first item out of reach of Item.
    items_[row.name] = item;
    item->setData(row.tag);  // the Tag
    if (row.shortcut && *row.shortcut) {
      item->setShortcut(QKeySequence(Q(row.shortcut)));
      item->setShortcutContext(Qt::WindowShortcut);
      if (!(row.flags & TRow::kSub)) main_.addAction(item);  // short-cuts work with the menu closed
    }
    if (row.flags & TRow::kHidden) item->setVisible(false);
    if (row.flags & TRow::kCheck) item->setCheckable(true);
    if (row.flags & (TRow::kWaits | TRow::kNotHere | TRow::kDisabled)) item->setEnabled(false);
    if (row.handler) {
      auto handler = row.handler;
      // Qt switches a checkable action before it emits triggered, so a handler that reads
      // isChecked sees the new state. The handler is copied out of the row, and using this object
      // as context ends the connection when it is destroyed.
      connect(item, &QAction::triggered, this, [this, handler, item] { handler(*this, item); });
    }
  }
}

// The order matters: the tool bar and the pop-up are made first because AddRows puts items into
// them, then the tables are read, and only then can captions, checks, enabling and the window's
// own pointers be set, since all of these look items up by name.
void TMainMenus::Build() {
  using R = TRow;
  TfrmMain& m = main_;
  const TMainSettings& s = m.Settings();
  shortcutBar_ = m.addToolBar("扩展工具栏");
  shortcutBar_->setObjectName("TBToolbar_ShortcutButton");
  shortcutBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // First under the menu bar; the news tools take the row below.
  if (m.TBToolWindow_News) {
    // Inserting before the news bar and then breaking the line before it puts the news bar on a
    // row of its own. Without a news bar the new bar stays where addToolBar placed it.
    m.insertToolBar(m.TBToolWindow_News, shortcutBar_);
    m.insertToolBarBreak(m.TBToolWindow_News);
  }
  dockMenu_ = new QMenu(&m);
  dockMenu_->setObjectName("popmenuToolsBar");

  // The menu bar, left to right; each submenu's items follow it.
  static const TRow kMenuBar[] = {
      {"", "mnPage", "页面", "", 0, R::kSub, nullptr},
      {"mnPage", "N197", "页面管理", "", 0, R::kSub, nullptr},
      {"N197", "N34", "开始分割页面", "", 0, 0, [](TMainMenus& t, QAction*) { t.main_.N34Click(); }},
      {"N197", "N70", "创建新页面", "", 0, 0, [](TMainMenus& t, QAction*) { t.CreatePage(); }},
      {"N197", "N183", "删除页面", "", 0, 0, [](TMainMenus& t, QAction*) { t.main_.N183Click(); }},
      {"N197", "N64", "保存页面(公共模式)", "", 0, R::kDisabled,
       [](TMainMenus& t, QAction*) { t.main_.SavePublicPage(); }},
      {"N197", "TBItem_SavePage_Special", "保存页面(专用模式)", "", 0, 0,
       [](TMainMenus& t, QAction*) { t.main_.TBItem_SavePage_SpecialClick(); }},
      {"N197", "N19", "新建页面设置", "", 0, 0, [](TMainMenus& t, QAction*) { t.NewPageSetup(); }},
      // Both run TfrmMain::TBItem_PageOutClick, wired with the other page tools (WirePageMenus).
      {"N197", "TBItem_PageOut", "页面导出", "", 0, R::kWaits, nullptr},
      {"N197", "TBItem_PageInput", "页面导入", "", 1, R::kWaits, nullptr},
      {"mnPage", "TBSeparatorItem5", "", "", 0, R::kSeparator, nullptr},
      {"mnPage", "TBSubmenuItem_SpecialPage", "定制页面", "", 0, R::kSub, nullptr},
      {"mnPage", "TBSeparatorItem6", "", "", 0, R::kSeparator, nullptr},

      {"", "TBSub_BK", "版块", "", 0, R::kSub | R::kHidden, nullptr},

      {"", "N44", "系统", "", 0, R::kSub, nullptr},
      {"N44", "N45", "连接站点", "Alt+C", 0, 0, [](TMainMenus& t, QAction*) { t.ConnectSite(); }},
      {"N44", "N46", "退出登录", "Alt+Q", 0, 0, [](TMainMenus& t, QAction*) { t.LogOut(); }},
      {"N44", "N68", "退出系统", "Alt+X", 0, 0, [](TMainMenus& t, QAction*) { t.main_.close(); }},
      {"N44", "N39", "滚动栏", "", 0, R::kSub | R::kHidden, nullptr},
      {"N39", "N40", "隐藏", "", 0, 0, nullptr},
      {"N39", "N41", "显示行情选择", "", 0, 0, nullptr},
      {"N44", "N170", "视图", "", 0, R::kSub, nullptr},
      {"N170", "N10", "全屏模式（无菜单）", "", 1, 0, [](TMainMenus& t, QAction* i) { t.ViewMode(i->data().toInt()); }},
      {"N170", "N128", "全屏模式（有菜单）", "", 2, 0, [](TMainMenus& t, QAction* i) { t.ViewMode(i->data().toInt()); }},
      {"N170", "N172", "普通窗口(有边缘)", "", 4, 0, [](TMainMenus& t, QAction* i) { t.ViewMode(i->data().toInt()); }},
      {"N170", "N69", "最小化", "Ctrl+M", 5, 0, [](TMainMenus& t, QAction* i) { t.ViewMode(i->data().toInt()); }},
      {"N44", "N117", "剪切模块", "Ctrl+Alt+X", 0, R::kHidden, [](TMainMenus& t, QAction*) { t.main_.N117Click(); }},
      {"N44", "mnPaster", "粘贴模块", "Ctrl+Alt+V", 0, R::kHidden | R::kDisabled,
       [](TMainMenus& t, QAction*) { t.main_.mnPasterClick(); }},
      {"N44", "N38", "价格预警设置", "", 0, 0, [](TMainMenus& t, QAction*) { t.main_.PriceAlertCommand(); }},
      {"N44", "N112", "在线更新程序", "", 0, R::kHidden,
       [](TMainMenus&, QAction*) { channel::RequestProgramUpdate(channel::ccDownload); }},
      {"N44", "N200", "更新代码表", "", 0, 0, [](TMainMenus& t, QAction*) { t.UpdateCodeTable(); }},
      {"N44", "N205", "下载历史数据", "", 0, R::kHidden,
       [](TMainMenus& t, QAction*) {
         channel::TfrmDownLoadHis dialog(&t.main_);
         // RunDialog, when set, stands in for exec here and for the other dialogs of this class.
         // The outcome is therefore read from the dialog's result afterwards and not from the
         // return value of exec.
         if (t.RunDialog) t.RunDialog(dialog); else dialog.exec();
       }},
      {"N44", "tbReport", "报表", "", 0, R::kHidden, [](TMainMenus& t, QAction*) { t.TickReport(); }},

      // The block lists fill it at run time.
      {"", "nmSelectCodes", "行情选择", "", 0, R::kSub, nullptr},

      {"", "N122", "技术分析", "", 0, R::kSub, nullptr},
      // The indicator sets fill it at run time.
      {"N122", "TBSubmenuItem1", "分析指标", "", 0, R::kSub, nullptr},
      {"N122", "N137", "长周期分析", "", 0, R::kSub | R::kHidden, nullptr},
      {"N137", "N138", "日线", "", 0, 0, [](TMainMenus& t, QAction* i) { t.PeriodCommand(i->data().toInt()); }},
      {"N137", "N139", "周线", "", 1, 0, [](TMainMenus& t, QAction* i) { t.PeriodCommand(i->data().toInt()); }},
      {"N137", "N140", "月线", "", 2, 0, [](TMainMenus& t, QAction* i) { t.PeriodCommand(i->data().toInt()); }},
      {"N122", "nShortPeriod", "短周期分析", "", 0, R::kSub | R::kHidden, nullptr},
      {"nShortPeriod", "periodsetup", "周期设置", "", 0, 0, [](TMainMenus& t, QAction*) { t.RunCommand(kCmdPeriodSetup); }},
      {"nShortPeriod", "N163", "", "", 0, R::kSeparator, nullptr},
      {"N122", "N164", "品种对照", "", 0, R::kHidden,
       [](TMainMenus& t, QAction*) {
         // Choosing the item while the page is already up does not show it a second time.
         if (t.main_.Pages().CurrentCaption() == kComparisonPage) return;
         t.main_.ShowPage(kComparisonPage, false);
       }},
      {"N122", "N135", "画线", "", 0, 0, [](TMainMenus& t, QAction* i) { t.DrawCommand(i); }},
      {"N122", "N5", "打印", "", 0, R::kSub, nullptr},
      {"N5", "N208", "黑白方式", "", 1, 0, [](TMainMenus& t, QAction*) { t.PrintPicture(true); }},
      {"N5", "N209", "彩色方式", "", 0, 0, [](TMainMenus& t, QAction*) { t.PrintPicture(false); }},
      {"N122", "N133", "保存成文件...", "", 0, R::kSub, nullptr},
      {"N133", "N206", "黑白方式", "", 1, 0, [](TMainMenus& t, QAction*) { t.SavePicture(true); }},
      {"N133", "N207", "彩色方式", "", 0, 0, [](TMainMenus& t, QAction*) { t.SavePicture(false); }},
      {"N122", "TBItem1", "套利设置", "", 0, 0, nullptr},  // the chart dialogs' hook (FormCreate)

      {"", "mnWebLINK", "公告信息", "", 0, R::kSub, nullptr},
      {"mnWebLINK", "N3", "财经新闻", "F10", 0, 0, [](TMainMenus& t, QAction*) { t.FinanceNews(); }},
      {"mnWebLINK", "N168", "新闻收藏夹", "", 0, 0, [](TMainMenus& t, QAction*) { t.main_.ShowInfoWindow("新闻收藏夹"); }},
      {"mnWebLINK", "N121", "本公司信息", "F11", 0, 0, [](TMainMenus& t, QAction*) { t.CompanyInfo(); }},
      {"mnWebLINK", "N148", "分类新闻", "", 0, R::kHidden, [](TMainMenus& t, QAction*) { t.main_.ShowInfoWindow("分类新闻"); }},
      {"mnWebLINK", "TBItem_SystemInfo", "系统公告", "", 0, 0, [](TMainMenus& t, QAction*) { t.SystemNotice(); }},

      {"", "nmEntrust", "网上交易", "", 0, R::kSub, nullptr},
      // 交易设置 (N136) and the order programs come with the order entry's menu of them.
      {"nmEntrust", "TBItem_Entrust", "Qerno交易", "", 0, 0, nullptr},  // the order entry (SetOrderEntry)

      {"", "N215", "网上银行", "", 0, R::kSub | R::kHidden, nullptr},

      {"", "N25", "选项", "", 0, R::kSub, nullptr},
      {"N25", "TBItem_SelFileConfig", "板块设置", "", 0, 0, [](TMainMenus& t, QAction*) { t.RunCommand(kCmdBlockSetup); }},
      {"N25", "N123", "调整代码抬头", "", 0, R::kHidden, [](TMainMenus& t, QAction*) { t.RunCommand(kCmdSelectCodes); }},
      {"N25", "N134", "设置自选", "", 0, R::kSub, nullptr},
      // The own list is set up over the quote page with its own list's tab chosen, which is
      // what F6 shows.
      {"N134", "N101", "代码", "", 1, 0,
       [](TMainMenus& t, QAction*) {
         t.main_.PerformKey(vkF6);
         t.RunCommand(kCmdOwnCodes);
       }},
      {"N134", "N132", "抬头", "", 2, 0,
       [](TMainMenus& t, QAction*) {
         t.main_.PerformKey(vkF6);
         t.RunCommand(kCmdOwnColumns);
       }},
      {"N25", "N12", "分割条", "", 0, R::kSub | R::kHidden, nullptr},
      {"N12", "N28", "变粗", "", 1, 0, [](TMainMenus& t, QAction* i) { t.SplitterStep(i->data().toInt()); }},
      {"N12", "N37", "变细", "", -1, 0, [](TMainMenus& t, QAction* i) { t.SplitterStep(i->data().toInt()); }},
      {"N25", "N109", "当前聚焦", "", 0, R::kSub | R::kHidden, nullptr},
      {"N109", "N113", "禁止", "", -1, 0,
       [](TMainMenus& t, QAction* i) {
         TPageSystem& pages = t.main_.Pages();
         if (!pages.ActivePanel || !pages.CurrentPage) return;
         // The tag is both the step of the page's count and the new state. This item carries -1,
         // so the count drops by one, and as -1 is not above 0 the panel loses its focus
         // permission.
         pages.CurrentPage->FocusCount += i->data().toInt();
         pages.ActivePanel->Canfocusd = i->data().toInt() > 0;
       }},
      {"N109", "N114", "允许", "", 1, 0,
       [](TMainMenus& t, QAction* i) {
         TPageSystem& pages = t.main_.Pages();
         if (!pages.ActivePanel || !pages.CurrentPage) return;
         // The tag is 1 here, so the count rises by one and the panel may take the focus.
         pages.CurrentPage->FocusCount += i->data().toInt();
         pages.ActivePanel->Canfocusd = i->data().toInt() > 0;
       }},
      {"N25", "N198", "修改密码", "", 0, 0, [](TMainMenus& t, QAction*) { t.main_.ModifyPassword(); }},
      {"N25", "k8", "颜色管理", "", 0, 0,
       [](TMainMenus& t, QAction*) {
         // The colour command changes the channel's colours; once it reports success they are
         // copied to the settings. WindowPicture takes the background from Settings().KBG, so
         // without the copy a black and white picture would still look for the old colour.
         if (!t.RunCommand(kCmdColours)) return;
         TMainSettings& settings = t.main_.Settings();
         settings.KYin = channel::KYin;
         settings.KYan = channel::KYan;
         settings.KBG = channel::KBG;
         settings.KZB = channel::KZB;
         settings.KZt = channel::KZt;
       }},
      {"N25", "N115", "突出选中", "", 0, R::kHidden,
       [](TMainMenus& t, QAction*) { t.main_.Pages().HighlightActivePanel = !t.main_.Pages().HighlightActivePanel; }},
      {"N25", "N166", "数据修正", "", 0, R::kHidden,
       [](TMainMenus& t, QAction*) {
         channel::TfrmDataCorrect dialog(&t.main_);
         if (t.RunDialog) t.RunDialog(dialog); else dialog.exec();
         // Nothing is broadcast after a cancelled dialog or without a current instrument.
         // HasCurrentCode also rules out a negative index, which the cast to 16 bits below would
         // turn into some other code.
         if (dialog.result() != QDialog::Accepted || !HasCurrentCode()) return;
         TQuoteUpdateItem item{};
         item.CodeIndex = static_cast<uint16_t>(channel::CurrentCodeIndex);
         t.main_.Pages().BroadcastPageCommand(nullptr, pcRefreshKind, item);
       }},
      // A calculator program of the desktop is not something the program can count on.
      {"N25", "N165", "计算器", "", 0, R::kNotHere, nullptr},
      {"N25", "TBItem8", "拓展工具栏", "", 0, R::kCheck,
       [](TMainMenus& t, QAction* i) {
         // The click has already switched the item, but the bar can also be hidden by other
         // commands such as ViewMode. The check is therefore set again from what the bar really
         // shows.
         t.shortcutBar_->setVisible(!t.shortcutBar_->isVisible());
         i->setChecked(t.shortcutBar_->isVisible());
       }},
      {"N25", "TBItem9", "字体变大", "", 1, 0, [](TMainMenus& t, QAction*) { t.RunCommand(kCmdFontLarger); }},
      {"N25", "TBItem10", "字体变小", "", 0, 0, [](TMainMenus& t, QAction*) { t.RunCommand(kCmdFontSmaller); }},
      {"N25", "TBItem_AutoChat", "登陆启动聊天", "", 0, R::kCheck, nullptr},  // the chat link
      // Waits for the page favourites bar.
      {"N25", "TBItem_PageSCSel", "页面收藏栏", "", 0, R::kCheck | R::kWaits, nullptr},
      {"N25", "TBItem_VoicePrice", "语音报价", "", 0, R::kCheck, [](TMainMenus& t, QAction*) { t.main_.VoicePriceCommand(); }},
      {"N25", "TBItem_NewDataDownMode", "宽带请求模式", "", 0, R::kCheck,
       [](TMainMenus& t, QAction* i) {
         // The new state goes to three places: the site file, the settings, and the instrument's
         // own flag. Leaving one out would let them disagree until the next start.
         t.StoredSwitch(i, "NewDataDown_Mode");
         t.main_.Settings().NewDataDown_Mode = i->isChecked();
         t.main_.Instrument().NewDataDown_Mode = i->isChecked();
       }},
      {"N25", "TBItem_EntrustShowForm", "窗体模式显示网上交易", "", 0, R::kCheck,
       [](TMainMenus& t, QAction*) { t.main_.TBItem_EntrustShowFormClick(); }},
      {"N25", "TBItem_FormInfoSave", "启用窗体位置记忆功能", "", 0, R::kCheck,
       [](TMainMenus& t, QAction* i) {
         t.StoredSwitch(i, "FormInfoSave");
         t.main_.Settings().FormInfoSave = i->isChecked();
       }},
      {"N25", "TBItem_TelStencil", "电话查价模版设置", "", 0, 0,
       [](TMainMenus& t, QAction*) { t.main_.ShowInfoWindow("电话查价模版设置"); }},
      // The automatic paging of the quote tables, wired with the page tools.
      {"N25", "TBItem_AutoPageTimeConfig", "翻屏时间设置", "", 0, R::kWaits, nullptr},
      {"N25", "TBSubmenuItem_KLineKind", "K线样式", "", 0, R::kSub, nullptr},
      {"TBSubmenuItem_KLineKind", "TBItem_KLineKind_00", "普通K线", "", 0, R::kCheck, [](TMainMenus& t, QAction* i) { t.KLineKind(i); }},
      {"TBSubmenuItem_KLineKind", "TBItem_KLineKind_01", "渐变K线1", "", 1, R::kCheck, [](TMainMenus& t, QAction* i) { t.KLineKind(i); }},
      {"TBSubmenuItem_KLineKind", "TBItem_KLineKind_02", "渐变K线2", "", 2, R::kCheck, [](TMainMenus& t, QAction* i) { t.KLineKind(i); }},
      {"TBSubmenuItem_KLineKind", "TBItem_KLineKind_03", "渐变K线3", "", 3, R::kCheck, [](TMainMenus& t, QAction* i) { t.KLineKind(i); }},
      {"TBSubmenuItem_KLineKind", "TBItem_KLineKind_04", "渐变K线4", "", 4, R::kCheck, [](TMainMenus& t, QAction* i) { t.KLineKind(i); }},
      {"TBSubmenuItem_KLineKind", "TBItem_KLineKind_05", "渐变K线5", "", 5, R::kCheck, [](TMainMenus& t, QAction* i) { t.KLineKind(i); }},
      {"TBSubmenuItem_KLineKind", "TBItem_KLineKind_06", "渐变K线6", "", 6, R::kCheck, [](TMainMenus& t, QAction* i) { t.KLineKind(i); }},
      {"N25", "TBItem_NoShowXXBJ", "隐藏详细报价面板", "", 0, R::kCheck,
       [](TMainMenus& t, QAction* i) {
         t.StoredSwitch(i, "NoShowXXBJ");
         t.main_.TBItem_NoShowXXBJClick(i->isChecked());
       }},
      {"N25", "TBItem_ShowSelfTime", "显示本地时间", "", 0, R::kCheck,
       [](TMainMenus& t, QAction* i) {
         t.StoredSwitch(i, "ShowSelfTime");
         t.main_.Settings().ShowSelfTime = i->isChecked();
       }},
      {"N25", "TBItem_Week17DataHC", "合成周末数据", "", 0, R::kCheck,
       [](TMainMenus& t, QAction* i) {
         // Besides the file and the settings, the charts library has a flag of its own that has to
         // follow.
         t.StoredSwitch(i, "Week17DataHC");
         t.main_.Settings().Week17DataHC = i->isChecked();
         charts::Week17DataHC = i->isChecked();
       }},
      {"N25", "TBItem_QNVIPCONFIG", "QernoVIP帐号设置", "", 0, 0,
       [](TMainMenus& t, QAction*) { t.main_.ShowInfoWindow("QernoVIP帐号设置"); }},
      {"N25", "TBItem_DataByteShow", "流量显示", "", 0, R::kCheck, [](TMainMenus& t, QAction*) { t.DataByteShow(); }},

      {"", "TBSubmenuItem_TNMenu", "Tamrin客服", "", 0, R::kSub, nullptr},
      {"TBSubmenuItem_TNMenu", "TBItem_TNOpen", "Tamrin客服", "", 0, 0, [](TMainMenus& t, QAction*) { t.CustomerService(); }},

      {"", "N1", "帮助", "", 0, R::kSub, nullptr},
      {"N1", "N2", "关于", "", 0, 0, [](TMainMenus& t, QAction*) { t.main_.ShowAbout(); }},
      {"N1", "TBItem2", "在线帮助", "", 0, 0,
       [](TMainMenus& t, QAction*) {
         // An address that WebLinkOf refuses opens nothing, and no message is shown.
         if (auto url = WebLinkOf(t.main_.Settings().Custom_Help_URL)) t.OpenLink(*url);
       }},
      {"N1", "N160", "写信给作者", "", 0, 0,
       [](TMainMenus& t, QAction*) {
         if (auto url = MailLinkOf(t.main_.Settings().EmailHost)) t.OpenLink(*url);
       }},
      {"N1", "tbVierSysInfo", "查看系统信息", "", 0, R::kHidden,
       [](TMainMenus& t, QAction*) {
         // The notice windows are made on first use and then kept, shared with SystemNotice. With
         // no factory registered the command does nothing.
         if (!t.notices_ && NoticeWindowsFactory()) t.notices_ = NoticeWindowsFactory()(t.main_);
         if (t.notices_) t.notices_->ShowNotify("系统信息", std::string(), false);
       }},
      {"N1", "TBItem_KeyHelp", "快捷键列表", "", 0, 0, [](TMainMenus& t, QAction*) { t.main_.PostKey(vkSpace); }},
  };

  // The extended tool bar, left to right.
  static const TRow kToolBar[] = {
      {"bar", "TBItem_QNVIP", "QernoVIP功能", "", 0, 0, [](TMainMenus& t, QAction*) { t.main_.ShowInfoWindow("QernoVIP功能"); }},
      // The five page switches run TfrmMain::TabControl1Change, wired with the page tools.
      {"bar", "TBItem_News", "新闻", "", 0, R::kWaits, nullptr},
      {"bar", "TBItem_Price", "报价", "", 1, R::kWaits, nullptr},
      {"bar", "TBItem_KLine", "K线", "", 2, R::kWaits, nullptr},
      {"bar", "TBItem_USAKLine", "美国线", "", 2, R::kWaits, nullptr},
      {"bar", "TBItem_ACM", "走势", "", 3, R::kWaits, nullptr},
      {"bar", "TBItem_Tick", "Tick图", "", 0, 0, [](TMainMenus& t, QAction*) { t.TickChart(); }},
      {"bar", "TBItem_Chat", "在线客服", "", 0, 0, nullptr},  // the chat link
      {"bar", "TBItem_Alert", "预警", "", 0, 0, [](TMainMenus& t, QAction*) { t.main_.PriceAlertCommand(); }},
      {"bar", "TBItem_Big", "放大", "", 0, 0, [](TMainMenus& t, QAction*) { t.Zoom(true); }},
      {"bar", "TBItem_Small", "缩小", "", 0, 0, [](TMainMenus& t, QAction*) { t.Zoom(false); }},
      {"bar", "TBItem_Refurbish", "刷新", "", 0, 0, [](TMainMenus& t, QAction*) { t.Refresh(); }},
      {"bar", "TBItem_Up", "上一品种", "", 0, 0, [](TMainMenus& t, QAction*) { t.main_.InstrumentStepKey(vkPrior); }},
      {"bar", "TBItem_Down", "下一品种", "", 1, 0, [](TMainMenus& t, QAction*) { t.main_.InstrumentStepKey(vkNext); }},
      {"bar", "TBItem_KLine_Min1", "1", "", 30, R::kHidden, [](TMainMenus& t, QAction* i) { t.PeriodCommand(i->data().toInt()); }},
      {"bar", "TBItem_KLine_Min3", "3", "", 31, R::kHidden, [](TMainMenus& t, QAction* i) { t.PeriodCommand(i->data().toInt()); }},
      {"bar", "TBItem_KLine_Min5", "5", "", 11, R::kHidden, [](TMainMenus& t, QAction* i) { t.PeriodCommand(i->data().toInt()); }},
      {"bar", "TBItem_KLine_Min10", "10", "", 12, R::kHidden, [](TMainMenus& t, QAction* i) { t.PeriodCommand(i->data().toInt()); }},
      {"bar", "TBItem_KLine_Min15", "15", "", 13, R::kHidden, [](TMainMenus& t, QAction* i) { t.PeriodCommand(i->data().toInt()); }},
      {"bar", "TBItem_KLine_Min30", "30", "", 16, R::kHidden, [](TMainMenus& t, QAction* i) { t.PeriodCommand(i->data().toInt()); }},
      {"bar", "TBItem_KLine_Min60", "60", "", 22, R::kHidden, [](TMainMenus& t, QAction* i) { t.PeriodCommand(i->data().toInt()); }},
      {"bar", "TBItem_KLine_Min120", "120", "", 34, R::kHidden, [](TMainMenus& t, QAction* i) { t.PeriodCommand(i->data().toInt()); }},
      {"bar", "TBItem_KLine_Day", "日", "", 0, R::kHidden, [](TMainMenus& t, QAction* i) { t.PeriodCommand(i->data().toInt()); }},
      {"bar", "TBItem_KLine_Week", "周", "", 1, R::kHidden, [](TMainMenus& t, QAction* i) { t.PeriodCommand(i->data().toInt()); }},
      {"bar", "TBItem_KLine_Month", "月", "", 2, R::kHidden, [](TMainMenus& t, QAction* i) { t.PeriodCommand(i->data().toInt()); }},
      {"bar", "TBItem_KLine_Season", "季", "", 7, R::kHidden, [](TMainMenus& t, QAction* i) { t.PeriodCommand(i->data().toInt()); }},
      {"bar", "TBItem_KLine_Year", "年", "", 6, R::kHidden, [](TMainMenus& t, QAction* i) { t.PeriodCommand(i->data().toInt()); }},
      {"bar", "TBItem_DrawLine", "画线", "", 0, R::kCheck, [](TMainMenus& t, QAction* i) { t.DrawCommand(i); }},
      {"bar", "TBItem_ESC", "后退", "", 0, 0, [](TMainMenus& t, QAction*) { t.main_.PerformKey(vkEscape); }},
      // The automatic paging of the quote tables, wired with the page tools.
      {"bar", "TBItem_AutoPage", "自动翻屏", "", 0, R::kWaits, nullptr},
  };

  // The pop-up menu of the bars.
  static const TRow kDockMenu[] = {
      {"dock", "N141", "基本菜单", "", 0, R::kHidden,
       [](TMainMenus& t, QAction* i) {
         t.main_.menuBar()->setVisible(true);
         i->setVisible(false);
       }},
      {"dock", "N142", "分钟线", "", 0, R::kHidden, nullptr},
      {"dock", "N143", "其他菜单", "", 0, R::kHidden,
       [](TMainMenus& t, QAction* i) {
         // The counterpart of the visibilityChanged connection in Build: that one shows this item
         // when the tool bar disappears, and this one brings the bar back and hides the item.
         t.shortcutBar_->setVisible(true);
         i->setVisible(false);
       }},
      {"dock", "N81", "取消标题", "", 0, 0,
       [](TMainMenus& t, QAction*) {
         // Changing a window flag hides a Qt window, so it has to be shown again.
         t.main_.setWindowFlag(Qt::FramelessWindowHint, true);
         t.main_.show();
       }},
  };

  // The tables are static and read by each window's Build; the actions made from them belong to
  // the one window.
  AddRows(kMenuBar, std::size(kMenuBar));
  AddRows(kToolBar, std::size(kToolBar));
  AddRows(kDockMenu, std::size(kDockMenu));

  // Captions and checks from the settings.
  // Captions of the settings file: a tool bar's button shows its action's tool tip, which
  // is the caption unless set, and a tool tip takes markup for rich text.
  platform::SetPlainCaption(Item("TBItem_Entrust"), Q(s.Entrust_GZ_Cap));
  platform::SetPlainCaption(Item("TBItem_Chat"), Q(s.Chat_Cap));
  platform::SetPlainCaption(Item("TBItem_AutoPageTimeConfig"), Q(AutoPageCaption(s)));
  Item("TBItem_NewDataDownMode")->setToolTip("适合宽带网络使用");
  // setChecked does not emit triggered, so loading the stored states here runs no handler and
  // writes nothing back to the file.
  Item("TBItem_NewDataDownMode")->setChecked(s.NewDataDown_Mode);
  Item("TBItem_FormInfoSave")->setChecked(s.FormInfoSave);
  Item("TBItem_VoicePrice")->setChecked(s.VoicePrice);
  Item("TBItem_ShowSelfTime")->setChecked(s.ShowSelfTime);
  Item("TBItem_NoShowXXBJ")->setChecked(s.NoShowXXBJ);
  Item("TBItem_Week17DataHC")->setChecked(s.Week17DataHC);
  Item("TBItem_DataByteShow")->setChecked(s.DataByteShow);
  Item("TBItem_PageSCSel")->setChecked(s.PageSC);
  Item("TBItem_EntrustShowForm")->setChecked(s.EntrustShowForm);
  Item("TBItem_AutoChat")->setChecked(true);
  Item("TBItem8")->setChecked(true);
  Item("N135")->setToolTip("画线(菜单)");
  // An empty caption in the settings keeps the one from the table.
  if (!s.MenuName_F10NEWS.empty()) platform::SetPlainCaption(Item("N3"), Q(s.MenuName_F10NEWS));
  if (!s.MenuName_F11NEWS.empty()) platform::SetPlainCaption(Item("N121"), Q(s.MenuName_F11NEWS));
  // The item whose tag equals the stored kind is the one checked; a value outside 0 to 6 leaves
  // them all unchecked.
  for (QAction* item : Menu("TBSubmenuItem_KLineKind")->actions()) item->setChecked(item->data().toInt() == s.KLineKind);
  std::error_code ec;
  // The item appears only if the template file exists as a regular file. With the error code
  // overload, a path that cannot be examined counts as missing instead of throwing.
  Item("TBItem_TelStencil")->setVisible(std::filesystem::is_regular_file(platform::AppPath("TelMarket.INI"), ec));
  // This list and kPeriodItems run in step: index 2 pairs 5分钟线 with TBItem_KLine_Min5. A new
  // period needs an entry at the same place in both, as the loop below takes its length from
  // kPeriodItems alone.
  static const char* const kPeriodHints[] = {"1分钟线", "3分钟线",  "5分钟线", "10分钟线", "15分钟线",
                                             "30分钟线", "60分钟线", "120分钟线", "日线",   "周线",
                                             "月线",    "季线",     "年线"};
  static const char* const kPeriodItems[] = {"TBItem_KLine_Min1",  "TBItem_KLine_Min3",   "TBItem_KLine_Min5",
                                             "TBItem_KLine_Min10", "TBItem_KLine_Min15",  "TBItem_KLine_Min30",
                                             "TBItem_KLine_Min60", "TBItem_KLine_Min120", "TBItem_KLine_Day",
                                             "TBItem_KLine_Week",  "TBItem_KLine_Month",  "TBItem_KLine_Season",
                                             "TBItem_KLine_Year"};
  for (size_t i = 0; i < std::size(kPeriodItems); ++i) Item(kPeriodItems[i])->setToolTip(kPeriodHints[i]);

  // Items the other libraries look for, and what they need of the window.
  Item("TBItem_SelFileConfig")->setEnabled(MenuCommand(kCmdBlockSetup) != nullptr);
  Item("N123")->setEnabled(MenuCommand(kCmdSelectCodes) != nullptr);
  Item("N101")->setEnabled(MenuCommand(kCmdOwnCodes) != nullptr);
  Item("N132")->setEnabled(MenuCommand(kCmdOwnColumns) != nullptr);
  Item("TBItem9")->setEnabled(MenuCommand(kCmdFontLarger) != nullptr);
  Item("TBItem10")->setEnabled(MenuCommand(kCmdFontSmaller) != nullptr);
  Item("k8")->setEnabled(MenuCommand(kCmdColours) != nullptr);
  Item("periodsetup")->setEnabled(MenuCommand(kCmdPeriodSetup) != nullptr);
  // The menu item and the tool bar button end in the same command through DrawCommand, so both
  // depend on its registration.
  Item("N135")->setEnabled(MenuCommand(kCmdDrawLine) != nullptr);
  Item("TBItem_DrawLine")->setEnabled(MenuCommand(kCmdDrawLine) != nullptr);

  // The bars' pop-up menu, and the items that bring a closed bar back.
  for (QWidget* bar : std::initializer_list<QWidget*>{m.menuBar(), shortcutBar_}) {
    // With the custom policy the bar emits a signal instead of opening Qt's own menu. The signal
    // gives the point in the bar's coordinates, while popup wants screen coordinates, hence the
    // mapping.
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar, &QWidget::customContextMenuRequested, this,
            [this, bar](const QPoint& at) { dockMenu_->popup(bar->mapToGlobal(at)); });
  }
  connect(shortcutBar_, &QToolBar::visibilityChanged, this, [this](bool visible) {
    // Hiding the whole window makes the bar invisible as well; the isHidden test keeps that from
    // offering the item as if the bar alone had been closed.
    if (!visible && !main_.isHidden()) Item("N143")->setVisible(true);
  });

  // Both calls look up names that AddRows has filed, so they cannot run before the tables are
  // read.
  BindWindowItems();
  FillWebBanks();

  // The status bar's clicks.
  for (QWidget* widget : std::initializer_list<QWidget*>{m.plLogo, m.CoolScrollingText1, m.Panel_DataByteShow}) {
    // One filter serves all three widgets, and eventFilter tells them apart by pointer. A window
    // may lack some of them.
    if (widget) widget->installEventFilter(this);
  }
  if (m.plLogo) {
    m.plLogo->setToolTip("双击全屏显示");
    m.plLogo->setCursor(Qt::PointingHandCursor);
  }
  if (m.Panel_DataByteShow) {
    // Text or a tool tip set before Build is kept; only empty ones are filled.
    if (m.Panel_DataByteShow->text().isEmpty()) m.Panel_DataByteShow->setText("流量显示");
    if (m.Panel_DataByteShow->toolTip().isEmpty()) m.Panel_DataByteShow->setToolTip("数据流量");
  }
  if (m.plTime) m.plTime->setToolTip("服务器时间");
  if (m.plDate) m.plDate->setToolTip("服务器日期");

  // A replacement set before Build stays in force. Cancelling gives nullopt, which ends a command
  // at once, while confirming an empty field gives an empty string that the caller still has to
  // judge.
  if (!AskText) {
    AskText = [this](const std::string& title, const std::string& prompt, const std::string& def) -> std::optional<std::string> {
      bool ok = false;
      const QString text = QInputDialog::getText(&main_, Q(title), Q(prompt), QLineEdit::Normal, Q(def), &ok);
      if (!ok) return std::nullopt;
      return text.toStdString();
    };
  }
}

// Copies the items into the window's own members. Item and Menu give null for an unknown name, so
// a row renamed in a table leaves its member here null without any error.
void TMainMenus::BindWindowItems() {
  TfrmMain& m = main_;
  m.mnPage = Menu("mnPage");
  m.N197 = Menu("N197");
  m.N64 = Item("N64");
  m.TBSubmenuItem_SpecialPage = Menu("TBSubmenuItem_SpecialPage");
  m.nmEntrust = Menu("nmEntrust");
  m.mnWebLINK = Menu("mnWebLINK");
  m.N1 = Menu("N1");
  m.TBSubmenuItem_TNMenu = Menu("TBSubmenuItem_TNMenu");
  m.TBSubmenuItem_KLineKind = Menu("TBSubmenuItem_KLineKind");
  m.N3 = Item("N3");
  m.N121 = Item("N121");
  m.N160 = Item("N160");
  m.N168 = Item("N168");
  m.TBItem_News = Item("TBItem_News");
  m.TBItem_Entrust = Item("TBItem_Entrust");
  m.TBItem_EntrustShowForm = Item("TBItem_EntrustShowForm");
  m.TBItem1 = Item("TBItem1");
  m.TBItem_FormInfoSave = Item("TBItem_FormInfoSave");
  m.TBItem_AutoPageTimeConfig = Item("TBItem_AutoPageTimeConfig");
  m.TBItem_NewDataDownMode = Item("TBItem_NewDataDownMode");
  m.TBItem_VoicePrice = Item("TBItem_VoicePrice");
  m.TBItem_ShowSelfTime = Item("TBItem_ShowSelfTime");
  m.TBItem_Week17DataHC = Item("TBItem_Week17DataHC");
  m.TBItem_DataByteShow = Item("TBItem_DataByteShow");
  m.TBItem_PageSCSel = Item("TBItem_PageSCSel");
  m.TBItem_QNVIP = Item("TBItem_QNVIP");
  m.TBItem_QNVIPCONFIG = Item("TBItem_QNVIPCONFIG");
  m.TBItem_AutoChat = Item("TBItem_AutoChat");
  m.TBItem_Chat = Item("TBItem_Chat");
}

// The 网上银行 menu starts hidden and becomes visible only at the end of this function, so each early
// return leaves it out of the menu bar.
void TMainMenus::FillWebBanks() {
  QMenu* menu = Menu("N215");
  const TMainSettings& s = main_.Settings();
  std::vector<std::string> names;
  if (s.FileSYSMode) {
    platform::IniFile ini(platform::AppPath(kWebBankFile));
    if (ini.ReadSection(kWebBankSection).empty()) return;
    // In file mode the menu itself is the command: one item of its caption.
    names.push_back("网上银行");
  } else {
    return;  // the registry list of web banks comes with the menus built at run time
  }
  for (const std::string& name : names) {
    QAction* item = menu->addAction(Q(name));
    // The name is captured by value because names is gone when the click comes. WebBank uses it as
    // the key to read from the section.
    connect(item, &QAction::triggered, this, [this, name] { WebBank(name); });
  }
  menu->menuAction()->setVisible(true);
}

// The watched widgets still get each event: what is done here comes on top, and the answer is the
// base class's.
bool TMainMenus::eventFilter(QObject* watched, QEvent* event) {
  TfrmMain& m = main_;
  const QEvent::Type type = event->type();
  if (watched == m.plLogo && type == QEvent::MouseButtonPress) {
    // A double-click starts with an ordinary press, so with the left button this runs first and
    // ViewMode(4) shows both bars. The double-click branch then finds the menu bar visible and
    // hides both.
    if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) ViewMode(4);
  } else if (watched == m.plLogo && type == QEvent::MouseButtonDblClick) {
    // The menu bar alone decides the new state for both bars, so they end up alike even if just
    // one of them was showing.
    const bool shown = !m.menuBar()->isVisible();
    m.menuBar()->setVisible(shown);
    shortcutBar_->setVisible(shown);
  } else if (watched == m.CoolScrollingText1 && type == QEvent::MouseButtonPress) {
    TickerClicked(static_cast<QMouseEvent*>(event)->button());
  } else if (watched == m.Panel_DataByteShow && type == QEvent::MouseButtonDblClick) {
    // The figures are taken from the panel's tool tip, not from its text.
    Info("流量统计", m.Panel_DataByteShow->toolTip().toStdString());
  }
  return QObject::eventFilter(watched, event);
}

// Opens what it is given without looking at it. The callers here pass addresses from WebLinkOf or
// MailLinkOf or a page file that WebBankTargetOf accepted, and a new caller has to check its
// address in the same way.
void TMainMenus::OpenLink(const QUrl& url) {
  if (OpenUrl) {
    OpenUrl(url);
  } else {
    QDesktopServices::openUrl(url);
  }
}

// False means that the command is not registered or that it reported false itself; callers cannot
// tell the two apart.
bool TMainMenus::RunCommand(const char* name) {
  const TMenuCommand* command = MenuCommand(name);
  return command && (*command)(main_);
}

// The command is tried as things stand, and only when it reports false is the price table asked to
// take the focus and the command run once more. The second answer is final.
bool TMainMenus::RunOnQuoteTable(const char* name) {
  if (RunCommand(name)) return true;
  // The quote page shown from another page has no control with the keyboard: its table
  // takes it, as it does for the arrow keys, rather than the tool bar doing nothing.
  TMyPanel* page = main_.Pages().CurrentPage;
  if (!page) return false;
  TQuoteUpdateItem item{};
  // The field says which kind of module is to take the focus: the price table.
  item.FieldId = kKindPricesGrid;
  main_.Pages().BroadcastPageCommand(page, pcFocusKind, item);
  return RunCommand(name);
}

// The window's own message boxes are used when it has them, otherwise the default ones; the error
// boxes below choose in the same way.
void TMainMenus::Info(const std::string& title, const std::string& text) {
  channel::IMessageBoxes& boxes = main_.Boxes ? *main_.Boxes : channel::DefaultMessageBoxes();
  boxes.Show(&main_, TIcon::kInformation, title, text);
}

void TMainMenus::NewPageSetup() {
  if (!main_.Settings().FileSYSMode) {
    // The pages on screen stay as they are: the new list takes effect at the next load.
    TfrmPageList dialog(&main_);
    // The choice is built from the stored pages and the current list. With a built-in page on
    // screen its left side starts empty, so no stored page is offered.
    dialog.Open(TPageListChoice(StoredRegistryPages(), TRegistryLayoutStore().ReadPageList(),
                                main_.Instrument().IsBuiltInCurrentPage()));
    if (RunDialog) RunDialog(dialog); else dialog.exec();
    // A cancelled dialog leaves the registry as it was; the list is written only from the
    // right-hand side of an accepted one.
    if (dialog.result() != QDialog::Accepted) return;
    if (!WriteRegistryPageList(dialog.Choice().Right())) {
      channel::IMessageBoxes& boxes = main_.Boxes ? *main_.Boxes : channel::DefaultMessageBoxes();
      boxes.Show(&main_, TIcon::kError, "错误", "页面列表无法写入");
    }
    return;
  }
  const std::optional<std::string> answer = AskText("新建页面", "页面名称：", "新页面");
  if (!answer) return;
  // One call checks the name and writes the list. A refusal leaves before any page, menu item or
  // display has changed, so the window does not show a page that the list lacks.
  const TNewPageResult added = AddPageToFileList(platform::ExeFolder(), *answer);
  if (added.Refusal == TNewPageRefusal::kEmpty) return;
  if (added.Refusal != TNewPageRefusal::kNone) {
    channel::IMessageBoxes& boxes = main_.Boxes ? *main_.Boxes : channel::DefaultMessageBoxes();
    boxes.Show(&main_, TIcon::kError, "错误", NewPageRefusalText(added.Refusal));
    return;
  }
  TPageSystem& pages = main_.Pages();
  // A page can already be loaded under this name without being in the list; it is then used as it
  // is instead of being added twice.
  if (!pages.FindPage(added.Name)) pages.AddPage(added.Name);
  // The caption is a dot, the position and the name: after three stored pages, a new page named
  // abc appears as ".3 abc".
  QAction* item = main_.mnPage->addAction(Q("." + std::to_string(added.Position) + " " + added.Name));
  const std::string name = added.Name;
  connect(item, &QAction::triggered, this, [this, name] { main_.TabControl1Change(name); });
  main_.ShowPage(added.Name, false);
}

void TMainMenus::CreatePage() {
  if (main_.Settings().FileSYSMode) {
    // In file mode the work is left to the item for NewPageSetup; trigger has no effect while that
    // item is disabled.
    Item("N19")->trigger();
    return;
  }
  const std::optional<std::string> answer = AskText("新建页面", "页面名字", "新建页面");
  if (!answer) return;
  TPageSystem& pages = main_.Pages();
  std::vector<std::string> names;
  for (size_t i = 0; i < pages.Form().ChildCount(); ++i) {
    // The names to compare with come from the pages loaded in the window, not from a stored list.
    // Children that are not pages are passed over by the cast.
    if (auto* page = dynamic_cast<TMyPanel*>(&pages.Form().Child(i))) names.push_back(page->Caption);
  }
  const TNewPageRefusal refusal = CheckNewPageName(*answer, names);
  if (refusal == TNewPageRefusal::kEmpty) return;
  if (refusal != TNewPageRefusal::kNone) {
    channel::IMessageBoxes& boxes = main_.Boxes ? *main_.Boxes : channel::DefaultMessageBoxes();
    boxes.Show(&main_, TIcon::kError, "错误", NewPageRefusalText(refusal));
    return;
  }
  // The new page is empty until page editing (N34) splits it.
  const std::string name(channel::TrimText(*answer));
  // The page is added to the running window only; this command writes no page list.
  pages.AddPage(name);
  main_.ShowPage(name, false);
}

// Carries out what ViewModeOfTag decided. An unknown tag changes nothing, and minimising returns
// before frame or bars are touched, so the window comes back as it was.
void TMainMenus::ViewMode(int tag) {
  const TViewMode mode = ViewModeOfTag(tag);
  if (!mode.Known) return;
  if (mode.Minimise) {
    main_.showMinimized();
    return;
  }
  // Qt hides a window when its flags change, so one of the two show calls below has to follow in
  // each case.
  main_.setWindowFlag(Qt::FramelessWindowHint, mode.Frameless);
  if (mode.Maximise) {
    main_.showMaximized();
  } else {
    main_.show();
  }
  // The quote pop-up's 恢复菜单 brings the bars back while they are hidden.
  if (auto* restore = main_.findChild<QAction*>("N88")) restore->setVisible(mode.RestoreMenuShown);
  // Tag 1 hides both bars and tags 2 and 4 show them. Tag 3 carries no value, so the bars stay as
  // they are.
  if (mode.DockShown) {
    main_.menuBar()->setVisible(*mode.DockShown);
    shortcutBar_->setVisible(*mode.DockShown);
  }
}

// Turns an item's tag into a period for the instrument: the 60 minute button has tag 22, so
// ChangePeriod gets kind 4 and length 12. Coming from the intraday page, the K-line page is shown
// and the trade data are asked for first.
void TMainMenus::PeriodCommand(int tag) {
  if (main_.Pages().CurrentCaption() == kIntradayPage) {
    // The period chosen is the one the page loads, next.
    main_.ShowPage(kKLinePage, false, false);
    if (HasCurrentCode()) {
      DeleteTradeFile(channel::CurrentCodeIndex);
      // Broadband mode lets this request through even when it repeats the last one.
      const bool broadband = main_.Settings().NewDataDown_Mode;
      if (broadband) channel::DropRepeatedRequest = !channel::DropRepeatedRequest;
      QueueTradeData(channel::CurrentCodeIndex, 0, 20 * kTickRows);
      // The second flip returns the flag to the value it had before. Both flips test the copy in
      // broadband, so they come as a pair.
      if (broadband) channel::DropRepeatedRequest = !channel::DropRepeatedRequest;
    }
  }
  const TPeriodChoice period = PeriodOfTag(tag);
  main_.Instrument().ChangePeriod(period.Kind, period.Length);
}

// The state is reset before the page is shown, so the news page comes up in mode 0 and without the
// directory that CompanyInfo, which uses mode 1, may have left.
void TMainMenus::FinanceNews() {
  CompanyNewsMode = 0;
  NewsIndexRequested = false;
  NewsDirectory.clear();
  main_.ShowPage(kNewsPage, false);
  // The categories come with the first directory; 全部刷新 of the news pop-up asks again.
  if (main_.ComboBox_News && main_.ComboBox_News->count() == 0) main_.ComboBox_News->setPlaceholderText("新闻请求中...");
}

void TMainMenus::CompanyInfo() {
  const std::string& url = main_.Settings().Custom_F11_URL;
  // A configured address takes the place of the news page altogether: even one that WebLinkOf
  // refuses ends the command here, with no request sent.
  if (!url.empty()) {
    if (auto link = WebLinkOf(url)) OpenLink(*link);
    return;
  }
  channel::DropRepeatedRequest = true;
  channel::TTcpRequest request{};
  request.Type = channel::ccNewsMenu;
  request.SubArg = 1;
  // Asks for the range from -4500 to 4500. The three news variables are set after the request but
  // before ShowPage, so the page already finds mode 1 and an empty directory.
  request.RangeStart = -4500;
  request.RangeEnd = 4500;
  channel::SendTcpRequest(request, true);
  NewsDirectory.clear();
  CompanyNewsMode = 1;
  NewsIndexRequested = false;
  main_.ShowPage(kNewsPage, false);
}

void TMainMenus::SystemNotice() {
  // Without a folder for the current site, or without a notice file in it, the command ends with
  // no message.
  const auto site = channel::SiteFolderPrefix(channel::CurrentSiteName);
  if (!site) return;
  const std::optional<std::string> bytes = platform::ReadWholeFile(platform::AppPath(*site + "登录通知.TXT"));
  if (!bytes) return;
  // The file holds GBK text, while ClassifyLoginNotice searches for UTF-8 text; unconverted, the
  // expiry notice would not be recognised.
  const std::string text = platform::GbkToUtf8(*bytes);
  switch (ClassifyLoginNotice(text, main_.Settings().InfoForm)) {
    case TNoticeAction::kNothing:
      return;
    case TNoticeAction::kExpiryBox:
      Info("到期提醒", text);
      return;
    case TNoticeAction::kInfoBox:
      Info("登录通知", text);
      return;
    case TNoticeAction::kWebPage:
      // There is no browser in the program: an address opens in the desktop's.
      if (auto link = WebLinkOf(channel::TrimText(text))) {
        OpenLink(*link);
        return;
      }
      [[fallthrough]];
    case TNoticeAction::kNotifyLinks:
    case TNoticeAction::kNotifyNoLinks: {
      if (!notices_ && NoticeWindowsFactory()) notices_ = NoticeWindowsFactory()(main_);
      // Comparing with kNotifyNoLinks, not with kNotifyLinks, gives links to a notice that fell
      // through from kWebPage as well.
      const bool links = ClassifyLoginNotice(text, main_.Settings().InfoForm) != TNoticeAction::kNotifyNoLinks;
      if (notices_) {
        notices_->ShowNotify("登录通知", text, links);
      } else {
        Info("登录通知", text);
      }
      return;
    }
  }
}

// The caption of the menu item is also the key of the entry. What the entry may open is decided by
// WebBankTargetOf; a target with neither link nor file ends in the error box, which names what was
// tried.
void TMainMenus::WebBank(const std::string& caption) {
  if (caption.empty()) return;
  platform::IniFile ini(platform::AppPath(kWebBankFile));
  const std::string value = ini.ReadString(kWebBankSection, caption, "");
  const TWebBankTarget target = WebBankTargetOf(platform::ExeFolder(), value);
  if (target.Link) {
    OpenLink(*target.Link);
  } else if (target.File) {
    OpenLink(QUrl::fromLocalFile(QString::fromStdString(target.File->string())));
  } else {
    channel::IMessageBoxes& boxes = main_.Boxes ? *main_.Boxes : channel::DefaultMessageBoxes();
    boxes.Show(&main_, TIcon::kError, "错误", "网上银行：" + target.Shown + " 未找到");
  }
}

void TMainMenus::CustomerService() {
  platform::IniFile ini(platform::AppPath(kTamrinFile));
  // A missing entry falls back to the built-in page, while an entry left blank in the file
  // switches the command off.
  const std::string value = ini.ReadString("TN", "HTML", kDefaultTamrinPage);
  if (channel::TrimText(value).empty()) return;
  if (auto link = WebLinkOf(value)) OpenLink(*link);
}

// Writes the file only. The caller has to update the running copies, such as the one in Settings,
// itself.
void TMainMenus::StoredSwitch(QAction* item, const char* key) {
  // The item checks itself when clicked; the file follows at once.
  channel::SiteInfoFile().WriteBool(channel::kSystemSection, key, item->isChecked());
}

void TMainMenus::DataByteShow() {
  QAction* item = Item("TBItem_DataByteShow");
  main_.Panel_DataByteShow->setVisible(item->isChecked());
  // The right-most of the status bar's right-hand panels.
  main_.statusBar()->removeWidget(main_.Panel_DataByteShow);
  main_.statusBar()->addPermanentWidget(main_.Panel_DataByteShow);
  main_.Panel_DataByteShow->setVisible(item->isChecked());
  main_.Settings().DataByteShow = item->isChecked();
  StoredSwitch(item, "DataByteShow");
}

// The clicked item has toggled itself, and a second click on the current kind would even clear it.
// Setting each item again from its tag leaves exactly the chosen one checked.
void TMainMenus::KLineKind(QAction* item) {
  const int kind = item->data().toInt();
  main_.Settings().KLineKind = kind;
  charts::KLineKind = static_cast<int16_t>(kind);
  for (QAction* each : Menu("TBSubmenuItem_KLineKind")->actions()) each->setChecked(each->data().toInt() == kind);
}

void TMainMenus::Zoom(bool larger) {
  const std::string caption = main_.Pages().CurrentCaption();
  TMyPanel* page = main_.Pages().CurrentPage;
  if (Holds(caption, kQuotesPage)) {
    // The table's font goes through the registered command; the fonts of the page's tabs are then
    // stepped by 1 or -1, whether or not the command found a table.
    RunOnQuoteTable(larger ? kCmdFontLarger : kCmdFontSmaller);
    if (page) StepTabFonts(*page, larger ? 1 : -1);
  }
  // The K-line page is zoomed with the same keys that the user would press, up for larger and down
  // for smaller.
  if (Holds(caption, kKLinePage)) main_.PerformKey(larger ? vkUp : vkDown);
  if (caption == kNewsPage && page) StepNewsFonts(*page, larger, platform::AppPath(kNewsTypeCfgFile));
}

// The enabling fits the page that is current at the time of the call, so this has to run again
// after each change of page.
void TMainMenus::PageShown() {
  // An item that has nothing to act on where the user is shows so, rather than doing nothing.
  const std::string caption = main_.Pages().CurrentCaption();
  Item("TBItem_Big")->setEnabled(ZoomActsOn(caption));
  Item("TBItem_Small")->setEnabled(ZoomActsOn(caption));
  Item("TBItem_Refurbish")->setEnabled(RefreshActsOn(caption));
}

void TMainMenus::Refresh() {
  const std::string caption = main_.Pages().CurrentCaption();
  if (Holds(caption, kQuotesPage)) RunOnQuoteTable(kCmdRefreshTable);
  if (Holds(caption, kKLinePage)) {
    channel::DropRepeatedRequest = true;
    main_.Instrument().ChangeCurrentCode();
  }
  if (Holds(caption, kIntradayPage) && HasCurrentCode()) {
    const int32_t code = channel::CurrentCodeIndex;
    // A date left from a history view is cleared before the request goes out.
    channel::IntradayHistoryDate = 0;
    channel::TTcpRequest request{};
    // Tick mode asks for trade data with the marker as account, and minute mode for minute data
    // with account 0. The rest of the request stays zero, including the range.
    request.Type = channel::TickChartMode ? channel::ccTradeData : channel::ccMinuteTradeData;
    request.Account = channel::TickChartMode ? channel::kTradeDataMarker : 0;
    request.Code = code;
    channel::SendTcpRequest(request, true);
    // The stored trades are dropped before the range from -400 to 400 is asked for anew.
    DeleteTradeFile(code);
    QueueTradeData(code, 0, 20 * kTickRows);
  }
}

// Shows the intraday page, turns tick mode on and, given an instrument, sends the same request as
// Refresh does first in tick mode: trade data with the marker and a range of 0.
void TMainMenus::TickChart() {
  main_.ShowPage(kIntradayPage, false);
  SetTickChartMode(true);
  channel::IntradayHistoryDate = 0;
  if (HasCurrentCode()) QueueTradeData(channel::CurrentCodeIndex, channel::kTradeDataMarker, 0);
}

// The check of the tool bar button is the one record of draw mode, whichever item was clicked, and
// DrawMode is copied from it. setChecked emits no triggered, so changing the button here does not
// call this method again.
void TMainMenus::DrawCommand(QAction* sender) {
  if (main_.Pages().CurrentCaption().find(kKLinePage) == std::string::npos) {
    main_.ShowPage(kKLinePage, false);
  }
  QAction* button = Item("TBItem_DrawLine");
  TMyPanel* page = main_.Pages().CurrentPage;
  bool hasChart = false;
  if (page) {
    // One chart among the visible modules is enough. The page was read after the switch above, so
    // this looks at the K-line page just shown.
    ForEachVisibleModule(*page, [&](TPageModule& module) { hasChart = hasChart || dynamic_cast<TChartModule*>(&module); });
  }
  if (!hasChart) {
    // The button checked itself; with no chart to draw on it goes back.
    if (sender == button) button->setChecked(!button->isChecked());
    return;
  }
  // The tool-bar button checks itself; the menu item switches it.
  if (sender != button) button->setChecked(!button->isChecked());
  // The mode is set before the command runs so that the command can read it. If the command is
  // missing or reports false, button and mode are both switched off, whatever they were before.
  main_.Instrument().DrawMode = button->isChecked();
  if (!RunCommand(kCmdDrawLine)) {
    button->setChecked(false);
    main_.Instrument().DrawMode = false;
  }
}

void TMainMenus::TickReport() {
  const std::optional<std::string> answer = AskText("ff", "ff", "1");
  if (!answer) return;
  // A day count from the user: anything but a plain number of days is one day.
  int days = 1;
  const std::string_view text = channel::TrimText(*answer);
  int parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The whole text has to be a number: 7 is taken, while 7d stops at the d and counts as one day,
  // as do -1 and anything above 36500.
  if (error == std::errc() && end == text.data() + text.size() && parsed >= 0 && parsed <= 36500) days = parsed;
  const platform::TDateTime now = channel::ServerNow();
  const auto key = [](platform::TDateTime at) { return static_cast<int32_t>(platform::DateTimeToDos(at)); };
  // The span ends the given number of days ago and starts a tenth of a day, or 2 hours 24 minutes,
  // earlier. For the answer 7 it runs from 7.1 to 7 days before the server's time.
  main_.FillTickReport(key(now - days - 0.1), key(now - days));
}

QImage TMainMenus::WindowPicture(bool blackWhite) {
  QImage picture = main_.grab().toImage();
  if (blackWhite) {
    const uint32_t bgr = static_cast<uint32_t>(main_.Settings().KBG);
    // The setting keeps red in the low byte and blue in the third, the reverse of QRgb: 0xFF8000
    // means red 0x00, green 0x80, blue 0xFF. Without the exchange the background would not be
    // found and would turn black with the rest.
    MonochromeForPrint(picture, qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF));
  }
  return picture;
}

void TMainMenus::SavePicture(bool blackWhite) {
  // The picture is taken before the name is asked for, so it shows the window as it was when the
  // command was given.
  const QImage picture = WindowPicture(blackWhite);
  std::string name;
  if (HasCurrentCode()) {
    const channel::TCodeEntry& entry = channel::CodeTable[static_cast<size_t>(channel::CurrentCodeIndex)];
    // The name sits in the code table as a GBK field of fixed size, so it is cut out and converted
    // before it is used in a file name. Without a current instrument it stays empty.
    name = platform::GbkToUtf8(platform::FixedField(entry.Name, sizeof entry.Name));
  }
  const std::string suggested = PictureFileName(name, main_.Pages().CurrentCaption());
  std::string file;
  if (AskPictureFile) {
    file = AskPictureFile(suggested);
  } else {
    QFileDialog dialog(&main_, QString(), Q(suggested), "*.bmp");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("bmp");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (RunDialog) RunDialog(dialog); else dialog.exec();
    if (dialog.result() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      file = dialog.selectedFiles().front().toStdString();
    }
  }
  // An empty name means that the user cancelled, or that AskPictureFile gave none; nothing is
  // written.
  if (file.empty()) return;
  // The format is named here, so the file is a BMP even if the user typed another ending.
  if (!picture.save(QString::fromStdString(file), "BMP")) {
    channel::IMessageBoxes& boxes = main_.Boxes ? *main_.Boxes : channel::DefaultMessageBoxes();
    boxes.Show(&main_, TIcon::kError, "错误", "文件无法写入：" + file);
  }
}

void TMainMenus::PrintPicture(bool blackWhite) {
  // Shows the printer dialog and reports whether it was accepted. The news printing and
  // PrintBitmap both receive it, so the two ways of printing ask the user alike.
  const auto confirm = [this](QPrinter& target) {
    QPrintDialog dialog(&target, &main_);
    if (RunDialog) RunDialog(dialog); else dialog.exec();
    return dialog.result() == QDialog::Accepted;
  };
  // On a news page the news text is printed, not the window's picture.
  if (main_.Pages().CurrentCaption().find("新闻") != std::string::npos && NewsPrintHook()) {
    NewsPrintHook()(main_, confirm);
    return;
  }
  // The bars are not part of the print.
  const bool bar = main_.menuBar()->isVisible();
  const bool tools = shortcutBar_->isVisible();
  const bool status = main_.statusBar()->isVisible();
  // The states were noted first because a bar may be hidden already, as in full-screen mode;
  // putting back the old state does not bring such a bar up. The picture has to be taken between
  // hiding and restoring.
  main_.menuBar()->setVisible(false);
  shortcutBar_->setVisible(false);
  main_.statusBar()->setVisible(false);
  const QImage picture = WindowPicture(blackWhite);
  main_.menuBar()->setVisible(bar);
  shortcutBar_->setVisible(tools);
  main_.statusBar()->setVisible(status);
  const QImage turned = charts::RotateBitmap90(picture);
  if (turned.isNull()) {
    // Said, not silent: the user pressed print and would wait for a page.
    channel::IMessageBoxes& boxes = main_.Boxes ? *main_.Boxes : channel::DefaultMessageBoxes();
    boxes.Show(&main_, TIcon::kError, "错误", "窗口的图片无法生成，没有打印。");
    return;
  }
  QPrinter printer;
  const charts::TPrintOutcome outcome = charts::PrintBitmap(turned, false, printer, confirm);
  // Only a failure is reported; the other outcomes end without a message.
  if (outcome == charts::TPrintOutcome::Failed) {
    channel::IMessageBoxes& boxes = main_.Boxes ? *main_.Boxes : channel::DefaultMessageBoxes();
    boxes.Show(&main_, TIcon::kError, "错误", "打印错误，可能是打印机没有安装好！");
  }
}

void TMainMenus::SplitterStep(int tag) {
  for (QSplitter* splitter : main_.findChildren<QSplitter*>()) {
    // The tag is 1 or -1, so each click changes the handles by one pixel. At width 0 a further
    // step down gives max(0, -1), which stays 0.
    splitter->setHandleWidth(std::max(0, splitter->handleWidth() + tag));
  }
}

void TMainMenus::UpdateCodeTable() {
  channel::TTcpRequest request{};
  request.Type = channel::ccCodeTable;
  channel::SendTcpRequest(request, false);
  if (main_.Pages().CurrentCaption() != kQuotesPage) main_.ShowPage(kQuotesPage, false);
  // CurrentPage is read after ShowPage, so the command goes to the quote page even if another page
  // was showing when the item was chosen.
  main_.Pages().BroadcastPageCommand(main_.Pages().CurrentPage, pcSetTab, TQuoteUpdateItem{});
}

// Connecting starts with logging out, which ends by showing the login window. With Run20ServerCAP
// set the command does nothing.
void TMainMenus::ConnectSite() {
  if (main_.Settings().Run20ServerCAP) return;
  LogOut();
}

void TMainMenus::LogOut() {
  if (main_.Settings().Run20ServerCAP) {
    // With Run20ServerCAP set, only the logout request is sent; the dispatcher's session and the
    // login window are left alone.
    channel::SendUdpRequest(channel::ccLogout, 0, 0);
    return;
  }
  // The session ends here as the site ends it, and the login window shows it: left
  // running, the heartbeat would find the session gone and log in again by itself.
  main_.Dispatcher().LogOut();
  if (ShowLoginWindow) ShowLoginWindow();
}

// What a click does depends on the ticker's state. A red ticker is an alert, and any button shows
// and clears it; otherwise the right button stops or restarts the scrolling, and another button
// asks for the news item being shown.
void TMainMenus::TickerClicked(Qt::MouseButton button) {
  TfrmMain& m = main_;
  if (m.TickerIsRed()) {
    std::string text = m.TickerText().toStdString();
    // Each semicolon becomes a line break, so a;b is shown on two lines. The replacement has the
    // same length, so the search can go on at the next byte.
    for (size_t at = text.find(';'); at != std::string::npos; at = text.find(';', at + 1)) text.replace(at, 1, "\n");
    Info("提示", text);
    m.SetTickerRed(false);
    m.SetTickerText(WelcomeTickerText(m.Settings()));
    return;
  }
  if (button == Qt::RightButton) {
    tickerScrolling_ = !tickerScrolling_;
    m.SetTickerActive(tickerScrolling_);
    return;
  }
  if (m.Settings().Run20ServerCAP) return;
  // The first three bytes of the ticker text are read as the number of the news item, and only 1
  // to 999 leads to a request. A text without such a number, like a greeting, is ignored.
  const int number = NewsNumberOf(m.TickerText().toStdString().substr(0, 3));
  if (number <= 0 || number >= 1000) return;
  channel::TTcpRequest request{};
  request.Type = channel::ccNewsText;
  request.Code = number;
  channel::SendTcpRequest(request, true);
}

}  // namespace qerno::mainwin
