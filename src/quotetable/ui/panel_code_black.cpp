/*
 * Shows a fact sheet: a painted caption strip above plain text. The panel is the host of its
 * model, which decides the layout and the texts; the overrides here measure text for it, paint its
 * strip, fill the memo and start its requests. An answer travels from the fetcher to the model's
 * Reply with the kind and ticket it was started with. Each change of width goes to DrawCaptions,
 * since the strip is laid out for one width.
 */
#include "quotetable/ui/panel_code_black.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "platform/ui/plain_text.h"
#include "ui_panel_code_black.h"

namespace qerno::quotetable {
namespace {

// Measuring and painting share this font, so a width the model got from TextWidth holds for the
// drawn text. Qt refuses point sizes of zero or less, hence the lower bound of 1.
QFont StripFont(int32_t pointSize, bool bold) {
  QFont font(QStringList{"宋体", "Noto Sans CJK SC"});
  font.setPointSize(std::max(pointSize, 1));
  font.setBold(bold);
  return font;
}

// Red sits in the low byte: 0x0000FF gives pure red and 0xFF0000 pure blue.
QColor FromBgr(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

TPanel_CodeBlack::TPanel_CodeBlack(QWidget* parent, int timeoutMs)
    : QWidget(parent),
      ui_(new Ui::Panel_CodeBlack),
      model_(*this),
      fetcher_([this](TCodeBlackModel::TRequest kind, uint64_t ticket,
                      const std::string& body) { model_.Reply(kind, ticket, body); },
               timeoutMs) {
  ui_->setupUi(this);
  ui_->Image_CodeBlack_Cap->installEventFilter(this);
  model_.ReadBaseUrl();
}

// Defined here because the unique_ptr needs the complete Ui class to delete it. Members go in
// reverse order, so the fetcher is destroyed before the model its callback uses.
TPanel_CodeBlack::~TPanel_CodeBlack() = default;

QWidget* TPanel_CodeBlack::CaptionImage() const { return ui_->Image_CodeBlack_Cap; }

QString TPanel_CodeBlack::MemoText() const { return ui_->Memo_CodeBlack->toPlainText(); }

void TPanel_CodeBlack::Toggle(const std::string& displayName) {
  if (isVisible()) {
    hide();
    return;
  }
  show();
  raise();
  // Needed even after show(): a panel whose size has not changed gets no resize event that would
  // draw the strip.
  model_.DrawCaptions(width());
  model_.ShowFor(displayName);
}

void TPanel_CodeBlack::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  model_.DrawCaptions(width());
}

bool TPanel_CodeBlack::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->Image_CodeBlack_Cap && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    model_.CaptionMouseUp(mouse->button() == Qt::RightButton, at.x(), at.y());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

int32_t TPanel_CodeBlack::TextWidth(const std::string& utf8, int32_t pointSize, bool bold) const {
  return QFontMetrics(StripFont(pointSize, bold)).horizontalAdvance(QString::fromStdString(utf8));
}

void TPanel_CodeBlack::CaptionsChanged() {
  const TCaptionStrip& strip = model_.Strip();
  // A pixmap without width is null and cannot be painted on.
  if (strip.Width <= 0) return;
  QPixmap image(strip.Width, strip.Height);
  image.fill(Qt::black);
  QPainter painter(&image);
  const QFont titleFont = StripFont(strip.TitleSize, true);
  painter.setFont(titleFont);
  painter.setPen(FromBgr(strip.TitleColor));
  painter.drawText(QRect(0, 0, strip.TitleWidth + 4, strip.Height), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(strip.TitleText));
  // Flat caps end the lines exactly at their end points; the default square cap would run half a
  // pen width further.
  QPen pen(Qt::yellow, kCaptionPen);
  pen.setCapStyle(Qt::FlatCap);
  painter.setPen(pen);
  const int p = kCaptionPen;
  painter.drawLine(strip.TitleWidth, 0, strip.TitleWidth, strip.Height);
  painter.drawLine(strip.TitleWidth, strip.Middle, strip.Width, strip.Middle);
  // Raised by half the pen, so the line's thickness stays inside the image.
  painter.drawLine(0, strip.Height - p / 2, strip.Width, strip.Height - p / 2);
  // Four lines part the five topic columns. With a title width of 100, a pen of 2 and buttons of
  // 60 they stand at 162, 224, 286 and 348.
  for (int k = 1; k <= 4; ++k) {
    const int x = strip.TitleWidth + k * (p + strip.ButtonWidth);
    painter.drawLine(x, 0, x, strip.Height);
  }
  painter.setFont(StripFont(strip.TopicSize, false));
  for (int r = 0; r < 2; ++r) {
    for (int k = 0; k < 5; ++k) {
      const TTopicRect& rect = model_.TopicRect(r, k);
      painter.setPen(FromBgr(model_.TopicColor(r, k)));
      const QRect box(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
      painter.drawText(box, (strip.Centred[r][k] ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter,
                       QString::fromStdString(strip.ShownNames[r][k]));
    }
  }
  // The painter must let go of the pixmap before the label takes it.
  painter.end();
  ui_->Image_CodeBlack_Cap->setFixedHeight(strip.Height);
  ui_->Image_CodeBlack_Cap->setPixmap(image);
}

void TPanel_CodeBlack::MemoChanged() {
  // The fact sheet is the server's text: cut as an article is.
  ui_->Memo_CodeBlack->setPlainText(platform::ShownArticle(QString::fromStdString(model_.MemoText())));
}

void TPanel_CodeBlack::StartRequest(TCodeBlackModel::TRequest kind, const std::string& url, uint64_t ticket) {
  fetcher_.Start(kind, url, ticket);
}

}  // namespace qerno::quotetable
