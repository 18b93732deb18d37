/*
 * Tests the SOCKS5 UDP relay in two halves: the ten-byte header put in front of a datagram, and
 * the TCP handshake that yields the relay address. The handshake tests run Open() against a
 * ScriptedPeer that plays fixed reads and writes on loopback, then check the bytes it received and
 * the Failure that came back. The last test sends a datagram through a running Dante proxy and
 * back, so the client socket has to be bound before Open(), which passes its port to the proxy,
 * and the Qt event loop has to turn while replies are awaited.
 */
#include "platform/socks5_udp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/udp_socket.h"
#include "support/dante_proxy.h"
#include "support/deadline_scale.h"
#include "support/no_wait.h"
#include "support/scripted_socks_peer.h"
#include "support/wait_events.h"

namespace qerno::platform {
namespace {

using qerno::test::Bytes;
using qerno::test::DanteProxy;
using qerno::test::ScriptedPeer;
using Failure = Socks5UdpAssociation::Failure;

// Turns the Qt event loop on the calling thread until done() holds or the budget is spent. The
// condition is evaluated once more at the end, so it must bear repeated calls, and one that comes
// true in the last pass still counts.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  qerno::test::WaitBudget budget{std::chrono::milliseconds(timeoutMs)};
  QTimer tick;  // wakes the wait below even when no datagram comes
  tick.start(10);
  while (!done() && !budget.Spent()) {
    // Sleeps until an event arrives, so the budget is looked at only between events; the 10 ms
    // tick keeps a silent socket from blocking past the time-out.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return done();
}

TEST(Socks5UdpTest, HeaderWrapsAndUnwraps) {
  const Ipv4Endpoint site{0xC0000207u, 1324};  // 192.0.2.7:1324
  std::string wrapped = WrapSocks5Datagram(site, "abc");
  // Two reserved bytes, fragment number 0, address type 1 for IPv4, the address, then the port
  // with its high byte first: 1324 = 5 * 256 + 44, so 05 2C.
  EXPECT_EQ(wrapped, Bytes({0, 0, 0, 1, 192, 0, 2, 7, 0x05, 0x2C}) + "abc");
  auto header = BuildSocks5UdpHeader(site);
  EXPECT_EQ(std::string(header.begin(), header.end()), wrapped.substr(0, 10));

  auto back = UnwrapSocks5Datagram(wrapped);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->from, site);
  EXPECT_EQ(back->payload, "abc");

  struct Case {
    const char* name;
    std::string datagram;
    bool accepted;
    size_t payload;
  } cases[] = {
      {"header only", Bytes({0, 0, 0, 1, 1, 2, 3, 4, 0, 80}), true, 0},
      {"one short of the header", Bytes({0, 0, 0, 1, 1, 2, 3, 4, 0}), false, 0},
      {"empty", "", false, 0},
      {"fragment", Bytes({0, 0, 1, 1, 1, 2, 3, 4, 0, 80}) + "x", false, 0},
      {"name address", Bytes({0, 0, 0, 3, 4}) + "host" + Bytes({0, 80}), false, 0},
      {"IPv6 address", Bytes({0, 0, 0, 4}) + std::string(18, '\0'), false, 0},
      {"large payload", Bytes({0, 0, 0, 1, 1, 2, 3, 4, 0, 80}) + std::string(1500, 'p'), true, 1500},
  };
  for (const Case& c : cases) {
    // The name row has 11 bytes and the IPv6 row 22, both above the ten-byte minimum, so they must
    // be refused for their address type and not for their length.
    auto d = UnwrapSocks5Datagram(c.datagram);
    EXPECT_EQ(d.has_value(), c.accepted) << c.name;
    if (d) {
      EXPECT_EQ(d->payload.size(), c.payload) << c.name;
    }
  }
}

// What the client sends for UDP ASSOCIATE from local port 0x1234.
const std::string kAssociate = Bytes({5, 3, 0, 1, 0, 0, 0, 0, 0x12, 0x34});

TEST(Socks5UdpTest, AssociationExchangeAndRelay) {
  ScriptedPeer peer({ScriptedPeer::Read(4), ScriptedPeer::Write(Bytes({5, 2})),
                     ScriptedPeer::Read(1 + 1 + 3 + 1 + 6), ScriptedPeer::Write(Bytes({1, 0})),
                     ScriptedPeer::Read(10), ScriptedPeer::Write(Bytes({5, 0, 0, 1, 10, 9, 8, 7, 0xC3, 0x50}))});
  ProxySettings proxy{ProxyKind::kSocks5, "127.0.0.1", peer.Port(), "bob", "secret"};
  Socks5UdpAssociation association;
  auto result = association.Open(proxy, 0x1234, 2000);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_TRUE(association.IsOpen());
  // The relay is the proxy's own address, with the port from the reply.
  EXPECT_EQ(result.relay, (Ipv4Endpoint{kIpv4Loopback, 50000}));
  EXPECT_EQ(association.Relay(), result.relay);
  EXPECT_EQ(peer.Received(), Bytes({5, 2, 0, 2, 1, 3}) + "bob" + Bytes({6}) + "secret" + kAssociate);
  association.Close();
  EXPECT_FALSE(association.IsOpen());
}

TEST(Socks5UdpTest, AssociationFailures) {
  // Both methods are offered although the rows below give no user name, so a proxy may still ask
  // for a login; it then gets two empty fields, the three bytes 1, 0, 0.
  const std::string greeting = Bytes({5, 2, 0, 2});
  const std::string okReply = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0xC3, 0x50});
  struct Case {
    const char* name;
    std::vector<ScriptedPeer::Step> script;
    Failure failure;
  } cases[] = {
      {"no acceptable method", {ScriptedPeer::Read(4), ScriptedPeer::Write(Bytes({5, 0xFF}))},
       Failure::kNoAcceptableMethod},
      {"password refused",
       {ScriptedPeer::Read(4), ScriptedPeer::Write(Bytes({5, 2})), ScriptedPeer::Read(3),
        ScriptedPeer::Write(Bytes({1, 1}))},
       Failure::kAuthFailed},
      {"greeting version", {ScriptedPeer::Read(4), ScriptedPeer::Write(Bytes({4, 0}))}, Failure::kIo},
      {"method not offered", {ScriptedPeer::Read(4), ScriptedPeer::Write(Bytes({5, 1}))}, Failure::kIo},
      {"closed during greeting", {ScriptedPeer::Read(4), ScriptedPeer::Close()}, Failure::kIo},
      {"associate refused",
       {ScriptedPeer::Read(4), ScriptedPeer::Write(Bytes({5, 0})), ScriptedPeer::Read(10),
        ScriptedPeer::Write(Bytes({5, 7, 0, 1, 0, 0, 0, 0, 0, 0}))},
       Failure::kIo},
      {"relay given by name",
       {ScriptedPeer::Read(4), ScriptedPeer::Write(Bytes({5, 0})), ScriptedPeer::Read(10),
        ScriptedPeer::Write(Bytes({5, 0, 0, 3, 4}) + "host" + Bytes({0, 80}))},
       Failure::kIo},
      {"relay port 0",
       {ScriptedPeer::Read(4), ScriptedPeer::Write(Bytes({5, 0})), ScriptedPeer::Read(10),
        ScriptedPeer::Write(Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 0}))},
       Failure::kIo},
      {"reply cut short",
       {ScriptedPeer::Read(4), ScriptedPeer::Write(Bytes({5, 0})), ScriptedPeer::Read(10),
        ScriptedPeer::Write(okReply.substr(0, 7)), ScriptedPeer::Close()},
       Failure::kIo},
      {"stalled reply", {ScriptedPeer::Read(4), ScriptedPeer::Stall(5000)}, Failure::kIo},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer(c.script);
    ProxySettings proxy{ProxyKind::kSocks5, "127.0.0.1", peer.Port(), "", ""};
    Socks5UdpAssociation association;
    // 300 ms is far below the 5000 ms stall, so the stalled row ends by the client's time-out and
    // not by the peer.
    auto result = association.Open(proxy, 0x1234, 300);
    EXPECT_EQ(result.failure, c.failure) << c.name << ": " << result.error;
    EXPECT_FALSE(result.error.empty()) << c.name;
    EXPECT_FALSE(association.IsOpen()) << c.name;
    EXPECT_EQ(peer.Received().substr(0, 4), greeting) << c.name;
  }
}

TEST(Socks5UdpTest, RefusedBeforeAnyByteIsSent) {
  ScriptedPeer peer({ScriptedPeer::Echo()});
  Socks5UdpAssociation association;
  // A length byte holds at most 255, so 256 characters cannot be sent. The same association serves
  // all four calls, so a failed Open() must leave it ready for the next.
  auto longUser = association.Open({ProxyKind::kSocks5, "127.0.0.1", peer.Port(), std::string(256, 'u'), "p"}, 1);
  EXPECT_EQ(longUser.failure, Failure::kBadCredentials);
  auto longPassword =
      association.Open({ProxyKind::kSocks5, "127.0.0.1", peer.Port(), "u", std::string(300, 'p')}, 1);
  EXPECT_EQ(longPassword.failure, Failure::kBadCredentials);
  EXPECT_EQ(longPassword.error.find("ppp"), std::string::npos);
  // Bad credentials are found before a connection is made, not during the login.
  EXPECT_EQ(peer.Connections(), 0);

  uint16_t closedPort = 0;
  {
    ScriptedPeer closed({});
    closedPort = closed.Port();
  }  // nothing listens there any more
  auto unreachable = association.Open({ProxyKind::kSocks5, "127.0.0.1", closedPort, "", ""}, 1, 500);
  EXPECT_EQ(unreachable.failure, Failure::kConnect);
  // .invalid is reserved and does not resolve. A failed lookup shares kConnect with a refused
  // connection here, while TcpClient tells them apart.
  auto unresolved = association.Open({ProxyKind::kSocks5, "no-such-host.invalid", 1080, "", ""}, 1, 500);
  EXPECT_EQ(unresolved.failure, Failure::kConnect);
}

TEST(Socks5UdpTest, CancelEndsAStalledOpenFromAnotherThread) {
  ScriptedPeer peer({ScriptedPeer::Read(4), ScriptedPeer::Stall(qerno::test::kFarDelayMs)});
  Socks5UdpAssociation association;
  // Cancelled while the open waits for the stalled answer: once the proxy has the greeting.
  std::thread canceller([&] {
    // Waits for the four greeting bytes so that the cancel meets an Open() blocked on the answer.
    // This is the helper from qerno::test, not the event-loop WaitUntil above.
    qerno::test::WaitUntil([&] { return peer.Received().size() >= 4; }, 15000);
    association.Cancel();
  });
  qerno::test::WallTimer took;
  // The time-out is as long as the stall, so a quick return can only come from the cancel.
  auto result = association.Open({ProxyKind::kSocks5, "127.0.0.1", peer.Port(), "", ""}, 1, qerno::test::kFarDelayMs);
  canceller.join();
  EXPECT_EQ(peer.Received().size(), 4u) << "cancelled before the greeting went out";
  EXPECT_FALSE(result.ok());
  EXPECT_TRUE(took.DidNotWait());
  // Stays cancelled until reset; then opens normally.
  EXPECT_FALSE(association.Open({ProxyKind::kSocks5, "127.0.0.1", peer.Port(), "", ""}, 1, 500).ok());
  association.ResetCancel();
  ScriptedPeer good({ScriptedPeer::Read(4), ScriptedPeer::Write(Bytes({5, 0})), ScriptedPeer::Read(10),
                     ScriptedPeer::Write(Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x30, 0x39}))});
  EXPECT_TRUE(association.Open({ProxyKind::kSocks5, "127.0.0.1", good.Port(), "", ""}, 1, 2000).ok());
}

TEST(Socks5UdpTest, DatagramsRoundTripThroughARealProxy) {
  if (std::string why = DanteProxy::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  DanteProxy dante;
  std::string error;
  ASSERT_TRUE(dante.Start({}, &error)) << error;

  UdpSocket client, site;
  ASSERT_TRUE(client.Bind(kIpv4Loopback, 0));
  ASSERT_TRUE(site.Bind(kIpv4Loopback, 0));
  const Ipv4Endpoint siteEndpoint{kIpv4Loopback, site.LocalPort()};
  std::vector<UdpDatagram> atSite, atClient;
  site.SetReceiveHandler([&](const UdpDatagram& d) { atSite.push_back(d); });
  client.SetReceiveHandler([&](const UdpDatagram& d) { atClient.push_back(d); });

  Socks5UdpAssociation association;
  auto result = association.Open({ProxyKind::kSocks5, "127.0.0.1", dante.Port(), "", ""}, client.LocalPort());
  ASSERT_TRUE(result.ok()) << result.error << "\n" << dante.Log();
  EXPECT_EQ(result.relay.address, kIpv4Loopback);

  // The datagram goes to the relay; the header alone tells the proxy where to pass it on.
  ASSERT_TRUE(client.SendTo(result.relay, WrapSocks5Datagram(siteEndpoint, "login request")));
  ASSERT_TRUE(WaitUntil([&] { return !atSite.empty(); }, 15000)) << dante.Log();
  EXPECT_EQ(atSite[0].bytes, "login request");  // the relay strips the header
  // Answers the sender the site saw, which leads back through the relay rather than straight to
  // the client.
  ASSERT_TRUE(site.SendTo(atSite[0].from, "login reply"));
  ASSERT_TRUE(WaitUntil([&] { return !atClient.empty(); }, 15000)) << dante.Log();
  EXPECT_EQ(atClient[0].from, result.relay);
  auto reply = UnwrapSocks5Datagram(atClient[0].bytes);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->from, siteEndpoint);
  EXPECT_EQ(reply->payload, "login reply");
  // Closed only after the reply has come: the relay lasts no longer than the TCP connection that
  // asked for it.
  association.Close();
}

}  // namespace
}  // namespace qerno::platform
