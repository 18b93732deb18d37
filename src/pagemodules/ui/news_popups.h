#pragma once
// The main window's pop-up menus of the news modules: popmnNewsDir on a headline list
// (news-directory requests, the favourites, the list's properties), RxPopupMenu1 on a news
// text (full and split display, save, favourite, print; the text's double click runs the
// display item) and the one-item menu PopMnStats.
#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "info/ui/news_windows.h"

class QAction;
class QMenu;
class QPrinter;

namespace qerno::mainwin {
class TfrmMain;
class TPageModule;
}  // namespace qerno::mainwin

namespace qerno::pagemodules {

class TNewsList;
class TNewsMemo;

// popmnNewsDir.
class TNewsDirPopup : public QObject {
  Q_OBJECT

 public:
  TNewsDirPopup(mainwin::TfrmMain& main, QMenu& menu);

  // 最新30条 / 最新100条 / 最新300条 (tag 30, 100, 300).
  void N302Click(int tag);
  // 全部刷新.
  void N79Click();
  // 第一段 .. 第十二段 (tag 1..12).
  void N185Click(int tag);
  // 收藏信息.
  void N202Click();
  // 属性.
  void N110Click();

  // The dialog 新闻目录属性 for a look; the edited look on OK. Null: the dialog, modally.
  std::function<std::optional<info::TNewsListLook>(const info::TNewsListLook&)> RunProperties;

  QAction* N76 = nullptr;
  QMenu* N49 = nullptr;
  QAction* N302 = nullptr;
  QAction* N303 = nullptr;
  QAction* N4001 = nullptr;
  QAction* N79 = nullptr;
  QMenu* N184 = nullptr;
  std::vector<QAction*> Segments;  // N185 .. N196
  QMenu* N201 = nullptr;
  QAction* N202 = nullptr;
  QAction* N203 = nullptr;
  QAction* N110 = nullptr;

 private:
  TNewsList* List() const;

  mainwin::TfrmMain& main_;
};

// RxPopupMenu1.
class TNewsTextPopup : public QObject {
  Q_OBJECT

 public:
  TNewsTextPopup(mainwin::TfrmMain& main, QMenu& menu);

  // 全屏显示 / 分屏显示 (and the news text's double click).
  void N144Click();
  // 保存.
  void N130Click();
  // 添加到收藏夹.
  void N167Click();
  // 打印.
  void N149Click();

  // Where 保存 writes; nullopt: cancelled. Null: the file dialog, modally.
  std::function<std::optional<std::string>()> AskSaveFile;
  // The print dialog over the printer; true when confirmed. Null: Qt's, modally.
  std::function<bool(QPrinter& printer)> RunPrintDialog;

  QAction* N144 = nullptr;
  QAction* N103 = nullptr;
  QAction* N130 = nullptr;
  QAction* N167 = nullptr;
  QAction* N149 = nullptr;

 private:
  TNewsMemo* Memo() const;

  mainwin::TfrmMain& main_;
  // What the full display hid, given back by the split display.
  std::vector<mainwin::TPageModule*> flipped_;
};

// A news text printed on a page: the title, then its lines, black on white.
void PrintNewsText(const TNewsMemo& memo, const std::string& title, QPrinter& printer);

// Fills popmnNewsDir, RxPopupMenu1 and PopMnStats of every main window made afterwards.
void RegisterNewsPopups();

}  // namespace qerno::pagemodules
