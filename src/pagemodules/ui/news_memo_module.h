#pragma once
// The news text as a page module with its view: a read-only text box that shows the text
// as plain text, with the links the model found as the only anchors. A clicked link goes
// back to the model, which hands only http and https addresses to the URL opener.
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

#include <optional>
#include <string>

#include "mainwin/pages/module_widget.h"
#include "pagemodules/news_memo.h"

namespace qerno::pagemodules {

class TNewsMemoModule;

class TNewsMemoView : public QTextBrowser {
 public:
  TNewsMemoView(TNewsMemoModule& module, QWidget* parent);
  void Sync();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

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

// A link the model let through, parsed strictly once more: an http or https address with
// a host, or nothing.
std::optional<QUrl> CheckedWebUrl(const std::string& url);
// The desktop's opener for such a link (never a shell).
void OpenWebLink(const std::string& url);

}  // namespace qerno::pagemodules
