#include "quotechannel/protocol/awaited_requests.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "platform/clock.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/program_files.h"

namespace qerno::channel {

namespace {

struct TAwaited {
  TTcpRequest Request = EmptyTcpRequest();
  // Where it was asked: it is followed only while both hold.
  uint64_t Session = 0;
  std::string Site;
  uint32_t AskedAt = 0;  // tick count of the last ask
  uint32_t EndedAt = 0;  // tick count when the last attempt ended unanswered
  int Running = 0;       // attempts out now
  uint32_t Unanswered = 0;  // asks in a row, the one out now included, that nothing answered
};

std::deque<TAwaited> gAwaited;
uint64_t gAsksAgain = 0;

// A page waits for the answer of one request of a kind at a time: a request of the same
// kind, marker and tag for another instrument or another period (sub-argument) means the
// page moved on, while older blocks of the same series (another range) are waited for as
// well. The two legs of a composite carry tags of their own, so each is awaited.
bool MovedOn(const TTcpRequest& awaited, const TTcpRequest& asked) {
  return awaited.Type == asked.Type && awaited.Account == asked.Account &&
         std::memcmp(awaited.Tag, asked.Tag, sizeof awaited.Tag) == 0 &&
         (awaited.Code != asked.Code || awaited.SubArg != asked.SubArg);
}

std::deque<TAwaited>::iterator Find(const TTcpRequest& request) {
  return std::find_if(gAwaited.begin(), gAwaited.end(), [&](const TAwaited& a) { return a.Request == request; });
}

bool Waiting(const TTcpRequest& request) {
  return std::any_of(PendingRequests.begin(), PendingRequests.end(),
                     [&](const TPendingRequest& pending) { return pending.Request == request; });
}

}  // namespace

bool IsAwaitedRequest(const TTcpRequest& request) {
  switch (request.Type) {
    case ccTickFile:
    case ccTradeData:
    case ccMinuteTradeData:
    case ccPeriodBars:
    case ccComparisonData:
    case ccDayBars:
    case ccMinuteKLines:
    case ccPriceStats:
    case ccNewsMenu:
    case ccNewsText:
      return true;
    default:
      return false;
  }
}

void NoteRequestAsked(const TTcpRequest& request) {
  if (!IsAwaitedRequest(request)) return;
  const uint32_t now = platform::GetTickCount();
  GiveUpAwaitedBefore(request);
  auto it = Find(request);
  if (it == gAwaited.end()) {
    if (gAwaited.size() >= kMaxAwaitedRequests) gAwaited.pop_front();
    TAwaited awaited;
    awaited.Request = request;
    gAwaited.push_back(awaited);
    it = std::prev(gAwaited.end());
  }
  if (it->Session != RequestSession() || it->Site != CurrentSiteName) {
    // Asked anew in another session: nothing of the one before counts.
    it->Running = 0;
    it->Unanswered = 0;
  }
  it->Session = RequestSession();
  it->Site = CurrentSiteName;
  it->AskedAt = now;
  ++it->Running;
  ++it->Unanswered;
}

void NoteRequestEnded(const TTcpRequest& request, bool answered) {
  const auto it = Find(request);
  if (it == gAwaited.end()) return;
  if (answered) {
    gAwaited.erase(it);
    return;
  }
  if (it->Running > 0) --it->Running;
  const uint32_t now = platform::GetTickCount();
  it->EndedAt = now;
}

void GiveUpAwaitedBefore(const TTcpRequest& request) {
  std::erase_if(gAwaited, [&](const TAwaited& a) { return MovedOn(a.Request, request); });
}

void ForgetAwaitedRequests(const std::function<bool(const TTcpRequest&)>& match) {
  std::erase_if(gAwaited, [&](const TAwaited& a) { return match(a.Request); });
}

void ForgetAwaitedRequests() { gAwaited.clear(); }

size_t AskAwaitedRequestsAgain(uint32_t now) {
  // No session to ask in (a reconnect runs): the requests wait for the one it brings.
  if (AppClosing || SessionId <= 0) return 0;
  std::erase_if(gAwaited, [](const TAwaited& a) { return a.Session != RequestSession() || a.Site != CurrentSiteName; });
  size_t asked = 0;
  for (TAwaited& awaited : gAwaited) {
    if (awaited.Running > 0) {
      // An attempt that never told its end is taken as unanswered.
      if (now - awaited.AskedAt < kAwaitedAttemptLimitMs) continue;
      awaited.Running = 0;
      awaited.EndedAt = now - AskAgainWaitMs(awaited.Unanswered, kAwaitedRequestCapMs);
    }
    if (now - awaited.EndedAt < AskAgainWaitMs(awaited.Unanswered, kAwaitedRequestCapMs)) continue;
    // Queued once: the drain runs it. A full queue pushes out none of the others for it;
    // it waits for a later tick.
    if (Waiting(awaited.Request) || PendingRequests.size() + 1 >= kMaxPendingRequests) continue;
    SendTcpRequest(awaited.Request, true);
    ++asked;
    ++gAsksAgain;
  }
  return asked;
}

size_t AwaitedRequestCount() { return gAwaited.size(); }

bool AwaitedRequestUnanswered() {
  return std::any_of(gAwaited.begin(), gAwaited.end(),
                     [](const TAwaited& a) { return a.Unanswered > 1 || a.Running == 0; });
}

uint64_t AwaitedAsksAgain() { return gAsksAgain; }

}  // namespace qerno::channel
