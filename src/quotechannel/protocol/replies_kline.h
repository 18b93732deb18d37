#pragma once
// The K-line replies (21 day-kind bars, 22 minute bars; the handlers are declared in
// reply_dispatch.h): merged into the instrument's bar files, the chart's bars rebuilt for
// its period, the request bookkeeping advanced, and composite instruments assembled from
// the replies of their two legs. GUI thread only.
namespace qerno::charts {
class TMDParser;
}

namespace qerno::channel {

// The parser the composite replies evaluate the composites' expressions with.
charts::TMDParser& CompositeReplyParser();

}  // namespace qerno::channel
