/*
 * Keeps a tab bar in step with its module: clicks go to the module, while its change callback,
 * showing and painting all run Sync, which copies the module's state back.
 */
#include "pagemodules/ui/tab_set_module.h"

#include <QSignalBlocker>

namespace qerno::pagemodules {

TTabSetView::TTabSetView(TTabSetModule& module, QWidget* parent) : QTabBar(parent), module_(module) {
  setDrawBase(false);
  setExpanding(false);
  setUsesScrollButtons(true);
  setFocusPolicy(Qt::TabFocus);
  setAutoFillBackground(true);
  // Navy on light tabs over a black strip.
  setStyleSheet(
      "QTabBar { background: black; }"
      "QTabBar::tab { color: navy; background: white; border: 1px solid gray; padding: 1px 6px; }"
      "QTabBar::tab:selected { background: #C0C0C0; }");
  // tabBarClicked also reports a click on the tab already selected, which currentChanged would
  // not.
  connect(this, &QTabBar::tabBarClicked, this, [this](int index) { module_.ClickTab(index); });
  Sync();
}

void TTabSetView::Sync() {
  // Rebuilding the tabs moves the bar's current index; blocked signals keep that from going out as
  // a change.
  const QSignalBlocker block(this);
  QFont f(QStringList{"宋体", "Noto Sans CJK SC"});
  f.setPointSize(module_.FontSize());
  // Sync runs inside paintEvent, so font, tabs and index are touched only on a difference;
  // otherwise painting would keep asking for another paint.
  if (font() != f) setFont(f);
  const auto& tabs = module_.Layout.Tabs;
  bool same = count() == static_cast<int>(tabs.size());
  for (int i = 0; same && i < count(); ++i) same = tabText(i) == QString::fromStdString(tabs[static_cast<size_t>(i)]);
  if (!same) {
    while (count() > 0) removeTab(count() - 1);
    for (const auto& name : tabs) addTab(QString::fromStdString(name));
  }
  if (currentIndex() != module_.TabIndex()) setCurrentIndex(module_.TabIndex());
}

void TTabSetView::showEvent(QShowEvent* event) {
  Sync();
  QTabBar::showEvent(event);
}

void TTabSetView::paintEvent(QPaintEvent* event) {
  Sync();
  QTabBar::paintEvent(event);
}

TTabSetModule::TTabSetModule() {
  OnChange = [this] {
    if (view_) view_->Sync();
  };
}

TTabSetModule::~TTabSetModule() {
  // Cleared first, so the callback cannot reach a view being deleted.
  OnChange = nullptr;
  delete view_.data();
}

QWidget* TTabSetModule::ModuleWidget(QWidget* parent) {
  if (!view_) {
    view_ = new TTabSetView(*this, parent);
    view_->setObjectName(QString::fromStdString(Layout.PageKey));
  }
  return view_;
}

}  // namespace qerno::pagemodules
