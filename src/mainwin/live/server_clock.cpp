/*
 * Supplies the clock label's text and lets a live item move the trading minute. The server clock
 * is passed as a lambda, so it is read for the minute only when the held one is too far off.
 */
#include "mainwin/live/server_clock.h"

#include <cstdlib>

#include "platform/clock.h"
#include "platform/delphi_format.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::mainwin {

std::string ServerClockText(bool showLocalTime) {
  return platform::FormatDateTime("hh:nn", showLocalTime ? platform::Now() : channel::ServerNow());
}

void UpdateServerClock(const channel::TQuoteUpdateItem& item, bool showLocalTime,
                       const std::function<void(const std::string&)>& setClockText) {
  FollowServerMinute(item.Minute, [] { return channel::TimeToTradeMinute(channel::ServerNow()); });
  // Set even when the minute was refused, as the text does not come from the item.
  if (setClockText) setClockText(ServerClockText(showLocalTime));
}

}  // namespace qerno::mainwin
