#pragma once
// The parameter dialog ("技术参数调整") over TParamEditor: the three parameters of each
// line of a chart of one to three indicator lines.
#include <QDialog>
#include <functional>
#include <memory>

#include "charts/param_editor.h"

namespace Ui {
class frmParam;
}

namespace qerno::pagemodules {

class TfrmParam : public QDialog {
 public:
  explicit TfrmParam(QWidget* parent = nullptr);
  ~TfrmParam() override;

  // Binds the dialog to a chart; false (and nothing shown) when the chart is not one of
  // one to three indicator lines.
  bool Open(charts::TEasyGraph& chart);
  charts::TParamEditor& Model() { return model_; }
  // Shows an error or a notice to the user; a message box unless replaced.
  std::function<void(const QString&)> ShowMessage;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowParams();
  void Modify();

  std::unique_ptr<Ui::frmParam> ui_;
  charts::TParamEditor model_;
};

}  // namespace qerno::pagemodules
