#include "quotechannel/login/code_notice_model.h"

#include "platform/ini_file.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/protocol/tcp_request.h"

namespace qerno::channel {

bool WatchCodeTable = false;

std::string CountdownText(int seconds) { return "自动更新倒计时：" + std::to_string(seconds) + " 秒"; }

void RequestCodeTable() { SendTcpRequest(MakeTcpRequest(ccCodeTable), true); }

void RealDownCodeClicked(bool checked, bool loginWindowVisible, platform::IniReadWrite& siteInfo) {
  if (!loginWindowVisible) return;
  WatchCodeTable = checked;
  siteInfo.WriteBool(kSystemSection, "RealDownCode", checked);
}

TCodeNoticeModel::TCodeNoticeModel(TCodeNoticeView& view, std::function<void()> request)
    : view_(view), request_(request ? std::move(request) : std::function<void()>(RequestCodeTable)) {}

void TCodeNoticeModel::ShowCountdown() {
  if (view_.NoticeVisible()) return;
  countdown_ = kClewCountdownStart;
  view_.SetTimeText(CountdownText(countdown_));
  view_.SetTimerEnabled(true);
  view_.ShowNotice();
}

void TCodeNoticeModel::TimerTick() {
  if (countdown_ < 2) {
    Fetch();
    return;
  }
  --countdown_;
  view_.SetTimeText(CountdownText(countdown_));
}

void TCodeNoticeModel::RunNowClick() {
  // The notice fetched already (its last tick, or a click before this one): once is enough.
  if (!view_.NoticeVisible()) return;
  Fetch();
}

void TCodeNoticeModel::NotNowClick() {
  view_.SetTimerEnabled(false);
  view_.HideNotice();
}

void TCodeNoticeModel::Fetch() {
  // Nothing runs in between: the request is only queued, and a tick or a click that came
  // in the middle would fetch a second time.
  view_.SetTimerEnabled(false);
  view_.SetTimeText(kClewStarting);
  request_();
  view_.HideNotice();
}

}  // namespace qerno::channel
