#pragma once
// The main window's pop-up menus of the quote tables on a page: PopupMenu2 for a live
// quote list and popMnAdddisp for the bar and tick lists. The main window opens them on a
// right click; each command works on the table the menu was opened on
// (TfrmMain::PopupComponent) and does nothing when that is no quote table any more.
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QMenu;
class QTemporaryDir;
class QWidget;

namespace qerno::mainwin {
class TfrmMain;
}

namespace qerno::quotetable {

class TPricesGrid;
class TPricesGridMenu;
class TPricesGridModule;

// The two instruments the page "品种对照" compares (0: none chosen yet).
extern int32_t ComparisonCodeA;
extern int32_t ComparisonCodeB;

// 显示属性 lives with the page modules, which link this library: they register it.
using TDisplayPropertyOpener = std::function<bool(QWidget* parent, TPricesGrid& grid)>;
void RegisterDisplayPropertyOpener(TDisplayPropertyOpener opener);

// Registers the builders of PopupMenu2 and popMnAdddisp with the main window.
void RegisterQuotePopups();

// The commands behind the two menus, one per main window (its child "QuotePopups").
class TQuotePopups : public QObject {
  Q_OBJECT

 public:
  explicit TQuotePopups(mainwin::TfrmMain& main);
  ~TQuotePopups() override;
  // The window's instance, made on first use.
  static TQuotePopups& Of(mainwin::TfrmMain& main);

  void BuildPopupMenu2(QMenu& menu);
  void BuildAddDisp(QMenu& menu);

  // What the commands need of the program; the defaults serve the running program.
  // An input box (title, prompt, default); nullopt when cancelled. Empty: the main
  // window's input box.
  std::function<std::optional<std::string>(const std::string& title, const std::string& prompt,
                                            const std::string& def)>
      AskText;
  // Opens an exported file; empty: the desktop's opener.
  std::function<void(const QUrl& file)> OpenFile;
  // The file the last export wrote (empty before the first).
  const QString& LastExport() const { return lastExport_; }
  // The private folder of the exports: made on first use, removed when the window goes.
  QString ExportFolder();

  // The table the menu was opened on; null when it is no quote table (or gone).
  TPricesGridModule* Table() const;

  // PopupMenu2Popup: what the items offer for the table.
  void PopupMenu2Popup();
  void N223Click();   // 添加到自选
  void N224Click();   // 删除选定
  void N17Click();    // 选择一
  void N212Click();   // 选择二
  void N214Click();   // 文本方式
  void N213Click();   // 网页方式
  void c1Click();     // 保存成文件 of the bar and tick lists
  void N178Click(int tag);  // 分割: 1 上下, 2 左右, 3 合并, 4 删除
  void N99Click(bool show);  // 选择条 显示 / 隐藏
  void N18Click();    // 显示属性
  void N6Click(int tag, int groupIndex);  // the list reports
  void N154Click();   // 成交明细(历史)
  void N153Click();   // 1分钟成交明细(历史)
  void N222Click();   // 成交过滤(大单提取)

 private:
  // The table's own menu, whose dialogs 更改代码, 更改抬头 and EXCEL文件 open.
  TPricesGridMenu* GridMenu() const;
  void RunGridMenu(QAction* (TPricesGridMenu::*item)() const);
  std::optional<std::string> Ask(const std::string& title, const std::string& prompt, const std::string& def);
  void HistoryDay(bool minuteTrades);
  // Writes the export to a new private file and opens it.
  void Export(const std::string& bytes, const char* suffix);
  void Repaint(TPricesGridModule& table);

  mainwin::TfrmMain& main_;
  std::unique_ptr<QTemporaryDir> exportDir_;
  QString lastExport_;
  QAction* n223_ = nullptr;
  QAction* n180_ = nullptr;
  QAction* telStencil_ = nullptr;
  QMenu* trade_ = nullptr;
};

}  // namespace qerno::quotetable
