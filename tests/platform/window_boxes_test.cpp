// The program's boxes of notices that handlers bring: never opened inside the handler, one
// at a time across every window, each text once, and a flood bounded.
#include "platform/window_boxes.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui_thread.h"
#include "platform/shown_text.h"
#include "support/wait_events.h"

namespace qerno::platform {
namespace {

using test::WaitEvents;

// A window's boxes, which stay on screen (running events, as a real box does) until the
// test lets them close.
class HeldDialogs : public TBoxDialogs {
 public:
  explicit HeldDialogs(std::string name) : name_(std::move(name)) {}
  bool Confirm(const std::string& text) override {
    Inform(text);
    return true;
  }
  void Inform(const std::string& text) override { Notice(text, "", false); }
  void Notice(const std::string& text, const std::string& title, bool error) override {
    shown.push_back(name_ + "|" + title + "|" + text + (error ? "|error" : ""));
    ++onScreen;
    EXPECT_TRUE(WaitEvents([&] { return release > 0; }, 15000)) << "the box was never closed";
    --release;
    --onScreen;
  }
  std::vector<std::string> shown;
  int onScreen = 0;
  int release = 0;

 private:
  std::string name_;
};

TEST(WindowBoxes, APostedNoticeShowsAfterItsHandlerOneAtATimeAcrossWindows) {
  HeldDialogs mainDialogs("main"), loginDialogs("login");
  TWindowBoxes main(mainDialogs, PostToGui);
  TWindowBoxes login(loginDialogs, PostToGui);

  // Inside a handler: nothing opens; the same text twice is one notice.
  main.Post("今晚停机维护", "通知", false);
  main.Post("今晚停机维护", "通知", false);
  login.Post("登录失败：用户名或密码错误", "提示", false);
  main.Post("系统维护中，请稍后连接本系统", "", true);
  EXPECT_TRUE(mainDialogs.shown.empty());
  EXPECT_TRUE(loginDialogs.shown.empty());
  EXPECT_EQ(main.Waiting(), 2u);

  // Later, one box at a time, whichever window's it is; the next once one is closed. The
  // user closes each box a few turns after it opened.
  const auto onScreen = [&] { return mainDialogs.onScreen + loginDialogs.onScreen; };
  int turnsOpen = 0, together = 0;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    together = std::max(together, onScreen());
    if (onScreen() == 0 || ++turnsOpen < 3) return;
    turnsOpen = 0;
    ++(mainDialogs.onScreen ? mainDialogs : loginDialogs).release;
  });
  user.start(5);
  ASSERT_TRUE(WaitEvents([&] { return main.Waiting() + login.Waiting() == 0 && onScreen() == 0; }, 15000));
  EXPECT_EQ(mainDialogs.shown,
            (std::vector<std::string>{"main|通知|今晚停机维护", "main||系统维护中，请稍后连接本系统|error"}));
  EXPECT_EQ(loginDialogs.shown, std::vector<std::string>{"login|提示|登录失败：用户名或密码错误"});
  EXPECT_EQ(together, 1) << "never two boxes at once";
}

TEST(WindowBoxes, AFloodOfNoticesIsBounded) {
  HeldDialogs dialogs("main");
  dialogs.release = 1000;
  TWindowBoxes boxes(dialogs, PostToGui);
  boxes.MaxWaiting = 3;
  for (int i = 0; i < 50; ++i) boxes.Post("通知" + std::to_string(i), "通知", false);
  EXPECT_EQ(boxes.Waiting(), 3u);
  ASSERT_TRUE(WaitEvents([&] { return boxes.Waiting() == 0 && dialogs.onScreen == 0; }, 15000));
  EXPECT_EQ(dialogs.shown.size(), 3u);
}

// A server's line may be megabytes: every road into a box shows what a reader reads, so
// that no box lays out the whole line, and the same long line waits once.
TEST(WindowBoxes, ALongTextIsCutOnEveryRoad) {
  HeldDialogs dialogs("main");
  dialogs.release = 1000;
  TWindowBoxes boxes(dialogs, PostToGui);
  const std::string line = "登录失败" + std::string(size_t{8} << 20, 'x');
  boxes.Inform(line);
  EXPECT_TRUE(boxes.Confirm(line));
  boxes.Tell(line);
  boxes.Tell(line);
  boxes.Post("通知" + line, std::string(100'000, 't'), true);
  ASSERT_TRUE(WaitEvents([&] { return boxes.Waiting() == 0 && dialogs.onScreen == 0; }, 15000));
  ASSERT_EQ(dialogs.shown.size(), 4u);
  const std::string cut = ShownText(line);
  EXPECT_EQ(dialogs.shown[0], "main||" + cut);
  EXPECT_EQ(dialogs.shown[1], "main||" + cut);
  EXPECT_EQ(dialogs.shown[2], "main||" + cut);
  EXPECT_EQ(dialogs.shown[3], "main|" + ShownText(std::string(100'000, 't')) + "|" + ShownText("通知" + line) + "|error");
}

}  // namespace
}  // namespace qerno::platform
