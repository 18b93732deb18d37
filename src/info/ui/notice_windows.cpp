/*
 * Shows three small windows that hold text or links but start no work of their own. The caller
 * passes server text to Fill or Navigate, which turn it into HTML for a QTextBrowser. A click
 * comes back through anchorClicked, passes the web-address test, and ends at the desktop's browser
 * while the shown text stays in place. The download banner only sets up its window style and
 * leaves showing and hiding to its owner.
 */
#include "info/ui/notice_windows.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QUrl>

#include "info/ui/news_windows.h"
#include "platform/shown_text.h"
#include "ui_frm_download.h"
#include "ui_frm_notify.h"
#include "ui_frm_web_dialog.h"

namespace qerno::info {

namespace {
bool IsWebAddress(const QUrl& url) { return url.isValid() && (url.scheme() == "http" || url.scheme() == "https"); }
}  // namespace

TfrmNotify::TfrmNotify(QWidget* parent) : QDialog(parent), ui_(new Ui::frmNotify) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  OpenLink = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  // A QTextBrowser follows a clicked link itself unless its slot calls setSource. The empty
  // address stops that navigation and leaves the notice on screen.
  connect(ui_->RxRichEdit1, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    LinkClicked(url);
    ui_->RxRichEdit1->setSource(QUrl());
  });
  ui_->RxRichEdit1->installEventFilter(this);
  // Without a window manager the window has no title bar to close it by.
  connect(ui_->Button1, &QPushButton::clicked, this, &QWidget::close);
}

TfrmNotify::~TfrmNotify() = default;

// linksEnabled does not reach the markup. It is stored and tested only at the click, so the last
// Fill decides for the text on screen.
void TfrmNotify::Fill(const std::string& caption, const std::string& text, bool linksEnabled) {
  setWindowTitle(QString::fromStdString(caption));
  linksEnabled_ = linksEnabled;
  ui_->RxRichEdit1->setHtml(PlainTextWithLinks(QString::fromStdString(text)));
}

void TfrmNotify::LinkClicked(const QUrl& url) {
  // The notice comes from the server: only web pages open, and only when the caller allows.
  if (linksEnabled_ && IsWebAddress(url) && OpenLink) OpenLink(url);
}

// Returning true stops Esc from reaching the text browser. Other events go on to QDialog.
bool TfrmNotify::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->RxRichEdit1 && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    close();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

TfrmWebDialog::TfrmWebDialog(QWidget* parent) : QDialog(parent), ui_(new Ui::frmWebDialog) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  connect(ui_->Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->WebBrowser1, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    if (IsWebAddress(url)) QDesktopServices::openUrl(url);
    ui_->WebBrowser1->setSource(QUrl());
  });
}

TfrmWebDialog::~TfrmWebDialog() = default;

void TfrmWebDialog::Navigate(const std::string& address) {
  // Strict parsing makes a sentence or an address with an inner space invalid, and the page is
  // then left empty.
  const QUrl url(QString::fromStdString(address).trimmed(), QUrl::StrictMode);
  // An address longer than a reader reads is no address a page gives.
  if (!IsWebAddress(url) || address.size() > platform::kMaxShownChars) {
    ui_->WebBrowser1->clear();
    return;
  }
  // Escaping keeps the address inside the href quotes: a=1&b=2 is written as a=1&amp;b=2 and read
  // back unchanged.
  const QString text = url.toString().toHtmlEscaped();
  ui_->WebBrowser1->setHtml("<p><a href=\"" + text + "\">" + text + "</a></p>");
}

TfrmDownload::TfrmDownload(QWidget* parent) : QWidget(parent), ui_(new Ui::frmDownload) {
  ui_->setupUi(this);
  // Qt::Tool turns the child widget into a window of its own, which still belongs to its parent.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

TfrmDownload::~TfrmDownload() = default;

}  // namespace qerno::info
