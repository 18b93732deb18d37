/*
 * Lets the user gather instruments from a source list into a target list and then download their
 * history in timed steps. THistoryDownloadModel owns the contents of both lists; the widgets send
 * it row numbers, and ListBox2 is rebuilt from its answer. Buttons, double-clicks and drops share
 * the same handlers. Button3Click starts the download and the timer pump_, whose ticks drive the
 * model until it reports no download or Button4Click cancels.
 */
#include "quotechannel/ui/frm_down_load_his.h"

#include <QDropEvent>

#include "ui_frm_down_load_his.h"

namespace qerno::channel {

namespace {

// The rows index the model's lines, since both lists are filled in the model's order. They follow
// Qt's order of the selection, which need not be ascending.
std::vector<size_t> SelectedRows(const QListWidget* list) {
  std::vector<size_t> rows;
  for (const QListWidgetItem* item : list->selectedItems()) rows.push_back(static_cast<size_t>(list->row(item)));
  return rows;
}

}  // namespace

TfrmDownLoadHis::TfrmDownLoadHis(QWidget* parent) : QDialog(parent), ui_(new Ui::frmDownLoadHis) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  setWindowTitle(kHistoryDownloadCaption);
  for (const auto& line : model_.SourceLines()) ui_->LstboxSrc->addItem(QString::fromStdString(line));
  ui_->cboxLineType->setCurrentIndex(-1);
  connect(ui_->Button1, &QPushButton::clicked, this, &TfrmDownLoadHis::Button1Click);
  connect(ui_->Button2, &QPushButton::clicked, this, &TfrmDownLoadHis::Button2Click);
  connect(ui_->Button3, &QPushButton::clicked, this, &TfrmDownLoadHis::Button3Click);
  connect(ui_->Button4, &QPushButton::clicked, this, &TfrmDownLoadHis::Button4Click);
  connect(ui_->LstboxSrc, &QListWidget::itemDoubleClicked, this, &TfrmDownLoadHis::Button1Click);
  connect(ui_->ListBox2, &QListWidget::itemDoubleClicked, this, &TfrmDownLoadHis::Button2Click);
  // Dropping onto the other list moves the dragged lines across; both lists take any drag.
  for (QListWidget* list : {ui_->LstboxSrc, ui_->ListBox2}) {
    list->setAcceptDrops(true);
    list->viewport()->setAcceptDrops(true);
    // Drag and drop events of an item view arrive at its viewport, so the filter sits there and
    // not on the list.
    list->viewport()->installEventFilter(this);
  }
  pump_.setInterval(kHistoryPumpMs);
  connect(&pump_, &QTimer::timeout, this, [this] {
    model_.Pump();
    ShowProgress();
    if (!model_.Downloading()) pump_.stop();
  });
  ShowProgress();
}

TfrmDownLoadHis::~TfrmDownLoadHis() = default;

void TfrmDownLoadHis::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (ui_->cboxLineType->currentIndex() < 0) ui_->cboxLineType->setCurrentIndex(0);
}

bool TfrmDownLoadHis::eventFilter(QObject* watched, QEvent* event) {
  const bool onSource = watched == ui_->LstboxSrc->viewport();
  const bool onTarget = watched == ui_->ListBox2->viewport();
  if (onSource || onTarget) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
        static_cast<QDropEvent*>(event)->acceptProposedAction();
        return true;
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // The dragged lines are the source list's selection, so a drop can run the button's
        // handler. A drop within one list matches neither condition and moves nothing.
        if (onTarget && drop->source() == ui_->LstboxSrc) Button1Click();
        if (onSource && drop->source() == ui_->ListBox2) Button2Click();
        // After a drag that ends as a move, Qt's item view deletes the dragged rows from the list
        // they came from. Reporting a copy leaves the rows to the model and ShowTargets.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        return true;
      }
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmDownLoadHis::Button1Click() {
  model_.AddSources(SelectedRows(ui_->LstboxSrc));
  ShowTargets();
}

void TfrmDownLoadHis::Button2Click() {
  model_.RemoveTargets(SelectedRows(ui_->ListBox2));
  ShowTargets();
}

void TfrmDownLoadHis::Button3Click() {
  model_.StartDownload(std::max(0, ui_->cboxLineType->currentIndex()));
  ShowProgress();
  if (model_.Downloading()) pump_.start();
}

void TfrmDownLoadHis::Button4Click() {
  pump_.stop();
  model_.CancelDownload();
  ShowProgress();
}

void TfrmDownLoadHis::ShowTargets() {
  ui_->ListBox2->clear();
  for (const auto& line : model_.TargetLines()) ui_->ListBox2->addItem(QString::fromStdString(line));
}

void TfrmDownLoadHis::ShowProgress() {
  // "handed over / instruments" while there is a download; an empty bar otherwise.
  ui_->ProgressBar1->setTextVisible(model_.Total() > 0);
  // A range of 0 to 0 would show a busy indicator, so a total of 0 gives a maximum of 1. The
  // maximum comes before the value because setValue ignores a number outside the range.
  ui_->ProgressBar1->setMaximum(static_cast<int>(std::max<size_t>(model_.Total(), 1)));
  ui_->ProgressBar1->setValue(static_cast<int>(model_.Handed()));
}

}  // namespace qerno::channel
