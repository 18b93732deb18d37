#pragma once
// 广告: the advert strip beside the intraday volume chart, with the trade-advice panel of
// the instrument in focus and a caption that opens a page about it. The advice feed runs
// whether the strip is shown or not.
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "info/advice_client.h"
#include "info/advice_feed.h"

class QTimer;

namespace Ui {
class Form_Ad;
}

namespace qerno::info {

class TForm_Ad : public QWidget {
  Q_OBJECT

 public:
  explicit TForm_Ad(QWidget* parent = nullptr);
  ~TForm_Ad() override;

  // -99: no "ADHtml.Html", the strip is never shown.
  int Tag = 0;
  Ui::Form_Ad& Form() { return *ui_; }
  // Fills the panel from an advice file; false leaves it unchanged.
  bool ShowAdvice(const std::filesystem::path& file);
  // What the feed sent (the client's handler; tests call it directly).
  void Received(const std::string& bytes);
  // Timer_Show's step: the focused instrument changed.
  void ShowTick();
  // The caption's click.
  void CaptionClicked();
  bool AdviceShown() const;
  const TAdviceClient* Client() const { return client_.get(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LoadPage();

  std::unique_ptr<Ui::Form_Ad> ui_;
  std::unique_ptr<TAdviceClient> client_;
  TAdviceBuffer buffer_;
  std::optional<int32_t> lastCode_;
  std::string captionUrl_;
  QTimer* Timer_Show = nullptr;
};

}  // namespace qerno::info
