/*
 * Drives the countdown notice through a fake view and a counting callback, with no window or real
 * timer: the tests play the timer by calling TimerTick. The model answers through the view's flags
 * and texts, and through the callback when the code table is to be fetched. The other tests cover
 * the request queue and the watch flag with its ini entry; queue and flag are global, so each test
 * leaves them empty or off.
 */
#include "quotechannel/login/code_notice_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/tcp_request.h"
#include "support/temp_folder.h"

namespace qerno::channel {
namespace {

// NoticeVisible answers from the same flag that ShowNotice and HideNotice change, so the model
// sees the state its own calls led to.
class FakeNotice : public TCodeNoticeView {
 public:
  void SetTimeText(const std::string& text) override { texts.push_back(text); }
  bool NoticeVisible() const override { return visible; }
  void ShowNotice() override {
    visible = true;
    ++shows;
  }
  void HideNotice() override { visible = false; }
  void SetTimerEnabled(bool enabled) override { timer = enabled; }

  bool visible = false;
  bool timer = false;
  int shows = 0;
  std::vector<std::string> texts;
};

TEST(CodeNotice, CountsDownNineTicksThenFetchesOnceAndHides) {
  FakeNotice view;
  int requests = 0;
  TCodeNoticeModel model(view, [&] { ++requests; });

  model.ShowCountdown();
  EXPECT_TRUE(view.visible);
  EXPECT_TRUE(view.timer);
  EXPECT_EQ(view.texts, std::vector<std::string>{"自动更新倒计时：9 秒"});
  for (int tick = 1; tick <= 8; ++tick) {
    // A real timer fires only while enabled, so a model that switched it off early would leave the
    // count short here.
    if (view.timer) model.TimerTick();
  }
  EXPECT_EQ(requests, 0);
  EXPECT_EQ(view.texts.back(), "自动更新倒计时：1 秒");
  // One text for the 9 at the start and one for each of the eight ticks down to 1.
  EXPECT_EQ(view.texts.size(), 9u);
  model.TimerTick();  // the ninth
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(view.texts.back(), "开始下载代码表");
  EXPECT_FALSE(view.visible);
  EXPECT_FALSE(view.timer);
}

TEST(CodeNotice, ShowingAgainWhileVisibleDoesNotRestart) {
  FakeNotice view;
  int requests = 0;
  TCodeNoticeModel model(view, [&] { ++requests; });
  model.ShowCountdown();
  model.TimerTick();
  model.TimerTick();
  model.ShowCountdown();
  // 9 less the two ticks: the second ShowCountdown did not reset the count.
  EXPECT_EQ(model.Countdown(), 7);
  EXPECT_EQ(view.shows, 1);

  // 暂不更新 hides without fetching; the next notice starts at 9 again.
  model.NotNowClick();
  EXPECT_FALSE(view.visible);
  EXPECT_FALSE(view.timer);
  model.ShowCountdown();
  EXPECT_EQ(model.Countdown(), 9);

  // 立即更新 fetches at once.
  model.RunNowClick();
  EXPECT_EQ(requests, 1);
  EXPECT_FALSE(view.visible);
  EXPECT_EQ(view.texts.back(), "开始下载代码表");
}

TEST(CodeNotice, RequestCodeTableQueuesRequest1000) {
  ResetRequestQueue();
  RequestCodeTable();
  ASSERT_EQ(PendingRequests.size(), 1u);
  EXPECT_EQ(PendingRequests.front().Request.Type, ccCodeTable);
  ResetRequestQueue();
}

TEST(CodeNotice, WatchIsSetOnlyFromTheVisibleLoginWindowAndStartsOffEveryRun) {
  test::TempFolder dir;
  platform::IniFile ini(dir.Path() / "SiteInfo.ini");
  EXPECT_FALSE(WatchCodeTable);
  RealDownCodeClicked(true, false, ini);
  EXPECT_FALSE(WatchCodeTable);
  EXPECT_FALSE(ini.ValueExists("System", "RealDownCode"));
  RealDownCodeClicked(true, true, ini);
  EXPECT_TRUE(WatchCodeTable);
  EXPECT_TRUE(ini.ReadBool("System", "RealDownCode", false));
  RealDownCodeClicked(false, true, ini);
  EXPECT_FALSE(WatchCodeTable);
  // The default is the opposite of the expected value, so false can come only from the stored
  // entry.
  EXPECT_FALSE(ini.ReadBool("System", "RealDownCode", true));
}

}  // namespace
}  // namespace qerno::channel
