#include "quotechannel/protocol/request_queue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/gui_thread.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "platform/net_common.h"
#include "platform/tcp_client.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/awaited_requests.h"
#include "quotechannel/protocol/proto20_link.h"
#include "quotechannel/protocol/reply_sink.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/volume_day.h"

namespace qerno::channel {

TRequestLimits RequestLimits;
std::deque<TPendingRequest> PendingRequests;
TTcpRequest LastTcpRequest = EmptyTcpRequest();
std::vector<int32_t> LastTcpRequestCodes;
bool DropRepeatedRequest = false;
std::atomic<bool> TcpRequestBusy{false};
bool NewsFavouritesMode = false;
std::atomic<int32_t> LiveRequestThreadCount{0};
std::atomic<uint64_t> TrafficBytes{0};

namespace {

TReplySink* gSink = nullptr;
uint64_t gSession = 1;

TPendingRequest Pending(const TTcpRequest& request, std::span<const int32_t> codes) {
  return {request, std::vector<int32_t>(codes.begin(), codes.end()), gSession, CurrentSiteName};
}

bool InThisSession(uint64_t session, const std::string& site) {
  return session == gSession && site == CurrentSiteName;
}

constexpr size_t kReadChunk = 64 * 1024;
// How often a synchronous request is asked of a site that took it but answered too late.
constexpr int kSyncAttempts = 3;

// What one exchange needs, copied on the GUI thread so the worker reads no global.
struct TExchange {
  std::string Host;
  uint16_t Port = 0;
  platform::ProxySettings Proxy;
  bool NewMode = false;
  TRequestLimits Limits;
  TTcpRequest Wire;
  std::string CodeList;  // sent after the header (52 in NewMode)
};

using TProgress = std::function<void(int64_t expected, int64_t received)>;

// Connects, writes the header and reads the reply in the framing of the site. The reply
// is what arrived, before inflating.
platform::NetResult RunExchange(platform::TcpClient& client, const TExchange& exchange,
                                std::string& reply, const TProgress& progress) {
  reply.clear();
  client.SetReadTimeout(exchange.Limits.ReadTimeoutMs);
  client.SetDeadlineIn(exchange.Limits.DeadlineMs);
  platform::NetResult result =
      client.Connect(exchange.Host, exchange.Port, exchange.Limits.ConnectTimeoutMs, exchange.Proxy);
  if (!result) return result;
  client.SetDeadlineIn(exchange.Limits.DeadlineMs);
  auto header = EncodeTcpRequest(exchange.Wire);
  std::string out(reinterpret_cast<const char*>(header.data()), header.size());
  out += exchange.CodeList;
  result = client.WriteAll(out);
  if (!result) return result;

  const size_t cap = exchange.Limits.MaxReplyBytes;
  if (exchange.NewMode) {
    std::string prefix;
    result = client.ReadExact(prefix, kLengthPrefixBytes);
    if (!result) return result;
    uint32_t length = DecodeLengthPrefix(
        std::span<const uint8_t, kLengthPrefixBytes>(reinterpret_cast<const uint8_t*>(prefix.data()), 4));
    if (length > cap) return platform::NetResult::Fail(platform::NetStatus::kTooLarge, "reply length over the cap");
    if (progress) progress(length, 0);
    while (reply.size() < length) {
      result = client.ReadSome(reply, std::min<size_t>(kReadChunk, length - reply.size()));
      if (!result) return result;
      if (progress) progress(length, static_cast<int64_t>(reply.size()));
    }
    return platform::NetResult::Ok();
  }
  if (progress) progress(0, 0);
  while (true) {
    result = client.ReadSome(reply, kReadChunk);
    if (result.status == platform::NetStatus::kClosed) return platform::NetResult::Ok();
    if (!result) return result;
    if (reply.size() > cap) return platform::NetResult::Fail(platform::NetStatus::kTooLarge, "reply over the cap");
    if (progress) progress(0, static_cast<int64_t>(reply.size()));
  }
}

bool IsQuoteListWithCodes(const TTcpRequest& request, bool newMode) {
  return request.Type == ccQuoteListRequest && newMode;
}

// The form-value encoding of a news address parameter.
std::string UrlEncodeFormValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("*@._-$!'()").find(ch) != std::string_view::npos;
    if (plain) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

enum class TOutcome { kReply, kFailed, kNoReply };

// A request thread's state, shared by the thread and the GUI thread; outlives either.
struct TThreadState {
  uint64_t Id = 0;
  TTcpRequest Built{};
  std::vector<int32_t> Codes;
  TExchange Exchange;
  bool HttpNews = false;
  std::string NewsServerIp;
  uint16_t NewsServerPort = 0;
  std::string NewsValue;  // the news number's entry of "news\NewsURL.ini", trimmed

  platform::TcpClient Client;
  std::atomic<bool> Cancel{false};
  std::atomic<int64_t> Progress{0};  // bytes the thread received so far

  // Where the request was asked: its reply counts only while both still hold.
  uint64_t Session = 0;
  std::string Site;
  // For a request of the running day's data: the instrument's trading day when it went out.
  int32_t TradingDay = 0;

  // Written by the thread before Finished is set.
  TOutcome Outcome = TOutcome::kFailed;
  std::string Reply;
  bool Finished = false;  // under gDoneMutex
};

std::mutex gDoneMutex;
std::condition_variable gDoneCv;

// Requests whose reply is the running trading day's data as the server stands when it
// answers: today's minutes and trades of one instrument, whose records name a trading
// minute and no date (a request naming a date asks for that day). Ticks are no day's data:
// every tick carries its own date and time, and the tick file, the N-minute bars built
// from it and the tick lists file each one by it; a whole-file download least of all.
bool AsksForTheRunningDay(const TTcpRequest& request) {
  if (!IsValidCodeIndex(request.Code)) return false;
  switch (request.Type) {
    case ccMinuteTradeData:
    case ccTradeData:
      return request.SubArg == 0;
    default:
      return false;
  }
}

struct TCommThread {
  std::shared_ptr<TThreadState> State;
  std::jthread Thread;
  ~TCommThread() {
    if (Thread.joinable()) Thread.join();
    LiveRequestThreadCount.fetch_sub(1);
    TcpRequestBusy = false;
  }
};

std::list<std::unique_ptr<TCommThread>> RunningRequestThreads;
uint64_t gNextThreadId = 1;

void OnThreadDone(uint64_t id);
bool SameRequestAsLast(const TTcpRequest& request, std::span<const int32_t> codes);

void RunHttpNews(TThreadState& state) {
  const std::string& value = state.NewsValue;
  if (value.empty()) {
    state.Outcome = TOutcome::kNoReply;
    return;
  }
  // The news server knows the value as the file holds it, in GBK.
  std::string url = "http://" + state.NewsServerIp + ":" + std::to_string(state.NewsServerPort) +
                    "/?id=" + UrlEncodeFormValue(platform::Utf8ToGbk(value));
  platform::HttpOptions options;
  options.connectTimeoutMs = 10000;
  options.cancel = &state.Cancel;
  options.proxy = &state.Exchange.Proxy;  // the same way out as the data requests
  platform::HttpResult result =
      platform::HttpGet(url, state.Exchange.Limits.DeadlineMs, state.Exchange.Limits.MaxReplyBytes, options);
  if (!result.ok) {
    state.Outcome = TOutcome::kFailed;
    return;
  }
  std::string_view body = TrimBlanks(result.body);
  // An empty answer still reaches the handler, which takes it as an empty reply.
  state.Reply.assign(body);
  state.Outcome = TOutcome::kReply;
}

void RunThread(const std::shared_ptr<TThreadState>& statePtr) {
  TThreadState& state = *statePtr;
  if (state.Cancel || AppClosing) {
    state.Outcome = TOutcome::kNoReply;
  } else if (state.HttpNews) {
    RunHttpNews(state);
  } else {
    std::string reply;
    platform::NetResult result = RunExchange(state.Client, state.Exchange, reply, [&](int64_t, int64_t received) {
      state.Progress = received;
    });
    state.Client.Close();
    bool quoteList = IsQuoteListWithCodes(state.Built, state.Exchange.NewMode);
    if (!result) {
      state.Outcome = TOutcome::kFailed;
    } else {
      TrafficBytes.fetch_add(reply.size());
      // The quote list asks for packing like every request, so it is unpacked like every
      // reply; only its empty reply is a valid answer (no codes on screen).
      if (reply.empty() && !quoteList) {
        state.Outcome = TOutcome::kFailed;
      } else if (!DecodeTcpReply(reply, state.Exchange.Limits.MaxReplyBytes)) {
        state.Outcome = TOutcome::kFailed;
      } else {
        state.Reply = std::move(reply);
        state.Outcome = TOutcome::kReply;
      }
    }
  }
  {
    std::lock_guard lock(gDoneMutex);
    state.Finished = true;
  }
  gDoneCv.notify_all();
  uint64_t id = state.Id;
  platform::PostToGui([id] { OnThreadDone(id); });
}

void OnThreadDone(uint64_t id) {
  auto it = std::find_if(RunningRequestThreads.begin(), RunningRequestThreads.end(),
                         [id](const auto& thread) { return thread->State->Id == id; });
  if (it == RunningRequestThreads.end()) return;  // shut down meanwhile
  std::unique_ptr<TCommThread> thread = std::move(*it);
  RunningRequestThreads.erase(it);
  if (thread->Thread.joinable()) thread->Thread.join();
  if (AppClosing) return;

  TThreadState& state = *thread->State;
  TTcpReply reply;
  reply.Request = state.Built;
  reply.CompositeLeg = IsCompositeLegRequest(state.Built);
  int status = kRequestOk;
  if (!InThisSession(state.Session, state.Site)) {
    // A reply of another login: its files and state are not this session's. When its
    // session was ended, its state was put back then; a site changed without that is
    // put back now.
    if (state.Session == gSession) ResetRequestStateAfterFailure(state.Built);
    status = kRequestEmptyReply;
  } else if (state.Outcome != TOutcome::kReply) {
    if (state.Outcome == TOutcome::kFailed) ResetRequestStateAfterFailure(state.Built);
    status = kRequestEmptyReply;
  } else if (state.TradingDay != 0 && RunningDayHeld(state.Built.Code) != state.TradingDay) {
    // The instrument's trading day moved on while the request was out (a night's auction
    // under a page left open, which comes seconds after the clock's day moved on): the reply
    // is the finished day's, and taken as today's it would join the new day's minutes and
    // files. The pages ask for the new day
    // themselves; the request is put back so that it may go again, also when it repeats
    // the last one sent.
    ResetRequestStateAfterFailure(state.Built);
    if (SameRequestAsLast(state.Built, state.Codes)) {
      LastTcpRequest = EmptyTcpRequest();
      LastTcpRequestCodes.clear();
    }
    status = kRequestEmptyReply;
  } else {
    reply.Data = std::move(state.Reply);
    bool quoteList = IsQuoteListWithCodes(state.Built, state.Exchange.NewMode);
    if (reply.Data.empty() && !quoteList) {
      ResetRequestStateAfterFailure(state.Built);
      status = kRequestEmptyReply;
    } else if (state.Built.Type != ccDownload && gSink != nullptr) {
      try {
        gSink->HandleReply(reply);
      } catch (...) {
        status = kRequestHandlerFailed;
      }
    }
  }
  // A page that waits for it has its answer, or asks again: a reply of another login is
  // none of this session's.
  if (InThisSession(state.Session, state.Site)) {
    NoteRequestEnded(state.Built, status == kRequestOk || status == kRequestHandlerFailed);
  }
  if (gSink != nullptr && !AppClosing) {
    try {
      gSink->RequestFinished(reply, status);
    } catch (...) {
    }
  }
}

bool StartRequestThread(const TTcpRequest& built, std::span<const int32_t> codes) {
  auto state = std::make_shared<TThreadState>();
  state->Id = gNextThreadId++;
  state->Built = built;
  state->Codes.assign(codes.begin(), codes.end());
  state->Session = gSession;
  state->Site = CurrentSiteName;
  if (AsksForTheRunningDay(built)) state->TradingDay = RunningDayHeld(built.Code);
  TExchange& exchange = state->Exchange;
  exchange.Host = SiteAddress;
  exchange.Port = SiteTcpPort;
  exchange.Proxy = DataProxy;
  exchange.NewMode = NewMode;
  exchange.Limits = RequestLimits;
  exchange.Wire = StampTcpRequest(built, TSendPath::kThread, SessionId, LoginUserNumber, LoginPassword);
  if (IsQuoteListWithCodes(built, NewMode)) {
    exchange.CodeList = EncodeCodeList(state->Codes);
    // The server reads as many codes as the header says: say exactly what follows.
    exchange.Wire.RangeEnd = static_cast<int32_t>(state->Codes.size());
  }
  if (Run20ServerCAP && built.Type == ccNewsText) {
    if (Proto20To19 == nullptr) return false;
    state->HttpNews = true;
    state->NewsServerIp = Proto20To19->NewsServerIP();
    state->NewsServerPort = Proto20To19->NewsServerPort();
    // Files are read here; the thread does network I/O only.
    platform::IniFile ini(platform::AppPath("news\\NewsURL.ini"));
    state->NewsValue = std::string(TrimBlanks(ini.ReadString("NewsURL", std::to_string(built.Code), "")));
  }

  TcpRequestBusy = true;
  std::jthread worker;
  try {
    worker = std::jthread([state] { RunThread(state); });
  } catch (...) {
    // No thread: nothing counted, nothing listed.
    TcpRequestBusy = false;
    return false;
  }
  // Counted only once it runs; its end is handled on this thread, after the listing below.
  LiveRequestThreadCount.fetch_add(1);
  auto thread = std::make_unique<TCommThread>();
  thread->State = state;
  thread->Thread = std::move(worker);
  RunningRequestThreads.push_back(std::move(thread));
  TcpRequestBusy = false;
  return true;
}

bool RunSynchronous(const TTcpRequest& built) {
  TcpRequestBusy = true;
  struct ClearBusy {
    ~ClearBusy() { TcpRequestBusy = false; }
  } clearBusy;

  TExchange exchange;
  exchange.Host = SiteAddress;
  exchange.Port = SiteTcpPort;
  exchange.Proxy = DataProxy;
  exchange.NewMode = NewMode;
  exchange.Limits = RequestLimits;
  exchange.Wire = StampTcpRequest(built, TSendPath::kSynchronous, SessionId, LoginUserNumber, LoginPassword);

  TReplySink* sink = gSink;
  bool begun = false;
  TProgress progress = [&](int64_t expected, int64_t received) {
    if (sink == nullptr) return;
    if (!begun) {
      begun = true;
      sink->WorkBegin(expected);
    }
    sink->Work(received);
  };
  std::string reply;
  platform::NetResult result;
  for (int attempt = 1;; ++attempt) {
    platform::TcpClient client;
    const auto started = std::chrono::steady_clock::now();
    result = RunExchange(client, exchange, reply, progress);
    const bool tookIt = client.IsConnected();
    client.Close();
    // A site that took the request and then said nothing for the read time-out is slow,
    // not gone (a busy site, or a loaded PC beside it): the caller waits on the GUI thread
    // for this reply, a login for its code table, and would give up for a moment's delay.
    // It is asked again, each time waiting twice as long. A refused or failed connection, a
    // reply that ended or could not be read, and a reply still arriving at the deadline
    // would only come the same way again.
    const bool late = result.status == platform::NetStatus::kTimeout && tookIt &&
                      std::chrono::steady_clock::now() - started < std::chrono::milliseconds(exchange.Limits.DeadlineMs);
    if (!late || attempt == kSyncAttempts || AppClosing) break;
    exchange.Limits.ReadTimeoutMs *= 2;
  }
  if (begun && sink != nullptr) sink->WorkEnd();
  if (!result || reply.empty()) return false;
  TrafficBytes.fetch_add(reply.size());
  if (!DecodeTcpReply(reply, exchange.Limits.MaxReplyBytes)) return false;
  if (sink != nullptr && !AppClosing) {
    TTcpReply handed;
    handed.Request = built;
    handed.CompositeLeg = IsCompositeLegRequest(built);
    handed.Data = std::move(reply);
    try {
      sink->DispatchTcpReply(handed);
    } catch (...) {
    }
  }
  return true;
}

bool SameRequestAsLast(const TTcpRequest& request, std::span<const int32_t> codes) {
  if (request.Type != LastTcpRequest.Type || request.Code != LastTcpRequest.Code ||
      request.RangeStart != LastTcpRequest.RangeStart || request.SubArg != LastTcpRequest.SubArg) {
    return false;
  }
  // A quote list for other codes is another request.
  if (request.Type == ccQuoteListRequest &&
      !std::equal(codes.begin(), codes.end(), LastTcpRequestCodes.begin(), LastTcpRequestCodes.end())) {
    return false;
  }
  return true;
}

void RemoveAt(std::deque<TPendingRequest>::iterator it) {
  TTcpRequest removed = it->Request;
  PendingRequests.erase(it);
  ResetRequestStateAfterFailure(removed);
}

}  // namespace

void SetReplySink(TReplySink* sink) { gSink = sink; }
TReplySink* ReplySink() { return gSink; }

bool SendTcpRequest(const TTcpRequest& request, bool queued, std::span<const int32_t> codes) {
  if (!queued) return ExecuteTcpRequest(request, false, codes);
  for (const TPendingRequest& pending : PendingRequests) {
    if (pending.Request == request &&
        std::equal(codes.begin(), codes.end(), pending.Codes.begin(), pending.Codes.end())) {
      return true;  // already waiting
    }
  }
  while (PendingRequests.size() >= kMaxPendingRequests) RemoveAt(PendingRequests.begin());
  PendingRequests.push_back(Pending(request, codes));
  return true;
}

void QueueTcpRequestReplacing(const TTcpRequest& request) {
  // The page moved on: what it asked for in this request's place is given up.
  GiveUpAwaitedBefore(request);
  for (auto it = PendingRequests.end(); it != PendingRequests.begin();) {
    --it;
    if (it->Request.Type == request.Type && it->Request.Code != request.Code) {
      TTcpRequest removed = it->Request;
      it = PendingRequests.erase(it);
      ResetRequestStateAfterFailure(removed);
    }
  }
  for (const TPendingRequest& pending : PendingRequests) {
    if (pending.Request == request) return;
  }
  PendingRequests.push_back(Pending(request, {}));
}

size_t RemovePendingRequests(const std::function<bool(const TTcpRequest&)>& match) {
  // A page that takes its requests back asks anew: none of them is asked again for it.
  ForgetAwaitedRequests(match);
  size_t removed = 0;
  for (auto it = PendingRequests.begin(); it != PendingRequests.end();) {
    if (match(it->Request)) {
      TTcpRequest request = it->Request;
      it = PendingRequests.erase(it);
      ResetRequestStateAfterFailure(request);
      ++removed;
    } else {
      ++it;
    }
  }
  return removed;
}

uint64_t RequestSession() { return gSession; }

void DropPendingRequests() {
  const uint64_t ended = gSession++;
  ForgetAwaitedRequests();
  RemovePendingRequests([](const TTcpRequest&) { return true; });
  for (auto& thread : RunningRequestThreads) {
    if (thread->State->Session != ended) continue;  // put back when its own session ended
    // Its reply will be discarded: no use waiting for it, nor keeping its series asked for.
    ResetRequestStateAfterFailure(thread->State->Built);
    thread->State->Cancel = true;
    thread->State->Client.Cancel();
  }
  // A request of the ended session is no repeat of one in the next.
  LastTcpRequest = EmptyTcpRequest();
  LastTcpRequestCodes.clear();
  DropRepeatedRequest = false;
}

bool ExecuteTcpRequest(const TTcpRequest& request, bool threaded, std::span<const int32_t> codes) {
  if (Run20ServerCAP && request.Type != ccNewsText) {
    if (Proto20To19 == nullptr) return false;
    auto bytes = EncodeTcpRequest(request);
    // Noted first: the adapter may answer from its cache before the call returns.
    NoteRequestAsked(request);
    Proto20To19->Request(kProto20DataRequest, bytes.data(), bytes.size());
    return true;
  }
  if (SessionId <= 0 && request.Type == ccNewsText) return false;
  NewsFavouritesMode = false;
  if (request.Type != ccNewsText && DropRepeatedRequest && SameRequestAsLast(request, codes)) {
    ResetRequestStateAfterFailure(request);
    return false;
  }
  DropRepeatedRequest = false;
  LastTcpRequest = request;
  LastTcpRequestCodes.assign(codes.begin(), codes.end());
  if (!threaded) return RunSynchronous(request);
  if (SessionId < 1) {
    // No session to ask in: the next one's pages ask anew.
    ResetRequestStateAfterFailure(request);
    return false;
  }
  if (RunningRequestThreads.size() >= RequestLimits.MaxThreads || !StartRequestThread(request, codes)) {
    ResetRequestStateAfterFailure(request);
    // Not sent is not answered: a page that waits for it has it asked again.
    NoteRequestAsked(request);
    NoteRequestEnded(request, false);
    return false;
  }
  NoteRequestAsked(request);
  return true;
}

void PumpTcpRequests() {
  if (AppClosing) return;
  AskAwaitedRequestsAgain(platform::GetTickCount());
  if (PendingRequests.empty()) return;
  if (RunningRequestThreads.size() >= RequestLimits.MaxThreads) return;
  TPendingRequest next = std::move(PendingRequests.front());
  PendingRequests.pop_front();
  // Asked for another site without the session being ended: not sent there.
  if (!InThisSession(next.Session, next.Site)) {
    ResetRequestStateAfterFailure(next.Request);
    return;
  }
  ExecuteTcpRequest(next.Request, true, next.Codes);
}

bool QuoteListBusy() {
  for (const TPendingRequest& pending : PendingRequests) {
    if (pending.Request.Type == ccQuoteListRequest) return true;
  }
  for (const auto& thread : RunningRequestThreads) {
    if (thread->State->Built.Type == ccQuoteListRequest) return true;
  }
  return false;
}

size_t RunningRequestThreadCount() { return RunningRequestThreads.size(); }

bool ShutDownRequestThreads(int budgetMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(budgetMs, 0));
  for (auto& thread : RunningRequestThreads) {
    thread->State->Cancel = true;
    thread->Thread.request_stop();
    thread->State->Client.Cancel();
  }
  bool allEnded = true;
  {
    std::unique_lock lock(gDoneMutex);
    allEnded = gDoneCv.wait_until(lock, deadline, [] {
      return std::all_of(RunningRequestThreads.begin(), RunningRequestThreads.end(),
                         [](const auto& thread) { return thread->State->Finished; });
    });
  }
  for (auto& thread : RunningRequestThreads) {
    bool finished;
    {
      std::lock_guard lock(gDoneMutex);
      finished = thread->State->Finished;
    }
    // A thread past the budget keeps its own state alive and ends by itself.
    if (!finished) thread->Thread.detach();
  }
  RunningRequestThreads.clear();
  return allEnded;
}

void ResetRequestQueue() {
  ShutDownRequestThreads();
  PendingRequests.clear();
  ForgetAwaitedRequests();
  LastTcpRequest = EmptyTcpRequest();
  LastTcpRequestCodes.clear();
  DropRepeatedRequest = false;
  TcpRequestBusy = false;
  NewsFavouritesMode = false;
  TrafficBytes = 0;
  RequestLimits = TRequestLimits{};
}

}  // namespace qerno::channel
