#pragma once
// TForm_Page_SpecialCfg: the dialog that names a special page and chooses what it binds.
// Made once with the main window and shown modally; the check boxes keep their states
// between uses. The save itself is the main window's (SaveSpecialPage).
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "mainwin/pages/special_pages.h"

namespace Ui {
class Form_Page_SpecialCfg;
}

namespace qerno::channel {
class IMessageBoxes;
}  // namespace qerno::channel

namespace qerno::mainwin {

class TForm_Page_SpecialCfg : public QDialog {
  Q_OBJECT

 public:
  explicit TForm_Page_SpecialCfg(QWidget* parent = nullptr);
  ~TForm_Page_SpecialCfg() override;

  // Puts the proposal for the page on screen into the name field.
  void Prepare(const std::string& pageCaption);
  // What the dialog holds now.
  TSpecialPageRequest Request() const;
  std::string PageName() const;
  void SetPageName(const std::string& name);
  void SetBindings(bool indicator, bool period, bool code);

  // Button_SaveClick: checks the name (a refused one leaves the dialog open with the name
  // selected) and hands the request on. The dialog stays open either way.
  void Button_SaveClick();

  // Where a checked request goes.
  std::function<void(const TSpecialPageRequest&)> OnSave;
  // The error boxes; null: Qt's.
  channel::IMessageBoxes* Boxes = nullptr;

 private:
  std::unique_ptr<Ui::Form_Page_SpecialCfg> ui_;
};

}  // namespace qerno::mainwin
