/*
 * Shows a TPageIO model as a dialog and passes the user's actions on to it. Clicks and typed text
 * go to the model; the model reports back through OnChanged, which runs Sync to copy its whole
 * state into the widgets. Questions and notices come from the model too, through AskYesNo and
 * Inform, and appear as message boxes over this dialog. While the model is busy the controls are
 * disabled and the dialog refuses to close.
 */
#include "mainwin/pages/form_page_io.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QTabBar>

#include "platform/ui/plain_text.h"
#include "ui_form_page_io.h"

namespace qerno::mainwin {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

constexpr char kArchiveFilter[] = "QnPage (*.Qnpage *.QnPage *.qnpage)";

}  // namespace

TForm_PageIO::TForm_PageIO(std::filesystem::path programFolder, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::Form_PageIO>()), model_(programFolder), folder_(programFolder) {
  ui_->setupUi(this);
  // Names from page archives show as they stand.
  platform::MakeLabelsPlain(this);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // Only the Yes button counts as consent; any other way out of the box is a no.
  model_.AskYesNo = [this](const std::string& text, const std::string& title) {
    return platform::PlainBox(this, QMessageBox::Question, Q(title), Q(text), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  model_.Inform = [this](const std::string& text, const std::string& title) {
    platform::PlainBox(this, QMessageBox::Information, Q(title), Q(text));
  };
  model_.OnChanged = [this] { Sync(); };
  connect(ui_->SpeedButton_FileSave, &QToolButton::clicked, this, [this] { SpeedButton_FileSaveClick(); });
  connect(ui_->SpeedButton_FileLoad, &QToolButton::clicked, this, [this] { SpeedButton_FileLoadClick(); });
  connect(ui_->Button_Page_Out, &QPushButton::clicked, this, [this] { Button_Page_OutClick(); });
  connect(ui_->Button_Page_Input, &QPushButton::clicked, this, [this] { Button_Page_InputClick(); });
  // What the user types is the model's at once.
  connect(ui_->Edit_OutFile, &QLineEdit::textEdited, this, [this](const QString& t) { model_.OutFile = t.toStdString(); });
  // textEdited fires for the user's typing but not for setText, so the texts Sync writes do not
  // come back into the model.
  connect(ui_->Edit_InputFile, &QLineEdit::textEdited, this, [this](const QString& t) { model_.InputFile = t.toStdString(); });
  connect(ui_->Edit_PageName, &QLineEdit::textEdited, this, [this](const QString& t) { model_.PageName = t.toStdString(); });
  // Shows the model's starting state, as OnChanged has not run yet.
  Sync();
}

// Sync reads model_ and the widgets, so the callback is removed before the members are destroyed.
TForm_PageIO::~TForm_PageIO() { model_.OnChanged = nullptr; }

void TForm_PageIO::Sync() {
  ui_->PageControl_QNPage->setCurrentIndex(model_.TabIndex);
  const auto set = [](QLineEdit* edit, const std::string& text) {
    // An equal text is not set again, since setText would move the cursor to the end while the
    // user types.
    if (edit->text().toStdString() != text) edit->setText(Q(text));
  };
  set(ui_->Edit_OutFile, model_.OutFile);
  set(ui_->Edit_InputFile, model_.InputFile);
  set(ui_->Edit_PageName, model_.PageName);
  ui_->StatusBar1->setText(platform::ShownText(Q(model_.Status)));
  ui_->Gauge1->setValue(model_.Progress);
  const bool idle = !model_.Busy();
  // The tab bar is disabled along with the buttons, so the page on view cannot be switched during
  // a job.
  for (QWidget* w : std::initializer_list<QWidget*>{ui_->Button_Page_Out, ui_->Button_Page_Input,
                                                   ui_->SpeedButton_FileSave, ui_->SpeedButton_FileLoad,
                                                   ui_->PageControl_QNPage->tabBar()}) {
    w->setEnabled(idle);
  }
  if (idle) unsetCursor();
  else setCursor(Qt::BusyCursor);
}

// Asks for the archive to write, through ChooseSaveFile when it is set and Qt's dialog otherwise.
// A cancelled choice leaves file empty and the model as it was.
void TForm_PageIO::SpeedButton_FileSaveClick() {
  if (saveFolder_.empty()) saveFolder_ = folder_.string();
  std::optional<std::string> file;
  if (ChooseSaveFile) {
    file = ChooseSaveFile(saveFolder_, model_.CurrentCaption);
  } else {
    const QString chosen = QFileDialog::getSaveFileName(this, QString(), Q(saveFolder_ + "/" + model_.CurrentCaption),
                                                        kArchiveFilter);
    // Adds the extension unless the name already ends in it in any letter case: "a.QNPAGE" stays,
    // "a" gets kPageArchiveExtension. A name from ChooseSaveFile is passed on unchanged.
    if (!chosen.isEmpty()) file = chosen.endsWith(".qnpage", Qt::CaseInsensitive) ? chosen.toStdString()
                                                                                 : chosen.toStdString() + kPageArchiveExtension;
  }
  if (file) model_.OutputFileChosen(*file);
}

void TForm_PageIO::SpeedButton_FileLoadClick() {
  if (openFolder_.empty()) openFolder_ = folder_.string();
  std::optional<std::string> file;
  if (ChooseOpenFile) {
    file = ChooseOpenFile(openFolder_);
  } else {
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), Q(openFolder_), kArchiveFilter);
    if (!chosen.isEmpty()) file = chosen.toStdString();
  }
  if (file) model_.InputFileChosen(*file);
}

void TForm_PageIO::Button_Page_OutClick() { model_.StartExport(); }

void TForm_PageIO::Button_Page_InputClick() { model_.StartImport(); }

void TForm_PageIO::closeEvent(QCloseEvent* event) {
  // A running job finishes first: its result belongs to this dialog.
  if (model_.Busy()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Escape reaches a dialog through reject without a close event, so the busy test is needed here as
// well as in closeEvent.
void TForm_PageIO::reject() {
  if (!model_.Busy()) QDialog::reject();
}

}  // namespace qerno::mainwin
