#pragma once
// A display module that brings its own widget (the quote table). The page host places the
// widget over the module's box and hides it while another page is shown.
class QWidget;

namespace qerno::mainwin {

class TMyPanel;
class TPageModule;

class TModuleWidget {
 public:
  virtual ~TModuleWidget() = default;
  // The module's widget, created on first use as a child of parent.
  virtual QWidget* ModuleWidget(QWidget* parent) = 0;
};

// The module of a page whose widget is `control` or holds it.
TPageModule* ModuleOfWidget(TMyPanel& panel, QWidget* control, QWidget* parent);

}  // namespace qerno::mainwin
