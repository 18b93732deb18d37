/*
 * Draws a floating loudspeaker and connects the voice model to the timers, the menu and the speech
 * engine. Two timers drive the model: one at the interval the user sets, one each second. The
 * settings dialog edits the model's own settings object by reference and calls back to Retime, so
 * a saved interval takes effect at once. Showing and hiding the widget is passed on to the model
 * as a flag.
 */
#include "info/ui/voice_price_widget.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "platform/ui/plain_text.h"
#include "quotechannel/login/voice_engine.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/quote_fields.h"
#include "ui_form_voice_price_config.h"

namespace qerno::info {

namespace {
constexpr int kPicture = 44;
}  // namespace

TForm_VoicePriceConfig::TForm_VoicePriceConfig(TVoiceSettings& settings, std::function<void()> applied, QWidget* parent)
    : QDialog(parent), ui_(new Ui::Form_VoicePriceConfig), settings_(settings), applied_(std::move(applied)) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // Titles are taken from index 1 up to and including kVoiceFieldCount. codeType stores the
  // position in the box, not the field number.
  for (int field = 1; field <= kVoiceFieldCount; ++field) {
    ui_->ComboBox_CodeType->addItem(QString::fromStdString(channel::QuoteFieldTitles[static_cast<size_t>(field)]));
  }
  connect(ui_->Button_Save, &QPushButton::clicked, this, [this] { SaveAndApply(); });
  connect(ui_->Button_Exit, &QPushButton::clicked, this, &QDialog::reject);
  settings_.Load();
  LoadSettings();
  // Applies the loaded settings already during construction. For the voice widget this is what
  // first starts Timer_Voice.
  if (applied_) applied_();
}

TForm_VoicePriceConfig::~TForm_VoicePriceConfig() = default;

// Mode 0 selects the instant button and any other value the timed one; SaveAndApply writes back
// only 0 or 1.
void TForm_VoicePriceConfig::LoadSettings() {
  (settings_.mode == 0 ? ui_->Radio_Instant : ui_->Radio_Timed)->setChecked(true);
  ui_->ComboBox_CodeType->setCurrentIndex(settings_.codeType);
  ui_->CheckBox_Name->setChecked(settings_.selName);
  ui_->CheckBox_Type->setChecked(settings_.selType);
  ui_->SpinEdit_Time->setValue(settings_.voiceTime);
}

void TForm_VoicePriceConfig::SaveAndApply() {
  settings_.mode = ui_->Radio_Timed->isChecked() ? 1 : 0;
  settings_.codeType = ui_->ComboBox_CodeType->currentIndex();
  settings_.selName = ui_->CheckBox_Name->isChecked();
  settings_.selType = ui_->CheckBox_Type->isChecked();
  settings_.voiceTime = ui_->SpinEdit_Time->value();
  // Clamped before saving and applying, so the file and the timer both get values within range.
  settings_.Clamp();
  settings_.Save();
  if (applied_) applied_();
}

TForm_VoicepPrice::TForm_VoicepPrice(QWidget* parent) : QWidget(parent) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(kPicture + 5, kPicture + 5);
  setToolTip("语音报价");
  // The engine and its flags are read anew at each call, so the widget can be built before the
  // engine exists.
  model_.Ready = [] { return channel::VoiceEnabled && channel::SpVoice != nullptr; };
  model_.Busy = [] { return channel::VoiceSpeaking; };
  model_.Speak = [](const std::string& text) {
    if (channel::SpVoice) channel::SpVoice->Speak(text);
  };
  N_SelCodeVoicePrice = menu_.addAction("选择当前品种语音报价");
  N_ClsCodeVoicePrice = menu_.addAction("清除选择品种语音报价");
  N_Config = menu_.addAction("设置");
  // Copies the index at the moment of the click; selecting another instrument later does not move
  // the read-out. -1 stands for no chosen instrument.
  connect(N_SelCodeVoicePrice, &QAction::triggered, this, [this] { model_.VoiceCode = channel::CurrentCodeIndex; });
  connect(N_ClsCodeVoicePrice, &QAction::triggered, this, [this] { model_.VoiceCode = -1; });
  connect(N_Config, &QAction::triggered, this, [this] { config_->exec(); });
  // Has no interval yet and is not started here; Retime does both.
  Timer_Voice = new QTimer(this);
  connect(Timer_Voice, &QTimer::timeout, this, [this] { model_.TimedTick(); });
  Timer_VoiceMod1 = new QTimer(this);
  Timer_VoiceMod1->setInterval(1000);
  connect(Timer_VoiceMod1, &QTimer::timeout, this, [this] { model_.PendingTick(); });
  Timer_VoiceMod1->start();
  // Made last because its constructor calls Retime, which needs Timer_Voice. config_ is also
  // declared after model_, so it is destroyed first and its settings reference stays valid.
  config_ = std::make_unique<TForm_VoicePriceConfig>(model_.Settings, [this] { Retime(); }, this);
}

TForm_VoicepPrice::~TForm_VoicepPrice() = default;

// Turns seconds into milliseconds, so 5 becomes 5000. Restarting begins a full new interval, even
// if the old one was nearly over.
void TForm_VoicepPrice::Retime() {
  Timer_Voice->stop();
  Timer_Voice->setInterval(model_.Settings.voiceTime * 1000);  // at most 600,000 s: fits the interval
  Timer_Voice->start();
}

// Runs before each opening because the current instrument may have changed since the last one.
void TForm_VoicepPrice::PreparePopup() {
  N_SelCodeVoicePrice->setText(QString::fromStdString(model_.SelectCaption(channel::CurrentCodeIndex)));
  N_ClsCodeVoicePrice->setText(QString::fromStdString(model_.ClearCaption()));
  N_ClsCodeVoicePrice->setEnabled(model_.ClearEnabled());
}

void TForm_VoicepPrice::Toggle() {
  model_.VoiceOn = !model_.VoiceOn;
  update();
}

void TForm_VoicepPrice::paintEvent(QPaintEvent*) {
  // A loudspeaker, with sound waves while the read-out is on and crossed out while it is off.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(1, 1, kPicture, kPicture);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 30, 30, 220));
  p.drawRoundedRect(box, 8, 8);
  QPainterPath speaker;
  speaker.moveTo(9, 18);
  speaker.lineTo(16, 18);
  speaker.lineTo(25, 10);
  speaker.lineTo(25, 36);
  speaker.lineTo(16, 28);
  speaker.lineTo(9, 28);
  speaker.closeSubpath();
  p.setBrush(model_.VoiceOn ? QColor(255, 215, 0) : QColor(150, 150, 150));
  p.drawPath(speaker);
  p.setBrush(Qt::NoBrush);
  if (model_.VoiceOn) {
    p.setPen(QPen(QColor(255, 215, 0), 2.5));
    // Qt counts arc angles in sixteenths of a degree: from -60 degrees over 120 gives a wave
    // centred on the right-hand side.
    p.drawArc(QRectF(22, 15, 10, 16), -60 * 16, 120 * 16);
    p.drawArc(QRectF(22, 10, 17, 26), -60 * 16, 120 * 16);
  } else {
    p.setPen(QPen(QColor(220, 40, 40), 3));
    p.drawLine(QPointF(29, 16), QPointF(40, 30));
    p.drawLine(QPointF(40, 16), QPointF(29, 30));
  }
}

void TForm_VoicepPrice::mousePressEvent(QMouseEvent* event) { pressedAt_ = event->position().toPoint(); }

// The position is relative to the widget, so the difference from pressedAt_ is the step to move.
// Pressed at (10, 10) with the pointer now at (14, 12), the widget moves by (4, 2), which puts the
// pointer back over (10, 10). A second button held down stops the drag.
void TForm_VoicepPrice::mouseMoveEvent(QMouseEvent* event) {
  setToolTip(platform::PlainAsRich(QString::fromStdString(model_.Hint())));
  // The button must still be down: a lost release never leaves the widget on the pointer.
  if (event->buttons() == Qt::LeftButton) move(pos() + event->position().toPoint() - pressedAt_);
}

void TForm_VoicepPrice::mouseDoubleClickEvent(QMouseEvent*) { Toggle(); }

void TForm_VoicepPrice::contextMenuEvent(QContextMenuEvent* event) {
  PreparePopup();
  menu_.popup(event->globalPos());
}

void TForm_VoicepPrice::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_.Shown = true;
}

void TForm_VoicepPrice::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  model_.Shown = false;
}

// An ignored close event leaves the widget visible. hide() sends no close event, so it still
// works.
void TForm_VoicepPrice::closeEvent(QCloseEvent* event) {
  // Only the main window's tool item hides it.
  event->ignore();
}

}  // namespace qerno::info
