#pragma once
// The main window's menu bar, its extended tool bar, the pop-up menu of the tool-bar dock
// and the status bar's clicks: built from tables of items (name, caption, short-cut, Tag,
// handler) and wired to the commands of the main window and of the windows other
// libraries register. An item whose command cannot be had on this system is shown
// disabled.
#include <QImage>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QDialog;
class QMenu;
class QToolBar;
class QUrl;
class QWidget;

namespace qerno::mainwin {

class TfrmMain;
class TNoticeWindows;

// Commands of windows that live in libraries linking this one (the quote table's
// selection dialogs, the chart dialogs), registered by name before the main window is
// made. The command runs modally and returns true when it changed something the caller
// must follow (a reload).
using TMenuCommand = std::function<bool(TfrmMain& main)>;
void RegisterMenuCommand(const std::string& name, TMenuCommand command);
const TMenuCommand* MenuCommand(const std::string& name);

// Names of the registered menu commands.
inline constexpr char kCmdOwnCodes[] = "自选代码";       // the own list's codes
inline constexpr char kCmdOwnColumns[] = "自选抬头";     // the own list's columns
inline constexpr char kCmdBlockSetup[] = "板块设置";
inline constexpr char kCmdSelectCodes[] = "调整代码抬头";  // the selection dialog, then the table reloads
inline constexpr char kCmdFontLarger[] = "字体变大";      // the focused quote table
inline constexpr char kCmdFontSmaller[] = "字体变小";
inline constexpr char kCmdRefreshTable[] = "刷新报价表";  // the focused quote table reloads
inline constexpr char kCmdColours[] = "颜色管理";
inline constexpr char kCmdPeriodSetup[] = "周期设置";
// The drawing tool window on the current page's first chart, on or off as the tool-bar
// item 画线 (TBItem_DrawLine) is checked; false when the page has no chart.
inline constexpr char kCmdDrawLine[] = "画线";
// The current instrument into the phone price-query template, whose dialog then shows.
inline constexpr char kCmdTelStencilAdd[] = "添加选择代码到电话模版";
// The chart pop-up menu's dialogs over the chart the menu was opened on
// (TfrmMain::PopupComponent): the indicator parameters and the line properties.
inline constexpr char kCmdChartParams[] = "技术参数修改";
inline constexpr char kCmdChartProperties[] = "调整属性";

class TMainMenus : public QObject {
  Q_OBJECT

 public:
  explicit TMainMenus(TfrmMain& main);
  ~TMainMenus() override;

  // Builds every menu and the tool bar into the window and sets the window's component
  // pointers.
  void Build();
  // An item or submenu by its component name; null when there is none.
  QAction* Item(const std::string& name) const;
  QMenu* Menu(const std::string& name) const;
  QToolBar* ShortcutBar() const { return shortcutBar_; }
  QMenu* DockMenu() const { return dockMenu_; }

  // What the menus need of the program; the defaults serve the running program.
  // An input box (title, prompt, default); nullopt when cancelled.
  std::function<std::optional<std::string>(const std::string& title, const std::string& prompt,
                                            const std::string& def)>
      AskText;
  // The desktop's opener for the links that passed their check.
  std::function<void(const QUrl& url)> OpenUrl;
  // Shows the login window (连接站点).
  std::function<void()> ShowLoginWindow;
  // A file name for 保存成文件 (the suggested name in); empty when cancelled.
  std::function<std::string(const std::string& suggested)> AskPictureFile;
  // Runs a dialog of the main window; exec() when empty.
  std::function<void(QDialog& dialog)> RunDialog;

  // The commands, public for the tool bar, the keys and the tests.
  void NewPageSetup();                  // N19 新建页面设置
  void CreatePage();                    // N70 创建新页面
  void ViewMode(int tag);               // N10 and its siblings
  void PeriodCommand(int tag);          // N24
  void FinanceNews();                   // N3 财经新闻
  void CompanyInfo();                   // N121 本公司信息
  void SystemNotice();                  // TBItem_SystemInfo 系统公告
  void WebBank(const std::string& caption);
  void CustomerService();               // Tamrin客服
  void StoredSwitch(QAction* item, const char* key);
  void DataByteShow();                  // TBItem_DataByteShow 流量显示
  void KLineKind(QAction* item);
  void Zoom(bool larger);               // 放大, 缩小
  // The tool bar's items that act only on some pages, on or off for the page shown.
  void PageShown();
  void Refresh();                       // 刷新
  void TickChart();                     // Tick图
  void DrawCommand(QAction* sender);    // N22 画线 (menu, tool bar)
  void SavePicture(bool blackWhite);    // 保存成文件
  void PrintPicture(bool blackWhite);   // 打印
  void SplitterStep(int tag);           // 分割条
  void UpdateCodeTable();               // 更新代码表
  void TickReport();                    // 报表: the ticks of some days ago
  void ConnectSite();                   // 连接站点
  void LogOut();                        // 退出登录
  void TickerClicked(Qt::MouseButton button);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TRow;
  void AddRows(const TRow* rows, size_t count);
  void BindWindowItems();
  void FillWebBanks();
  void OpenLink(const QUrl& url);
  bool RunCommand(const char* name);
  // A command of the quote table that has the keyboard; without one, the current page's
  // table is given it first.
  bool RunOnQuoteTable(const char* name);
  void Info(const std::string& title, const std::string& text);
  QImage WindowPicture(bool blackWhite);

  TfrmMain& main_;
  std::map<std::string, QAction*> items_;
  std::map<std::string, QMenu*> menus_;
  QToolBar* shortcutBar_ = nullptr;
  QMenu* dockMenu_ = nullptr;
  std::unique_ptr<TNoticeWindows> notices_;
  bool tickerScrolling_ = true;
};

}  // namespace qerno::mainwin
