/*
 * Shows a text model as a ticker: the model keeps the lines, the options and the scroll offset,
 * and calls back into this widget for repaints, timing and text size. Steps come from a QTimer, or
 * from the frame pacer when the interval is shorter than a frame, and both end in Step. Step
 * advances the model, then either shifts the pixels already on screen or asks for a full paint. A
 * single line moving sideways on a plain background is painted from a cached picture; everything
 * else is laid out at each paint.
 */
#include "quotetable/ui/scrolling_text_view.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPaintEvent>
#include <QShortcut>

#include <cstdlib>

namespace qerno::quotetable {
namespace {

// Joins the lines with newlines and adds one space at the end. Measuring, painting and the cache
// key all take the text from here, so they must keep doing so to agree on its width.
QString Shown(const TCoolScrollingTextModel& model) {
  QString text;
  const auto& lines = model.Strings();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += QString::fromStdString(lines[i]);
  }
  return text + ' ';
}

}  // namespace

TCoolScrollingText::TCoolScrollingText(QWidget* parent) : QWidget(parent), model_(*this) {
  resize(97, 15);
  SyncOpaque();
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    platform::TFramePacer::JoinFrameDueWithin(timer_.interval());
    Step(1);
  });
  pacer_ = new platform::TFramePacer(this, [this] {
    // A frame asked for before the ticker stopped takes no step.
    if (!pacer_->Steady()) return;
    if (const int32_t steps = StepsDue(); steps > 0) Step(steps);
  });
  SyncTimer(false, model_.Interval());
  // The signal carries only the new name. name_ holds the previous one for the model to compare,
  // and is therefore updated last.
  connect(this, &QObject::objectNameChanged, this, [this](const QString& name) {
    if (model_.Renamed(name_.toStdString(), name.toStdString())) AdjustBounds();
    name_ = name;
  });
}

// Both sources of steps are stopped while the model they advance still exists.
TCoolScrollingText::~TCoolScrollingText() {
  timer_.stop();
  pacer_->SetSteady(false);
}

// Empty parts are kept: an empty text becomes one empty line, and a text ending in a newline
// becomes two lines, which switches on word wrap and rules out the cached picture.
void TCoolScrollingText::SetText(const QString& text) {
  std::vector<std::string> lines;
  for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
  model_.SetStrings(std::move(lines));
  AdjustBounds();
}

void TCoolScrollingText::SetBackground(const QColor& color) {
  background_ = color;
  update();
}

void TCoolScrollingText::SetTextColor(const QColor& color) {
  textColor_ = color;
  update();
}

void TCoolScrollingText::SetAutoSize(bool on) {
  autoSize_ = on;
  AdjustBounds();
}

// The frame count is worked out anew from the picture's size, so a count of one's own has to be
// set after the picture.
void TCoolScrollingText::SetGlyph(const QPixmap& picture) {
  glyph_ = picture;
  numGlyphs_ = GlyphFramesOfPicture(picture.width(), picture.height());
  AdjustBounds();
  update();
}

void TCoolScrollingText::SetNumGlyphs(int32_t value) {
  numGlyphs_ = ClampNumGlyphs(value);
  AdjustBounds();
  update();
}

void TCoolScrollingText::SetWallpaper(const QPixmap& picture) {
  wallpaper_ = picture;
  SyncOpaque();
  update();
}

void TCoolScrollingText::SetCoolImages(TCoolImages* images) {
  // Drops every connection from the old list to this widget; otherwise a list no longer used would
  // go on causing repaints.
  if (images_) disconnect(images_, nullptr, this, nullptr);
  images_ = images;
  if (images_) {
    connect(images_, &TCoolImages::changed, this, [this] {
      SyncOpaque();
      update();
    });
  }
  SyncOpaque();
  update();
}

void TCoolScrollingText::SetIdWallpaper(int32_t index) {
  idWallpaper_ = index;
  SyncOpaque();
  update();
}

// The picture of the image list comes first. A negative index, one past the end or a null bitmap
// falls back to the widget's own wallpaper, and null means neither exists. The pointer may lead
// into the list, so use it at once and do not keep it.
const QPixmap* TCoolScrollingText::CurrentWallpaper() const {
  if (images_ && idWallpaper_ >= 0 && static_cast<size_t>(idWallpaper_) < images_->Bitmaps.size() &&
      !images_->Bitmaps[static_cast<size_t>(idWallpaper_)].isNull()) {
    return &images_->Bitmaps[static_cast<size_t>(idWallpaper_)];
  }
  return wallpaper_.isNull() ? nullptr : &wallpaper_;
}

void TCoolScrollingText::SetFocusControl(QWidget* control) { focusControl_ = control; }

// The model is told whether there is a focus control and has to refuse the character when there is
// none, as the pointer is used right after. True means the character was taken, even if the
// control could not receive focus.
bool TCoolScrollingText::DialogChar(char32_t c) {
  if (!model_.TakesDialogChar(c, focusControl_ != nullptr, isEnabled())) return false;
  if (focusControl_->isEnabled() && focusControl_->focusPolicy() != Qt::NoFocus) focusControl_->setFocus();
  return true;
}

// The attribute promises Qt that a paint covers every pixel, so Qt erases nothing beforehand. Left
// on for a transparent ticker without wallpaper, it would leave old text standing; call this
// whenever transparency or the wallpaper changes.
void TCoolScrollingText::SyncOpaque() {
  setAttribute(Qt::WA_OpaquePaintEvent, CurrentWallpaper() != nullptr || !model_.Transparent());
}

void TCoolScrollingText::Repaint() {
  const char32_t key = model_.ShowAccelChar() ? model_.AccelChar() : 0;
  if (key != accelKey_) {
    delete accel_;
    accel_ = nullptr;
    accelKey_ = key;
    // A character above 0xFFFF does not fit a QChar and gets no shortcut. Letters are raised to
    // upper case because Qt's key codes for letters are the capitals.
    if (key != 0 && key <= 0xFFFF) {
      const auto qtKey = static_cast<Qt::Key>(QChar(static_cast<char16_t>(key)).toUpper().unicode());
      accel_ = new QShortcut(QKeySequence(QKeyCombination(Qt::AltModifier, qtKey)), this);
      accel_->setContext(Qt::WindowShortcut);
      connect(accel_, &QShortcut::activated, this, [this] { DialogChar(accelKey_); });
    }
  }
  SyncOpaque();
  // A step repaints as it moved the picture (Step); anything else repaints the whole.
  if (stepping_) stepRepaint_ = true;
  else update();
}

// True only when the whole picture moves as one piece. A wallpaper stands still while the text
// moves, so shifting the screen would drag it along.
bool TCoolScrollingText::Translates() const {
  if (model_.Transparent() || CurrentWallpaper() != nullptr || model_.Strings().size() >= 2) return false;
  const TScrollDirection d = model_.ScrollDirection();
  return model_.Alignment() == TTextAlignment::taLeftJustify &&
         (d == TScrollDirection::sdLeftToRight || d == TScrollDirection::sdRightToLeft);
}

// Time too short for a whole step is carried over. With an interval of 5 ms, 3 ms owed and 16 ms
// counted since the last frame, 19 ms give 3 steps and leave 4 ms.
int32_t TCoolScrollingText::StepsDue() {
  const auto interval = static_cast<qint64>(model_.Interval());
  // A frame late (a busy GUI thread) does not make the text leap: at most two frames'
  // steps at once, as the timer's ticks never piled up either.
  owedMs_ += std::min<qint64>(sinceFrame_.restart(), 2 * platform::TFramePacer::kFrameMs);
  const qint64 steps = owedMs_ / interval;
  owedMs_ -= steps * interval;
  return static_cast<int32_t>(steps);
}

void TCoolScrollingText::Step(int32_t steps) {
  const QPoint before(model_.OffsetX(), model_.OffsetY());
  // While this is set, Repaint only notes that something changed, so several steps in one frame
  // lead to a single screen update.
  stepping_ = true;
  stepRepaint_ = false;
  bool passEnded = false;
  for (int32_t i = 0; i < steps; ++i) {
    const QPoint from(model_.OffsetX(), model_.OffsetY());
    model_.ScrollStep();
    // A step of more than a pixel is a pass that ended: the text went back.
    const QPoint moved = QPoint(model_.OffsetX(), model_.OffsetY()) - from;
    passEnded = passEnded || std::abs(moved.x()) + std::abs(moved.y()) != 1;
  }
  stepping_ = false;
  if (!stepRepaint_) return;
  const QPoint moved = QPoint(model_.OffsetX(), model_.OffsetY()) - before;
  // A single line moving sideways is the picture before moved sideways: the screen moves
  // it, and only the strip it uncovers is painted, as the ticker's every step did a whole
  // paint of its text before.
  if (Translates() && !passEnded && moved.y() == 0 && moved.x() != 0 && std::abs(moved.x()) < width()) {
    scroll(moved.x(), 0);
  } else {
    update();
  }
}

int32_t TCoolScrollingText::GlyphFrameWidth() const {
  return glyph_.isNull() ? 0 : glyph_.width() / std::max(numGlyphs_, 1);
}

QSize TCoolScrollingText::sizeHint() const {
  const TTickerSize size = TextBlockSize();
  return {size.Width, size.Height};
}

// At most one source of steps runs at a time: the pacer for intervals below a frame, the QTimer
// for a frame or longer, and neither when disabled.
void TCoolScrollingText::SyncTimer(bool enabled, uint32_t intervalMs) {
  // A ticker that steps more often than the frames come takes its steps at each frame.
  const bool framed = intervalMs < static_cast<uint32_t>(platform::TFramePacer::kFrameMs);
  timer_.setInterval(static_cast<int>(intervalMs));
  if (enabled && framed) {
    timer_.stop();
    // The clock and the owed time are reset only when the pacer starts, so a repeated call while
    // it runs loses no part of a step.
    if (!pacer_->Steady()) {
      sinceFrame_.start();
      owedMs_ = 0;
    }
    pacer_->SetSteady(true);
    return;
  }
  pacer_->SetSteady(false);
  if (enabled && !timer_.isActive()) timer_.start();
  if (!enabled) timer_.stop();
}

// The text is measured at the origin and moved to the wanted place afterwards, so a change of
// position alone does not force a new measurement.
QRect TCoolScrollingText::TextRect(const QRect& bounds) const {
  const QString text = Shown(model_);
  // Measured again only when the text, the face or the wrapping width changed.
  if (measured_ && measured_->Text == text && measured_->Bounds == bounds.size() && measured_->Font == font()) {
    return measured_->Rect.translated(bounds.topLeft());
  }
  const QFontMetrics metrics(font());
  const int flags = Qt::TextExpandTabs | (model_.Strings().size() >= 2 ? Qt::TextWordWrap : 0);
  const QRect at = metrics.boundingRect(QRect(0, 0, bounds.width(), bounds.height()), flags, text);
  measured_ = TMeasured{text, font(), bounds.size(), at};
  return at.translated(bounds.topLeft());
}

TTickerSize TCoolScrollingText::TextBlockSize() const {
  // A single line is measured unbounded; several wrap at the control's width.
  const bool wrap = model_.Strings().size() >= 2;
  const QRect bounds(0, 0, wrap ? std::max(width(), 1) : 1 << 20, 1 << 20);
  const QRect text = TextRect(bounds);
  if (glyph_.isNull()) return {text.width(), text.height()};
  // The picture adds its frame width and a gap of 2: text 80 wide with a 16-pixel frame makes 98.
  // The height is that of the taller one.
  return {text.width() + GlyphFrameWidth() + 2, std::max(text.height(), glyph_.height())};
}

void TCoolScrollingText::AdjustBounds() {
  if (!autoSize_) return;
  const TTickerSize size = TextBlockSize();
  if (model_.Alignment() == TTextAlignment::taRightJustify) {
    // Right-aligned text keeps its right edge: at x 100 and width 50 the edge is 150, so a new
    // width of 70 moves x to 80.
    const int right = x() + width();
    setGeometry(right - size.Width, y(), size.Width, size.Height);
  } else {
    resize(size.Width, size.Height);
  }
}

void TCoolScrollingText::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  update();
}

void TCoolScrollingText::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (Translates()) {
    // The line is drawn once into a picture of its own, which every paint places at the
    // offset: a paint of the strip a step uncovered lays out no text.
    if (const QImage* line = Line()) {
      // The picture of the line may cover only part of the exposed area; the fill clears old
      // pixels from the rest.
      painter.fillRect(event->rect(), background_);
      painter.drawImage(QPoint(model_.OffsetX(), 0), *line);
      return;
    }
  }
  PaintContents(painter, model_.OffsetX(), model_.OffsetY());
}

// Gives null when the line cannot have a picture, and paintEvent then draws it directly. The
// pointer holds until the next rebuild.
const QImage* TCoolScrollingText::Line() {
  const int32_t textWidth = TextBlockSize().Width + model_.ShadowSize() + 2;
  // A line too long for a picture of its own is drawn as it stands.
  constexpr int32_t kWidestLine = 16384;
  if (textWidth <= 0 || textWidth > kWidestLine || height() <= 0) return nullptr;
  // The key has to name whatever changes the look of the line, or a stale picture would be shown;
  // anything new that PaintContents reads belongs here too. The horizontal offset is left out
  // because it is applied when the picture is placed.
  TLineKey key{Shown(model_),  font(),         background_, textColor_,          palette(),
               isEnabled(),    model_.OffsetY(), height(),   model_.ShadowSize(), model_.ShadowPos(),
               model_.ShadowColor(), model_.SimpleView(), model_.ShowAccelChar(), glyph_.cacheKey(), numGlyphs_};
  if (line_ && lineKey_ == key) return &*line_;
  QImage image(textWidth, height(), QImage::Format_RGB32);
  image.fill(background_);
  {
    // The inner block ends the painter before the image is moved into the cache.
    QPainter painter(&image);
    PaintContents(painter, 0, model_.OffsetY());
  }
  line_ = std::move(image);
  lineKey_ = std::move(key);
  ++linesDrawn_;
  return &*line_;
}

// The offsets are parameters so that Line can draw at x 0 into its picture while paintEvent passes
// the current scroll position.
void TCoolScrollingText::PaintContents(QPainter& painter, int32_t offsetX, int32_t offsetY) {
  if (const QPixmap* wallpaper = CurrentWallpaper()) painter.drawTiledPixmap(rect(), *wallpaper);
  else if (!model_.Transparent()) painter.fillRect(rect(), background_);
  painter.setFont(font());
  // With ShowAccelChar on an "&" is drawn as it stands; off, it underlines the next character.
  int align = Qt::AlignTop | Qt::TextExpandTabs | (model_.ShowAccelChar() ? 0 : Qt::TextShowMnemonic);
  switch (model_.Alignment()) {
    case TTextAlignment::taLeftJustify: align |= Qt::AlignLeft; break;
    case TTextAlignment::taRightJustify: align |= Qt::AlignRight; break;
    case TTextAlignment::taCenter: align |= Qt::AlignHCenter; break;
  }
  if (model_.Strings().size() >= 2) align |= Qt::TextWordWrap;
  // Single lines are drawn unbounded on the right, so a long headline is not wrapped.
  const int right = model_.Strings().size() >= 2 ? width() : std::max(width(), 1 << 20);
  QRect textRect(offsetX, offsetY, right - offsetX, height() - offsetY + (1 << 16));
  const QString text = Shown(model_);
  if (const int32_t w = GlyphFrameWidth(); w > 0) {
    // A disabled ticker shows the second frame if the picture has one; a picture with a single
    // frame is drawn faded instead.
    const int frame = !isEnabled() && numGlyphs_ > 1 ? 1 : 0;
    const QPixmap image = glyph_.copy(frame * w, 0, w, glyph_.height());
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text);
    int gx = offsetX;
    switch (model_.Alignment()) {
      case TTextAlignment::taLeftJustify: textRect.setLeft(textRect.left() + w + 2); break;
      case TTextAlignment::taRightJustify: gx = width() - textWidth - w - 2; break;
      case TTextAlignment::taCenter:
        gx = textRect.width() / 2 - (textWidth + w + 2) / 2;
        textRect.translate((w + 2) / 2, 0);
        break;
    }
    if (!isEnabled() && numGlyphs_ == 1) painter.setOpacity(0.4);
    painter.drawPixmap(gx, offsetY, image);
    painter.setOpacity(1.0);
  }
  if (!isEnabled()) {
    // The light copy, one pixel down and right, goes first so that the dark text covers it and
    // looks engraved. Disabled text gets no shadow.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawText(textRect.translated(1, 1), align, text);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawText(textRect, align, text);
    return;
  }
  if (!model_.SimpleView() && model_.ShadowSize() > 0) {
    const int size = model_.ShadowSize();
    QRect shadow = textRect;
    QRect front = textRect;
    // Text and shadow are only ever moved right or down, so neither starts before the offset. With
    // size 2, spLeftTop moves the text by 2 both ways, while spRightTop moves the text down 2 and
    // the shadow right 2.
    switch (model_.ShadowPos()) {
      case TShadowPos::spLeftTop: front.translate(size, size); break;
      case TShadowPos::spLeftBottom: front.translate(size, 0); shadow.translate(0, size); break;
      case TShadowPos::spRightBottom: shadow.translate(size, size); break;
      case TShadowPos::spRightTop: front.translate(0, size); shadow.translate(size, 0); break;
    }
    const uint32_t c = model_.ShadowColor();  // $00BBGGRR
    // The lowest byte is red: 0x00804020 gives red 0x20, green 0x40 and blue 0x80.
    painter.setPen(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    painter.drawText(shadow, align, text);
    textRect = front;
  }
  painter.setPen(textColor_);
  painter.drawText(textRect, align, text);
}

}  // namespace qerno::quotetable
