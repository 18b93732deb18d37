/*
 * Connects the main window's news controls to a TNewsFilters and, through INewsBar, lets the
 * filters read and set those same controls. A pick in the type box, a button press or Enter runs a
 * filter method, which then asks this object for the items, the selection or the keyword. Tab
 * clicks of the pages take another way in: NewsTabClick reaches the filters through the file-wide
 * pointer, which holds the bar constructed last.
 */
#include "mainwin/menus/news_bar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolBar>

#include "mainwin/frm_main.h"
#include "platform/app_paths.h"

namespace qerno::mainwin {

namespace {

// The window whose filters the tab sets of the pages reach.
TNewsBar* ActiveNewsBar = nullptr;

}  // namespace

TNewsBar::TNewsBar(TfrmMain& main)
    : main_(main), filters_(std::make_unique<TNewsFilters>(main.Pages(), *this, platform::ExeFolder())) {
  ActiveNewsBar = this;
  main.Button_NewsFind->setText("搜");
  if (main.TBToolWindow_News) {
    auto* label = new QLabel("关键字：", &main);
    label->setObjectName("Label14");
    // A tool bar inserts before an action, not before a widget, so the action carrying the keyword
    // edit has to be found first.
    for (QAction* action : main.TBToolWindow_News->actions()) {
      if (main.TBToolWindow_News->widgetForAction(action) == main.Edit_NewsFind) {
        main.TBToolWindow_News->insertWidget(action, label);
        break;
      }
    }
  }
  // The activated signal comes only from a user's choice, even of the item already selected, so
  // filling the box in code does not filter.
  QObject::connect(main.ComboBox_News, qOverload<int>(&QComboBox::activated), &main,
                   [this](int) { filters_->ComboBox_NewsChange(); });
  QObject::connect(main.Button_NewsFind, &QPushButton::clicked, &main, [this] { filters_->Button_NewsFindClick(); });
  // Enter searches even while the button is hidden.
  QObject::connect(main.Edit_NewsFind, &QLineEdit::returnPressed, &main, [this] { filters_->Button_NewsFindClick(); });
  QObject::connect(main.Button_ShowAllNews, &QPushButton::clicked, &main,
                   [this] { filters_->Button_ShowAllNewsClick(); });
  QObject::connect(main.CheckBox_SelNewNews, &QCheckBox::clicked, &main,
                   [](bool checked) { TNewsFilters::CheckBox_SelNewNewsClick(checked); });
  filters_->RequestAllNews = [&main] {
    // "全部刷新" of the news pop-up menu, once the menu has it.
    if (auto* refresh = main.findChild<QAction*>("N79")) refresh->trigger();
  };
}

TNewsBar::~TNewsBar() {
  // A bar made later may have taken the pointer over; destroying the older one must not cut that
  // one off.
  if (ActiveNewsBar == this) ActiveNewsBar = nullptr;
}

std::vector<std::string> TNewsBar::TypeItems() const {
  std::vector<std::string> items;
  for (int i = 0; i < main_.ComboBox_News->count(); ++i) items.push_back(main_.ComboBox_News->itemText(i).toStdString());
  return items;
}

int TNewsBar::TypeIndex() const { return main_.ComboBox_News->currentIndex(); }

void TNewsBar::SelectType(int index) {
  const QSignalBlocker quiet(main_.ComboBox_News);
  main_.ComboBox_News->setCurrentIndex(index);
}

std::string TNewsBar::Keyword() const { return main_.Edit_NewsFind->text().toStdString(); }

void TNewsBar::SetKeyword(const std::string& keyword) { main_.Edit_NewsFind->setText(QString::fromStdString(keyword)); }

bool NewsTabClick(TLayoutModule& sender) { return ActiveNewsBar && ActiveNewsBar->Filters().TabClick(sender); }

}  // namespace qerno::mainwin
