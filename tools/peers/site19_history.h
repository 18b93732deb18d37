#pragma once
// The history of the days the simulated site did not trade itself: each day drawn from the
// instrument and its date alone, so that a day's bars are the same in every answer, however
// many bars were asked for, whatever day the site's clock shows and however long the site
// has run, as a market's history is. Prices wander a few per cent around the instrument's
// base price, slowly and in smaller waves; a day opens a few ticks off the close of the
// weekday before it, and its minute bars run from its open to its close.
#include <cstdint>
#include <vector>

#include "site19_market.h"

namespace qerno::peers {

// The bar of a weekday (midnight as a TDateTime) the site never traded.
DayBar GeneratedDayBar(const Instrument& in, int code, double date);

// The bars of such a day over `slots` (spans of trading minutes in the trading day's order,
// as the site serves its bars), one bar a slot, without keys: the caller keys them.
// `minutesPerBar` draws each period's bars of its own.
std::vector<MinuteBar> GeneratedMinuteBars(const Instrument& in, int code, double date,
                                           const std::vector<SessionSpan>& slots, int minutesPerBar);

}  // namespace qerno::peers
