#pragma once
// The data channel's requests: the list of waiting requests that the main window's 500 ms
// timer drains one per tick, the worker threads that run them (network I/O only; the reply
// goes back to the GUI thread), the synchronous runner of the login, and shut-down.
//
// Everything here is called on the GUI thread. The counters and flags that worker threads
// or other threads read are atomics.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "quotechannel/protocol/tcp_request.h"

namespace qerno::channel {

// A waiting request: its header as the builder made it and, for request 52, the code
// list as it stood when the request was queued; the session and site it was asked in.
struct TPendingRequest {
  TTcpRequest Request;
  std::vector<int32_t> Codes;
  uint64_t Session = 0;
  std::string Site;
};

// The data channel's session count, moved on by DropPendingRequests. Every request carries
// the count and CurrentSiteName of when it was asked; its reply is handled only while
// both still hold, so that a reply of one login never lands in the files of the next.
uint64_t RequestSession();

// Limits of every request; tests shorten them.
struct TRequestLimits {
  int ConnectTimeoutMs = 5000;
  int ReadTimeoutMs = 5000;
  // No request runs longer than this, however slowly its server trickles.
  int DeadlineMs = 60000;
  size_t MaxReplyBytes = kMaxReplyBytes;
  // Request threads running at once; the timer leaves the rest waiting.
  size_t MaxThreads = 8;
};
extern TRequestLimits RequestLimits;

inline constexpr size_t kMaxPendingRequests = 11;
inline constexpr int kShutDownBudgetMs = 2000;

extern std::deque<TPendingRequest> PendingRequests;
// The last request that passed the repeat check, as the builder made it.
extern TTcpRequest LastTcpRequest;
extern std::vector<int32_t> LastTcpRequestCodes;
// One-shot: while set, a request equal to LastTcpRequest is dropped.
extern bool DropRepeatedRequest;
// Set while a synchronous request runs and while a request thread is being started.
extern std::atomic<bool> TcpRequestBusy;
extern bool NewsFavouritesMode;
// Request threads that exist (counted once started, uncounted when gone).
extern std::atomic<int32_t> LiveRequestThreadCount;
// Received bytes of data replies, before inflating.
extern std::atomic<uint64_t> TrafficBytes;

// Asks for data. Queued: appended to PendingRequests (the oldest dropped beyond 11; an
// identical waiting request is not queued twice). Not queued: run now on the GUI thread,
// true when it ran to its end. `codes` is the code list of request 52, copied.
bool SendTcpRequest(const TTcpRequest& request, bool queued, std::span<const int32_t> codes = {});

// Removes waiting requests of the same Type for another Code, then appends the request.
void QueueTcpRequestReplacing(const TTcpRequest& request);

// Removes every waiting request for which `match` holds; their request state is put back.
// Returns how many were removed.
size_t RemovePendingRequests(const std::function<bool(const TTcpRequest&)>& match);
// Ends the requests of the session (a new login, a logout, shut-down): waiting ones are
// dropped, running ones stopped and their replies discarded when they come; the request
// state of each is put back as after a failure, so nothing waits for them.
void DropPendingRequests();

// Runs one request: on a new request thread when `threaded` (true once the thread
// exists), else as the synchronous path of SendTcpRequest.
bool ExecuteTcpRequest(const TTcpRequest& request, bool threaded, std::span<const int32_t> codes = {});

// The 500 ms tick: starts the oldest waiting request on its own thread, unless the
// running threads are at their limit (it then waits for a later tick).
void PumpTcpRequests();

// Whether a request 52 is waiting or running: no further subscription list is queued
// meanwhile.
bool QuoteListBusy();

size_t RunningRequestThreadCount();

// Cancels every request thread, closes their sockets and joins them within the budget.
// true when all ended in time; a thread that did not is left to end on its own and its
// reply is dropped. Callers set AppClosing first, so no reply handler runs afterwards.
bool ShutDownRequestThreads(int budgetMs = kShutDownBudgetMs);

// Start values of everything above (tests; the main form's creation). Running threads are
// shut down first.
void ResetRequestQueue();

}  // namespace qerno::channel
