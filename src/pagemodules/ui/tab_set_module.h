#pragma once
// The tab strip as a page module with its view: a tab bar that shows the tabs and the
// selected tab of the module's layout and hands clicks to TMyTabSet.
#include <QPointer>
#include <QTabBar>

#include "mainwin/pages/module_widget.h"
#include "pagemodules/tab_set.h"

namespace qerno::pagemodules {

class TTabSetModule;

class TTabSetView : public QTabBar {
 public:
  TTabSetView(TTabSetModule& module, QWidget* parent);
  // Tabs, selection and font from the model; nothing when they already agree.
  void Sync();

 protected:
  // The page switch selects a tab in the layout directly: the strip follows at its next
  // showing or paint.
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  TTabSetModule& module_;
};

class TTabSetModule : public TMyTabSet, public mainwin::TModuleWidget {
 public:
  TTabSetModule();
  ~TTabSetModule() override;

  TTabSetView* View() const { return view_.data(); }
  QWidget* ModuleWidget(QWidget* parent) override;

 private:
  QPointer<TTabSetView> view_;
};

}  // namespace qerno::pagemodules
