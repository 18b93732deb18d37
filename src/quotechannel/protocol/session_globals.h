#pragma once
// The state of the protocol 1.9 session: who is logged in where, the flags of the login
// waits and the clock of the trading day. Written on the GUI thread only, except the
// traffic counter, which the receive path and the traffic display share.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/date_time.h"
#include "quotechannel/store/program_files.h"

namespace qerno::channel {

inline constexpr uint16_t kDefaultSiteUdpPort = 1324;
inline constexpr uint16_t kDefaultSiteTcpPort = 6845;
inline constexpr uint16_t kDefaultSiteNewTcpPort = 6846;
inline constexpr uint16_t kDefaultSiteTextPort = 6840;
inline constexpr size_t kLoginPasswordBytes = 8;

// 0 not logged in (or logging in), 1..65,535 logged in, -1 login aborted at the code table.
extern int32_t SessionId;
// Random 0..888,887, drawn anew at every login attempt; the heartbeat carries it.
extern int32_t SessionSeed;
// The session whose heartbeat waits for its answer, 0 when none does: set as a heartbeat
// goes out, cleared by a new session and by a reply that the site knows this session. A
// reply saying the site lost the session is read against it: the reply carries no session
// of ours, and one that answers an earlier session's heartbeat, or comes after this
// session's heartbeat was answered, must not end the new one.
extern int32_t HeartbeatSession;
extern int32_t LoginUserNumber;
// The password as sent: its first 8 bytes, zero-padded (no terminating zero when full).
extern std::array<char, kLoginPasswordBytes> LoginPassword;
// The account number and the password's bytes as entered, kept after a successful login.
extern std::string UserName;
extern std::string UserPassword;
extern bool UdpChannelOpen;  // UDP sending allowed

// The chosen site.
extern std::string CurrentSiteName;  // section of "SiteInfo.ini", name of the data folder
extern std::string SiteAddress;      // dotted IPv4 text or a host name
extern uint16_t SiteUdpPort;
extern uint16_t SiteTcpPort;
extern uint16_t SiteTextPort;
extern int32_t SiteCompanyId;
extern bool NewMode;

extern int32_t CommMode;  // quote mode of ccSetQuoteMode
extern bool GprsMode;     // slow-link mode
extern int32_t AutoSaveTime;  // grid export interval in 500 ms ticks; 3 or less: none
extern bool Run20ServerCAP;  // every request goes to the protocol 2.0 adapter
extern bool DepthService;    // the site serves depth levels 4 to 10

extern bool LoginWaiting;
extern bool ServerInfoWaiting;
extern uint32_t LoginWaitStart;
extern uint32_t ServerInfoWaitStart;
// Last sign of life of the site, a platform tick count.
extern uint32_t LastReceiveTick;
extern bool ProgramUpdateExit;
// -1 normally, 1 after a login aborted because the code table could not be fetched.
extern int32_t LoginAbortReason;
extern int32_t ClientId;

// The server information of this login.
extern TServerInfo ServerInfo;
extern std::string LastLoginUser;
extern std::string LastLoginAddress;

// YYYYMMDD of the market-wide trading day (MarketTradingDay); an instrument's own is
// TradingDayOfCode.
extern int32_t TradingDateNumber;
// The date the main window shows, with its weekday: the server clock's.
extern std::string DateStatusText;

// The market-wide day moves on with the server's clock (ServerNow): TradingDateNumber := the
// market-wide trading day, DateStatusText := the server's date with its weekday and two
// blanks. True when the trading date changed. A program left running meets each new day
// here; an instrument's own trading day, which a night opens at its auction, is
// TradingDayOfCode.
bool FollowServerDay();
// The same after a server time heard now (SetServerClock); false, and nothing moved, for a
// time that is no date.
bool FollowServerDay(platform::TDateTime serverTime);

// Received datagram bytes, counted before any check.
extern std::atomic<uint64_t> UdpTrafficBytes;

// Reconnect state of the session upkeep.
extern bool Reconnecting;
extern int32_t ReconnectCountdown;
extern bool AutoReconnectArmed;

// The arbitrage display is on: composites are subscribed through their legs.
extern bool ArbitrageShown;

// Puts every global above back to its start value, the server clock included (tests, and
// the window's creation).
void ResetSessionGlobals();

// The sessions the site gave in this run: one more at every accepted login, whichever way
// it came (连接, the quick reconnect, the heartbeat's new login, a late reply). What a
// session holds on the site and what it numbers (its batches) is its own, also when a
// restarted site gives the number of the session before; ResetSessionGlobals leaves the
// count as it is, so that whoever compares it never misses a session.
extern uint64_t SessionsOpened;
// Counts a session the site gave: SessionId := session (1..65,535).
void OpenSession(int32_t session);

// A new session seed, 0..888,887.
int32_t NewSessionSeed();
// The random login parameter for sites without a company id: 100..888,987.
int32_t RandomLoginParam();

}  // namespace qerno::channel
