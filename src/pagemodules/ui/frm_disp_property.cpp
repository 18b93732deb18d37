/*
 * Edits the look of a quote table. A target object copies the grid's settings into a plain record
 * and writes such a record back, and the dialog works on a model over that target. Each edit goes
 * to the model, which then tells whether saving is possible. However the dialog is closed, done()
 * lets the model settle the outcome, and the grid's appearance is saved only if that outcome was
 * to store.
 */
#include "pagemodules/ui/frm_disp_property.h"

#include <QColorDialog>
#include <QFontComboBox>
#include <QMouseEvent>
#include <QPixmap>

#include <array>

#include "pagemodules/ui/color_values.h"
#include "quotetable/prices_grid.h"
#include "ui_frm_disp_property.h"

namespace qerno::pagemodules {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The standard colour list of the colour boxes, as 0x00BBGGRR values.
constexpr std::array<std::pair<const char*, uint32_t>, 16> kStandardColors = {{
    {"黑色", 0x000000}, {"褐红", 0x000080}, {"绿色", 0x008000}, {"橄榄", 0x008080},
    {"深蓝", 0x800000}, {"紫色", 0x800080}, {"青色", 0x808000}, {"灰色", 0x808080},
    {"银色", 0xC0C0C0}, {"红色", 0x0000FF}, {"亮绿", 0x00FF00}, {"黄色", 0x00FFFF},
    {"蓝色", 0xFF0000}, {"紫红", 0xFF00FF}, {"浅蓝", 0xFFFF00}, {"白色", 0xFFFFFF},
}};

// Each entry carries its colour as a uint in the item data; ShowColor finds it by the same type.
void FillColorBox(QComboBox& box) {
  for (const auto& [name, bgr] : kStandardColors) {
    QPixmap swatch(16, 12);
    swatch.fill(ToQColor(bgr));
    box.addItem(QIcon(swatch), Q(name), QVariant::fromValue<uint>(bgr));
  }
}

// The mask drops the top byte before the search: 0x010000FF is looked up as 0x0000FF and shows 红色.
// For a colour outside the list findData gives -1.
void ShowColor(QComboBox& box, uint32_t bgr) {
  // A colour not in the list shows no entry: the box's own background.
  box.setCurrentIndex(box.findData(QVariant::fromValue<uint>(bgr & 0xFFFFFF)));
}

}  // namespace

TDisplayProperties TPricesGridDisplayTarget::Read() const {
  TDisplayProperties p;
  p.FontSize = grid_.Font.Size;
  p.RowHeight = grid_.DefaultRowHeight();
  p.ColWidth = grid_.DefaultColWidth();
  p.GridLineType = grid_.GridLineType;
  p.ScrollBars = static_cast<int32_t>(grid_.ScrollBars);
  p.FixedColor = grid_.FixedColor;
  p.Color = grid_.Color;
  p.SelectedRowColor = grid_.SelectedRowColor;
  p.NetLineColor = grid_.NetLineColor;
  p.MewMarketcolor = grid_.MewMarketcolor;
  p.RawFontColor = grid_.RawFontColor;
  p.FontName = grid_.FontName;
  p.MixDisp = grid_.MixDisp;
  p.HideSelect = grid_.HideSelect;
  return p;
}

void TPricesGridDisplayTarget::Apply(const TDisplayProperties& p) {
  // Compared before the fields are overwritten; further down the old font would be gone.
  const bool fontChanged = p.FontSize != grid_.Font.Size || p.FontName != grid_.FontName;
  grid_.Font.Size = p.FontSize;
  grid_.FixedFont.Size = p.FontSize;
  grid_.FontName = p.FontName;
  // The grid keeps the face name in two places, and Read() takes it from FontName, so both are
  // written together.
  grid_.Font.Name = p.FontName;
  // These setters run only for a value that differs, so a record with the same sizes and grid
  // style does not call them.
  if (p.RowHeight != grid_.DefaultRowHeight()) grid_.SetDefaultRowHeight(p.RowHeight);
  if (p.ColWidth != grid_.DefaultColWidth()) grid_.SetDefaultColWidth(p.ColWidth);
  if (p.GridLineType != grid_.GridLineType) grid_.SetGridStyle(p.GridLineType);
  // The number is forced into the range 0 to 3 before the cast: -1 becomes 0 and 7 becomes 3.
  grid_.ScrollBars = static_cast<quotetable::TScrollStyle>(std::clamp(p.ScrollBars, 0, 3));
  grid_.FixedColor = p.FixedColor;
  grid_.Color = p.Color;
  grid_.SelectedRowColor = p.SelectedRowColor;
  grid_.NetLineColor = p.NetLineColor;
  grid_.MewMarketcolor = p.MewMarketcolor;
  grid_.RawFontColor = p.RawFontColor;
  grid_.MixDisp = p.MixDisp;
  grid_.SetHideSelect(p.HideSelect);
  // The table lays its cells out anew for another font.
  if (fontChanged) grid_.SetMode(grid_.Mode);
  // Comes after the last property is written, so the repaint shows the complete new look.
  grid_.InvalidateGrid();
}

TfrmDispProperty::TfrmDispProperty(QWidget* parent) : QDialog(parent), ui_(new Ui::frmDispProperty) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  Messages = quotetable::ModalMessages(this);
  // The loop relies on the tags being consecutive and on ColorBox knowing each of them; a new tag
  // in this range needs its own case there.
  for (int tag = kFixedColorTag; tag <= kFontColorTag; ++tag) {
    QComboBox* box = ColorBox(tag);
    FillColorBox(*box);
    connect(box, &QComboBox::activated, this, [this, box, tag] {
      if (filling_) return;
      model_.SetColor(tag, box->currentData().toUInt());
      ShowSaveEnabled();
    });
  }
  for (QLabel* label : findChildren<QLabel*>()) {
    // Colour labels are recognised by their caption, here and again in eventFilter. A changed
    // caption that LabelColorTag does not know loses its click.
    if (LabelColorTag(label->text().toStdString()) != 0) label->installEventFilter(this);
  }
  // Ties a line edit to the model's setter for its text. The setter is captured by value, since
  // the connection outlives this helper. textEdited fires for typing but not for setText, so
  // filling the fields does not count as an edit.
  auto edited = [this](void (TDispPropertyModel::*set)(std::string_view), QLineEdit* edit) {
    connect(edit, &QLineEdit::textEdited, this, [this, set](const QString& text) {
      if (filling_) return;
      (model_.*set)(text.toStdString());
      ShowSaveEnabled();
    });
  };
  edited(&TDispPropertyModel::SetFontSizeText, ui_->edtfontsize);
  edited(&TDispPropertyModel::SetRowHeightText, ui_->edtDistance);
  edited(&TDispPropertyModel::SetColWidthText, ui_->edtTitleDistance);
  connect(ui_->ComboBox1, &QComboBox::activated, this, [this](int index) {
    model_.SetGridLineIndex(index);
    ShowSaveEnabled();
  });
  connect(ui_->ComboBox2, &QComboBox::activated, this, [this](int index) {
    model_.SetScrollBarIndex(index);
    ShowSaveEnabled();
  });
  connect(ui_->FontComboBox1, &QComboBox::activated, this, [this] {
    model_.SetFontName(ui_->FontComboBox1->currentText().toStdString());
    ShowSaveEnabled();
  });
  connect(ui_->chkboxMixDisp, &QCheckBox::clicked, this, [this](bool on) {
    model_.SetMixDisp(on);
    ShowSaveEnabled();
  });
  connect(ui_->chkboxHideSele, &QCheckBox::clicked, this, [this](bool on) {
    model_.SetHideSelect(on);
    ShowSaveEnabled();
  });
  connect(ui_->btnSave, &QPushButton::clicked, this, [this] {
    // Save precedes accept(), because accept() runs done() and closes the model.
    model_.Save();
    accept();
  });
  connect(ui_->Button2, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmDispProperty::~TfrmDispProperty() = default;

// The one place that pairs tags with boxes. Callers dereference the result directly, so they must
// pass one of the six tags.
QComboBox* TfrmDispProperty::ColorBox(int tag) const {
  switch (tag) {
    case kFixedColorTag: return ui_->ColorComboBox1;
    case kBackColorTag: return ui_->ColorComboBox2;
    case kSelectedColorTag: return ui_->ColorComboBox3;
    case kNetLineColorTag: return ui_->ColorComboBox4;
    case kNewQuoteColorTag: return ui_->ColorComboBox5;
    case kFontColorTag: return ui_->ColorComboBox6;
    default: return nullptr;
  }
}

// The outcome of an earlier run is cleared first, as the same dialog can be opened again.
void TfrmDispProperty::Open(TDisplayTarget& target) {
  stored_ = false;
  model_.Activate(target);
  Fill();
}

void TfrmDispProperty::Fill() {
  // While this is set, the colour boxes and line edits do not pass changes to the model, so
  // showing the values cannot mark them as edited.
  filling_ = true;
  const TDisplayProperties& p = model_.Shown();
  ui_->edtfontsize->setText(QString::number(p.FontSize));
  ui_->edtDistance->setText(QString::number(p.RowHeight));
  ui_->edtTitleDistance->setText(QString::number(p.ColWidth));
  // Grid line types count from 1 and the box from 0: type 3 selects entry 2, type 0 gives -1 and
  // thus no entry, and type 9 is held at the last entry, 3.
  ui_->ComboBox1->setCurrentIndex(std::clamp(p.GridLineType - 1, -1, 3));
  ui_->ComboBox2->setCurrentIndex(std::clamp(p.ScrollBars, -1, 3));
  ShowColor(*ColorBox(kFixedColorTag), p.FixedColor);
  ShowColor(*ColorBox(kBackColorTag), p.Color);
  ShowColor(*ColorBox(kSelectedColorTag), p.SelectedRowColor);
  ShowColor(*ColorBox(kNetLineColorTag), p.NetLineColor);
  ShowColor(*ColorBox(kNewQuoteColorTag), p.MewMarketcolor);
  ShowColor(*ColorBox(kFontColorTag), p.RawFontColor);
  // The name is set as text, so a face that the box does not list is still shown.
  ui_->FontComboBox1->setEditText(Q(p.FontName));
  ui_->chkboxMixDisp->setChecked(p.MixDisp);
  ui_->chkboxHideSele->setChecked(p.HideSelect);
  filling_ = false;
  ShowSaveEnabled();
}

void TfrmDispProperty::ShowSaveEnabled() { ui_->btnSave->setEnabled(model_.SaveEnabled()); }

// Makes the captions of the colour fields clickable. Clicks on other labels, or while the model is
// not active, go on to the base class.
bool TfrmDispProperty::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* label = qobject_cast<QLabel*>(watched);
    const int tag = label ? LabelColorTag(label->text().toStdString()) : 0;
    if (tag != 0 && model_.Active()) {
      std::optional<uint32_t> chosen;
      if (ChooseColor) {
        chosen = ChooseColor(0);
      } else {
        const QColor picked = QColorDialog::getColor(Qt::white, this);
        // Cancelling the colour dialog gives an invalid colour; chosen then stays empty and the
        // model is not touched.
        if (picked.isValid()) chosen = FromQColor(picked);
      }
      if (chosen) {
        // The model gets the exact colour, even when the box has no entry for it and shows none.
        model_.SetColor(tag, *chosen);
        filling_ = true;
        ShowColor(*ColorBox(tag), *chosen);
        filling_ = false;
        ShowSaveEnabled();
      }
      // The release is used up even if no colour was picked, so the label does not handle it as
      // well.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmDispProperty::done(int result) {
  if (model_.Active()) {
    // The model is told whether the dialog was accepted and may put a question to the user through
    // the callback; with no Ask handler the answer is no.
    stored_ = model_.Close(result == QDialog::Accepted, [this](const std::string& question) {
      return Messages.Ask && Messages.Ask(question, windowTitle().toStdString());
    });
  }
  // The result follows what the model stored and not the button pressed: a rejected dialog still
  // ends as Accepted if Close reports that the settings were stored.
  QDialog::done(stored_ ? QDialog::Accepted : QDialog::Rejected);
}

bool RunDispPropertyDialog(TfrmDispProperty& dialog, quotetable::TPricesGrid& grid) {
  // The target lives on this stack frame, which outlasts exec() and so the whole time the dialog
  // works with it.
  TPricesGridDisplayTarget target(grid);
  dialog.Open(target);
  dialog.exec();
  // Settings that were not stored skip SaveAppearance, and a failed save also returns false.
  return dialog.Stored() && grid.SaveAppearance();
}

}  // namespace qerno::pagemodules
