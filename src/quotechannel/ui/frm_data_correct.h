#pragma once
// 数据修正 (TfrmDataCorrect): the bar under the chart cursor, edited and put back into the
// chart's bars in memory. Closes with Accepted after a correction, which tells the main
// window to refresh its charts.
#include <QDialog>

#include <array>
#include <memory>

#include "quotechannel/login/data_correction_model.h"

class QLineEdit;

namespace Ui {
class frmDataCorrect;
}

namespace qerno::channel {

class TfrmDataCorrect : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmDataCorrect(QWidget* parent = nullptr);
  ~TfrmDataCorrect() override;

  // The form as shown; the bar under the cursor is loaded when the dialog is shown.
  TDataCorrectForm Form() const;
  void SetForm(const TDataCorrectForm& form);
  void LoadBar();
  QString StatusText() const;

 public slots:
  void accept() override;  // 确定

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<Ui::frmDataCorrect> ui_;
  std::array<QLineEdit*, kCorrectFieldCount> fields_{};
  TDataCorrectModel model_;
};

}  // namespace qerno::channel
