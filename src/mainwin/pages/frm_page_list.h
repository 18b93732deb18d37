#pragma once
// "新建页面设置" on the registry store: two lists, the stored pages and the page list, with
// the buttons that move names between them.
#include <QDialog>

#include <memory>
#include <optional>

#include "mainwin/menus/main_menu_logic.h"

namespace Ui {
class frmPageList;
}

namespace qerno::mainwin {

class TfrmPageList : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmPageList(QWidget* parent = nullptr);
  ~TfrmPageList() override;

  // Shows the choice; then exec() (or show() in tests).
  void Open(TPageListChoice choice);
  TPageListChoice& Choice() { return *choice_; }
  Ui::frmPageList& Form() { return *ui_; }

 private:
  void ShowLists();

  std::unique_ptr<Ui::frmPageList> ui_;
  std::optional<TPageListChoice> choice_;
};

}  // namespace qerno::mainwin
