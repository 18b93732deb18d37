#pragma once
// The server minute of the main window: the live items move it, plTime shows it, and after
// every live batch the charts of the page on screen reload with the batch's last item.
#include <functional>
#include <string>

#include "quotechannel/store/quote_records.h"

namespace qerno::mainwin {

class TPageSystem;

// CurrentTradeMinute takes the item's minute when that lies within ten minutes of the
// minute held or, failing that, of the local clock's trading minute (asked only then), so
// a wrong or stale server time does not move the clock. A minute outside the day never
// moves it. True when the minute was taken.
bool FollowServerMinute(int itemMinute, const std::function<int()>& localTradeMinute);

// plTime's text: the local time as "hh:nn" while "显示本地时间" is checked, else the
// server minute.
std::string ServerClockText(bool showLocalTime);

// UpdateServerClock with the last item of a live batch: the minute follows the item,
// setClockText gets plTime's new text, and the current page, when there is one, gets
// pcReloadCode with the item.
void UpdateServerClock(TPageSystem& pages, const channel::TQuoteUpdateItem& item, bool showLocalTime,
                       const std::function<void(const std::string&)>& setClockText);

}  // namespace qerno::mainwin
