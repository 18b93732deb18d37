#pragma once
// The news text as a page module with its view: a read-only text box that shows the text
// as plain text, with the links the model found as the only anchors. A clicked link goes
// back to the model, which hands only http and https addresses to the URL opener.
#include <QPointer>
#include <QTextBrowser>

#include "mainwin/module_widget.h"
#include "pagemodules/news_memo.h"

namespace qerno::pagemodules {

class TNewsMemoModule;

class TNewsMemoView : public QTextBrowser {
 public:
  TNewsMemoView(TNewsMemoModule& module, QWidget* parent);
  void Sync();

 private:
  TNewsMemoModule& module_;
};

class TNewsMemoModule : public TNewsMemo, public mainwin::TModuleWidget {
 public:
  TNewsMemoModule();
  ~TNewsMemoModule() override;

  TNewsMemoView* View() const { return view_.data(); }
  QWidget* ModuleWidget(QWidget* parent) override;

 private:
  QPointer<TNewsMemoView> view_;
};

// The desktop's opener for a link the model let through: parsed strictly once more, and
// opened only as an http or https address with a host.
void OpenWebLink(const std::string& url);

}  // namespace qerno::pagemodules
