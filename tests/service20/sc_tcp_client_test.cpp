/*
 * Drives TSCTCPClient over real loopback sockets, against peers that play a script and, where
 * installed, against real proxies. A test sets address and proxy, attaches an Events recorder and
 * calls Connect, which returns kOk once the attempt has started; the outcome arrives later as a
 * notify line, and frames or files follow as data and file lines. Events turns the callbacks into
 * text under a mutex, because they come from the client's input thread while the test thread
 * waits. The recorder must be attached before Connect and before a test wraps one of its handlers.
 * Most expectations compare whole lines, so an extra or missing event shows as well as a wrong
 * code.
 */
#include "service20/sc_tcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/base64.h"
#include "platform/gui_thread.h"
#include "service20/ntlm_provider.h"
#include "support/dante_proxy.h"
#include "support/deadline_scale.h"
#include "support/no_wait.h"
#include "support/scripted_socks_peer.h"
#include "support/stalled_resolver.h"
#include "support/temp_folder.h"
#include "support/tiny_http_proxy.h"
#include "support/wait_events.h"

namespace qerno::service {
namespace {

using qerno::test::Bytes;
using qerno::test::ScriptedPeer;
using Clock = std::chrono::steady_clock;

// Builds one frame: a ten-byte header, then the payload. All ones in declared means "use the
// payload's real size"; another value makes the header announce a length that the payload does not
// have, as 0xFFFFFFF0 does in the test of hostile lengths.
std::string Frame(uint8_t kind, const std::string& payload, uint32_t declared = 0xFFFFFFFF) {
  auto header = EncodeTransportHeader(declared == 0xFFFFFFFF ? static_cast<uint32_t>(payload.size()) : declared, kind);
  return std::string(header.begin(), header.end()) + payload;
}

// Pads to four digits, so kOk becomes 0000, the form the expected lines use. Sixteen bytes hold
// the eight digits of a 32-bit value and the terminator.
std::string Hex(TResultCode code) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(code));
  return text;
}

// Every event of a client as one line, in order, from whatever thread raised it.
class Events {
 public:
  // The lines live as long as the handlers that write them, which may outlive this object
  // by a moment when the component is destroyed after it.
  explicit Events(TSCTCPClient& client) : state_(std::make_shared<State>()) {
    // The handlers are replaced here, so a test that wraps one has to do so after building its
    // Events, and before Connect, when the input thread may start to call them.
    auto Add = [state = state_](const std::string& line) { state->Add(line); };
    client.OnNotify = [Add](uint8_t kind, double, TResultCode code) {
      Add("notify " + std::to_string(kind) + " " + Hex(code));
    };
    client.OnDataArrive = [Add](const uint8_t* data, uint32_t length, double, TResultCode code) {
      std::string line = "data " + Hex(code) + " ";
      // A null pointer marks a report without a payload, and its length is still written: a
      // refused length gives "nil/4294967280". An empty payload comes with a pointer and leaves
      // nothing after the code, so the two stay apart.
      if (data == nullptr) {
        line += "nil/" + std::to_string(length);
      } else {
        line += std::string(reinterpret_cast<const char*>(data), length);
      }
      Add(line);
    };
    client.OnRecvFileOver = [Add](const std::string&, uint32_t offset, uint32_t length, double, TResultCode code) {
      // Offset and number of bytes written: three bytes appended to a three-byte file give "file
      // 0000 3+3".
      Add("file " + Hex(code) + " " + std::to_string(offset) + "+" + std::to_string(length));
    };
  }

  void Add(const std::string& line) { state_->Add(line); }

  // Waits until count lines are in (or the time is up) and returns them all.
  std::vector<std::string> Wait(size_t count, int timeoutMs = 10000) {
    // Running out of time is no failure here: the lines so far are returned, possibly fewer than
    // count, and more than count if they came quickly. Callers therefore check the size before
    // they index.
    std::unique_lock<std::mutex> lock(state_->mutex);
    qerno::test::WaitOn(state_->changed, lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return state_->lines.size() >= count; });
    return state_->lines;
  }
  // A copy taken under the lock, without waiting. It serves to prove that no further line came, or
  // that one was already in when a call returned.
  std::vector<std::string> Now() {
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->lines;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    void Add(const std::string& line) {
      {
        // The lock ends before notify_all, so a woken waiter does not run straight into a mutex
        // that is still held.
        std::lock_guard<std::mutex> guard(mutex);
        lines.push_back(line);
      }
      changed.notify_all();
    }
  };
  std::shared_ptr<State> state_;
};

using Lines = std::vector<std::string>;

// A port that refuses: bound, read back and released.
uint16_t ClosedPort() {
  // The port number is read before the peer is destroyed at the end of the scope, which closes the
  // listener.
  ScriptedPeer peer({});
  return peer.Port();
}

void Direct(TSCTCPClient& client, uint16_t port) {
  client.SetServerIP("127.0.0.1");
  client.SetServerPort(port);
}

TEST(TSCTCPClientTest, FramesBothWaysInEveryPieceSize) {
  // One, three and seven bytes cut inside the ten-byte header, ten cuts exactly between the first
  // header and its payload, and the large sizes bring several frames in one read.
  for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{10}, size_t{4096}, size_t{0}}) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    // The large payload only in large pieces: in single bytes it would take minutes.
    const std::string large(piece >= 4096 || piece == 0 ? 70000 : 70, 'L');
    // Kinds 0 and 16 both arrive as data, and the empty frame sits between two full ones so that a
    // reader that loses its place at length zero fails on the next frame.
    const std::string frames = Frame(0, "first") + Frame(16, "") + Frame(0, large) + Frame(0, "last");
    // The peer first reads 14 bytes, the header and "ping", so no data line can come before the
    // test has sent.
    ScriptedPeer peer({ScriptedPeer::Read(10 + 4), ScriptedPeer::WriteInPieces(frames, piece), ScriptedPeer::Close()});
    TSCTCPClient client;
    Events events(client);
    Direct(client, peer.Port());
    ASSERT_EQ(client.Connect(), kOk);
    ASSERT_EQ(events.Wait(1), Lines{"notify 0 0000"});
    EXPECT_EQ(client.State(), TSCTCPClient::csConnected);
    ASSERT_EQ(client.SendData("ping", 4, 16), kOk);
    // Six lines: the connect notice, four payloads and the report of the close.
    Lines lines = events.Wait(6);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "data 0000 first");
    EXPECT_EQ(lines[2], "data 0000 ");  // an empty payload is a payload
    EXPECT_TRUE(lines[3] == "data 0000 " + large);
    EXPECT_EQ(lines[4], "data 0000 last");
    // The close after the last frame: everything before it was delivered first, then
    // one report, and the state is back to Idle.
    EXPECT_EQ(lines[5], "data 2003 nil/0");
    // What the peer got is byte for byte one frame of kind 16, so the kind passed to SendData goes
    // into the header unchanged.
    EXPECT_EQ(peer.Received(), Frame(16, "ping"));
    // The state is waited for, not read at once: the report comes from another thread and may be
    // in before the state has changed.
    EXPECT_TRUE(test::WaitEvents([&] { return client.State() == TSCTCPClient::csIdle; }, 15000));
    EXPECT_TRUE(test::NothingHappensUntil([&] { return events.Now().size() > 6; }, 50));
  }
}

TEST(TSCTCPClientTest, ConnectFailuresAreReportedOnce) {
  // Refused at once.
  {
    TSCTCPClient client;
    Events events(client);
    Direct(client, ClosedPort());
    // Connect returns kOk although nobody listens, since the refusal is only known on the input
    // thread and comes as the notice.
    ASSERT_EQ(client.Connect(), kOk);
    EXPECT_EQ(events.Wait(1), Lines{"notify 0 1013"});
    EXPECT_TRUE(test::WaitEvents([&] { return client.State() == TSCTCPClient::csIdle; }, 15000));
  }
  // Refused by the address of the proxy, of each kind: the proxy's refusal, not the service's.
  for (TProxyKind kind : {TProxyKind::pkHTTPProxy, TProxyKind::pkSOCKS5Proxy, TProxyKind::pkSOCKS4Proxy}) {
    TSCTCPClient client;
    Events events(client);
    // The service's port refuses too, so a client that went past the proxy would report 1013
    // instead of 100F.
    Direct(client, ClosedPort());
    TProxyConfig proxy;
    proxy.kind = kind;
    proxy.address = "127.0.0.1";
    proxy.port = ClosedPort();
    client.SetProxy(proxy);
    ASSERT_EQ(client.Connect(), kOk);
    EXPECT_EQ(events.Wait(1), Lines{"notify 0 100F"}) << static_cast<int>(kind);
    EXPECT_TRUE(test::WaitEvents([&] { return client.State() == TSCTCPClient::csIdle; }, 15000));
  }
  // Never answered: a listener whose queue is full drops the handshake.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  // The port stays 0, so the system picks a free one; getsockname writes it back into address,
  // where the fillers and the client take it from.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because a blocking connect would hang this thread as soon as the queue is
    // full.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  // A backlog of 0 holds one: once a filler's handshake is through, the queue is full and
  // every handshake behind it, the client's among them, is dropped.
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        // A zero time-out makes poll a mere look: a writable socket is a filler whose connect has
        // come to its end, and one is enough.
        for (int fd : fillers) {
          pollfd p{fd, POLLOUT, 0};
          if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0) return true;
        }
        return false;
      },
      15000));
  TSCTCPClient client;
  Events events(client);
  Direct(client, ntohs(address.sin_port));
  client.SetConnTimeOut(1);
  qerno::test::WallTimer took;
  ASSERT_EQ(client.Connect(), kOk);
  // A second Connect while the first still runs is refused as busy; once connected, the refusal is
  // kErrAlreadyConnected instead. It must not add a notice, as the single line expected next
  // shows.
  EXPECT_EQ(client.Connect(), kErrExclusiveBusy);
  EXPECT_EQ(events.Wait(1, 15000), Lines{"notify 0 1000"});
  // Its own time-out of a second, of the real clock, not the system's for a connect.
  EXPECT_GE(took.Elapsed().count(), 900);
  EXPECT_TRUE(took.DidNotWait());
  // The fillers stay open until here, since closing them earlier could make room in the queue and
  // let the client's handshake through.
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

TEST(TSCTCPClientTest, CallsRefusedByState) {
  TSCTCPClient client;
  // A null buffer with a length is refused before the state is looked at, so the same code comes
  // back below when connected. A valid buffer gets as far as the state check.
  EXPECT_EQ(client.SendData(nullptr, 4), kErrInvalidParam);
  EXPECT_EQ(client.SendData("x", 1), kErrNotConnected);
  EXPECT_EQ(client.Disconnect(), kErrNotConnected);
  ScriptedPeer peer({ScriptedPeer::Stall(5000)});
  Events events(client);
  Direct(client, peer.Port());
  ASSERT_EQ(client.Connect(), kOk);
  // Waits for the connect notice; without it the next Connect could meet an attempt still running
  // and return kErrExclusiveBusy.
  events.Wait(1);
  EXPECT_EQ(client.Connect(), kErrAlreadyConnected);
  EXPECT_EQ(client.SendData(nullptr, 4), kErrInvalidParam);
  // A length of zero is an error of its own for the sender, although a received frame may be
  // empty.
  EXPECT_EQ(client.SendData("x", 0), kErrSendEmpty);
  // Settings are fixed while a connection is up: these values would otherwise be acceptable or not
  // by std::invalid_argument, while the wrong moment is a std::logic_error.
  EXPECT_THROW(client.SetConnTimeOut(7), std::logic_error);
  EXPECT_THROW(client.SetAutoCtrlRecv(false), std::logic_error);
  EXPECT_EQ(client.Disconnect(), kOk);
  // Read without waiting: after Disconnect returns, the state is already Idle, unlike after a
  // close by the peer.
  EXPECT_EQ(client.State(), TSCTCPClient::csIdle);
}

TEST(TSCTCPClientTest, SettersRefuseBadValues) {
  TSCTCPClient client;
  // The service must be given as a full numeric address: a last part of zero, three parts, a host
  // name and trailing letters are all refused.
  for (const char* bad : {"10.0.0.0", "1.2.3", "host.example", "010.1.1.1x", ""}) {
    EXPECT_THROW(client.SetServerIP(bad), std::invalid_argument) << bad;
  }
  EXPECT_NO_THROW(client.SetServerIP("10.1.2.3"));
  // The proxy may be named: it is resolved on the input thread at each attempt.
  EXPECT_NO_THROW(client.SetProxyIP("proxy.example"));
  EXPECT_THROW(client.SetProxyIP("proxy example"), std::invalid_argument);
  EXPECT_THROW(client.SetServerPort(0), std::invalid_argument);
  EXPECT_THROW(client.SetProxyPort(0), std::invalid_argument);
  // 86401 is a day of 86400 seconds plus one, so the upper bound lies no higher than a day.
  for (int seconds : {0, -1, 86401}) {
    EXPECT_THROW(client.SetConnTimeOut(seconds), std::invalid_argument) << seconds;
    EXPECT_THROW(client.SetRecvTimeOut(seconds), std::invalid_argument) << seconds;
  }
  // Without a proxy, whatever the stored address, nothing is checked.
  TProxyConfig none;
  // A default TProxyConfig means no proxy, so the bad address passes; the same config throws as
  // soon as a proxy kind is set.
  none.address = "not an address";
  EXPECT_NO_THROW(client.SetProxy(none));
  none.kind = TProxyKind::pkSOCKS5Proxy;
  EXPECT_THROW(client.SetProxy(none), std::invalid_argument);
}

// One refusal: the proxy's side of the exchange as a script and the code that the client must
// report for it. The user decides what the handshake carries, so the byte counts in the script
// depend on it.
struct ProxyCase {
  const char* name;
  TProxyKind kind;
  std::string user;
  std::vector<ScriptedPeer::Step> script;
  TResultCode code;
};

// The refusals of every proxy kind, each reply cut into single bytes.
TEST(TSCTCPClientTest, ProxyRefusalsGiveTheirCodes) {
  using S = ScriptedPeer;
  // A SOCKS5 exchange without credentials, up to the reply code: four bytes of greeting, method 0
  // chosen, then a request of ten bytes (four fixed, four of address, two of port). The second
  // byte of the answer, rep, carries the refusal.
  auto socks5Reply = [&](int rep) {
    return std::vector<S::Step>{S::Read(4), S::WriteInPieces(Bytes({5, 0}), 1), S::Read(10),
                                S::WriteInPieces(Bytes({5, rep, 0, 1, 0, 0, 0, 0, 0, 0}), 1), S::Close()};
  };
  // The SOCKS4 request is 11 bytes: eight fixed, "id" and its closing zero. Its replies here stop
  // after two bytes, and the second alone must decide the code. Changing a user name means
  // changing the Read count with it, or the peer waits for bytes that never come.
  const std::vector<ProxyCase> cases = {
      {"socks5 no acceptable method", TProxyKind::pkSOCKS5Proxy, "", {S::Read(4), S::WriteInPieces(Bytes({5, 0xFF}), 1)},
       kErrConnectFailed},
      {"socks5 version 0xFF", TProxyKind::pkSOCKS5Proxy, "", {S::Read(4), S::WriteInPieces(Bytes({0xFF, 0}), 1)},
       kErrProxyRefusedOutgoing},
      {"socks5 credentials refused", TProxyKind::pkSOCKS5Proxy, "bob",
       {S::Read(4), S::Write(Bytes({5, 2})), S::Read(6), S::WriteInPieces(Bytes({1, 1}), 1)}, kErrProxyAuthFailed},
      {"socks5 network unreachable", TProxyKind::pkSOCKS5Proxy, "", socks5Reply(3), kErrNetworkProblem},
      {"socks5 host unreachable", TProxyKind::pkSOCKS5Proxy, "", socks5Reply(4), kErrServerShutDown},
      {"socks5 connection refused", TProxyKind::pkSOCKS5Proxy, "", socks5Reply(5), kErrConnectionRefused},
      {"socks5 general failure", TProxyKind::pkSOCKS5Proxy, "", socks5Reply(1), kErrProxyRefusedOutgoing},
      {"socks4 rejected", TProxyKind::pkSOCKS4Proxy, "id", {S::Read(11), S::WriteInPieces(Bytes({0, 0x5B}), 1)},
       kErrProxyRefusedConnection},
      {"socks4 user id refused", TProxyKind::pkSOCKS4Proxy, "id", {S::Read(11), S::WriteInPieces(Bytes({0, 0x5D}), 1)},
       kErrProxyAuthFailed},
      {"socks4 other code", TProxyKind::pkSOCKS4Proxy, "id", {S::Read(11), S::WriteInPieces(Bytes({0, 0x5C}), 1)},
       kErrConnectFailed},
      {"http refused", TProxyKind::pkHTTPProxy, "",
       {S::ReadUntil("\r\n\r\n"), S::WriteInPieces("HTTP/1.1 403 Forbidden\r\nContent-Length: 2\r\n\r\nno", 1)},
       kErrProxyRefusedOutgoing},
      {"http closed mid-reply", TProxyKind::pkHTTPProxy, "",
       {S::ReadUntil("\r\n\r\n"), S::WriteInPieces("HTTP/1.1 200 Conn", 1), S::Close()}, kErrProxyRefusedOutgoing},
      {"proxy hangs up at once", TProxyKind::pkSOCKS4Proxy, "id", {S::Close()}, kErrProxyRefusedOutgoing},
  };
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer proxy(c.script);
    TSCTCPClient client;
    Events events(client);
    // This address only travels inside the proxy request; the TCP connection itself goes to the
    // scripted proxy on loopback.
    client.SetServerIP("10.9.8.7");
    client.SetServerPort(8080);
    TProxyConfig config;
    config.kind = c.kind;
    config.address = "127.0.0.1";
    config.port = proxy.Port();
    config.user = c.user;
    config.password = "pw";
    client.SetProxy(config);
    ASSERT_EQ(client.Connect(), kOk);
    // Each refusal is a notify line, not a data line, because the connection has not been reported
    // as up yet.
    EXPECT_EQ(events.Wait(1), Lines{"notify 0 " + Hex(c.code)});
    EXPECT_TRUE(test::WaitEvents([&] { return client.State() == TSCTCPClient::csIdle; }, 15000));
    EXPECT_TRUE(test::NothingHappensUntil([&] { return events.Now().size() > 1; }, 20)) << "one failure, one notice";
  }
}

TEST(TSCTCPClientTest, AProxyThatDribblesItsReplyIsCutOffAsAWhole) {
  // One byte every 2 ms, far inside each wait, of a reply that never ends within 64 KB: each
  // wait is answered, and only a bound on the whole exchange ends it.
  ScriptedPeer proxy({ScriptedPeer::ReadUntil("\r\n\r\n"),
                      ScriptedPeer::WriteInPieces("HTTP/1.1 200 OK\r\nX-Pad: " + std::string(60000, 'a'), 1)});
  TSCTCPClient client;
  Events events(client);
  client.SetServerIP("10.9.8.7");
  client.SetServerPort(8080);
  client.SetConnTimeOut(1);  // each reply may take 3 s; the one reply of a CONNECT as well
  TProxyConfig config;
  config.kind = TProxyKind::pkHTTPProxy;
  config.address = "127.0.0.1";
  config.port = proxy.Port();
  client.SetProxy(config);
  // The lower bound of 2500 ms lies between the one-second setting and the three seconds allowed
  // for the reply. An end before it would mean that a single wait had expired, not the bound on
  // the whole exchange.
  qerno::test::WallTimer took;
  ASSERT_EQ(client.Connect(), kOk);
  EXPECT_EQ(events.Wait(1, 20000), Lines{"notify 0 " + Hex(kErrConnectFailed)});
  // Dribbled to its end the reply would have taken two minutes.
  EXPECT_GE(took.Elapsed().count(), 2500);
  EXPECT_TRUE(took.DidNotWait());
  EXPECT_TRUE(test::WaitEvents([&] { return client.State() == TSCTCPClient::csIdle; }, 15000));
}

TEST(TSCTCPClientTest, TooLongCredentialsFailBeforeConnecting) {
  ScriptedPeer proxy({ScriptedPeer::Stall(3000)});
  TSCTCPClient client;
  Events events(client);
  client.SetServerIP("10.9.8.7");
  TProxyConfig config;
  config.kind = TProxyKind::pkSOCKS5Proxy;
  config.address = "127.0.0.1";
  config.port = proxy.Port();
  // SOCKS5 sends the user name's length in one byte, so at most 255 characters fit and 300 cannot
  // be expressed.
  config.user = std::string(300, 'u');
  client.SetProxy(config);
  ASSERT_EQ(client.Connect(), kOk);
  // Connect still returns kOk; the unusable name is reported through the notice like any other
  // failed attempt.
  EXPECT_EQ(events.Wait(1), Lines{"notify 0 3009"});
  // No connection at the proxy proves that the check comes before the TCP connect.
  EXPECT_EQ(proxy.Connections(), 0);
}

TEST(TSCTCPClientTest, DisconnectDuringTheHandshakeIsReportedOnceAndJoins) {
  ScriptedPeer proxy({ScriptedPeer::Read(4), ScriptedPeer::Stall(5000)});
  TSCTCPClient client;
  Events events(client);
  client.SetServerIP("10.9.8.7");
  TProxyConfig config;
  config.kind = TProxyKind::pkSOCKS5Proxy;
  config.address = "127.0.0.1";
  config.port = proxy.Port();
  client.SetProxy(config);
  ASSERT_EQ(client.Connect(), kOk);
  // Once the four bytes of greeting are at the proxy, the client is inside the handshake, waiting
  // for an answer that the stalled script never gives. Disconnecting earlier would test the TCP
  // connect instead.
  ASSERT_TRUE(proxy.WaitFinished(0) || test::WaitEvents([&] { return proxy.Received().size() == 4; }, 3000));
  EXPECT_EQ(client.Disconnect(), kOk);
  // Disconnect returned: the thread is gone, and the one notice is already in.
  EXPECT_EQ(events.Now(), Lines{"notify 0 100B"});
  EXPECT_EQ(client.State(), TSCTCPClient::csIdle);
  EXPECT_TRUE(test::NothingHappensUntil([&] { return events.Now().size() > 1; }, 100));
}

// A proxy named by its host is looked up on the input thread, and Disconnect joins that
// thread: against a name server that never answers, Disconnect (the GUI thread's, at a new
// login or at exit) used to wait for the lookup, ten seconds and more.
TEST(TSCTCPClientTest, DisconnectDoesNotWaitForAStalledProxyName) {
  // The body is found by its full test name, so renaming the test below means changing this string
  // too.
  const test::StalledResolverRun run = test::RunWithStalledResolver("TSCTCPClientTest.StalledProxyNameBody");
  if (run.skipped) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST(TSCTCPClientTest, StalledProxyNameBody) {
  QERNO_STALLED_RESOLVER_BODY(server);
  TSCTCPClient client;
  Events events(client);
  client.SetServerIP("10.9.8.7");
  TProxyConfig config;
  config.kind = TProxyKind::pkSOCKS5Proxy;
  config.address = test::kStalledHost;
  config.port = 1080;
  client.SetProxy(config);
  // The count is taken before Connect, so that waiting for asked + 1 sees this attempt's lookup
  // and not an earlier query.
  const int asked = server.Queries();
  ASSERT_EQ(client.Connect(), kOk);
  ASSERT_TRUE(server.WaitForQueries(asked + 1));
  // The query is out and unanswered, so the attempt is held in the lookup. The timer starts only
  // now and measures Disconnect alone.
  EXPECT_EQ(client.State(), TSCTCPClient::csConnecting);
  ::qerno::test::LookupFreeTimer from;
  EXPECT_EQ(client.Disconnect(), kOk);
  EXPECT_TRUE(from.EndedWithoutTheLookup());
  EXPECT_EQ(client.State(), TSCTCPClient::csIdle);
  // A name the name server does not know fails the connect, once.
  config.address = "missing.stalled-lookup.example";
  client.SetProxy(config);
  ASSERT_EQ(client.Connect(), kOk);
  // The list must hold this one line, so the first attempt, given up during its lookup, may not
  // have left a notice of its own.
  EXPECT_EQ(events.Wait(1), Lines{"notify 0 " + Hex(kErrInvalidHostIP)});
}

// Disconnect and an immediate Connect: nothing of the old attempt reaches the new one.
TEST(TSCTCPClientTest, ReconnectAtOnceGetsOnlyTheNewAttemptsEvents) {
  ScriptedPeer server({ScriptedPeer::WriteInPieces(Frame(0, "hello"), 0), ScriptedPeer::Stall(300),
                       ScriptedPeer::Close()});
  TSCTCPClient client;
  Events events(client);
  Direct(client, server.Port());
  // Twenty rounds let Disconnect hit the attempt at different moments: before the connect is
  // through, after it, or with the payload on its way.
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(client.Connect(), kOk);
    EXPECT_EQ(client.Disconnect(), kOk);
  }
  // The last attempt runs on; whatever came before it said nothing after its Disconnect.
  ASSERT_EQ(client.Connect(), kOk);
  // The count is never reached: 21 attempts with at most three lines each make 63. The wait
  // therefore runs its full time and gathers whatever comes.
  Lines lines = events.Wait(100, 1500);
  for (const std::string& line : lines) {
    EXPECT_TRUE(line == "notify 0 0000" || line == "data 0000 hello" || line == "data 2003 nil/0") << line;
  }
  // The result is not checked, since the server may have closed by now and the client would then
  // answer kErrNotConnected.
  client.Disconnect();
}

TEST(TSCTCPClientTest, SilenceInsideAFrameTimesOut) {
  // Each case sends a whole frame and then part of another. The whole one must be delivered, and
  // the silence after the part must end the connection.
  struct Case {
    const char* name;
    std::string sent;
    std::string expected;
  };
  // With a header of ten bytes, 4 stops inside it, 13 leaves three of six payload bytes, and 10 is
  // a file header with nothing behind it. The three bytes that did arrive are handed over together
  // with the time-out code, so a handler must look at the code before it takes data as complete.
  const std::vector<Case> cases = {
      {"partial header", Frame(0, "abc").substr(0, 4), "data 2001 nil/0"},
      {"partial payload", Frame(0, "abcdef").substr(0, 13), "data 2001 abc"},
      {"file streamed as data", Frame(1, "abcdef").substr(0, 10), "data 2001 nil/0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer server({ScriptedPeer::Write(Frame(0, "ok") + c.sent), ScriptedPeer::Stall(5000)});
    TSCTCPClient client;
    Events events(client);
    Direct(client, server.Port());
    client.SetRecvTimeOut(1);
    // Makes the file frame of the last case report through the data handler; the other cases carry
    // no file frame.
    client.SetFileRecvAsData(true);
    const auto start = Clock::now();
    ASSERT_EQ(client.Connect(), kOk);
    Lines lines = events.Wait(3, 4000);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "data 0000 ok");
    EXPECT_EQ(lines[2], c.expected);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 900);
    EXPECT_TRUE(test::WaitEvents([&] { return client.State() == TSCTCPClient::csIdle; }, 15000));
  }
  // Between frames, silence is allowed.
  ScriptedPeer quiet({ScriptedPeer::Write(Frame(0, "ok")), ScriptedPeer::Stall(1800), ScriptedPeer::Write(Frame(0, "later"))});
  // The pause of 1800 ms is longer than the one-second time-out set below, so the time-out may
  // count only while a frame is incomplete.
  TSCTCPClient client;
  Events events(client);
  Direct(client, quiet.Port());
  client.SetRecvTimeOut(1);
  ASSERT_EQ(client.Connect(), kOk);
  EXPECT_EQ(events.Wait(3, 4000), (Lines{"notify 0 0000", "data 0000 ok", "data 0000 later"}));
}

TEST(TSCTCPClientTest, HostileLengthsAndFilesNobodyTakes) {
  struct Case {
    const char* name;
    std::string sent;
    bool fileAsData;
    Lines expected;
  };
  // The first length is refused from the header alone: no payload follows it, and the report
  // repeats the number, 0xFFFFFFF0 being 4294967280. The second case has no OnFileArrive handler
  // and no streaming, so the file is refused with its length.
  const std::vector<Case> cases = {
      {"length beyond the cap", Frame(0, "", 0xFFFFFFF0), false, {"notify 0 0000", "data 3002 nil/4294967280"}},
      {"file frame without a taker", Frame(1, "FILE"), false, {"notify 0 0000", "data 400A nil/4"}},
      {"file frame streamed as data", Frame(1, "FILE") + Frame(0, "x"), true,
       {"notify 0 0000", "data 0000 FILE", "data 0000 x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer server({ScriptedPeer::Write(c.sent), ScriptedPeer::Stall(3000)});
    TSCTCPClient client;
    Events events(client);
    Direct(client, server.Port());
    client.SetFileRecvAsData(c.fileAsData);
    ASSERT_EQ(client.Connect(), kOk);
    // The expected lines set how many to wait for, and the comparison then fails on a surplus line
    // that is already in.
    EXPECT_EQ(events.Wait(c.expected.size()), c.expected);
  }
}

// The OnFileArrive handler decides the path, whether to accept and the offset at which writing
// starts. The file must end where the payload ends.
TEST(TSCTCPClientTest, FilesAreWrittenAtTheirOffsetAndCutToLength) {
  test::TempFolder folder;
  struct Case {
    const char* name;
    std::string before;  // empty: no file
    uint32_t offset;
    std::string payload;
    std::string line;
    std::string after;
  };
  // A nine-byte file that gets three bytes at offset 0 ends with three, not with old bytes behind
  // them. Offset 3 in a three-byte file appends. Offset 4 would leave a gap, so it is refused with
  // 4008 and zero bytes written, and the old content stays.
  const std::vector<Case> cases = {
      {"new file", "", 0, "NEW", "file 0000 0+3", "NEW"},
      {"shorter file over a longer one", "NEWOLDOLD", 0, "new", "file 0000 0+3", "new"},
      {"resume at the end", "abc", 3, "def", "file 0000 3+3", "abcdef"},
      {"resume past the end", "abc", 4, "def", "file 4008 4+0", "abc"},
      {"resume on a missing file", "", 2, "def", "file 4008 2+0", ""},
      {"empty file", "old", 0, "", "file 0000 0+0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name goes into the file name, because the cases share one folder and must not find
    // each other's files.
    const std::string relative = std::string("in/") + c.name + ".bin";
    if (!c.before.empty()) folder.Write(relative, c.before);
    ScriptedPeer server({ScriptedPeer::Write(Frame(1, c.payload)), ScriptedPeer::Stall(3000)});
    TSCTCPClient client;
    Events events(client);
    const std::string path = (folder.Path() / relative).string();
    client.OnFileArrive = [&](uint32_t, std::string& name, bool& accept, uint32_t& offset) {
      name = path;
      accept = true;
      offset = c.offset;
    };
    Direct(client, server.Port());
    ASSERT_EQ(client.Connect(), kOk);
    Lines lines = events.Wait(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], c.line);
    // Read as soon as the line is in, so the file has to be complete and visible to others when
    // OnRecvFileOver is called.
    EXPECT_EQ(folder.Read(relative), c.after);
  }
}

TEST(TSCTCPClientTest, ProgressOfALongPayloadWhenAsked) {
  // The pause after the first 30000 bytes leaves the payload incomplete for a while, so that there
  // is progress to report before the end.
  const std::string frame = Frame(0, std::string(100000, 'p'));
  ScriptedPeer server({ScriptedPeer::Write(frame.substr(0, 30000)), ScriptedPeer::Stall(100),
                       ScriptedPeer::Write(frame.substr(30000)), ScriptedPeer::Stall(3000)});
  TSCTCPClient client;
  Events events(client);
  // Atomic, since the handler runs on the input thread while the test thread reads the values.
  std::atomic<int> calls{0};
  std::atomic<uint32_t> lastTotal{0};
  client.OnProgress = [&calls, &lastTotal](uint8_t kind, bool receiving, uint32_t total, uint32_t current) {
    EXPECT_EQ(kind, 0);
    EXPECT_TRUE(receiving);
    // Progress is reported only while something is missing; the finished payload is announced by
    // the data event instead.
    EXPECT_LT(current, total);
    lastTotal = total;
    ++calls;
  };
  client.SetEnableStatus(true);
  Direct(client, server.Port());
  ASSERT_EQ(client.Connect(), kOk);
  ASSERT_EQ(events.Wait(2).size(), 2u);
  // Disconnect joins the input thread, so the counters cannot change any more when they are read
  // below.
  client.Disconnect();
  // Only a lower bound, because the number of calls depends on how the bytes arrive in pieces.
  EXPECT_GE(calls.load(), 1);
  EXPECT_EQ(lastTotal.load(), 100000u);
}

TEST(TSCTCPClientTest, HandlerExceptionsNeverEndTheInputThread) {
  ScriptedPeer server({ScriptedPeer::Write(Frame(0, "one") + Frame(0, "two")), ScriptedPeer::Stall(3000)});
  TSCTCPClient client;
  Events events(client);
  // A copy of the recorder's handler, taken before the assignment below replaces it.
  auto record = client.OnDataArrive;
  client.OnDataArrive = [record](const uint8_t* data, uint32_t length, double useTime, TResultCode code) {
    record(data, length, useTime, code);
    // Thrown after the line is recorded, so "one" is in, and "two" can only follow if the input
    // thread survived the exception.
    throw std::runtime_error("handler failed");
  };
  Direct(client, server.Port());
  ASSERT_EQ(client.Connect(), kOk);
  EXPECT_EQ(events.Wait(3), (Lines{"notify 0 0000", "data 0000 one", "data 0000 two"}));
}

TEST(TSCTCPClientTest, EventsCanBePostedToTheGuiThread) {
  ScriptedPeer server({ScriptedPeer::Write(Frame(0, "gui")), ScriptedPeer::Stall(3000)});
  TSCTCPClient client;
  Events events(client);
  std::atomic<int> offGui{0};
  auto notify = client.OnNotify;
  auto data = client.OnDataArrive;
  client.OnNotify = [&](uint8_t kind, double t, TResultCode code) {
    // Counted rather than asserted, so that the events still reach the recorder and the total is
    // checked once at the end.
    if (!platform::IsGuiThread()) ++offGui;
    notify(kind, t, code);
  };
  client.OnDataArrive = [&](const uint8_t* bytes, uint32_t length, double t, TResultCode code) {
    if (!platform::IsGuiThread()) ++offGui;
    data(bytes, length, t, code);
  };
  client.SetEventsOnGuiThread(true);
  Direct(client, server.Port());
  ASSERT_EQ(client.Connect(), kOk);
  // Events::Wait would only block on its condition variable, and posted events need the GUI thread
  // to handle them, so WaitEvents does the waiting here.
  ASSERT_TRUE(test::WaitEvents([&] { return events.Now().size() >= 2; }, 15000));
  EXPECT_EQ(events.Now(), (Lines{"notify 0 0000", "data 0000 gui"}));
  EXPECT_EQ(offGui.load(), 0);
  // After Disconnect, events already posted are dropped.
  client.Disconnect();
}

// A send to a peer that stopped reading gives up after the time-out instead of waiting for
// ever, and the link ends.
TEST(TSCTCPClientTest, BlockedSendIsBounded) {
  // The peer accepts and then reads nothing for the whole test.
  ScriptedPeer server({ScriptedPeer::Stall(qerno::test::kFarDelayMs)});
  TSCTCPClient client;
  Events events(client);
  Direct(client, server.Port());
  client.SetRecvTimeOut(1);
  ASSERT_EQ(client.Connect(), kOk);
  events.Wait(1);
  const std::string big(1 << 20, 'b');
  TResultCode code = kOk;
  qerno::test::WallTimer took;
  // The first sends may succeed, as they only fill the socket buffers. Up to 64 sends of 1 MiB are
  // far more than those hold, so one of them has to block and then fail.
  for (int i = 0; i < 64 && code == kOk; ++i) code = client.SendData(big.data(), static_cast<uint32_t>(big.size()));
  EXPECT_EQ(code, kErrSendFailed);
  EXPECT_TRUE(took.DidNotWait());
  // No wait here: the failed send has itself ended the link by the time it returns, and the next
  // send is refused by state.
  EXPECT_EQ(client.State(), TSCTCPClient::csIdle);
  EXPECT_EQ(client.SendData("x", 1), kErrNotConnected);
}

// NTLM against a scripted proxy: the challenge arrives in single bytes, the answer proves
// the password, and the tunnel then carries frames.
TEST(TSCTCPClientTest, NtlmProxyTunnel) {
  // The lengths are given because the text contains zero bytes, at the first of which a plain C
  // string would end.
  std::string challenge("NTLMSSP\0\x02\0\0\0\0\0\0\0\x30\0\0\0\x15\x82\x89\xe2", 24);
  challenge += std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8) + std::string(8, '\0');
  challenge += std::string("\x04\0\x04\0\x30\0\0\0", 8) + std::string(4, '\0');
  const std::string reply407 = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM " +
                               platform::Base64Encode(challenge) + "\r\nContent-Length: 0\r\n\r\n";
  // Both requests come over one connection. The 200 reply is 39 bytes long, so in pieces of five
  // its eighth piece holds the last four header bytes and the first byte of the frame. The client
  // must pass that byte on to the frame reader, or "tunnel" never arrives.
  ScriptedPeer proxy({ScriptedPeer::ReadUntil("\r\n\r\n"), ScriptedPeer::WriteInPieces(reply407, 1),
                      ScriptedPeer::ReadUntil("\r\n\r\n"),
                      ScriptedPeer::WriteInPieces("HTTP/1.1 200 Connection established\r\n\r\n" + Frame(0, "tunnel"), 5),
                      ScriptedPeer::Stall(3000)});
  TSCTCPClient client;
  Events events(client);
  client.SetServerIP("10.9.8.7");
  client.SetServerPort(443);
  TProxyConfig config;
  config.kind = TProxyKind::pkHTTPProxy;
  config.ntlm = true;
  config.address = "127.0.0.1";
  config.port = proxy.Port();
  config.user = "User";
  config.domain = "Domain";
  config.password = "Password";
  client.SetProxy(config);
  ASSERT_EQ(client.Connect(), kOk);
  EXPECT_EQ(events.Wait(2), (Lines{"notify 0 0000", "data 0000 tunnel"}));
  const std::string sent = proxy.Received();
  // The search starts at 1 to skip the first request, which begins at 0, and finds the second one,
  // which carries the answer to the challenge.
  const size_t second = sent.find("CONNECT", 1);
  ASSERT_NE(second, std::string::npos);
  // rfind with position 0 can match only at the very start, so this is a test for a prefix.
  EXPECT_EQ(sent.rfind("CONNECT 10.9.8.7:443 HTTP/1.1\r\nUser-Agent: ", 0), 0u);
  const size_t token = sent.find("Proxy-Authorization: NTLM ", second);
  ASSERT_NE(token, std::string::npos);
  const size_t end = sent.find("\r\n", token);
  // 26 is the length of "Proxy-Authorization: NTLM ", so the part decoded runs from the token's
  // first character to the end of its line.
  std::optional<std::string> message = platform::Base64Decode(sent.substr(token + 26, end - token - 26));
  ASSERT_TRUE(message);
  // 64 bytes are the fixed part of NTLM's third message, before the names and responses; the check
  // also keeps the substr below in range.
  ASSERT_GE(message->size(), 64u);
  EXPECT_EQ(message->substr(0, 12), std::string("NTLMSSP\0\x03\0\0\0", 12));
  EXPECT_EQ(sent.find("Password"), std::string::npos);
}

// An empty fixture that gives the test against installed proxies a suite name of its own.
class RealProxyTest : public ::testing::Test {};

// Through danted (SOCKS5 and SOCKS4) and tinyproxy (HTTP CONNECT, Basic) to an echo
// server: the frame sent comes back as a frame.
TEST_F(RealProxyTest, TunnelsThroughRealProxies) {
  // Unavailable returns the reason as text, and an empty one means that the proxy can be used. A
  // machine without it skips the test instead of failing.
  if (std::string why = test::DanteProxy::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  if (std::string why = test::TinyHttpProxy::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  test::DanteProxy dante;
  std::string error;
  ASSERT_TRUE(dante.Start({}, &error)) << error;
  test::TinyHttpProxy tiny;
  ASSERT_TRUE(tiny.Start({"alice", "s3cret"}, &error)) << error;
  // The echo returns the header as well as the payload, so the frame comes back with the kind it
  // was sent with and arrives as data.
  ScriptedPeer echo({ScriptedPeer::Echo()});
  struct Case {
    const char* name;
    TProxyKind kind;
    std::string address;
    uint16_t port;
    std::string user, password;
    std::string expected;
  };
  // The row with localhost takes the path of a proxy given by name, which is looked up first; the
  // others connect to a numeric address.
  const std::vector<Case> cases = {
      {"socks5", TProxyKind::pkSOCKS5Proxy, "127.0.0.1", dante.Port(), "", "", "data 0000 echo me"},
      {"socks5 by host name", TProxyKind::pkSOCKS5Proxy, "localhost", dante.Port(), "", "", "data 0000 echo me"},
      {"socks4", TProxyKind::pkSOCKS4Proxy, "127.0.0.1", dante.Port(), "someone", "", "data 0000 echo me"},
      {"http basic", TProxyKind::pkHTTPProxy, "127.0.0.1", tiny.Port(), "alice", "s3cret", "data 0000 echo me"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSCTCPClient client;
    Events events(client);
    Direct(client, echo.Port());
    TProxyConfig config;
    config.kind = c.kind;
    config.address = c.address;
    config.port = c.port;
    config.user = c.user;
    config.password = c.password;
    client.SetProxy(config);
    ASSERT_EQ(client.Connect(), kOk);
    // The proxies' own logs are added to a failure, since the client's code alone does not say why
    // a real proxy refused.
    ASSERT_EQ(events.Wait(1), Lines{"notify 0 0000"}) << dante.Log() << tiny.Log();
    ASSERT_EQ(client.SendData("echo me", 7), kOk);
    EXPECT_EQ(events.Wait(2).back(), c.expected);
    client.Disconnect();
  }
  // Wrong Basic credentials: tinyproxy answers 407.
  TSCTCPClient client;
  // A fresh client and recorder, so the single line expected below belongs to this attempt alone.
  Events events(client);
  Direct(client, echo.Port());
  TProxyConfig config;
  config.kind = TProxyKind::pkHTTPProxy;
  config.address = "127.0.0.1";
  config.port = tiny.Port();
  config.user = "alice";
  config.password = "wrong";
  client.SetProxy(config);
  ASSERT_EQ(client.Connect(), kOk);
  EXPECT_EQ(events.Wait(1), Lines{"notify 0 100E"});
  EXPECT_EQ(tiny.Log().find("wrong"), std::string::npos);
}

}  // namespace
}  // namespace qerno::service
