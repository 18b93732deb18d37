#include "platform/udp_socket.h"
#include "support/deadline_scale.h"
#include "support/no_wait.h"
#include "support/wait_events.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qerno::platform {
namespace {

// Runs the event loop until done() or the time is up.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  qerno::test::WaitBudget budget{std::chrono::milliseconds(timeoutMs)};
  QTimer tick;  // wakes the wait below even when no datagram comes
  tick.start(10);
  while (!done() && !budget.Spent()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return done();
}

struct BoundPair {
  UdpSocket a, b;
  std::vector<UdpDatagram> toB;
  BoundPair() {
    EXPECT_TRUE(a.Bind(kIpv4Loopback, 0));
    EXPECT_TRUE(b.Bind(kIpv4Loopback, 0));
    b.SetReceiveHandler([this](const UdpDatagram& d) { toB.push_back(d); });
  }
  Ipv4Endpoint B() const { return {kIpv4Loopback, b.LocalPort()}; }
};

TEST(UdpSocketTest, DeliversEveryDatagramWholeWithItsSender) {
  BoundPair pair;
  ASSERT_TRUE(pair.a.IsBound());
  ASSERT_NE(pair.a.LocalPort(), 0);
  // Sizes around the 1,024-byte limit the channel applies: the socket passes each whole,
  // with its true length, so the caller can tell an oversized one.
  const size_t sizes[] = {0, 1, 10, 1024, 1025, 4000, 60000};
  for (size_t size : sizes) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + size);
    ASSERT_TRUE(pair.a.SendTo(pair.B(), bytes)) << size;
  }
  ASSERT_TRUE(WaitUntil([&] { return pair.toB.size() == std::size(sizes); }, 15000));
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const UdpDatagram& d = pair.toB[i];
    EXPECT_EQ(d.bytes.size(), sizes[i]);
    EXPECT_EQ(d.from, (Ipv4Endpoint{kIpv4Loopback, pair.a.LocalPort()}));
    if (sizes[i] > 0) {
      EXPECT_EQ(static_cast<uint8_t>(d.bytes.back()), static_cast<uint8_t>((sizes[i] - 1) * 7 + sizes[i]));
    }
  }
}

TEST(UdpSocketTest, AFloodSlowerToHandleThanToSendLeavesTheEventLoopTurning) {
  BoundPair pair;
  constexpr int kSent = 60;
  std::vector<int> order;
  int deliveredWhenPostedCallRan = -1;
  // Each datagram takes 2 ms to handle, the whole flood 120 ms; the first posts a call,
  // which must run while most of the flood still waits in the socket.
  pair.b.SetReceiveHandler([&](const UdpDatagram& d) {
    if (order.empty()) {
      QTimer::singleShot(0, [&] { deliveredWhenPostedCallRan = static_cast<int>(order.size()); });
    }
    order.push_back(static_cast<uint8_t>(d.bytes[0]));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  for (int i = 0; i < kSent; ++i) ASSERT_TRUE(pair.a.SendTo(pair.B(), std::string(1, static_cast<char>(i))));
  ASSERT_TRUE(WaitUntil([&] { return order.size() == static_cast<size_t>(kSent); }, 15000))
      << "the socket stopped delivering after " << order.size();
  EXPECT_GE(deliveredWhenPostedCallRan, 1);
  EXPECT_LT(deliveredWhenPostedCallRan, kSent / 2) << "the posted call waited for the flood";
  // Every datagram once, in the order sent: the turns lose and repeat nothing.
  for (int i = 0; i < kSent; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

// The bytes waiting in the receive queue of the loopback UDP socket bound to `port`, as the
// kernel lists them; -1 when it lists none.
long QueuedBytes(uint16_t port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const size_t colon = local.find(':');
    if (colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
    const size_t split = queues.find(':');
    return split == std::string::npos ? -1 : std::stol(queues.substr(split + 1), nullptr, 16);
  }
  return -1;
}

TEST(UdpSocketTest, HandlerMayCloseOrDestroyTheSocket) {
  for (bool destroy : {false, true}) {
    UdpSocket sender;
    ASSERT_TRUE(sender.Bind(kIpv4Loopback, 0));
    auto receiver = std::make_unique<UdpSocket>();
    ASSERT_TRUE(receiver->Bind(kIpv4Loopback, 0));
    const uint16_t port = receiver->LocalPort();
    Ipv4Endpoint to{kIpv4Loopback, port};
    int calls = 0;
    receiver->SetReceiveHandler([&](const UdpDatagram&) {
      ++calls;
      if (destroy) {
        receiver.reset();
      } else {
        receiver->Close();
      }
    });
    // Several datagrams queued before the first is handled: the handler runs in this
    // thread's event loop, which runs only once they wait in the socket (the second and the
    // third hold as many bytes there as the first).
    ASSERT_TRUE(sender.SendTo(to, "x"));
    ASSERT_TRUE(qerno::test::WaitUntil([&] { return QueuedBytes(port) > 0; }, 15000)) << "not queued";
    const long one = QueuedBytes(port);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(sender.SendTo(to, "x"));
    ASSERT_TRUE(qerno::test::WaitUntil([&] { return QueuedBytes(port) >= 3 * one; }, 15000)) << "not queued";
    EXPECT_TRUE(WaitUntil([&] { return calls > 0; }, 15000)) << "no datagram handled";
    // Nothing more is delivered.
    EXPECT_TRUE(qerno::test::NothingHappensWithin([&] { return calls > 1; }, 100)) << (destroy ? "destroy" : "close");
    if (!destroy) {
      EXPECT_FALSE(receiver->IsBound());
      EXPECT_FALSE(receiver->SendTo(to, "x"));
    }
  }
}

TEST(UdpSocketTest, RefusesWhatItCannotDo) {
  UdpSocket unbound;
  EXPECT_FALSE(unbound.IsBound());
  EXPECT_EQ(unbound.LocalPort(), 0);
  EXPECT_FALSE(unbound.SendTo({kIpv4Loopback, 9}, "x"));
  UdpSocket first, second;
  ASSERT_TRUE(first.Bind(kIpv4Loopback, 0));
  EXPECT_FALSE(first.SendTo({kIpv4Loopback, 0}, "x"));
  // A port that is taken is not shared.
  NetResult taken = second.Bind(kIpv4Loopback, first.LocalPort());
  EXPECT_FALSE(taken);
  EXPECT_FALSE(taken.error.empty());
  // Binding again moves the socket.
  uint16_t before = first.LocalPort();
  ASSERT_TRUE(first.Bind(kIpv4Loopback, 0));
  EXPECT_NE(first.LocalPort(), before);
}

// A plain socket on 127.0.0.1 for the blocking query's far side.
struct RawUdp {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  uint16_t port = 0;
  RawUdp() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~RawUdp() { ::close(fd); }
  // Waits for one datagram; returns its sender.
  sockaddr_in Receive(std::string& bytes) {
    char buffer[2048];
    sockaddr_in from{};
    socklen_t n = sizeof from;
    timeval tv{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &n);
    bytes.assign(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    return from;
  }
  void Send(const sockaddr_in& to, std::string_view bytes) {
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
};

TEST(UdpSocketTest, QueryTakesTheReplyOnlyFromTheAddressAsked) {
  RawUdp server, stranger;
  std::string asked;
  std::thread responder([&] {
    sockaddr_in client = server.Receive(asked);
    stranger.Send(client, "9;10.0.0.66;");  // another port on the same host
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    server.Send(client, "0;192.0.2.10:1324;");
  });
  auto reply = UdpQuery({kIpv4Loopback, server.port}, "0;site", 3000);
  responder.join();
  EXPECT_EQ(asked, "0;site");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->bytes, "0;192.0.2.10:1324;");
  EXPECT_EQ(reply->from, (Ipv4Endpoint{kIpv4Loopback, server.port}));
}

TEST(UdpSocketTest, QueryWithoutReplyEndsAtItsTimeout) {
  RawUdp silent;
  qerno::test::WallTimer took;
  EXPECT_FALSE(UdpQuery({kIpv4Loopback, silent.port}, "0;site", 200).has_value());
  EXPECT_GE(took.Elapsed().count(), 150);
  EXPECT_TRUE(took.DidNotWait());
}

}  // namespace
}  // namespace qerno::platform
