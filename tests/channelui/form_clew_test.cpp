#include "quotechannel/ui/form_clew.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "widget_support.h"

namespace qerno::channel {
namespace {

using test::SaveScreenshot;
using test::Settle;
using test::NothingHappensWithin;
using test::WaitEvents;

TEST(TForm_Clew, CountsDownInTheMainWindowsCornerAndFetchesOnce) {
  QWidget mainWindow;
  mainWindow.resize(800, 600);
  mainWindow.move(40, 30);
  mainWindow.show();
  int requests = 0;
  TForm_Clew notice(&mainWindow, [&] { ++requests; });
  EXPECT_EQ(notice.Timer_Clew().interval(), 1000);
  EXPECT_TRUE(notice.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(notice.windowFlags() & Qt::WindowStaysOnTopHint);

  notice.ShowCountdown();
  // Read before any event runs: on a loaded machine the one-second timer may tick while
  // the window settles.
  auto* time = notice.findChild<QLabel*>("Label_Time");
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->text(), "自动更新倒计时：9 秒");
  Settle();
  ASSERT_TRUE(notice.isVisible());
  EXPECT_TRUE(notice.Timer_Clew().isActive());
  const QPoint corner = mainWindow.mapToGlobal(QPoint(mainWindow.width(), mainWindow.height()));
  EXPECT_EQ(notice.frameGeometry().bottomRight() + QPoint(1, 1), corner);
  EXPECT_EQ(notice.findChild<QLabel*>("Label_Clew")->text(), "提示：代码表与服务端不一致");
  EXPECT_TRUE(SaveScreenshot(notice, "form_clew"));

  // The real timer, quicker: nine ticks, one request, and the notice goes.
  notice.Timer_Clew().setInterval(5);
  ASSERT_TRUE(WaitEvents([&] { return !notice.isVisible(); }, 15000));
  EXPECT_EQ(requests, 1);
  EXPECT_FALSE(notice.Timer_Clew().isActive());
  EXPECT_TRUE(NothingHappensWithin([&] { return requests > 1; }, 50));

  // The two buttons.
  notice.ShowCountdown();
  notice.findChild<QPushButton*>("SpeedButton_Exit")->click();
  EXPECT_FALSE(notice.isVisible());
  EXPECT_EQ(requests, 1);
  notice.ShowCountdown();
  notice.findChild<QPushButton*>("SpeedButton_Run")->click();
  EXPECT_FALSE(notice.isVisible());
  EXPECT_EQ(requests, 2);
}

// A click on 立即更新 that the user gave while the notice fetches (it comes after the
// notice's last tick, or after a first click) fetches nothing more.
TEST(TForm_Clew, AClickWhileTheNoticeFetchesFetchesNothingMore) {
  struct Case {
    const char* name;
    bool byLastTick;  // else by a first click
  };
  for (const Case c : {Case{"the last tick", true}, Case{"a first click", false}}) {
    SCOPED_TRACE(c.name);
    int requests = 0;
    TForm_Clew notice(nullptr, [&] { ++requests; });
    notice.ShowCountdown();
    Settle();
    notice.Timer_Clew().stop();  // the test ticks
    auto* run = notice.findChild<QPushButton*>("SpeedButton_Run");
    ASSERT_NE(run, nullptr);
    // The second click, in the event queue behind the first fetch.
    QTimer::singleShot(0, run, [run] { run->click(); });
    if (c.byLastTick) {
      while (notice.Model().Countdown() >= 2) notice.Model().TimerTick();
      notice.Model().TimerTick();
    } else {
      run->click();
    }
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(NothingHappensWithin([&] { return requests > 1; }, 50));
    EXPECT_FALSE(notice.isVisible());
  }
}

}  // namespace
}  // namespace qerno::channel
