/*
 * Tests TcpClient over loopback: direct connections, read limits, time-outs, cancels, and connects
 * through SOCKS4, SOCKS4a, SOCKS5 and HTTP proxies. The proxy handshakes are tables of turns that
 * RunProxyCase() changes into a ScriptedPeer script, so a case states the bytes expected on the
 * wire and the NetStatus that ends the connect. Tests of waiting pair a short limit or a cancel
 * with a far longer stall, then check that the call did not sit the stall out. The stalled-lookup
 * body is meant to run through the test before it, and the Dante tests are skipped where that
 * proxy is unavailable.
 */
#include "platform/tcp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/dante_proxy.h"
#include "support/no_wait.h"
#include "support/scripted_socks_peer.h"
#include "support/stalled_resolver.h"

namespace qerno::platform {
namespace {

using qerno::test::Bytes;
using qerno::test::DanteProxy;
using qerno::test::ScriptedPeer;
using Ms = std::chrono::milliseconds;

// A port nothing listens on: bound, read back and released.
uint16_t ClosedPort() {
  ScriptedPeer peer({});
  uint16_t port = peer.Port();
  return port;  // the peer's destructor closes the listener
}

TEST(TcpClientTest, DirectRoundTripAndClose) {
  ScriptedPeer peer({ScriptedPeer::Read(4), ScriptedPeer::Write("pong"), ScriptedPeer::Close()});
  TcpClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port(), 2000)) << "connect";
  EXPECT_TRUE(client.IsConnected());
  EXPECT_NE(client.LocalPort(), 0);
  EXPECT_EQ(client.PeerEndpoint(), (Ipv4Endpoint{kIpv4Loopback, peer.Port()}));
  ASSERT_TRUE(client.WriteAll("ping"));
  std::string reply;
  // Takes the four bytes and no more, which leaves the close to be reported by the next read as a
  // status of its own.
  ASSERT_TRUE(client.ReadExact(reply, 4));
  EXPECT_EQ(reply, "pong");
  // The peer closed after its script: the next read reports it.
  NetResult r = client.ReadSome(reply, 10);
  EXPECT_EQ(r.status, NetStatus::kClosed);
  EXPECT_EQ(peer.Received(), "ping");
}

TEST(TcpClientTest, ConnectFailures) {
  TcpClient client;
  NetResult refused = client.Connect("127.0.0.1", ClosedPort(), 2000);
  EXPECT_EQ(refused.status, NetStatus::kConnectFailed);
  EXPECT_FALSE(refused.error.empty());
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(client.Connect("127.0.0.1", 0, 2000).status, NetStatus::kBadArgument);
  EXPECT_EQ(client.Connect("no-such-host.invalid", 80, 2000).status, NetStatus::kResolveFailed);
}

TEST(TcpClientTest, ReadsEndAtTheCapOrTheClose) {
  const std::string hundred(100, 'x');
  struct Case {
    // Counts the bytes this call adds, not those already in the string: with cap 100, "head" plus
    // 100 bytes gives 104 and still succeeds.
    size_t cap;
    NetStatus status;
    // With cap 99 the call fails but leaves the first 99 bytes in place, so the string ends at
    // 103.
    size_t kept;
  } cases[] = {{100, NetStatus::kOk, 100},
               {1000, NetStatus::kOk, 100},
               {SIZE_MAX, NetStatus::kOk, 100},
               {99, NetStatus::kTooLarge, 99},
               {0, NetStatus::kTooLarge, 0}};
  for (const Case& c : cases) {
    ScriptedPeer peer({ScriptedPeer::Write(hundred), ScriptedPeer::Close()});
    TcpClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port(), 2000));
    std::string reply = "head";
    // A reply of exactly the cap succeeds only if the client looks past the last byte for the
    // close. In the SIZE_MAX row, 4 + cap would wrap round to 3, so the limit must not be worked
    // out by that sum.
    NetResult r = client.ReadUntilClose(reply, c.cap);
    EXPECT_EQ(r.status, c.status) << "cap " << c.cap;
    EXPECT_EQ(reply.size(), 4 + c.kept) << "cap " << c.cap;
    EXPECT_EQ(reply.substr(0, 4), "head");
  }
  // Fewer bytes than asked before the close.
  ScriptedPeer shortPeer({ScriptedPeer::Write("abc"), ScriptedPeer::Close()});
  TcpClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", shortPeer.Port(), 2000));
  std::string reply;
  NetResult r = client.ReadExact(reply, 4);
  EXPECT_EQ(r.status, NetStatus::kClosed);
  EXPECT_EQ(reply, "abc");
}

TEST(TcpClientTest, ReadTimeoutEndsAStalledRead) {
  ScriptedPeer peer({ScriptedPeer::Stall(test::kFarDelayMs)});
  TcpClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port(), 2000));
  client.SetReadTimeout(200);
  test::WallTimer took;
  std::string reply;
  NetResult r = client.ReadSome(reply, 10);
  EXPECT_EQ(r.status, NetStatus::kTimeout);
  // The lower bound shows that the read did wait; it sits 50 ms under the time-out to allow for
  // coarse timers.
  EXPECT_GE(took.Elapsed().count(), 150);
  EXPECT_TRUE(took.DidNotWait());
}

TEST(TcpClientTest, DeadlineEndsATricklingServer) {
  // A byte every 100 ms keeps every single read within its time-out; only the overall
  // deadline ends the reply, long before the trickle's end.
  std::vector<ScriptedPeer::Step> script;
  for (int i = 0; i < test::kFarDelayMs / 100; ++i) {
    script.push_back(ScriptedPeer::Write("b"));
    script.push_back(ScriptedPeer::Stall(100));
  }
  ScriptedPeer peer(script);
  TcpClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port(), 2000));
  client.SetReadTimeout(1000);
  // In 450 ms about five bytes arrive, at 0, 100, 200, 300 and 400 ms; the check below asks for
  // two to leave room for a slow machine.
  client.SetDeadlineIn(450);
  test::WallTimer took;
  std::string reply;
  NetResult r = client.ReadUntilClose(reply, 1 << 20);
  EXPECT_EQ(r.status, NetStatus::kTimeout);
  // The read time-out also gives kTimeout, so the text is what tells the deadline apart.
  EXPECT_NE(r.error.find("deadline"), std::string::npos) << r.error;
  EXPECT_GE(reply.size(), 2u);
  EXPECT_GE(took.Elapsed().count(), 350);
  EXPECT_TRUE(took.DidNotWait());
}

TEST(TcpClientTest, CancelFromAnotherThreadEndsABlockedReadAtOnce) {
  ScriptedPeer peer({ScriptedPeer::Stall(test::kFarDelayMs)});
  TcpClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port(), 2000));
  client.SetReadTimeout(0);  // no limit: only the cancel ends it
  std::thread canceller([&] {
    // Gives the main thread time to block in the read. A cancel that came early would still end
    // it, since the cancelled state holds until reset.
    std::this_thread::sleep_for(Ms(100));
    client.Cancel();
  });
  test::WallTimer took;
  std::string reply;
  NetResult r = client.ReadSome(reply, 10);
  canceller.join();
  EXPECT_EQ(r.status, NetStatus::kCancelled);
  EXPECT_TRUE(took.DidNotWait());
  // Stays cancelled, connect included, until reset.
  EXPECT_EQ(client.WriteAll("x").status, NetStatus::kCancelled);
  EXPECT_EQ(client.Connect("127.0.0.1", peer.Port(), 2000).status, NetStatus::kCancelled);
  client.ResetCancel();
  EXPECT_FALSE(client.IsCancelled());
  ScriptedPeer echo({ScriptedPeer::Echo()});
  ASSERT_TRUE(client.Connect("127.0.0.1", echo.Port(), 2000));
  ASSERT_TRUE(client.WriteAll("again"));
  ASSERT_TRUE(client.ReadExact(reply, 5));
  EXPECT_EQ(reply, "again");
}

// A name server that takes queries and never answers holds the C library's lookup for its
// whole time-out. The lookups of a connect (the target, a proxy named by its host name, the
// target of a SOCKS4 proxy, which is looked up here) end at once on a cancel, and at the
// deadline.
TEST(TcpClientTest, CancelAndDeadlineEndAStalledLookup) {
  // Runs the next test by its full name and reports how it ended, so the string must change with
  // that test's name.
  const test::StalledResolverRun run = test::RunWithStalledResolver("TcpClientTest.StalledLookupBody");
  if (run.skipped) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST(TcpClientTest, StalledLookupBody) {
  QERNO_STALLED_RESOLVER_BODY(server);
  ScriptedPeer socks4({ScriptedPeer::Stall(60000)});  // takes the connection, says nothing
  ProxySettings namedProxy;
  namedProxy.kind = ProxyKind::kSocks5;
  namedProxy.host = test::kStalledHost;
  ProxySettings liveSocks4;
  liveSocks4.kind = ProxyKind::kSocks4;
  liveSocks4.host = "127.0.0.1";
  liveSocks4.port = socks4.Port();
  struct Case {
    const char* name;
    ProxySettings proxy;
    bool deadline;  // ended by the deadline, else by a cancel from another thread
    // A lookup ended by the deadline gives kResolveFailed, unlike a read, which gives kTimeout.
    NetStatus status;
  };
  const Case cases[] = {
      {"direct, cancelled", {}, false, NetStatus::kCancelled},
      {"proxy named by its host, cancelled", namedProxy, false, NetStatus::kCancelled},
      {"target of a SOCKS4 proxy, cancelled", liveSocks4, false, NetStatus::kCancelled},
      {"direct, deadline", {}, true, NetStatus::kResolveFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpClient client;
    if (c.deadline) client.SetDeadlineIn(300);
    // Queries add up over the rows, so the count is taken before the connect: one more means that
    // this row's lookup has reached the server.
    const int asked = server.Queries();
    NetResult result;
    // Connect() blocks, so it gets its own thread. Its 60000 ms time-out is too long to end a row,
    // and result may be read only after the join.
    std::thread connecting([&] { result = client.Connect(test::kStalledHost, 7000, 60000, c.proxy); });
    // Must not be an ASSERT: leaving the test here would destroy a thread not yet joined, which
    // ends the whole process through std::terminate.
    EXPECT_TRUE(server.WaitForQueries(asked + 1));
    ::qerno::test::LookupFreeTimer from;
    if (!c.deadline) client.Cancel();
    connecting.join();
    EXPECT_TRUE(from.EndedWithoutTheLookup());
    EXPECT_EQ(result.status, c.status) << result.error;
    EXPECT_FALSE(client.IsConnected());
  }
}

// A proxy handshake against scripted bytes: turn by turn, what the client must send and
// what the proxy answers, and how the connect ends. After a successful handshake the
// peer echoes, so the test also shows the tunnel carries data and no reply byte was left
// unread.
struct Turn {
  std::string request;  // the bytes the proxy must receive
  std::string reply;
};

// One handshake and its expected end. host and port are the target as the caller gives them; the
// address of the proxy itself is filled in by RunProxyCase() once the peer has a port.
struct ProxyCase {
  const char* name;
  ProxySettings proxy;
  std::string host;
  uint16_t port;
  std::vector<Turn> turns;
  NetStatus status;
};

// Plays one row against a new peer. The turns become Read and Write steps, and the requests are
// also joined into one string to compare with all that the peer received.
void RunProxyCase(const ProxyCase& c) {
  SCOPED_TRACE(c.name);
  std::vector<ScriptedPeer::Step> script;
  std::string request;
  for (const Turn& turn : c.turns) {
    script.push_back(ScriptedPeer::Read(turn.request.size()));
    script.push_back(ScriptedPeer::Write(turn.reply));
    request += turn.request;
  }
  if (c.status == NetStatus::kOk) {
    script.push_back(ScriptedPeer::Echo());
  } else {
    // The close ends a reply that is too short: a client still waiting for the rest gets kClosed
    // instead of running into its 2000 ms time-out.
    script.push_back(ScriptedPeer::Close());
  }
  ScriptedPeer peer(script);
  ProxySettings proxy = c.proxy;
  proxy.host = "127.0.0.1";
  proxy.port = peer.Port();
  TcpClient client;
  client.SetReadTimeout(2000);
  NetResult r = client.Connect(c.host, c.port, 2000, proxy);
  EXPECT_EQ(r.status, c.status) << r.error;
  // The error must not show the password. An empty one is left out because find() with an empty
  // string matches at 0 and would fail the check.
  if (!c.proxy.password.empty()) {
    EXPECT_EQ(r.error.find(c.proxy.password), std::string::npos) << r.error;
  }
  // A failed connect can return while the peer is still at work, so its record is read after it
  // finishes. After a success the peer is still echoing and would not finish.
  if (c.status != NetStatus::kOk) peer.WaitFinished(2000);
  // Compared before "tunnel" goes out, so that the record holds the handshake alone.
  EXPECT_EQ(peer.Received(), request);
  if (c.status == NetStatus::kOk) {
    ASSERT_TRUE(client.WriteAll("tunnel"));
    std::string echoed;
    ASSERT_TRUE(client.ReadExact(echoed, 6));
    EXPECT_EQ(echoed, "tunnel");
  } else {
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(r.error.empty());
  }
}

ProxySettings Proxy(ProxyKind kind, std::string user = {}, std::string password = {}) {
  ProxySettings p;
  p.kind = kind;
  p.user = std::move(user);
  p.password = std::move(password);
  return p;
}

TEST(TcpClientTest, Socks4Handshakes) {
  const std::string request4 = Bytes({4, 1, 0x12, 0x34, 10, 1, 2, 3}) + "user" + Bytes({0});
  const std::string granted = Bytes({0, 90, 0, 0, 0, 0, 0, 0});
  auto socks4 = [&](const char* name, std::string reply, NetStatus status) {
    return ProxyCase{name, Proxy(ProxyKind::kSocks4, "user"), "10.1.2.3", 0x1234, {{request4, reply}}, status};
  };
  // Codes 91 and 93 are refusals that SOCKS4 defines, so they give kProxyRefused; 7 is not a
  // SOCKS4 code, and a reply must start with 0, so those rows give kProxyProtocol. In the 4a rows
  // the lone zero after the address is the empty user name, and port 6845 is 1A BD: 26 * 256 +
  // 189.
  const ProxyCase cases[] = {
      socks4("granted", granted, NetStatus::kOk),
      socks4("rejected", Bytes({0, 91, 0, 0, 0, 0, 0, 0}), NetStatus::kProxyRefused),
      socks4("identd refused", Bytes({0, 93, 0, 0, 0, 0, 0, 0}), NetStatus::kProxyRefused),
      socks4("reply version 4", Bytes({4, 90, 0, 0, 0, 0, 0, 0}), NetStatus::kProxyProtocol),
      socks4("unknown code", Bytes({0, 7, 0, 0, 0, 0, 0, 0}), NetStatus::kProxyProtocol),
      socks4("short reply", Bytes({0, 90, 0}), NetStatus::kClosed),
      // SOCKS4A sends a name for the proxy to resolve, after the address 0.0.0.1 ...
      {"4a name", Proxy(ProxyKind::kSocks4a), "quotes.example", 80,
       {{Bytes({4, 1, 0, 80, 0, 0, 0, 1, 0}) + "quotes.example" + Bytes({0}), granted}}, NetStatus::kOk},
      // ... and a dotted address as plain SOCKS4.
      {"4a dotted", Proxy(ProxyKind::kSocks4a), "192.0.2.7", 6845,
       {{Bytes({4, 1, 0x1A, 0xBD, 192, 0, 2, 7, 0}), granted}}, NetStatus::kOk},
  };
  for (const ProxyCase& c : cases) RunProxyCase(c);
}

TEST(TcpClientTest, Socks5Handshakes) {
  const std::string noAuth = Bytes({5, 1, 0});
  const std::string withAuth = Bytes({5, 2, 0, 2});
  const std::string login = Bytes({1, 3}) + "bob" + Bytes({6}) + "secret";
  const std::string connectIp = Bytes({5, 1, 0, 1, 192, 0, 2, 7, 0x1A, 0xBD});
  const std::string connectName = Bytes({5, 1, 0, 3, 14}) + "quotes.example" + Bytes({0x1A, 0xBD});
  const std::string okIpv4 = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x30, 0x39});
  const ProxySettings plain = Proxy(ProxyKind::kSocks5);
  const ProxySettings bob = Proxy(ProxyKind::kSocks5, "bob", "secret");
  // The common shape: no authentication, then CONNECT to 192.0.2.7:6845 with this reply.
  auto connectReply = [&](const char* name, std::string reply, NetStatus status) {
    return ProxyCase{name, plain, "192.0.2.7", 6845, {{noAuth, Bytes({5, 0})}, {connectIp, reply}}, status};
  };
  // A reply is a refusal when it is well formed and says no, and a protocol error when it breaks
  // the rules, as when the proxy picks a method that was not offered. The bound address sets the
  // reply's length, 10 bytes for IPv4, 11 for "host" and 22 for IPv6; a client that read ten bytes
  // for all would hand the rest to the caller ahead of the echo.
  const ProxyCase cases[] = {
      connectReply("no auth, dotted target", okIpv4, NetStatus::kOk),
      {"no auth, name for the proxy", plain, "quotes.example", 6845,
       {{noAuth, Bytes({5, 0})}, {connectName, okIpv4}}, NetStatus::kOk},
      {"user and password", bob, "192.0.2.7", 6845,
       {{withAuth, Bytes({5, 2})}, {login, Bytes({1, 0})}, {connectIp, okIpv4}}, NetStatus::kOk},
      {"offered auth, proxy needs none", bob, "192.0.2.7", 6845, {{withAuth, Bytes({5, 0})}, {connectIp, okIpv4}},
       NetStatus::kOk},
      connectReply("bound name in reply", Bytes({5, 0, 0, 3, 4}) + "host" + Bytes({0, 80}), NetStatus::kOk),
      connectReply("bound IPv6 in reply", Bytes({5, 0, 0, 4}) + std::string(16, '\1') + Bytes({0, 80}),
                   NetStatus::kOk),
      {"password refused", bob, "192.0.2.7", 6845, {{withAuth, Bytes({5, 2})}, {login, Bytes({1, 1})}},
       NetStatus::kProxyRefused},
      {"no acceptable method", bob, "192.0.2.7", 6845, {{withAuth, Bytes({5, 0xFF})}}, NetStatus::kProxyRefused},
      {"method not offered", plain, "192.0.2.7", 6845, {{noAuth, Bytes({5, 2})}}, NetStatus::kProxyProtocol},
      {"GSSAPI not offered", bob, "192.0.2.7", 6845, {{withAuth, Bytes({5, 1})}}, NetStatus::kProxyProtocol},
      {"greeting version 4", plain, "192.0.2.7", 6845, {{noAuth, Bytes({4, 0})}}, NetStatus::kProxyProtocol},
      {"auth reply version 5", bob, "192.0.2.7", 6845, {{withAuth, Bytes({5, 2})}, {login, Bytes({5, 0})}},
       NetStatus::kProxyProtocol},
      connectReply("connection refused by target", Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}), NetStatus::kProxyRefused),
      connectReply("reply version 4", Bytes({4, 0, 0, 1, 0, 0, 0, 0, 0, 0}), NetStatus::kProxyProtocol),
      connectReply("unknown address type", Bytes({5, 0, 0, 9, 0, 0, 0, 0, 0, 0}), NetStatus::kProxyProtocol),
      connectReply("reply cut short", Bytes({5, 0, 0, 1, 127, 0}), NetStatus::kClosed),
  };
  for (const ProxyCase& c : cases) RunProxyCase(c);
}

TEST(TcpClientTest, HttpConnectHandshakes) {
  const std::string plain = "CONNECT 192.0.2.7:6845 HTTP/1.1\r\nHost: 192.0.2.7:6845\r\n\r\n";
  const std::string withAuth =
      "CONNECT 192.0.2.7:6845 HTTP/1.1\r\nHost: 192.0.2.7:6845\r\n"
      "Proxy-Authorization: Basic Ym9iOnNlY3JldA==\r\n\r\n";
  auto http = [&](const char* name, std::string reply, NetStatus status) {
    return ProxyCase{name, Proxy(ProxyKind::kHttpConnect), "192.0.2.7", 6845, {{plain, reply}}, status};
  };
  // A 200 counts under HTTP/1.1 and HTTP/1.0 alike. The endless row also begins with 200, but its
  // 9000 bytes bring no blank line, so the client must give up rather than go on collecting.
  const ProxyCase cases[] = {
      http("tunnel", "HTTP/1.1 200 Connection established\r\nVia: test\r\n\r\n", NetStatus::kOk),
      {"basic auth", Proxy(ProxyKind::kHttpConnect, "bob", "secret"), "192.0.2.7", 6845,
       {{withAuth, "HTTP/1.0 200 OK\r\n\r\n"}}, NetStatus::kOk},
      http("auth wanted", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", NetStatus::kProxyRefused),
      http("not HTTP", "SSH-2.0-x\r\n\r\n", NetStatus::kProxyProtocol),
      http("endless header", "HTTP/1.1 200 OK\r\n" + std::string(9000, 'h'), NetStatus::kProxyProtocol),
  };
  for (const ProxyCase& c : cases) RunProxyCase(c);

  // Tunnel bytes sent in the same segment as the reply head stay for the caller.
  ScriptedPeer peer({ScriptedPeer::Read(plain.size()), ScriptedPeer::Write("HTTP/1.1 200 OK\r\n\r\nfirst")});
  ProxySettings proxy = Proxy(ProxyKind::kHttpConnect);
  proxy.host = "127.0.0.1";
  proxy.port = peer.Port();
  TcpClient client;
  ASSERT_TRUE(client.Connect("192.0.2.7", 6845, 2000, proxy));
  std::string data;
  // These five bytes can already have been read along with the head, so the client has to hand
  // them out before it reads the socket again.
  ASSERT_TRUE(client.ReadExact(data, 5));
  EXPECT_EQ(data, "first");
}

TEST(TcpClientTest, RefusesBeforeSendingWhatCannotBeSent) {
  ScriptedPeer peer({ScriptedPeer::Echo()});
  // SOCKS5 gives user, password and name one length byte each, so 255 is the limit. A line break
  // would start a new header line in the CONNECT request, and a NUL would end the SOCKS4 user name
  // early; the length 3 keeps that NUL in the string.
  struct Case {
    const char* name;
    ProxySettings proxy;
    std::string host;
  } cases[] = {
      {"user over 255", Proxy(ProxyKind::kSocks5, std::string(256, 'u'), "p"), "192.0.2.7"},
      {"password over 255", Proxy(ProxyKind::kSocks5, "u", std::string(256, 'p')), "192.0.2.7"},
      {"name over 255", Proxy(ProxyKind::kSocks5), std::string(256, 'h')},
      {"line break in host", Proxy(ProxyKind::kHttpConnect), "a\r\nX-Evil: 1"},
      {"NUL in SOCKS4 user", Proxy(ProxyKind::kSocks4, std::string("a\0b", 3)), "192.0.2.7"},
  };
  for (Case& c : cases) {
    c.proxy.host = "127.0.0.1";
    c.proxy.port = peer.Port();
    TcpClient client;
    NetResult r = client.Connect(c.host, 80, 2000, c.proxy);
    EXPECT_EQ(r.status, NetStatus::kBadArgument) << c.name;
  }
  // No row got as far as a connection, so the arguments are checked before the proxy is dialled.
  EXPECT_EQ(peer.Connections(), 0);
}

TEST(TcpClientTest, StalledProxyEndsByTheReadTimeout) {
  ScriptedPeer peer({ScriptedPeer::Read(3), ScriptedPeer::Stall(test::kFarDelayMs)});
  ProxySettings proxy = Proxy(ProxyKind::kSocks5);
  proxy.host = "127.0.0.1";
  proxy.port = peer.Port();
  TcpClient client;
  // Handshake replies fall under the read time-out; the connect time-out passed below is far too
  // long to end the test.
  client.SetReadTimeout(200);
  test::WallTimer took;
  NetResult r = client.Connect("192.0.2.7", 80, test::kFarDelayMs, proxy);
  EXPECT_EQ(r.status, NetStatus::kTimeout);
  EXPECT_TRUE(took.DidNotWait());
}

class DanteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = DanteProxy::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  }
};

TEST_F(DanteTest, ConnectsThroughARealSocks5Proxy) {
  DanteProxy dante;
  std::string error;
  ASSERT_TRUE(dante.Start({}, &error)) << error;
  ScriptedPeer target({ScriptedPeer::Echo()});
  ProxySettings proxy = Proxy(ProxyKind::kSocks5);
  proxy.host = "127.0.0.1";
  proxy.port = dante.Port();
  // The first target goes to the proxy as an address, the second as a name that the proxy
  // resolves.
  for (std::string host : {"127.0.0.1", "localhost"}) {
    TcpClient client;
    NetResult r = client.Connect(host, target.Port(), 5000, proxy);
    ASSERT_TRUE(r) << host << ": " << r.error << "\n" << dante.Log();
    EXPECT_EQ(client.PeerEndpoint().port, dante.Port());
    ASSERT_TRUE(client.WriteAll("through the proxy"));
    std::string echoed;
    ASSERT_TRUE(client.ReadExact(echoed, 17));
    EXPECT_EQ(echoed, "through the proxy");
  }
  // A target that is not listening: the proxy's refusal arrives as a refusal.
  TcpClient client;
  // The connection to the proxy works and the proxy's own attempt fails, hence kProxyRefused and
  // not the kConnectFailed of a direct connect.
  NetResult r = client.Connect("127.0.0.1", ClosedPort(), 5000, proxy);
  EXPECT_EQ(r.status, NetStatus::kProxyRefused) << r.error;
}

TEST_F(DanteTest, RealProxyRefusesWithoutValidCredentials) {
  // danted checks user names against the system's accounts; no account's password is
  // known here, so the accepted case runs against the scripted peer (Socks5Handshakes).
  DanteProxy dante;
  std::string error;
  // Given a user and password, Dante is expected to demand a login; with the {} of the test above
  // it lets clients in without one.
  ASSERT_TRUE(dante.Start({"nobody-here", "wrong"}, &error)) << error;
  ScriptedPeer target({ScriptedPeer::Echo()});
  struct Case {
    const char* name;
    ProxySettings proxy;
  } cases[] = {
      {"no credentials", Proxy(ProxyKind::kSocks5)},
      {"unknown user", Proxy(ProxyKind::kSocks5, "qerno-no-such-user", "wrong")},
  };
  for (Case& c : cases) {
    c.proxy.host = "127.0.0.1";
    c.proxy.port = dante.Port();
    TcpClient client;
    NetResult r = client.Connect("127.0.0.1", target.Port(), 5000, c.proxy);
    EXPECT_EQ(r.status, NetStatus::kProxyRefused) << c.name << ": " << r.error;
  }
  EXPECT_EQ(target.Connections(), 0);
}

}  // namespace
}  // namespace qerno::platform
