#pragma once
// What nobody answered is asked again, on one rule: the first time soon, then after twice
// as long each time, up to a cap. The main window's quote refresh keeps it for the records
// of the instruments in view; the data channel keeps it here for every request whose answer
// a page waits for (bars, the day's trades and minutes, ticks, statistics, news): a reply
// lost on the way is asked for again until it comes or the session ends, and the main
// window says meanwhile that the page waits.
//
// The channel notes each such request as it goes out (a request thread, or the 2.0
// adapter) and as its attempt ends, answered or not; the 500 ms drain of the request queue
// asks again what is due. One attempt of a request at a time: a request is asked again
// only once its last attempt ended unanswered, never beside one still running, so that no
// answer comes twice for one ask. All on the GUI thread.
#include <cstdint>
#include <functional>

#include "quotechannel/protocol/tcp_request.h"

namespace qerno::channel {

// The first wait before asking again, and the rule of the waits that follow.
inline constexpr uint32_t kAskAgainFirstMs = 2'000;
// The wait after `unanswered` asks in a row that nothing answered (1 for the first): the
// first wait, doubled for each further one, never more than `capMs`.
constexpr uint32_t AskAgainWaitMs(uint32_t unanswered, uint32_t capMs) {
  if (unanswered <= 1) return kAskAgainFirstMs < capMs ? kAskAgainFirstMs : capMs;
  if (unanswered > 16) return capMs;
  const uint64_t wait = uint64_t{kAskAgainFirstMs} << (unanswered - 1);
  return wait < capMs ? static_cast<uint32_t>(wait) : capMs;
}

// The longest wait between two asks of a request nobody answers.
inline constexpr uint32_t kAwaitedRequestCapMs = 60'000;
// An attempt that told nothing of its end for this long counts as unanswered (the 2.0
// service answers each request within its own reply time-out; this is a net beneath it).
inline constexpr uint32_t kAwaitedAttemptLimitMs = 120'000;
// Requests followed at once; beyond them the oldest is given up.
inline constexpr size_t kMaxAwaitedRequests = 16;

// Whether a page waits for the answer of a request of this kind.
bool IsAwaitedRequest(const TTcpRequest& request);

// A request as its builder made it went out: a request thread runs it, or the 2.0 adapter
// took it. Requests no page waits for are not followed.
void NoteRequestAsked(const TTcpRequest& request);
// Its attempt ended: `answered` when a reply came and was handled, false when none came
// (the connection failed or closed empty, the service had nothing, it was not sent).
void NoteRequestEnded(const TTcpRequest& request, bool answered);
// A page asks for `request`: what it asked before in its place (the kind, marker and tag
// for another instrument or period) is given up.
void GiveUpAwaitedBefore(const TTcpRequest& request);
// Awaited requests for which `match` holds are given up.
void ForgetAwaitedRequests(const std::function<bool(const TTcpRequest&)>& match);
// The session ended: every awaited request is given up.
void ForgetAwaitedRequests();

// The drain's tick: every awaited request whose last attempt ended unanswered (or told
// nothing for kAwaitedAttemptLimitMs) and whose wait ran out is queued again. `now` is the
// platform tick count. Returns how many were queued.
size_t AskAwaitedRequestsAgain(uint32_t now);

// Requests followed now, and whether one of them went unanswered at least once (a page
// waits longer than a reply takes).
size_t AwaitedRequestCount();
bool AwaitedRequestUnanswered();
// Asks again so far in this run: the main window says the page waits at each new one.
uint64_t AwaitedAsksAgain();

}  // namespace qerno::channel
