/*
 * Runs the client's session: login, the market-to-server map, reference files and market file
 * updates. Connect starts the login link and both pools; LoginServerNotify then sends the login,
 * and LoginServerData passes replies to their handlers by first byte. The server list closes the
 * login link and opens the quote servers, and FinishLogins settles the state once no login is
 * outstanding. Market files come over a side link, one request at a time. Links call back on their
 * own threads, so the server records, market map and login fields are used under lock_.
 */
#include "service20/general_comm.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "platform/atomic_file.h"
#include "platform/ini_file.h"
#include "service20/ipv4.h"
#include "service20/proxy_settings.h"
#include "service20/service_utils.h"
#include "service20/zip_member.h"

namespace qerno::service {
namespace {

constexpr auto kOwnerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// digits is a minimum width, filled with zeros: Hex(50, 4) is "0032". A longer value is not cut.
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// The text must fit 32 bytes with its terminator; the longer of the two formats used here gives 19
// characters. localtime_r fills a local struct, so threads that log at the same time do not share
// one.
std::string LocalTime(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

// The whole text must be a number once outer spaces are gone: " 80 " gives 80, while "80a", "-1",
// an empty text or a value too large for unsigned gives nullopt. Base 16 takes no 0x prefix.
std::optional<unsigned> ParseNumber(std::string_view text, int base) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The items are views into text, which must outlive them. "a,,b" gives an empty middle item, but
// "a," gives just "a", as the loop ends when nothing is left.
std::vector<std::string_view> SplitCommas(std::string_view text) {
  std::vector<std::string_view> items;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    items.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return items;
}

// Seconds since 1900 of a file's last write; 0 when the file is missing, so that the
// service sends it.
uint32_t FileVersionOf(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return 0;
  return DateTimeToSec1900(FileNameDateTime(file));
}

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// Fixed widths, 8 digits and 4, keep the keys of two different servers apart; port 8000 ends the
// key with 1F40.
std::string ServerKey(uint32_t ip, uint16_t port) { return Hex(ip, 8) + Hex(port, 4); }

// value holds the file in its low 32 bits and the TFileRefusal above them, as the shift below
// reads it. A file without a case of its own is named by its low 16 bits, so 300 becomes 012C.dat.
std::string FileRefusedText(int64_t value) {
  const auto file = static_cast<uint32_t>(value & 0xFFFFFFFF);
  std::string name;
  switch (file) {
    case kNoticeFile: name = "通知"; break;
    case rfMarTimes: name = "MarTimes.dat"; break;
    case rfCodeKind: name = "CodeKind.dat"; break;
    case rfCodeTable: name = "CodeTableV2.dat"; break;
    case rfOldCodeMap: name = "OldCodeToNewCode.dat"; break;
    case rfCodeTableEx: name = "CodeTableEx.dat"; break;
    default: name = "Data\\BaseInfo\\" + Hex(file & 0xFFFF, 4) + ".dat"; break;
  }
  if (static_cast<TFileRefusal>(value >> 32) == TFileRefusal::kNotAsked) {
    return "已拒收登录服务器未经请求发来的文件" + name;
  }
  return "已拒收登录服务器发来的" + name + "：超出一次登录可写入的" + std::to_string(kMaxLoginFileBytes >> 20) + "MB";
}

TGeneralComm::TGeneralComm(TCodeHandler& codes, TMarTradeList& times, std::filesystem::path programDir)
    : codes_(codes),
      times_(times),
      programDir_(std::move(programDir)),
      login_(std::make_unique<TSCTCPClient>()),
      dataPool_(std::make_unique<TCoolTCP>()),
      quotePool_(std::make_unique<TCoolTCP>()),
      side_(std::make_unique<TSCTCPClient>()),
      baseVersions_(programDir_ / "Data" / "basever.dat") {
  BindLoginHandlers();
  TDataRequests::Hooks hooks;
  // Data requests are accepted only after FinishLogins has set stReady, and not while offline.
  hooks.ready = [this] { return state_.load() == stReady && !offline_.load(); };
  hooks.findServer = [this](uint16_t market, bool news) { return DataServerFor(market, news); };
  // Copied under lock_, because Connect may replace user_ from another thread.
  hooks.user = [this] {
    std::lock_guard guard(lock_);
    return user_;
  };
  hooks.replyQueued = [this] { Notify(cnHistoryReply, 0); };
  dataRequests_ = std::make_unique<TDataRequests>(*dataPool_, std::move(hooks), programDir_);
  BindQuoteHandlers();
  // A stall inside a frame ends the link; a server that never answers at all is closed by
  // the keep-alive (CheckSideRequest).
  side_->SetRecvTimeOut(30);
  state_ = stIdle;
}

TGeneralComm::~TGeneralComm() {
  // From here no handler opens a link: a login thread that is listing servers or a pool
  // thread that starts a side request would otherwise start what is being stopped.
  closing_ = true;
  keepAlive_.Stop();
  // The links' threads call into this object and into their links: they end first, while
  // everything is still whole.
  if (login_->State() != TSCTCPClient::csIdle) login_->Disconnect();
  {
    // closing_ is already set, so once this lock is held no side request can be between its
    // closing_ test and its Connect; a later one sees the flag and gives up.
    std::lock_guard side(sideLock_);
    if (side_->State() != TSCTCPClient::csIdle) side_->Disconnect();
  }
  quotePool_->Stop();
  dataPool_->Stop();
  login_.reset();
  side_.reset();
  quotePool_.reset();
  // The data pool's thread, stopped above, was the one calling into the requests.
  dataRequests_.reset();
  dataPool_.reset();
}

void TGeneralComm::BindLoginHandlers() {
  login_->OnDataArrive = [this](const uint8_t* data, uint32_t length, double useTime, TResultCode code) {
    LoginServerData(data, length, useTime, code);
  };
  login_->OnNotify = [this](uint8_t kind, double useTime, TResultCode code) {
    LoginServerNotify(kind, useTime, code);
  };
  login_->OnProgress = [this](uint8_t kind, bool recv, uint32_t total, uint32_t current) {
    LoginServerProgress(kind, recv, total, current);
  };
}

void TGeneralComm::SetMarketList(const std::string& list) {
  std::lock_guard guard(lock_);
  marketList_ = list;
}

std::string TGeneralComm::MarketList() const {
  std::lock_guard guard(lock_);
  return marketList_;
}

void TGeneralComm::SetLoginWindowVisible(bool visible) { loginWindowVisible_ = visible; }

void TGeneralComm::Notify(TCommNotifyCode code, int64_t value) {
  if (OnNotify) OnNotify(code, value);
}

// Status reports are for the login window and are dropped while it is hidden. That is why the
// failure paths also test loginWindowVisible_ and then use the log and Notify instead.
void TGeneralComm::Status(TCommStatus status, int64_t value) {
  if (loginWindowVisible_ && OnStatus) OnStatus(status, value);
}

void TGeneralComm::LogError(const std::string& line) {
  const auto folder = programDir_ / "Debug";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  AppendTextLine(folder / "CommError.log", line, true, &logLock_);
}

// Resets the server records but keeps them in servers_; they go when ClearServers runs for a new
// list.
void TGeneralComm::StopPools() {
  linksActive_ = false;
  {
    // Reports of the links being closed belong to no server any more.
    std::lock_guard guard(lock_);
    for (auto& [k, server] : servers_) {
      server.link = 0;
      if (server.state != 0) server.state = 0;
      server.loggedInCounted = false;
    }
    RecountLocked();
  }
  // Stopped only after lock_ is released: work done for the pools looks up servers and the user
  // under lock_, and a stop that waits for such work must not hold it.
  if (dataPool_->Started()) dataPool_->Stop();
  if (quotePool_->Started()) quotePool_->Stop();
}

// Ends the running session first, then checks the port and starts anew, so even a call that fails
// with kErrInvalidPort has closed the old links.
TResultCode TGeneralComm::Connect(const std::string& ip, const std::string& portText,
                                  const std::string& group, const std::string& password,
                                  const std::string& user) {
  // The keep-alive thread logs in again on its own while the GUI thread may start a login.
  std::lock_guard connecting(connectLock_);
  if (login_->State() != TSCTCPClient::csIdle) login_->Disconnect();
  StopPools();
  // If the link is still not idle, kOk is returned although no new login was started and the
  // stored login fields are unchanged.
  if (login_->State() != TSCTCPClient::csIdle) return kOk;

  const auto port = ParseNumber(portText, 10);
  // Port 0 and 65536 are both refused here, before the cast to 16 bits could turn 65536 into 0.
  if (!port || *port == 0 || *port > 0xFFFF) return kErrInvalidPort;
  {
    // Stored before the link starts: SendLogin reads these fields later, when the connection is
    // reported.
    std::lock_guard guard(lock_);
    user_ = user;
    password_ = password;
    group_ = group;
    loginIp_ = ip;
    loginPort_ = portText;
  }
  lostReported_ = false;
  const TProxyConfig proxy = ProxySettings();
  // std::invalid_argument derives from std::logic_error, so it must be caught first or a bad
  // address would be reported as kErrSettingsWhileRunning.
  try {
    login_->SetProxy(proxy);
    login_->SetServerIP(ip);
    login_->SetServerPort(static_cast<uint16_t>(*port));
  } catch (const std::invalid_argument&) {
    return kErrInvalidHostIP;
  } catch (const std::logic_error&) {
    return kErrSettingsWhileRunning;
  }
  if (const TResultCode code = login_->Connect(); code != kOk) return code;

  dataPool_->SetProxy(proxy);
  // A pool that does not start undoes what was started before it, so a failed Connect leaves no
  // login link or data pool running.
  if (const TResultCode code = dataPool_->Start(); code != kOk) {
    login_->Disconnect();
    return code;
  }
  quotePool_->SetProxy(proxy);
  if (const TResultCode code = quotePool_->Start(); code != kOk) {
    login_->Disconnect();
    dataPool_->Stop();
    return code;
  }
  return kOk;
}

bool TGeneralComm::Disconnect() {
  // Before connectLock_ is taken: the keep-alive logs in again through Connect, which needs that
  // lock, so waiting for its thread while holding the lock could block both.
  keepAlive_.Stop();
  std::lock_guard connecting(connectLock_);
  if (login_->State() != TSCTCPClient::csIdle) {
    login_->Disconnect();
    state_ = stFailed;
  }
  StopPools();
  return true;
}

void TGeneralComm::SetOffline(bool offline) {
  // Set before anything is closed, so a side request started meanwhile is refused. Going back
  // online only clears the flag; no link is opened here.
  offline_ = offline;
  if (offline) {
    if (login_->State() != TSCTCPClient::csIdle) login_->Disconnect();
    {
      std::lock_guard side(sideLock_);
      if (side_->State() != TSCTCPClient::csIdle) side_->Disconnect();
      // With no request running, late events of the closed link fail their number test and are
      // ignored.
      sideRunning_ = 0;
      sideAgain_ = false;
    }
    StopPools();
  }
}

// Builds the list of files and versions for the login request; SendLogin also takes from it the
// kinds it will accept. Version 0 asks for the file. The code table is listed only when its
// version is 0.
std::vector<TFileVersion> TGeneralComm::FileVersions() const {
  std::vector<TFileVersion> versions;
  versions.push_back({rfMarTimes, times_.Version()});
  versions.push_back({rfCodeKind, codes_.Kinds().GetVersion()});
  versions.push_back({rfOldCodeMap, FileVersionOf(programDir_ / "OldCodeToNewCode.dat")});
  versions.push_back({rfCodeTableEx, FileVersionOf(programDir_ / "CodeTableEx.dat")});
  if (codes_.Version() == 0) versions.push_back({rfCodeTable, 0});
  const platform::IniFile netCfg(programDir_ / "NetCFG.Dat");
  // Kept in a variable because SplitCommas returns views into it. The kinds are decimal, while the
  // file names use hex: 300 is stored in 012C.dat.
  const std::string kinds = netCfg.ReadString("BaseInfo", "Kinds", "");
  for (std::string_view item : SplitCommas(kinds)) {
    // A number the 16-bit kind field cannot hold gives no entry, as text does.
    const auto kind = ParseNumber(item, 10);
    if (!kind || *kind > 0xFFFF) continue;
    const auto file = programDir_ / "Data" / "BaseInfo" / (Hex(*kind, 4) + ".dat");
    versions.push_back({static_cast<uint16_t>(*kind), FileVersionOf(file)});
  }
  return versions;
}

// Acts on event kind 0, the outcome of the connection attempt. A failure sets stFailed and, with
// the window hidden, goes to LoginServerUnreachable; success starts the keep-alive and sends the
// login.
void TGeneralComm::LoginServerNotify(uint8_t eventKind, double, TResultCode errCode) {
  if (eventKind != 0) return;
  if (errCode != kOk) {
    // The error before the state: a reader that sees the state sees its error.
    lastError_ = kLastErrorUnreachable;
    state_ = stFailed;
    Status(csInitFailed, errCode);
    if (!loginWindowVisible_) LoginServerUnreachable();
    return;
  }
  // Set before SendLogin, which overwrites it with stFailed when the request cannot go out.
  state_ = stLoginSent;
  Notify(cnLoginServerConnected, 0);
  Status(csConnected, 0);
  // After a stop (a refusal, an empty server list) the next login starts a new thread.
  keepAlive_.Start(keepAlivePeriod_, [this](bool prompt) { KeepAliveTick(prompt); });
  SendLogin();
}

void TGeneralComm::SendLogin() {
  TLoginRequestFields fields;
  {
    std::lock_guard guard(lock_);
    fields.user = user_;
    fields.password = password_;
    fields.group = group_;
    // Market codes are hex here, so "0032" is market 50. Items that are no number or exceed 16
    // bits are left out.
    for (std::string_view item : SplitCommas(marketList_)) {
      if (const auto market = ParseNumber(item, 16); market && *market <= 0xFFFF) {
        fields.markets.push_back(static_cast<uint16_t>(*market));
      }
    }
  }
  fields.clientId = clientId_;
  // Done without lock_, since it reads settings and file times from disk.
  fields.versions = FileVersions();
  {
    // What this login asks for is what it may be sent, within one bound for all of it.
    std::lock_guard guard(lock_);
    askedKinds_.clear();
    for (const TFileVersion& v : fields.versions) askedKinds_.push_back(v.kind);
    fileBytesLeft_ = kMaxLoginFileBytes;
  }
  const auto request = EncodeLoginRequest(fields);
  const TResultCode code =
      request ? login_->SendData(request->data(), static_cast<uint32_t>(request->size()), fkData)
              : kErrInvalidParam;  // a text longer than its field: refused, never cut
  if (code == kOk) return;
  // The link is up but nothing was sent, so no reply could end this login; it is closed here.
  if (!request) login_->Disconnect();
  state_ = stFailed;
  Status(csInitFailed, code);
  // Nobody sees a status with the window hidden, so the failure is logged and notified, and the
  // keep-alive is prompted.
  if (!loginWindowVisible_) {
    LogError("Login2SetEvent:" + LocalTime("%Y/%m/%d %H:%M:%S"));
    Notify(cnLinkError, code);
    keepAlive_.SetPrompt();
  }
}

void TGeneralComm::LoginServerData(const uint8_t* data, uint32_t dataLen, double, TResultCode errCode) {
  if (errCode != kOk) {
    // Once the session is ready the login link has done its work, and an error on it must not turn
    // the state back to failed.
    if (state_ == stReady) return;
    lastError_ = kLastErrorLinkFailed;
    state_ = stFailed;
    Status(csInitFailed, errCode);
    if (!loginWindowVisible_) {
      LogError("RealDataArrive2SetEvent:0x" + Hex(errCode, 4) + "/" + LocalTime("%Y%m%d%H%M%S"));
      Notify(cnLinkError, errCode);
      keepAlive_.SetPrompt();
    }
    return;
  }
  if (data == nullptr || dataLen == 0) return;
  const std::span<const uint8_t> payload(data, dataLen);
  // The first byte is the message code. HandleNotice gets the payload without it; the other
  // handlers get the whole payload. Unknown codes are ignored.
  switch (payload[0]) {
    case lcNotice: HandleNotice(payload.subspan(1)); break;
    case lcDataFile: HandleDataFile(payload); break;
    case lcLogin: HandleLoginReply(payload); break;
    case lcServerList: HandleServerList(payload); break;
    case lcMarketView: HandleMarketView(payload); break;
    default: break;
  }
}

// Result 0 only stores the token: the login goes on until the server list arrives. Any other
// result closes the link and sets stRefused, and 1, 2 and 10 also stop the keep-alive and the
// pools.
void TGeneralComm::HandleLoginReply(std::span<const uint8_t> payload) {
  const auto reply = DecodeLoginReply(payload);
  if (!reply) return;
  if (reply->result == 0) {
    token_ = reply->token;
    return;
  }
  const uint8_t r = reply->result;
  lastError_ = r;
  state_ = stRefused;
  login_->Disconnect();
  LogError("登录服务器失败5[错误码]:" + std::to_string(r));
  // Wrong user, wrong password or a closed account: asking again with the same words every
  // few seconds cannot succeed.
  const bool final = r == 1 || r == 2 || r == 10;
  reloginAllowed_ = !final;
  Status(csLoginRefused, r);
  if (final) {
    keepAlive_.Stop();
    StopPools();
  }
}

// The exchange returns the old token in the same step, so two threads bringing the same new token
// log one change, not two. The log line does not contain the token.
void TGeneralComm::ReplaceSessionToken(uint32_t token) {
  const uint32_t old = token_.exchange(token);
  if (old == token) return;
  const auto folder = programDir_ / "Debug";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  AppendTextLine(folder / "Servers.log", "令牌[已更换]", true, &logLock_);
}

// Cleared together under one lock, because marketMap_ holds keys into servers_ and would otherwise
// point at servers that are gone.
void TGeneralComm::ClearServers() {
  std::lock_guard guard(lock_);
  servers_.clear();
  marketMap_.clear();
  kindRequests_.clear();
}

// Records a server's login and routes its markets to it. If two servers report the same market,
// the later call wins in marketMap_. False means the server is not in the current list, for
// example because a new list has replaced it.
bool TGeneralComm::SetServerLogin(uint32_t ip, uint16_t port, uint32_t ticket, int32_t timeOffset,
                                  std::span<const uint16_t> markets) {
  const std::string key = ServerKey(ip, port);
  std::lock_guard guard(lock_);
  for (auto& [k, server] : servers_) {
    if (k != key) continue;
    server.ticket = ticket;
    server.timeOffset = timeOffset;
    server.markets.assign(markets.begin(), markets.end());
    for (uint16_t m : markets) marketMap_[m] = key;
    return true;
  }
  return false;
}

// Goes from market to key and from key to server; ip and port are left untouched when either step
// finds nothing.
bool TGeneralComm::GetMarketServer(uint16_t market, std::string& ip, uint16_t& port) const {
  std::lock_guard guard(lock_);
  const auto it = marketMap_.find(market);
  if (it == marketMap_.end()) return false;
  for (const auto& [k, server] : servers_) {
    if (k != it->second) continue;
    ip = AddrToIPText(server.ip);
    port = server.port;
    return true;
  }
  return false;
}

int32_t TGeneralComm::MarketTimeOffset(uint16_t market) const {
  std::lock_guard guard(lock_);
  const auto it = marketMap_.find(market);
  if (it == marketMap_.end()) return 0;
  for (const auto& [k, server] : servers_) {
    if (k == it->second) return server.timeOffset;
  }
  return 0;
}

// A payload that does not decode is ignored and the login link stays open. Otherwise the old
// records are dropped, the login link is closed and the listed servers are opened; an empty list
// ends the attempt and stops the keep-alive.
void TGeneralComm::HandleServerList(std::span<const uint8_t> payload) {
  const auto entries = DecodeServerList(payload);
  if (!entries) return;
  state_ = stLoggedIn;
  Status(csAuthenticated, 0);
  ClearServers();
  login_->Disconnect();
  if (entries->empty()) {
    StopPools();
    state_ = stFailed;
    Status(csNoServers, 0);
    keepAlive_.Stop();
    return;
  }
  std::vector<std::string> keys;
  {
    std::lock_guard guard(lock_);
    for (const TServerListEntry& e : *entries) {
      const std::string key = ServerKey(e.ip, e.port);
      // A server listed twice gets one record and one connection.
      bool known = false;
      for (const auto& [k, server] : servers_) known = known || k == key;
      if (known) continue;
      TQuoteServerInfo server;
      server.ip = e.ip;
      server.port = e.port;
      server.state = 1;
      server.loginPending = true;
      server.newsFlag = e.newsFlag;
      server.name = e.name;
      servers_.emplace_back(key, std::move(server));
      keys.push_back(key);
    }
  }
  // Set before the first server is opened: replies can arrive on other threads while the loop
  // below still runs, and FinishLogins relies on this count.
  outstanding_ = static_cast<int>(keys.size());
  loggedIn_ = 0;
  linksActive_ = true;
  for (const std::string& key : keys) {
    bool opened = false;
    if (OnOpenServer) {
      // OnOpenServer works on a copy without lock_ held, so it may call methods of this object
      // that take the lock. Only the slot it chose is copied back, and the record is looked up
      // again because the list may have changed meanwhile.
      TQuoteServerInfo copy;
      {
        std::lock_guard guard(lock_);
        for (const auto& [k, server] : servers_) {
          if (k == key) copy = server;
        }
      }
      opened = OnOpenServer(copy);
      std::lock_guard guard(lock_);
      for (auto& [k, server] : servers_) {
        if (k == key) server.slot = copy.slot;
      }
    } else {
      opened = OpenServer(key);
    }
    if (opened) continue;
    std::lock_guard guard(lock_);
    for (auto& [k, server] : servers_) {
      if (k != key) continue;
      server.state = 0;  // the keep-alive tries again
      server.loginPending = false;
    }
    RecountLocked();
  }
  // When every open failed at once no reply will ever come to finish the login.
  if (outstanding_ <= 0) FinishLogins(9);
}

// Does nothing while logins are outstanding. After that a single success is enough: of three
// servers with two failed and one logged in, the session is ready. With none logged in it ends as
// stRefused.
void TGeneralComm::FinishLogins(int reason) {
  if (outstanding_ > 0) return;
  if (loggedIn_ > 0) {
    state_ = stReady;
    reloginFailures_ = 0;
    if (loginWindowVisible_) {
      Status(csReady, reason);
    } else {
      // The value 0 is no error code: with the window hidden, this is how a successful login is
      // announced.
      Notify(cnLinkError, 0);
    }
    return;
  }
  state_ = stRefused;
  LogError("连接服务器失败6[错误码]:" + std::to_string(reason));
  Status(csLoginRefused, reason);
}

// Throws if no markets are assigned, before any window is shown. Old request slots are cleared
// before the login window runs, and online is set only when the window reports success, so a
// cancelled login leaves it false.
bool TGeneralComm::BeginLogin(bool& online, const LoginWindowFn& runLoginWindow) {
  online = false;
  if (MarketList().empty()) {
    throw std::runtime_error("程序打包错误[市场未分配],请联系Qerno客服!");
  }
  dataRequests_->ClearRequestSlots();
  bool chosenOnline = false;
  if (!runLoginWindow || !runLoginWindow(chosenOnline)) return false;
  online = chosenOnline;
  return true;
}

uint8_t TGeneralComm::RequestData(TRequesterId owner, const THistoryRequest& request,
                                  const THistoryRange& range) {
  return dataRequests_->RequestData(owner, request, range);
}

bool TGeneralComm::PopHistoryReply(THistoryReplyItem& item) { return dataRequests_->PopHistoryReply(item); }

// For news the market is ignored and the first mapped server with a news flag is taken; otherwise
// the market's own server. The result is a copy, so it stays usable after lock_ is released and
// the records change.
std::optional<TDataServer> TGeneralComm::DataServerFor(uint16_t market, bool news) const {
  std::lock_guard guard(lock_);
  const TQuoteServerInfo* found = nullptr;
  if (news) {
    for (const auto& [k, server] : servers_) {
      if (server.newsFlag == 0) continue;
      // Only a server that serves some market is logged in and has a ticket.
      bool mapped = false;
      for (const auto& [m, key] : marketMap_) mapped = mapped || key == k;
      if (mapped) {
        found = &server;
        break;
      }
    }
  } else if (const auto it = marketMap_.find(market); it != marketMap_.end()) {
    for (const auto& [k, server] : servers_) {
      if (k == it->second) found = &server;
    }
  }
  if (found == nullptr) return std::nullopt;
  return TDataServer{found->ip, found->port, found->ticket};
}

// Copies both spans, so they need to live only for the call.
void TGeneralComm::QueueRealItem(uint16_t kind, std::span<const uint8_t> data,
                                 std::span<const uint8_t> times, int64_t value) {
  {
    std::lock_guard guard(queueLock_);
    TRealQueueItem item;
    item.kind = kind;
    item.data.assign(data.begin(), data.end());
    item.times.assign(times.begin(), times.end());
    realQueue_.push_back(std::move(item));
  }
  // Sent after queueLock_ is released, so the handler may call PopRealItem from inside the
  // notification.
  Notify(cnRealItem, value);
}

bool TGeneralComm::PopRealItem(TRealQueueItem& item) {
  std::lock_guard guard(queueLock_);
  if (realQueue_.empty()) return false;
  item = std::move(realQueue_.front());
  realQueue_.pop_front();
  return true;
}

uint32_t TGeneralComm::SentKB() const {
  return login_->SentKB() + quotePool_->SentKB() + dataPool_->SentKB();
}

uint32_t TGeneralComm::ReceivedKB() const {
  return login_->ReceivedKB() + quotePool_->ReceivedKB() + dataPool_->ReceivedKB();
}

// Markets 1 and 50 become "0001,0032", which is given to the code handler and saved in NetCFG.Dat.
void TGeneralComm::HandleMarketView(std::span<const uint8_t> payload) {
  const auto markets = DecodeMarketView(payload);
  if (!markets) return;
  std::string text;
  for (uint16_t m : *markets) {
    if (!text.empty()) text += ",";
    text += Hex(m, 4);
  }
  // The display list only: the market list the login asks for stays the shipped one.
  codes_.SetViewList(text);
  platform::IniFile netCfg(programDir_ / "NetCFG.Dat", kOwnerOnly);
  netCfg.WriteString("Mars", "ViewLists", text);
}

// Stores one unpacked reference file. Trade times, kinds and the code table are loaded into the
// objects in use; the other kinds are only written to disk and announced. False means the file was
// not taken over in full.
bool TGeneralComm::StoreReferenceFile(uint16_t kind, uint32_t version, std::span<const uint8_t> member) {
  if (member.empty()) return false;
  const auto scratch = programDir_ / ".reference-check";
  switch (kind) {
    case rfMarTimes: {
      // Parsed into a throwaway object first, so a damaged file leaves times_ as it was. Its
      // scratch path is only a name; nothing is saved there.
      TMarTradeList check(scratch / "MarTimes.dat");
      if (check.LoadFromBuffer(member) != 0) return false;
      times_.LoadFromBuffer(member);
      times_.SetVersion(version);
      if (times_.SaveToFile() != 0) return false;
      SetFileDateSec1900(times_.FileName(), version);
      return true;
    }
    case rfCodeKind: {
      TKindInMarket& kinds = codes_.Kinds();
      if (!kinds.LoadFromBuffer(member)) return false;
      kinds.SetVersion(version);
      return kinds.SaveToFile();
    }
    case rfCodeTable: {
      // Parsed aside first: a damaged image must not empty the table in use.
      try {
        TCodeHandler check(scratch / "CodeTableV2.dat");
        if (!check.LoadFromBuffer(member)) return false;
      } catch (const TCodeTableError&) {
        return false;
      }
      Notify(cnCodeTableUpdating, 0);
      try {
        codes_.LoadFromBuffer(member);
        codes_.SaveToFile(version);
      } catch (const TCodeTableError& error) {
        LogError(error.what());
      }
      // Sent even when loading or saving threw above, so a listener that paused at
      // cnCodeTableUpdating is always told to go on.
      Notify(cnCodeTableChanged, 0);
      return true;
    }
    default: break;
  }
  std::filesystem::path file;
  TCommNotifyCode code = cnBaseInfoUpdated;
  int64_t value = version;
  if (kind == rfOldCodeMap) {
    file = programDir_ / "OldCodeToNewCode.dat";
    code = cnOldCodeMapUpdated;
    value = 0;
  } else if (kind == rfCodeTableEx) {
    file = programDir_ / "CodeTableEx.dat";
    code = cnCodeTableExUpdated;
    value = 0;
  } else {
    file = programDir_ / "Data" / "BaseInfo" / (Hex(kind, 4) + ".dat");
  }
  // Written whole through a temporary file: a failed write leaves the old file, and its
  // old time stamp asks the service for the file again at the next login.
  if (!platform::WriteFileAtomic(file, AsText(member))) return false;
  // FileVersionOf reads this stamp as the file's version at the next login. It must follow the
  // write, which gives the file a new time.
  SetFileDateSec1900(file, version);
  Notify(code, value);
  return true;
}

// Unpacks within what is left of this login's budget and then charges the unpacked size. With 5 MB
// left, a 3 MB member leaves 2 MB; a 4 MB one after it is refused, announced and not charged. The
// unpacking runs without lock_.
bool TGeneralComm::ReadSentFile(uint32_t file, std::span<const uint8_t> archive, std::vector<uint8_t>& member) {
  size_t left = 0;
  {
    std::lock_guard guard(lock_);
    left = fileBytesLeft_;
  }
  const TZipResult result = ReadFirstZipMember(archive, member, std::min(left, kMaxZipMember));
  if (result == TZipResult::zrTooLarge) Notify(cnFileRefused, FileRefusedValue(file, TFileRefusal::kOverBound));
  if (result != TZipResult::zrOk) return false;
  std::lock_guard guard(lock_);
  fileBytesLeft_ -= std::min(fileBytesLeft_, member.size());
  return true;
}

void TGeneralComm::HandleDataFile(std::span<const uint8_t> payload) {
  const auto file = DecodeDataFile(payload);
  if (!file) return;
  // The fixed kinds, and the others this login asked for: each names a file of its own, so
  // what a login server can write stays a known set of files.
  const bool fixed = file->kind == rfMarTimes || file->kind == rfCodeKind || file->kind == rfCodeTable ||
                     file->kind == rfOldCodeMap || file->kind == rfCodeTableEx;
  bool asked = fixed;
  if (!fixed) {
    std::lock_guard guard(lock_);
    asked = std::find(askedKinds_.begin(), askedKinds_.end(), file->kind) != askedKinds_.end();
  }
  if (!asked) {
    Notify(cnFileRefused, FileRefusedValue(file->kind, TFileRefusal::kNotAsked));
    return;
  }
  std::vector<uint8_t> member;
  if (!ReadSentFile(file->kind, file->archive, member)) return;
  StoreReferenceFile(file->kind, file->version, member);
}

// A zipped notice is written to a text file first and announced only if that worked; any other is
// announced at once. Notice 10 for a group goes to Notice0AGroup.txt.
void TGeneralComm::HandleNotice(std::span<const uint8_t> body) {
  const auto notice = DecodeNotice(body);
  if (!notice) return;
  // Indexed by audience, which must be 0, 1 or 2.
  static constexpr const char* kSuffix[] = {"", "Group", "User"};
  if (notice->zipped) {
    std::vector<uint8_t> text;
    if (!ReadSentFile(kNoticeFile, notice->archive, text)) return;
    const auto file = programDir_ / "Data" / ("Notice" + Hex(notice->noticeId, 2) + kSuffix[notice->audience] + ".txt");
    if (!platform::WriteFileAtomic(file, AsText(text))) return;
  }
  Notify(cnNoticeReady, NoticeReadyValue(notice->audience, notice->zipped, notice->noticeId));
}

void TGeneralComm::LoginServerProgress(uint8_t, bool recvFlag, uint32_t totalBytes, uint32_t currBytes) {
  if (!recvFlag || state_ != stLoggedIn || totalBytes == 0) return;
  // Multiplied in 64 bits: times 100, a count above 42,949,672 bytes would overflow 32 bits.
  const uint64_t percent = std::min<uint64_t>(uint64_t{currBytes} * 100 / totalBytes, 100);
  Status(csCodeTableProgress, static_cast<int64_t>(percent));
}

int TGeneralComm::ServerCount() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(servers_.size());
}

TQuoteServerInfo TGeneralComm::GetServerInfo(int index) const {
  std::lock_guard guard(lock_);
  // The list can shrink between ServerCount and this call, so an index that is no longer valid
  // gives an empty record.
  if (index < 0 || static_cast<size_t>(index) >= servers_.size()) return {};
  return servers_[static_cast<size_t>(index)].second;
}

// Market 50 gives Data/M0032/m00320000.dat.
std::filesystem::path TGeneralComm::MarketFilePath(uint16_t market) const {
  return programDir_ / "Data" / ("M" + Hex(market, 4)) / ("m" + Hex(market, 4) + "0000.dat");
}

int32_t TGeneralComm::MarketFileVersion(uint16_t market) const {
  // BaseDataArrive updates the same table on the side link's thread.
  std::lock_guard guard(versionLock_);
  return baseVersions_.GetVersion(market, TBaseLoader::kMarketFileCode, 0);
}

bool TGeneralComm::RequestBaseInfo(const TQuoteServerInfo& server) {
  std::lock_guard side(sideLock_);
  return StartSideRequestLocked(server);
}

// The caller holds sideLock_. Only one request runs at a time: a non-zero sideRunning_ is the
// number of the current one, and the handlers set below compare their own number with it.
bool TGeneralComm::StartSideRequestLocked(const TQuoteServerInfo& server) {
  if (offline_ || closing_ || sideRunning_.load() != 0) return false;
  const uint64_t number = ++sideNumbers_;
  // Set before Connect, because the first event may come at once and would be dropped if the
  // number did not match yet. The failure paths below set it back to 0, or no further request
  // could start.
  sideRunning_ = number;
  sideAgain_ = false;
  sideStartedAtTick_ = tick_.load();
  sideServer_ = AddrToIPText(server.ip) + ":" + std::to_string(server.port);
  sideTicket_ = server.ticket;
  sideReplies_ = 0;
  // The link is idle here: the handlers its next attempt takes belong to this request, and
  // a late event of an earlier one finds its request ended.
  side_->OnNotify = [this, number](uint8_t kind, double useTime, TResultCode code) {
    if (sideRunning_.load() == number) BaseDataNotify(kind, useTime, code);
  };
  side_->OnDataArrive = [this, number](const uint8_t* data, uint32_t length, double useTime, TResultCode code) {
    if (sideRunning_.load() == number) BaseDataArrive(data, length, useTime, code);
  };
  try {
    side_->SetProxy(ProxySettings());
    side_->SetServerIP(AddrToIPText(server.ip));
    side_->SetServerPort(server.port);
  } catch (const std::exception&) {
    sideRunning_ = 0;
    return false;
  }
  if (side_->Connect() != kOk) {
    sideRunning_ = 0;
    return false;
  }
  return true;
}

// Ends the request only if it is still the current one: when 5 is running, a late end of 4 changes
// nothing and returns false. Of two callers ending the same request, one gets true.
bool TGeneralComm::EndSideRequest(uint64_t number) {
  return number != 0 && sideRunning_.compare_exchange_strong(number, 0);
}

void TGeneralComm::BaseDataNotify(uint8_t eventKind, double, TResultCode errCode) {
  if (eventKind != 0) return;
  const uint64_t number = sideRunning_.load();
  if (errCode != kOk) {
    EndSideRequest(number);
    return;
  }
  // Three places, so kSideMarkets may hold no more than three markets.
  std::array<int32_t, 3> versions{};
  for (size_t i = 0; i < kSideMarkets.size(); ++i) {
    // Sent before a reply has come, so listeners get it even for a market whose file stays the
    // same.
    Notify(cnMarketFileUpdated, kSideMarkets[i]);
    versions[i] = MarketFileVersion(kSideMarkets[i]);
  }
  std::string user;
  {
    std::lock_guard guard(lock_);
    user = user_;
  }
  const auto request = EncodeSideRequest(sideTicket_, user, versions);
  if (!request || side_->SendData(request->data(), static_cast<uint32_t>(request->size()), fkDataRequest) != kOk) {
    // The link is closed before the number is cleared; the other way round, a new request could
    // start on a link that is about to be disconnected.
    side_->Disconnect();
    EndSideRequest(number);
  }
}

// Handles one reply of the side link: stores the market file if one came, records its version, and
// closes the link after the last reply.
void TGeneralComm::BaseDataArrive(const uint8_t* data, uint32_t dataLen, double, TResultCode errCode) {
  const uint64_t number = sideRunning_.load();
  if (errCode != kOk) {
    EndSideRequest(number);
    return;
  }
  const auto reply = DecodeSideReply(std::span<const uint8_t>(data, data ? dataLen : 0));
  // Only the markets asked for name a file: a reply for another is not written.
  const bool asked = reply && std::find(kSideMarkets.begin(), kSideMarkets.end(), reply->market) != kSideMarkets.end();
  if (asked && codes_.GetMarket(reply->market)) {
    bool current = reply->archive.empty();  // nothing newer than the client's copy
    if (!current) {
      std::vector<uint8_t> member;
      // The version is recorded only with the file in place, so a failed write is asked
      // for again.
      current = ReadFirstZipMember(reply->archive, member) == TZipResult::zrOk &&
                !member.empty() &&
                platform::WriteFileAtomic(MarketFilePath(reply->market), AsText(member));
      if (current) Notify(cnMarketFileUpdated, reply->market);
    }
    // Also reached with an empty archive, when only the version is recorded and saved.
    if (current) {
      std::lock_guard guard(versionLock_);
      baseVersions_.SetVersion(reply->market, TBaseLoader::kMarketFileCode,
                               static_cast<int32_t>(reply->version), 0);
      baseVersions_.Save(programDir_ / "Data" / "basever.dat");
    }
  }
  // One reply per market asked for; market 50's is the last.
  if ((reply && reply->market == 50) || ++sideReplies_ >= static_cast<int>(kSideMarkets.size())) {
    side_->Disconnect();
    // The stall count is cleared only if this call ended the request, not if it had already been
    // ended elsewhere, as SetOffline does.
    if (EndSideRequest(number)) sideStalls_ = 0;
  }
}

}  // namespace qerno::service
