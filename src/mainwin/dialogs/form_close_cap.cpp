#include "mainwin/dialogs/form_close_cap.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QTextBrowser>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/store/history_files.h"
#include "platform/ui/plain_text.h"
#include "ui_form_close_cap.h"

namespace qerno::mainwin {

namespace {

// Pages shorter than this hold an address instead.
constexpr qsizetype kMinPageChars = 100;
// Nobody writes an exit page this long; more is not read.
constexpr qint64 kMaxPageBytes = 1 << 20;

bool IsWebUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

}  // namespace

TCloseHtml ReadCloseHtml(const std::filesystem::path& file) {
  TCloseHtml out;
  std::error_code error;
  // Only a plain file is opened: a pipe in its place would hold the exit for ever.
  if (!std::filesystem::is_regular_file(file, error)) return out;
  const std::string bytes = channel::ReadFileHead(file, static_cast<size_t>(kMaxPageBytes));
  const QString text = QString::fromStdString(platform::GbkToUtf8(bytes));
  out.file = file;
  if (text.size() >= kMinPageChars) {
    out.kind = TCloseHtmlKind::kPage;
  } else {
    out.kind = TCloseHtmlKind::kAddress;
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (IsWebUrl(url)) out.address = url;
  }
  return out;
}

TForm_Close_Cap::TForm_Close_Cap(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::Form_Close_Cap>()) {
  ui_->setupUi(this);
  // The question names the system as "SiteInfo.ini" calls it.
  platform::MakeLabelsPlain(this);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  connect(ui_->Button_Yes, &QPushButton::clicked, this, [this] { Button_YesClick(ui_->Button_Yes); });
  connect(ui_->Button_No, &QPushButton::clicked, this, [this] { Button_YesClick(ui_->Button_No); });
  // The page's links open only as web addresses, in the desktop's browser.
  connect(ui_->WebBrowser_Close, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    if (IsWebUrl(url) && OpenUrl) OpenUrl(url);
  });
  resize(406, 200);
}

TForm_Close_Cap::~TForm_Close_Cap() = default;

void TForm_Close_Cap::Prepare(const std::string& text) {
  const TCloseHtml html = ReadCloseHtml(platform::AppPath("CloseHtml.Html"));
  switch (html.kind) {
    case TCloseHtmlKind::kPage:
      ui_->Panel2->show();
      ui_->WebBrowser_Close->show();
      // A local page: it and what it names are read from its own folder only, and nothing
      // in it runs.
      ui_->WebBrowser_Close->ShowPage(html.file);
      break;
    case TCloseHtmlKind::kAddress:
      // A remote page is not fetched here: its address is offered as a link instead.
      if (html.address.isValid()) {
        ui_->WebBrowser_Close->setHtml(QStringLiteral("<a href=\"%1\">%2</a>")
                                           .arg(QString::fromUtf8(html.address.toEncoded()),
                                                html.address.toDisplayString().toHtmlEscaped()));
      } else {
        ui_->WebBrowser_Close->clear();
      }
      break;
    case TCloseHtmlKind::kNone:
      if (!ui_->Panel2->isHidden()) {
        const int browserHeight = ui_->Panel2->maximumHeight();
        ui_->Panel2->hide();
        ui_->WebBrowser_Close->hide();
        resize(width(), std::max(height() - browserHeight, 1));
      }
      break;
  }
  answer_ = false;
  // The question names the program by a caption of its settings file: shown as it stands,
  // cut, in a label that wraps.
  ui_->Label_Show->setText(platform::ShownText(QString::fromStdString(text)));
}

bool TForm_Close_Cap::AskToClose(const std::string& text) {
  Prepare(text);
  if (QWidget* main = parentWidget()) move(main->geometry().center() - rect().center());
  exec();
  return answer_;
}

void TForm_Close_Cap::Button_YesClick(QObject* sender) {
  if (auto* button = qobject_cast<QPushButton*>(sender)) {
    const QVariant tag = button->property("tag");
    if (tag.isValid() && (tag.toInt() == 0 || tag.toInt() == 1)) answer_ = tag.toInt() == 1;
  }
  done(answer_ ? QDialog::Accepted : QDialog::Rejected);
}

}  // namespace qerno::mainwin
