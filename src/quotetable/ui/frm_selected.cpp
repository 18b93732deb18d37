/*
 * Lets the user build a chosen list from an available one by buttons, double clicks, dragging and
 * arrow keys. Changes go to the model and both lists are then refilled from it, so rows are only
 * valid until the next refill. Open must run first: it gives the model its list and target and
 * shows the controls of code or header mode. Saving closes the dialog only on success, while
 * Cancel, Escape and closing the window pass through reject.
 */
#include "quotetable/ui/frm_selected.h"

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QListWidget>

#include "platform/ui/plain_text.h"
#include "ui_frm_selected.h"

namespace qerno::quotetable {

TfrmSelected::TfrmSelected(QWidget* parent) : QDialog(parent), ui_(new Ui::frmSelected), model_(*this) {
  ui_->setupUi(this);
  // List and column names from the stored files show as they stand.
  platform::MakeLabelsPlain(this);
  Messages = ModalMessages(this);
  connect(ui_->lstboxAllType, &QListWidget::currentRowChanged, this, [this](int row) {
    // Row -1 means no current kind; cast to size_t it would become a huge index.
    if (row < 0) return;
    model_.SelectKind(static_cast<size_t>(row));
    ShowLists();
  });
  connect(ui_->Edit1, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Without the blocker, going back to the first kind would run SelectKind and a refill before
    // the search itself.
    const QSignalBlocker block(ui_->lstboxAllType);
    ui_->lstboxAllType->setCurrentRow(0);
    model_.Search(text.toStdString());
    ShowLists();
  });
  auto add = [this] {
    // The second argument is the current row of the chosen list, -1 when there is none.
    model_.Add(SelectedRows(ui_->lstboxSrc), ui_->lstboxDes->currentRow());
    ShowLists();
  };
  auto remove = [this] {
    model_.Remove(SelectedRows(ui_->lstboxDes));
    ShowLists();
  };
  connect(ui_->btnAdd, &QPushButton::clicked, this, add);
  connect(ui_->lstboxSrc, &QListWidget::itemDoubleClicked, this, add);
  connect(ui_->btnRemove, &QPushButton::clicked, this, remove);
  connect(ui_->lstboxDes, &QListWidget::itemDoubleClicked, this, remove);
  connect(ui_->btnSelectAll, &QPushButton::clicked, this, [this] {
    model_.ChooseAll();
    ShowLists();
  });
  connect(ui_->btnUp, &QPushButton::clicked, this, [this] { MoveCurrent(true); });
  connect(ui_->btnDown, &QPushButton::clicked, this, [this] { MoveCurrent(false); });
  // Key presses reach the list itself, but drag and drop events reach its viewport, so the filter
  // is installed on both.
  ui_->lstboxDes->installEventFilter(this);
  // Entries are dragged from one list to the other; the lists never rearrange themselves.
  for (QListWidget* list : {ui_->lstboxSrc, ui_->lstboxDes}) {
    list->setDragEnabled(true);
    list->setDragDropMode(QAbstractItemView::DragDrop);
    list->setDefaultDropAction(Qt::CopyAction);
    list->viewport()->setAcceptDrops(true);
    list->viewport()->installEventFilter(this);
  }
  connect(ui_->btnDefault, &QPushButton::clicked, this, [this] {
    model_.Defaults();
    ShowLists();
  });
  connect(ui_->CheckBox_All, &QCheckBox::toggled, this, [this](bool on) { model_.SetApplyToAllLists(on); });
  connect(ui_->btnSave, &QPushButton::clicked, this, [this] {
    // When Save returns false the dialog stays open with the lists as they are.
    if (model_.Save()) accept();
  });
  connect(ui_->btnCancel, &QPushButton::clicked, this, &TfrmSelected::reject);
  connect(ui_->btnNoShowAdd, &QPushButton::clicked, this, [this] { model_.AddNoShow(); });
  connect(ui_->btnNoShowClear, &QPushButton::clicked, this, [this] { model_.ClearNoShow(); });
  connect(ui_->btnNoShowShow, &QPushButton::clicked, this, [this] { model_.ShowNoShow(); });
}

TfrmSelected::~TfrmSelected() = default;

void TfrmSelected::Open(const std::string& selFileName, bool headerMode, TSelectionTarget* target) {
  model_.Open(selFileName, headerMode, target);
  const bool codes = !headerMode;
  ui_->Panel_Left->setVisible(codes);
  ui_->btnNoShowAdd->setVisible(codes);
  ui_->btnNoShowClear->setVisible(codes);
  ui_->btnNoShowShow->setVisible(codes);
  ui_->btnDefault->setVisible(headerMode);
  ui_->CheckBox_All->setVisible(headerMode);
  {
    // Clearing a tick left from the last use must not call SetApplyToAllLists on the model just
    // opened.
    const QSignalBlocker block(ui_->CheckBox_All);
    ui_->CheckBox_All->setChecked(false);
  }
  ui_->Label_Src->setText(headerMode ? "可用抬头" : "可用代码");
  ui_->Label_Des->setText(headerMode ? "已选抬头" : "已选代码");
  // clear() does not emit textEdited, so no search starts here.
  ui_->Edit1->clear();
  ui_->StatusBar1->clear();
  setWindowTitle(QString::fromStdString(model_.Caption()));
  {
    // Row changes while the kinds are replaced must not reach SelectKind.
    const QSignalBlocker block(ui_->lstboxAllType);
    ui_->lstboxAllType->clear();
    for (const auto& kind : model_.Kinds()) ui_->lstboxAllType->addItem(QString::fromStdString(kind));
  }
  ShowLists();
}

void TfrmSelected::MoveCurrent(bool up) {
  const int current = up ? model_.MoveUp(ui_->lstboxDes->currentRow()) : model_.MoveDown(ui_->lstboxDes->currentRow());
  ShowLists();
  // The refill restores only the old row number: after moving row 3 up, row 3 would still be
  // current. The row the model returned is therefore set afterwards, and the focus goes back to
  // the list so that the arrow keys work after a button click.
  ui_->lstboxDes->setCurrentRow(current);
  ui_->lstboxDes->setFocus();
}

bool TfrmSelected::DropEntries(QObject* target, QObject* source) {
  const auto is = [](QObject* object, QListWidget* list) { return object == list || object == list->viewport(); };
  if (is(target, ui_->lstboxDes) && is(source, ui_->lstboxSrc)) {
    // The entries go in by the current row of the chosen list; the point where they were dropped
    // plays no part.
    model_.Add(SelectedRows(ui_->lstboxSrc), ui_->lstboxDes->currentRow());
  } else if (is(target, ui_->lstboxSrc) && is(source, ui_->lstboxDes)) {
    model_.Remove(SelectedRows(ui_->lstboxDes));
  } else {
    return false;
  }
  ShowLists();
  return true;
}

bool TfrmSelected::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->lstboxSrc->viewport() || watched == ui_->lstboxDes->viewport()) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        QObject* source = drag->source();
        // The watched object is a viewport and its parent the list, so a drag back onto its own
        // list is refused, as is one from any other widget.
        const bool across = source && source != watched->parent() && (source == ui_->lstboxSrc || source == ui_->lstboxDes);
        if (across) {
          drag->setDropAction(Qt::CopyAction);
          drag->accept();
        } else {
          drag->ignore();
        }
        // The event stops here; the list's own handling could accept the drag on its own terms.
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // A copy, so the list the entries came from never deletes them itself.
        drop->setDropAction(Qt::CopyAction);
        if (DropEntries(watched, drop->source())) drop->accept();
        else drop->ignore();
        // Passed on, the drop would make the list insert items of its own that the model does not
        // know.
        return true;
      }
      default: break;
    }
  }

  // Up and Down in the chosen list carry the current entry along.
  if (watched == ui_->lstboxDes && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      if (ui_->lstboxDes->currentRow() >= 0) MoveCurrent(key == Qt::Key_Up);
      // Taken even when no row is current, and kept from the list, which would otherwise move its
      // current row a second time.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmSelected::reject() {
  // The model is cancelled before the dialog closes, whichever way the user leaves without saving.
  model_.Cancel();
  QDialog::reject();
}

void TfrmSelected::ShowLists() {
  auto fill = [](QListWidget* list, const std::vector<TChoice>& entries) {
    const int current = list->currentRow();
    list->clear();
    for (const auto& entry : entries) list->addItem(QString::fromStdString(entry.Text));
    // NoUpdate makes the row current without selecting it, so a refill leaves nothing selected. A
    // row past the new end is dropped: with row 4 current and 4 entries left, 4 < 4 fails and
    // currentRow() stays -1.
    if (current >= 0 && current < list->count()) list->setCurrentRow(current, QItemSelectionModel::NoUpdate);
  };
  fill(ui_->lstboxSrc, model_.Available());
  fill(ui_->lstboxDes, model_.Chosen());
}

std::vector<int> TfrmSelected::SelectedRows(QListWidget* list) const {
  std::vector<int> rows;
  // selectedIndexes() is not sorted, so the receiver must not count on ascending rows.
  for (const QModelIndex& index : list->selectionModel()->selectedIndexes()) rows.push_back(index.row());
  return rows;
}

void TfrmSelected::StatusText(const std::string& text) {
  ui_->StatusBar1->setText(platform::ShownText(QString::fromStdString(text)));
}

void TfrmSelected::Beep() { QApplication::beep(); }

void TfrmSelected::Information(const std::string& text, const std::string& caption) {
  if (Messages.Show) Messages.Show(text, caption);
}

}  // namespace qerno::quotetable
