/*
 * Builds the about box: a painted background, the credit lines in a ticker or a plain label, and a
 * contact label that behaves like a link. The constructor puts an event filter on the label and
 * the picture, and the filter passes their mouse events to the handler methods. Pointing at the
 * label turns it red, moving over the picture turns it back, and releasing the button opens the
 * address. Showing and hiding the dialog switch the scrolling on and off.
 */
#include "mainwin/dialogs/frm_about.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "ui_frm_about.h"

namespace qerno::mainwin {

namespace {

// The picture behind the text: drawn, not shipped.
QPixmap AboutPicture(const QSize& size) {
  // A new QPixmap has undefined content; the gradient covers all of it, and the grey strip is then
  // painted over the bottom 44 pixels. At a height of 300 the strip starts at y = 256.
  QPixmap pixmap(size);
  QPainter p(&pixmap);
  QLinearGradient band(0, 0, 0, size.height());
  band.setColorAt(0.0, QColor(0x1B, 0x3A, 0x5C));
  band.setColorAt(1.0, QColor(0x0B, 0x18, 0x2A));
  p.fillRect(QRect(QPoint(0, 0), size), band);
  p.fillRect(QRect(0, size.height() - 44, size.width(), 44), QColor(0xEE, 0xEE, 0xEE));
  return pixmap;
}

}  // namespace

const std::vector<std::string>& AboutCreditLines() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<std::string> lines{
      "Qerno行情分析系统真诚为大家提供：",
      "",
      "   行情速度快，与场内相差无几，",
      "      比常用的卫星传输的行情速度快3-7秒。",
      "",
      "   全天候支持各类国内外行情：外汇，期货，股票等",
      "",
      "   可以自定分割定义页面组合",
      "",
      "   强大的分析功能，准确的显示日线，周线，月线，季线，年线",
      "   1，3，5，10，15，30，60，120分钟线，",
      "   各种线根据实时行情动态刷新",
      "",
      "   提供交易统计功能，直观的显示每个价位的详细资料",
      "   支持语音报价功能",
      "",
      "   具备价格预警功能，可以理论上无限制的设定报警行情，",
      "   支持语音报警",
      "   ",
      "   支持自己定义分析指标，可以自己设定指标参数，",
      "    指标组合，写图形公式等",
      "   ",
      "",
      "   感谢阁下使用本公司软件！",
  };
  return lines;
}

std::optional<QUrl> ContactAddress(const QString& text) {
  // One search finds both schemes, since "https" begins with "http". Whatever precedes the match
  // is dropped, but everything after it is taken as part of the address, so the address has to
  // come last in the text.
  const int at = text.indexOf(QStringLiteral("http"), 0, Qt::CaseInsensitive);
  if (at < 0) return std::nullopt;
  const QUrl url(text.mid(at).trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // The search also hits words that merely begin with "http", so the parsed scheme is compared
  // exactly and a host is required.
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) return std::nullopt;
  return url;
}

TfrmAbout::TfrmAbout(bool fileMode, QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::frmAbout>()) {
  ui_->setupUi(this);
  setWindowTitle(QString::fromUtf8(kAboutCaption));
  OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  ui_->Image_About->setPixmap(AboutPicture(ui_->Image_About->size()));
  ui_->Label_Cap->setText(QString::fromUtf8(kAboutContact));
  ui_->Label_Cap->setAttribute(Qt::WA_TranslucentBackground);
  if (fileMode) {
    // Set on the dialog, so child widgets without a colour of their own inherit it.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::darkGreen);
    setPalette(palette);
  }
  QStringList lines;
  for (const std::string& line : AboutCreditLines()) lines << QString::fromStdString(line);
  creditText_ = lines.join('\n');

  // The ticker of the quote table when one is registered, else the lines as they stand.
  auto* box = new QVBoxLayout(ui_->CoolScrollingText1);
  box->setContentsMargins(0, 0, 0, 0);
  if (const TTickerFactory& factory = TickerFactory()) {
    ticker_ = factory(ui_->CoolScrollingText1);
  }
  // Tests the widget, not the factory: a factory that returns no widget leads to the plain label
  // too.
  if (ticker_.Widget != nullptr) {
    box->addWidget(ticker_.Widget);
    if (ticker_.SetText) ticker_.SetText(creditText_);
  } else {
    auto* label = new QLabel(creditText_, ui_->CoolScrollingText1);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet("color: #F0F0F0;");
    box->addWidget(label);
  }
  ui_->Label_Cap->installEventFilter(this);
  ui_->Image_About->installEventFilter(this);
}

TfrmAbout::~TfrmAbout() = default;

void TfrmAbout::SetScrolling(bool on) {
  // Kept even without a ticker, so Scrolling() is true while the dialog shows the plain label.
  scrolling_ = on;
  if (ticker_.SetActive) ticker_.SetActive(on);
}

void TfrmAbout::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Done on each showing, so the box follows a main window that has moved; without a parent the
  // position is left alone.
  if (QWidget* main = parentWidget()) move(main->geometry().center() - rect().center());
  SetScrolling(true);
}

void TfrmAbout::hideEvent(QHideEvent* event) {
  SetScrolling(false);
  QDialog::hideEvent(event);
}

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->Label_Cap) {
    // Without mouse tracking a widget gets move events only while a button is held, so Enter is
    // what catches a plain hover.
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) Label_CapMouseMove();
    if (event->type() == QEvent::MouseButtonPress) Label_CapMouseDown();
    if (event->type() == QEvent::MouseButtonRelease) Label_CapMouseUp();
  } else if (watched == ui_->Image_About && event->type() == QEvent::MouseMove) {
    Image_AboutMouseMove();
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmAbout::Label_CapMouseMove() { ui_->Label_Cap->setStyleSheet("color: red;"); }

void TfrmAbout::Image_AboutMouseMove() { ui_->Label_Cap->setStyleSheet(QString()); }

void TfrmAbout::Label_CapMouseDown() {
  QFont font = ui_->Label_Cap->font();
  // 9 points while pressed and 10 after release make the label appear to give way under the click.
  font.setPointSize(9);
  ui_->Label_Cap->setFont(font);
}

void TfrmAbout::Label_CapMouseUp() {
  QFont font = ui_->Label_Cap->font();
  font.setPointSize(10);
  ui_->Label_Cap->setFont(font);
  // The address is read from the label's present text. OpenUrl is tested because it is public and
  // may have been emptied, and calling an empty std::function throws.
  if (const auto url = ContactAddress(ui_->Label_Cap->text()); url && OpenUrl) OpenUrl(*url);
}

}  // namespace qerno::mainwin
