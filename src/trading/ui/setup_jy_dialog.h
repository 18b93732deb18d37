#pragma once
// The dialog 交易设置 over the list of outside order-entry programs, and the menu items of
// 网上交易 that start them.
#include <QDialog>
#include <functional>
#include <memory>

#include "trading/order_programs.h"

class QMenu;
namespace Ui {
class frmSetupJY;
}

namespace qerno::trading {

class TfrmSetupJY : public QDialog {
 public:
  explicit TfrmSetupJY(bool fileMode, QWidget* parent = nullptr);
  ~TfrmSetupJY() override;
  Ui::frmSetupJY& Form() { return *ui_; }
  TOrderProgramList& List() { return list_; }
  void LoadProgramList();
  // Tests answer the messages without a modal box.
  std::function<void(const std::string&)> informOverride;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Inform(const std::string& text);
  std::unique_ptr<Ui::frmSetupJY> ui_;
  TOrderProgramList list_;
};

// Starts what an entry names: a web page through the desktop's URL opener, a program by
// itself with no arguments; false with the message shown otherwise.
bool StartOrderProgram(const TOrderProgramEntry& entry, bool fileMode, QWidget* parent);

// Appends "交易设置" and one item per entry (the first with F12) to the menu; a text entry
// ("*" first) hands the value stored under its key to `showServerText`.
void InstallOrderProgramMenu(QMenu* menu, bool fileMode, QWidget* parent,
                             std::function<void(const std::string& key)> showServerText = {});

}  // namespace qerno::trading
