#pragma once
// 品种对照设置 on screen: categories, instruments, the chosen ones, the period and the
// wait for the data, with the one-second Timer1.
#include <QDialog>

#include <functional>
#include <memory>

#include "pagemodules/comparison_setup.h"
#include "quotetable/ui/dialog_messages.h"

class QTimer;

namespace Ui {
class Form_MuchMarket_PageSYS;
}

namespace qerno::pagemodules {

class TForm_MuchMarket_PageSYS : public QDialog, private TComparisonHost {
  Q_OBJECT

 public:
  explicit TForm_MuchMarket_PageSYS(QWidget* parent = nullptr);
  ~TForm_MuchMarket_PageSYS() override;

  TComparisonSetupModel& Model() { return model_; }
  QTimer* Timer1() const { return timer_; }
  quotetable::TDialogMessages Messages;
  // Everything was imported: the page builds its charts and is told that files arrived.
  std::function<void(const TComparisonPlan& plan)> OnPrepared;
  // Replaces the channel's requests (tests).
  std::function<void(const channel::TTcpRequest& request)> OnRequest;

  // Closing by any road ends a wait in progress.
  void done(int result) override;

 private:
  // TComparisonHost
  void Message(const std::string& text, const std::string& caption) override;
  void Status(const std::string& text) override;
  void Beep() override;
  void EnableRun(bool enabled) override;
  void SelectChosen(int line) override;
  void SendRequest(const channel::TTcpRequest& request) override;
  void Subscribe(int codeIndex) override;
  void SendSubscription() override;
  void Prepared(const TComparisonPlan& plan) override;

  void ShowSource();
  void ShowChosen(int selected);
  int Choice() const;

  std::unique_ptr<Ui::Form_MuchMarket_PageSYS> ui_;
  TComparisonSetupModel model_;
  QTimer* timer_;
};

}  // namespace qerno::pagemodules
