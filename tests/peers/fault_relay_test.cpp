// The fault relay between a client and a server on loopback: each fault does to the one
// message it strikes what a lossy network does, on the way it names and to nothing else;
// a share of faults follows its seed; Clean lets go of what is held.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "peers/fault_relay.h"
#include "peers/loopback_listener.h"
#include "site19_client.h"
#include "support/wait_events.h"

namespace qerno::peers {
namespace {

using namespace qerno::peers::test;
using qerno::test::WaitUntil;
using WallClock = std::chrono::steady_clock;

constexpr int kWait = 15000;
// Long enough that the fallback of a swap never decides a case on a loaded machine.
constexpr int kLongSwapMs = 60000;

// A message of the tests: a datagram or a 2.0 frame whose first 16 bits say its number.
Bytes Datagram(uint16_t number) {
  Bytes out;
  ByteWriter w(out);
  w.U16(number);
  w.Raw(std::string_view("datagram"));
  return out;
}
Bytes Frame(uint16_t number) {
  Bytes out;
  ByteWriter w(out);
  w.U32(6);  // payload bytes
  w.U8(0);
  w.U8(0);
  w.U32(0);
  w.U16(number);
  w.Raw(std::string_view("fram"));
  return out;
}

// A 2.0 server that reads frames, notes their numbers and sends each back.
class FrameEcho : public LoopbackPeer {
 public:
  ~FrameEcho() override { Stop(); }
  std::vector<int> Seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void Run() override {
    while (WaitReadableOrStop(listenFd_, stop_)) {
      const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Bytes in;
      uint8_t buffer[4096];
      while (WaitReadableOrStop(fd, stop_)) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        in.insert(in.end(), buffer, buffer + n);
        while (in.size() >= 10 && in.size() >= 10 + ReadU32(in, 0)) {
          const size_t length = 10 + ReadU32(in, 0);
          {
            std::lock_guard lock(mutex_);
            seen_.push_back(ReadU16(in, 10));
          }
          send(fd, in.data(), length, MSG_NOSIGNAL);
          in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(length));
        }
      }
      close(fd);
    }
  }
  mutable std::mutex mutex_;
  std::vector<int> seen_;
};

int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in a = [&] {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(kLoopback);
    addr.sin_port = htons(port);
    return addr;
  }();
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct StrikeCase {
  const char* name;
  RelayProtocol protocol;
  RelayWay way;
  RelayAction action;
  int holdMs;
  std::vector<int> serverSees;  // the numbers in the order the server reads them
  std::vector<int> clientSees;  // and the client reads them back
};

// Messages 1, 2 and 3 go to the server, which sends each back as it comes; the fault
// strikes message 2 on its way.
const StrikeCase kStrikeCases[] = {
    {"datagram_passed", RelayProtocol::kDatagrams19, RelayWay::kToServer, RelayAction::kPass, 0, {1, 2, 3}, {1, 2, 3}},
    {"datagram_dropped", RelayProtocol::kDatagrams19, RelayWay::kToServer, RelayAction::kDrop, 0, {1, 3}, {1, 3}},
    {"datagram_dropped_back", RelayProtocol::kDatagrams19, RelayWay::kToClient, RelayAction::kDrop, 0, {1, 2, 3}, {1, 3}},
    {"datagram_held", RelayProtocol::kDatagrams19, RelayWay::kToServer, RelayAction::kHold, 400, {1, 3, 2}, {1, 3, 2}},
    {"datagram_repeated", RelayProtocol::kDatagrams19, RelayWay::kToClient, RelayAction::kRepeat, 0, {1, 2, 3}, {1, 2, 2, 3}},
    {"datagram_swapped", RelayProtocol::kDatagrams19, RelayWay::kToServer, RelayAction::kSwap, 0, {1, 3, 2}, {1, 3, 2}},
    {"frame_dropped", RelayProtocol::kFrames20, RelayWay::kToServer, RelayAction::kDrop, 0, {1, 3}, {1, 3}},
    // A stream keeps its order: what comes behind a held frame waits for it.
    {"frame_held", RelayProtocol::kFrames20, RelayWay::kToClient, RelayAction::kHold, 400, {1, 2, 3}, {1, 2, 3}},
    {"frame_repeated", RelayProtocol::kFrames20, RelayWay::kToServer, RelayAction::kRepeat, 0, {1, 2, 2, 3}, {1, 2, 2, 3}},
    {"frame_swapped_back", RelayProtocol::kFrames20, RelayWay::kToClient, RelayAction::kSwap, 0, {1, 2, 3}, {1, 3, 2}},
};

class FaultRelayStrikeTest : public ::testing::TestWithParam<StrikeCase> {
 protected:
  // The passing case strikes another command than its messages'.
  static RelayAction Used(RelayAction action) { return action == RelayAction::kPass ? RelayAction::kDrop : action; }
};

TEST_P(FaultRelayStrikeTest, StrikesTheChosenMessageOnItsWay) {
  const StrikeCase& c = GetParam();
  FaultRelay relay(c.protocol);
  relay.SetSwapLimitMs(kLongSwapMs);
  std::vector<int> serverSees, clientSees;
  WallClock::time_point sent, secondBack;

  if (c.protocol == RelayProtocol::kDatagrams19) {
    UdpClient server, client;
    ASSERT_TRUE(relay.Start(server.Port()));
    // A rule for another command strikes nothing here.
    relay.Strike({c.way, c.action == RelayAction::kPass ? 9 : 2}, Used(c.action), c.holdMs);
    sent = WallClock::now();
    for (uint16_t n = 1; n <= 3; ++n) client.Send(relay.Port(), Datagram(n));
    while (serverSees.size() < c.serverSees.size()) {
      const auto got = server.Receive(kWait);
      ASSERT_TRUE(got) << "the server read " << serverSees.size() << " of " << c.serverSees.size();
      serverSees.push_back(ReadU16(got->bytes, 0));
      // Back to the relay's side that spoke to the server.
      server.Send(got->port, got->bytes);
    }
    while (clientSees.size() < c.clientSees.size()) {
      const auto got = client.Receive(kWait);
      ASSERT_TRUE(got) << "the client read " << clientSees.size() << " of " << c.clientSees.size();
      EXPECT_EQ(got->port, relay.Port()) << "a reply from another port than the relay's";
      clientSees.push_back(ReadU16(got->bytes, 0));
      if (clientSees.size() == 2) secondBack = WallClock::now();
    }
    EXPECT_FALSE(client.Receive(300)) << "more datagrams than the fault makes";
  } else {
    FrameEcho server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(relay.Start(server.Port()));
    relay.Strike({c.way, 2}, c.action, c.holdMs);
    const int fd = Connect(relay.Port());
    ASSERT_GE(fd, 0);
    sent = WallClock::now();
    for (uint16_t n = 1; n <= 3; ++n) {
      const Bytes frame = Frame(n);
      ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    }
    Bytes in;
    qerno::test::WaitBudget budget{std::chrono::milliseconds(kWait)};
    while (clientSees.size() < c.clientSees.size() && !budget.Spent()) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(budget.NextLook().count())) <= 0) continue;
      uint8_t buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      in.insert(in.end(), buffer, buffer + n);
      while (in.size() >= 16) {
        clientSees.push_back(ReadU16(in, 10));
        if (clientSees.size() == 2) secondBack = WallClock::now();
        in.erase(in.begin(), in.begin() + 16);
      }
    }
    close(fd);
    serverSees = server.Seen();
  }
  EXPECT_EQ(serverSees, c.serverSees);
  EXPECT_EQ(clientSees, c.clientSees);
  if (c.action == RelayAction::kHold && c.protocol == RelayProtocol::kFrames20) {
    // Held on the stream, the second message back comes no sooner than the hold.
    EXPECT_GE(secondBack - sent, std::chrono::milliseconds(c.holdMs));
  }
  EXPECT_EQ(relay.Struck(Used(c.action)), c.action == RelayAction::kPass ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultRelayStrikeTest, ::testing::ValuesIn(kStrikeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The 1.9 data port: the relay carries each connection's request and reply, and a fault
// strikes one of them as a lost, late or repeated message of that exchange.
class FaultRelayExchangeTest : public Site19Test {
 protected:
  void SetUp() override {
    Site19Test::SetUp();
    ASSERT_TRUE(relay_.Start(site_->TcpPort()));
    relay_.SetSwapLimitMs(kLongSwapMs);
  }
  int Asked() const {
    int n = 0;
    for (const ReceivedTcpRequest& r : site_->TcpRequests()) n += r.request.Type == request_.Type ? 1 : 0;
    return n;
  }
  const TcpRequest request_ = Request(21, 3, 0, -40 * 20, 40 * 20);  // twenty day bars of code 3
  FaultRelay relay_{RelayProtocol::kExchanges19};
};

TEST_F(FaultRelayExchangeTest, LosesHoldsAndRepeatsAnExchangesMessages) {
  const Bytes whole = site_->BuildTcpReply(request_, {});
  ASSERT_FALSE(whole.empty());
  struct Case {
    const char* name;
    RelayWay way;
    RelayAction action;
    int asked;       // times the site read the request
    bool answered;   // the client read the whole reply (else the connection ended with none)
  };
  for (const Case& c : {Case{"passed", RelayWay::kToServer, RelayAction::kPass, 1, true},
                        Case{"request dropped", RelayWay::kToServer, RelayAction::kDrop, 0, false},
                        Case{"reply dropped", RelayWay::kToClient, RelayAction::kDrop, 1, false},
                        Case{"request repeated", RelayWay::kToServer, RelayAction::kRepeat, 2, true},
                        Case{"reply held", RelayWay::kToClient, RelayAction::kHold, 1, true}}) {
    SCOPED_TRACE(c.name);
    site_->ClearObservations();
    if (c.action != RelayAction::kPass) relay_.Strike({c.way, request_.Type}, c.action, 400);
    const auto sent = WallClock::now();
    const std::optional<Bytes> reply = TcpExchange(relay_.Port(), request_, {}, kWait);
    ASSERT_TRUE(reply) << "the relay left the connection open";
    EXPECT_EQ(*reply, c.answered ? whole : Bytes{});
    if (c.action == RelayAction::kHold) {
      EXPECT_GE(WallClock::now() - sent, std::chrono::milliseconds(400));
    }
    EXPECT_TRUE(WaitUntil([&] { return Asked() >= c.asked; }, kWait)) << Asked() << " requests";
    EXPECT_EQ(Asked(), c.asked);
  }
}

// Two exchanges: the first's reply waits until the second's has gone to its client.
TEST_F(FaultRelayExchangeTest, SwapsTheRepliesOfTwoExchanges) {
  relay_.Strike({RelayWay::kToClient}, RelayAction::kSwap);
  std::optional<Bytes> first;
  std::atomic<bool> firstDone{false};
  std::thread early([&] {
    first = TcpExchange(relay_.Port(), request_, {}, kLongSwapMs);
    firstDone = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return relay_.Struck(RelayAction::kSwap) == 1; }, kWait));
  EXPECT_TRUE(qerno::test::NothingHappensUntil([&] { return firstDone.load(); }, 300)) << "the swapped reply went alone";
  const TcpRequest other = Request(21, 4, 0, -40 * 20, 40 * 20);
  const std::optional<Bytes> second = TcpExchange(relay_.Port(), other, {}, kWait);
  early.join();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, site_->BuildTcpReply(request_, {}));
  EXPECT_EQ(*second, site_->BuildTcpReply(other, {}));
}

// A share of faults: the same seed strikes the same messages; Clean ends the faults and
// sends at once what a fault still held.
TEST(FaultRelayShareTest, FollowsItsSeedAndCleanLetsGo) {
  const auto run = [](uint32_t seed) {
    UdpClient server, client;
    FaultRelay relay(RelayProtocol::kDatagrams19);
    EXPECT_TRUE(relay.Start(server.Port()));
    relay.StrikeShare(0.5, seed, {RelayAction::kDrop});
    for (uint16_t n = 0; n < 200; ++n) client.Send(relay.Port(), Datagram(n));
    EXPECT_TRUE(WaitUntil([&] { return relay.Messages(RelayWay::kToServer) == 200; }, kWait));
    std::vector<int> dropped;
    for (const RelayEvent& e : relay.Events()) dropped.push_back(e.command);
    return dropped;
  };
  const std::vector<int> dropped = run(11);
  EXPECT_GT(dropped.size(), 60u);
  EXPECT_LT(dropped.size(), 140u);
  EXPECT_EQ(run(11), dropped);
  EXPECT_NE(run(12), dropped);

  UdpClient server, client;
  FaultRelay relay(RelayProtocol::kDatagrams19);
  ASSERT_TRUE(relay.Start(server.Port()));
  relay.SetSwapLimitMs(kLongSwapMs);
  relay.Strike({RelayWay::kToServer, 4}, RelayAction::kSwap);
  relay.StrikeShare(1.0, 5, {RelayAction::kHold}, {}, kLongSwapMs);
  for (uint16_t n = 1; n <= 4; ++n) client.Send(relay.Port(), Datagram(n));
  ASSERT_TRUE(WaitUntil([&] { return relay.Messages(RelayWay::kToServer) == 4; }, kWait));
  EXPECT_FALSE(server.Receive(200)) << "a datagram went before Clean";
  relay.Clean();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(server.Receive(kWait)) << "datagram " << i + 1 << " still held";
  client.Send(relay.Port(), Datagram(5));
  const auto after = server.Receive(kWait);
  ASSERT_TRUE(after);
  EXPECT_EQ(ReadU16(after->bytes, 0), 5);
}

}  // namespace
}  // namespace qerno::peers
