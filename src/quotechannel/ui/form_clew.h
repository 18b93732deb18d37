#pragma once
// 提示 (TForm_Clew): the borderless code-table notice in the main window's bottom right
// corner, counting down to the code-table download.
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "quotechannel/login/code_notice_model.h"

namespace Ui {
class Form_Clew;
}

namespace qerno::channel {

class TForm_Clew : public QWidget, private TCodeNoticeView {
  Q_OBJECT

 public:
  // `mainWindow`: the window whose client area's bottom right corner the notice takes; null
  // for the screen's. `request` null: the code-table request through the queue.
  explicit TForm_Clew(QWidget* mainWindow = nullptr, std::function<void()> request = nullptr);
  ~TForm_Clew() override;

  void ShowCountdown() { model_.ShowCountdown(); }
  TCodeNoticeModel& Model() { return model_; }
  QTimer& Timer_Clew() { return timer_; }

 private:
  // TCodeNoticeView
  void SetTimeText(const std::string& text) override;
  bool NoticeVisible() const override { return isVisible(); }
  void ShowNotice() override;
  void HideNotice() override { hide(); }
  void SetTimerEnabled(bool enabled) override;

  std::unique_ptr<Ui::Form_Clew> ui_;
  QPointer<QWidget> mainWindow_;
  QTimer timer_;
  TCodeNoticeModel model_;
};

}  // namespace qerno::channel
