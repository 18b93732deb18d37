#pragma once
// The line editor ("线型调整") over TLinesEditor: the lines of a K-line chart, its
// indicator sets and the indicator definitions.
#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "charts/line_editor.h"

namespace Ui {
class frmLines;
}

namespace qerno::pagemodules {

class TfrmLines : public QDialog {
 public:
  explicit TfrmLines(QWidget* parent = nullptr);
  ~TfrmLines() override;

  // Binds the dialog to `chart` with the page's other K-line charts on further tabs.
  void Open(charts::TEasyGraph& chart, const std::vector<charts::TEasyGraph*>& otherCharts);
  charts::TLinesEditor& Model() { return model_; }
  // Shows an error or a notice to the user; a message box unless replaced.
  std::function<void(const QString&)> ShowMessage;
  Ui::frmLines& Form() { return *ui_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowAll();
  void ShowLegend();
  void ShowControls();
  void ShowLists();
  void ShowDefinition();
  void ReadDefinition();
  void Report(const std::optional<std::string>& error);
  void ParamsChanged();

  std::unique_ptr<Ui::frmLines> ui_;
  charts::TLinesEditor model_;
};

}  // namespace qerno::pagemodules
