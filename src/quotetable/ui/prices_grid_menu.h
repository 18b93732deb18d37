#pragma once
// The quote table's pop-up menu: 代码 and 抬头 (the selection dialog on the table's list),
// 板块设置 (the block list manager) and EXCEL文件 (the export). The dialogs are made once
// and reused; each opening reloads from the files.
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

#include "quotetable/prices_grid_target.h"
#include "quotetable/ui/dialog_messages.h"

class QAction;
class QDialog;
class QMenu;
class QWidget;

namespace qerno::quotetable {

class TForm_SelFileConfig;
class TfrmSelected;

inline constexpr char kBlocksOnQuotePageText[] = "请在报价页中使用此功能";

class TPricesGridMenu : public QObject {
  Q_OBJECT

 public:
  TPricesGridMenu(QWidget& view, TPricesGrid& grid);
  ~TPricesGridMenu() override;

  QMenu& Menu() { return *menu_; }
  QAction* ActionCodes() const { return codes_; }
  QAction* ActionHeaders() const { return headers_; }
  QAction* ActionBlocks() const { return blocks_; }
  QAction* ActionExcel() const { return excel_; }
  TfrmSelected& Selection();
  TForm_SelFileConfig& BlockManager();

  // What the menu needs of the program; the defaults serve the running program.
  std::function<std::string()> PageCaption;
  // The page holds a tab strip of block lists, whose tabs the block manager refills.
  std::function<bool()> PageHasBlockTabs;
  std::function<void(int command, long argument)> MainCommand;
  std::function<QString()> ChooseExcelPath;          // a save dialog when empty
  std::function<void(QDialog& dialog)> RunDialog;    // exec() when empty
  TDialogMessages Messages;                          // modal boxes when empty

 private:
  void OpenSelection(bool headerMode);
  void OpenBlocks();
  void Export();
  void Run(QDialog& dialog);

  QWidget& view_;
  TPricesGrid& grid_;
  TPricesGridTarget target_;
  QMenu* menu_;
  QAction* codes_;
  QAction* headers_;
  QAction* blocks_;
  QAction* excel_;
  QPointer<TfrmSelected> selection_;
  QPointer<TForm_SelFileConfig> blockManager_;
};

}  // namespace qerno::quotetable
