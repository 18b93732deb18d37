/*
 * Shows a local page, a clickable caption and the trade advice for the instrument in focus. Advice
 * reaches the panel by two paths: a timer notices that the focus changed, sends a request and
 * shows the file already on disk, while arriving bytes are cut into frames, stored as files and
 * shown if they belong to the focused instrument. Both paths end in ShowAdvice, which reads the
 * file. `lastCode_` links the timer with the feed's connect handler, which repeats the request for
 * that instrument.
 */
#include "info/ui/form_ad.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/gui_thread.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "platform/ui/plain_text.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/string_helpers.h"
#include "ui_form_ad.h"

namespace qerno::info {

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }
constexpr char kPageFile[] = "ADHtml.Html";
constexpr size_t kMaxPageBytes = 1 << 20;
// A page file this short holds the address of the page instead.
constexpr size_t kLongestAddress = 99;

// Gates both links clicked in the page and the caption's address, so other schemes, such as file,
// are not handed to the desktop.
bool IsWebAddress(const QUrl& url) { return url.isValid() && (url.scheme() == "http" || url.scheme() == "https"); }
}  // namespace

TForm_Ad::TForm_Ad(QWidget* parent) : QWidget(parent), ui_(new Ui::Form_Ad) {
  ui_->setupUi(this);
  // The feed's advice and the caption of SiteInfo.ini show as they stand.
  platform::MakeLabelsPlain(this);
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // Presses and releases on the caption are caught in eventFilter, which turns a release into
  // CaptionClicked.
  ui_->Panel_AD->installEventFilter(this);
  connect(ui_->WebBrowser_AD, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
    if (IsWebAddress(url)) QDesktopServices::openUrl(url);
  });

  const platform::IniFile site = channel::SiteInfoFile();
  const std::string host(channel::TrimText(site.ReadString(channel::kSystemSection, "JyInfo_IP", "")));
  const int port = site.ReadInteger(channel::kSystemSection, "JyInfo_Port", kDefaultAdvicePort);
  const std::string caption = site.ReadString(channel::kSystemSection, "ADFormPanel_CAP", "");
  captionUrl_ = site.ReadString(channel::kSystemSection, "ADFormPanel_CAP_URL", "");
  ui_->Panel_AD->setText(Q(caption));
  ui_->Panel_AD->setVisible(!caption.empty());
  ui_->Panel_AD_TXT->setVisible(!host.empty());
  ui_->Panel_AD_Show->setVisible(false);
  // The range check comes before the cast to 16 bits, which would turn 65536 into 0. Without a
  // host or a valid port there is no client, so other code tests `client_` before sending.
  if (!host.empty() && port > 0 && port <= 65535) {
    client_ = std::make_unique<TAdviceClient>(
        host, static_cast<uint16_t>(port), [](std::function<void()> fn) { platform::PostToGui(std::move(fn)); },
        [this](const std::string& bytes) { Received(bytes); },
        // A feed that comes (back) is asked for the instrument in focus at once.
        [this] {
          // `lastCode_` is empty until the first tick with the advice panel in use. A feed that
          // connects earlier sends nothing here, and that tick makes the request.
          if (const std::optional<std::string> code = lastCode_ ? AdviceCode(*lastCode_) : std::nullopt; code && client_) {
            client_->Send(AdviceRequest(*code));
          }
        });
  }
  LoadPage();

  Timer_Show = new QTimer(this);
  Timer_Show->setInterval(100);
  connect(Timer_Show, &QTimer::timeout, this, [this] { ShowTick(); });
  Timer_Show->start();
}

// Defined here because `Ui::Form_Ad` is only declared in the header, and its `unique_ptr` needs
// the complete type to delete it.
TForm_Ad::~TForm_Ad() = default;

void TForm_Ad::LoadPage() {
  const std::optional<std::string> bytes = platform::ReadWholeFile(platform::AppPath(kPageFile), kMaxPageBytes);
  if (!bytes) {
    Tag = -99;
    return;
  }
  // Bytes that are not valid UTF-8 are taken as GBK.
  const std::string text = platform::IsValidUtf8(*bytes) ? *bytes : platform::GbkToUtf8(*bytes);
  // Its length as lines, each with a CR LF after it.
  size_t length = 0;
  // Either line ending counts as two, and so does a missing last one: "ab\r\ncd" gives 2+2 for
  // each line, 8 in all. Lengths are bytes of the UTF-8 text.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const size_t cut = end > start && text[end - 1] == '\r' ? end - 1 : end;
    length += cut - start + 2;
    start = end + 1;
  }
  if (length > kLongestAddress) {
    // No browser engine here: the page shows as rich text, its links open outside, and it
    // reads no file beside its own folder.
    ui_->WebBrowser_AD->ShowPage(platform::AppPath(kPageFile), Q(text));
    return;
  }
  // A short page that is not a web address leaves the browser as it was. The address is escaped
  // because it is placed inside HTML.
  const QUrl url(Q(std::string(channel::TrimText(text))));
  if (IsWebAddress(url)) {
    ui_->WebBrowser_AD->setHtml("<a href=\"" + url.toString().toHtmlEscaped() + "\">" + url.toString().toHtmlEscaped() +
                                "</a>");
  }
}

bool TForm_Ad::ShowAdvice(const std::filesystem::path& file) {
  const std::optional<TAdvice> advice = ReadAdvice(file);
  // The file is read before any label is touched, so a failed read cannot leave the panel half
  // filled.
  if (!advice) return false;
  ui_->Label_Date->setText(Q(advice->date));
  ui_->Label_Time->setText(Q(advice->time));
  ui_->Label_JY_TYPE->setText(Q(advice->text));
  switch (AdviceColour(advice->text)) {
    case TAdviceColour::kRed: ui_->Label_JY_TYPE->setStyleSheet("color: red;"); break;
    case TAdviceColour::kGreen: ui_->Label_JY_TYPE->setStyleSheet("color: lime;"); break;
    case TAdviceColour::kUnchanged: break;
  }
  ui_->Label_JY_NUM->setText(Q(StrengthMarks(advice->strength)));
  ui_->Label_MbPrice->setText(Q(advice->target));
  ui_->Label_PcPrice->setText(Q(advice->stopLoss));
  return true;
}

// `isHidden` looks at the panel's own state, so a panel switched on counts as shown even while the
// strip around it is hidden.
bool TForm_Ad::AdviceShown() const { return !ui_->Panel_AD_Show->isHidden(); }

void TForm_Ad::ShowTick() {
  if (ui_->Panel_AD_TXT->isHidden()) return;
  const int32_t code = channel::CurrentCodeIndex;
  if (lastCode_ == code) return;
  // Stored before anything else is tried, so each change of focus is handled once, and later ticks
  // return at the comparison. Advice that arrives afterwards is shown by Received.
  lastCode_ = code;
  const std::optional<std::string> text = AdviceCode(code);
  // No instrument in focus: nothing to ask for.
  if (!text) {
    ui_->Panel_AD_Show->setVisible(false);
    ui_->Label_NoAdvice->setVisible(true);
    return;
  }
  if (client_) client_->Send(AdviceRequest(*text));
  const std::filesystem::path file = AdviceFile(platform::ExeFolder(), *text);
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    ui_->Panel_AD_Show->setVisible(false);
    ui_->Label_NoAdvice->setVisible(true);
  } else if (ShowAdvice(file)) {
    ui_->Panel_AD_Show->setVisible(true);
    ui_->Label_NoAdvice->setVisible(false);
  }
}

void TForm_Ad::Received(const std::string& bytes) {
  // A chunk need not end where a frame ends, so the bytes pass through `buffer_` and only the
  // frames it gives out are handled.
  buffer_.Append(bytes);
  const std::optional<std::string> focused = AdviceCode(channel::CurrentCodeIndex);
  for (const std::string& frame : buffer_.TakeFrames()) {
    const std::optional<std::string> code = StoreAdviceFrame(frame, platform::ExeFolder());
    // Frames for other instruments have been stored by now, and ShowTick finds their files when
    // the focus moves there. With no instrument in focus `focused` is empty, so nothing is shown.
    if (!code || code != focused) continue;
    if (ShowAdvice(AdviceFile(platform::ExeFolder(), *code))) {
      ui_->Panel_AD_Show->setVisible(true);
      ui_->Label_NoAdvice->setVisible(false);
    }
  }
}

void TForm_Ad::CaptionClicked() {
  const int32_t code = channel::CurrentCodeIndex;
  if (captionUrl_.empty() || code < 0 || code >= channel::CodeCount || !channel::IsValidCodeIndex(code)) return;
  const channel::TCodeEntry& entry = channel::CodeTable[static_cast<size_t>(code)];
  const std::string id(channel::TrimText(platform::FixedField(entry.Code, sizeof entry.Code)));
  if (id.empty()) return;
  // The code is percent-encoded so that none of its characters can change the structure of the
  // address. Strict parsing makes a malformed address invalid instead of repairing it.
  const QUrl url(Q(captionUrl_ + platform::PercentEncode(id)), QUrl::StrictMode);
  if (IsWebAddress(url)) QDesktopServices::openUrl(url);
}

void TForm_Ad::closeEvent(QCloseEvent* event) {
  // The strip lives as long as the program; only the main window hides it.
  event->ignore();
}

bool TForm_Ad::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->Panel_AD) {
    if (event->type() == QEvent::MouseButtonPress) {
      ui_->Panel_AD->setFrameShadow(QFrame::Sunken);
    } else if (event->type() == QEvent::MouseButtonRelease) {
      ui_->Panel_AD->setFrameShadow(QFrame::Raised);
      CaptionClicked();
    }
  }
  // The event is passed on, so the caption still gets its own mouse handling.
  return QWidget::eventFilter(watched, event);
}

}  // namespace qerno::info
