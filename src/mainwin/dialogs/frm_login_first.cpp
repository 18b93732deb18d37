#include "mainwin/dialogs/frm_login_first.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include "platform/ui/bounded_picture.h"
#include "quotechannel/protocol/session_globals.h"
#include "ui_frm_login_first.h"

namespace qerno::mainwin {

namespace {

// The default picture: the product name over a soft band, drawn rather than shipped.
QPixmap DrawnPicture(const QSize& size) {
  QPixmap pixmap(size);
  pixmap.fill(Qt::white);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient band(0, 0, 0, size.height());
  band.setColorAt(0.0, QColor(0xF4, 0xF7, 0xFB));
  band.setColorAt(1.0, QColor(0xD6, 0xE2, 0xF0));
  p.fillRect(QRect(0, 0, size.width(), size.height() - 40), band);
  p.setPen(QColor(0xB0, 0x1E, 0x23));
  QFont title = p.font();
  title.setPointSize(30);
  title.setBold(true);
  p.setFont(title);
  p.drawText(QRect(0, 110, size.width(), 60), Qt::AlignCenter, QStringLiteral("Qerno行情"));
  QFont sub = p.font();
  sub.setPointSize(12);
  sub.setBold(false);
  p.setFont(sub);
  p.setPen(QColor(0x40, 0x40, 0x40));
  p.drawText(QRect(0, 180, size.width(), 30), Qt::AlignCenter, QStringLiteral("期货与证券行情分析"));
  return pixmap;
}

}  // namespace

TfrmLoginFirst::TfrmLoginFirst(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui_(new Ui::frmLoginFirst) {
  ui_->setupUi(this);
  setAttribute(Qt::WA_StyledBackground);
  setWindowOpacity(0.97);  // the form's alpha blending
  ui_->Image1->setPixmap(DrawnPicture(ui_->Image1->size()));
  ui_->Label1->raise();
  // The loading line names pages of the stored layouts.
  ui_->Label1->setTextFormat(Qt::PlainText);
}

TfrmLoginFirst::~TfrmLoginFirst() = default;

bool TfrmLoginFirst::LoadPicture(const std::filesystem::path& file) {
  // A file of the user's folder: only a picture whose header gives a size within the bound
  // is decoded, and a JPEG at the size shown.
  const QImage picture = platform::ReadBoundedPicture(file, kMaxPictureBytes, kMaxPicturePixels, ui_->Image1->size());
  if (picture.isNull()) return false;
  ui_->Image1->setPixmap(QPixmap::fromImage(
      picture.scaled(ui_->Image1->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  return true;
}

void TfrmLoginFirst::SetText(const std::string& text) { ui_->Label1->setText(QString::fromStdString(text)); }

std::string TfrmLoginFirst::Text() const { return ui_->Label1->text().toStdString(); }

void TfrmLoginFirst::Centre() {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  move(area.center() - QPoint(width() / 2, height() / 2));
}

void TfrmLoginFirst::closeEvent(QCloseEvent* event) {
  channel::UdpChannelOpen = false;
  QWidget::closeEvent(event);
}

}  // namespace qerno::mainwin
