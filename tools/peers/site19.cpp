#include "site19.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "site19_market.h"

namespace qerno::peers {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWrongLoopbackAddress = 0x7F000002;  // 127.0.0.2
constexpr size_t kMaxRequestCodes = 10001;
constexpr size_t kReceiveBufferBytes = 65536;
constexpr int kShortDatagramBytes = 5;
constexpr size_t kOversizedDatagramBytes = 1025;
constexpr size_t kMaxObserved = 10000;
constexpr size_t kMaxOpenConnections = 64;

template <typename T>
void Keep(std::deque<T>& log, T entry) {
  log.push_back(std::move(entry));
  if (log.size() > kMaxObserved) log.pop_front();
}

sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(port);
  return a;
}

uint16_t LocalPortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

int BindUdp(uint32_t address, uint16_t port, std::string* error) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    if (error) *error = std::string("udp socket: ") + std::strerror(errno);
    return -1;
  }
  const sockaddr_in a = MakeAddress(address, port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    if (error) *error = std::string("udp bind: ") + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

int ListenTcp(uint32_t address, uint16_t port, std::string* error) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    if (error) *error = std::string("tcp socket: ") + std::strerror(errno);
    return -1;
  }
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in a = MakeAddress(address, port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(fd, 32) != 0) {
    if (error) *error = std::string("tcp bind/listen: ") + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The range rules of the history requests: a negative start counts back from the end of
// the server's file, the end is a length; 0..0 is the whole file.
Bytes SliceRange(const Bytes& all, int32_t rangeStart, int32_t rangeEnd) {
  if (rangeStart == 0 && rangeEnd == 0) return all;
  const int64_t size = static_cast<int64_t>(all.size());
  int64_t from = rangeStart < 0 ? std::max<int64_t>(0, size + rangeStart) : std::min<int64_t>(size, rangeStart);
  const int64_t length = rangeEnd > 0 ? rangeEnd : size;
  const int64_t to = std::min(size, from + length);
  if (from >= to) return {};
  return Bytes(all.begin() + from, all.begin() + to);
}

}  // namespace

struct SimulatedSite19::State {
  mutable std::mutex mutex;
  SiteMarket market;

  // Sockets; written by Start/Stop and the I/O thread only.
  int udp = -1;
  int udpWrongPort = -1;
  int udpWrongAddress = -1;
  int listener = -1;
  int wake = -1;  // eventfd: wakes the poll loops
  uint16_t udpPort = 0;
  uint16_t tcpPort = 0;
  std::atomic<bool> running{false};
  std::atomic<bool> stopping{false};
  std::thread io;

  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::list<Connection> connections;  // guarded by connectionsMutex
  std::mutex connectionsMutex;

  // Script.
  std::deque<uint8_t> loginResults;
  uint8_t defaultLoginResult = 0;
  int32_t loginValue = 0;
  std::string loginTextGbk;
  uint16_t nextSession = 1;
  bool sessionsForgotten = false;
  UdpFault udpFault = UdpFault::kNone;
  int udpFaultCommand = -1;
  TcpFault tcpFault = TcpFault::kNone;
  int tcpFaultType = -1;
  bool refusing = false;  // the listener is closed for kRefuse
  double serverTime = 0;
  double codeTableDate = 0;
  bool live = false;
  int liveRate = 0;

  // Session.
  uint16_t session = 0;
  bool loggedIn = false;
  sockaddr_in client{};
  bool haveClient = false;
  uint16_t batchTag = 0;
  int32_t batchSequence = 0;
  double liveBudget = 0;
  Clock::time_point lastLiveTick = Clock::now();
  std::mt19937 random{1324};

  // Observations.
  // The logs keep the newest kMaxObserved entries, so a long demo does not grow without
  // bound; the counts are kept apart and never drop.
  std::deque<ReceivedDatagram> datagrams;
  std::map<int, int> commandCounts;
  std::vector<uint16_t> subscriptions;
  int quoteMode = -1;
  std::deque<int32_t> acks;
  std::deque<ReceivedTcpRequest> tcpRequests;
  int tcpConnections = 0;

  explicit State(int codeCount) : market(codeCount) {}
};

SimulatedSite19::SimulatedSite19(Site19Options options)
    : options_(std::move(options)), state_(std::make_unique<State>(options_.CodeCount)) {
  state_->serverTime = options_.ServerTime;
  state_->codeTableDate = options_.CodeTableDate;
  state_->live = options_.Live;
  state_->liveRate = options_.LiveRate;
}

SimulatedSite19::~SimulatedSite19() { Stop(); }

// The I/O side lives in a few free functions over State; they run with the mutex held
// unless said otherwise.
namespace {

double ServerNowLocked(double fixed) { return fixed != 0 ? fixed : LocalDateTimeNow(); }

}  // namespace

namespace detail19 {

using State = SimulatedSite19::State;

void SendFrom(int fd, const sockaddr_in& to, const Bytes& bytes) {
  if (fd < 0) return;
  sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Sends one reply of the site through the scripted datagram faults.
void Reply(State& s, const sockaddr_in& to, uint16_t command, Bytes bytes) {
  const UdpFault fault = (s.udpFaultCommand < 0 || s.udpFaultCommand == command) ? s.udpFault : UdpFault::kNone;
  switch (fault) {
    case UdpFault::kSilence:
      return;
    case UdpFault::kShortDatagram:
      bytes.resize(std::min<size_t>(bytes.size(), kShortDatagramBytes));
      break;
    case UdpFault::kOversizedDatagram:
      if (bytes.size() < kOversizedDatagramBytes) bytes.resize(kOversizedDatagramBytes, 0);
      break;
    case UdpFault::kWrongPort:
      SendFrom(s.udpWrongPort, to, bytes);
      return;
    case UdpFault::kWrongAddress:
      SendFrom(s.udpWrongAddress, to, bytes);
      return;
    default:
      break;
  }
  SendFrom(s.udp, to, bytes);
}

void SendServerInfo(State& s, const sockaddr_in& to, const UdpRequest& request, size_t blockBytes) {
  const Bytes info = EncodeServerInfo(1302, s.codeTableDate, ServerNowLocked(s.serverTime));
  const uint16_t session = s.session;
  const UdpFault fault =
      (s.udpFaultCommand < 0 || s.udpFaultCommand == 998) ? s.udpFault : UdpFault::kNone;
  if (fault == UdpFault::kServerInfoBadOffset) {
    Reply(s, to, 998, EncodeFileBlock(998, session, 0, -4, kServerInfoBytes, info));
    return;
  }
  if (fault == UdpFault::kServerInfoOverrun) {
    Reply(s, to, 998, EncodeFileBlock(998, session, 0, 10, kServerInfoBytes, info));
    return;
  }
  if (fault == UdpFault::kServerInfoLengthBeyondDatagram) {
    Bytes bytes = EncodeFileBlock(998, session, 0, 0, kServerInfoBytes, info);
    bytes[kReplyHeaderBytes + 8] = 200;  // Length low byte: 200 claimed, 20 present
    bytes[kReplyHeaderBytes + 9] = 0;
    Reply(s, to, 998, std::move(bytes));
    return;
  }
  // The next block starts where the client says; anything outside the record restarts.
  size_t offset = request.Param > 0 && static_cast<size_t>(request.Param) < info.size()
                      ? static_cast<size_t>(request.Param)
                      : 0;
  const size_t length = std::min(std::max<size_t>(1, blockBytes), info.size() - offset);
  Reply(s, to, 998,
        EncodeFileBlock(998, session, 1, static_cast<int32_t>(offset), static_cast<uint32_t>(info.size()),
                        std::span<const uint8_t>(info.data() + offset, length)));
}

// A list of records pushed as file blocks of at most 1,024-byte datagrams.
void SendRecordBlocks(State& s, const sockaddr_in& to, uint16_t command, const Bytes& file) {
  constexpr size_t kBlockData = kMaxDatagramBytes - kReplyHeaderBytes - kServerInfoBlockHeaderBytes;
  size_t offset = 0;
  do {
    const size_t length = std::min(kBlockData, file.size() - offset);
    Reply(s, to, command,
          EncodeFileBlock(command, s.session, 0, static_cast<int32_t>(offset), static_cast<uint32_t>(file.size()),
                          std::span<const uint8_t>(file.data() + offset, length)));
    offset += length;
  } while (offset < file.size());
}

std::vector<uint16_t> ValidCodes(const std::vector<uint16_t>& list) {
  std::vector<uint16_t> codes;
  for (uint16_t c : list) {
    if (c != 0xFFFF) codes.push_back(c);
  }
  return codes;
}

void HandleDatagram(State& s, const Site19Options& options, const sockaddr_in& from, const uint8_t* data,
                    size_t size) {
  ReceivedDatagram seen;
  seen.bytes.assign(data, data + size);
  seen.fromAddress = ntohl(from.sin_addr.s_addr);
  seen.fromPort = ntohs(from.sin_port);
  seen.request = ParseUdpRequest(seen.bytes);
  if (seen.request) ++s.commandCounts[seen.request->Command];
  const std::optional<UdpRequest> parsed = seen.request;
  Keep(s.datagrams, std::move(seen));
  if (!parsed) return;
  const UdpRequest& r = *parsed;
  const uint16_t command = static_cast<uint16_t>(r.Command);
  const bool knownSession = s.loggedIn && static_cast<uint16_t>(r.Session) == s.session;
  if (knownSession) {
    s.client = from;
    s.haveClient = true;
  }

  switch (command) {
    case 11000: {
      uint8_t result = s.defaultLoginResult;
      if (!s.loginResults.empty()) {
        result = s.loginResults.front();
        s.loginResults.pop_front();
      }
      uint16_t session = 0;
      if (result == 0) {
        session = s.nextSession;
        s.nextSession = s.nextSession >= 65000 ? 1 : static_cast<uint16_t>(s.nextSession + 1);
        if (session != 0) {
          s.session = session;
          s.loggedIn = true;
          s.sessionsForgotten = false;
          s.client = from;
          s.haveClient = true;
        }
      }
      Bytes reply = EncodeReplyHeader(11000, session, s.loginValue, result);
      if (!s.loginTextGbk.empty()) {
        reply.insert(reply.end(), s.loginTextGbk.begin(), s.loginTextGbk.end());
        reply.push_back(0);
      }
      Reply(s, from, command, std::move(reply));
      break;
    }
    case 10001: {
      // A session the site does not know is answered with a session number above 65,000,
      // which tells the client to log in again.
      const uint16_t session = knownSession && !s.sessionsForgotten ? s.session : 65535;
      Reply(s, from, command, EncodeReplyHeader(10001, session, 0, 0));
      break;
    }
    case 10000:
      if (knownSession) {
        s.loggedIn = false;
        s.session = 0;
      }
      break;
    case 998:
      SendServerInfo(s, from, r, options.ServerInfoBlockBytes);
      break;
    case 211:
      s.quoteMode = r.Value;
      Reply(s, from, command, EncodeReplyHeader(211, s.session, 0, 0));
      break;
    case 200:
      if (!r.Codes.empty()) s.subscriptions = ValidCodes(r.Codes);
      Reply(s, from, command, EncodeReplyHeader(200, s.session, 0, 0));
      break;
    case 52:
    case 54:
    case 56: {
      if (r.Codes.empty()) break;
      s.subscriptions = ValidCodes(r.Codes);
      Bytes file;
      for (uint16_t code : s.subscriptions) {
        if (!s.market.Valid(code)) continue;
        const Bytes record = command == 56 ? s.market.DepthRecord(code, 0) : s.market.QuoteRecord(code);
        file.insert(file.end(), record.begin(), record.end());
      }
      SendRecordBlocks(s, from, command, file);
      break;
    }
    case 1:
    case 10:
    case 111:
      Keep(s.acks, r.Param);
      break;
    default:
      break;
  }
}

void PushLive(State& s) {
  const Clock::time_point now = Clock::now();
  const double seconds = std::chrono::duration<double>(now - s.lastLiveTick).count();
  s.lastLiveTick = now;
  if (!s.live || !s.loggedIn || !s.haveClient || s.liveRate <= 0) {
    s.liveBudget = 0;
    return;
  }
  s.liveBudget = std::min(s.liveBudget + seconds * s.liveRate, static_cast<double>(s.liveRate));
  if (s.liveBudget < 1) return;
  const DateTimeParts clock = SplitDateTime(ServerNowLocked(s.serverTime));
  const uint16_t minute = TradeMinuteOf(clock.Hour, clock.Minute);
  std::vector<QuoteItem> items;
  const int maxPlainCode = std::min(s.market.Count() - 1, 1002);
  std::uniform_int_distribution<int> pick(0, 99);
  // Bounded: subscribed codes the table does not hold produce nothing.
  for (int attempt = 0; attempt < 10000 && static_cast<double>(items.size()) < s.liveBudget; ++attempt) {
    int code = -1;  // never 0: the client skips items of code 0
    // Mostly the subscribed codes; now and then any low code, which the client applies
    // without a subscription, so a whole quote table stays alive.
    if (!s.subscriptions.empty() && pick(s.random) < 80) {
      code = s.subscriptions[std::uniform_int_distribution<size_t>(0, s.subscriptions.size() - 1)(s.random)];
    } else if (maxPlainCode >= 1) {
      code = std::uniform_int_distribution<int>(1, maxPlainCode)(s.random);
    }
    if (code > 0) s.market.Step(code, minute, items);
  }
  s.liveBudget -= static_cast<double>(items.size());
  const size_t perBatch = MaxBatchItems(1);
  for (size_t i = 0; i < items.size(); i += perBatch) {
    const size_t n = std::min(perBatch, items.size() - i);
    ++s.batchTag;
    ++s.batchSequence;
    Reply(s, s.client, 1,
          EncodeBatch(1, s.session, s.batchTag, s.batchSequence, std::span<const QuoteItem>(items.data() + i, n)));
  }
}

}  // namespace detail19

namespace {

// Reads exactly `size` bytes within the deadline; false on close, error, time-out or stop.
bool ReadExactly(int fd, int wake, uint8_t* out, size_t size, Clock::time_point deadline) {
  size_t got = 0;
  while (got < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int rc = poll(fds, 2, static_cast<int>(std::min<int64_t>(left, 1000)));
    if (rc < 0 && errno != EINTR) return false;
    if (fds[1].revents) return false;
    if (rc <= 0 || !fds[0].revents) continue;
    const ssize_t n = recv(fd, out + got, size - got, 0);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

// Writes all bytes; false when the peer went away or the site stops.
bool WriteAll(int fd, int wake, const uint8_t* data, size_t size, const std::atomic<bool>& stopping) {
  size_t sent = 0;
  while (sent < size) {
    if (stopping) return false;
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
    const int rc = poll(fds, 2, 1000);
    if (rc < 0 && errno != EINTR) return false;
    if (fds[1].revents) return false;
    if (rc <= 0 || !fds[0].revents) continue;
    if (fds[0].revents & (POLLERR | POLLHUP)) return false;
    const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Waits until the client closes or the site stops.
void WaitForCloseOrStop(int fd, int wake) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int rc = poll(fds, 2, 1000);
    if (rc < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    if (rc > 0 && fds[0].revents) {
      uint8_t scratch[256];
      const ssize_t n = recv(fd, scratch, sizeof scratch, 0);
      if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) return;
    }
  }
}

}  // namespace

bool SimulatedSite19::Start(std::string* error) {
  State& s = *state_;
  if (s.running) return true;
  s.stopping = false;
  // A restarted site listens on the ports it had, like a server that comes back.
  const uint16_t udpPort = s.udpPort != 0 ? s.udpPort : options_.UdpPort;
  const uint16_t tcpPort = s.tcpPort != 0 ? s.tcpPort : options_.TcpPort;
  s.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  s.udp = BindUdp(options_.BindAddress, udpPort, error);
  if (s.udp >= 0) s.udpPort = LocalPortOf(s.udp);
  s.listener = s.udp >= 0 ? ListenTcp(options_.BindAddress, tcpPort, error) : -1;
  if (s.wake < 0 || s.udp < 0 || s.listener < 0) {
    CloseFd(s.udp);
    CloseFd(s.listener);
    CloseFd(s.wake);
    return false;
  }
  s.tcpPort = LocalPortOf(s.listener);
  {
    std::lock_guard lock(s.mutex);
    if (s.tcpFault == TcpFault::kRefuse) CloseFd(s.listener);
  }
  s.udpWrongPort = BindUdp(options_.BindAddress, 0, nullptr);
  // Same port on another loopback address where possible, so only the address differs.
  s.udpWrongAddress = BindUdp(kWrongLoopbackAddress, s.udpPort, nullptr);
  if (s.udpWrongAddress < 0) s.udpWrongAddress = BindUdp(kWrongLoopbackAddress, 0, nullptr);
  s.running = true;
  s.lastLiveTick = Clock::now();

  s.io = std::thread([this] {
    State& st = *state_;
    std::vector<uint8_t> buffer(kReceiveBufferBytes);
    while (!st.stopping) {
      // Reap finished connection threads.
      {
        std::lock_guard lock(st.connectionsMutex);
        for (auto it = st.connections.begin(); it != st.connections.end();) {
          if (it->done) {
            it->thread.join();
            CloseFd(it->fd);
            it = st.connections.erase(it);
          } else {
            ++it;
          }
        }
      }
      int listener;
      {
        std::lock_guard lock(st.mutex);
        // Refusal closes the listener; lifting it listens on the same port again.
        const bool refuse = st.tcpFault == TcpFault::kRefuse;
        if (refuse && st.listener >= 0) CloseFd(st.listener);
        if (!refuse && st.listener < 0) st.listener = ListenTcp(options_.BindAddress, st.tcpPort, nullptr);
        listener = st.listener;
      }
      pollfd fds[3] = {{st.wake, POLLIN, 0}, {st.udp, POLLIN, 0}, {listener, POLLIN, 0}};
      const int rc = poll(fds, listener >= 0 ? 3 : 2, 20);
      if (rc < 0 && errno != EINTR) break;
      if (st.stopping) break;
      if (rc > 0 && fds[0].revents) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t n = read(st.wake, &count, sizeof count);
      }
      if (rc > 0 && fds[1].revents) {
        for (int i = 0; i < 64; ++i) {
          sockaddr_in from{};
          socklen_t fromLen = sizeof from;
          const ssize_t n = recvfrom(st.udp, buffer.data(), buffer.size(), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
          if (n < 0) break;
          const size_t size = std::min(static_cast<size_t>(n), buffer.size());
          std::lock_guard lock(st.mutex);
          detail19::HandleDatagram(st, options_, from, buffer.data(), size);
        }
      }
      if (rc > 0 && listener >= 0 && fds[2].revents) {
        for (;;) {
          const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
          if (fd < 0) break;
          const int one = 1;
          setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          {
            std::lock_guard lock(st.mutex);
            ++st.tcpConnections;
          }
          std::lock_guard lock(st.connectionsMutex);
          if (st.connections.size() >= kMaxOpenConnections) {
            close(fd);
            continue;
          }
          st.connections.emplace_back();
          State::Connection& c = st.connections.back();
          c.fd = fd;
          c.thread = std::thread([this, &c, fd] {
            ServeConnection(fd);
            c.done = true;
          });
        }
      }
      std::lock_guard lock(st.mutex);
      detail19::PushLive(st);
    }
  });
  return true;
}

void SimulatedSite19::Stop() {
  State& s = *state_;
  if (!s.running) return;
  s.stopping = true;
  if (s.wake >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(s.wake, &one, sizeof one);
  }
  if (s.io.joinable()) s.io.join();
  {
    std::lock_guard lock(s.connectionsMutex);
    for (State::Connection& c : s.connections) shutdown(c.fd, SHUT_RDWR);
    for (State::Connection& c : s.connections) {
      if (c.thread.joinable()) c.thread.join();
      CloseFd(c.fd);
    }
    s.connections.clear();
  }
  std::lock_guard lock(s.mutex);
  CloseFd(s.udp);
  CloseFd(s.udpWrongPort);
  CloseFd(s.udpWrongAddress);
  CloseFd(s.listener);
  CloseFd(s.wake);
  // A stopped site forgets its session: after a restart heartbeats say so.
  s.loggedIn = false;
  s.session = 0;
  s.running = false;
}

void SimulatedSite19::ServeConnection(int fd) {
  State& s = *state_;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options_.TcpReadTimeoutMs);
  uint8_t header[kTcpRequestBytes];
  if (!ReadExactly(fd, s.wake, header, sizeof header, deadline)) {
    shutdown(fd, SHUT_RDWR);
    return;
  }
  ReceivedTcpRequest seen;
  seen.request = *ParseTcpRequest(header);
  // In NewMode request 52 is followed by its codes, one 32-bit number in network order
  // each, as many as the header's RangeEnd says (capped: the count comes from outside).
  if (options_.NewMode && seen.request.Type == 52 && seen.request.RangeEnd > 0) {
    const size_t count = std::min<size_t>(static_cast<size_t>(seen.request.RangeEnd), kMaxRequestCodes);
    std::vector<uint8_t> list(count * 4);
    if (!ReadExactly(fd, s.wake, list.data(), list.size(), deadline)) {
      shutdown(fd, SHUT_RDWR);
      return;
    }
    for (size_t i = 0; i < count; ++i) {
      seen.codes.push_back(static_cast<int32_t>((static_cast<uint32_t>(list[4 * i]) << 24) |
                                                (static_cast<uint32_t>(list[4 * i + 1]) << 16) |
                                                (static_cast<uint32_t>(list[4 * i + 2]) << 8) | list[4 * i + 3]));
    }
  }

  TcpFault fault;
  bool zlib;
  {
    std::lock_guard lock(s.mutex);
    fault = (s.tcpFaultType < 0 || s.tcpFaultType == seen.request.Type) ? s.tcpFault : TcpFault::kNone;
    zlib = options_.Zlib;
  }
  Bytes reply = BuildTcpReply(seen.request, seen.codes);
  seen.replyBytes = reply.size();

  const bool corrupt = fault == TcpFault::kCorruptZlib || fault == TcpFault::kOversizedRawSize;
  if (!reply.empty() && ((zlib && seen.request.WantsZlib()) || corrupt)) {
    reply = PackZlibReply(reply);
    seen.packed = true;
    if (fault == TcpFault::kCorruptZlib && reply.size() > kZlibTrailerBytes + 4) {
      // Damage the deflate data behind the two-byte stream header; the trailer stays.
      for (size_t i = 2; i < reply.size() - kZlibTrailerBytes; ++i) reply[i] ^= 0x5A;
    }
    if (fault == TcpFault::kOversizedRawSize) {
      const size_t at = reply.size() - 4;
      reply[at] = 0xF0;
      reply[at + 1] = 0xFF;
      reply[at + 2] = 0xFF;
      reply[at + 3] = 0xFF;
    }
  }
  {
    std::lock_guard lock(s.mutex);
    Keep(s.tcpRequests, seen);
  }

  switch (fault) {
    case TcpFault::kCloseEmpty:
      shutdown(fd, SHUT_RDWR);
      return;
    case TcpFault::kStall:
      WaitForCloseOrStop(fd, s.wake);
      shutdown(fd, SHUT_RDWR);
      return;
    default:
      break;
  }

  Bytes framed;
  if (options_.NewMode) {
    ByteWriter w(framed);
    uint32_t length = static_cast<uint32_t>(reply.size());
    if (fault == TcpFault::kOversizedLength) length = 0x7FFFFFF0u;
    if (fault == TcpFault::kShortLength) length += 100;
    w.U32BigEndian(length);
  }
  framed.insert(framed.end(), reply.begin(), reply.end());

  if (fault == TcpFault::kTrickle) {
    for (size_t i = 0; i < framed.size() && !s.stopping; ++i) {
      if (!WriteAll(fd, s.wake, &framed[i], 1, s.stopping)) break;
      pollfd fds[2] = {{fd, POLLIN, 0}, {s.wake, POLLIN, 0}};
      // Also notices a client that gave up and closed.
      if (poll(fds, 2, options_.TrickleIntervalMs) > 0) {
        if (fds[1].revents) break;
        uint8_t scratch[64];
        if (recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) == 0) break;
      }
    }
  } else {
    WriteAll(fd, s.wake, framed.data(), framed.size(), s.stopping);
  }
  // Close-delimited replies end with the close; the length-first ones close as well.
  shutdown(fd, SHUT_WR);
  {
    // Give the client a moment to read before the socket goes; a client that closes first
    // ends this at once.
    pollfd fds[2] = {{fd, POLLIN, 0}, {s.wake, POLLIN, 0}};
    poll(fds, 2, 200);
  }
}

Bytes SimulatedSite19::BuildTcpReply(const TcpRequest& r, std::span<const int32_t> codes) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  const double now = ServerNowLocked(s.serverTime);
  const int code = r.Code;
  switch (r.Type) {
    case 20202: {
      Bytes out;
      ByteWriter(out).U16(options_.AdvertisedUdpPort != 0 ? options_.AdvertisedUdpPort : s.udpPort);
      return out;
    }
    case 14000:
      return EncodeSystemTime(now);
    case 1000:
      return s.market.CodeTableFile();
    case 151: {
      const std::string text = ToGbk(options_.LoginNotice);
      return Bytes(text.begin(), text.end());
    }
    case 52: {
      std::vector<uint16_t> list;
      if (options_.NewMode) {
        for (int32_t c : codes) {
          if (c >= 0 && c <= 10000) list.push_back(static_cast<uint16_t>(c));
        }
        s.subscriptions = list;
      } else {
        list = s.subscriptions;
      }
      Bytes out;
      for (uint16_t c : list) {
        if (!s.market.Valid(c)) continue;
        const Bytes record = s.market.QuoteRecord(c);
        out.insert(out.end(), record.begin(), record.end());
      }
      return out;
    }
    case 53:
      return s.market.PrevSettlements();
    case 55: {
      // The ten busiest instruments.
      std::vector<int> order;
      for (int c = 0; c < s.market.Count(); ++c) {
        if (s.market.Valid(c)) order.push_back(c);
      }
      std::partial_sort(order.begin(), order.begin() + std::min<size_t>(10, order.size()), order.end(),
                        [&](int a, int b) { return s.market.Quote(a).Volume > s.market.Quote(b).Volume; });
      order.resize(std::min<size_t>(10, order.size()));
      Bytes out;
      for (int c : order) {
        const Bytes record = s.market.QuoteRecord(c);
        out.insert(out.end(), record.begin(), record.end());
      }
      return out;
    }
    case 14: {
      // A whole day of ticks, one every 10 seconds.
      const Bytes all = s.market.Ticks(code, now, 6 * 1440);
      if (r.SubArg == 2) {
        // Full download: the client says how many bytes it holds already.
        return SliceRange(all, std::max(0, r.RangeStart), r.RangeEnd > 0 ? r.RangeEnd : 0);
      }
      if (r.SubArg == 0 && r.RangeStart != 0) {
        // Resumed: the ticks after the client's last key.
        Bytes out;
        const uint32_t after = static_cast<uint32_t>(r.RangeStart);
        const size_t limit = r.RangeEnd > 0 ? static_cast<size_t>(r.RangeEnd) : SIZE_MAX;
        for (size_t at = 0; at + kTickRecordBytes <= all.size(); at += kTickRecordBytes) {
          if (ReadU32(all, at) <= after) continue;
          if (out.size() / kTickRecordBytes >= limit) break;
          out.insert(out.end(), all.begin() + static_cast<std::ptrdiff_t>(at),
                     all.begin() + static_cast<std::ptrdiff_t>(at + kTickRecordBytes));
        }
        return out;
      }
      if (r.RangeEnd > 0 && static_cast<size_t>(r.RangeEnd) * kTickRecordBytes < all.size()) {
        return Bytes(all.end() - static_cast<std::ptrdiff_t>(static_cast<size_t>(r.RangeEnd) * kTickRecordBytes),
                     all.end());
      }
      return all;
    }
    case 15:
    case 16:
    case 19:
      return SliceRange(s.market.Trades(code, now), r.RangeStart, r.RangeEnd);
    case 18: {
      // The period in 2-second steps; whole minutes per bar.
      const int minutes = std::clamp(r.SubArg / 30, 1, 240);
      const int count = r.RangeEnd > 0 ? std::min(r.RangeEnd / static_cast<int>(kBarBytes), 3000) : 600;
      return s.market.MinuteBars(code, now, minutes, std::max(count, 1));
    }
    case 20:
      return SliceRange(s.market.MinuteBars(code, now, 1, 3000), r.RangeStart, r.RangeEnd);
    case 21:
      return SliceRange(s.market.DayBars(code, now, 600), r.RangeStart, r.RangeEnd);
    case 22:
      return SliceRange(s.market.MinuteBars(code, now, 5, 3000), r.RangeStart, r.RangeEnd);
    case 100: {
      const std::string text = ToGbk("001 交易所公告: 模拟站点今日正常交易\r\n002 市场快讯: 行情由模拟站点生成\r\n");
      return Bytes(text.begin(), text.end());
    }
    case 101: {
      const std::string text = ToGbk("本条新闻由模拟站点生成，编号 " + std::to_string(code) + "。\r\n");
      return Bytes(text.begin(), text.end());
    }
    default:
      return {};
  }
}

Bytes SimulatedSite19::CodeTableFile() const {
  std::lock_guard lock(state_->mutex);
  return state_->market.CodeTableFile();
}

bool SimulatedSite19::Running() const { return state_->running; }
uint16_t SimulatedSite19::UdpPort() const { return state_->udpPort; }
uint16_t SimulatedSite19::TcpPort() const { return state_->tcpPort; }

void SimulatedSite19::ScriptLoginResults(std::vector<uint8_t> results) {
  std::lock_guard lock(state_->mutex);
  state_->loginResults.assign(results.begin(), results.end());
}

void SimulatedSite19::SetDefaultLoginResult(uint8_t result) {
  std::lock_guard lock(state_->mutex);
  state_->defaultLoginResult = result;
}

void SimulatedSite19::SetLoginReply(int32_t value, std::string textUtf8) {
  std::lock_guard lock(state_->mutex);
  state_->loginValue = value;
  state_->loginTextGbk = ToGbk(textUtf8);
}

void SimulatedSite19::SetNextSession(uint16_t session) {
  std::lock_guard lock(state_->mutex);
  state_->nextSession = session;
}

void SimulatedSite19::ForgetSessions() {
  std::lock_guard lock(state_->mutex);
  state_->sessionsForgotten = true;
}

void SimulatedSite19::SetUdpFault(UdpFault fault, int onlyCommand) {
  std::lock_guard lock(state_->mutex);
  state_->udpFault = fault;
  state_->udpFaultCommand = onlyCommand;
}

void SimulatedSite19::SetTcpFault(TcpFault fault, int onlyType) {
  {
    std::lock_guard lock(state_->mutex);
    state_->tcpFault = fault;
    state_->tcpFaultType = onlyType;
  }
  // Refusal takes effect in the poll loop; wait for it so the next connect is refused.
  if (state_->running) {
    WaitUntil(
        [&] {
          std::lock_guard lock(state_->mutex);
          return (fault == TcpFault::kRefuse) == (state_->listener < 0);
        },
        1000);
  }
}

void SimulatedSite19::SetServerTime(double dateTime) {
  std::lock_guard lock(state_->mutex);
  state_->serverTime = dateTime;
}

void SimulatedSite19::SetCodeTableDate(double date) {
  std::lock_guard lock(state_->mutex);
  state_->codeTableDate = date;
}

void SimulatedSite19::SetLive(bool live, int rate) {
  std::lock_guard lock(state_->mutex);
  state_->live = live;
  state_->liveRate = std::max(0, rate);
}

bool SimulatedSite19::PushBatch(std::span<const QuoteItem> items, uint16_t command) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.running || !s.loggedIn || !s.haveClient) return false;
  ++s.batchTag;
  ++s.batchSequence;
  detail19::Reply(s, s.client, command,
                  EncodeBatch(command, s.session, s.batchTag, s.batchSequence, items, ServerNowLocked(s.serverTime)));
  return true;
}

bool SimulatedSite19::SendRaw(std::span<const uint8_t> bytes, bool fromWrongPort) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.running || !s.haveClient) return false;
  detail19::SendFrom(fromWrongPort ? s.udpWrongPort : s.udp, s.client, Bytes(bytes.begin(), bytes.end()));
  return true;
}

bool SimulatedSite19::SendUnregister(int32_t value) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.running || !s.haveClient) return false;
  detail19::Reply(s, s.client, 10010, EncodeReplyHeader(10010, s.session, value, 0));
  s.loggedIn = false;
  return true;
}

bool SimulatedSite19::SendForcedLogout() {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.running || !s.haveClient) return false;
  detail19::Reply(s, s.client, 10000, EncodeReplyHeader(10000, s.session, 0, 0));
  s.loggedIn = false;
  return true;
}

bool SimulatedSite19::SendNotice(const std::string& textUtf8) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.running || !s.haveClient) return false;
  Bytes bytes = EncodeReplyHeader(2001, s.session, 0, 0);
  const std::string text = ToGbk(textUtf8);
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.resize(std::min(bytes.size(), kMaxDatagramBytes));
  detail19::Reply(s, s.client, 2001, std::move(bytes));
  return true;
}

std::vector<ReceivedDatagram> SimulatedSite19::Datagrams() const {
  std::lock_guard lock(state_->mutex);
  return {state_->datagrams.begin(), state_->datagrams.end()};
}

int SimulatedSite19::CountOf(int command) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->commandCounts.find(command);
  return it == state_->commandCounts.end() ? 0 : it->second;
}

int SimulatedSite19::Heartbeats() const { return CountOf(10001); }
int SimulatedSite19::Logins() const { return CountOf(11000); }

std::optional<ReceivedDatagram> SimulatedSite19::LastOf(int command) const {
  std::lock_guard lock(state_->mutex);
  for (auto it = state_->datagrams.rbegin(); it != state_->datagrams.rend(); ++it) {
    if (it->request && it->request->Command == command) return *it;
  }
  return std::nullopt;
}

std::vector<uint16_t> SimulatedSite19::Subscriptions() const {
  std::lock_guard lock(state_->mutex);
  return state_->subscriptions;
}

int SimulatedSite19::QuoteMode() const {
  std::lock_guard lock(state_->mutex);
  return state_->quoteMode;
}

uint16_t SimulatedSite19::CurrentSession() const {
  std::lock_guard lock(state_->mutex);
  return state_->loggedIn ? state_->session : 0;
}

std::vector<int32_t> SimulatedSite19::BatchAcks() const {
  std::lock_guard lock(state_->mutex);
  return {state_->acks.begin(), state_->acks.end()};
}

std::vector<ReceivedTcpRequest> SimulatedSite19::TcpRequests() const {
  std::lock_guard lock(state_->mutex);
  return {state_->tcpRequests.begin(), state_->tcpRequests.end()};
}

int SimulatedSite19::TcpConnections() const {
  std::lock_guard lock(state_->mutex);
  return state_->tcpConnections;
}

void SimulatedSite19::ClearObservations() {
  std::lock_guard lock(state_->mutex);
  state_->datagrams.clear();
  state_->commandCounts.clear();
  state_->acks.clear();
  state_->tcpRequests.clear();
  state_->tcpConnections = 0;
}

bool SimulatedSite19::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace qerno::peers
