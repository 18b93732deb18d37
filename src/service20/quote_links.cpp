// The session's quote links: one connection per quote server in the quote pool, the
// quote-server login with its proof, the registrations, and the keep-alive tick that keeps
// the links alive and brings lost ones back. What the servers push: quote_pushes.cpp.
//
// Reports of the pool name a slot; a slot carries the number of the connection attempt it
// was opened for (never a pointer to a record), so a report that arrives after the link was
// handled, closed or replaced by a new server list finds nothing and changes nothing.
#include <time.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "service20/general_comm.h"
#include "service20/ipv4.h"
#include "service20/le_bytes.h"
#include "service20/market_times.h"
#include "service20/sec1900_clock.h"
#include "service20/service_utils.h"
#include "service20/status_texts.h"

namespace qerno::service {
namespace {

constexpr size_t kMaxRealCodes = 80;
// Connects in a row before a server counts as unreachable.
constexpr uint8_t kImmediateConnects = 5;
// Keep-alive periods of silence after which a quote link is taken for dead.
constexpr int kSilentPeriods = 3;
// The longest wait between background attempts, in keep-alive ticks (5 s each).
constexpr int64_t kMaxBackoffTicks = 64;
// A server that cannot be reached costs nothing to ask: it is asked at least every other
// tick (kUnreachableRetryTicks), so that its quotes are back within seconds of its return.
// The long waits are for servers that take a link and lose it again.
constexpr int64_t kUnreachableBackoffTicks = TGeneralComm::kUnreachableRetryTicks;

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

uint64_t LinkOf(void* userData) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(userData)); }

// The server's clock (universal seconds since 1900) less ours, as the record keeps it: ours
// is the market clock's monotonic base, which neither a step of the PC's clock nor its zone
// moves.
int32_t ServerOffset(uint32_t serverUtc) {
  const int64_t offset = int64_t{serverUtc} - SteadyUtcSec1900();
  return static_cast<int32_t>(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX));
}

// Ticks to wait after the n-th failure in a row: at once for the first, then 1, 2, 4 ...
// ticks up to the cap, so a server that keeps failing is asked less and less often.
int64_t BackoffTicks(uint32_t failures) {
  if (failures <= 1) return 0;
  return std::min<int64_t>(int64_t{1} << std::min<uint32_t>(failures - 2, 6), kMaxBackoffTicks);
}

std::vector<uint8_t> RegistrationPayload(const std::vector<uint32_t>& ids) {
  std::vector<uint8_t> out;
  out.reserve(3 + 4 * ids.size());
  Append16(out, 101);
  out.push_back(0);
  for (uint32_t id : ids) Append32(out, id);
  return out;
}

// The market numbers of the market list (hexadecimal items separated by ","), in order.
std::vector<uint16_t> ParseMarketList(std::string_view text) {
  std::vector<uint16_t> markets;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    unsigned market = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), market, 16);
    if (!item.empty() && error == std::errc() && end == item.data() + item.size() && market <= 0xFFFF) {
      markets.push_back(static_cast<uint16_t>(market));
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return markets;
}

}  // namespace

void TGeneralComm::BindQuoteHandlers() {
  quotePool_->OnConnOver = [this](TCoolTCP*, uint8_t index, TResultCode code) { QuoteConnOver(index, code); };
  quotePool_->OnRecvOver = [this](TCoolTCP*, uint8_t index, uint8_t, TResultCode code, const uint8_t* data,
                                  uint32_t length, double) { QuoteRecvOver(index, code, data, length); };
  quotePool_->OnDisconn = [this](TCoolTCP*, uint8_t index) { QuoteDisconn(index); };
}

TQuoteServerInfo* TGeneralComm::ServerByLinkLocked(uint64_t link, std::string* key) {
  if (link == 0) return nullptr;
  for (auto& [k, server] : servers_) {
    if (server.link != link) continue;
    if (key) *key = k;
    return &server;
  }
  return nullptr;
}

void TGeneralComm::RecountLocked() {
  int pending = 0;
  int counted = 0;
  for (const auto& [k, server] : servers_) {
    pending += server.loginPending ? 1 : 0;
    counted += server.loggedInCounted ? 1 : 0;
  }
  outstanding_ = pending;
  loggedIn_ = counted;
}

uint64_t TGeneralComm::ClaimServerLocked(TQuoteServerInfo& server) {
  if (closing_ || server.link != 0 || server.state > 1) return 0;
  server.link = ++nextLink_;
  server.state = 1;
  server.openedAtTick = tick_.load();
  return server.link;
}

bool TGeneralComm::ConnectClaimed(uint64_t link) {
  uint32_t ip = 0;
  uint16_t port = 0;
  {
    std::lock_guard guard(lock_);
    const TQuoteServerInfo* server = ServerByLinkLocked(link);
    // Lost or replaced by a new server list before it connected: nothing is ours to open.
    if (server == nullptr) return true;
    ip = server->ip;
    port = server->port;
  }
  uint8_t index = 0;
  const TResultCode code =
      quotePool_->Connect(ip, port, true, true, reinterpret_cast<void*>(static_cast<uintptr_t>(link)), index);
  std::lock_guard guard(lock_);
  TQuoteServerInfo* server = ServerByLinkLocked(link);
  if (server == nullptr) return code == kOk;
  if (code != kOk) {
    // Back in state 0, where the keep-alive finds it again.
    server->link = 0;
    server->state = 0;
    return false;
  }
  server->slot = index;
  return true;
}

bool TGeneralComm::OpenServer(const std::string& key) {
  uint64_t link = 0;
  {
    std::lock_guard guard(lock_);
    auto it = std::find_if(servers_.begin(), servers_.end(), [&](const auto& e) { return e.first == key; });
    if (it == servers_.end() || closing_) return false;
    link = ClaimServerLocked(it->second);
    // Another thread opened it first: its attempt is the server's one.
    if (link == 0) return true;
  }
  return ConnectClaimed(link);
}

// Ends a server's part in the login that is running; the last one ends the login.
void TGeneralComm::CountServerLogin(const std::string& key, bool loggedIn) {
  bool finish = false;
  bool wasPending = false;
  {
    std::lock_guard guard(lock_);
    for (auto& [k, server] : servers_) {
      if (k != key) continue;
      wasPending = server.loginPending;
      server.loginPending = false;
      if (loggedIn) server.loggedInCounted = true;
    }
    RecountLocked();
    // A server that logs in again on its own after the login ended makes a session that
    // had lost every server ready again.
    finish = outstanding_ == 0 && (wasPending || (loggedIn && state_ != stReady));
  }
  if (finish) FinishLogins(loggedIn ? 0 : 9);
}

void TGeneralComm::SetServerClock(const std::string& key, uint32_t serverUtc) {
  std::lock_guard guard(lock_);
  for (auto& [k, server] : servers_) {
    if (k == key) server.timeOffset = ServerOffset(serverUtc);
  }
}

void TGeneralComm::ScheduleRetryLocked(TQuoteServerInfo& server, bool unreachable) {
  const int64_t wait = BackoffTicks(server.failures);
  server.retryAtTick = tick_.load() + (unreachable ? std::min(wait, kUnreachableBackoffTicks) : wait);
}

void TGeneralComm::LoginServerUnreachable() {
  // The background login's next attempt: soon, as for a quote server that cannot be reached.
  const int64_t soon = tick_.load() + kUnreachableBackoffTicks;
  int64_t at = reloginAtTick_.load();
  while (at > soon && !reloginAtTick_.compare_exchange_weak(at, soon)) {
  }
}

void TGeneralComm::QuoteConnOver(uint8_t index, TResultCode errCode) {
  const uint64_t link = LinkOf(quotePool_->GetConn(index));
  std::string key;
  uint32_t ip = 0;
  uint16_t port = 0;
  std::string user, group, markets;
  bool unowned = false;
  {
    std::lock_guard guard(lock_);
    TQuoteServerInfo* server = ServerByLinkLocked(link, &key);
    // A link that no server owns any more (lost, cut off or replaced while it connected)
    // is closed below, never left open beside the server's own.
    unowned = server == nullptr && errCode == kOk;
    if (server != nullptr) {
      ip = server->ip;
      port = server->port;
      if (errCode != kOk) {
        server->state = 0;
        server->link = 0;
        ++server->attempts;
        if (server->attempts >= kImmediateConnects) server->attempts = 0;
      } else {
        server->slot = index;
        server->state = 2;
        server->attempts = 0;
        server->connectTime = platform::Now();
        server->lastReceiveTick = tick_.load();
        server->keepAliveTick = -1;
        server->connectedAtTick = tick_.load();
      }
      user = user_;
      group = group_;
      markets = marketList_;
    }
  }
  if (unowned) {
    quotePool_->CloseConn(index);
    LogServers("关闭不属于任何服务器的行情连接[" + std::to_string(index) + "]");
  }
  if (unowned || key.empty()) return;
  const int64_t value = ServerValue(ip, port);
  if (errCode != kOk) {
    uint8_t attempts = 0;
    {
      std::lock_guard guard(lock_);
      for (const auto& [k, s] : servers_) {
        if (k == key) attempts = s.attempts;
      }
    }
    // Up to five connects in a row, then the server counts as unreachable for now.
    if (attempts != 0) {
      if (OpenServer(key)) return;
      std::lock_guard guard(lock_);
      for (auto& [k, s] : servers_) {
        if (k == key) s.attempts = 0;
      }
    }
    ReportConnectFailure(key, errCode);
    return;
  }

  Status(csProgressStep, value);
  std::vector<TMarketVersion> versions;
  for (uint16_t market : ParseMarketList(markets)) {
    const auto record = codes_.GetMarket(market);
    versions.push_back({market, record ? record->ChangeCount : 0xFFFFFFFFu});
  }
  const uint32_t connectTime = DateTimeToSec1900(platform::Now());
  const auto request = EncodeQuoteLogin(connectTime, user, token_.load(), group, versions);
  const TResultCode code = request ? quotePool_->Send(index, request->data(), static_cast<uint32_t>(request->size()))
                                   : kErrInvalidParam;
  if (code == kOk) return;
  quotePool_->CloseConn(index);
  {
    std::lock_guard guard(lock_);
    TQuoteServerInfo* server = ServerByLinkLocked(link);
    if (server == nullptr) return;
    server->state = 0;
    server->link = 0;
    ++server->failures;
    ScheduleRetryLocked(*server);
  }
  if (outstanding_ <= 1) {
    LogError("连接服务器失败2[IP/端口/错误码]:" + AddrToIPText(ip) + "/" + std::to_string(port) + "/$" +
             Hex(static_cast<unsigned>(code), 4));
  }
  CountServerLogin(key, false);
}

void TGeneralComm::ReportConnectFailure(const std::string& key, TResultCode errCode) {
  uint32_t ip = 0;
  uint16_t port = 0;
  {
    std::lock_guard guard(lock_);
    for (auto& [k, server] : servers_) {
      if (k != key) continue;
      ip = server.ip;
      port = server.port;
      server.state = 0;
      ++server.failures;
      ScheduleRetryLocked(server, true);
    }
  }
  // Shown or hidden, the loss is on record.
  LogError("连接服务器失败[IP/端口/错误码]:" + AddrToIPText(ip) + "/" + std::to_string(port) + "/$" +
           Hex(static_cast<unsigned>(errCode), 4));
  if (!loginWindowVisible_ && OnServerLost) OnServerLost(ServerValue(ip, port));
  // Hidden or shown, the server's part of a running login is over: a login whose servers
  // are all unreachable ends instead of waiting for ever.
  CountServerLogin(key, false);
}

void TGeneralComm::QuoteDisconn(uint8_t index) { LinkLost(LinkOf(quotePool_->GetConn(index)), kOk); }

void TGeneralComm::LinkLost(uint64_t link, TResultCode errCode) {
  std::string key;
  uint32_t ip = 0;
  uint16_t port = 0;
  uint64_t reopen = 0;
  std::vector<uint8_t> liveMarkets;
  {
    std::lock_guard guard(lock_);
    TQuoteServerInfo* server = ServerByLinkLocked(link, &key);
    // Handled already (a second report of one failure) or replaced by a new server list.
    if (server == nullptr) return;
    if (server->state >= 3) {
      for (const uint16_t market : server->markets) Append16(liveMarkets, market);
    }
    ip = server->ip;
    port = server->port;
    server->link = 0;
    server->state = 0;
    server->loggedInCounted = false;
    server->quiet = false;
    ++server->failures;
    ScheduleRetryLocked(*server);
    const int64_t value = ServerValue(ip, port);
    std::erase_if(kindRequests_, [&](const auto& entry) { return entry.second.server == value; });
    RecountLocked();
    // Without a live server the session is reconnecting, not ready: registrations fail
    // until a server is back.
    if (loggedIn_ == 0 && state_ == stReady) state_ = stLoggedIn;
    // Taken for its new link here, under the same lock: a keep-alive tick that runs now
    // finds the server connecting, not lost, and never opens a second link beside this one.
    if (!loginWindowVisible_ && !offline_ && linksActive_ && server->retryAtTick <= tick_.load() && !server->refused) {
      reopen = ClaimServerLocked(*server);
    }
  }
  // Behind the last items the link brought, so that the data centre knows which totals
  // after it may take in trades it never heard.
  if (!liveMarkets.empty()) QueueRealItem(kQuoteLinkLostItem, liveMarkets);
  // Shown or hidden, the loss is on record.
  if (errCode == kOk) {
    LogError("连接服务器失败3[IP/端口]:" + AddrToIPText(ip) + "/" + std::to_string(port));
  } else {
    LogError("连接服务器失败4[IP/端口/错误码]:" + AddrToIPText(ip) + "/" + std::to_string(port) + "/$" +
             Hex(static_cast<unsigned>(errCode), 4));
  }
  if (loginWindowVisible_ && reopen == 0) {
    CountServerLogin(key, false);
    return;
  }
  CountServerLogin(key, false);
  // The first loss after a stable link is reopened at once; a link that keeps failing waits
  // for the keep-alive and its growing back-off.
  if (reopen != 0 && !ConnectClaimed(reopen) && OnServerLost) OnServerLost(ServerValue(ip, port));
}

void TGeneralComm::QuoteRecvOver(uint8_t index, TResultCode errCode, const uint8_t* data, uint32_t dataLen) {
  const uint64_t link = LinkOf(quotePool_->GetConn(index));
  if (errCode != kOk) {
    LinkLost(link, errCode);
    return;
  }
  if (data == nullptr || dataLen < 2) return;
  std::string key;
  {
    std::lock_guard guard(lock_);
    TQuoteServerInfo* server = ServerByLinkLocked(link, &key);
    if (server != nullptr) {
      server->lastReceiveTick = tick_.load();
      server->quiet = false;
    }
  }
  if (key.empty()) {
    // Bytes on a link that no server owns any more: the link goes.
    quotePool_->CloseConn(index);
    return;
  }
  const std::span<const uint8_t> payload(data, dataLen);
  if (U16(payload, 0) == kQuoteLoginCmd) {
    HandleQuoteLogin(key, payload);
  } else {
    HandleQuoteData(key, payload);
  }
}

void TGeneralComm::HandleQuoteLogin(const std::string& key, std::span<const uint8_t> payload) {
  const auto reply = DecodeQuoteLoginReply(payload);
  if (!reply) return;
  TQuoteServerInfo copy;
  {
    std::lock_guard guard(lock_);
    auto it = std::find_if(servers_.begin(), servers_.end(), [&](const auto& e) { return e.first == key; });
    if (it == servers_.end() || it->second.state != 2) return;  // a reply nobody waits for
    TQuoteServerInfo& server = it->second;
    if (reply->result != 0) {
      server.state = 0;
      server.refused = true;
    } else {
      server.ticket = reply->ticket;
      server.timeOffset = ServerOffset(reply->serverTime);
      server.markets = reply->markets;
      server.refused = false;
      for (uint16_t m : reply->markets) marketMap_[m] = key;
      server.state = reply->codeChange ? 3 : 4;
    }
    copy = server;
  }
  const int64_t value = ServerValue(copy.ip, copy.port);
  if (reply->result != 0) {
    // Our proof was refused: the session token is stale, and only a new login brings a new
    // one. The link is closed here and the server waits for that login.
    {
      std::lock_guard guard(lock_);
      for (auto& [k, server] : servers_) {
        if (k == key) server.link = 0;
      }
    }
    quotePool_->CloseConn(copy.slot);
    if (OnServerLost) OnServerLost(value);
    if (loginWindowVisible_) {
      lostReported_ = true;
      Status(csServerLost, value);
    }
    CountServerLogin(key, false);
    return;
  }
  Status(csProgressStep, value);
  if (reply->codeChange) {
    LogServers("服务器[" + AddrToIPText(copy.ip) + ":" + std::to_string(copy.port) + "]处理" +
               std::to_string(reply->markets.size()) + "个市场并且代码变化");
  }
  if (std::find(reply->markets.begin(), reply->markets.end(), uint16_t{5}) != reply->markets.end()) {
    RequestBaseInfo(copy);
  }
  if (reply->codeChange) {
    Status(csCodeTableChanged, 0);
    return;  // the code table that follows counts the login
  }
  CountServerLogin(key, true);
  // A server back after a loss gets its registrations again, whatever the others do; so
  // does every server of a new login through the login window (the retry prompt's), which
  // holds none of them, while the list is the one registered before: a registration of
  // the same list later sends nothing.
  if (!loginWindowVisible_) {
    LogServers("服务器[" + AddrToIPText(copy.ip) + ":" + std::to_string(copy.port) + "]重新登录成功");
  }
  SendRegistrationTo(key);
}

std::vector<uint32_t> TGeneralComm::RealCodes() const {
  std::lock_guard guard(lock_);
  return realCodes_;
}

bool TGeneralComm::SetRealCodes(std::span<const uint32_t> ids, int count) {
  if (state_ != stReady || ids.empty() || count <= 0) return false;
  const size_t a = std::min({static_cast<size_t>(count), kMaxRealCodes, ids.size()});
  struct Target {
    uint8_t slot;
    std::vector<uint32_t> ids;
  };
  std::vector<Target> targets;
  {
    std::lock_guard guard(lock_);
    if (realCodes_.size() == a && std::equal(realCodes_.begin(), realCodes_.end(), ids.begin())) return true;
    realCodes_.assign(ids.begin(), ids.begin() + static_cast<ptrdiff_t>(a));
    std::unordered_map<std::string, size_t> byKey;
    for (const auto& [k, server] : servers_) {
      // Only live quote links carry registrations; a server logging in later gets its
      // share then.
      if (server.state != 4 || server.link == 0) continue;
      byKey[k] = targets.size();
      targets.push_back({server.slot, {}});
    }
    for (uint32_t id : realCodes_) {
      const auto market = marketMap_.find(CodeIdMarket(id));
      if (market == marketMap_.end()) continue;
      const auto target = byKey.find(market->second);
      if (target != byKey.end()) targets[target->second].ids.push_back(id);
    }
  }
  for (const Target& target : targets) {
    const auto payload = RegistrationPayload(target.ids);
    const TResultCode code = quotePool_->Send(target.slot, payload.data(), static_cast<uint32_t>(payload.size()));
    if (code != kOk) LogReqReal("设置代码错误:0x" + Hex(static_cast<unsigned>(code), 4));
  }
  return true;
}

void TGeneralComm::SendRegistrationTo(const std::string& key) {
  uint8_t slot = 0;
  std::vector<uint32_t> ids;
  {
    std::lock_guard guard(lock_);
    if (realCodes_.empty()) return;
    auto it = std::find_if(servers_.begin(), servers_.end(), [&](const auto& e) { return e.first == key; });
    if (it == servers_.end() || it->second.state != 4) return;
    slot = it->second.slot;
    for (uint32_t id : realCodes_) {
      const auto market = marketMap_.find(CodeIdMarket(id));
      if (market != marketMap_.end() && market->second == key) ids.push_back(id);
    }
  }
  const auto payload = RegistrationPayload(ids);
  const TResultCode code = quotePool_->Send(slot, payload.data(), static_cast<uint32_t>(payload.size()));
  if (code != kOk) LogReqReal("设置代码错误:0x" + Hex(static_cast<unsigned>(code), 4));
}

int TGeneralComm::ReconnectServer(const std::string& ip, uint16_t port) {
  if (!IsValidIPv4(ip)) return 2;
  const std::string key = ServerKey(IPTextToAddr(ip), port);
  uint64_t link = 0;
  {
    std::lock_guard guard(lock_);
    auto it = std::find_if(servers_.begin(), servers_.end(), [&](const auto& e) { return e.first == key; });
    if (it == servers_.end()) return 2;
    if (it->second.state != 0) return 0;
    link = ClaimServerLocked(it->second);
    if (link == 0) return 0;
  }
  return ConnectClaimed(link) ? 0 : 1;
}

void TGeneralComm::KeepAliveTick(bool prompt) {
  // A raised prompt is answered on its own, between ticks: it is no tick.
  if (prompt) {
    if (OnKeepAliveTick) OnKeepAliveTick(true);
    return;
  }
  const int64_t tick = ++tick_;
  const int period = keepAliveTicks_.load();
  const bool sendKeepAlive = ++keepAliveCount_ >= period;
  if (sendKeepAlive) keepAliveCount_ = 0;

  struct Link {
    std::string key;
    uint64_t link;
    uint8_t slot;
  };
  std::vector<Link> keepAlives, silent;
  std::vector<std::pair<std::string, uint64_t>> reopen;
  std::vector<std::string> overdue;  // for the servers' log
  bool anyLive = false;
  bool anyConnecting = false;
  bool anyRefused = false;
  bool empty = true;
  // While a login runs its new server list replaces these records: nothing is reopened.
  const bool loginRunning = login_->State() != TSCTCPClient::csIdle;
  // The markets that trade now, asked before the records are locked.
  std::vector<uint16_t> markets;
  {
    std::lock_guard guard(lock_);
    for (const auto& [market, key] : marketMap_) markets.push_back(market);
  }
  const std::vector<uint16_t> trading = MarketsTradingNow(markets);
  const auto servesTrading = [&](const TQuoteServerInfo& server) {
    return std::any_of(server.markets.begin(), server.markets.end(), [&](uint16_t market) {
      return std::find(trading.begin(), trading.end(), market) != trading.end();
    });
  };
  if (!offline_ && linksActive_) {
    std::lock_guard guard(lock_);
    empty = servers_.empty();
    for (auto& [k, server] : servers_) {
      anyLive = anyLive || server.state == 4;
      anyConnecting = anyConnecting || (server.state >= 1 && server.state <= 3);
      anyRefused = anyRefused || server.refused;
      // A link opened a whole keep-alive period ago that has neither connected nor logged
      // in is taken for dead, whatever else the server sends on it: a server must not stay
      // connecting for ever.
      const bool loginOverdue = server.link != 0 && (server.state == 1 || server.state == 2) &&
                                tick - server.openedAtTick > period;
      if (loginOverdue) {
        overdue.push_back("服务器[" + AddrToIPText(server.ip) + ":" + std::to_string(server.port) + "]打开后" +
                          std::to_string(tick - server.openedAtTick) + "次保活计时仍未登录(状态" +
                          std::to_string(server.state) + "),重新连接");
      }
      if (loginOverdue && server.state == 1) {
        // Not connected: no slot of its own to close yet (slot still names an older link).
        // Its connect, should it succeed later, belongs to no server and is closed then.
        silent.push_back({k, server.link, 0});
        continue;
      }
      if (server.state > 1 && server.link != 0) {
        const int64_t silence = tick - server.lastReceiveTick;
        if (loginOverdue || silence > int64_t{kSilentPeriods} * period) {
          silent.push_back({k, server.link, server.slot});
          continue;
        }
        // While its market trades, prices that stopped coming are told within a keep-alive
        // period: a link silent for a while is asked at once (a server answers every
        // keep-alive), and one that still says nothing a tick later has stopped. Silence
        // alone proves nothing: a market that has just opened finds its servers silent
        // since the period's keep-alive, which they answered. Taking a link for dead stays
        // for the long silence above.
        const bool asked = server.state == 4 && silence >= kProbeSilenceTicks && servesTrading(server);
        const bool unanswered = server.keepAliveTick >= 0 && server.lastReceiveTick < server.keepAliveTick;
        server.quiet = asked && silence >= kQuietSilenceTicks && unanswered;
        if (sendKeepAlive || asked) {
          keepAlives.push_back({k, server.link, server.slot});
          server.keepAliveTick = tick;
        }
        // A link that stayed up a whole keep-alive period has proved itself.
        if (server.state == 4 && tick - server.connectedAtTick >= period) server.failures = 0;
      } else if (server.state == 0 && !server.refused && !loginRunning && tick >= server.retryAtTick) {
        if (const uint64_t link = ClaimServerLocked(server)) reopen.emplace_back(k, link);
      }
    }
  }

  for (const std::string& line : overdue) LogServers(line);
  // A silent link is taken for dead: a half-open connection or a stalled server would
  // otherwise hold its instruments without data for hours.
  for (const Link& link : silent) {
    // Only while the slot still carries this link: a slot that a loss freed meanwhile may
    // carry another server's link by now.
    if (link.slot != 0 && LinkOf(quotePool_->GetConn(link.slot)) == link.link) quotePool_->CloseConn(link.slot);
    LinkLost(link.link, kErrTimedOut);
  }
  static const std::vector<uint8_t> kKeepAlive = [] {
    std::vector<uint8_t> payload(11, 0);
    Put16(payload, 0, 120);
    return payload;
  }();
  for (const Link& link : keepAlives) {
    const TResultCode code = quotePool_->Send(link.slot, kKeepAlive.data(), static_cast<uint32_t>(kKeepAlive.size()));
    // The pool does not report a link that a failed send closed: the loss is handled here,
    // once.
    if (code != kOk) LinkLost(link.link, code);
  }
  for (const auto& [key, link] : reopen) {
    if (ConnectClaimed(link)) continue;
    std::lock_guard guard(lock_);
    for (auto& [k, server] : servers_) {
      if (k != key) continue;
      ++server.failures;
      ScheduleRetryLocked(server, true);
    }
  }

  // A whole new login: when no server is left, or the live ones refused our proof (an
  // expired session token), with a back-off that grows while it keeps failing.
  const bool relogin = !offline_ && !loginWindowVisible_ && reloginAllowed_ && !anyLive && !anyConnecting &&
                       (empty || anyRefused || reopen.empty()) && !loginRunning &&
                       tick >= reloginAtTick_.load();
  if (relogin) {
    std::string ip, port, group, password, user;
    {
      std::lock_guard guard(lock_);
      ip = loginIp_;
      port = loginPort_;
      group = group_;
      password = password_;
      user = user_;
    }
    if (!ip.empty()) {
      const uint32_t failures = ++reloginFailures_;
      reloginAtTick_ = tick + std::max<int64_t>(1, BackoffTicks(failures + 1));
      Connect(ip, port, group, password, user);
    }
  }
  CheckSideRequest(tick, period);
  if (OnKeepAliveTick) OnKeepAliveTick(prompt);
}

std::vector<uint16_t> TGeneralComm::MarketsTradingNow(const std::vector<uint16_t>& markets) const {
  std::vector<uint16_t> trading;
  for (const uint16_t market : markets) {
    if (times_.IsTradingTime(market, kWholeMarketKey, times_.MarketNow(market, kWholeMarketKey))) {
      trading.push_back(market);
    }
  }
  return trading;
}

int TGeneralComm::QuietServers() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(std::count_if(servers_.begin(), servers_.end(),
                                        [](const auto& entry) { return entry.second.state == 4 && entry.second.quiet; }));
}

void TGeneralComm::CheckSideRequest(int64_t tick, int period) {
  std::lock_guard side(sideLock_);
  uint64_t running = sideRunning_.load();
  // A server that takes the side request and never answers it would keep the side link,
  // and with it every later side request, for the rest of the session: like a quote link
  // that does not log in, it is closed after a keep-alive period.
  if (running != 0 && tick - sideStartedAtTick_.load() > period) {
    // Stops and joins its thread: no event of the request follows.
    side_->Disconnect();
    if (EndSideRequest(running)) {
      const uint32_t stalls = ++sideStalls_;
      LogServers("服务器[" + sideServer_ + "]基础信息请求" + std::to_string(tick - sideStartedAtTick_.load()) +
                 "次保活计时仍未完成,关闭后重新请求");
      sideAgain_ = true;
      sideAgainAtTick_ = tick + BackoffTicks(stalls);
    }
    running = 0;
  }
  if (running != 0 || !sideAgain_ || tick < sideAgainAtTick_ || offline_ || closing_) return;
  // Asked again of the server that serves market 5 now; none: the next quote login of such
  // a server asks.
  sideAgain_ = false;
  std::optional<TQuoteServerInfo> server;
  {
    std::lock_guard guard(lock_);
    if (const auto it = marketMap_.find(5); it != marketMap_.end()) {
      for (const auto& [k, record] : servers_) {
        if (k == it->second && (record.state == 3 || record.state == 4)) server = record;
      }
    }
  }
  if (server) StartSideRequestLocked(*server);
}

bool TGeneralComm::PromptRetryLogin(const std::function<bool(const std::string& text)>& ask) {
  if (!ask || lostReported_.exchange(true)) return false;
  const bool retry = ask(RetryLoginText(lastError_.load()));
  // Declined, the prompt stays away until the next login starts.
  if (retry) lostReported_ = false;
  return retry;
}

void TGeneralComm::LogReqReal(const std::string& line) {
  AppendDailyTextLine(programDir_ / "debug", "ReqReal", line, true, &logLock_);
}

void TGeneralComm::LogServers(const std::string& line) {
  const auto folder = programDir_ / "debug";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  AppendTextLine(folder / "servers.log", line, true, &logLock_);
}

}  // namespace qerno::service
