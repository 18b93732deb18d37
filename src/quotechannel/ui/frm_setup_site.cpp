/*
 * Lists the configured sites and lets the user add, edit and delete them or open the network
 * settings. TSetupSiteModel holds the rows and the selection; RefreshList redraws the tree from
 * it, and row numbers in the tree are indexes into the model. Additions, edits and deletions go to
 * the model as they are made, so Button3 just closes the dialog. Child dialogs run through
 * runModal_, which can be replaced.
 */
#include "quotechannel/ui/frm_setup_site.h"

#include <QEvent>
#include <QHeaderView>

#include "quotechannel/ui/frm_network_setup.h"
#include "quotechannel/ui/frm_site_edit.h"
#include "quotechannel/ui/message_boxes.h"
#include "ui_frm_setup_site.h"

namespace qerno::channel {

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

TfrmSetupSite::TfrmSetupSite(IMessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), ui_(new Ui::frmSetupSite), boxes_(boxes) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  ui_->ListView1->setColumnWidth(0, 160);
  ui_->ListView1->setColumnWidth(1, 120);
  ui_->ListView1->setColumnWidth(2, 100);
  runModal_ = [](QDialog& dialog) { return dialog.exec(); };

  connect(ui_->ListView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (refreshing_) return;
    const int row = item ? ui_->ListView1->indexOfTopLevelItem(item) : -1;
    model_.Select(row >= 0 ? std::optional<size_t>(static_cast<size_t>(row)) : std::nullopt);
  });
  connect(ui_->ListView1, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { EditRow(ui_->ListView1->indexOfTopLevelItem(item)); });
  connect(ui_->Button1, &QPushButton::clicked, this, &TfrmSetupSite::Button1Click);
  connect(ui_->Button2, &QPushButton::clicked, this, &TfrmSetupSite::Button2Click);
  connect(ui_->Button4, &QPushButton::clicked, this, &TfrmSetupSite::Button4Click);
  connect(ui_->Button3, &QPushButton::clicked, this, &TfrmSetupSite::accept);
  LoadSites();
}

TfrmSetupSite::~TfrmSetupSite() = default;

void TfrmSetupSite::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Activation reloads: the file may have changed while another window was in front.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) LoadSites();
}

void TfrmSetupSite::LoadSites() {
  model_.LoadSites();
  RefreshList();
}

void TfrmSetupSite::RefreshList() {
  // clear() and setCurrentItem emit currentItemChanged. Without the flag, clearing would tell the
  // model that nothing is selected, and the selection read further down would be lost.
  refreshing_ = true;
  auto* list = ui_->ListView1;
  list->clear();
  for (const auto& row : model_.Rows())
    list->addTopLevelItem(new QTreeWidgetItem({Q(row.name), Q(row.address), Q(row.user), Q(row.dns)}));
  if (const auto selected = model_.Selected()) list->setCurrentItem(list->topLevelItem(static_cast<int>(*selected)));
  refreshing_ = false;
}

void TfrmSetupSite::Button1Click() {
  TfrmSiteEdit edit(boxes_, this);
  edit.SetValues({});
  if (runModal_(edit) != QDialog::Accepted) return;
  const TSiteEditValues values = edit.Values();
  // TfrmSiteEdit accepts an empty name, so confirming without one ends here and adds no site.
  if (values.name.empty()) return;
  model_.SaveSite(values);
  RefreshList();
}

// A negative row, or one the model has no values for, opens nothing. An emptied name discards the
// edit, and the list is reloaded whether or not something was saved.
void TfrmSetupSite::EditRow(int row) {
  if (row < 0) return;
  const auto values = model_.ValuesOf(static_cast<size_t>(row));
  if (!values) return;
  TfrmSiteEdit edit(boxes_, this);
  edit.SetValues(*values);
  if (runModal_(edit) == QDialog::Accepted && !edit.Values().name.empty()) model_.SaveSite(edit.Values());
  LoadSites();
}

void TfrmSetupSite::Button2Click() {
  // The model's selection is used, which the list's handler keeps in step with the current row.
  const auto selected = model_.Selected();
  if (!selected) return;
  model_.DeleteSite(*selected);
  RefreshList();
}

void TfrmSetupSite::Button4Click() {
  TfrmNetWorkSetup network(boxes_, this);
  runModal_(network);
}

}  // namespace qerno::channel
