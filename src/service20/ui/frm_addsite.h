#pragma once
// 增加站点 / 修改站点: the small dialog of the login window's site list, a thin view over
// TAddSiteModel.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "service20/add_site_model.h"

namespace Ui {
class frm_addsite;
}

namespace qerno::service {

class Tfrm_addsite : public QDialog {
  Q_OBJECT

 public:
  explicit Tfrm_addsite(QWidget* parent = nullptr);
  ~Tfrm_addsite() override;

  // Shows the caption and the values, runs the dialog modally and on OK hands back the
  // trimmed name and address and the port.
  bool Execute(const std::string& caption, std::string& name, int& port, std::string& ip);
  // What Execute does before the modal loop (tests drive the dialog from here).
  void Fill(const std::string& caption, const std::string& name, int port, const std::string& ip);
  void Button1Click();
  const TAddSiteModel& Model() const { return model_; }

  // The warning of a refused OK; a message box unless a test replaces it.
  std::function<void(const std::string& text)> ShowWarning;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void TakeFields();

  std::unique_ptr<Ui::frm_addsite> ui_;
  TAddSiteModel model_;
};

}  // namespace qerno::service
