/*
 * Shows a small notice window and lends its label, visibility and timer to a model that decides
 * what happens. Timer ticks and both button clicks go straight to the model, which acts back
 * through the view methods here.
 */
#include "quotechannel/ui/form_clew.h"

#include <QGuiApplication>
#include <QScreen>

#include "ui_form_clew.h"

namespace qerno::channel {

TForm_Clew::TForm_Clew(QWidget* mainWindow, std::function<void()> request)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui_(new Ui::Form_Clew),
      mainWindow_(mainWindow),
      model_(*this, std::move(request)) {
  ui_->setupUi(this);
  setWindowTitle(kClewCaption);
  ui_->Label_Clew->setText(kClewText);
  timer_.setInterval(kClewTimerMs);
  connect(&timer_, &QTimer::timeout, this, [this] { model_.TimerTick(); });
  connect(ui_->SpeedButton_Run, &QPushButton::clicked, this, [this] { model_.RunNowClick(); });
  connect(ui_->SpeedButton_Exit, &QPushButton::clicked, this, [this] { model_.NotNowClick(); });
}

// Defaulted here, where Ui::Form_Clew is a complete type, as the unique_ptr needs to delete it.
TForm_Clew::~TForm_Clew() = default;

void TForm_Clew::SetTimeText(const std::string& text) {
  ui_->Label_Time->setText(QString::fromStdString(text));
  ui_->Label_Time->show();
}

void TForm_Clew::ShowNotice() {
  // Must precede the move, which uses the final width and height: a 300x100 notice over a 1200x800
  // area at (100, 50) lands at (1000, 750).
  adjustSize();
  QRect area;
  if (mainWindow_) {
    area = QRect(mainWindow_->mapToGlobal(QPoint(0, 0)), mainWindow_->size());
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  move(area.x() + area.width() - width(), area.y() + area.height() - height());
  show();
}

void TForm_Clew::SetTimerEnabled(bool enabled) {
  if (enabled) {
    timer_.start();
  } else {
    timer_.stop();
  }
}

}  // namespace qerno::channel
