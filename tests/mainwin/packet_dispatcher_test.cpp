#include "mainwin/live/packet_dispatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <limits>

#include "dispatcher_fixture.h"
#include "mainwin/live/proto20_handover.h"
#include "platform/text_codec.h"
#include "platform/udp_socket.h"
#include "quotechannel/protocol/proto20_link.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

using test::Datagram;
using test::SentRequest;
using test::kSite;

class PacketDispatcherTest : public test::DispatcherFixture {};

TEST_F(PacketDispatcherTest, OnlyTheSitesAddressIsHeard) {
  Deliver(Datagram(10001, 5, 0), "10.1.2.4");
  Deliver(Datagram(10001, 5, 0), "10.1.2.30");
  Deliver(Datagram(10001, 5, 0), "");
  EXPECT_TRUE(view_.statusTexts.empty());
  Deliver(Datagram(10001, 5, 0));
  EXPECT_EQ(view_.statusTexts, std::vector<std::string>{"服务正常"});
}

// On the wire: the channel's own socket hands the dispatcher only what the site sends from
// the port the session talks to. Any process of the site's host can send from another.
TEST_F(PacketDispatcherTest, OnlyTheSitesPortIsHeardOnTheWire) {
  platform::UdpSocket site, stranger;
  ASSERT_TRUE(site.Bind(platform::kIpv4Loopback).ok());
  ASSERT_TRUE(stranger.Bind(platform::kIpv4Loopback).ok());
  channel::TUdpChannel udp;
  ASSERT_TRUE(udp.Open(0).ok());
  udp.SetRemoteHost(platform::kIpv4Loopback);
  udp.SetRemotePort(site.LocalPort());
  udp.OnQuoteData = [&](size_t length, const uint8_t* buffer, uint16_t, const std::string& fromIp) {
    dispatcher_.PacketArrive(std::span<const uint8_t>(buffer, length), fromIp);
  };
  dispatcher_.SiteAddressText = [] { return std::string("127.0.0.1"); };
  const platform::Ipv4Endpoint client{platform::kIpv4Loopback, udp.LocalPort()};

  Datagram notice(2001, 0, 0);
  notice.Bytes(platform::Utf8ToGbk("<h1>伪造通知</h1>"));
  ASSERT_TRUE(stranger.SendTo(client, notice.str()));
  ASSERT_TRUE(stranger.SendTo(client, Datagram(10001, 5, 0).str()));
  // The site's own heartbeat reply queues behind them: once it is heard, they were read.
  ASSERT_TRUE(site.SendTo(client, Datagram(10001, 5, 0).str()));
  ASSERT_TRUE(test::WaitEvents([&] { return !view_.statusTexts.empty(); }, 10000));
  EXPECT_TRUE(view_.boxes.empty());
  EXPECT_EQ(view_.statusTexts, std::vector<std::string>{"服务正常"});
}

TEST_F(PacketDispatcherTest, ProtocolTwoDatagramsAreHeardWhereTheSiteIsKnownByName) {
  // The site list names the site; the channel holds the address that name resolved to.
  channel::SiteAddress = "quotes.site.test";
  channel::TUdpChannel udp;
  udp.SetRemoteHost(0x0500000A);
  channel::UdpChannel = &udp;
  TPacketDispatcher dispatcher(pages_, commands_, view_, settings_);  // its own sender check
  TProto20Handover handover;                                          // its own sender
  handover.PacketArrive = [&](std::span<const uint8_t> datagram, std::string_view from) {
    dispatcher.PacketArrive(datagram, from);
  };
  const std::string heartbeat = Datagram(10001, 5, 0).str();
  handover.Proto20DataArrive(channel::kProto19Datagram, heartbeat.data(), 0, heartbeat.size());
  channel::UdpChannel = nullptr;
  EXPECT_EQ(view_.statusTexts, std::vector<std::string>{"服务正常"});
}

TEST_F(PacketDispatcherTest, ShortAndOversizedDatagramsAreIgnored) {
  dispatcher_.PacketArrive(std::span<const uint8_t>(), kSite);
  const std::string header = Datagram(10001, 5, 0).str();
  for (size_t n = 0; n < header.size(); ++n) {
    dispatcher_.PacketArrive(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(header.data()), n), kSite);
  }
  Datagram big(10001, 5, 0);
  big.Bytes(std::string(1100, 'x'));
  Deliver(big);
  EXPECT_TRUE(view_.statusTexts.empty());
}

// A notice is shown once the datagram's handler returned: no box opens inside it.
TEST_F(PacketDispatcherTest, NoticesShowABoxAndNothingElse) {
  Datagram notice(2001, 0, 0);
  notice.Bytes(platform::Utf8ToGbk("今晚停机维护") + std::string(3, '\0'));
  Deliver(notice);
  EXPECT_EQ(view_.notices, std::vector<std::string>{"通知:今晚停机维护"});
  EXPECT_TRUE(view_.boxes.empty());
  EXPECT_TRUE(view_.statusTexts.empty());
}

TEST_F(PacketDispatcherTest, RefusedRequestsGoToTheLoginWindowAndAreNeverDispatched) {
  const struct {
    int result;
    int32_t value;
    const char* text;
    int modals;
  } cases[] = {
      {1, 0, "用户名或密码错误", 1},
      {2, 0, "此帐号达到了最大登录数", 1},
      {11, 0, "抱歉！此客户已经登录", 1},
      {11, 1, "抱歉！此客户已经在别的服务器登录", 1},
      {11, 5, "", 0},
      {12, 0, "服务器配置错误，请与系统管理员联系", 1},
      {13, 0, "抱歉！你的账号已经过期了", 1},
      {99, 0, "", 0},
  };
  for (const auto& c : cases) {
    login_ = {};
    channel::SessionSeed = 999999;
    // A quote batch with an error code must not be applied.
    Datagram d(1, 7, c.value, static_cast<uint8_t>(c.result));
    d.Put(uint16_t{1}).Put(int32_t{1}).Item(300, 5, 20, 100);
    Deliver(d);
    EXPECT_EQ(login_.LastStatus(), c.text) << c.result;
    EXPECT_EQ(login_.modals, c.modals) << c.result;
    if (c.result <= 2) {
      EXPECT_GE(channel::SessionSeed, 0);
      EXPECT_LT(channel::SessionSeed, 60000);
    }
  }
  EXPECT_EQ(int32_t{channel::QuoteTable[5].Last}, 0);
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(view_.statusTexts.empty());
  // A visible login window only takes the focus for a wrong password.
  login_ = {};
  login_.visible = true;
  Deliver(Datagram(11000, 0, 0, 1));
  EXPECT_EQ(login_.focuses, 1);
  EXPECT_EQ(login_.modals, 0);
}

// The new login goes out and the handler returns; the session starts anew when its reply
// opened one.
TEST_F(PacketDispatcherTest, HeartbeatAboveSixtyFiveThousandLogsInAgain) {
  channel::ClientId = 4321;
  channel::SiteCompanyId = 77;
  Deliver(Datagram(10001, 65000, 0));
  EXPECT_EQ(view_.statusTexts.back(), "服务正常");
  EXPECT_TRUE(login_.loginsAgain.empty());
  EXPECT_EQ(channel::SessionId, 7);

  channel::HeartbeatSession = 7;  // this session's heartbeat is out
  Deliver(Datagram(10001, 65001, 0));
  EXPECT_EQ(view_.statusTexts.back(), "心跳重连");
  EXPECT_EQ(channel::SessionId, 0);
  ASSERT_EQ(login_.loginsAgain.size(), 1u);
  EXPECT_EQ(login_.loginsAgain[0], std::make_pair(4321, 77));
  EXPECT_GE(channel::SessionSeed, 0);
  EXPECT_LE(channel::SessionSeed, 888887);
  LastNewsIndex = 5;
  login_.loginAgainDone(false);
  EXPECT_EQ(LastNewsIndex, 5);
  channel::SessionId = 12;
  login_.loginAgainDone(true);
  EXPECT_EQ(LastNewsIndex, 0) << "a new session starts its news anew";

  channel::SiteCompanyId = -1;
  channel::HeartbeatSession = 12;
  Deliver(Datagram(10001, 65535, 0));
  ASSERT_EQ(login_.loginsAgain.size(), 2u);
  EXPECT_GE(login_.loginsAgain[1].second, 100);
  EXPECT_LE(login_.loginsAgain[1].second, 888987);
}

// The reply carries no session of ours: it is read against the heartbeat it answers. Only a
// session that sent one is ended; a reply to an earlier session's heartbeat, or a second
// reply to one loss, leaves the new session alone (sessions 1 and 2, never on to 3).
TEST_F(PacketDispatcherTest, ALostSessionReplyEndsOnlyTheSessionWhoseHeartbeatItAnswers) {
  const Datagram lost(10001, 65535, 0);
  struct Case {
    const char* what;
    int32_t session;
    int32_t heartbeatSession;
    bool ends;
  };
  const Case cases[] = {
      {"no heartbeat of this session is out", 7, 0, false},
      {"the heartbeat was the session's before", 12, 7, false},
      {"no session: a login runs", 0, 7, false},
      {"this session's heartbeat", 12, 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    login_.loginsAgain.clear();
    view_.statusTexts.clear();
    channel::SessionId = c.session;
    channel::HeartbeatSession = c.heartbeatSession;
    Deliver(lost);
    EXPECT_EQ(login_.loginsAgain.size(), c.ends ? 1u : 0u);
    EXPECT_EQ(channel::SessionId, c.ends ? 0 : c.session);
    EXPECT_EQ(view_.statusTexts, c.ends ? std::vector<std::string>{"心跳重连"} : std::vector<std::string>{});
  }

  // Two heartbeats of session 1 both answered "lost": one new login, and its session stays.
  login_.loginsAgain.clear();
  channel::SessionId = 1;
  channel::HeartbeatSession = 1;
  Deliver(lost);
  Deliver(lost);
  ASSERT_EQ(login_.loginsAgain.size(), 1u);
  channel::SessionId = 2;
  login_.loginAgainDone(true);
  Deliver(lost);
  EXPECT_EQ(login_.loginsAgain.size(), 1u);
  EXPECT_EQ(channel::SessionId, 2);

  // Session 2's heartbeat is answered as known; a "lost" reply after it answers one of
  // session 1's, and session 2 stays. A reply that knows another session answers none of
  // session 2's heartbeats: the next "lost" one is session 2's own.
  channel::HeartbeatSession = 2;
  Deliver(Datagram(10001, 2, 0));
  Deliver(lost);
  EXPECT_EQ(login_.loginsAgain.size(), 1u);
  EXPECT_EQ(channel::SessionId, 2);
  channel::HeartbeatSession = 2;
  Deliver(Datagram(10001, 1, 0));
  Deliver(lost);
  EXPECT_EQ(login_.loginsAgain.size(), 2u);
  EXPECT_EQ(channel::SessionId, 0);
}

// The new login of a lost session goes unanswered: what follows any lost session follows,
// the reconnect the user chose, whose failure brings its countdown and the login window, or
// without it the login window at once (its status line says why). A session back meanwhile
// asks for nothing more.
TEST_F(PacketDispatcherTest, ANewLoginThatGoesUnansweredIsFollowedByTheReconnectOrTheLoginWindow) {
  struct Case {
    const char* what;
    bool autoReconnect;
    int32_t sessionMeanwhile;
    int reconnects, modals;
  };
  const Case cases[] = {
      {"断线自动连接 checked", true, 0, 1, 0},
      {"断线自动连接 not checked", false, 0, 0, 1},
      {"a late reply gave a session meanwhile", true, 9, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    login_ = {};
    login_.autoReconnect = c.autoReconnect;
    channel::SessionId = 7;
    channel::HeartbeatSession = 7;
    Deliver(Datagram(10001, 65535, 0));
    ASSERT_EQ(login_.loginsAgain.size(), 1u);
    channel::SessionId = c.sessionMeanwhile;
    login_.loginAgainDone(false);
    EXPECT_EQ(login_.reconnects, c.reconnects);
    EXPECT_EQ(login_.modals, c.modals);
    EXPECT_EQ(login_.countdowns, 0);
    if (c.reconnects == 0) continue;
    // Every attempt failed: the countdown and the login window.
    ASSERT_TRUE(login_.reconnectFailed);
    login_.reconnectFailed();
    EXPECT_EQ(login_.countdowns, 1);
    EXPECT_EQ(channel::ReconnectCountdown, 10);
    EXPECT_EQ(login_.modals, 1);
  }
}

TEST_F(PacketDispatcherTest, LateLoginRepliesNeverReplaceALiveSession) {
  Deliver(Datagram(11000, 9, 0));
  EXPECT_EQ(channel::SessionId, 7);
  EXPECT_TRUE(view_.statusTexts.empty());

  channel::SessionId = 0;
  Deliver(Datagram(11000, 65001, 0));  // the heartbeat would take it for lost
  EXPECT_EQ(channel::SessionId, 0);
  Deliver(Datagram(11000, 9, 0));
  EXPECT_EQ(channel::SessionId, 9);
  EXPECT_EQ(view_.statusTexts.back(), "登录成功");
  EXPECT_EQ(login_.LastStatus(), "");
  EXPECT_EQ(login_.restores, 1) << "the countdown of the session's end goes with it";
}

TEST_F(PacketDispatcherTest, UnregisterNeedsTheCurrentSession) {
  channel::ResetRequestQueue();
  channel::SendTcpRequest(channel::MakeTcpRequest(channel::ccDayBars, 5), true);
  Deliver(Datagram(10010, 8, 1));
  EXPECT_EQ(channel::SessionId, 7);
  EXPECT_TRUE(view_.statusTexts.empty());
  EXPECT_EQ(login_.watchdogStops, 0);
  EXPECT_EQ(channel::PendingRequests.size(), 1u);

  // Time-out with the reconnect on: it starts, and the handler returns without a word; a
  // reconnect that works never says more.
  login_.autoReconnect = true;
  Deliver(Datagram(10010, 7, 1));
  EXPECT_EQ(channel::SessionId, 0);
  EXPECT_TRUE(channel::PendingRequests.empty()) << "the session's requests end with it";
  EXPECT_EQ(login_.watchdogStops, 1);
  EXPECT_EQ(login_.reconnects, 1);
  EXPECT_TRUE(view_.statusTexts.empty());
  EXPECT_EQ(login_.LastStatus(), "系统超时:7错误号:0");
  EXPECT_EQ(login_.countdowns, 0);
  EXPECT_EQ(login_.modals, 0);

  // Datagrams are handled meanwhile, each on its own; when every attempt failed, the
  // countdown starts and the login window shows.
  channel::SessionId = 9;
  Deliver(Datagram(10001, 9, 0));
  EXPECT_EQ(view_.statusTexts, std::vector<std::string>{"服务正常"});
  channel::SessionId = 0;
  ASSERT_TRUE(login_.reconnectFailed);
  login_.reconnectFailed();
  EXPECT_EQ(login_.countdowns, 1);
  EXPECT_EQ(channel::ReconnectCountdown, 10);
  EXPECT_EQ(login_.modals, 1);
  EXPECT_EQ(login_.LastStatus(), "客户端超时退出:服务端未收到客户端心跳,请检查UDP发送网络状况");
  EXPECT_EQ(view_.statusTexts, (std::vector<std::string>{"服务正常", "已退出登录"}));

  // Without the reconnect, the same at once.
  login_ = {};
  channel::SessionId = 7;
  Deliver(Datagram(10010, 7, 1));
  EXPECT_EQ(login_.reconnects, 0);
  EXPECT_EQ(login_.modals, 1);
  EXPECT_EQ(login_.LastStatus(), "客户端超时退出:服务端未收到客户端心跳,请检查UDP发送网络状况");
  EXPECT_EQ(view_.statusTexts.back(), "已退出登录");

  channel::SessionId = 7;
  Deliver(Datagram(10010, 7, 2));
  EXPECT_EQ(view_.notices.back(), ":系统维护中，请稍后连接本系统");
  EXPECT_TRUE(view_.boxes.empty());
}

TEST_F(PacketDispatcherTest, ForcedLogoutUnhooksDatagramsUntilTheNextLogin) {
  channel::ResetRequestQueue();
  channel::SendTcpRequest(channel::MakeTcpRequest(channel::ccDayBars, 5), true);
  Deliver(Datagram(10000, 3, 0));  // another session's logout
  EXPECT_TRUE(dispatcher_.DatagramsHooked());
  EXPECT_EQ(channel::PendingRequests.size(), 1u);
  Deliver(Datagram(10000, 7, 0));
  EXPECT_FALSE(dispatcher_.DatagramsHooked());
  EXPECT_TRUE(channel::PendingRequests.empty()) << "the session's requests end with it";
  EXPECT_EQ(login_.LastStatus(), "撤销登记号:7错误号:0");
  EXPECT_EQ(view_.statusTexts.back(), "已退出登录");
  EXPECT_EQ(channel::SessionId, 7);  // the session number stays
  const size_t statuses = view_.statusTexts.size();
  Deliver(Datagram(10001, 5, 0));
  EXPECT_EQ(view_.statusTexts.size(), statuses);
  dispatcher_.SessionStarted();
  Deliver(Datagram(10001, 5, 0));
  EXPECT_EQ(view_.statusTexts.size(), statuses + 1);
}

std::string QuoteRecordBytes(uint16_t code, int32_t last) {
  channel::TQuoteRecord r{};
  r.CodeIndex = code;
  r.Last = last;
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

TEST_F(PacketDispatcherTest, AQuoteListIsLoadedOnlyWhenEveryBlockArrived) {
  const std::string file = QuoteRecordBytes(5, 111) + QuoteRecordBytes(6, 222) + QuoteRecordBytes(7, 333);
  const uint32_t total = static_cast<uint32_t>(file.size());
  Deliver(Datagram(52, 7, 0).Block(0, total, file.substr(0, 100)));
  Deliver(Datagram(52, 7, 0).Block(200, total, file.substr(200)));
  EXPECT_EQ(int32_t{channel::QuoteTable[5].Last}, 0);
  EXPECT_TRUE(grid_->Received.empty());
  Deliver(Datagram(52, 7, 0).Block(100, total, file.substr(100, 100)));
  EXPECT_EQ(int32_t{channel::QuoteTable[5].Last}, 111);
  EXPECT_EQ(int32_t{channel::QuoteTable[7].Last}, 333);
  ASSERT_EQ(grid_->Received.size(), 1u);
  EXPECT_EQ(grid_->Received[0].command, pcRepaint);

  // On the report page the list is loaded but the page is not repainted.
  pages_.ShowPage("报表");
  const std::string one = QuoteRecordBytes(5, 444);
  Deliver(Datagram(50, 7, 0).Block(0, static_cast<uint32_t>(one.size()), one));
  EXPECT_EQ(int32_t{channel::QuoteTable[5].Last}, 444);
  EXPECT_TRUE(pages_.FindPage("报表")->Child(0).Kind() == kKindPricesGrid);
  EXPECT_TRUE(dynamic_cast<TPlaceholderModule&>(pages_.FindPage("报表")->Child(0)).Received.empty());
}

// The 2.0 service's records come several times a second, each list whole in one block
// of eight instruments: they are applied from the datagram, and the disk is not waited
// for on the GUI thread; the pages repaint once for the blocks of a turn, when it ends.
// Such a block also begins the list anew: a block of a list begun before is refused.
TEST_F(PacketDispatcherTest, AListWholeInOneBlockIsAppliedWithoutAFile) {
  const std::string longer = QuoteRecordBytes(5, 1) + QuoteRecordBytes(6, 2);
  Deliver(Datagram(52, 7, 0).Block(0, static_cast<uint32_t>(longer.size()), longer.substr(0, 100)));
  const std::string one = QuoteRecordBytes(5, 555) + QuoteRecordBytes(8, 888);
  Deliver(Datagram(52, 7, 0).Block(0, static_cast<uint32_t>(one.size()), one));
  const std::string two = QuoteRecordBytes(9, 999);
  Deliver(Datagram(52, 7, 0).Block(0, static_cast<uint32_t>(two.size()), two));
  EXPECT_EQ(int32_t{channel::QuoteTable[5].Last}, 555);
  EXPECT_EQ(int32_t{channel::QuoteTable[8].Last}, 888);
  EXPECT_EQ(int32_t{channel::QuoteTable[9].Last}, 999);
  EXPECT_TRUE(grid_->Received.empty());
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(grid_->Received.size(), 1u);
  EXPECT_EQ(grid_->Received[0].command, pcRepaint);
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "TEMP" / "PricesList.dat"));
  Deliver(Datagram(52, 7, 0).Block(100, static_cast<uint32_t>(longer.size()), longer.substr(100)));
  EXPECT_EQ(int32_t{channel::QuoteTable[5].Last}, 555);
  EXPECT_EQ(grid_->Received.size(), 1u);
}

TEST_F(PacketDispatcherTest, HostileBlocksWriteNothing) {
  const std::string data(40, 'd');
  const struct {
    const char* what;
    Datagram datagram;
  } cases[] = {
      {"negative offset", Datagram(52, 7, 0).Block(-40, 80, data)},
      {"past the total size", Datagram(52, 7, 0).Block(0, 20, data)},
      {"a huge total size", Datagram(52, 7, 0).Block(0, 0xFFFFFFFF, data)},
      {"no start at offset 0", Datagram(52, 7, 0).Block(40, 80, data)},
      {"empty data", Datagram(52, 7, 0).Block(0, 0, "")},
      {"length beyond the datagram",
       Datagram(52, 7, 0).Put(int32_t{0}).Put(uint32_t{40}).Put(uint16_t{900}).Bytes(data)},
      {"a cut block header", Datagram(52, 7, 0).Put(int32_t{0})},
  };
  for (const auto& c : cases) {
    Deliver(c.datagram);
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "TEMP" / "PricesList.dat")) << c.what;
  }
  // A block that disagrees with the size its file began with is refused.
  Deliver(Datagram(52, 7, 0).Block(0, 80, data));
  Deliver(Datagram(52, 7, 0).Block(40, 120, data));
  EXPECT_TRUE(grid_->Received.empty());
}

TEST_F(PacketDispatcherTest, DayDataReplacesAnOlderLongerFileAndNamesTheSameCode) {
  DefineCode(12, "cu2501", "沪铜");
  folder_.Write("TEMP/cu2501.Day", std::string(400, 'o'));  // an older, longer file
  channel::TBarRecord bar{};
  const std::string bytes(reinterpret_cast<const char*>(&bar), sizeof bar);
  Deliver(Datagram(31, 7, 20000).Block(0, sizeof bar, bytes));  // no such code
  EXPECT_EQ(std::filesystem::file_size(folder_.Path() / "TEMP" / "cu2501.Day"), 400u);
  EXPECT_TRUE(chart_->Received.empty());

  Deliver(Datagram(31, 7, 12).Block(0, sizeof bar, bytes));
  EXPECT_EQ(std::filesystem::file_size(folder_.Path() / "TEMP" / "cu2501.Day"), sizeof bar);
  ASSERT_EQ(chart_->Received.size(), 1u);
  EXPECT_EQ(chart_->Received[0].command, pcFileArrived);
  EXPECT_EQ(int{chart_->Received[0].item.CodeIndex}, 12);
  EXPECT_EQ(int{chart_->Received[0].item.FieldId}, 1);
}

TEST_F(PacketDispatcherTest, TradeDataAndPriceStatistics) {
  DefineCode(12, "cu2501", "沪铜");
  Deliver(Datagram(15, 7, 12).Block(0, 40, std::string(20, 't')));
  EXPECT_TRUE(tickList_->Received.empty());  // half a file
  Deliver(Datagram(15, 7, 12).Block(20, 40, std::string(20, 't')));
  EXPECT_EQ(folder_.Read("temp/cu2501.Acc"), std::string(40, 't'));
  ASSERT_EQ(tickList_->Received.size(), 1u);
  EXPECT_EQ(tickList_->Received[0].command, pcRefreshKind);
  EXPECT_EQ(int{tickList_->Received[0].item.FieldId}, kKindAcceptList);

  tickList_->Received.clear();
  Deliver(Datagram(60, 7, 12).Block(0, 40, std::string(20, 's')));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "daily" / "12.prs"));  // no half file to read
  EXPECT_TRUE(tickList_->Received.empty());  // not announced until whole
  Deliver(Datagram(60, 7, 12).Block(20, 40, std::string(20, 's')));
  EXPECT_EQ(folder_.Read("daily/12.prs"), std::string(40, 's'));
  ASSERT_EQ(tickList_->Received.size(), 1u);
  EXPECT_EQ(int{tickList_->Received[0].item.FieldId}, 11);
  Deliver(Datagram(60, 7, -1).Block(0, 40, std::string(20, 's')));
  Deliver(Datagram(60, 7, 10001).Block(0, 40, std::string(20, 's')));
  EXPECT_EQ(tickList_->Received.size(), 1u);
}

TEST_F(PacketDispatcherTest, AHeadlineIsAtMost128BytesWithOrWithoutItsEndMark) {
  NewsDirectory = {"100 a"};
  const std::string longer = "200 " + std::string(300, 'x');  // no end mark in the datagram
  Deliver(Datagram(102, 7, 1).Bytes(longer));
  ASSERT_EQ(NewsDirectory.size(), 2u);
  EXPECT_EQ(NewsDirectory.back(), longer.substr(0, 128));
  Deliver(Datagram(102, 7, 2).Bytes("300 y"));  // shorter than its field: up to the datagram's end
  EXPECT_EQ(NewsDirectory.back(), "300 y");
}

TEST_F(PacketDispatcherTest, NewsDirectoryAndHeadlines) {
  TMyPanel& news = *pages_.FindPage("实时报价");
  auto& list = news.AddPlaceholder(kKindNewsList);
  const std::string dir = platform::Utf8ToGbk("148 甲\r\n149 乙\r\n150 丙\r\n");
  Deliver(Datagram(100, 7, 0).Block(0, static_cast<uint32_t>(dir.size()), dir));
  EXPECT_EQ(NewsDirectory, (std::vector<std::string>{"148 甲", "149 乙", "150 丙"}));
  EXPECT_TRUE(NewsIndexRequested);
  EXPECT_EQ(sent_.back(), (SentRequest{205, 3, 0}));
  EXPECT_EQ(list.Headlines, NewsDirectory);

  auto headline = [](int32_t index, const std::string& text) {
    Datagram d(102, 7, index);
    std::string bytes = platform::Utf8ToGbk(text);
    bytes.resize(128, '\0');
    return d.Bytes(bytes);
  };
  // The first headline after a login is kept but does not reach the ticker.
  Deliver(headline(10, "151 新一"));
  EXPECT_EQ(view_.ticker, "");
  EXPECT_EQ(NewsDirectory.back(), "151 新一");
  EXPECT_EQ(list.Headlines.back(), "151 新一");
  EXPECT_EQ(sent_.back(), (SentRequest{205, 11, 0}));
  EXPECT_EQ(LastNewsIndex, 10);

  Deliver(headline(11, "120 旧闻"));  // 151 - 120 < 50: a repeat
  EXPECT_EQ(view_.ticker, "120 旧闻");
  EXPECT_EQ(NewsDirectory.back(), "151 新一");
  Deliver(headline(12, "090 回绕"));  // 151 - 90 = 61: new
  EXPECT_EQ(NewsDirectory.back(), "090 回绕");
  Deliver(headline(12, "091 同号"));  // index not above the last one
  EXPECT_EQ(NewsDirectory.back(), "090 回绕");
  Deliver(headline(INT32_MAX, "500 末"));
  EXPECT_EQ(sent_.back(), (SentRequest{205, INT32_MIN, 0}));  // wraps like the wire field

  // A block of headlines goes to the top, in order.
  const std::string block = platform::Utf8ToGbk("010 a\r\n011 b");
  Deliver(Datagram(103, 7, 0).Block(0, 0, block));
  EXPECT_EQ(NewsDirectory[0], "010 a");
  EXPECT_EQ(NewsDirectory[1], "011 b");
  EXPECT_EQ(sent_.back(), (SentRequest{205, 11, 0}));
}

TEST_F(PacketDispatcherTest, HeadlinesWaitWhileCompanyNewsOrFavouritesAreShown) {
  NewsDirectory = {"100 a"};
  CompanyNewsMode = 1;
  Datagram d(102, 7, 5);
  d.Bytes(std::string("101 b") + std::string(123, '\0'));
  Deliver(d);
  EXPECT_EQ(NewsDirectory.size(), 1u);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(PacketDispatcherTest, TheNewsFilterPassesMatchingHeadlinesOnly) {
  auto& list = pages_.FindPage("实时报价")->AddPlaceholder(kKindNewsList);
  NewsDirectory = {"100 a"};
  FirstHeadlineSeen = true;
  view_.filterChecked = true;
  view_.filterText = " 铜 ";
  const char* headlines[] = {"200 沪铜大涨", "300 大豆", "400 铜价"};
  int32_t index = 1;
  for (const char* h : headlines) {
    std::string bytes = platform::Utf8ToGbk(h);
    bytes.resize(128, '\0');
    Deliver(Datagram(102, 7, index++).Bytes(bytes));
  }
  EXPECT_EQ(list.Headlines, (std::vector<std::string>{"200 沪铜大涨", "400 铜价"}));
  EXPECT_EQ(NewsDirectory.size(), 4u);  // the directory keeps every headline
  view_.filterText = "  ";  // a blank filter passes everything
  std::string bytes = platform::Utf8ToGbk("500 大豆");
  bytes.resize(128, '\0');
  Deliver(Datagram(102, 7, index++).Bytes(bytes));
  EXPECT_EQ(list.Headlines.back(), "500 大豆");
}

TEST_F(PacketDispatcherTest, DownloadsLandInTheProgramFolder) {
  const std::string exe(30, 'x');
  Deliver(Datagram(150, 7, 0).Block(0, 30, exe));
  EXPECT_EQ(folder_.Read("abc.exe"), exe);
  EXPECT_EQ(login_.LastStatus(), "下载完毕!");
}

// A server time that comes here sets the market's clock under 1.9 while none was heard
// (the login's replies were lost, and the main timer asked again), and the day follows it:
// what "Daily\" kept of the day the clock named before goes. Only the bytes this run's
// blocks brought name it: a file of an earlier run never does, and a time sent in two
// blocks counts once both came. Once heard, a later reply moves no clock that runs; the
// 2.0 service's answer always sets it, a time that is no date never.
TEST_F(PacketDispatcherTest, AServerTimeThatComesLateSetsTheClockAndTheDayFollows) {
  platform::SetMonotonicForTest([] { return int64_t{0}; });
  channel::TradingDateNumber = 20261211;  // as the clock named it before
  int cleared = 0;
  dispatcher_.ClearDailyFiles = [&] { ++cleared; };
  const auto bytesOf = [](double serverTime) {
    const channel::TServerInfo info{1302, 46000, serverTime};
    return std::string(reinterpret_cast<const char*>(&info), sizeof info);
  };
  const double monday = platform::EncodeDateTime(2026, 12, 14, 10, 30, 0, 0);
  folder_.Write("ServerInfo.dat", bytesOf(monday - 3));
  const std::string bytes = bytesOf(monday);
  Deliver(Datagram(998, 7, 5).Block(0, 20, bytes.substr(0, 12)));
  EXPECT_FALSE(channel::ServerClockSet()) << "the time of an earlier run's file";
  EXPECT_EQ(sent_, (std::vector<SentRequest>{{channel::ccServerInfo, 5, 12}}));
  Deliver(Datagram(998, 7, 5).Block(12, 20, bytes.substr(12)));
  EXPECT_EQ(folder_.Read("ServerInfo.dat"), bytes);
  EXPECT_TRUE(channel::ServerClockSet());
  EXPECT_NEAR(channel::ServerNow(), monday, 1 / 86400000.0);
  EXPECT_EQ(channel::TradingDateNumber, 20261214);
  EXPECT_EQ(channel::CurrentTradeMinute, 330);
  EXPECT_EQ(view_.dateText, channel::DateWithWeekdayText(monday) + "  ");
  EXPECT_EQ(cleared, 1);

  Deliver(Datagram(998, 7, 0).Block(0, 20, bytesOf(monday + 1)));
  EXPECT_NEAR(channel::ServerNow(), monday, 1 / 86400000.0);
  EXPECT_EQ(channel::TradingDateNumber, 20261214);

  settings_.Run20ServerCAP = true;
  Deliver(Datagram(998, 7, 0).Block(0, 20, bytesOf(monday + 1)));
  EXPECT_NEAR(channel::ServerNow(), monday + 1, 1 / 86400000.0);
  EXPECT_EQ(channel::TradingDateNumber, 20261215);
  EXPECT_EQ(cleared, 2);
  Deliver(Datagram(998, 7, 0).Block(0, 20, bytesOf(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_NEAR(channel::ServerNow(), monday + 1, 1 / 86400000.0);
  EXPECT_EQ(channel::CurrentTradeMinute, 330);
}

}  // namespace
}  // namespace qerno::mainwin
