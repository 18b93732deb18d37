#pragma once
// The multi-account order view "统计": the orders that were placed for several accounts
// together, found by matching the order replies (request 11) of the ticked accounts.
#include <string>
#include <vector>

namespace qerno::trading {

struct TMergedOrders {
  enum class Outcome {
    kMerged,   // reply holds the merged table reply, "统计|" first
    kTooFew,   // fewer than two replies: the view keeps what it shows
    kBadTime,  // a compared row's time is no time of day: the view keeps what it shows
  };
  Outcome outcome = Outcome::kTooFew;
  std::string reply;
};

// replies: the accounts' order replies in account order, the first being the base. A base
// row is shown, after the rows of the other accounts that match it, when at least one
// matches: fields 4 to 7 (from 1, ";") equal and times (field 11) less than 10 seconds
// apart. Every other row is shown once, however many base rows it matches.
TMergedOrders MergeOrderReplies(const std::vector<std::string>& replies);

}  // namespace qerno::trading
