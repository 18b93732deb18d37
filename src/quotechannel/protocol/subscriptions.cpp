/*
 * Keeps the list of codes followed live and hands it out in two forms: as a quote-list request
 * through the TCP queue, and as a fixed-size UDP code list. Subscribe decides what may enter and
 * adds it through Append, which keeps the list free of duplicates and within its limit; both
 * outputs only read it. Sending goes through a replaceable requester pointer.
 */
#include "quotechannel/protocol/subscriptions.h"

#include <algorithm>

#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/composite.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::channel {

std::vector<TSubscribedCode> SubscribedCodes;

namespace {

// Request 52 through the request queue, which copies the codes when it queues them.
class TQueueQuoteListRequester : public TQuoteListRequester {
 public:
  bool QuoteListBusy() const override { return channel::QuoteListBusy(); }
  bool QueueQuoteList(std::vector<uint16_t> codes) override {
    TTcpRequest request{};
    request.Type = ccQuoteListRequest;
    request.RangeEnd = static_cast<int32_t>(codes.size());
    const std::vector<int32_t> list(codes.begin(), codes.end());
    return SendTcpRequest(request, true, list);
  }
};
TQueueQuoteListRequester DefaultQuoteListRequester;

bool IsComposite(int32_t code) { return code >= kFirstCompositeIndex && code <= kLastCompositeIndex; }

void Append(int32_t code) {
  // Tested here as well as in Subscribe, because the legs of a composite arrive without a test of
  // their own. A code already held keeps its old place and so its age.
  if (IsSubscribed(code)) return;
  SubscribedCodes.push_back({code, 0});
  // The front is the oldest entry: with 40 codes held, a new one makes 41 and the first is
  // dropped.
  if (SubscribedCodes.size() > kMaxSubscribedCodes) SubscribedCodes.erase(SubscribedCodes.begin());
}

}  // namespace

TQuoteListRequester* QuoteListRequester = &DefaultQuoteListRequester;

void Subscribe(int32_t codeIndex) {
  if (SessionId <= 0) return;
  if (codeIndex < 0 || codeIndex > kMaxCodeIndex) return;
  if (IsSubscribed(codeIndex)) return;
  if (ArbitrageShown && IsComposite(codeIndex)) {
    // The table starts at the first composite: code 815 reads entry 815 - 812 = 3.
    const auto& composite = CompositeCodes[static_cast<size_t>(codeIndex - kFirstCompositeIndex)];
    const int32_t legA = composite.LegA;
    const int32_t legB = composite.LegB;
    // Legs come from files: only plain instruments are followed, never another composite.
    const auto usable = [](int32_t leg) { return leg > 0 && leg <= kMaxCodeIndex && !IsComposite(leg); };
    // Both legs or neither: with one unusable leg the list stays as it was, and the composite
    // itself is not added either.
    if (usable(legA) && usable(legB)) {
      Append(legA);
      Append(legB);
    }
    return;
  }
  Append(codeIndex);
}

bool IsSubscribed(int32_t codeIndex) {
  return std::any_of(SubscribedCodes.begin(), SubscribedCodes.end(),
                     [codeIndex](const TSubscribedCode& entry) { return entry.code == codeIndex; });
}

void ResetSubscription() {}

bool SendSubscription(const void* /*sender*/) {
  if (!NewMode) return false;
  // The null test must stay ahead of QuoteListBusy, which is called through the pointer.
  if (SessionId <= 0 || QuoteListRequester == nullptr || QuoteListRequester->QuoteListBusy()) return false;
  std::vector<uint16_t> codes;
  codes.reserve(SubscribedCodes.size());
  for (const auto& entry : SubscribedCodes) codes.push_back(static_cast<uint16_t>(entry.code));
  return QuoteListRequester->QueueQuoteList(std::move(codes));
}

TUdpCodeList SubscribedCodeList() {
  TUdpCodeList codes;
  codes.fill(kNoListCode);
  // The second bound keeps the writes inside the array even if the global list was filled by other
  // means than Append.
  for (size_t i = 0; i < SubscribedCodes.size() && i < kMaxSubscribedCodes; ++i)
    codes[i] = static_cast<uint16_t>(SubscribedCodes[i].code);
  return codes;
}

}  // namespace qerno::channel
