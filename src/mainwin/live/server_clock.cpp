#include "mainwin/live/server_clock.h"

#include <cstdlib>

#include "mainwin/pages/page_model.h"
#include "platform/clock.h"
#include "platform/delphi_format.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::mainwin {

std::string ServerClockText(bool showLocalTime) {
  if (showLocalTime) return platform::FormatDateTime("hh:nn", platform::Now());
  return channel::TradeMinuteToText(channel::CurrentTradeMinute);
}

void UpdateServerClock(TPageSystem& pages, const channel::TQuoteUpdateItem& item, bool showLocalTime,
                       const std::function<void(const std::string&)>& setClockText) {
  FollowServerMinute(item.Minute, [] { return channel::TimeToTradeMinute(platform::Now()); });
  if (setClockText) setClockText(ServerClockText(showLocalTime));
  if (pages.CurrentPage) pages.BroadcastPageCommand(pages.CurrentPage, pcReloadCode, item);
}

}  // namespace qerno::mainwin
