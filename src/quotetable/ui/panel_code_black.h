#pragma once
// The fact sheet on screen: the caption strip painted from the model's layout and the
// topic text below it; requests go through the fetcher, so the GUI never waits.
#include <QWidget>

#include <memory>

#include "quotetable/code_black.h"
#include "quotetable/fact_sheet_fetcher.h"

namespace Ui {
class Panel_CodeBlack;
}

namespace qerno::quotetable {

class TPanel_CodeBlack : public QWidget, private TCodeBlackModel::Host {
  Q_OBJECT

 public:
  // Reads the base URL of the program folder's "SiteInfo.ini".
  explicit TPanel_CodeBlack(QWidget* parent = nullptr, int timeoutMs = kFactSheetTimeoutMs);
  ~TPanel_CodeBlack() override;

  TCodeBlackModel& Model() { return model_; }
  // The main window's fact-sheet command: hides a visible panel, else shows the sheet of
  // an instrument (its display name, UTF-8).
  void Toggle(const std::string& displayName);
  QString MemoText() const;
  QWidget* CaptionImage() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // TCodeBlackModel::Host
  int32_t TextWidth(const std::string& utf8, int32_t pointSize, bool bold) const override;
  void CaptionsChanged() override;
  void MemoChanged() override;
  void StartRequest(TCodeBlackModel::TRequest kind, const std::string& url, uint64_t ticket) override;

  std::unique_ptr<Ui::Panel_CodeBlack> ui_;
  TCodeBlackModel model_;
  TFactSheetFetcher fetcher_;
};

}  // namespace qerno::quotetable
