#pragma once
// The label dialog (TfrmLabelCFG, "配置") on screen: field places on one page, separator
// lines on the other; its logic is TLabelCfgModel.
#include <QDialog>

#include <memory>

#include "pagemodules/label_graph.h"

namespace Ui {
class frmLabelCFG;
}

namespace qerno::pagemodules {

class TfrmLabelCFG : public QDialog {
 public:
  TfrmLabelCFG(TLabelGraph& board, QWidget* parent = nullptr);
  ~TfrmLabelCFG() override;

  TLabelCfgModel& Model() { return model_; }
  Ui::frmLabelCFG& Form() { return *ui_; }

 private:
  void ShowPlace();
  void ShowLine();
  void TakePlace();

  std::unique_ptr<Ui::frmLabelCFG> ui_;
  TLabelCfgModel model_;
};

}  // namespace qerno::pagemodules
