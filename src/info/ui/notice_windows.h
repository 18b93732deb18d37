#pragma once
// The passive windows other parts fill: 系统信息 (a text notice whose web addresses open
// when the caller allows links, closed by Esc in its text or by its button), 信息 (a notice
// that is a web address) and the banner shown while the program download runs. No browser
// engine: the web dialog offers the address as a link that opens in the desktop's browser,
// and only http and https ever open.
#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QUrl;

namespace Ui {
class frmNotify;
class frmWebDialog;
class frmDownload;
}

namespace qerno::info {

class TfrmNotify : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmNotify(QWidget* parent = nullptr);
  ~TfrmNotify() override;
  // The caller's fill: caption, text, and whether its web addresses open.
  void Fill(const std::string& caption, const std::string& text, bool linksEnabled);
  Ui::frmNotify& Form() { return *ui_; }
  // Opens a clicked link (the desktop's opener unless a test replaces it).
  std::function<void(const QUrl&)> OpenLink;
  void LinkClicked(const QUrl& url);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<Ui::frmNotify> ui_;
  bool linksEnabled_ = false;
};

class TfrmWebDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmWebDialog(QWidget* parent = nullptr);
  ~TfrmWebDialog() override;
  // The notice text taken as an address: shown as a link when it is http or https.
  void Navigate(const std::string& address);
  Ui::frmWebDialog& Form() { return *ui_; }

 private:
  std::unique_ptr<Ui::frmWebDialog> ui_;
};

class TfrmDownload : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmDownload(QWidget* parent = nullptr);
  ~TfrmDownload() override;
  Ui::frmDownload& Form() { return *ui_; }

 private:
  std::unique_ptr<Ui::frmDownload> ui_;
};

}  // namespace qerno::info
