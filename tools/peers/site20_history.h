#pragma once
// The data side of the simulated 2.0 service: every data request (command 110) answered
// from the market behind the service's live quotes, at the service's clock, in the
// service's record forms: ticks (30 bytes) and minute records (22 bytes) of the market
// day, and bars (40 bytes) of 1 and 5 minutes, days, weeks, months and years, each bar
// stamped with the end of its span (the day's start for the longer periods).
//
//   const DataReply20 reply = AnswerHistory(market, SimulatedSite20::kMarket, request, now);
//
// Records are numbered per instrument and period, oldest first, so that a number names the
// same record in every answer of a day: minute records and minute bars by the weekday they
// belong to and their place in its session, day bars by their weekday, week, month and
// year bars by their span, and ticks afresh each day. A reply's value is the number of its
// first record. The request's text says which records: "reqkind=new,reqoffset=<days>-<day>"
// one day (seconds since 1900; 4294967295 the market day) and that many weekdays before it,
// "reqkind=his,reqoffset=<from>-<to>" the numbers from..to-1, or the newest to-from records
// (all of them when the two are equal) when to is 4294967295, and
// "reqkind=period,reqoffset=<from>-<to>" the records between two times.
#include <cstdint>

#include "data20_peer.h"
#include "site19_market.h"

namespace qerno::peers {

// `now` is the service's local clock as a date-time; requests for another market than
// `marketNumber`, for an instrument the market does not have, or that cannot be read get
// an empty reply.
DataReply20 AnswerHistory(SiteMarket& market, uint16_t marketNumber, const DataRequest20& request, double now);

}  // namespace qerno::peers
