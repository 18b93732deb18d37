#pragma once
// The splitter's bar on the page: painted in its colour, with the resize cursor of its
// direction; a drag resizes the module before it and lays the page out again.
#include <QPointer>
#include <QWidget>

#include "mainwin/pages/module_widget.h"
#include "pagemodules/splitter.h"

namespace qerno::pagemodules {

class TSplitterModule;

class TSplitterView : public QWidget {
 public:
  TSplitterView(TSplitterModule& module, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  TSplitterModule& module_;
  QPoint pressedAt_;
};

class TSplitterModule : public TSplitter, public mainwin::TModuleWidget {
 public:
  ~TSplitterModule() override;
  QWidget* ModuleWidget(QWidget* parent) override;
  TSplitterView* View() const { return view_.data(); }

 private:
  QPointer<TSplitterView> view_;
};

}  // namespace qerno::pagemodules
