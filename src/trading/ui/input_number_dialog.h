#pragma once
// The price dialog of an amendment: a Designer form over TNumberInput. OK closes it only
// on a price the model accepts; the reason shows in the dialog otherwise.
#include <QDialog>
#include <memory>
#include <optional>
#include <string>

#include "trading/number_input.h"

namespace Ui {
class InputNumberDialog;
}

namespace qerno::trading {

class TInputNumberDialog : public QDialog {
 public:
  TInputNumberDialog(const std::string& caption, const std::string& prompt, TNumberInput model,
                     QWidget* parent = nullptr);
  ~TInputNumberDialog() override;

  TNumberInput& Model() { return model_; }
  Ui::InputNumberDialog& Form() { return *ui_; }
  // The accepted price after OK.
  std::optional<TPrice> Value() const { return value_; }
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Step(int direction);

  std::unique_ptr<Ui::InputNumberDialog> ui_;
  TNumberInput model_;
  std::optional<TPrice> value_;
};

// Shows the dialog; true and the confirmed price text in value after OK.
bool InputNumberDialog(QWidget* parent, const std::string& caption, const std::string& prompt,
                       const std::string& maximum, std::string& value, const std::string& increment,
                       const std::string& minimum);

}  // namespace qerno::trading
