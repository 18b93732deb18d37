#pragma once
// 手机查价模版: the phone price-query template, a thin view over TTelStencilModel; the
// registration runs off the GUI thread and answers as a message.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "info/request_runner.h"
#include "info/tel_stencil.h"

namespace Ui {
class Form_TelStencil;
}

namespace qerno::info {

inline constexpr int kTemplateConnectTimeoutMs = 10'000;
inline constexpr int kTemplateTimeoutMs = 20'000;

class TForm_TelStencil : public QDialog {
  Q_OBJECT

 public:
  explicit TForm_TelStencil(QWidget* parent = nullptr);
  ~TForm_TelStencil() override;
  // The main window's "添加选择代码到电话模版": adds the instrument, then shows the dialog.
  void AddCodeAndShow(int32_t codeIndex);
  void Register();
  TTelStencilModel& Model() { return model_; }
  Ui::Form_TelStencil& Form() { return *ui_; }
  bool Busy() const { return runner_.Busy(); }
  std::function<void(const std::string&)> MessageHook;

 private:
  void ShowModel();
  void Message(const std::string& text);

  std::unique_ptr<Ui::Form_TelStencil> ui_;
  TTelStencilModel model_;
  TRequestRunner runner_;
};

}  // namespace qerno::info
