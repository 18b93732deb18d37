#pragma once
// A code-table slot of an instrument that trades at night, as the code table holds one: its
// day session from 09:00 to 15:00, its one break from the day's close to the night's open
// at 21:00, its night to 01:00. The night's auction at 20:59 opens the next trading day.
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::test {

inline void GiveNightSessions(channel::TCodeEntry& e) {
  e.OpenMinute = channel::TradeMinuteOfClock(9, 0);
  e.BreakStartMinute = channel::TradeMinuteOfClock(15, 0);
  e.BreakEndMinute = channel::TradeMinuteOfClock(21, 0);
  e.CloseMinute = channel::TradeMinuteOfClock(1, 0);
}

}  // namespace qerno::test
