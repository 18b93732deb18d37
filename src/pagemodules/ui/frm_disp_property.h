#pragma once
// 显示属性 on screen, and the quote table it edits.
#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

#include "pagemodules/display_property.h"
#include "quotetable/ui/dialog_messages.h"

class QComboBox;
class QLabel;

namespace Ui {
class frmDispProperty;
}

namespace qerno::quotetable {
class TPricesGrid;
}

namespace qerno::pagemodules {

// A quote table as the dialog edits it: every property applied at once, the grid
// repainted through its own invalidation.
class TPricesGridDisplayTarget : public TDisplayTarget {
 public:
  explicit TPricesGridDisplayTarget(quotetable::TPricesGrid& grid) : grid_(grid) {}
  TDisplayProperties Read() const override;
  void Apply(const TDisplayProperties& properties) override;

 private:
  quotetable::TPricesGrid& grid_;
};

class TfrmDispProperty : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmDispProperty(QWidget* parent = nullptr);
  ~TfrmDispProperty() override;

  // FormActivate over a target; then exec() (or show() in tests). The dialog's close
  // (保存, 取消 or the close box) ends the edit; Stored() tells whether the caller must
  // store the settings.
  void Open(TDisplayTarget& target);
  bool Stored() const { return stored_; }
  TDispPropertyModel& Model() { return model_; }
  QComboBox* ColorBox(int tag) const;

  quotetable::TDialogMessages Messages;
  // The colour dialog of the colour labels (0x00BBGGRR); nullopt when cancelled.
  std::function<std::optional<uint32_t>(uint32_t current)> ChooseColor;

  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fill();
  void ShowSaveEnabled();

  std::unique_ptr<Ui::frmDispProperty> ui_;
  TDispPropertyModel model_;
  bool stored_ = false;
  bool filling_ = false;
};

// The display-property command over a quote table: on a stored close the table's
// appearance is written to its page module. true when stored.
bool RunDispPropertyDialog(TfrmDispProperty& dialog, quotetable::TPricesGrid& grid);

}  // namespace qerno::pagemodules
