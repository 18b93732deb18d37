/*
 * Holds the session's state as plain globals and the few functions that change several of them as
 * one step. OpenSession marks the login, ResetSessionGlobals takes the state back to its start,
 * and the two FollowServerDay forms derive the trading date and the date text from the server
 * clock. The start values stand twice, in the definitions and in the reset, so a new or changed
 * global needs both places. The random numbers for a login come from one shared generator.
 */
#include "quotechannel/protocol/session_globals.h"

#include <random>

#include "quotechannel/protocol/udp_protocol.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::channel {

int32_t SessionId = 0;
int32_t SessionSeed = 0;
int32_t HeartbeatSession = 0;
int32_t LoginUserNumber = 0;
std::array<char, kLoginPasswordBytes> LoginPassword{};
std::string UserName;
std::string UserPassword;
bool UdpChannelOpen = false;

std::string CurrentSiteName;
std::string SiteAddress;
uint16_t SiteUdpPort = kDefaultSiteUdpPort;
uint16_t SiteTcpPort = kDefaultSiteTcpPort;
uint16_t SiteTextPort = kDefaultSiteTextPort;
int32_t SiteCompanyId = -1;
bool NewMode = false;

int32_t CommMode = 3;
bool GprsMode = false;
int32_t AutoSaveTime = 0;
bool Run20ServerCAP = false;
bool DepthService = false;

bool LoginWaiting = false;
bool ServerInfoWaiting = false;
uint32_t LoginWaitStart = 0;
uint32_t ServerInfoWaitStart = 0;
uint32_t LastReceiveTick = 0;
bool ProgramUpdateExit = false;
int32_t LoginAbortReason = -1;
int32_t ClientId = 0;

TServerInfo ServerInfo{};
std::string LastLoginUser;
std::string LastLoginAddress;

int32_t TradingDateNumber = 0;
std::string DateStatusText;

std::atomic<uint64_t> UdpTrafficBytes{0};

bool Reconnecting = false;
int32_t ReconnectCountdown = 0;
bool AutoReconnectArmed = false;

bool ArbitrageShown = false;

uint64_t SessionsOpened = 0;

// The number is stored unchecked: Subscribe takes any SessionId above 0 as logged in, so pass only
// a number the site gave.
void OpenSession(int32_t session) {
  SessionId = session;
  ++SessionsOpened;
}

void ResetSessionGlobals() {
  SessionId = 0;
  SessionSeed = 0;
  HeartbeatSession = 0;
  LoginUserNumber = 0;
  LoginPassword.fill(0);
  UserName.clear();
  UserPassword.clear();
  UdpChannelOpen = false;
  CurrentSiteName.clear();
  SiteAddress.clear();
  SiteUdpPort = kDefaultSiteUdpPort;
  SiteTcpPort = kDefaultSiteTcpPort;
  SiteTextPort = kDefaultSiteTextPort;
  SiteCompanyId = -1;
  NewMode = false;
  CommMode = 3;
  GprsMode = false;
  AutoSaveTime = 0;
  Run20ServerCAP = false;
  DepthService = false;
  LoginWaiting = false;
  ServerInfoWaiting = false;
  LoginWaitStart = 0;
  ServerInfoWaitStart = 0;
  LastReceiveTick = 0;
  ProgramUpdateExit = false;
  LoginAbortReason = -1;
  ClientId = 0;
  ServerInfo = {};
  LastLoginUser.clear();
  LastLoginAddress.clear();
  // With 0 here the next FollowServerDay reports a change for any real trading date.
  TradingDateNumber = 0;
  DateStatusText.clear();
  ResetServerClock();
  ForgetServerInfoBlocks();
  UdpTrafficBytes = 0;
  Reconnecting = false;
  ReconnectCountdown = 0;
  AutoReconnectArmed = false;
  ArbitrageShown = false;
}

bool FollowServerDay() {
  // One reading of the clock serves both the number and the text, so they cannot fall on two sides
  // of midnight.
  const platform::TDateTime now = ServerNow();
  const int32_t before = TradingDateNumber;
  TradingDateNumber = TradingDayOfCode(-1, now);
  DateStatusText = DateWithWeekdayText(now) + "  ";
  return TradingDateNumber != before;
}

bool FollowServerDay(platform::TDateTime serverTime) {
  // The clock is set first because the call below reads it back through ServerNow. True means the
  // time was accepted, not that the day changed.
  if (!SetServerClock(serverTime)) return false;
  FollowServerDay();
  return true;
}

namespace {
std::mt19937& Generator() {
  // Seeded once, at the first draw; later draws continue the same sequence.
  static std::mt19937 generator{std::random_device{}()};
  return generator;
}
}  // namespace

int32_t NewSessionSeed() {
  // Both bounds are inclusive, so 0 can be drawn and does not mean that no seed was set.
  return std::uniform_int_distribution<int32_t>(0, 888'887)(Generator());
}

int32_t RandomLoginParam() {
  return std::uniform_int_distribution<int32_t>(100, 888'987)(Generator());
}

}  // namespace qerno::channel
