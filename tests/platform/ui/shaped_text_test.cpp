// Texts drawn from their kept glyphs land on the pixels QPainter's own drawText gives
// them, and a text drawn again is not shaped again.
#include "platform/ui/shaped_text.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegion>

namespace qerno::platform {
namespace {

QImage Canvas() {
  QImage image(360, 60, QImage::Format_RGB32);
  image.fill(Qt::black);
  return image;
}

// Every face the views draw in, Latin, digits, Chinese, mixed scripts, right-to-left and
// an empty text, in both directions of the painter: the same pixels and the same widths.
TEST(ShapedTextTest, DrawsAndMeasuresAsThePainterDoes) {
  QFont plain;
  plain.setFamilies({"Noto Sans CJK SC", "DejaVu Sans"});
  plain.setPointSize(12);
  QFont bold = plain;
  bold.setBold(true);
  QFont small = plain;
  small.setPointSize(8);
  const QString texts[] = {"40120", ".5%", "沪深主力[IF0001]成交列表", "09:31:05 ↑", "abc שלום 12", "", "  a  b "};
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    for (const QFont& font : {plain, bold, small}) {
      for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString() + " " + std::to_string(font.pointSize()) + (font.bold() ? " bold" : "") +
                     (direction == Qt::RightToLeft ? " rtl" : ""));
        QImage expected = Canvas(), drawn = Canvas();
        int expectedWidth = 0, width = 0;
        for (int turn = 0; turn < 2; ++turn) {  // the second draws from what the first kept
          {
            QPainter p(&expected);
            p.setLayoutDirection(direction);
            p.setFont(font);
            p.setPen(Qt::yellow);
            p.drawText(7, 40, text);
            expectedWidth = QFontMetrics(font, &expected).horizontalAdvance(text);
          }
          {
            QPainter p(&drawn);
            p.setLayoutDirection(direction);
            p.setFont(font);
            p.setPen(Qt::yellow);
            DrawShapedText(p, 7, 40, text);
            width = ShapedTextWidth(p, text);
            EXPECT_EQ(ShapedTextWidth(p, small, text), QFontMetrics(small, &drawn).horizontalAdvance(text));
          }
          ASSERT_EQ(drawn, expected);
          EXPECT_EQ(width, expectedWidth);
        }
      }
    }
  }
}

// A partial repaint leaves out the texts that do not reach its clip: what it draws is what
// drawText gives under the same clip, to the text's last pixel each way.
TEST(ShapedTextTest, UnderAClipDrawsWhatThePainterDoes) {
  QFont font;
  font.setFamilies({"Noto Sans CJK SC", "DejaVu Sans"});
  font.setPointSize(12);
  const QString text = "沪深 40120.5 Ág";
  const int width = QFontMetrics(font).horizontalAdvance(text);
  const QRegion clips[] = {
      QRect(200, 0, 100, 60),          // beside the text
      QRect(0, 0, 360, 10),            // above it
      QRect(40, 0, 20, 60),            // across its middle
      QRect(7 + width - 1, 0, 30, 60),  // its last column
      QRect(0, 0, 8, 60),              // its first column
      QRegion(QRect(0, 44, 360, 16)) + QRect(300, 0, 10, 60),  // its descenders, and far off
      QRegion(),                       // nothing at all
  };
  for (const QRegion& clip : clips) {
    SCOPED_TRACE(clip.boundingRect().x());
    QImage expected = Canvas(), drawn = Canvas();
    for (int turn = 0; turn < 2; ++turn) {
      {
        QPainter p(&expected);
        p.setFont(font);
        p.setPen(Qt::yellow);
        p.setClipRegion(clip);
        p.drawText(7, 40, text);
      }
      {
        QPainter p(&drawn);
        p.setFont(font);
        p.setPen(Qt::yellow);
        p.setClipRegion(clip);
        DrawShapedText(p, 7, 40, text);
      }
      ASSERT_EQ(drawn, expected);
    }
  }
}

// A text drawn again on a plain ground is copied from the pixels kept of it there: the
// pixels drawText gives, in every pen, on every ground, at any fraction of a pixel and
// under a clip; a text that lies over something else is drawn from its glyphs. Its pixels
// are kept the second time it is drawn alike, not the first.
TEST(ShapedTextTest, OnAPlainGroundATextDrawnAgainIsItsKeptPixels) {
  QFont font;
  font.setFamilies({"Noto Sans CJK SC", "DejaVu Sans"});
  font.setPixelSize(15);
  QFont chart = font;
  chart.setStyleStrategy(QFont::NoAntialias);
  struct TCase {
    const char* name;
    QFont face;
    QColor pen, ground;
    QRegion clip;  // empty: none
    bool crossed;  // a line under the text: no plain ground
  };
  const TCase cases[] = {
      {"yellow on black", font, Qt::yellow, Qt::black, {}, false},
      {"red on grey", font, QColor(230, 0, 0), QColor(51, 51, 51), {}, false},
      {"not antialiased", chart, Qt::white, Qt::black, {}, false},
      {"clipped across", font, Qt::yellow, Qt::black, QRect(30, 0, 25, 60), false},
      {"over a line", font, Qt::yellow, Qt::black, {}, true},
  };
  for (const TCase& c : cases) {
    const QString text = QString("沪金 563.40 ↑ ") + c.name;
    for (const int format : {int(QImage::Format_RGB32), int(QImage::Format_ARGB32_Premultiplied)}) {
      SCOPED_TRACE(std::string(c.name) + " format " + std::to_string(format));
      const auto draw = [&](bool shaped, int round) {
        QImage image(320, 60, static_cast<QImage::Format>(format));
        image.fill(c.ground);
        QPainter p(&image);
        if (c.crossed) {
          p.setPen(Qt::red);
          p.drawLine(0, 30, 319, 30);
        }
        if (!c.clip.isEmpty()) p.setClipRegion(c.clip);
        p.setFont(c.face);
        p.setPen(c.pen);
        // Baselines on whole pixels, and the text moved along the row.
        if (shaped) DrawShapedText(p, 7 + round, 40, text);
        else p.drawText(7 + round, 40, text);
        return image;
      };
      const uint64_t kept = ShapedTextPixelsDrawn();
      for (int round = 0; round < 4; ++round) ASSERT_EQ(draw(true, round), draw(false, round)) << round;
      EXPECT_EQ(ShapedTextPixelsDrawn() - kept, c.crossed ? 0u : 1u);
    }
  }
}

TEST(ShapedTextTest, ATextIsShapedOncePerFace) {
  QImage image = Canvas();
  QPainter p(&image);
  QFont font;
  font.setPointSize(11);
  p.setFont(font);
  DrawShapedText(p, 0, 30, "71230.5 kept");
  (void)ShapedTextWidth(p, "71230.5 kept");
  const uint64_t shaped = ShapedTextCount();
  for (int i = 0; i < 50; ++i) {
    DrawShapedText(p, i, 30, "71230.5 kept");
    EXPECT_GT(ShapedTextWidth(p, "71230.5 kept"), 0);
  }
  EXPECT_EQ(ShapedTextCount(), shaped);
  // Another face is another text.
  font.setPointSize(13);
  p.setFont(font);
  DrawShapedText(p, 0, 30, "71230.5 kept");
  EXPECT_EQ(ShapedTextCount(), shaped + 1);
}

}  // namespace
}  // namespace qerno::platform
