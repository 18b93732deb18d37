#pragma once
// The server minute of the main window: the live items move it, and the charts key their
// live minute by it. A minute that moved reloads nothing: the charts follow the data they
// show (the page's charts mark themselves stale as items of their instrument come, and
// recalculate at their next paint). plTime shows the server's clock itself.
#include <cstdlib>
#include <functional>
#include <string>

#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::mainwin {

inline constexpr int kNearServerMinutes = 10;

// CurrentTradeMinute takes the item's minute when that lies within ten minutes of the
// minute held or, failing that, of the server clock's trading minute (asked only then, as
// after a break), so a stray item does not move the clock. A minute outside the day never
// moves it. True when the minute was taken. Every live item comes here: a template, so
// the clock's function is called directly.
template <typename LocalTradeMinute>
bool FollowServerMinute(int itemMinute, LocalTradeMinute&& localTradeMinute) {
  if (itemMinute < 0 || itemMinute >= channel::kIntradayMinuteCount) return false;
  if (std::abs(itemMinute - int{channel::CurrentTradeMinute}) >= kNearServerMinutes &&
      std::abs(itemMinute - localTradeMinute()) >= kNearServerMinutes) {
    return false;
  }
  channel::CurrentTradeMinute = static_cast<uint16_t>(itemMinute);
  return true;
}

// plTime's text: the local time as "hh:nn" while "显示本地时间" is checked, else the
// server's clock's, the one clock the date and every time the market shows follow (the
// main timer shows it while no item comes).
std::string ServerClockText(bool showLocalTime);

// UpdateServerClock with the last item of a live batch: the minute follows the item and
// setClockText gets plTime's text.
void UpdateServerClock(const channel::TQuoteUpdateItem& item, bool showLocalTime,
                       const std::function<void(const std::string&)>& setClockText);

}  // namespace qerno::mainwin
