#include "quotechannel/login/login_exchange.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <filesystem>
#include <system_error>

#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "platform/delphi_format.h"
#include "platform/ini_file.h"
#include "platform/name_lookup.h"
#include "platform/text_codec.h"
#include "quotechannel/login/session_upkeep.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/store/code_table.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_files.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::channel {

std::string FirstLoginTime;
std::string ChatWindowTitle;

namespace {

// Waits in a nested event loop until `done` holds, AppClosing is set or the time is up.
// Returns whether `done` held.
template <typename Done>
bool WaitFor(Done done, int limitMs) {
  if (done()) return true;
  QEventLoop loop;
  QTimer check;
  check.setInterval(5);
  QElapsedTimer elapsed;
  elapsed.start();
  bool result = false;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) {
      result = true;
      loop.quit();
    } else if (AppClosing || elapsed.elapsed() > limitMs) {
      loop.quit();
    }
  });
  check.start();
  loop.exec();
  return result || done();
}

size_t Utf8Length(std::string_view text) {
  size_t count = 0;
  for (const char c : text) count += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return count;
}

// Strictly an optional sign and decimal digits that fit 32 bits.
std::optional<int32_t> ParseInt32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    if (value > int64_t{1} << 31) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

// A stored server time usable as a date: finite and within the years the program handles;
// else the clock the program keeps.
platform::TDateTime UsableServerTime(double value) {
  if (!IsUsableServerTime(value)) return ServerNow();
  return value;
}

bool CodeTableOnDiskUsable() {
  std::error_code error;
  const auto size = std::filesystem::file_size(platform::AppPath("CodeTableEx.dat"), error);
  return !error && size >= kCodeFileRecordBytes;
}

std::string Socks5FailureText(platform::Socks5UdpAssociation::Failure failure) {
  using Failure = platform::Socks5UdpAssociation::Failure;
  switch (failure) {
    case Failure::kConnect: return "SCOKS5服务器连接失败";
    case Failure::kNoAcceptableMethod: return "SCOKS5服务不支持";
    case Failure::kAuthFailed:
    case Failure::kBadCredentials: return "SCOKS5用户密码错误";
    default: return "SCOKS5通信失败";
  }
}

}  // namespace

int32_t AccountNumberOf(std::string_view account) {
  if (Utf8Length(account) >= 10) {
    // Long account texts carry a three-character prefix before the number.
    size_t skip = 0;
    for (int n = 0; n < 3; ++n) {
      ++skip;
      while (skip < account.size() && (static_cast<uint8_t>(account[skip]) & 0xC0) == 0x80) ++skip;
    }
    return ParseInt32(account.substr(skip)).value_or(0);
  }
  return ParseInt32(account).value_or(8888);
}

bool IsAccountNumber(std::string_view account) {
  const auto value = ParseInt32(account);
  return value && *value != -1;
}

std::string LoginErrorText(int code) {
  switch (code) {
    case -1: return "登录失败：连接超时，站点错误或UDP网络不通";
    case 1: return "登录失败：用户名或密码错误";
    case 2: return "登录失败：达到了最大登录数";
    case 10: return "登录失败：没有找到指定的文件";
    case 11: return "登录失败：抱歉！此帐号已登录";
    case 12: return "登录失败：服务器配置错误，请与系统管理员联系";
    case 13: return "登录失败：抱歉！您的账号已经过期了";
    default: return {};
  }
}

bool LoginErrorHasBox(int code) { return code == 1 || code == 2 || code == 11 || code == 13; }

void ClearDailyFolder() {
  std::error_code error;
  const auto folder = platform::AppPath("Daily");
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::error_code ignored;
    if (entry.is_regular_file(ignored) || entry.is_symlink(ignored)) std::filesystem::remove(entry.path(), ignored);
  }
}

TLoginExchange::TLoginExchange(TUdpChannel& channel, TLoginView& view, TLoginRequests& requests)
    : channel_(channel), view_(view), requests_(requests), requestTimer_(new QTimer) {
  requestTimer_->setSingleShot(true);
  QObject::connect(requestTimer_.get(), &QTimer::timeout, [this] { LoginRequestTimedOut(); });
}

TLoginExchange::~TLoginExchange() {
  shutdown_ = true;
  againHold_.reset();
  channel_.SetLoginHandler(nullptr);
}

void TLoginExchange::ProcessEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

platform::OneAtATime::Pass TLoginExchange::BeginLogin() {
  if (!flight_.Running()) {
    abandoned_ = false;
    ++loginsBegun_;
  }
  return flight_.Enter();
}

TLoginExchange::THold::THold(TLoginExchange& exchange) : exchange_(exchange), pass_(exchange.BeginLogin()) {
  exchange_.view_.SetConnectEnabled(false);
}

TLoginExchange::THold::~THold() {
  if (!exchange_.shutdown_) exchange_.view_.SetConnectEnabled(true);
}

std::unique_ptr<TLoginExchange::THold> TLoginExchange::HoldForLogin() {
  if (flight_.Running() || shutdown_) return nullptr;
  return std::make_unique<THold>(*this);
}

void TLoginExchange::SendLoginRequest(int32_t value, int32_t param, std::function<void(bool)> done) {
  requestDone_ = std::move(done);
  if (ProgramUpdateExit) {
    FinishLoginRequest(false);
    return;
  }
  LastReceiveTick = platform::GetTickCount();
  LoginWaiting = true;
  LoginWaitStart = LastReceiveTick;
  requestTimer_->start(limits_.loginReplyMs);
  SendUdpRequest(ccLogin, value, param);
}

void TLoginExchange::LoginRequestTimedOut() {
  if (!requestDone_) return;
  if (LoginWaiting) {
    LoginWaiting = false;
    if (!AppClosing) ShowLoginError(-1, 0, -1);
  }
  FinishLoginRequest(false);
}

void TLoginExchange::FinishLoginRequest(bool opened) {
  if (!requestDone_) return;
  requestTimer_->stop();
  auto done = std::move(requestDone_);
  requestDone_ = nullptr;
  opened = opened && SessionId > 0;
  // On a later turn: the receive path that brought the reply goes on first.
  QTimer::singleShot(0, requestTimer_.get(), [this, done = std::move(done), opened] {
    if (!shutdown_) done(opened);
  });
}

bool TLoginExchange::LogInAgain(int32_t value, int32_t param, std::function<void(bool)> done) {
  auto hold = HoldForLogin();
  if (!hold) return false;
  againHold_ = std::move(hold);
  // One quick reconnect attempt, told as one: the session is gone, and the main window
  // shows its quotes as not live until one is back.
  view_.SendMainCommand(mcReconnectState, 0);
  SendLoginRequest(value, param, [this, done = std::move(done)](bool opened) {
    againHold_.reset();
    if (opened && upkeep_) upkeep_->SessionRestored();
    // Given up for 盘后分析 or the program's end: nothing follows up.
    if (done && (opened || !Ended())) done(opened);
  });
  return true;
}

void TLoginExchange::Shutdown() {
  shutdown_ = true;
  requestTimer_->stop();
  requestDone_ = nullptr;
  againHold_.reset();
}

bool TLoginExchange::Ended() const { return abandoned_ || AppClosing; }

void TLoginExchange::AbandonLogin() {
  if (!flight_.Running()) return;
  abandoned_ = true;
  // A request of its own ends here too; its follow-up finds the login abandoned.
  if (requestDone_) {
    LoginWaiting = false;
    FinishLoginRequest(false);
  }
  againHold_.reset();
  // While the channel may still send: the site gave this login a session, and the account
  // would stay logged in there.
  if (SessionId > 0) {
    SendUdpRequest(ccLogout, 0, 0);
    SessionId = 0;
  }
  if (upkeep_) {
    upkeep_->StopWatchdog();
    upkeep_->StopCountdown();
    upkeep_->StopReconnect();
  }
  socks5_.Close();
  channel_.SetSocks5Relay(std::nullopt);
  channel_.SetRemoteHost(0);
  // The text of a step this login will not finish would greet the window shown again.
  view_.SetStatus("");
}

bool TLoginExchange::Connect(const TConnectInput& input) {
  // The waits below run window events: a press or a countdown that comes meanwhile finds
  // this login running and starts none of its own.
  const auto flight = BeginLogin();
  if (!flight) return false;
  lastInput_ = input;
  lastRefusalCode_ = 0;
  const auto refuse = [this](const char* text, const char* title, TLoginField field) {
    view_.MessageBox(text, title, false);
    view_.Focus(field);
    return false;
  };
  if (input.account.empty()) return refuse("请输入帐号", "错误", TLoginField::kUserName);
  if (!IsAccountNumber(input.account)) return refuse("请输入数字帐号", "错误", TLoginField::kUserName);
  if (input.password.empty()) return refuse("请输入密码", "错误", TLoginField::kPassword);
  if (!input.site) return refuse("请先选择一个站点", "提示", TLoginField::kSiteList);

  // The site and the settings, each refused with a status text rather than half-applied.
  auto ini = SiteInfoFile();
  const auto site = LoadSite(ini, *input.site);
  if (!site.site) {
    view_.SetStatus(site.error);
    return false;
  }
  const auto network = LoadNetworkSettings(ini);
  if (!network.settings) {
    view_.SetStatus(network.error);
    return false;
  }
  requests_.ResetForLogin();
  CurrentSiteName = site.site->Name;
  SiteAddress = site.site->IP;
  UserName = input.account;
  SiteUdpPort = site.site->UdpPort;
  SiteTcpPort = site.site->TcpPort;
  SiteTextPort = site.site->TextPort;
  SiteCompanyId = site.site->CompanyId;
  NewMode = site.site->NewMode;
  CommMode = ini.ReadInteger(kSystemSection, "CommMode", 3);
  GprsMode = ini.ReadBool(kSystemSection, "GPRS", false);
  // Read at every login, so an export interval changed in the file applies from the next one.
  AutoSaveTime = ini.ReadInteger(kSystemSection, "AutoSaveTime", 0);
  getUdpPortMode_ = ini.ReadBool(kSystemSection, "GetUDPPortMode", false);
  downCode_ = ini.ReadBool(kSystemSection, "DownCode", false);
  logErrMessage_ = ini.ReadString(kSystemSection, "LogErrMessage", "");
  socks5Enabled_ = network.settings->Socks5Enabled;
  proxy_ = ProxyOf(*network.settings);
  DataProxy = proxy_;
  channel_.SetRemotePort(SiteUdpPort);

  // Before the first wait: 连接 and the countdown that presses it stay quiet until this
  // login has its outcome, and 连接 is enabled again on every way out.
  if (upkeep_) upkeep_->StopCountdown();
  view_.SetConnectEnabled(false);
  struct TEnableAgain {
    TLoginView& view;
    ~TEnableAgain() { view.SetConnectEnabled(true); }
  } enableAgain{view_};

  if (upkeep_) {
    upkeep_->StopWatchdog();
    upkeep_->SetWatchdogInterval(socks5Enabled_ ? kWatchdogIntervalSocks5Ms : kWatchdogIntervalMs);
  }

  const auto resolved = ResolveSiteAddress(*network.settings, site.site->UseDNS, CurrentSiteName, SiteAddress,
                                           limits_.nameServiceMs, [this] { return abandoned_; });
  if (resolved.abandoned) return false;
  if (!resolved.error.empty()) {
    view_.SetStatus(resolved.error);
    return false;
  }
  SiteAddress = resolved.address;
  resolvedFromNameService_ = resolved.fromNameService;
  // The login's own copy: choosing a site while it waits rewrites SiteAddress.
  const std::string address = resolved.address;

  channel_.SetLoginHandler(this);
  view_.SetReconnectText("");
  ProcessEvents();
  if (Ended()) return false;
  LastReceiveTick = platform::GetTickCount();
  AutoReconnectArmed = input.autoReconnect;
  if (FirstLoginTime.empty()) FirstLoginTime = platform::FormatDateTime("yyyymmdd/hh:nn:ss", platform::Now());

  if (!Login(input.account, input.password, address)) {
    // A wrong password does not get better by trying again: no countdown for code 1; nor
    // once the program ends, nor for a login given up for the stored data.
    if (abandoned_) return false;
    if (lastRefusalCode_ != 1 && AutoReconnectArmed && upkeep_ && !AppClosing) {
      ReconnectCountdown = kReconnectCountdownSeconds;
      upkeep_->StartCountdown();
    }
    return false;
  }

  AutoReconnectArmed = false;
  // The session's site, whichever site the list was turned to while the login waited.
  SiteAddress = address;
  QuoteListTicks.fill(0);
  DepthListTicks.fill(0);
  if (SessionId > 0) {
    UserName = input.account;
    UserPassword = input.password;
    StoreLoginSettings(input);
    if (resolvedFromNameService_) CommitResolvedAddress(ini, CurrentSiteName, address);
    view_.SendMainCommand(mcAutoChat, ini.ReadBool(kSystemSection, "AutoChat", false) ? 1 : 0);
    view_.SendMainCommand(mcLoggedIn, 0);
  }
  return true;
}

void TLoginExchange::StoreLoginSettings(const TConnectInput& input) {
  {
    auto ini = SiteInfoFile();
    ini.WriteString(CurrentSiteName, "PassWd", input.savePassword ? EncodeStoredPassword(input.password) : "");
    ini.WriteString(CurrentSiteName, "UserName", UserName);
    ini.WriteString(kSystemSection, "LastVisitName", CurrentSiteName);
    ini.WriteBool(kSystemSection, "SavePass", input.savePassword);
    ini.WriteBool(kSystemSection, "AutoDownLoad", input.autoDownload);
  }
  std::error_code ignored;

  if (const auto folder = SiteDataFolder(CurrentSiteName)) std::filesystem::create_directories(*folder, ignored);
  std::filesystem::create_directories(platform::AppPath("Chat"), ignored);
  platform::IniFile chat(platform::AppPath("Chat\\config.ini"));
  chat.WriteBool("RUN", "CLOSE", false);
  ChatWindowTitle = chat.ReadString("Main", "Form", "Qerno聊天");
}

platform::EventsLookup TLoginExchange::ResolveSite(std::string_view address) {
  // The login runs on the GUI thread: window messages keep running while a name is looked
  // up, and the end of the program does not wait for a name server that never answers.
  return platform::LookUpWhileEventsRun(address, [this] { return AppClosing.load() || abandoned_; });
}

bool TLoginExchange::OpenProxyAssociation(uint32_t siteAddress) {
  view_.SetStatus("正在连接SCOKS5服务器");
  ProcessEvents();
  // The proxy's name is looked up here, with window messages running; the association
  // gets the address.
  platform::ProxySettings proxy = proxy_;
  const auto proxyAddress = ResolveSite(proxy.host);
  if (proxyAddress.stopped) return false;
  if (!proxyAddress.address) {
    view_.SetStatus(Socks5FailureText(platform::Socks5UdpAssociation::Failure::kConnect));
    channel_.SetSocks5Relay(std::nullopt);
    return false;
  }
  proxy.host = platform::Ipv4ToText(*proxyAddress.address);
  const auto result = socks5_.Open(proxy, channel_.LocalPort(), 5000);
  if (!result.ok()) {
    view_.SetStatus(Socks5FailureText(result.failure));
    channel_.SetSocks5Relay(std::nullopt);
    return false;
  }
  channel_.SetRemoteHost(siteAddress);
  channel_.SetSocks5Relay(result.relay);
  return true;
}

bool TLoginExchange::Login(std::string_view user, std::string_view password, std::string_view address) {
  // 1. Who logs in.
  SessionId = 0;
  LoginUserNumber = AccountNumberOf(user);
  LoginPassword.fill(0);
  const std::string_view cut = platform::CutGbk(password, kLoginPasswordBytes);
  std::copy(cut.begin(), cut.end(), LoginPassword.begin());

  // 2.
  UdpChannelOpen = true;
  SessionSeed = NewSessionSeed();
  ProgramUpdateExit = false;

  // 3. Where the datagrams go: the site needs a dotted IPv4 address, also in the proxy header.
  const auto siteLookup = ResolveSite(address);
  if (siteLookup.stopped) return false;
  if (!siteLookup.address) {
    view_.SetStatus("登录失败：站点地址无效");
    return false;
  }
  const uint32_t siteAddress = *siteLookup.address;
  if (channel_.LocalPort() == 0 && !channel_.Open(0).ok()) {
    view_.SetStatus("登录失败：UDP端口无法打开");
    return false;
  }
  if (socks5Enabled_) {
    if (!OpenProxyAssociation(siteAddress)) return false;
  } else {
    socks5_.Close();
    channel_.SetSocks5Relay(std::nullopt);
    channel_.SetRemoteHost(siteAddress);
  }

  // 4.
  view_.SetStatus("开始登录，请稍候.......");
  ProcessEvents();
  // Window events ran in each wait so far: 盘后分析 may have ended this login there.
  if (Ended()) return false;

  // 5. The UDP port the site wants this session on.
  if (getUdpPortMode_) {
    view_.SetStatus("正在取轮循端口，请稍候.......");
    const bool ok = requests_.RunSync(20202);
    const std::string port = std::to_string(channel_.Remote().port);
    view_.SetStatus(ok ? "取轮循端口成功-" + port : "取轮循端口失败，使用默认端口-" + port);
    view_.SetCaption("登录服务器：UDP" + port + "-TCP" + std::to_string(SiteTcpPort));
  }

  // 6, 7.
  view_.SetStatus("正在验证帐号，请稍候.......");
  const int32_t param = SiteCompanyId >= 0 ? SiteCompanyId : RandomLoginParam();
  if (!SendUdpAndWait(ccLogin, ClientId, param)) return false;
  if (SessionId <= 0 || Ended()) return false;

  // 8.
  const int32_t previousTradingDate = TradingDayOfCode(-1, UsableServerTime(StoredServerInfo.ServerTime));

  // 9.
  if (NewMode) {
    requests_.RunSync(14000);
    DateStatusText = DateWithWeekdayText(ServerNow()) + "  ";
  }

  // 10, 11. The receive path takes the server's time from a reply as it comes.
  for (int i = 0; i < 2; ++i) {
    if (GprsMode) {
      ServerInfo.ServerTime = ServerNow();
    } else {
      SendUdpAndWait(ccServerInfo, 0, 0);
    }
  }
  if (Ended()) return false;
  std::error_code error;
  const auto serverInfoFile = platform::AppPath("ServerInfo.dat");
  if (std::filesystem::file_size(serverInfoFile, error) >= sizeof(TServerInfo) && !error)
    ServerInfo = LoadServerInfo(serverInfoFile);

  // 12. The clock of the trading day: the server's time when a reply of this run named it;
  // the file's (a reply of this login that did not come leaves the last session's there)
  // never is. Until one comes, the market's clock stands on the PC's universal time in the
  // exchange's zone, and the main timer asks again. The trading day moves on with it.
  const platform::TDateTime serverTime = ServerNow();
  FollowServerDay();
  CurrentTradeMinute = TradeMinuteOf(serverTime);
  if (TradingDateNumber != previousTradingDate) ClearDailyFolder();

  // 13. The code table.
  LoginAbortReason = -1;
  const bool keepCodeTable = ServerInfo.CodeTableDate == StoredServerInfo.CodeTableDate &&
                             CodeTableOnDiskUsable() && !downCode_ && user == LastLoginUser &&
                             address == LastLoginAddress;
  if (!keepCodeTable) {
    view_.SetStatus("正在刷新代码表");
    if (requests_.RunSync(1000)) {
      StoredServerInfo.CodeTableDate = ServerInfo.CodeTableDate;
      view_.SetStatus("代码表刷新完毕");
    } else if (CodeTableOnDiskUsable()) {
      view_.SetStatus("代码表刷新失败,将启用本地代码表");
    } else {
      SendUdpRequest(ccLogout, 0, 0);
      SessionId = -1;
      LoginAbortReason = 1;
      view_.SetStatus("代码表刷新失败,登录中断,请确认TCP端口是否正常");
      return false;
    }
  }

  // 14.
  view_.SetStatus("");
  if (!GprsMode) {
    const int32_t mode = UserName == kQuoteMode4Account ? 4 : CommMode;
    SendUdpRequest(ccSetQuoteMode, mode, kQuoteModeParam);
    requests_.QueueLoginNotice();
  }

  // 15.
  if (ProgramUpdateExit) view_.MessageBox("登陆失败，可能是网络不通或者服务器地址不正确", "错误", true);

  // 16.
  if (SessionId > 0) MarkQuotesStale();
  requests_.ClearKLineRequestState();

  // 17.
  if (SessionId <= 0 || Ended()) return false;
  LastLoginAddress = std::string(address);
  LastLoginUser = std::string(user);
  view_.Hide();
  requests_.ClearSeriesRequestState();
  requests_.ClearKLineRequestState();
  return true;
}

bool TLoginExchange::SendUdpAndWait(int16_t command, int32_t value, int32_t param) {
  if (ProgramUpdateExit) return false;
  LastReceiveTick = platform::GetTickCount();
  if (command == ccLogin) {
    LoginWaiting = true;
    LoginWaitStart = LastReceiveTick;
  } else if (command == ccServerInfo) {
    ServerInfoWaiting = true;
    ServerInfoWaitStart = LastReceiveTick;
  }
  SendUdpRequest(command, value, param);

  if (command == ccLogin) {
    const bool replied = WaitFor([this] { return !LoginWaiting || abandoned_; }, limits_.loginReplyMs);
    if (Ended()) {
      LoginWaiting = false;
      return false;
    }
    if (!replied) {
      LoginWaiting = false;
      // The end of the program ended the wait: no reply is overdue.
      if (!AppClosing) ShowLoginError(-1, 0, -1);
      return false;
    }
    return SessionId > 0;
  }
  if (command == ccServerInfo) {
    const bool replied = WaitFor([this] { return !ServerInfoWaiting || abandoned_; }, limits_.serverInfoMs);
    if (!replied || abandoned_) {
      ServerInfoWaiting = false;
      return false;
    }
  }
  return true;
}

void TLoginExchange::ShowLoginError(int command, int /*value*/, int code) {
  lastRefusalCode_ = code;
  const std::string text = LoginErrorText(code);
  if (!text.empty()) {
    view_.SetStatus(text);
    // Called from the receive path too: the box shows once the datagram's handler returned.
    if (LoginErrorHasBox(code) && !Reconnecting) {
      view_.Notice(code == 1 && !logErrMessage_.empty() ? logErrMessage_ : text, "提示", false);
    }
  }
  // The refusal of a request of its own.
  if (command == ccLogin) FinishLoginRequest(false);
}

void TLoginExchange::ShowLoginText(const std::string& text, bool quiet) {
  const std::string firstLine = text.substr(0, text.find_first_of("\r\n"));
  if (firstLine.size() > 7) {
    std::string prefix = firstLine.substr(0, 7);
    for (char& c : prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (prefix == "HTTP://") {
      view_.OpenUrl(firstLine);
      return;
    }
  }
  if (!quiet) view_.Notice(text, "提示", false);
}

void TLoginExchange::LoginAccepted() {
  view_.SetStatus("登录成功");
  if (upkeep_) upkeep_->StartWatchdog();
  FinishLoginRequest(true);
}

}  // namespace qerno::channel
