/*
 * Checks how replies fetched on the synchronous path are stored: the UDP port, the server's time
 * and the code table. The first fixture passes hand-built byte strings to the store functions and
 * reads back globals and files. The second runs whole logins against a simulated site over real
 * TCP, with SyncSink passing the replies on. Both work on process-wide session and request state,
 * so they reset it before and after each test.
 */
#include "quotechannel/protocol/sync_replies.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "platform/date_time.h"
#include "quotechannel/login/login_fixture.h"
#include "quotechannel/login/login_requests.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

// Packs eight 16-bit fields in the host's byte order into 16 bytes. The third and the last field
// stay 0, so no expectation here depends on them.
std::string SystemTime(int year, int month, int day, int hour, int minute, int second) {
  const uint16_t fields[8] = {static_cast<uint16_t>(year), static_cast<uint16_t>(month), 0,
                              static_cast<uint16_t>(day), static_cast<uint16_t>(hour),
                              static_cast<uint16_t>(minute), static_cast<uint16_t>(second), 0};
  std::string bytes(16, '\0');
  std::memcpy(bytes.data(), fields, sizeof(fields));
  return bytes;
}

// Hands synchronous replies to DispatchTcpReply, as the program's dispatcher does.
class SyncSink : public TReplySink {
 public:
  // Replies that come this way are dropped; only the synchronous path leaves a trace in these
  // tests.
  void HandleReply(const TTcpReply&) override {}
  void DispatchTcpReply(const TTcpReply& reply) override { channel::DispatchTcpReply(reply); }
};

class SyncRepliesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSessionGlobals();
    ResetRequestState();
    // Files the code writes relative to the program's folder land in the temporary folder, where
    // the tests read them back.
    platform::SetExeFolder(folder_.Path());
  }
  void TearDown() override {
    ResetRequestState();
    ResetSessionGlobals();
  }
  qerno::test::TempFolder folder_;
};

TEST_F(SyncRepliesTest, UdpPort) {
  TUdpChannel channel;
  UdpChannel = &channel;
  channel.SetRemotePort(1324);
  struct Case {
    std::string reply;
    bool stored;
    uint16_t port;
  };
  // The port is read low byte first: 0xE1 + 0x10 * 256 = 4321. Bytes after the second are ignored.
  // The rows build on each other: the two refused replies must leave 12345 from the row before
  // them.
  const Case cases[] = {
      {std::string("\xE1\x10", 2), true, 4321},
      {std::string("\x39\x30zz", 4), true, 12345},
      {std::string("\x05", 1), false, 12345},
      {std::string("\0\0", 2), false, 12345},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StoreUdpPortReply(c.reply), c.stored);
    EXPECT_EQ(SiteUdpPort, c.port);
    EXPECT_EQ(channel.Remote().port, c.port);
  }
  // The channel is a local, so the global pointer must be cleared before it goes out of scope.
  UdpChannel = nullptr;
}

TEST_F(SyncRepliesTest, ServerTimeMovesTheProgramClockOnly) {
  const std::time_t before = std::time(nullptr);
  const platform::TDateTime pc = platform::Now();
  ASSERT_TRUE(StoreServerTimeReply(SystemTime(2031, 3, 4, 10, 30, 0)));
  EXPECT_EQ(TradingDateNumber, 20310304);
  EXPECT_EQ(platform::DateToNumber(ServerNow()), 20310304);
  // The PC's clock, and the computer's, stay.
  EXPECT_NEAR(platform::Now(), pc, 1.0 / 24);
  EXPECT_LT(std::abs(std::time(nullptr) - before), 5);

  // Every code's tick requests resume a day before the trading date (a tenth of a day on
  // a slow link), also codes never shown.
  const int32_t dayBack = static_cast<int32_t>(platform::DateTimeToDos(TradingDate() - 1.0));
  EXPECT_EQ(SeriesRequestState[0].Position, dayBack);
  EXPECT_EQ(SeriesRequestState[9999].Position, dayBack);
  // A second accepted reply must recompute the positions with the shorter step, 0.1 of a day being
  // 2 hours 24 minutes.
  GprsMode = true;
  ASSERT_TRUE(StoreServerTimeReply(SystemTime(2031, 3, 4, 10, 30, 0)));
  EXPECT_EQ(SeriesRequestState[5].Position, static_cast<int32_t>(platform::DateTimeToDos(TradingDate() - 0.1)));

  const platform::TDateTime server = ServerNow();
  // Month 13, 30 February, hour 24, year 0 and a record one byte short of 16 are each refused.
  for (const auto& bad : {SystemTime(2031, 13, 4, 10, 30, 0), SystemTime(2031, 2, 30, 10, 0, 0),
                          SystemTime(2031, 3, 4, 24, 0, 0), SystemTime(0, 1, 1, 0, 0, 0),
                          SystemTime(2031, 3, 4, 10, 30, 0).substr(0, 15)}) {
    EXPECT_FALSE(StoreServerTimeReply(bad));
  }
  // The server clock keeps running between the two readings, so a minute's drift is allowed; times
  // count in days, hence the division by 86400.
  EXPECT_NEAR(ServerNow(), server, 60.0 / 86400);
}

TEST_F(SyncRepliesTest, CodeTableAndOtherTypes) {
  TTcpRequest request{};
  request.Type = kRequestCodeTable;
  EXPECT_FALSE(DispatchTcpReply(request, ""));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "CodeTableEx.dat"));
  const std::string table(64, '\0');
  EXPECT_TRUE(DispatchTcpReply(request, table));
  EXPECT_EQ(folder_.Read("CodeTableEx.dat"), table);
  EXPECT_EQ(folder_.Read("TEMP/CodeTableEx.dat"), table);

  request.Type = 151;
  EXPECT_FALSE(DispatchTcpReply(request, "notice"));
  // The table stored just before must not leave the flag set.
  EXPECT_FALSE(LastSyncReplyStored);
}

// The login over real TCP: the request queue's synchronous runner against the site.
class LoginOverTcpTest : public LoginFixture {
 protected:
  void SetUp() override {
    LoginFixture::SetUp();
    ResetRequestQueue();
    ResetRequestState();
    SetReplySink(&sink_);
    // Built on the base fixture's channel and view, so the base SetUp has to run first. The
    // inherited upkeep and exchange are then released, leaving this exchange alone to drive the
    // login.
    tcpExchange_ = std::make_unique<TLoginExchange>(channel_, view_, tcpRequests_);
    upkeep_.reset();
    exchange_.reset();
  }
  void TearDown() override {
    tcpExchange_.reset();
    // The sink is a member of the fixture, so it is detached before the fixture goes away.
    SetReplySink(nullptr);
    ResetRequestQueue();
    ResetRequestState();
    CodeCount = 0;
    LoginFixture::TearDown();
  }
  SyncSink sink_;
  TChannelLoginRequests tcpRequests_;
  std::unique_ptr<TLoginExchange> tcpExchange_;
};

TEST_F(LoginOverTcpTest, FetchesTheCodeTableAndQueuesTheNotice) {
  ASSERT_TRUE(tcpExchange_->Connect(Input())) << view_.status;
  EXPECT_TRUE(view_.Saw("代码表刷新完毕"));
  EXPECT_EQ(folder_.Read("CodeTableEx.dat").size(), site_->CodeTableFile().size());
  EXPECT_GT(CodeCount, 0);
  // The table was fetched synchronously, so the notice is the single request left waiting.
  ASSERT_EQ(PendingRequests.size(), 1u);
  EXPECT_EQ(PendingRequests[0].Request.Type, ccLoginNotice);
  // After the login every series may be asked for.
  EXPECT_EQ(SeriesRequestState[0].Ready, 1);
  EXPECT_EQ(SeriesRequestState[0].Position, 0);
}

TEST_F(LoginOverTcpTest, NewModeTakesTheServerClock) {
  site_->Stop();
  peers::Site19Options options;
  options.NewMode = true;
  options.ServerTime = platform::EncodeDateTime(2031, 3, 4, 10, 30, 0, 0);
  site_ = std::make_unique<peers::SimulatedSite19>(options);
  ASSERT_TRUE(site_->Start());
  WriteSite();
  auto ini = Ini();
  ini.WriteBool(kSiteName, "NewMode", true);
  // Written once the replacement site has started, because the setting carries that site's own TCP
  // port.
  ini.WriteInteger(kSiteName, "NewTcp", site_->TcpPort());

  ASSERT_TRUE(tcpExchange_->Connect(Input())) << view_.status;
  EXPECT_EQ(platform::DateToNumber(ServerNow()), 20310304);
  EXPECT_EQ(TradingDateNumber, 20310304);
}

TEST_F(LoginOverTcpTest, UnreachableDataPortWithoutLocalTableAbortsTheLogin) {
  // The temporary folder holds no earlier table to fall back on, so the refused connection ends
  // the login and leaves no session.
  site_->SetTcpFault(peers::TcpFault::kRefuse);
  EXPECT_FALSE(tcpExchange_->Connect(Input()));
  EXPECT_EQ(SessionId, -1);
  EXPECT_EQ(view_.status, "代码表刷新失败,登录中断,请确认TCP端口是否正常");
}

}  // namespace
}  // namespace qerno::channel::test
