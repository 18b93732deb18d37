#pragma once
// The ticker widget: paints its model's text at the current offset and steps it on the GUI
// thread, so a tick never outlives the widget or waits on another thread. A ticker faster
// than the live views' frames takes the steps its interval made due at each frame and
// paints them in that frame's pass; a slower one steps from a QTimer of its own.
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <optional>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <vector>

#include "platform/ui/frame_pacer.h"
#include "quotetable/scrolling_text.h"

class QShortcut;

namespace qerno::quotetable {

// A collection of pictures that tickers take their wallpaper from by index. Every ticker
// that uses it repaints when it changes; a ticker outliving it draws without it.
class TCoolImages : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  std::vector<QPixmap> Bitmaps;
  // Tell the tickers that use it.
  void Changed() { emit changed(); }

 signals:
  void changed();
};

class TCoolScrollingText : public QWidget, private TCoolScrollingTextModel::Host {
  Q_OBJECT

 public:
  explicit TCoolScrollingText(QWidget* parent = nullptr);
  ~TCoolScrollingText() override;

  TCoolScrollingTextModel& Model() { return model_; }
  // Whether the ticker steps now (its model is active), on its own timer or the frames.
  bool Stepping() const { return timer_.isActive() || pacer_->Steady(); }
  void SetText(const QString& text);
  void SetBackground(const QColor& color);
  void SetTextColor(const QColor& color);
  // The control takes the size of its text block.
  void SetAutoSize(bool on);
  // A picture in front of the text: its frames side by side (normal, disabled).
  void SetGlyph(const QPixmap& picture);
  int32_t NumGlyphs() const { return numGlyphs_; }
  void SetNumGlyphs(int32_t value);
  // Tiled over the control instead of the background colour.
  void SetWallpaper(const QPixmap& picture);
  // A wallpaper from a collection by index (negative: none); it wins over the own
  // wallpaper while the collection holds a picture there.
  void SetCoolImages(TCoolImages* images);
  void SetIdWallpaper(int32_t index);
  // The picture tiled behind the text now, or null.
  const QPixmap* CurrentWallpaper() const;
  // The control the text's accelerator focuses (with ShowAccelChar on).
  void SetFocusControl(QWidget* control);
  // A typed dialog character: the focus control takes the focus when it is the text's
  // accelerator. True when the character was taken.
  bool DialogChar(char32_t c);

  QSize sizeHint() const override;
  // How often the line was drawn into its picture (tests count the text laid out).
  uint64_t LinesDrawn() const { return linesDrawn_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // TCoolScrollingTextModel::Host
  TTickerSize ControlSize() const override { return {width(), height()}; }
  TTickerSize TextBlockSize() const override;
  void Repaint() override;
  void SyncTimer(bool enabled, uint32_t intervalMs) override;

  void AdjustBounds();
  QRect TextRect(const QRect& bounds) const;
  // One tick of the timer (a step) or one frame (the steps due since the last): the
  // model's steps, and one repaint of them.
  void Step(int32_t steps);
  // The steps the interval made due since the last frame.
  int32_t StepsDue();
  // Whether the picture at any offset is the picture at offset 0 moved sideways by the
  // offset: an opaque single line, left-aligned, moving sideways.
  bool Translates() const;
  // The line as drawn at offset 0 (of the current row), drawn again only when what it
  // shows changed; null for a line too long to keep.
  const QImage* Line();
  void PaintContents(QPainter& painter, int32_t offsetX, int32_t offsetY);
  // A ticker that paints its whole rectangle (a background or a wallpaper) repaints
  // alone, not the status bar behind it; set before each repaint.
  void SyncOpaque();

  TCoolScrollingTextModel model_;
  QTimer timer_;
  platform::TFramePacer* pacer_;
  // Time the steps taken at frames have not used up yet.
  QElapsedTimer sinceFrame_;
  qint64 owedMs_ = 0;
  int32_t GlyphFrameWidth() const;

  QPixmap glyph_;
  int32_t numGlyphs_ = 1;
  QPixmap wallpaper_;
  QPointer<TCoolImages> images_;
  int32_t idWallpaper_ = -1;
  QPointer<QWidget> focusControl_;
  QString name_;  // the object name before a rename
  // Alt with the accelerator: the ticker never has the focus itself, so it listens through
  // its window's shortcuts.
  QShortcut* accel_ = nullptr;
  char32_t accelKey_ = 0;
  QColor background_{Qt::black};
  QColor textColor_{Qt::yellow};
  bool autoSize_ = false;
  // The text block's size as last measured, with what it was measured from: every scroll
  // step reads it, and measuring the text is most of a step.
  struct TMeasured {
    QString Text;
    QFont Font;
    QSize Bounds;
    QRect Rect;
  };
  mutable std::optional<TMeasured> measured_;
  // What the kept line was drawn from.
  struct TLineKey {
    QString Text;
    QFont Font;
    QColor Background, TextColor;
    QPalette Palette;
    bool Enabled = true;
    int32_t OffsetY = 0, Height = 0;
    uint8_t ShadowSize = 0;
    TShadowPos ShadowPos = TShadowPos::spLeftTop;
    uint32_t ShadowColor = 0;
    bool SimpleView = false, ShowAccelChar = true;
    qint64 Glyph = 0;
    int32_t NumGlyphs = 1;
    bool operator==(const TLineKey&) const = default;
  };
  std::optional<QImage> line_;
  TLineKey lineKey_;
  bool stepping_ = false;
  bool stepRepaint_ = false;
  uint64_t linesDrawn_ = 0;
};

}  // namespace qerno::quotetable
