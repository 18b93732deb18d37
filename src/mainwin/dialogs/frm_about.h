#pragma once
// TfrmAbout: the about box, with the credit lines scrolling on the ticker and the maker's
// contact line, whose web address opens in the desktop's browser.
#include <QDialog>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mainwin/window_hooks.h"

namespace Ui {
class frmAbout;
}

namespace qerno::mainwin {

inline constexpr const char* kAboutCaption = "Qerno行情分析系统(版本1.95-20081029-09:53)";
inline constexpr const char* kAboutContact = "Qerno软件  电话：400-000-0000  网址：https://www.qerno.example";
const std::vector<std::string>& AboutCreditLines();

// The web address in a contact line: from its scheme to the end, taken only when it is an
// http or https address with a host.
std::optional<QUrl> ContactAddress(const QString& text);

class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  // FormCreate; fileMode (FileSYSMode) paints the text green.
  explicit TfrmAbout(bool fileMode, QWidget* parent = nullptr);
  ~TfrmAbout() override;
  Ui::frmAbout& Form() { return *ui_; }

  // How an address is opened; by default the desktop's URL opener.
  std::function<void(const QUrl&)> OpenUrl;
  // The ticker's text (the credit lines) and whether it scrolls.
  const QString& CreditText() const { return creditText_; }
  bool Scrolling() const { return scrolling_; }

  void Label_CapMouseMove();
  void Image_AboutMouseMove();
  void Label_CapMouseDown();
  void Label_CapMouseUp();

 protected:
  void showEvent(QShowEvent* event) override;  // FormActivate
  void hideEvent(QHideEvent* event) override;  // FormClose
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetScrolling(bool on);

  std::unique_ptr<Ui::frmAbout> ui_;
  TStatusTicker ticker_;
  QString creditText_;
  bool scrolling_ = false;
};

}  // namespace qerno::mainwin
