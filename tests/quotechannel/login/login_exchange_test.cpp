/*
 * Runs whole logins against the simulated site and checks what they leave behind: session globals,
 * window texts, the datagrams the site saw, ini settings and files in the temporary folder. A test
 * first changes the ini or scripts the site's answer, then calls Connect, which returns only when
 * the login has succeeded or failed, so the checks can follow at once. Globals, files and recorded
 * calls carry over from one Connect to the next within a test; some tests build on that, and the
 * loops over cases have to clear what would blur the next case.
 */
#include "quotechannel/login/login_exchange.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "login_fixture.h"
#include "platform/base64.h"
#include "quotechannel/store/trading_day.h"
#include "support/dante_proxy.h"
#include "support/market_clock_for_test.h"
#include "support/no_wait.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

using peers::UdpFault;

class LoginExchangeTest : public LoginFixture {};

TEST_F(LoginExchangeTest, DirectLoginOpensTheSession) {
  ASSERT_TRUE(exchange_->Connect(Input("12345", "secret")));

  EXPECT_GT(SessionId, 0);
  // Only the low 16 bits are compared with the site's number; the global is wider and also takes
  // values such as -1.
  EXPECT_EQ(static_cast<uint16_t>(SessionId), site_->CurrentSession());
  EXPECT_TRUE(view_.Saw("登录成功"));
  EXPECT_FALSE(view_.visible);
  EXPECT_TRUE(upkeep_->WatchdogActive());
  EXPECT_EQ(upkeep_->WatchdogInterval(), kWatchdogIntervalMs);

  const auto logins = DatagramsOf(ccLogin);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].request->Account, 12345);
  // The password travels in a field of eight bytes filled up with zeros. The length is given
  // because a string built from the literal alone would end at the first zero.
  EXPECT_EQ(logins[0].request->Password, std::string("secret\0\0", 8));
  EXPECT_EQ(logins[0].request->Session, 0);
  EXPECT_EQ(site_->CountOf(ccServerInfo), 2);
  const auto modes = DatagramsOf(ccSetQuoteMode);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0].request->Value, 3);
  EXPECT_EQ(modes[0].request->Param, kQuoteModeParam);
  EXPECT_EQ(requests_.loginNotices, 1);
  EXPECT_EQ(requests_.Count(1000), 1);

  // The server information came in blocks and names the site's code table.
  const double loginDate = ServerInfo.CodeTableDate, storedDate = StoredServerInfo.CodeTableDate;
  EXPECT_EQ(loginDate, site_->Options().CodeTableDate);
  EXPECT_EQ(storedDate, site_->Options().CodeTableDate);
  EXPECT_NE(TradingDateNumber, 0);

  const std::vector<std::pair<int, int>> commands = {{mcAutoChat, 0}, {mcLoggedIn, 0}};
  EXPECT_EQ(view_.mainCommands, commands);
  auto ini = Ini();
  EXPECT_EQ(ini.ReadString(kSiteName, "PassWd", ""), platform::Base64Encode("secret", false));
  EXPECT_EQ(ini.ReadString(kSiteName, "UserName", ""), "12345");
  EXPECT_EQ(ini.ReadString(kSystemSection, "LastVisitName", ""), kSiteName);
  // A successful login leaves a folder named after the site in the program folder.
  EXPECT_TRUE(std::filesystem::is_directory(folder_.Path() / kSiteName));
  EXPECT_EQ(platform::IniFile(folder_.Path() / "Chat" / "config.ini").ReadString("RUN", "CLOSE", ""), "0");
  EXPECT_EQ(ChatWindowTitle, "Qerno聊天");
  // The settings hold a recoverable password: only their owner reads them.
  const auto perms = std::filesystem::status(folder_.Path() / "SiteInfo.ini").permissions();
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  EXPECT_EQ(LastLoginUser, "12345");
  EXPECT_EQ(LastLoginAddress, "127.0.0.1");
}

TEST_F(LoginExchangeTest, RefusalTexts) {
  // Two things vary beside the status text: whether it also appears in a box, and whether a
  // countdown to a new attempt starts. A wrong password (1) shows a box and starts none, a full
  // site (2) does both, a missing file (10) only counts down.
  struct Case {
    uint8_t code;
    const char* status;
    bool box;
    bool countdown;
  };
  const Case cases[] = {
      {1, "登录失败：用户名或密码错误", true, false},
      {2, "登录失败：达到了最大登录数", true, true},
      {10, "登录失败：没有找到指定的文件", false, true},
      {11, "登录失败：抱歉！此帐号已登录", true, true},
      {12, "登录失败：服务器配置错误，请与系统管理员联系", false, true},
      {13, "登录失败：抱歉！您的账号已经过期了", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    // Boxes and a countdown left by the case before would falsify the checks below.
    view_.boxes.clear();
    upkeep_->StopCountdown();
    site_->ScriptLoginResults({c.code});
    EXPECT_FALSE(exchange_->Connect(Input()));
    EXPECT_EQ(SessionId, 0);
    EXPECT_EQ(view_.status, c.status);
    ASSERT_EQ(view_.boxes.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_EQ(view_.boxes[0].text, c.status);
      EXPECT_EQ(view_.boxes[0].title, "提示");
    }
    EXPECT_EQ(upkeep_->CountdownActive(), c.countdown);
    EXPECT_TRUE(view_.connectEnabled);
  }
  upkeep_->StopCountdown();

  // Code 255 is a refusal without a text of its own, not a time-out, which is far.
  TLoginWaitLimits limits = exchange_->WaitLimits();
  // Only this limit is changed in the copy, so the other limits stay as the fixture set them.
  limits.loginReplyMs = qerno::test::kFarDelayMs;
  exchange_->SetWaitLimits(limits);
  qerno::test::WallTimer took;
  site_->ScriptLoginResults({255});
  EXPECT_FALSE(exchange_->Connect(Input()));
  EXPECT_TRUE(took.DidNotWait());
  // No text belongs to 255, so the line still shows the step that was running when the answer
  // came.
  EXPECT_EQ(view_.status, "正在验证帐号，请稍候.......");
  upkeep_->StopCountdown();

  // A configured message replaces the box text of code 1, not the status line.
  Ini().WriteString(kSystemSection, "LogErrMessage", "请联系客服");
  view_.boxes.clear();
  site_->ScriptLoginResults({1});
  EXPECT_FALSE(exchange_->Connect(Input()));
  EXPECT_EQ(view_.status, "登录失败：用户名或密码错误");
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].text, "请联系客服");
}

// A login reply counts only if it comes from the site's own address and port and has a plausible
// length. Anything else is treated like silence, which is why all the cases share one status text.
TEST_F(LoginExchangeTest, UnansweredOrMisdirectedRepliesTimeOut) {
  struct Case {
    const char* name;
    UdpFault fault;
  };
  const Case cases[] = {
      {"silence", UdpFault::kSilence},
      {"reply from another port", UdpFault::kWrongPort},
      {"reply from another address", UdpFault::kWrongAddress},
      {"reply shorter than its header", UdpFault::kShortDatagram},
      {"oversized reply", UdpFault::kOversizedDatagram},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    upkeep_->StopCountdown();
    view_.boxes.clear();
    // The fault is set for ccLogin alone, the one exchange this test is about.
    site_->SetUdpFault(c.fault, ccLogin);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(exchange_->Connect(Input()));
    // The lower bound shows that a stray reply does not end the wait early: the login keeps
    // listening for the real one until the limit is reached.
    EXPECT_GE(elapsed.elapsed(), exchange_->WaitLimits().loginReplyMs);
    EXPECT_EQ(SessionId, 0);
    EXPECT_FALSE(LoginWaiting);
    EXPECT_EQ(view_.status, "登录失败：连接超时，站点错误或UDP网络不通");
    EXPECT_TRUE(view_.boxes.empty());
    EXPECT_TRUE(upkeep_->CountdownActive());  // a time-out is retried
  }
  upkeep_->StopCountdown();
}

// A reply that is no server information, or none at all, is no error: the login goes on.
// The market's clock is then the exchange's time as the PC's universal time gives it,
// whatever zone the PC keeps (Berlin here) and whatever time a session before left in
// "ServerInfo.dat", and it counts as no server's (the main timer asks again). A reply
// that comes sets the clock, the file's time never does.
TEST_F(LoginExchangeTest, BadServerInformationIsNoError) {
  qerno::test::ZoneForTest berlin("Europe/Berlin");
  // Wednesday 03:30 in Berlin (winter time) is 10:30 at the exchange; the clock stands.
  platform::SetMonotonicForTest([] { return int64_t{0}; });
  platform::SetClockForTest(platform::LocalDateTime{2026, 12, 16, 3, 30, 0, 0, 4});
  // Berlin's winter time is one hour ahead of universal time and the exchange eight: 03:30 less 1
  // is 02:30, plus 8 is 10:30.
  const double exchange = platform::EncodeDateTime(2026, 12, 16, 10, 30, 0, 0);
  // What a session three days before left, its code table the site's.
  const TServerInfo old{kClientBuild, site_->Options().CodeTableDate, exchange - 3};
  // The file holds the record's plain bytes, so comparing them after the login shows whether
  // anything touched it.
  const std::string oldBytes(reinterpret_cast<const char*>(&old), sizeof old);
  struct Case {
    const char* name;
    UdpFault fault;
    bool oldFile;
  } const cases[] = {
      {"blocks at offset -4", UdpFault::kServerInfoBadOffset, false},
      {"blocks past the record", UdpFault::kServerInfoOverrun, true},
      {"blocks longer than the datagram", UdpFault::kServerInfoLengthBeyondDatagram, false},
      {"no reply", UdpFault::kSilence, false},
      {"no reply, a file of three days before", UdpFault::kSilence, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a known file state; one left by the case before would hide whether
    // this login stored anything.
    std::filesystem::remove(folder_.Path() / "ServerInfo.dat");
    if (c.oldFile) folder_.Write("ServerInfo.dat", oldBytes);
    site_->SetUdpFault(c.fault, ccServerInfo);
    EXPECT_TRUE(exchange_->Connect(Input()));
    // A failed exchange must neither change an old file nor leave a partly received record:
    // without an old file nothing may be there to read.
    EXPECT_EQ(folder_.Read("ServerInfo.dat"), c.oldFile ? oldBytes : "");
    EXPECT_FALSE(ServerInfoWaiting);
    EXPECT_FALSE(ServerClockSet());
    // Times are counted in days, so the tolerance is one millisecond: a day has 86400000 of them.
    EXPECT_NEAR(ServerNow(), exchange, 1 / 86400000.0);
    EXPECT_EQ(TradingDateNumber, 20261216);
    // 10:30 gives 330 here, and the site's time two hours later gives 450 below, 120 minutes more.
    EXPECT_EQ(CurrentTradeMinute, 330);
    EXPECT_EQ(DateStatusText, DateWithWeekdayText(exchange) + "  ");
  }

  // The site answers again: its time is the clock, whatever the file held.
  const double siteTime = exchange + 2.0 / 24;
  site_->SetServerTime(siteTime);
  // Without this the login would again run into the fault of the last case and keep the PC's time.
  site_->SetUdpFault(UdpFault::kNone);
  EXPECT_TRUE(exchange_->Connect(Input()));
  EXPECT_TRUE(ServerClockSet());
  EXPECT_NEAR(ServerNow(), siteTime, 1 / 86400000.0);
  EXPECT_EQ(CurrentTradeMinute, 450);
}

class SmallBlockLoginTest : public LoginFixture {
 protected:
  peers::Site19Options SiteOptions() override {
    peers::Site19Options options;
    // Smaller than the record of 20 bytes, so that one reply cannot carry it.
    options.ServerInfoBlockBytes = 8;
    return options;
  }
};

// The record comes in blocks of 8 bytes, each asked for in turn: the code table's date,
// and the server's time, which spans two of them.
TEST_F(SmallBlockLoginTest, ServerInformationInSeveralBlocks) {
  // With the monotonic clock standing still, the server's time does not run on between the login
  // and the checks.
  platform::SetMonotonicForTest([] { return int64_t{0}; });
  const double siteTime = platform::EncodeDateTime(2026, 12, 16, 21, 0, 5, 0);
  site_->SetServerTime(siteTime);
  ASSERT_TRUE(exchange_->Connect(Input()));
  // The blocks of 8, 8 and 4 bytes are put together before the file is written, so it holds the
  // whole record.
  EXPECT_EQ(folder_.Read("ServerInfo.dat").size(), 20u);
  const double date = ServerInfo.CodeTableDate;
  EXPECT_EQ(date, site_->Options().CodeTableDate);
  EXPECT_TRUE(ServerClockSet());
  EXPECT_NEAR(ServerNow(), siteTime, 1 / 86400000.0);
  // 21:00:05 in the evening still gives the number of the same calendar day.
  EXPECT_EQ(TradingDateNumber, 20261216);
}

TEST_F(LoginExchangeTest, DailyFolderClearedOnANewTradingDay) {
  struct Case {
    const char* name;
    double storedTime;
    bool cleared;
  };
  // The site's time names the trading day, whatever day the PC's clock reads.
  const double siteTime = platform::EncodeDateTime(2026, 12, 16, 10, 30, 0, 0);
  site_->SetServerTime(siteTime);
  // An hour earlier is the same trading day, three days earlier is not. A stored time that cannot
  // be turned into a date must neither clear the folder nor make the login fail.
  const Case cases[] = {
      {"same trading day", siteTime - 1.0 / 24, false},
      {"stored time not a number", std::nan(""), false},
      {"stored time out of range", 1e300, false},
      {"three days ago", siteTime - 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again for each case, since a case that clears the folder takes the file with it.
    folder_.Write("Daily/1.acm", "x");
    // Set before each login because the login itself brings the stored record up to date with the
    // site's.
    StoredServerInfo.ServerTime = c.storedTime;
    ASSERT_TRUE(exchange_->Connect(Input()));
    EXPECT_EQ(std::filesystem::exists(folder_.Path() / "Daily" / "1.acm"), !c.cleared);
  }
}

TEST_F(LoginExchangeTest, SiteAddressMustBeIpv4) {
  // 300 does not fit into one part of an IPv4 address, whose parts end at 255. The login stops
  // before a datagram goes out.
  Ini().WriteString(kSiteName, "IP", "127.0.0.300");
  EXPECT_FALSE(exchange_->Connect(Input()));
  EXPECT_EQ(view_.status, "登录失败：站点地址无效");
  EXPECT_EQ(site_->Logins(), 0);
}

TEST_F(LoginExchangeTest, InputChecks) {
  struct Case {
    const char* name;
    TConnectInput input;
    const char* text;
    const char* title;
    TLoginField field;
  };
  TConnectInput noSite = Input();
  // The site is optional in the input; Input() fills it in, so it has to be taken out again.
  noSite.site.reset();
  // Each case is wrong in one point and gives one box, with the focus moved to the field to
  // correct. 99999999999 is all digits but larger than 32 bits can hold, so it gets the same text
  // as letters do.
  const Case cases[] = {
      {"no account", Input("", "pw"), "请输入帐号", "错误", TLoginField::kUserName},
      {"letters", Input("12a", "pw"), "请输入数字帐号", "错误", TLoginField::kUserName},
      {"minus one", Input("-1", "pw"), "请输入数字帐号", "错误", TLoginField::kUserName},
      {"beyond 32 bits", Input("99999999999", "pw"), "请输入数字帐号", "错误", TLoginField::kUserName},
      {"no password", Input("12345", ""), "请输入密码", "错误", TLoginField::kPassword},
      {"no site", noSite, "请先选择一个站点", "提示", TLoginField::kSiteList},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view_.boxes.clear();
    EXPECT_FALSE(exchange_->Connect(c.input));
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0].text, c.text);
    EXPECT_EQ(view_.boxes[0].title, c.title);
    EXPECT_EQ(view_.focused, c.field);
  }
  // The checks come before any traffic: the site has seen no login at all.
  EXPECT_EQ(site_->Logins(), 0);
}

TEST(AccountNumberTest, LongAccountsDropTheirPrefix) {
  struct Case {
    const char* account;
    int32_t number;
  };
  // Accounts of ten characters keep their last seven: 0123456789 gives 3456789, while abc12x4567
  // leaves 12x4567, which is no number and gives 0. A short text that is no number gives 8888
  // instead. -5 is converted here, although Connect refuses a negative account when it is typed
  // in.
  const Case cases[] = {
      {"0123456789", 3456789}, {"12345", 12345}, {"abc", 8888},
      {"abc1234567", 1234567}, {"abc12x4567", 0}, {"-5", -5},
  };
  for (const auto& c : cases) EXPECT_EQ(AccountNumberOf(c.account), c.number) << c.account;
}

TEST_F(LoginExchangeTest, PasswordIsCutToEightBytes) {
  ASSERT_TRUE(exchange_->Connect(Input("0123456789", "abcdefghij")));
  const auto logins = DatagramsOf(ccLogin);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].request->Password, "abcdefgh");
  EXPECT_EQ(logins[0].request->Account, 3456789);
  // Only the datagram is cut; the global keeps all ten characters.
  EXPECT_EQ(UserPassword, "abcdefghij");
}

TEST_F(LoginExchangeTest, TheGridExportIntervalIsReadAtEveryLogin) {
  Ini().WriteInteger(kSystemSection, "AutoSaveTime", 8);
  ASSERT_TRUE(exchange_->Connect(Input()));
  EXPECT_EQ(AutoSaveTime, 8);
  // The 0 has to replace the 8 from the first login, so a value read earlier must not survive.
  Ini().WriteInteger(kSystemSection, "AutoSaveTime", 0);
  ASSERT_TRUE(exchange_->Connect(Input()));
  EXPECT_EQ(AutoSaveTime, 0);
}

TEST_F(LoginExchangeTest, SlowLinkSkipsServerInformationAndQuoteMode) {
  Ini().WriteBool(kSystemSection, "GPRS", true);
  ASSERT_TRUE(exchange_->Connect(Input()));
  EXPECT_EQ(site_->CountOf(ccServerInfo), 0);
  EXPECT_EQ(site_->CountOf(ccSetQuoteMode), 0);
  // The login notice is left out as well, although the login succeeds.
  EXPECT_EQ(requests_.loginNotices, 0);
}

TEST_F(LoginExchangeTest, CodeTableFetchedOnlyWhenSomethingChanged) {
  ASSERT_TRUE(exchange_->Connect(Input("12345")));
  // The same account and the same table date need no second fetch, so the count stays at 1. After
  // that a new account raises it to 2, and a new date with an unchanged account to 3.
  ASSERT_TRUE(exchange_->Connect(Input("12345")));
  EXPECT_EQ(requests_.Count(1000), 1);
  ASSERT_TRUE(exchange_->Connect(Input("54321")));
  EXPECT_EQ(requests_.Count(1000), 2);
  site_->SetCodeTableDate(46001.0);
  ASSERT_TRUE(exchange_->Connect(Input("54321")));
  EXPECT_EQ(requests_.Count(1000), 3);

  // A failed fetch with the table on disk goes on with it.
  requests_.results[1000] = false;
  // The new account forces a fetch, which fails; the table written by the earlier fetches is still
  // in the folder and is used.
  ASSERT_TRUE(exchange_->Connect(Input("11111")));
  EXPECT_TRUE(view_.Saw("代码表刷新失败,将启用本地代码表"));
}

TEST_F(LoginExchangeTest, NoCodeTableAbortsTheLogin) {
  requests_.results[1000] = false;
  // No login came before in this folder, so there is no table on disk to fall back on.
  EXPECT_FALSE(exchange_->Connect(Input()));
  // The site had accepted the login, so this is not the 0 of a refusal; the session is given up
  // with -1 and the site gets a logout.
  EXPECT_EQ(SessionId, -1);
  EXPECT_EQ(LoginAbortReason, 1);
  EXPECT_EQ(view_.status, "代码表刷新失败,登录中断,请确认TCP端口是否正常");
  // The site counts its datagrams on a thread of its own, so the logout may show up only after
  // Connect has returned.
  EXPECT_TRUE(WaitEvents([&] { return site_->CountOf(ccLogout) == 1; }, 15000));
  EXPECT_TRUE(view_.mainCommands.empty());
}

TEST_F(LoginExchangeTest, ReplyTexts) {
  // A web address opens whatever the outcome; plain text shows only for a refusal.
  site_->SetLoginReply(0, "hTTp://notice.test/page\r\nsecond line");
  ASSERT_TRUE(exchange_->Connect(Input()));
  ASSERT_EQ(view_.urls.size(), 1u);
  EXPECT_EQ(view_.urls[0], "hTTp://notice.test/page");
  EXPECT_TRUE(view_.boxes.empty());

  site_->SetLoginReply(0, "欢迎");
  ASSERT_TRUE(exchange_->Connect(Input()));
  EXPECT_TRUE(view_.boxes.empty());

  // Code 12 shows no box of its own, so the one box counted below can only come from the reply's
  // text.
  site_->ScriptLoginResults({12});
  site_->SetLoginReply(0, "维护中");
  EXPECT_FALSE(exchange_->Connect(Input()));
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].text, "维护中");
}

TEST_F(LoginExchangeTest, UdpPortFromTheSite) {
  Ini().WriteBool(kSystemSection, "GetUDPPortMode", true);
  ASSERT_TRUE(exchange_->Connect(Input()));
  EXPECT_EQ(requests_.Count(20202), 1);
  EXPECT_TRUE(view_.Saw("取轮循端口成功-" + std::to_string(site_->UdpPort())));
  EXPECT_EQ(view_.caption, "登录服务器：UDP" + std::to_string(site_->UdpPort()) + "-TCP" + std::to_string(site_->TcpPort()));
}

TEST_F(LoginExchangeTest, BadSettingsRefusedWithAStatusText) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // The values are a port above 65535, a zero, a word and a negative number; none of them may be
  // quietly replaced by a default.
  const Case cases[] = {
      {kSiteName, "UDP", "70000"},
      {kSiteName, "Tcp", "0"},
      {kSiteName, "NewTcp", "port"},
      {kSystemSection, "Sock5Port", "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Puts back the valid ports, because the round before deleted the key it had spoiled.
    WriteSite();
    auto ini = Ini();
    // With the proxy switched on, its port is among the settings the login has to check.
    ini.WriteBool(kSystemSection, "Sock5Enabed", true);
    ini.WriteString(c.section, c.key, c.value);
    // The text of the round before would otherwise satisfy the check that a status appeared.
    view_.status.clear();
    EXPECT_FALSE(exchange_->Connect(Input()));
    EXPECT_FALSE(view_.status.empty());
    ini.DeleteKey(c.section, c.key);
    ini.WriteBool(kSystemSection, "Sock5Enabed", false);
  }
  EXPECT_EQ(site_->Logins(), 0);
}

TEST_F(LoginExchangeTest, LoginThroughSocks5Proxy) {
  // The test needs a real proxy program; where it cannot run, the test is skipped with the reason
  // and does not fail.
  if (const auto why = qerno::test::DanteProxy::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  qerno::test::DanteProxy proxy;
  std::string error;
  ASSERT_TRUE(proxy.Start({}, &error)) << error;
  auto ini = Ini();
  ini.WriteBool(kSystemSection, "Sock5Enabed", true);
  ini.WriteString(kSystemSection, "Sock5Host", "127.0.0.1");
  ini.WriteInteger(kSystemSection, "Sock5Port", proxy.Port());

  ASSERT_TRUE(exchange_->Connect(Input())) << view_.status << "\n" << proxy.Log();
  EXPECT_TRUE(view_.Saw("正在连接SCOKS5服务器"));
  EXPECT_GT(SessionId, 0);
  // Logins through a proxy use a watchdog interval of their own.
  EXPECT_EQ(upkeep_->WatchdogInterval(), kWatchdogIntervalSocks5Ms);
  ASSERT_TRUE(channel_.Socks5Relay().has_value());
  // The proxy's kind and port are also left in a global, beside the relay that the UDP channel
  // keeps.
  EXPECT_EQ(DataProxy.kind, platform::ProxyKind::kSocks5);
  EXPECT_EQ(DataProxy.port, proxy.Port());
  // The site saw the client at the proxy's address, and it was the proxy that answered.
  EXPECT_EQ(site_->CountOf(ccServerInfo), 2);
  const double loginDate = ServerInfo.CodeTableDate;
  EXPECT_EQ(loginDate, site_->Options().CodeTableDate);
  proxy.Stop();
}

TEST_F(LoginExchangeTest, UnreachableProxyFailsTheLogin) {
  auto ini = Ini();
  ini.WriteBool(kSystemSection, "Sock5Enabed", true);
  ini.WriteString(kSystemSection, "Sock5Host", "127.0.0.1");
  ini.WriteInteger(kSystemSection, "Sock5Port", 1);  // nothing listens there
  EXPECT_FALSE(exchange_->Connect(Input()));
  EXPECT_EQ(view_.status, "SCOKS5服务器连接失败");
  // The login ends at the proxy and does not fall back on a direct connection, which would have
  // reached the site.
  EXPECT_EQ(site_->Logins(), 0);
}

}  // namespace
}  // namespace qerno::channel::test
