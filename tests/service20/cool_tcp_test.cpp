/*
 * Drives the slot-based TCP pool against scripted peers, echo servers and proxies on the local
 * machine, and checks what it reports. Connect hands out a slot number at once, while the outcome,
 * the received frames and the disconnect come later through handlers on the pool's own threads.
 * Events turns those callbacks into text lines under a lock, and the tests wait for a number of
 * lines before they compare them. Handlers are therefore set before the first Connect, which also
 * starts a pool that is not running. Frame builds the byte streams that the scripted peers send.
 */
#include "service20/cool_tcp.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "service20/ipv4.h"
#include "service20/service_utils.h"
#include "support/dante_proxy.h"
#include "support/deadline_scale.h"
#include "support/echo_server.h"
#include "support/no_wait.h"
#include "support/scripted_socks_peer.h"
#include "support/stalled_resolver.h"
#include "support/temp_folder.h"
#include "support/tiny_http_proxy.h"
#include "support/wait_events.h"

namespace qerno::service {
namespace {

using qerno::test::Bytes;
using qerno::test::EchoServer;
using qerno::test::ScriptedPeer;
using Lines = std::vector<std::string>;

const uint32_t kLoopback = IPTextToAddr("127.0.0.1");

// Puts the transport header, ten bytes long, in front of the payload. The default for declared
// means "the payload's real size", so that one value cannot itself be declared; the test of an
// oversized length uses 0xFFFFFFF0 instead.
std::string Frame(uint8_t kind, const std::string& payload, uint32_t declared = 0xFFFFFFFF) {
  auto header = EncodeTransportHeader(declared == 0xFFFFFFFF ? static_cast<uint32_t>(payload.size()) : declared, kind);
  return std::string(header.begin(), header.end()) + payload;
}

// At least four upper-case digits with leading zeros, so success reads "0000" and the expected
// lines can be written as literals such as "400B". The buffer has room for all eight digits of a
// 32-bit value.
std::string Hex(TResultCode code) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(code));
  return text;
}

// Every event as "<slot> <what>", in order.
class Events {
 public:
  // The lines live as long as the handlers that write them, which may outlive this object
  // by a moment when the component is destroyed after it.
  explicit Events(TCoolTCP& pool) : state_(std::make_shared<State>()) {
    // The lambda holds its own shared_ptr to the state, and each handler below holds a copy of the
    // lambda. A handler that captured this instead would write to a destroyed object when the pool
    // outlives Events.
    auto Add = [state = state_](int index, const std::string& what) { state->Add(std::to_string(index) + " " + what); };
    pool.OnConnOver = [Add](TCoolTCP*, uint8_t index, TResultCode code) { Add(index, "conn " + Hex(code)); };
    pool.OnRecvOver = [Add](TCoolTCP*, uint8_t index, uint8_t, TResultCode code, const uint8_t* data,
                             uint32_t length, double) {
      // A null pointer and an empty payload must stay distinguishable: a failure without data
      // reads "nil/0", while a frame of length zero reads as the code followed by nothing. The
      // bytes are copied into the line here, during the call.
      Add(index, "recv " + Hex(code) + " " +
                     (data == nullptr ? "nil/" + std::to_string(length)
                                      : std::string(reinterpret_cast<const char*>(data), length)));
    };
    pool.OnDisconn = [Add](TCoolTCP*, uint8_t index) { Add(index, "disconn"); };
    pool.OnRecvFileOver = [Add](TCoolTCP*, uint8_t index, uint8_t, TResultCode code, const std::string&,
                                 uint32_t size, uint32_t done, uint32_t offset, double) {
      // Written as offset+done/size, so three bytes of a three-byte file written from its start
      // read "0+3/3".
      Add(index, "file " + Hex(code) + " " + std::to_string(offset) + "+" + std::to_string(done) + "/" +
                     std::to_string(size));
    };
  }
  // Returns every line so far once there are at least count of them, or whatever has come when the
  // time is up. The result can thus be shorter or longer than count, which is why callers check
  // its size before they index into it.
  Lines Wait(size_t count, int timeoutMs = 10000) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    qerno::test::WaitOn(state_->changed, lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return state_->lines.size() >= count; });
    return state_->lines;
  }
  Lines Now() {
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->lines;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    Lines lines;
    void Add(const std::string& line) {
      {
        std::lock_guard<std::mutex> guard(mutex);
        lines.push_back(line);
      }
      // Notified after the lock is released, so a woken waiter does not run straight into a mutex
      // that is still held.
      changed.notify_all();
    }
  };
  std::shared_ptr<State> state_;
};

TEST(TCoolTCPTest, SixtyThreeSlotsThenNoMore) {
  EchoServer echo;
  TCoolTCP pool;
  Events events(pool);
  std::set<int> indices;
  for (int i = 0; i < TCoolTCP::kSlots; ++i) {
    uint8_t index = 0;
    ASSERT_EQ(pool.Connect(kLoopback, echo.Port(), false, true, nullptr, index), kOk) << i;
    indices.insert(index);
  }
  EXPECT_EQ(indices.size(), 63u);
  EXPECT_EQ(*indices.begin(), 1);
  EXPECT_EQ(*indices.rbegin(), 63);
  uint8_t index = 0;
  // The order of the checks shows in these two calls: with all slots taken, a good address is
  // refused for want of a slot, yet a bad address is still refused as an address.
  EXPECT_EQ(pool.Connect(kLoopback, echo.Port(), false, true, nullptr, index), kErrNoSocket);
  EXPECT_EQ(pool.Connect(0xFFFFFFFF, echo.Port(), false, true, nullptr, index), kErrInvalidHostIP);
  ASSERT_EQ(events.Wait(63).size(), 63u);
  for (int i = 1; i <= 63; ++i) {
    const std::string text = "slot " + std::to_string(i);
    ASSERT_EQ(pool.Send(static_cast<uint8_t>(i), text.data(), static_cast<uint32_t>(text.size())), kOk);
  }
  Lines lines = events.Wait(126);
  ASSERT_EQ(lines.size(), 126u);
  // Slots answer in no fixed order, so the echoes are compared as a set.
  std::set<std::string> echoed(lines.begin() + 63, lines.end());
  for (int i = 1; i <= 63; ++i) EXPECT_TRUE(echoed.count(std::to_string(i) + " recv 0000 slot " + std::to_string(i)));
  // A closed slot is free for the next connection.
  EXPECT_EQ(pool.CloseConn(7), kOk);
  uint8_t again = 0;
  // The slot may become free only some time after CloseConn has returned, so the connect is
  // retried. The other 62 slots are still in use, which leaves 7 as the only number it can get.
  ASSERT_TRUE(qerno::test::WaitUntil(
      [&] { return pool.Connect(kLoopback, echo.Port(), false, true, nullptr, again) == kOk; }, 1000))
      << "no slot for a connection after one was closed";
  EXPECT_EQ(again, 7);
}

TEST(TCoolTCPTest, CallsRefusedByState) {
  TCoolTCP pool;
  EXPECT_EQ(pool.Stop(), kErrServiceNotStarted);
  // The same calls give a different error once the pool runs: "not started" is checked first, then
  // the parameters, and only then whether the slot is connected. Sending a null pointer on the
  // unconnected slot 1 below therefore reports the parameter.
  EXPECT_EQ(pool.Send(1, "x", 1), kErrServiceNotStarted);
  EXPECT_EQ(pool.CloseConn(1), kErrServiceNotStarted);
  ASSERT_EQ(pool.Start(), kOk);
  EXPECT_EQ(pool.Start(), kOk);
  EXPECT_EQ(pool.Send(0, "x", 1), kErrInvalidParam);
  EXPECT_EQ(pool.Send(64, "x", 1), kErrInvalidParam);
  EXPECT_EQ(pool.Send(1, nullptr, 1), kErrInvalidParam);
  EXPECT_EQ(pool.Send(1, "x", 1), kErrNotConnected);
  ScriptedPeer silent({ScriptedPeer::Stall(3000)});
  // A proxy that never answers keeps the slot connecting.
  TProxyConfig proxy;
  proxy.kind = TProxyKind::pkSOCKS5Proxy;
  proxy.address = "127.0.0.1";
  proxy.port = silent.Port();
  pool.SetProxy(proxy);
  uint8_t index = 0;
  // Success here means only that a slot was taken and the attempt began. Port 9 is never reached,
  // because the proxy in front of it does not answer.
  ASSERT_EQ(pool.Connect(kLoopback, 9, true, true, nullptr, index), kOk);
  EXPECT_EQ(pool.Send(index, "x", 1), kErrNotConnected);
  EXPECT_EQ(pool.CloseConn(index), kErrNotConnected);
  EXPECT_EQ(pool.GetConn(0), nullptr);
  EXPECT_EQ(pool.GetConn(64), nullptr);
  // Stopping must also work while a connect is still under way.
  EXPECT_EQ(pool.Stop(), kOk);
}

TEST(TCoolTCPTest, FramesInPiecesAndTheCloseAfterThem) {
  const std::string stream =
      Frame(0, "one") + Frame(2, "skipped with its payload") + Frame(0, "") + Frame(0, std::string(70000, 'x')) +
      Frame(2, "") + Frame(0, "last");
  // The same stream is sent with two piece settings. How the bytes are split must not show in the
  // events, even where a piece ends inside a header or a payload.
  for (size_t piece : {size_t{1000}, size_t{0}}) {
    SCOPED_TRACE(piece);
    ScriptedPeer server({ScriptedPeer::WriteInPieces(stream, piece), ScriptedPeer::Close()});
    TCoolTCP pool;
    Events events(pool);
    uint8_t index = 0;
    ASSERT_EQ(pool.Connect(kLoopback, server.Port(), false, true, nullptr, index), kOk);
    // Six frames give four receive lines, since the two of kind 2 are dropped, the one with a
    // payload as well as the empty one. The connect and the disconnect make up the six.
    Lines lines = events.Wait(6);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "1 conn 0000");
    EXPECT_EQ(lines[1], "1 recv 0000 one");
    EXPECT_EQ(lines[2], "1 recv 0000 ");
    EXPECT_TRUE(lines[3] == "1 recv 0000 " + std::string(70000, 'x'));
    EXPECT_EQ(lines[4], "1 recv 0000 last");
    // The peer closes right after its last write, so this line also shows that frames already
    // received are delivered before the disconnect is told.
    EXPECT_EQ(lines[5], "1 disconn");
  }
}

TEST(TCoolTCPTest, FailuresOfAConnectedSlot) {
  struct Case {
    const char* name;
    std::vector<ScriptedPeer::Step> script;
    std::string expected;
  };
  // The cuts count from the ten-byte header: 13 bytes leave "abc" of the payload and 12 leave
  // "ab", which are reported along with the error. Five bytes end inside the header, so there is
  // no data to hand over and the line reads "nil/0".
  const std::vector<Case> cases = {
      {"closed inside a payload", {ScriptedPeer::Write(Frame(0, "abcdef").substr(0, 13)), ScriptedPeer::Close()},
       "1 recv 2003 abc"},
      {"silent inside a payload", {ScriptedPeer::Write(Frame(0, "abcdef").substr(0, 12)), ScriptedPeer::Stall(5000)},
       "1 recv 2001 ab"},
      {"silent inside a header", {ScriptedPeer::Write(Frame(0, "abcdef").substr(0, 5)), ScriptedPeer::Stall(5000)},
       "1 recv 2001 nil/0"},
      {"length beyond the cap", {ScriptedPeer::Write(Frame(0, "", 0xFFFFFFF0)), ScriptedPeer::Stall(5000)},
       "1 recv 3002 nil/0"},
      {"file nobody takes", {ScriptedPeer::Write(Frame(1, "abc")), ScriptedPeer::Stall(5000)}, "1 recv 400B nil/0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer server(c.script);
    TCoolTCP pool;
    // Short enough to run out while the silent peers are still holding their connection open, so
    // that the timeout is what ends the slot and not a close by the peer.
    pool.SetRecvTimeOut(1);
    Events events(pool);
    uint8_t index = 0;
    ASSERT_EQ(pool.Connect(kLoopback, server.Port(), false, true, nullptr, index), kOk);
    Lines lines = events.Wait(2, 5000);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], c.expected);
    // Looks a little longer after the second line, since a slot that failed could otherwise report
    // the same failure again, or a disconnect on top of it, without the test noticing.
    EXPECT_TRUE(qerno::test::NothingHappensUntil([&] { return events.Now().size() > 2; }, 50))
        << "one failure, one report";
  }
}

TEST(TCoolTCPTest, FilesAreWrittenAtTheirOffsetAndCutToLength) {
  test::TempFolder folder;
  // Nine bytes long on purpose: if the pool only overwrote the start, the file would end up as
  // "newOLDOLD" instead of "new".
  folder.Write("f/old.bin", "NEWOLDOLD");
  ScriptedPeer server({ScriptedPeer::Write(Frame(1, "new") + Frame(0, "after")), ScriptedPeer::Stall(3000)});
  TCoolTCP pool;
  Events events(pool);
  const std::string path = (folder.Path() / "f/old.bin").string();
  // The handler answers through its reference parameters: it names the file to write and the
  // offset to start from. Without such a handler a file frame fails the slot, as the test of
  // failures above shows.
  pool.OnFileArrive = [&](TCoolTCP*, uint8_t, uint8_t, uint32_t, std::string& name, uint32_t& offset) {
    name = path;
    offset = 0;
  };
  uint8_t index = 0;
  ASSERT_EQ(pool.Connect(kLoopback, server.Port(), false, true, nullptr, index), kOk);
  // The frame behind the file must still be read as a frame, which holds only if exactly the
  // file's three bytes were taken from the stream.
  EXPECT_EQ(events.Wait(3), (Lines{"1 conn 0000", "1 file 0000 0+3/3", "1 recv 0000 after"}));
  EXPECT_EQ(folder.Read("f/old.bin"), "new");
}

// One scripted conversation of a proxy and the code the pool must report for it in its single
// connect line.
struct ProxyCase {
  const char* name;
  TProxyKind kind;
  std::vector<ScriptedPeer::Step> script;
  TResultCode code;
};

// The refusals that read differently in the pool, and the silences that a literal pool
// would wait out for ever.
TEST(TCoolTCPTest, ProxyRefusalsAndSilences) {
  using S = ScriptedPeer;
  // What counts is how far the reply got. A complete HTTP refusal reads as a failed connect, but a
  // reply cut off by a close reads as a refusal by the proxy. Replies sent one byte at a time
  // check that the pool gathers them over several reads. Read(4) takes a SOCKS5 greeting that
  // offers two methods, and Read(9) a SOCKS4 request with an empty user name.
  const std::vector<ProxyCase> cases = {
      {"http refused", TProxyKind::pkHTTPProxy,
       {S::ReadUntil("\r\n\r\n"), S::WriteInPieces("HTTP/1.1 403 Forbidden\r\n\r\n", 1)}, kErrConnectFailed},
      {"http closes mid-reply", TProxyKind::pkHTTPProxy,
       {S::ReadUntil("\r\n\r\n"), S::Write("HTTP/1.1 200"), S::Close()}, kErrProxyRefusedConnection},
      {"proxy closes without a reply", TProxyKind::pkSOCKS5Proxy, {S::Read(4), S::Close()},
       kErrProxyRefusedConnection},
      {"socks5 no acceptable method", TProxyKind::pkSOCKS5Proxy, {S::Read(4), S::WriteInPieces(Bytes({5, 0xFF}), 1)},
       kErrProxyRefusedOutgoing},
      {"socks4 rejected", TProxyKind::pkSOCKS4Proxy, {S::Read(9), S::Write(Bytes({0, 0x5B, 0, 0, 0, 0, 0, 0}))},
       kErrProxyRefusedConnection},
      {"proxy stays silent", TProxyKind::pkSOCKS5Proxy, {S::Read(4), S::Stall(qerno::test::kFarDelayMs)},
       kErrConnectFailed},
  };
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer proxy(c.script);
    TCoolTCP pool;
    // Bounds the silent case: the proxy there stalls for far longer than this, so only the pool's
    // own timeout can end the connect.
    pool.SetConnTimeOut(1);
    Events events(pool);
    TProxyConfig config;
    config.kind = c.kind;
    config.address = "127.0.0.1";
    config.port = proxy.Port();
    pool.SetProxy(config);
    uint8_t index = 0;
    qerno::test::WallTimer took;
    // The target is only passed on to the proxy. No script ever connects to it, so it need not
    // exist.
    ASSERT_EQ(pool.Connect(IPTextToAddr("10.9.8.7"), 80, true, true, nullptr, index), kOk);
    EXPECT_EQ(events.Wait(1, 15000), Lines{"1 conn " + Hex(c.code)});
    EXPECT_TRUE(took.DidNotWait());
    // The slot is released (by the receive thread, once it comes round): it serves the
    // next connection. A connection that came too soon for it gets another slot and goes.
    uint8_t next = 0;
    EXPECT_TRUE(qerno::test::WaitUntil([&] {
      // Gives back a slot other than 1 from the previous try, so that the retries do not use up
      // the pool while slot 1 is being released.
      if (next > 1) pool.CloseConn(next);
      return pool.Connect(IPTextToAddr("10.9.8.7"), 80, true, true, nullptr, next) == kOk && next == 1;
    }, 1000)) << int{next};
  }
}

// A proxy whose address refuses the connection: the proxy's refusal, not the service's.
TEST(TCoolTCPTest, AProxyThatRefusesTheConnectionIsNamed) {
  // The peer exists just long enough to be given a port. Once it is destroyed nothing listens
  // there, so a connect to that number is refused.
  const uint16_t closed = [] {
    ScriptedPeer peer({});
    return peer.Port();
  }();
  TCoolTCP pool;
  Events events(pool);
  TProxyConfig config;
  config.kind = TProxyKind::pkSOCKS5Proxy;
  config.address = "127.0.0.1";
  config.port = closed;
  pool.SetProxy(config);
  uint8_t index = 0;
  ASSERT_EQ(pool.Connect(IPTextToAddr("10.9.8.7"), 80, true, true, nullptr, index), kOk);
  EXPECT_EQ(events.Wait(1, 5000), Lines{"1 conn " + Hex(kErrProxyRefusedConnection)});
  // Without the proxy the same refusal is the service's.
  ASSERT_EQ(pool.Connect(IPTextToAddr("127.0.0.1"), closed, false, true, nullptr, index), kOk);
  // The port is the same as above, but reached directly it must give the other code. The slot
  // number comes from the second Connect, because slot 1 may not have been released yet.
  EXPECT_EQ(events.Wait(2, 5000).back(), std::to_string(index) + " conn " + Hex(kErrConnectionRefused));
}

// A proxy named by its host is looked up off the caller's thread (a data request's Connect
// runs on the GUI thread): against a name server that never answers, Connect returns at
// once and Stop does not wait for the lookup; a name found later is connected to, and one
// the name server does not know ends the slot's connect.
TEST(TCoolTCPTest, AProxyNameIsNeverWaitedForByTheCaller) {
  // The body is the separate test below, found by this text. Renaming that test means changing the
  // string too.
  const test::StalledResolverRun run = test::RunWithStalledResolver("TCoolTCPTest.ProxyNameBody");
  if (run.skipped) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST(TCoolTCPTest, ProxyNameBody) {
  QERNO_STALLED_RESOLVER_BODY(server);
  const std::string stalled = test::kStalledHost;
  // A SOCKS5 proxy that accepts without credentials and connects; then it echoes.
  ScriptedPeer proxy({ScriptedPeer::Read(4), ScriptedPeer::Write(Bytes({5, 0})), ScriptedPeer::Read(10),
                      ScriptedPeer::Write(Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 80})), ScriptedPeer::Echo()});
  struct Case {
    const char* name;
    std::string address;
    Lines events;  // after the lookup has ended
  };
  // An empty list of events stands for a lookup that never ends. One scripted proxy serves all
  // three cases because only the last one gets as far as connecting to it.
  const Case cases[] = {
      {"stalled", stalled, {}},
      {"unknown to the name server", "missing.stalled-lookup.example", {"1 conn " + Hex(kErrInvalidHostIP)}},
      {"found", "loopback.stalled-lookup.example", {"1 conn 0000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCoolTCP pool;
    Events events(pool);
    TProxyConfig config;
    config.kind = TProxyKind::pkSOCKS5Proxy;
    config.address = c.address;
    config.port = proxy.Port();
    pool.SetProxy(config);
    // Read before Connect, since earlier cases have already raised the counter. Waiting for one
    // more query then proves that this case's own lookup reached the name server.
    const int asked = server.Queries();
    uint8_t index = 0;
    test::LookupFreeTimer connecting;
    const TResultCode connected = pool.Connect(IPTextToAddr("10.9.8.7"), 80, true, true, nullptr, index);
    EXPECT_TRUE(connecting.EndedWithoutTheLookup());
    // A name server that says "unknown" before Connect looks at its lookup again (its
    // thread may get there first) ends the connect at once, as a name given as an address.
    if (connected == kErrInvalidHostIP && c.events == Lines{"1 conn " + Hex(kErrInvalidHostIP)}) continue;
    ASSERT_EQ(connected, kOk);
    EXPECT_TRUE(server.WaitForQueries(asked + 1));
    if (c.events.empty()) {
      // Still looking the name up.
      EXPECT_TRUE(test::NothingHappensUntil([&] { return !events.Now().empty(); }, 50));
      // The lookup is known to be pending at this point, so the timer measures a Stop that really
      // has something it must not wait for.
      test::LookupFreeTimer stopping;
      pool.Stop();
      EXPECT_TRUE(stopping.EndedWithoutTheLookup());
      continue;
    }
    EXPECT_EQ(events.Wait(1), c.events);
    if (c.events[0] == "1 conn 0000") {
      // Sent through the tunnel and echoed by the proxy's script, which shows that the slot
      // carries frames once the handshake is over.
      ASSERT_EQ(pool.Send(index, "through", 7), kOk);
      EXPECT_EQ(events.Wait(2), (Lines{"1 conn 0000", "1 recv 0000 through"}));
    }
  }
}

// The proxy settings of a slot are those of its Connect, whatever changes afterwards.
TEST(TCoolTCPTest, ProxySettingsAreTakenAtConnect) {
  // Thirteen bytes are the ten of the header and the three of "abc", so the script finishes
  // exactly when the whole frame has arrived.
  ScriptedPeer server({ScriptedPeer::Read(13)});
  TCoolTCP pool;
  Events events(pool);
  uint8_t index = 0;
  // The proxy is asked for, but none has been set yet, so the connection goes straight to the
  // server.
  ASSERT_EQ(pool.Connect(kLoopback, server.Port(), true, true, nullptr, index), kOk);
  TProxyConfig basic;
  basic.kind = TProxyKind::pkHTTPProxy;
  basic.address = "127.0.0.1";
  basic.port = server.Port();
  basic.user = "bob";
  basic.password = "secret";
  pool.SetProxy(basic);
  EXPECT_EQ(events.Wait(1), Lines{"1 conn 0000"});
  ASSERT_EQ(pool.Send(index, "abc", 3), kOk);
  ASSERT_TRUE(server.WaitFinished(3000));
  // Equality also rules out a proxy request ahead of the frame, which would have come first in the
  // received bytes.
  EXPECT_EQ(server.Received(), Frame(0, "abc"));
  EXPECT_EQ(server.Received().find("Basic"), std::string::npos);
}

TEST(TCoolTCPTest, TunnelsThroughRealProxies) {
  if (std::string why = test::DanteProxy::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  if (std::string why = test::TinyHttpProxy::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  test::DanteProxy dante;
  std::string error;
  ASSERT_TRUE(dante.Start({}, &error)) << error;
  test::TinyHttpProxy tiny;
  ASSERT_TRUE(tiny.Start({"alice", "s3cret"}, &error)) << error;
  EchoServer echo;
  // The first proxy is given by name and the others by address, so both ways of finding a proxy
  // are used. The HTTP entry must carry the same credentials that the proxy was started with.
  const struct {
    TProxyKind kind;
    std::string address;
    uint16_t port;
    std::string user, password;
  } proxies[] = {
      {TProxyKind::pkSOCKS5Proxy, "localhost", dante.Port(), "", ""},
      {TProxyKind::pkSOCKS4Proxy, "127.0.0.1", dante.Port(), "someone", ""},
      {TProxyKind::pkHTTPProxy, "127.0.0.1", tiny.Port(), "alice", "s3cret"},
  };
  for (const auto& p : proxies) {
    SCOPED_TRACE(static_cast<int>(p.kind));
    TCoolTCP pool;
    Events events(pool);
    TProxyConfig config;
    config.kind = p.kind;
    config.address = p.address;
    config.port = p.port;
    config.user = p.user;
    config.password = p.password;
    pool.SetProxy(config);
    std::vector<uint8_t> slotIndexes;
    for (int i = 0; i < 4; ++i) {
      uint8_t index = 0;
      ASSERT_EQ(pool.Connect(kLoopback, echo.Port(), true, true, nullptr, index), kOk);
      slotIndexes.push_back(index);
    }
    ASSERT_EQ(events.Wait(4).size(), 4u) << dante.Log() << tiny.Log();
    // The slot number is cut off, as the four connects may finish in any order.
    for (const std::string& line : events.Now()) EXPECT_EQ(line.substr(line.find(' ')), " conn 0000");
    for (uint8_t index : slotIndexes) ASSERT_EQ(pool.Send(index, "through", 7), kOk);
    Lines lines = events.Wait(8);
    ASSERT_EQ(lines.size(), 8u);
    for (size_t i = 4; i < 8; ++i) EXPECT_EQ(lines[i].substr(lines[i].find(' ')), " recv 0000 through");
  }
}

// Stop joins the threads while slots are busy; the pool starts again cleanly. Run under the
// sanitizers, a release that overlaps the receive thread shows here.
TEST(TCoolTCPTest, StopAndStartWhileBusy) {
  EchoServer echo;
  TCoolTCP pool;
  std::atomic<int> received{0};
  pool.OnRecvOver = [&](TCoolTCP* sender, uint8_t index, uint8_t, TResultCode code, const uint8_t* data,
                        uint32_t length, double) {
    if (code == kOk) {
      ++received;
      // Each echo is sent again, so the traffic never dies down by itself and Stop always meets
      // slots at work.
      sender->Send(index, data, length);  // keep the slot busy
    }
  };
  pool.OnConnOver = [&](TCoolTCP* sender, uint8_t index, TResultCode code) {
    if (code == kOk) sender->Send(index, "ping-pong", 9);
  };
  for (int round = 0; round < 5; ++round) {
    // The counter runs on over all rounds, so each round has to measure its eight replies from
    // where it began.
    const int before = received.load();
    for (int i = 0; i < 8; ++i) {
      uint8_t index = 0;
      // From the second round on, this call is also what starts the stopped pool again; the test
      // never calls Start itself.
      ASSERT_EQ(pool.Connect(kLoopback, echo.Port(), false, true, nullptr, index), kOk);
    }
    // Stopped once the exchanges run: a round of echoes for as many slots came back.
    ASSERT_TRUE(test::WaitUntil([&] { return received.load() >= before + 8; }, 15000)) << received.load() - before;
    EXPECT_EQ(pool.Stop(), kOk);
    EXPECT_FALSE(pool.Started());
  }
  EXPECT_GT(received.load(), 0);
}

// Many threads take slots at once, the first of them starting the pool: it starts once,
// and every slot goes to one caller only.
TEST(TCoolTCPTest, ConcurrentConnectsTakeDistinctSlots) {
  EchoServer echo;
  TCoolTCP pool;
  std::mutex mutex;
  std::vector<int> taken;
  std::vector<std::thread> threads;
  // Seven threads with nine connects each ask for 63 slots, exactly as many as there are. Every
  // call must succeed, and a slot given out twice would show as a duplicate.
  for (int t = 0; t < 7; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 9; ++i) {
        uint8_t index = 0;
        if (pool.Connect(kLoopback, echo.Port(), false, true, nullptr, index) == kOk) {
          std::lock_guard<std::mutex> guard(mutex);
          taken.push_back(index);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(taken.size(), 63u);
  EXPECT_EQ(std::set<int>(taken.begin(), taken.end()).size(), taken.size());
}

TEST(TCoolTCPTest, HandlerExceptionsAreContained) {
  ScriptedPeer server({ScriptedPeer::Write(Frame(0, "a") + Frame(0, "b")), ScriptedPeer::Close()});
  TCoolTCP pool;
  Events events(pool);
  // The recording handler is copied first and called from its replacement, so each event is
  // written down before the exception leaves the handler.
  auto recv = pool.OnRecvOver;
  pool.OnRecvOver = [recv](TCoolTCP* s, uint8_t i, uint8_t t, TResultCode c, const uint8_t* d, uint32_t l, double u) {
    recv(s, i, t, c, d, l, u);
    throw std::runtime_error("handler failed");
  };
  auto disconn = pool.OnDisconn;
  pool.OnDisconn = [disconn](TCoolTCP* s, uint8_t i) {
    disconn(s, i);
    // An int, not an exception class: catching only std::exception in the pool would let this one
    // through and end the process.
    throw 42;
  };
  uint8_t index = 0;
  ASSERT_EQ(pool.Connect(kLoopback, server.Port(), false, true, nullptr, index), kOk);
  EXPECT_EQ(events.Wait(4), (Lines{"1 conn 0000", "1 recv 0000 a", "1 recv 0000 b", "1 disconn"}));
  // The receive thread lives on.
  ScriptedPeer second({ScriptedPeer::Write(Frame(0, "c")), ScriptedPeer::Stall(2000)});
  ASSERT_EQ(pool.Connect(kLoopback, second.Port(), false, true, nullptr, index), kOk);
  // Four lines from the first connection, then the connect and the frame of the second, make six.
  // The slot number is taken from index because the second connection need not get slot 1.
  const std::string last = events.Wait(6).back();
  EXPECT_EQ(last, std::to_string(index) + " recv 0000 c");
}

TEST(TCoolTCPTest, QueuedSendsAndListening) {
  TCoolTCP server;
  server.NeedListen = true;
  server.ListenAddress = kLoopback;
  server.OwnProto = true;
  std::atomic<int> accepted{0};
  Events serverEvents(server);
  server.OnAcceptConn = [&](TCoolTCP*, uint8_t index, uint32_t, uint16_t) {
    EXPECT_GE(index, 2);
    ++accepted;
  };
  ASSERT_EQ(server.Start(), kOk);
  // The test sets no port of its own. It reads ListenPort after Start and gives that number to the
  // client.
  ASSERT_NE(server.ListenPort, 0);
  TCoolTCP client;
  Events clientEvents(client);
  std::atomic<int> done{0};
  client.OnCMDOver = [&](TCoolTCP*, uint8_t, TResultCode code, PTCPSendData) {
    EXPECT_EQ(code, kOk);
    ++done;
  };
  uint8_t index = 0;
  ASSERT_EQ(client.Connect(kLoopback, server.ListenPort, false, true, nullptr, index), kOk);
  ASSERT_EQ(clientEvents.Wait(1), Lines{"1 conn 0000"});
  void* block = nullptr;
  // The command and both of its buffers come from AllocBlock, and the test frees none of them once
  // the command is queued.
  ASSERT_TRUE(AllocBlock(block, sizeof(TTCPSendData)));
  auto* command = static_cast<TTCPSendData*>(block);
  command->index = index;
  ASSERT_TRUE(AllocBlock(command->data1, 3));
  std::memcpy(command->data1, "abc", 3);
  command->len1 = 3;
  ASSERT_TRUE(AllocBlock(command->data2, 2));
  std::memcpy(command->data2, "de", 2);
  command->len2 = 2;
  ASSERT_TRUE(client.QueueSend(command));
  // The two buffers, of three and two bytes, arrive joined as one payload in a single receive
  // line.
  EXPECT_EQ(serverEvents.Wait(1), Lines{"2 recv 0000 abcde"});
  EXPECT_EQ(accepted.load(), 1);
  // The server can report the data before the client's completion handler has run, so the counter
  // is waited for and not read at once.
  EXPECT_TRUE(qerno::test::WaitUntil([&] { return done.load() != 0; }, 1000)) << "the send was never told done";
  EXPECT_EQ(done.load(), 1);
  // Both pools are stopped while the counters their handlers write to still exist.
  client.Stop();
  server.Stop();
}

}  // namespace
}  // namespace qerno::service
