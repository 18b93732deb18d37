#pragma once
// The one session of the 2.0 quote service: the login link to the login server, the quote
// pool and the data pool, the table of quote servers and the reference files of the
// program folder. This part holds the login exchange: connect, the login request, the
// reply, the quote-server list, the market view, notices and the reference files.
//
// Handlers of the login link run on its input thread. What they report goes out through
// two callbacks, which must not wait for the GUI thread (the GUI thread may be waiting for
// the input thread in Disconnect): OnNotify for the data centre, OnStatus for the login
// window while it is shown.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "service20/cool_tcp.h"
#include "service20/data_requests.h"
#include "service20/keep_alive.h"
#include "service20/login_payloads.h"
#include "service20/market_code.h"
#include "service20/market_times.h"
#include "service20/price_tables.h"
#include "service20/quote_payloads.h"
#include "service20/ref_versions.h"
#include "service20/sc_tcp_client.h"

namespace qerno::service {

enum TCommState : uint8_t {
  stCreated = 0,
  stIdle = 1,
  stLoginSent = 2,   // login link connected, login request sent
  stFailed = 3,      // connect or send failure, link failure, no quote servers
  stLoggedIn = 4,    // server list received; quote logins and reference files running
  stReady = 5,
  stRefused = 6,
};

enum TCommStatus : uint8_t {
  csInitFailed = 0,
  csConnected = 1,
  csLoginRefused = 2,
  csCodeTableChanged = 3,
  csCodeTableProgress = 4,
  csReady = 5,
  csAuthenticated = 6,
  csNoServers = 7,
  csServerLost = 8,
  csMessage = 9,
  csProgressStep = 10,
};

enum TCommNotifyCode : uint8_t {
  cnRealItem = 0,
  cnCodeTableChanged = 2,
  cnHistoryReply = 3,
  cnLinkError = 5,
  cnCodeTableUpdating = 9,
  cnMarketFileUpdated = 10,
  cnNoticeReady = 11,
  cnKindReply = 13,
  cnBaseInfoUpdated = 14,
  cnOldCodeMapUpdated = 15,
  cnCodeTableExUpdated = 16,
  cnLoginServerConnected = 200,
  // Our own: a file the login server sent was not written (value: FileRefusedValue).
  cnFileRefused = 201,
};

// Why a file the login server sent was not written.
enum class TFileRefusal : uint8_t {
  kNotAsked = 1,   // a reference-file kind the login did not ask for
  kOverBound = 2,  // more than one login may write in all
};
// The files of cnFileRefused beside the 16-bit reference-file kinds.
inline constexpr uint32_t kNoticeFile = 0x10000;
// What one login may have the login server write in all: reference files and notices.
inline constexpr size_t kMaxLoginFileBytes = 64u * 1024 * 1024;
constexpr int64_t FileRefusedValue(uint32_t file, TFileRefusal why) {
  return (int64_t{static_cast<uint8_t>(why)} << 32) | file;
}
// The user's line about a refused file.
std::string FileRefusedText(int64_t value);

// Last-error values that are not refusal codes.
inline constexpr uint16_t kLastErrorUnreachable = 256;
inline constexpr uint16_t kLastErrorLinkFailed = 257;

// The value of cnNoticeReady: the notice's audience, zipped flag and id, as a number the
// session makes (never a pointer that a receiver would have to trust).
constexpr int64_t NoticeReadyValue(uint8_t audience, bool zipped, uint8_t noticeId) {
  return audience | (int64_t{zipped ? 1 : 0} << 8) | (int64_t{noticeId} << 16);
}

struct TQuoteServerInfo {
  uint32_t ip = 0;  // as carried: the first octet in the low byte
  uint16_t port = 0;
  uint32_t ticket = 0;
  uint8_t slot = 0;
  uint8_t state = 0;  // 0 not connected, 1 connecting, 2 login sent, 3 code table awaited, 4 logged in
  uint8_t attempts = 0;
  uint8_t newsFlag = 0;
  double connectTime = 0;
  int32_t timeOffset = 0;
  std::string name;
  std::vector<uint16_t> markets;

  // Our own bookkeeping of the link, beside the record's fields.
  uint64_t link = 0;         // the connection attempt the pool's reports belong to; 0: none
  bool loginPending = false; // counted among the outstanding logins
  bool loggedInCounted = false;
  bool refused = false;      // refused our proof: only a new login token helps
  uint32_t failures = 0;     // losses and failed connects since the link last proved stable
  int64_t retryAtTick = 0;   // keep-alive tick before which no reconnect is tried
  int64_t connectedAtTick = 0;
  int64_t openedAtTick = 0;     // keep-alive tick when the link now in state 1 or 2 was opened
  int64_t lastReceiveTick = 0;  // keep-alive tick of the last frame received
  // Keep-alive tick of the last keep-alive sent on the link now open; -1: none yet. A frame
  // stamped at or after it answered it.
  int64_t keepAliveTick = -1;
  // While a market it serves trades, the link stayed silent past a keep-alive probe: its
  // prices have stopped coming. Set by the keep-alive tick, cleared by the next frame.
  bool quiet = false;
};

// A quote server as a value for statuses and the server-lost event: the address in the
// high bits, the port in the low 16. Never a pointer: the record may be gone when it is read.
constexpr int64_t ServerValue(uint32_t ip, uint16_t port) {
  return static_cast<int64_t>((uint64_t{ip} << 16) | port);
}

// An item of the real-time queue: tick items (kind 0, with their times for compact ticks),
// price records (1), a payload the data centre reads itself (5, 6, 7, 12), or a quote link
// that carried live data was lost (kQuoteLinkLostItem).
struct TRealQueueItem {
  uint16_t kind = 0;
  std::vector<uint8_t> data;
  std::vector<uint8_t> times;
};

// The queue's own item for a lost quote link, in its place among the items the link brought
// (none of the service's item kinds): its data are the markets the server served, 16 bits
// each. Until a link is back, their instruments trade without the program hearing it.
inline constexpr uint16_t kQuoteLinkLostItem = 0x100;

// The server table's key: the address as 8 and the port as 4 upper-case hexadecimal digits.
std::string ServerKey(uint32_t ip, uint16_t port);
// The key of a kind request and its reply: the kind as 2 hexadecimal digits, then each
// entry's market as 4 and sub as 2.
std::string KindRequestKey(uint8_t kind, std::span<const std::pair<uint16_t, uint8_t>> entries);

class TGeneralComm {
 public:
  using NotifyFn = std::function<void(TCommNotifyCode code, int64_t value)>;
  using StatusFn = std::function<void(TCommStatus status, int64_t value)>;
  // Opens the quote-pool connection of a listed server; false when the open failed at once.
  using OpenServerFn = std::function<bool(TQuoteServerInfo& server)>;

  // The reference files live in programDir; the code table and the trading-session table
  // are the program's own, kept by the caller.
  TGeneralComm(TCodeHandler& codes, TMarTradeList& times, std::filesystem::path programDir);
  ~TGeneralComm();
  TGeneralComm(const TGeneralComm&) = delete;
  TGeneralComm& operator=(const TGeneralComm&) = delete;

  // A quote server was lost outside a login (the login window hidden); the value is
  // ServerValue. Runs on a network or the keep-alive thread.
  using ServerLostFn = std::function<void(int64_t server)>;

  // Set before the first Connect.
  NotifyFn OnNotify;
  StatusFn OnStatus;
  // Opens the quote link of a listed server. Unset, the session opens it on its quote pool;
  // tests of the login exchange alone set it.
  OpenServerFn OnOpenServer;
  ServerLostFn OnServerLost;
  // Further work of a keep-alive tick, after the quote links' (request slots, the retry
  // prompt); it runs on the keep-alive thread.
  TKeepAliveThread::TickFn OnKeepAliveTick;
  // The period of the keep-alive ticks unless set otherwise.
  static constexpr std::chrono::milliseconds kKeepAlivePeriod{5000};
  // A quote server that cannot be reached is asked again within this many ticks, so its
  // quotes are back within seconds of its return.
  static constexpr int64_t kUnreachableRetryTicks = 2;
  // The period of the keep-alive ticks; set before the first Connect.
  void SetKeepAlivePeriod(std::chrono::milliseconds period) { keepAlivePeriod_ = period; }
  // Keep-alive ticks since the session was made.
  int64_t Ticks() const { return tick_.load(); }
  // Ticks between keep-alives on every quote link (6, so every 30 s). A link silent for
  // three such periods is taken for dead and closed.
  void SetKeepAliveTicks(int ticks) { keepAliveTicks_ = ticks > 0 ? ticks : 1; }
  // The price tables that settlement pushes update; set before the first Connect.
  void SetPriceTables(TQuotePrices* prices) { prices_ = prices; }
  bool KeepAliveRunning() const { return keepAlive_.Running(); }

  // Market numbers as hexadecimal items separated by ",".
  void SetMarketList(const std::string& list);
  std::string MarketList() const;
  // Status goes to the login window only while it is shown.
  void SetLoginWindowVisible(bool visible);
  void SetClientId(uint32_t id) { clientId_ = id; }

  // Runs the login window (which calls Connect) and returns what it chose: true with
  // online true after a successful login, true with online false for offline work, false
  // when it was closed. Throws std::runtime_error with the message shown to the user when
  // the program has no market list to log in with.
  using LoginWindowFn = std::function<bool(bool& online)>;
  bool BeginLogin(bool& online, const LoginWindowFn& runLoginWindow);

  // (Re)starts a login; the result of the connect arrives later. 0, or the error of the
  // login link or of a pool; kErrInvalidPort for a port that is not 1..65535.
  TResultCode Connect(const std::string& ip, const std::string& portText, const std::string& group,
                      const std::string& password, const std::string& user);
  bool Disconnect();
  void SetOffline(bool offline);
  bool Offline() const { return offline_.load(); }

  TCommState State() const { return state_.load(); }
  uint16_t LastError() const { return lastError_.load(); }
  // For the proof of the quote-server logins; never logged or shown.
  uint32_t SessionToken() const { return token_.load(); }
  // A quote server's new session token (code change 4). The change is logged, never the
  // tokens: with the user name a token is all a quote-server login proof needs.
  void ReplaceSessionToken(uint32_t token);
  // Whether the refusal allows the keep-alive to log in again in the background: not after
  // codes 1, 2 and 10 (the user or the password is wrong, or the account is closed).
  bool BackgroundReloginAllowed() const { return reloginAllowed_.load(); }

  int ServerCount() const;
  // A copy; all zero when the index is out of range.
  TQuoteServerInfo GetServerInfo(int index) const;
  int OutstandingLogins() const { return outstanding_.load(); }
  int LoggedInServers() const { return loggedIn_.load(); }
  // Logged-in quote servers whose prices stopped coming while their market trades (a link
  // open but silent past a keep-alive probe).
  int QuietServers() const;
  // Keep-alive ticks of silence, while a market the server serves trades, after which its
  // link is asked with a keep-alive of its own (a server answers every keep-alive), and
  // after which, a keep-alive sent on it a tick or more before unanswered, the server
  // counts as quiet.
  static constexpr int64_t kProbeSilenceTicks = 2;
  static constexpr int64_t kQuietSilenceTicks = 3;

  // Hands received data to the data centre: queued, then one cnRealItem per item, so the
  // data centre takes exactly one item per notification. A length of 0 carries no data.
  // value goes with the notification (the server, as ServerValue, for compact ticks).
  void QueueRealItem(uint16_t kind, std::span<const uint8_t> data, std::span<const uint8_t> times = {},
                     int64_t value = 0);
  // The oldest item; false when the queue is empty.
  bool PopRealItem(TRealQueueItem& item);

  // Ends the login once no quote-server login is outstanding: ready when at least one
  // server logged in, refused otherwise. The reason goes with the status.
  void FinishLogins(int reason);

  uint32_t SentKB() const;
  uint32_t ReceivedKB() const;

  // Data requests on the data pool (see TDataRequests): 1 sent or joined, 5 not sent.
  // Every request answered 1 gets exactly one reply item, then cnHistoryReply.
  uint8_t RequestData(TRequesterId owner, const THistoryRequest& request, const THistoryRange& range);
  bool PopHistoryReply(THistoryReplyItem& item);
  TDataRequests& DataRequests() { return *dataRequests_; }
  // The server that serves a market with its ticket (news: the first server with the news
  // flag); nullopt when none does.
  std::optional<TDataServer> DataServerFor(uint16_t market, bool news) const;

  // Asks a quote server that serves market 5 for the description files of markets 5, 6 and
  // 50, on a link of its own: the login link is never borrowed, so a side request can
  // neither cut a login nor keep it waiting. One side request at a time; false when one is
  // running, the session is offline, the user does not fit the request or the connect
  // failed at once. A side request that has not ended one keep-alive period after it
  // started is closed, and asked again (of the server that serves market 5 then), sooner
  // the first time, less often while it keeps stalling.
  bool RequestBaseInfo(const TQuoteServerInfo& server);
  bool BaseInfoRunning() const { return sideRunning_.load() != 0; }
  // The version of a market's description file that the next side request reports; -1
  // when none arrived.
  int32_t MarketFileVersion(uint16_t market) const;
  // "Data/M" + market + "/m" + market + "0000.dat", the market as 4 hexadecimal digits.
  std::filesystem::path MarketFilePath(uint16_t market) const;

  void BaseDataNotify(uint8_t eventKind, double useTime, TResultCode errCode);
  void BaseDataArrive(const uint8_t* data, uint32_t dataLen, double useTime, TResultCode errCode);

  // What a quote server's login reply gives: its ticket, its clock offset and the markets
  // it serves, which from then on map to it. False when the server is not in the table
  // (a new server list replaced it).
  bool SetServerLogin(uint32_t ip, uint16_t port, uint32_t ticket, int32_t timeOffset,
                      std::span<const uint16_t> markets);
  // The server that serves a market; false when none does.
  bool GetMarketServer(uint16_t market, std::string& ip, uint16_t& port) const;
  // Its clock minus ours in seconds; 0 when no server serves the market.
  int32_t MarketTimeOffset(uint16_t market) const;

  // The version entries of the login request, in their order.
  std::vector<TFileVersion> FileVersions() const;

  // Handlers of the login link (public for the transports' callbacks).
  void LoginServerNotify(uint8_t eventKind, double useTime, TResultCode errCode);
  void LoginServerData(const uint8_t* data, uint32_t dataLen, double useTime, TResultCode errCode);
  void LoginServerProgress(uint8_t pkgKind, bool recvFlag, uint32_t totalBytes, uint32_t currBytes);

  const std::filesystem::path& ProgramDir() const { return programDir_; }
  std::string LoginServerIP() const { return login_->ServerIP(); }
  // Whether a login runs on the login link: connecting, or waiting for the server's reply.
  bool LoginLinkBusy() const { return login_->State() != TSCTCPClient::csIdle; }
  uint16_t LoginServerPort() const { return login_->ServerPort(); }

  // ---- Quote links: one connection per quote server in the quote pool ----

  // Registration for real-time data: the first min(count, 80) ids are stored and each quote
  // server that is logged in gets those of its markets (also an empty list, which clears
  // it). False when the session is not ready, the list is empty or count is 0; true
  // without sending when the list is the one stored. Only quote links carry it: never the
  // login link, which is closed once the server list arrived.
  bool SetRealCodes(std::span<const uint32_t> ids, int count);
  bool RegisterCodes(std::span<const uint32_t> ids) {
    return SetRealCodes(ids, static_cast<int>(std::min<size_t>(ids.size(), 0xFF)));
  }
  // The ids stored by the last registration, in order.
  std::vector<uint32_t> RealCodes() const;
  // Opens a known server's link again when it is not connected: 0 started or nothing to
  // do, 1 the open failed at once, 2 the server is not in the table.
  int ReconnectServer(const std::string& ip, uint16_t port);

  // Kind requests: a reply (command 125) is kept under its KindRequestKey until taken.
  // Adds a request bound to a quote server; false when one is pending under the key.
  bool AddKindRequest(const std::string& key, int64_t server);
  // The same for a requester of the data centre; the request's number (never 0), which
  // cnKindReply carries when its reply arrived, or 0 when one is pending under the key.
  int64_t AddKindRequest(const std::string& key, int64_t server, TRequesterId requester);
  // Removes the request and gives its reply; false while none arrived or the key is unknown.
  bool TakeKindRequest(const std::string& key, TKindReply& reply);
  // The same by the number cnKindReply carried, with the request's requester.
  bool TakeKindRequest(int64_t number, TKindReply& reply, TRequesterId& requester);
  void FreeKindReply(const std::string& key);
  size_t PendingKindRequests() const;

  // Handlers of the quote pool (public for the transports' callbacks).
  void QuoteConnOver(uint8_t index, TResultCode errCode);
  void QuoteRecvOver(uint8_t index, TResultCode errCode, const uint8_t* data, uint32_t dataLen);
  void QuoteDisconn(uint8_t index);

  // The retry prompt after a failed background login (the keep-alive's tick reports it),
  // run on the GUI thread: asks once, with the text of the last error, unless a prompt is
  // already open or the user declined since the last Connect. True when the user chose to
  // try again; the caller then shows the login window.
  bool PromptRetryLogin(const std::function<bool(const std::string& text)>& ask);

  // One keep-alive tick's work on the quote links and the background re-login, then
  // OnKeepAliveTick; a raised prompt (prompt true) only goes on to OnKeepAliveTick. The
  // keep-alive thread calls it, tests may too.
  void KeepAliveTick(bool prompt);

 private:
  void BindLoginHandlers();
  void SendLogin();
  void HandleLoginReply(std::span<const uint8_t> payload);
  void HandleServerList(std::span<const uint8_t> payload);
  void HandleMarketView(std::span<const uint8_t> payload);
  void HandleDataFile(std::span<const uint8_t> payload);
  void HandleNotice(std::span<const uint8_t> body);
  bool StoreReferenceFile(uint16_t kind, uint32_t version, std::span<const uint8_t> member);
  // Member 0 of a file the login server sent, within what this login may still write; the
  // user is told of a file refused for its size.
  bool ReadSentFile(uint32_t file, std::span<const uint8_t> archive, std::vector<uint8_t>& member);
  void ClearServers();
  void StopPools();
  void Notify(TCommNotifyCode code, int64_t value);
  void Status(TCommStatus status, int64_t value);
  void LogError(const std::string& line);

  TCodeHandler& codes_;
  TMarTradeList& times_;
  std::filesystem::path programDir_;
  std::unique_ptr<TSCTCPClient> login_;
  std::unique_ptr<TCoolTCP> dataPool_;
  std::unique_ptr<TCoolTCP> quotePool_;
  std::unique_ptr<TDataRequests> dataRequests_;

  std::atomic<TCommState> state_{stCreated};
  std::atomic<uint16_t> lastError_{0};
  std::atomic<uint32_t> token_{0};
  std::atomic<bool> loginWindowVisible_{false};
  std::atomic<bool> offline_{false};
  std::atomic<bool> reloginAllowed_{true};
  std::atomic<int> outstanding_{0};
  std::atomic<int> loggedIn_{0};
  std::atomic<uint32_t> clientId_{0};

  mutable std::mutex lock_;  // the fields below
  std::string marketList_;
  std::string user_, password_, group_;
  std::string loginIp_, loginPort_;  // for the background re-login
  std::vector<uint16_t> askedKinds_;  // the reference-file kinds the last login asked for
  size_t fileBytesLeft_ = 0;          // what the login server may still write this login
  std::mutex connectLock_;           // one Connect or Disconnect at a time
  std::vector<std::pair<std::string, TQuoteServerInfo>> servers_;  // by key, list order
  // Market to the key of the server that serves it: a key, never a pointer, so an entry
  // that outlives its server finds nothing instead of freed memory.
  std::unordered_map<uint16_t, std::string> marketMap_;
  std::mutex logLock_;
  TKeepAliveThread keepAlive_;
  std::chrono::milliseconds keepAlivePeriod_{kKeepAlivePeriod};
  std::unique_ptr<TSCTCPClient> side_;
  // Starting and closing a side request; never taken by the side link's handlers, which a
  // close waits for.
  std::mutex sideLock_;
  // The number of the side request running, 0 when none: its handlers, and a close for
  // silence, end only their own request.
  std::atomic<uint64_t> sideRunning_{0};
  std::atomic<uint64_t> sideNumbers_{0};
  std::atomic<int64_t> sideStartedAtTick_{0};
  std::atomic<uint32_t> sideStalls_{0};  // side requests closed for silence in a row
  std::string sideServer_;               // under sideLock_: "ip:port" of the running request
  bool sideAgain_ = false;               // under sideLock_: a stalled request is to be asked again
  int64_t sideAgainAtTick_ = 0;          // under sideLock_
  std::atomic<uint32_t> sideTicket_{0};
  std::atomic<int> sideReplies_{0};
  mutable std::mutex versionLock_;
  TBaseLoader baseVersions_;
  std::mutex queueLock_;
  std::deque<TRealQueueItem> realQueue_;

  // Quote links (quote_links.cpp).
  bool OpenServer(const std::string& key);
  // Takes a server without a link for a new connection attempt: state 1 and a new link
  // number, in one step under the lock, so that two threads never open the same server
  // twice. 0 when the server has a link already or is not opened any more.
  uint64_t ClaimServerLocked(TQuoteServerInfo& server);
  // Connects a claimed server's link; false when the pool refused at once (the server is
  // back in state 0 then).
  bool ConnectClaimed(uint64_t link);
  void BindQuoteHandlers();
  TQuoteServerInfo* ServerByLinkLocked(uint64_t link, std::string* key = nullptr);
  void HandleQuoteLogin(const std::string& key, std::span<const uint8_t> payload);
  void HandleQuoteData(const std::string& key, std::span<const uint8_t> payload);
  void HandleCodeTableImage(const std::string& key, std::span<const uint8_t> payload);
  void HandleMarketCodes(const std::string& key, std::span<const uint8_t> payload);
  void HandleMarTimes(std::span<const uint8_t> payload);
  void HandleCodeChange(std::span<const uint8_t> payload);
  void HandleKindReply(std::span<const uint8_t> payload);
  void HandleSettlement(std::span<const uint8_t> payload);
  void LinkLost(uint64_t link, TResultCode errCode);
  void CountServerLogin(const std::string& key, bool loggedIn);
  void RecountLocked();
  void ReportConnectFailure(const std::string& key, TResultCode errCode);
  void SendRegistrationTo(const std::string& key);
  void LogReqReal(const std::string& line);
  void LogServers(const std::string& line);
  // The markets of the table whose trading sessions hold their clock's time now. Takes no
  // lock of the session's (the market clock asks the session for its offsets).
  std::vector<uint16_t> MarketsTradingNow(const std::vector<uint16_t>& markets) const;
  // The next reconnect of a lost server, after a back-off that grows with its failures in a
  // row; a short one for a server that could not be reached at all.
  void ScheduleRetryLocked(TQuoteServerInfo& server, bool unreachable = false);
  // The login server of a background login could not be reached: asked again soon.
  void LoginServerUnreachable();
  // A server's clock (universal seconds since 1900) as its offset from ours.
  void SetServerClock(const std::string& key, uint32_t serverUtc);
  // The side request's part of a keep-alive tick: closes one that stalled, starts one due
  // again.
  void CheckSideRequest(int64_t tick, int period);
  // Starts a side request to the server; sideLock_ held.
  bool StartSideRequestLocked(const TQuoteServerInfo& server);
  // Ends side request `number` when it is still the running one; false otherwise.
  bool EndSideRequest(uint64_t number);

  TQuotePrices* prices_ = nullptr;
  std::atomic<int> keepAliveTicks_{6};
  std::atomic<uint64_t> nextLink_{0};
  std::atomic<int64_t> tick_{0};           // keep-alive ticks since the session was made
  int keepAliveCount_ = 0;                 // keep-alive thread only
  std::atomic<int64_t> reloginAtTick_{0};  // no background re-login before this tick
  std::atomic<uint32_t> reloginFailures_{0};
  std::atomic<bool> lostReported_{false};
  std::atomic<bool> closing_{false};  // the destructor runs
  // The records of the server list are ours to reopen: from a server list until the pools
  // stop (a new login, Disconnect, offline).
  std::atomic<bool> linksActive_{false};
  std::vector<uint32_t> realCodes_;        // under lock_
  struct KindRequest {
    int64_t server = 0;
    bool replied = false;
    TKindReply reply;
    int64_t number = 0;
    TRequesterId requester = kNoRequester;
  };
  std::unordered_map<std::string, KindRequest> kindRequests_;  // under lock_
  int64_t nextKindNumber_ = 1;                                  // under lock_
};

}  // namespace qerno::service
