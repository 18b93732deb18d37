// The ticker widget offscreen: the status-bar look (yellow text on black), stepping from
// its GUI-thread timer, and destruction while active.
#include "quotetable/ui/scrolling_text_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QWindow>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "support/paint_recorder.h"
#include "support/screenshot.h"
#include "support/wait_events.h"

namespace qerno::quotetable {
namespace {

int YellowPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 200 && c.green() > 200 && c.blue() < 80) ++n;
    }
  }
  return n;
}

TEST(TCoolScrollingText, ScrollsOnItsTimerAndPaintsTheStatusBarLook) {
  QWidget bar;
  bar.resize(400, 24);
  auto* ticker = new TCoolScrollingText(&bar);
  QFont font("宋体");
  font.setPixelSize(14);
  ticker->setFont(font);
  ticker->Model().SetShadowSize(0);
  ticker->SetText("欢迎使用行情系统  沪铜2501 最新价 71230");
  ticker->setGeometry(0, 0, 400, 24);
  bar.show();

  // At home the text is on screen, yellow on black.
  ticker->Model().ResetPosition(true);
  EXPECT_GT(YellowPixels(ticker->grab().toImage()), 100);
  EXPECT_TRUE(test::SaveScreenshot(bar, "scrolling_text"));

  // From the entry edge the text is still outside: nothing yellow yet.
  ticker->Model().ResetPosition(false);
  EXPECT_EQ(ticker->Model().OffsetX(), 400);
  EXPECT_EQ(YellowPixels(ticker->grab().toImage()), 0);

  // Stepping runs exactly while the model is active, on the frames (a ticker faster than
  // they come) or on a timer of its own (a slower one).
  for (const uint32_t interval : {0u, 25u, 150u}) {
    ticker->Model().ResetPosition(false);
    ticker->Model().SetInterval(interval);
    ticker->Model().SetActive(true);
    EXPECT_TRUE(ticker->Stepping()) << interval;
    ASSERT_TRUE(test::WaitEvents([&] { return ticker->Model().OffsetX() < 396; }, 15000)) << interval;
    ticker->Model().SetActive(false);
    EXPECT_FALSE(ticker->Stepping()) << interval;
    const int32_t stopped = ticker->Model().OffsetX();
    EXPECT_TRUE(test::NothingHappensWithin([&] { return ticker->Model().OffsetX() != stopped; }, 250)) << interval;
  }
}

// At 25 ms a step the text moves forty pixels a second, painted once a frame: the window
// is asked for a ticker's paint ten times a second, not forty, and the text keeps its
// pace.
TEST(TCoolScrollingText, AFastTickerMovesAtItsPaceAndPaintsOnceAFrame) {
  QWidget bar;
  bar.resize(400, 24);
  auto* ticker = new TCoolScrollingText(&bar);
  ticker->SetText("欢迎使用行情系统  沪铜2501 最新价 71230");
  ticker->setGeometry(0, 0, 400, 24);
  bar.show();
  ASSERT_TRUE(test::WaitExposed(bar));
  test::TPaintRecorder recorder(*ticker);
  ticker->Model().ResetPosition(false);
  ticker->Model().SetInterval(25);
  QElapsedTimer clock;
  clock.start();
  ticker->Model().SetActive(true);
  ASSERT_TRUE(test::WaitEvents([&] { return ticker->Model().OffsetX() <= 400 - 40; }, 15000));
  const qint64 ms = clock.elapsed();
  ticker->Model().SetActive(false);
  // Forty steps take a second at least, and far fewer paints than steps carried them.
  EXPECT_GE(ms, 900);
  EXPECT_LE(recorder.paints, 40 / 2);
}

// A single line moving sideways is drawn once into a picture of its own: each step moves
// the screen's pixels and paints the strip it uncovers from that picture, and the window
// shows what a whole paint shows after any number of steps, in either direction, and once
// the text changed (drawn once more).
TEST(TCoolScrollingText, StepsMoveThePixelsAndLayOutTheLineOnce) {
  QWidget bar;
  bar.resize(300, 24);
  auto* ticker = new TCoolScrollingText(&bar);
  QFont font("宋体");
  font.setPixelSize(14);
  ticker->setFont(font);
  ticker->SetText("欢迎使用行情系统  沪铜2501 最新价 71230");
  ticker->setGeometry(0, 0, 300, 24);
  bar.show();
  ASSERT_TRUE(test::WaitEvents([&] { return bar.windowHandle() && bar.windowHandle()->isExposed(); }, 5000));
  ticker->Model().ResetPosition(false);
  ticker->Model().SetInterval(1);
  const auto shownAsAWholePaint = [&] {
    QApplication::processEvents();
    const QImage screen = bar.screen()->grabWindow(bar.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    return screen.copy(ticker->geometry()) == ticker->grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  const auto run = [&](int pixels) {
    const int32_t from = ticker->Model().OffsetX();
    ticker->Model().SetActive(true);
    EXPECT_TRUE(test::WaitEvents([&] { return std::abs(ticker->Model().OffsetX() - from) >= pixels; }, 15000));
    ticker->Model().SetActive(false);
  };
  run(120);
  EXPECT_TRUE(shownAsAWholePaint());
  const uint64_t drawn = ticker->LinesDrawn();
  EXPECT_LE(drawn, 2u);
  run(60);
  EXPECT_TRUE(shownAsAWholePaint());
  EXPECT_EQ(ticker->LinesDrawn(), drawn);
  ticker->Model().SetScrollDirection(TScrollDirection::sdLeftToRight);
  run(40);
  EXPECT_TRUE(shownAsAWholePaint());
  ticker->SetText("沪铝2502 最新价 20110");
  run(30);
  EXPECT_TRUE(shownAsAWholePaint());
  EXPECT_GT(ticker->LinesDrawn(), drawn);
  EXPECT_GT(YellowPixels(ticker->grab().toImage()), 50);
}

TEST(TCoolScrollingText, AnActiveTickerIsDestroyedWithoutALaterTick) {
  for (int i = 0; i < 5; ++i) {
    auto ticker = std::make_unique<TCoolScrollingText>();
    ticker->SetText("行情");
    ticker->Model().SetInterval(1);
    ticker->Model().SetActive(true);
    const int32_t start = ticker->Model().OffsetX();
    ASSERT_TRUE(test::WaitEvents([&] { return ticker->Model().OffsetX() != start; }, 15000)) << "no tick";
    ticker.reset();
    // A tick due meanwhile never reaches the ticker that is gone.
    test::NothingHappensWithin(5);
  }
  SUCCEED();
}

TEST(TCoolScrollingText, GlyphAndWallpaper) {
  TCoolScrollingText ticker;
  ticker.SetAutoSize(true);
  ticker.SetText("快讯");
  const QSize plain = ticker.size();
  QPixmap picture(32, 16);  // two frames: blue normal, grey disabled
  picture.fill(Qt::blue);
  {
    QPainter painter(&picture);
    painter.fillRect(16, 0, 16, 16, Qt::gray);
  }
  ticker.SetGlyph(picture);
  EXPECT_EQ(ticker.NumGlyphs(), 2);
  EXPECT_EQ(ticker.width(), plain.width() + 16 + 2);
  EXPECT_GE(ticker.height(), 16);
  ticker.SetNumGlyphs(0);
  EXPECT_EQ(ticker.NumGlyphs(), 1);
  ticker.SetNumGlyphs(2);
  ticker.Model().ResetPosition(true);
  QImage image = ticker.grab().toImage();
  EXPECT_EQ(image.pixelColor(4, 4), QColor(Qt::blue));
  ticker.setEnabled(false);
  image = ticker.grab().toImage();
  EXPECT_EQ(image.pixelColor(4, 4), QColor(Qt::gray));
  ticker.setEnabled(true);

  QPixmap paper(8, 8);
  paper.fill(Qt::darkGreen);
  ticker.SetWallpaper(paper);
  image = ticker.grab().toImage();
  EXPECT_EQ(image.pixelColor(ticker.width() - 1, ticker.height() - 1), QColor(Qt::darkGreen));
  ticker.SetGlyph(QPixmap());  // clearing the picture divides by nothing
  EXPECT_EQ(ticker.NumGlyphs(), 1);
  ticker.grab();
}

TEST(TCoolScrollingText, ACollectionsWallpaperWinsWhileItHoldsOne) {
  TCoolScrollingText ticker;
  ticker.resize(60, 16);
  QPixmap own(8, 8), shared(8, 8);
  own.fill(Qt::darkGreen);
  shared.fill(Qt::darkRed);
  ticker.SetWallpaper(own);
  auto images = std::make_unique<TCoolImages>();
  images->Bitmaps = {QPixmap(), shared};
  ticker.SetCoolImages(images.get());
  const auto corner = [&] { return ticker.grab().toImage().pixelColor(59, 15); };
  for (int32_t id : {-1, 0, 2}) {  // none, an empty picture, past the end: the own one
    ticker.SetIdWallpaper(id);
    EXPECT_EQ(corner(), QColor(Qt::darkGreen)) << id;
  }
  ticker.SetIdWallpaper(1);
  EXPECT_EQ(corner(), QColor(Qt::darkRed));
  images->Bitmaps[1].fill(Qt::darkBlue);
  images->Changed();
  EXPECT_EQ(corner(), QColor(Qt::darkBlue));
  images.reset();  // a collection freed first leaves the ticker its own wallpaper
  EXPECT_EQ(corner(), QColor(Qt::darkGreen));
}

TEST(TCoolScrollingText, AltAndTheAcceleratorFocusTheFocusControl) {
  QWidget window;
  auto* edit = new QLineEdit(&window);
  auto* other = new QLineEdit(&window);
  auto* ticker = new TCoolScrollingText(&window);
  edit->move(0, 30);
  other->move(0, 60);
  ticker->SetText("&News");
  window.show();
  window.activateWindow();
  ASSERT_TRUE(qerno::test::WaitActive(window));
  other->setFocus();
  QTest::keyClick(other, Qt::Key_N, Qt::AltModifier);
  EXPECT_TRUE(other->hasFocus());  // no focus control yet
  ticker->SetFocusControl(edit);
  QTest::keyClick(other, Qt::Key_N, Qt::AltModifier);
  EXPECT_TRUE(edit->hasFocus());
  ticker->setObjectName("Ticker");  // renaming keeps a text that is no name
  EXPECT_EQ(ticker->Model().Strings(), std::vector<std::string>{"&News"});
}

TEST(TCoolScrollingText, AutoSizeTakesTheTextBlock) {
  TCoolScrollingText ticker;
  ticker.SetAutoSize(true);
  ticker.SetText("短");
  const int narrow = ticker.width();
  ticker.SetText("一条更长的新闻标题文字");
  EXPECT_GT(ticker.width(), narrow * 4);
  EXPECT_GT(ticker.height(), 5);
}

}  // namespace
}  // namespace qerno::quotetable
