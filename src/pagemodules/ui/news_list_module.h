#pragma once
// The headline list as a page module with its view: a list box in the list's colours that
// hands clicks, double clicks, Enter and presses to TNewsList.
#include <QListWidget>
#include <QPointer>

#include "mainwin/pages/module_widget.h"
#include "pagemodules/news_list.h"

namespace qerno::pagemodules {

class TNewsListModule;

class TNewsListView : public QListWidget {
 public:
  TNewsListView(TNewsListModule& module, QWidget* parent);
  ~TNewsListView() override;
  // Rows, selection, scroll position and look from the model.
  void Sync();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TNewsListModule& module_;
  bool syncing_ = false;
};

class TNewsListModule : public TNewsList, public mainwin::TModuleWidget {
 public:
  explicit TNewsListModule(mainwin::TPageSystem& pages);
  ~TNewsListModule() override;

  TNewsListView* View() const { return view_.data(); }
  // mainwin::TModuleWidget
  QWidget* ModuleWidget(QWidget* parent) override;

 private:
  QPointer<TNewsListView> view_;
  bool shownMode_ = false;  // the display mode the page was last laid out for
};

}  // namespace qerno::pagemodules
