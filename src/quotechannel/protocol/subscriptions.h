#pragma once
// The codes the site pushes live updates for: at most 40, oldest first, each once. Display
// modules add what they show; the packet dispatcher asks before it applies an update.
#include <cstdint>
#include <vector>

#include "quotechannel/protocol/udp_protocol.h"

namespace qerno::channel {

inline constexpr size_t kMaxSubscribedCodes = 40;

struct TSubscribedCode {
  int32_t code = 0;
  uint8_t flag = 0;  // always 0
};

// Changed on the GUI thread only; a request that needs the codes takes a copy.
extern std::vector<TSubscribedCode> SubscribedCodes;

// Adds a code 0..10000 while logged in. With the arbitrage display on, a composite
// (812..835) is replaced by its two legs when both are usable; a leg that is itself a
// composite is not followed.
void Subscribe(int32_t codeIndex);
bool IsSubscribed(int32_t codeIndex);
// Called before the visible codes are subscribed again; the list is kept.
void ResetSubscription();

// The request queue's side of the quote-list request 52.
class TQuoteListRequester {
 public:
  virtual ~TQuoteListRequester() = default;
  // A quote-list request is queued or running.
  virtual bool QuoteListBusy() const = 0;
  // Queues request 52 for these codes (RangeEnd = their count) and marks it busy.
  virtual bool QueueQuoteList(std::vector<uint16_t> codes) = 0;
};
// The requester SendSubscription uses: the request queue unless a test puts its own.
extern TQuoteListRequester* QuoteListRequester;

// In NewMode, queues the list as request 52 unless one is still running or no session is
// open; other sites get their lists from the main window's timer. true when queued.
bool SendSubscription(const void* sender = nullptr);

// The list as the 40-entry UDP code list: the codes in order, $FFFF for unused entries.
TUdpCodeList SubscribedCodeList();

}  // namespace qerno::channel
