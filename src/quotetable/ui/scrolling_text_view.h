#pragma once
// The ticker widget: paints its model's text at the current offset and steps it from a
// QTimer on the GUI thread, so a tick never outlives the widget or waits on another
// thread.
#include <QColor>
#include <QPixmap>
#include <optional>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <vector>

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
  QTimer& Timer() { return timer_; }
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
  // A ticker that paints its whole rectangle (a background or a wallpaper) repaints
  // alone, not the status bar behind it; set before each repaint.
  void SyncOpaque();

  TCoolScrollingTextModel model_;
  QTimer timer_;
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
};

}  // namespace qerno::quotetable
