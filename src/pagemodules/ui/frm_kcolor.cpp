/*
 * Lets the user edit the chart colours in a modal dialog. Clicks on the panels and the restore box
 * change the model, and ShowColors then repaints every panel from it. RunKColorDialog stores the
 * model's colours only after the dialog is accepted.
 */
#include "pagemodules/ui/frm_kcolor.h"

#include <QColorDialog>
#include <QMouseEvent>

#include "pagemodules/ui/color_values.h"
#include "ui_frm_kcolor.h"

namespace qerno::pagemodules {

TfrmKColor::TfrmKColor(QWidget* parent) : QDialog(parent), ui_(new Ui::frmKColor) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  for (int panel = 0; panel < kKColorPanels; ++panel) {
    // Without this a plain frame does not paint the palette's Window colour that ShowColors sets.
    Panel(panel)->setAutoFillBackground(true);
    Panel(panel)->installEventFilter(this);
  }
  connect(ui_->CheckBox1, &QCheckBox::toggled, this, [this](bool checked) {
    model_.SetRestoreChecked(checked);
    ShowColors();
  });
  connect(ui_->Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->Button2, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmKColor::~TfrmKColor() = default;

// The constructor, ShowColors and eventFilter call this for each index below kKColorPanels, and
// the first two use the result unchecked, so a new panel number needs its own case.
QFrame* TfrmKColor::Panel(int panel) const {
  switch (panel) {
    case kPanelYin: return ui_->plYin;
    case kPanelYan: return ui_->plYan;
    case kPanelBG: return ui_->plBG;
    case kPanelZB: return ui_->plzb;
    case kPanelZt: return ui_->plzt;
    default: return nullptr;
  }
}

void TfrmKColor::Open(const TKColors& colors) {
  model_.Open(colors);
  // Unchecking a box left checked from the last use would otherwise fire toggled and run
  // SetRestoreChecked on the model just opened.
  const QSignalBlocker blocker(ui_->CheckBox1);
  ui_->CheckBox1->setChecked(false);
  ShowColors();
}

void TfrmKColor::ShowColors() {
  for (int panel = 0; panel < kKColorPanels; ++panel) {
    QPalette palette = Panel(panel)->palette();
    palette.setColor(QPalette::Window, ToQColor(model_.Colors()[static_cast<size_t>(panel)]));
    Panel(panel)->setPalette(palette);
  }
}

bool TfrmKColor::eventFilter(QObject* watched, QEvent* event) {
  // Frames have no clicked signal, so the release of a mouse button over a panel stands for a
  // click.
  if (event->type() == QEvent::MouseButtonRelease) {
    for (int panel = 0; panel < kKColorPanels; ++panel) {
      if (watched != Panel(panel)) continue;
      const uint32_t current = model_.Colors()[static_cast<size_t>(panel)];
      std::optional<uint32_t> chosen;
      if (ChooseColor) {
        chosen = ChooseColor(current);
      } else {
        const QColor picked = QColorDialog::getColor(ToQColor(current), this);
        // A cancelled colour dialog returns an invalid colour; chosen then stays empty and the
        // panel keeps its colour.
        if (picked.isValid()) chosen = FromQColor(picked);
      }
      if (chosen) {
        model_.PanelChosen(panel, *chosen);
        ShowColors();
      }
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool RunKColorDialog(TfrmKColor& dialog, const std::filesystem::path& siteInfo) {
  dialog.Open(CurrentKColors());
  if (dialog.exec() != QDialog::Accepted) return false;
  StoreKColors(dialog.Model().Colors(), siteInfo);
  return true;
}

}  // namespace qerno::pagemodules
