/*
 * Connects a two-page form to TLabelCfgModel, which decides what each action does. Handlers copy
 * the inputs they need into the model, call its step and, where the display may change, write the
 * model's state back to the widgets.
 */
#include "pagemodules/ui/frm_label_cfg.h"

#include <algorithm>

#include "ui_frm_label_cfg.h"

namespace qerno::pagemodules {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TfrmLabelCFG::TfrmLabelCFG(TLabelGraph& board, QWidget* parent)
    : QDialog(parent), ui_(new Ui::frmLabelCFG), model_(board) {
  ui_->setupUi(this);
  for (const std::string& caption : model_.FieldCaptions()) ui_->lstboxType->addItem(Q(caption));
  for (const std::string& caption : TLabelCfgModel::LineCaptions()) ui_->ListBox_Line->addItem(Q(caption));
  // Both groups stay hidden until ShowPlace or ShowLine applies the model's own visibility flags.
  ui_->GroupBox1->setVisible(false);
  ui_->GroupBox2->setVisible(false);

  connect(ui_->lstboxType, &QListWidget::currentRowChanged, this, [this](int row) {
    model_.lstboxTypeClick(row);
    ShowPlace();
  });
  connect(ui_->CheckBox1, &QCheckBox::clicked, this, [this](bool checked) {
    // Typed values must reach the model first, because ShowPlace writes the model's values over
    // the widgets. The signal is clicked, which setChecked does not emit, so that refresh cannot
    // start this handler again.
    TakePlace();
    model_.CheckBox1 = checked;
    model_.CheckBox1Click();
    ShowPlace();
  });
  connect(ui_->Button2, &QPushButton::clicked, this, [this] {
    TakePlace();
    model_.Button2Click();
  });
  connect(ui_->ListBox_Line, &QListWidget::currentRowChanged, this, [this](int row) {
    model_.ListBox_LineClick(row);
    ShowLine();
  });
  connect(ui_->CheckBox2, &QCheckBox::clicked, this, [this](bool checked) {
    // The position is taken over before the step for the same reason: ShowLine rewrites the spin
    // box.
    model_.SpinEdit_LinePos = ui_->SpinEdit_LinePos->value();
    model_.CheckBox2 = checked;
    model_.CheckBox2Click();
    ShowLine();
  });
  connect(ui_->Button4, &QPushButton::clicked, this, [this] {
    model_.SpinEdit_LinePos = ui_->SpinEdit_LinePos->value();
    model_.CheckBox2 = ui_->CheckBox2->isChecked();
    model_.Button4Click();
  });
  // Confirmed changes stay on the board; only 保存 writes them.
  connect(ui_->Button3, &QPushButton::clicked, this, [this] { model_.SaveClick(); });
  connect(ui_->Button6, &QPushButton::clicked, this, [this] { model_.SaveClick(); });
  connect(ui_->Button1, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->Button5, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmLabelCFG::~TfrmLabelCFG() = default;

void TfrmLabelCFG::TakePlace() {
  model_.CheckBox1 = ui_->CheckBox1->isChecked();
  model_.ComboBox1 = ui_->ComboBox1->currentIndex();
  // The height goes over as raw text; nothing is parsed or checked on this side.
  model_.edtH = ui_->edtH->text().toStdString();
}

void TfrmLabelCFG::ShowPlace() {
  ui_->CheckBox1->setChecked(model_.CheckBox1);
  ui_->GroupBox1->setVisible(model_.GroupBox1Visible);
  ui_->ComboBox1->setCurrentIndex(model_.ComboBox1);
  ui_->edtH->setText(Q(model_.edtH));
}

void TfrmLabelCFG::ShowLine() {
  ui_->CheckBox2->setChecked(model_.CheckBox2);
  ui_->GroupBox2->setVisible(model_.GroupBox2Visible);
  // Limits only what is shown. A model value of -5 appears as 0 and stays -5 in the model until
  // CheckBox2 or Button4 reads the box back.
  ui_->SpinEdit_LinePos->setValue(std::clamp<int32_t>(model_.SpinEdit_LinePos, 0, kMaxBoardCoordinate));
}

}  // namespace qerno::pagemodules
