#pragma once
// 自选代码 on screen: the two lists, the kind list and search of code mode, and the buttons
// of its model.
#include <QDialog>

#include <memory>

class QListWidget;

#include "quotetable/select_codes.h"
#include "quotetable/ui/dialog_messages.h"

namespace Ui {
class frmSelected;
}

namespace qerno::quotetable {

class TfrmSelected : public QDialog, private TSelectCodesHost {
  Q_OBJECT

 public:
  explicit TfrmSelected(QWidget* parent = nullptr);
  ~TfrmSelected() override;

  // Fills the dialog for a list; show it with exec() (or show() in tests).
  void Open(const std::string& selFileName, bool headerMode, TSelectionTarget* target);
  TSelectCodesModel& Model() { return model_; }
  // A drop of entries dragged from one list (source) on the other (target, the list or its
  // viewport): from the available list it chooses them, from the chosen list it removes
  // them. Anything else is not taken.
  bool DropEntries(QObject* target, QObject* source);
  TDialogMessages Messages;

 protected:
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // TSelectCodesHost
  void StatusText(const std::string& text) override;
  void Beep() override;
  void Information(const std::string& text, const std::string& caption) override;

  void ShowLists();
  void MoveCurrent(bool up);
  std::vector<int> SelectedRows(QListWidget* list) const;

  std::unique_ptr<Ui::frmSelected> ui_;
  TSelectCodesModel model_;
};

}  // namespace qerno::quotetable
