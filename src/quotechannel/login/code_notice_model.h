#pragma once
// The code-table notice TForm_Clew: shown when the site's code table differs from the one
// on disk, it counts down nine seconds and then fetches the site's table; and the login
// window's box 实时监控代码表更新 that switches the watch on.
#include <cstdint>
#include <functional>
#include <string>

namespace qerno::platform {
class IniReadWrite;
}

namespace qerno::channel {

inline constexpr char kClewCaption[] = "提示";
inline constexpr char kClewText[] = "提示：代码表与服务端不一致";
inline constexpr char kClewStarting[] = "开始下载代码表";
inline constexpr int kClewTimerMs = 1000;
inline constexpr int16_t kClewCountdownStart = 9;

// The code-table watch: off at start, switched only from the login window.
extern bool WatchCodeTable;

// "自动更新倒计时：" + n + " 秒"
std::string CountdownText(int seconds);

// Queues TCP request 1000 (the code table); its reply replaces "CodeTableEx.dat".
void RequestCodeTable();

// CheckBox_RealDownCodeClick: writes [System] RealDownCode, and sets the watch while the
// login window is visible.
void RealDownCodeClicked(bool checked, bool loginWindowVisible, platform::IniReadWrite& siteInfo);

// What only the window can do.
class TCodeNoticeView {
 public:
  virtual ~TCodeNoticeView() = default;
  virtual void SetTimeText(const std::string& text) = 0;  // Label_Time, shown
  virtual bool NoticeVisible() const = 0;
  // Placed with its right and bottom edges at the main window's client size, shown
  // without being modal.
  virtual void ShowNotice() = 0;
  virtual void HideNotice() = 0;
  virtual void SetTimerEnabled(bool enabled) = 0;  // Timer_Clew
};

class TCodeNoticeModel {
 public:
  // `request` null: RequestCodeTable.
  explicit TCodeNoticeModel(TCodeNoticeView& view, std::function<void()> request = nullptr);

  void ShowCountdown();
  void TimerTick();        // Timer_Clew
  void RunNowClick();      // 立即更新; nothing once the notice fetched
  void NotNowClick();      // 暂不更新
  int16_t Countdown() const { return countdown_; }

 private:
  void Fetch();

  TCodeNoticeView& view_;
  std::function<void()> request_;
  int16_t countdown_ = kClewCountdownStart;
};

}  // namespace qerno::channel
