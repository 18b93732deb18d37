#pragma once
// PopupMenu1: the menu a panel shows on a right click while the page is being edited. Its
// items run the page editor's commands on the control the menu was opened on.
class QMenu;
class QWidget;

namespace qerno::mainwin {

class TPageEditor;

// The menu with its items named as the form names them (N210, N211, N48, ...); the tag of
// an item is its data. The short-cuts act only while the menu is open, so Ins, Del and End
// keep their meaning on the page.
QMenu* BuildPageEditMenu(QWidget* parent, TPageEditor& editor);

}  // namespace qerno::mainwin

#include <QObject>
#include <QPoint>
#include <functional>

namespace qerno::mainwin {

// Catches the right clicks on a widget and on everything inside it while installed on the
// application: the module widgets keep their own menus for when the page is not edited.
class TEditClickFilter : public QObject {
 public:
  // onClick gets the point in area's coordinates; true when it took the click.
  TEditClickFilter(QWidget* area, std::function<bool(QPoint)> onClick, QObject* parent);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* area_;
  std::function<bool(QPoint)> onClick_;
};

}  // namespace qerno::mainwin
