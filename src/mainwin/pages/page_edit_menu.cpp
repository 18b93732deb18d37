/*
 * Builds the popup menu that drives page editing, and supplies an event filter that turns right
 * clicks over a widget area into a callback. Each working item carries a command and a tag and
 * passes both to the editor's Run when triggered. Run acts on the editor's popup component, so
 * that has to be set before an item is chosen. The filter hands the click point to its callback in
 * area coordinates, and the callback's answer decides whether the event travels on.
 */
#include "mainwin/pages/page_edit_menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include "mainwin/pages/page_edit.h"

namespace qerno::mainwin {

namespace {

using C = TPageEditCommand;

QAction* AddItem(QMenu* menu, TPageEditor& editor, const char* name, const char* caption, C command, int tag = 0,
                 QKeySequence shortcut = {}) {
  QAction* item = menu->addAction(QString::fromUtf8(caption));
  item->setObjectName(name);
  item->setData(tag);
  if (!shortcut.isEmpty()) {
    item->setShortcut(shortcut);
    // Widget context keeps keys such as Insert, Delete and End from acting as window-wide
    // shortcuts.
    item->setShortcutContext(Qt::WidgetShortcut);
  }
  // The lambda holds the editor by reference, so the editor must outlive the menu; the menu as
  // context ends the connection with it. The tag is captured by value: changing the item's data
  // later does not change what runs.
  QObject::connect(item, &QAction::triggered, menu, [&editor, command, tag] { editor.Run(command, tag); });
  return item;
}

// An item the form has without a handler.
QAction* AddInert(QMenu* menu, const char* name, const char* caption, int tag = 0) {
  QAction* item = menu->addAction(QString::fromUtf8(caption));
  item->setObjectName(name);
  item->setData(tag);
  return item;
}

QMenu* AddSubmenu(QMenu* menu, const char* name, const char* caption) {
  QMenu* sub = menu->addMenu(QString::fromUtf8(caption));
  sub->setObjectName(name);
  // The action that opens the submenu gets its own name, N7_item beside N7, so a lookup by object
  // name can tell them apart.
  sub->menuAction()->setObjectName(QString(name) + "_item");
  return sub;
}

}  // namespace

QMenu* BuildPageEditMenu(QWidget* parent, TPageEditor& editor) {
  auto* menu = new QMenu(parent);
  // Must stay equal to kPageEditMenuName, the name the panels carry.
  menu->setObjectName("PopupMenu1");

  QMenu* n7 = AddSubmenu(menu, "N7", "插入模块");
  AddItem(n7, editor, "N51", "成交列表", C::kTickList);
  AddItem(n7, editor, "N102", "交易统计", C::kTradeStats, 11);
  AddItem(n7, editor, "N55", "商品报价", C::kQuoteTable, 1);
  QMenu* n105 = AddSubmenu(n7, "N105", "明细报表");
  AddItem(n105, editor, "N21", "成交明细", C::kQuoteTable, 2);
  AddInert(n105, "N116", "分钟成交", 5);
  AddItem(n105, editor, "K1", "日线明细", C::kQuoteTable, 3);
  AddItem(n105, editor, "N106", "分钟线明细", C::kQuoteTable, 4);
  QMenu* n87 = AddSubmenu(n7, "N87", "单个图形");
  AddItem(n87, editor, "N60", "当日走势", C::kChart, 1);
  AddItem(n87, editor, "K3", "K线图", C::kChart, 2);
  AddItem(n87, editor, "N61", "当日成交", C::kChart, 3);
  AddItem(n87, editor, "N62", "当日持仓", C::kChart, 4);
  AddItem(n87, editor, "k4", "k成交", C::kChart, 5);
  AddItem(n87, editor, "k5", "k持仓", C::kChart, 6);
  QMenu* n95 = AddSubmenu(n7, "N95", "图形组合");
  // The tag is one less than the number in the caption: 组合二 (two) sends 1, 组合五 (five) sends 4,
  // which is kMaxChartStack.
  AddItem(n95, editor, "K6", "组合二", C::kChartStack, 1);
  AddItem(n95, editor, "N96", "组合三", C::kChartStack, 2);
  AddItem(n95, editor, "N97", "组合四", C::kChartStack, 3);
  AddItem(n95, editor, "N98", "组合五", C::kChartStack, 4);
  AddItem(n7, editor, "n71", "详细显示", C::kLabelBoard);
  AddItem(n7, editor, "N8", "简单显示", C::kSimpleLabel, 10);
  AddItem(n7, editor, "N53", "新闻内容", C::kNewsText);
  AddItem(n7, editor, "N52", "新闻目录", C::kNewsList);
  AddItem(n7, editor, "webbrowse1", "专家点评", C::kWebBrowser);
  AddInert(n7, "N111", "视频对话");

  AddItem(menu, editor, "N210", "左右分割", C::kSplitLeftRight, 0, QKeySequence(Qt::Key_Insert));
  AddItem(menu, editor, "N211", "上下分割", C::kSplitTopBottom, 1, QKeySequence(Qt::Key_Delete));
  AddItem(menu, editor, "N48", "合并", C::kMerge, 0, QKeySequence(Qt::Key_End));
  AddItem(menu, editor, "N50", "删除", C::kDelete);
  QMenu* n93 = AddSubmenu(menu, "N93", "聚焦");
  AddItem(n93, editor, "N107", "允许", C::kFocus, 1);
  AddItem(n93, editor, "N108", "禁止", C::kFocus, 0);
  // Created but invisible, so it can still be found by name.
  AddItem(menu, editor, "N16", "隐藏", C::kHide)->setVisible(false);
  menu->addSeparator();
  AddItem(menu, editor, "N14", "保存", C::kSave);
  AddItem(menu, editor, "N181", "退出分割模式", C::kLeave);
  return menu;
}

}  // namespace qerno::mainwin

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QWidget>

namespace qerno::mainwin {

TEditClickFilter::TEditClickFilter(QWidget* area, std::function<bool(QPoint)> onClick, QObject* parent)
    : QObject(parent), area_(area), onClick_(std::move(onClick)) {}

bool TEditClickFilter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                     type == QEvent::MouseButtonDblClick;
  // The widget check has to come before the cast, since a filter can also be given events of
  // objects that are not widgets.
  if ((type != QEvent::ContextMenu && !mouse) || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  // isAncestorOf stops at window borders, so a popup menu opened over the area keeps its own right
  // clicks.
  if (widget != area_ && !area_->isAncestorOf(widget)) return false;
  // The modules' own right-button actions wait while the page is edited.
  if (mouse) return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
  const auto* click = static_cast<QContextMenuEvent*>(event);
  // The event may belong to a nested child, so its global position is mapped to the area. Without
  // a callback, or when it returns false, the event goes on to the widget.
  return onClick_ && onClick_(area_->mapFromGlobal(click->globalPos()));
}

}  // namespace qerno::mainwin
