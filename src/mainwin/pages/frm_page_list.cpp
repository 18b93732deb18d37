/*
 * Lets the user move names between two lists and keeps the result in choice_. Each move button
 * passes row numbers to Add or Remove, then ShowLists redraws both lists. Open replaces the choice
 * before the dialog is shown; Choice() holds the outcome afterwards.
 */
#include "mainwin/pages/frm_page_list.h"

#include <QListWidget>
#include <QPushButton>

#include "ui_frm_page_list.h"

namespace qerno::mainwin {

namespace {

// Row numbers serve as indexes into the choice because ShowLists fills each list in the choice's
// own order.
std::vector<int> SelectedRows(const QListWidget* list) {
  std::vector<int> rows;
  for (const QListWidgetItem* item : list->selectedItems()) rows.push_back(list->row(item));
  return rows;
}

std::vector<int> AllRows(const QListWidget* list) {
  std::vector<int> rows;
  for (int i = 0; i < list->count(); ++i) rows.push_back(i);
  return rows;
}

}  // namespace

TfrmPageList::TfrmPageList(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::frmPageList>()) {
  ui_->setupUi(this);
  // An empty choice keeps the optional engaged, so a button pressed before Open still finds an
  // object to dereference.
  choice_.emplace(std::vector<std::string>{}, std::vector<std::string>{}, false);
  connect(ui_->Button_Add, &QPushButton::clicked, this, [this] {
    choice_->Add(SelectedRows(ui_->List_Left));
    ShowLists();
  });
  connect(ui_->Button_AddAll, &QPushButton::clicked, this, [this] {
    choice_->Add(AllRows(ui_->List_Left));
    ShowLists();
  });
  connect(ui_->Button_Remove, &QPushButton::clicked, this, [this] {
    choice_->Remove(SelectedRows(ui_->List_Right));
    ShowLists();
  });
  connect(ui_->Button_RemoveAll, &QPushButton::clicked, this, [this] {
    choice_->Remove(AllRows(ui_->List_Right));
    ShowLists();
  });
  connect(ui_->OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmPageList::~TfrmPageList() = default;

void TfrmPageList::Open(TPageListChoice choice) {
  choice_ = std::move(choice);
  ShowLists();
}

void TfrmPageList::ShowLists() {
  const auto fill = [](QListWidget* list, const std::vector<std::string>& names) {
    // Clearing also drops the selection, so rows must be read before ShowLists.
    list->clear();
    for (const std::string& name : names) list->addItem(QString::fromStdString(name));
  };
  fill(ui_->List_Left, choice_->Left());
  fill(ui_->List_Right, choice_->Right());
}

}  // namespace qerno::mainwin
