#pragma once
// A minimal protocol 1.9 client for the tests of the simulated site, written from the wire
// formats: a UDP socket that remembers who answered, and one-shot TCP exchanges.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <memory>

#include "peers/site19.h"
#include "peers/site19_wire.h"
#include "support/deadline_scale.h"

namespace qerno::test {}
namespace qerno::peers::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;

constexpr uint32_t kLoopback = 0x7F000001;

// A UDP client socket that remembers who answered.
class UdpClient {
 public:
  UdpClient() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~UdpClient() { close(fd_); }

  void Send(uint16_t port, const Bytes& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(kLoopback);
    to.sin_port = htons(port);
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  void Send(uint16_t port, int16_t command, int16_t session, int32_t value = 0, int32_t param = 0,
            std::vector<uint16_t> codes = {}) {
    UdpRequest r;
    r.Command = command;
    r.Session = session;
    r.Account = 12345;
    r.Password = "secret";
    r.Value = value;
    r.Param = param;
    r.Codes = std::move(codes);
    Send(port, EncodeUdpRequest(r));
  }

  struct Received {
    Bytes bytes;
    uint32_t address = 0;
    uint16_t port = 0;
  };
  std::optional<Received> Receive(int timeoutMs = 1000) {
    qerno::test::WaitBudget budget{std::chrono::milliseconds(timeoutMs)};
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(budget.NextLook().count())) > 0) break;
      if (budget.Spent()) return std::nullopt;
    }
    Received r;
    r.bytes.resize(4096);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = recvfrom(fd_, r.bytes.data(), r.bytes.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return std::nullopt;
    r.bytes.resize(static_cast<size_t>(n));
    r.address = ntohl(from.sin_addr.s_addr);
    r.port = ntohs(from.sin_port);
    return r;
  }

  uint16_t Port() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }

 private:
  int fd_ = -1;
};

struct ReplyHeader {
  uint16_t command, session;
  int32_t value;
  uint8_t result;
};
inline ReplyHeader HeaderOf(const Bytes& b) {
  return {ReadU16(b, 0), ReadU16(b, 2), ReadI32(b, 4), b.size() > 8 ? b[8] : uint8_t{0}};
}

// One TCP request: connect, write the request (and the code list), read until close.
inline std::optional<Bytes> TcpExchange(uint16_t port, const TcpRequest& request, const std::vector<int32_t>& codes = {},
                                 int timeoutMs = 3000) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(kLoopback);
  a.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return std::nullopt;
  }
  Bytes out = EncodeTcpRequest(request);
  ByteWriter w(out);
  for (int32_t c : codes) w.U32BigEndian(static_cast<uint32_t>(c));
  send(fd, out.data(), out.size(), MSG_NOSIGNAL);
  Bytes reply;
  qerno::test::WaitBudget budget{std::chrono::milliseconds(timeoutMs)};
  for (;;) {
    if (budget.Spent()) {
      close(fd);
      return std::nullopt;  // no close within the time: a stalled reply
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(budget.NextLook().count())) <= 0) continue;
    uint8_t buffer[65536];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.insert(reply.end(), buffer, buffer + n);
  }
  close(fd);
  return reply;
}

inline TcpRequest Request(int16_t type, int32_t code = 0, int32_t subArg = 0, int32_t rangeStart = 0, int32_t rangeEnd = 0,
                   bool zlib = false) {
  TcpRequest r;
  r.Type = type;
  r.Account = 12345;
  r.Tag = zlib ? std::string("secrZLIB") : std::string("secret\0\0", 8);
  r.Code = code;
  r.SubArg = subArg;
  r.RangeStart = rangeStart;
  r.RangeEnd = rangeEnd;
  return r;
}

// A Monday afternoon in the session: the site's clock of the tests, whatever the hour of
// the machine's, so that the market has traded and still trades.
inline const double kSiteTestTime = DateTimeFromParts(2026, 12, 14, 14, 0, 0);

// A site started for each test, and a client socket.
class Site19Test : public ::testing::Test {
 protected:
  void SetUp() override { StartSite({}); }
  void StartSite(Site19Options options) {
    if (options.ServerTime == 0) options.ServerTime = kSiteTestTime;
    site_ = std::make_unique<SimulatedSite19>(std::move(options));
    std::string error;
    ASSERT_TRUE(site_->Start(&error)) << error;
  }
  // Logs in and returns the session the site gave.
  uint16_t Login() {
    client_.Send(site_->UdpPort(), 11000, 0, 77, 100);
    auto reply = client_.Receive();
    EXPECT_TRUE(reply);
    return reply ? HeaderOf(reply->bytes).session : 0;
  }

  std::unique_ptr<SimulatedSite19> site_;
  UdpClient client_;
};

}  // namespace qerno::peers::test
