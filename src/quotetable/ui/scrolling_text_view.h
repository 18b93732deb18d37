#pragma once
// The ticker widget: paints its model's text at the current offset and steps it from a
// QTimer on the GUI thread, so a tick never outlives the widget or waits on another
// thread.
#include <QColor>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include "quotetable/scrolling_text.h"

namespace qerno::quotetable {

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

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // TCoolScrollingTextModel::Host
  TTickerSize ControlSize() const override { return {width(), height()}; }
  TTickerSize TextBlockSize() const override;
  void Repaint() override { update(); }
  void SyncTimer(bool enabled, uint32_t intervalMs) override;

  void AdjustBounds();
  QRect TextRect(const QRect& bounds) const;

  TCoolScrollingTextModel model_;
  QTimer timer_;
  int32_t GlyphFrameWidth() const;

  QPixmap glyph_;
  int32_t numGlyphs_ = 1;
  QPixmap wallpaper_;
  QColor background_{Qt::black};
  QColor textColor_{Qt::yellow};
  bool autoSize_ = false;
};

}  // namespace qerno::quotetable
