/*
 * Relays traffic between a client and a loopback server through one thread, which cuts it into
 * messages and lets rules pass, hold, repeat, drop or swap them. In Run, bytes go from Read
 * through CutMessages (or ReadDatagram) to Handle, which asks Decide and queues the result with
 * Put; Write and SendDueDatagrams send it once due. The rules, events and counters are shared with
 * callers under the mutex; upstream, swapLimitMs and stop are atomic. The queues, connections and
 * swaps belong to the loop, so other threads touch them only after joining it in Stop.
 */
#include "fault_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "loopback_listener.h"

namespace qerno::peers {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr size_t kTcpRequestBytes = 32;
constexpr size_t kRangeEndOffset = 28;
constexpr int kCodeListRequest = 52;
constexpr size_t kMaxRequestCodes = 10001;
constexpr size_t kFrameHeaderBytes = 10;
// A longer frame is a broken stream: the rest of its way is relayed as it comes.
constexpr uint32_t kMaxFramePayload = 64u << 20;
constexpr size_t kMaxDatagramBytes = 65536;
// The longest the loop sleeps: it looks at the clock of held messages at least this often.
constexpr int kMaxPollMs = 50;

// These index the two-element arrays of State and Connection. A way's bytes come from fd[way] and
// go to fd[1 - way], because side 0 is the client and side 1 the server.
constexpr int kToServer = 0;
constexpr int kToClient = 1;

uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A UDP socket on 127.0.0.1 (`port`, or one the system picks); -1 on failure.
int OpenUdp(uint16_t wanted, uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in addr = LoopbackAddress(wanted);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// connect runs while the socket still blocks, so the caller gets a finished connection or -1;
// non-blocking mode is set after that, for the loop.
int ConnectLoopback(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in addr = LoopbackAddress(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  SetNonBlocking(fd);
  return fd;
}

bool Exchanges(RelayProtocol protocol) {
  return protocol == RelayProtocol::kExchanges19 || protocol == RelayProtocol::kExchanges19LengthFirst;
}

RelayWay WayOf(int way) { return way == kToServer ? RelayWay::kToServer : RelayWay::kToClient; }

// A negative command or kind in the match takes any value. Messages that carry none arrive with
// -1, so a match that names a value passes them over.
bool Takes(const RelayMatch& match, RelayWay way, int command, int kind) {
  return (match.way == RelayWay::kAny || match.way == way) && (match.command < 0 || match.command == command) &&
         (match.kind < 0 || match.kind == kind);
}

struct Decision {
  RelayAction action = RelayAction::kPass;
  int holdMs = 0;
};

}  // namespace

struct FaultRelay::State {
  explicit State(RelayProtocol p) : protocol(p) {}

  const RelayProtocol protocol;

  // --- Shared with the test's threads (mutex) --------------------------------------------
  struct Single {
    RelayMatch match;
    RelayAction action;
    int holdMs;
    int left;  // matching messages until it strikes
  };
  struct Share {
    RelayMatch match;
    double share;
    std::vector<RelayAction> actions;
    int maxHoldMs;
    // One generator per share, seeded by the caller: the same seed and the same run of messages
    // reaching the share give the same strikes.
    std::mt19937 random;
  };
  mutable std::mutex mutex;
  std::vector<Single> singles;
  std::vector<Share> shares;
  // Set by Clean and taken by the loop, because the held messages are the loop's own and Clean
  // runs on another thread.
  bool releaseHeld = false;
  std::deque<RelayEvent> events;
  int64_t messages[2] = {0, 0};
  std::map<RelayAction, int64_t> struck;
  int connections = 0;

  std::atomic<uint16_t> upstream{0};
  std::atomic<int> swapLimitMs{kSwapLimitMs};
  std::atomic<bool> stop{false};
  uint16_t port = 0;
  int wake = -1;
  int front = -1;  // the listening socket, or the client side's datagram socket
  int back = -1;   // datagrams: the socket that talks to the server
  std::thread thread;

  // --- The loop's own ----------------------------------------------------------------------
  struct Datagram {
    Clock::time_point due;
    int way;
    Bytes bytes;
  };
  std::vector<Datagram> datagrams;  // waiting to go, in the order they were put
  sockaddr_in client{};
  bool haveClient = false;

  struct Chunk {
    Clock::time_point due;
    Bytes bytes;
  };
  struct Connection {
    uint64_t id = 0;
    int fd[2] = {-1, -1};  // the client's side, the server's side
    Bytes in[2];           // bytes of a way not yet cut into messages
    std::deque<Chunk> out[2];
    size_t sent[2] = {0, 0};  // of the first chunk of each way
    bool ended[2] = {false, false};  // the side that writes the way closed it
    bool shut[2] = {false, false};   // and the relay closed it on the other side
    bool requestDone = false;        // 1.9: the request was cut
    int command = -1;                // 1.9: the request's type
    bool raw[2] = {false, false};    // frames: the way is relayed as it comes
    bool ghost = false;              // a repeated request's: no client reads its reply
    bool dead = false;
  };
  // A list, so Connection pointers kept in Run's sides stay valid when Accept or Ghost adds one
  // during the same pass.
  std::list<Connection> live;
  uint64_t nextId = 1;

  struct Held {
    uint64_t connection;
    int way;
    Bytes bytes;
    Clock::time_point until;
  };
  // Messages waiting for the next of their way, by (connection, way); connection 0 for
  // datagrams and for the 1.9 exchanges, whose replies trade places across connections.
  std::map<std::pair<uint64_t, int>, Held> swaps;

  // --- The rules ---------------------------------------------------------------------------
  Decision Decide(int way, int command, int kind, uint64_t connection) {
    std::lock_guard lock(mutex);
    ++messages[way];
    const RelayWay w = WayOf(way);
    Decision decision;
    bool decided = false;
    for (auto it = singles.begin(); it != singles.end();) {
      // A matching single counts down even after another has decided, and strikes at zero: ordinal
      // 3 goes 3, 2, 1, 0 and hits the third match. One that reaches zero when another already
      // decided is erased without effect. The order of the || matters: left drops for matching
      // messages alone.
      if (!Takes(it->match, w, command, kind) || --it->left > 0) {
        ++it;
        continue;
      }
      if (!decided) {
        decision = {it->action, it->holdMs};
        decided = true;
      }
      it = singles.erase(it);
    }
    for (Share& share : shares) {
      // Singles outrank shares, and among the shares the first one to hit wins; later ones draw
      // nothing for this message.
      if (decided) break;
      if (!Takes(share.match, w, command, kind) || share.actions.empty()) continue;
      // The draw lies from 0 up to 1, so share 0 never strikes and 0.25 strikes about one match in
      // four.
      if (std::uniform_real_distribution<double>(0, 1)(share.random) >= share.share) continue;
      decision.action = share.actions[std::uniform_int_distribution<size_t>(0, share.actions.size() - 1)(share.random)];
      decision.holdMs = std::uniform_int_distribution<int>(1, std::max(1, share.maxHoldMs))(share.random);
      decided = true;
    }
    if (decision.action != RelayAction::kPass) {
      ++struck[decision.action];
      events.push_back({w, command, kind, decision.action, connection});
      if (events.size() > kMaxEvents) events.pop_front();
    }
    return decision;
  }

  // --- Sending -----------------------------------------------------------------------------
  Connection* Find(uint64_t id) {
    for (Connection& c : live) {
      if (c.id == id) return &c;
    }
    return nullptr;
  }

  void Put(uint64_t connection, int way, Bytes bytes, Clock::time_point due) {
    if (protocol == RelayProtocol::kDatagrams19) {
      datagrams.push_back({due, way, std::move(bytes)});
      return;
    }
    Connection* c = Find(connection);
    if (c == nullptr || c->dead || (c->ghost && way == kToClient)) return;
    c->out[way].push_back({due, std::move(bytes)});
  }

  std::pair<uint64_t, int> SwapKey(uint64_t connection, int way) const {
    return {protocol == RelayProtocol::kFrames20 ? connection : 0, way};
  }

  // The message waiting for the next one of its way goes after it.
  void ReleaseSwap(std::pair<uint64_t, int> key, Clock::time_point due) {
    const auto it = swaps.find(key);
    if (it == swaps.end()) return;
    Held held = std::move(it->second);
    swaps.erase(it);
    Put(held.connection, held.way, std::move(held.bytes), due);
  }

  // Write asks this before it closes a way: a swapped message is in swaps, not in out, and an
  // empty queue alone would close the socket ahead of it.
  bool SwapHolds(uint64_t connection, int way) const {
    return std::any_of(swaps.begin(), swaps.end(),
                       [&](const auto& entry) { return entry.second.connection == connection && entry.second.way == way; });
  }

  // May run twice on one connection, since closed descriptors become -1. The entry stays in live
  // until Run's remove_if, so callers up the stack still hold a valid reference.
  void Kill(Connection& c) {
    for (int& fd : c.fd) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
    c.dead = true;
  }

  // A 1.9 request sent a second time, on a connection of its own.
  void Ghost(const Bytes& request) {
    const uint16_t to = upstream.load();
    const int server = to != 0 ? ConnectLoopback(to) : -1;
    if (server < 0) return;
    Connection& c = live.emplace_back();
    c.id = nextId++;
    c.fd[1] = server;
    c.ghost = true;
    c.requestDone = true;
    // The request is whole, so its way counts as ended: Write sends it and then half-closes the
    // server side. Read throws the reply away, and once the server closes too, Run removes the
    // ghost.
    c.ended[kToServer] = true;
    c.out[kToServer].push_back({Clock::now(), request});
  }

  // One message read from a way: the rules decide what becomes of it.
  void Handle(uint64_t connection, int way, Bytes bytes, int command, int kind) {
    const Decision decision = Decide(way, command, kind, connection);
    const Clock::time_point now = Clock::now();
    const auto key = SwapKey(connection, way);
    switch (decision.action) {
      case RelayAction::kPass:
        Put(connection, way, std::move(bytes), now);
        // The message is queued first and the swapped one after it; that order is the swap.
        ReleaseSwap(key, now);
        break;
      case RelayAction::kHold: {
        const Clock::time_point due = now + std::chrono::milliseconds(decision.holdMs);
        // On a stream a held chunk also delays what is queued behind it, since Write stops at the
        // first one not due; a datagram held 200 ms can be overtaken by later ones.
        Put(connection, way, std::move(bytes), due);
        ReleaseSwap(key, due);
        break;
      }
      case RelayAction::kRepeat:
        // A 1.9 connection carries one request, so the copy needs a connection of its own; frames,
        // datagrams and replies are queued twice on the same way.
        if (Exchanges(protocol) && way == kToServer) {
          Ghost(bytes);
        } else {
          Put(connection, way, bytes, now);
        }
        Put(connection, way, std::move(bytes), now);
        ReleaseSwap(key, now);
        break;
      case RelayAction::kDrop:
        // A 1.9 exchange has nothing left without its message, so both sockets are closed; a
        // dropped frame or datagram just vanishes. No swapped message is released here: it waits
        // for a later message or its limit.
        if (Exchanges(protocol)) {
          if (Connection* c = Find(connection)) Kill(*c);
        }
        break;
      case RelayAction::kSwap:
        // A message already waiting goes out before the new one takes its place, so one key holds
        // at most one: with A waiting and B swapped too, A is sent and B waits.
        ReleaseSwap(key, now);
        swaps[key] = Held{connection, way, std::move(bytes), now + std::chrono::milliseconds(swapLimitMs.load())};
        break;
    }
  }

  // --- Datagrams ---------------------------------------------------------------------------
  void ReadDatagram(int fd, int way) {
    Bytes buffer(kMaxDatagramBytes);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return;
    buffer.resize(static_cast<size_t>(n));
    if (way == kToServer) {
      client = from;
      haveClient = true;
    }
    const int command = buffer.size() >= 2 ? ReadLe16(buffer.data()) : -1;
    Handle(0, way, std::move(buffer), command, -1);
  }

  void SendDueDatagrams(Clock::time_point now) {
    for (auto it = datagrams.begin(); it != datagrams.end();) {
      // Each datagram goes by its own due time; those due in the same pass keep the order they
      // were put, which a swap released with a held message relies on.
      if (it->due > now) {
        ++it;
        continue;
      }
      if (it->way == kToServer) {
        const sockaddr_in to = LoopbackAddress(upstream.load());
        if (to.sin_port != 0) {
          sendto(back, it->bytes.data(), it->bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
      } else if (haveClient) {
        sendto(front, it->bytes.data(), it->bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&client),
               sizeof client);
      }
      it = datagrams.erase(it);
    }
  }

  // --- Streams -----------------------------------------------------------------------------
  void Accept() {
    const int fd = accept4(front, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    const uint16_t to = upstream.load();
    // Upstream is read for each new connection, so SetUpstream leaves those already open on their
    // old server. With port 0 or a refused connect the client is closed and not counted.
    const int server = to != 0 ? ConnectLoopback(to) : -1;
    if (server < 0) {
      close(fd);
      return;
    }
    Connection& c = live.emplace_back();
    c.id = nextId++;
    c.fd[0] = fd;
    c.fd[1] = server;
    std::lock_guard lock(mutex);
    ++connections;
  }

  // Relayed as it comes, outside the rules.
  void PassOn(Connection& c, int way, size_t count) {
    if (count == 0) return;
    Bytes bytes(c.in[way].begin(), c.in[way].begin() + static_cast<std::ptrdiff_t>(count));
    c.in[way].erase(c.in[way].begin(), c.in[way].begin() + static_cast<std::ptrdiff_t>(count));
    Put(c.id, way, std::move(bytes), Clock::now());
  }

  Bytes Take(Connection& c, int way, size_t count) {
    Bytes bytes(c.in[way].begin(), c.in[way].begin() + static_cast<std::ptrdiff_t>(count));
    c.in[way].erase(c.in[way].begin(), c.in[way].begin() + static_cast<std::ptrdiff_t>(count));
    return bytes;
  }

  // Cuts the whole messages out of what a way brought.
  void CutMessages(uint64_t id, int way) {
    for (;;) {
      // Looked up afresh each turn, because Handle may have killed the connection by a drop, and
      // then the bytes left over are not relayed.
      Connection* c = Find(id);
      if (c == nullptr || c->dead || c->in[way].empty()) return;
      Bytes& in = c->in[way];
      if (Exchanges(protocol)) {
        // A reply is whole only at the site's close; after the request, the client's bytes
        // are nobody's message.
        if (way == kToClient) return;
        if (c->requestDone) {
          PassOn(*c, way, in.size());
          return;
        }
        if (in.size() < kTcpRequestBytes) return;
        const int type = static_cast<int16_t>(ReadLe16(in.data()));
        const auto rangeEnd = static_cast<int32_t>(ReadLe32(in.data() + kRangeEndOffset));
        size_t length = kTcpRequestBytes;
        // Four bytes follow per entry: type 52 with rangeEnd 3 makes 32 + 12 = 44 bytes. Zero or a
        // negative value adds none, and the cap keeps the length at 40036 or less, so a huge value
        // cannot make the relay gather bytes without end.
        if (protocol == RelayProtocol::kExchanges19LengthFirst && type == kCodeListRequest && rangeEnd > 0) {
          length += std::min<size_t>(static_cast<size_t>(rangeEnd), kMaxRequestCodes) * 4;
        }
        if (in.size() < length) return;
        // Set before Handle, so client bytes after this request go through PassOn. The type is
        // kept for the reply, in which the relay reads no command of its own; rules match the
        // reply by it.
        c->requestDone = true;
        c->command = type;
        Handle(id, way, Take(*c, way, length), type, -1);
        continue;
      }
      if (c->raw[way]) {
        PassOn(*c, way, in.size());
        return;
      }
      if (in.size() < kFrameHeaderBytes) return;
      const uint32_t payload = ReadLe32(in.data());
      // A length above 64 MiB turns the way raw for good, and the next turn passes on what has
      // gathered, header included.
      if (payload > kMaxFramePayload) {
        c->raw[way] = true;
        continue;
      }
      const size_t length = kFrameHeaderBytes + payload;
      if (in.size() < length) return;
      const int kind = in[4];
      const int command = payload >= 2 ? ReadLe16(in.data() + kFrameHeaderBytes) : -1;
      Handle(id, way, Take(*c, way, length), command, kind);
    }
  }

  // The side that writes `way` closed it: what it left is passed on, a 1.9 reply whole.
  void EndWay(Connection& c, int way) {
    c.ended[way] = true;
    if (c.in[way].empty()) return;
    // The close is what marks the end of a 1.9 reply, so here it meets the rules as one message.
    // An empty reply returned above and is no message; a frame cut short is passed on as it is.
    if (Exchanges(protocol) && way == kToClient && !c.ghost) {
      Handle(c.id, way, Take(c, way, c.in[way].size()), c.command, -1);
    } else if (c.ghost && way == kToClient) {
      c.in[way].clear();
    } else {
      PassOn(c, way, c.in[way].size());
    }
  }

  void Read(Connection& c, int side) {
    const int way = side == 0 ? kToServer : kToClient;
    uint8_t buffer[65536];
    const ssize_t n = recv(c.fd[side], buffer, sizeof buffer, 0);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Kill(c);
      return;
    }
    if (n == 0) {
      EndWay(c, way);
      return;
    }
    // Ghost replies are read and dropped: leaving them unread would hide the close behind them
    // that ends the ghost.
    if (c.ghost && way == kToClient) return;
    c.in[way].insert(c.in[way].end(), buffer, buffer + n);
    CutMessages(c.id, way);
  }

  // Sends what is due of a way, in its order; a way whose writer ended is closed on the
  // other side once nothing of it is left.
  void Write(Connection& c, int way, Clock::time_point now) {
    const int to = way == kToServer ? 1 : 0;
    while (!c.dead && !c.out[way].empty() && c.out[way].front().due <= now) {
      Chunk& chunk = c.out[way].front();
      if (c.fd[to] < 0) {
        c.out[way].pop_front();
        continue;
      }
      const ssize_t n = send(c.fd[to], chunk.bytes.data() + c.sent[way], chunk.bytes.size() - c.sent[way], MSG_NOSIGNAL);
      if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Kill(c);
        return;
      }
      c.sent[way] += static_cast<size_t>(n);
      if (c.sent[way] < chunk.bytes.size()) return;
      c.sent[way] = 0;
      c.out[way].pop_front();
    }
    // The close is passed on when nothing is queued or swapped, otherwise it would cut off bytes
    // still to come. SHUT_WR closes one way, so the reply can still travel after the client has
    // closed its sending side.
    if (!c.dead && c.ended[way] && !c.shut[way] && c.out[way].empty() && !SwapHolds(c.id, way)) {
      if (c.fd[to] >= 0) shutdown(c.fd[to], SHUT_WR);
      c.shut[way] = true;
    }
  }

  // --- The loop ----------------------------------------------------------------------------
  void TakeRelease() {
    {
      std::lock_guard lock(mutex);
      if (!releaseHeld) return;
      releaseHeld = false;
    }
    const Clock::time_point now = Clock::now();
    while (!swaps.empty()) ReleaseSwap(swaps.begin()->first, now);
    // min leaves a time already past alone and pulls later ones back to now, so the send step of
    // this same pass takes them.
    for (Datagram& d : datagrams) d.due = std::min(d.due, now);
    for (Connection& c : live) {
      for (auto& way : c.out) {
        for (Chunk& chunk : way) chunk.due = std::min(chunk.due, now);
      }
    }
  }

  void ReleaseLateSwaps(Clock::time_point now) {
    for (auto it = swaps.begin(); it != swaps.end();) {
      if (it->second.until > now) {
        ++it;
        continue;
      }
      const auto key = it->first;
      // Stepped on first, because ReleaseSwap erases the entry and would leave the iterator
      // dangling.
      ++it;
      ReleaseSwap(key, now);
    }
  }

  int PollTimeout(Clock::time_point now) const {
    Clock::time_point next = now + std::chrono::milliseconds(kMaxPollMs);
    for (const Datagram& d : datagrams) next = std::min(next, d.due);
    for (const auto& [key, held] : swaps) next = std::min(next, held.until);
    for (const Connection& c : live) {
      for (const auto& way : c.out) {
        if (!way.empty()) next = std::min(next, way.front().due);
      }
    }
    // A time already past gives a negative count, clamped to 0; the cast cuts fractions, so 7.9 ms
    // asks poll for 7 and the loop does not plan to wake late.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    return static_cast<int>(std::clamp<int64_t>(ms, 0, kMaxPollMs));
  }

  void Run() {
    while (!stop.load()) {
      TakeRelease();
      Clock::time_point now = Clock::now();
      ReleaseLateSwaps(now);
      if (protocol == RelayProtocol::kDatagrams19) {
        SendDueDatagrams(now);
      } else {
        for (Connection& c : live) {
          Write(c, kToServer, now);
          Write(c, kToClient, now);
        }
        live.remove_if([](Connection& c) {
          if (c.dead || (c.shut[0] && c.shut[1])) {
            for (int fd : c.fd) {
              if (fd >= 0) close(fd);
            }
            return true;
          }
          return false;
        });
      }

      // Who is polled for what: the sides that may still bring bytes, and those that have
      // bytes due to take.
      std::vector<pollfd> fds{{wake, POLLIN, 0}, {front, POLLIN, 0}};
      // back is open for datagrams alone, so its slot is 2 there, while for streams slot 2 is the
      // first entry of sides.
      if (back >= 0) fds.push_back({back, POLLIN, 0});
      std::vector<std::pair<Connection*, int>> sides;
      for (Connection& c : live) {
        for (int side = 0; side < 2; ++side) {
          if (c.fd[side] < 0) continue;
          const int readWay = side == 0 ? kToServer : kToClient;
          const int writeWay = 1 - readWay;
          short events = c.ended[readWay] ? 0 : POLLIN;
          if (!c.out[writeWay].empty() && c.out[writeWay].front().due <= now) events |= POLLOUT;
          // A side with nothing to read or send is left out: poll reports a hang-up even for no
          // requested events and would return at once again and again.
          if (events == 0) continue;
          fds.push_back({c.fd[side], events, 0});
          sides.emplace_back(&c, side);
        }
      }
      const int rc = poll(fds.data(), fds.size(), PollTimeout(now));
      if (rc < 0 && errno != EINTR) break;
      if (rc <= 0) continue;
      if (fds[0].revents) {
        uint64_t value = 0;
        [[maybe_unused]] const ssize_t n = read(wake, &value, sizeof value);
      }
      if (protocol == RelayProtocol::kDatagrams19) {
        if (fds[1].revents & POLLIN) ReadDatagram(front, kToServer);
        if (fds[2].revents & POLLIN) ReadDatagram(back, kToClient);
        continue;
      }
      if (fds[1].revents & POLLIN) Accept();
      now = Clock::now();
      for (size_t i = 0; i < sides.size(); ++i) {
        const auto [c, side] = sides[i];
        const short revents = fds[i + 2].revents;
        // An earlier entry in this loop may have killed the connection, its other side for one;
        // its descriptors are closed then.
        if (c->dead || revents == 0) continue;
        if (revents & (POLLIN | POLLHUP | POLLERR)) Read(*c, side);
        if (!c->dead && (revents & POLLOUT)) Write(*c, side == 0 ? kToClient : kToServer, now);
      }
    }
  }

  void Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake, &one, sizeof one);
  }
};

FaultRelay::FaultRelay(RelayProtocol protocol) : state_(std::make_unique<State>(protocol)) {}

FaultRelay::~FaultRelay() { Stop(); }

bool FaultRelay::Start(uint16_t upstreamPort, uint16_t port) {
  State& s = *state_;
  // A running relay refuses a second Start; after Stop it may start again with its rules, events
  // and counts kept.
  if (s.thread.joinable()) return false;
  s.upstream = upstreamPort;
  s.stop = false;
  s.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s.wake < 0) return false;
  if (s.protocol == RelayProtocol::kDatagrams19) {
    uint16_t backPort = 0;
    s.front = OpenUdp(port, s.port);
    s.back = OpenUdp(0, backPort);
  } else {
    s.front = ListenOnLoopback(s.port, port);
    if (s.front >= 0) SetNonBlocking(s.front);
  }
  if (s.front < 0 || (s.protocol == RelayProtocol::kDatagrams19 && s.back < 0)) {
    Stop();
    return false;
  }
  s.thread = std::thread([&s] { s.Run(); });
  return true;
}

void FaultRelay::SetUpstream(uint16_t upstreamPort) { state_->upstream = upstreamPort; }

void FaultRelay::Stop() {
  State& s = *state_;
  s.stop = true;
  if (s.wake >= 0) s.Wake();
  // The join comes before the cleanup: live, datagrams and swaps have no lock and are the loop's
  // until it has ended. Descriptors go to -1, so a second Stop closes nothing.
  if (s.thread.joinable()) s.thread.join();
  for (State::Connection& c : s.live) s.Kill(c);
  s.live.clear();
  s.datagrams.clear();
  s.swaps.clear();
  for (int* fd : {&s.front, &s.back, &s.wake}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

uint16_t FaultRelay::Port() const { return state_->port; }

void FaultRelay::Strike(RelayMatch match, RelayAction action, int holdMs, int ordinal) {
  std::lock_guard lock(state_->mutex);
  state_->singles.push_back({match, action, holdMs, std::max(1, ordinal)});
}

void FaultRelay::StrikeShare(double share, uint32_t seed, std::vector<RelayAction> actions, RelayMatch match,
                             int maxHoldMs) {
  std::lock_guard lock(state_->mutex);
  state_->shares.push_back({match, std::clamp(share, 0.0, 1.0), std::move(actions), maxHoldMs, std::mt19937(seed)});
}

// Events and counters stay; messages still held go out on the loop's next pass, which the wake-up
// brings on at once.
void FaultRelay::Clean() {
  {
    std::lock_guard lock(state_->mutex);
    state_->singles.clear();
    state_->shares.clear();
    state_->releaseHeld = true;
  }
  if (state_->wake >= 0) state_->Wake();
}

// The limit is read when a message is swapped, so those already waiting keep theirs. With 0 a
// message goes at the loop's next pass unless another one frees it sooner.
void FaultRelay::SetSwapLimitMs(int milliseconds) { state_->swapLimitMs = std::max(0, milliseconds); }

std::vector<RelayEvent> FaultRelay::Events() const {
  std::lock_guard lock(state_->mutex);
  return {state_->events.begin(), state_->events.end()};
}

int64_t FaultRelay::Messages(RelayWay way) const {
  std::lock_guard lock(state_->mutex);
  switch (way) {
    case RelayWay::kToServer:
      return state_->messages[kToServer];
    case RelayWay::kToClient:
      return state_->messages[kToClient];
    default:
      return state_->messages[kToServer] + state_->messages[kToClient];
  }
}

int64_t FaultRelay::Struck(RelayAction action) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->struck.find(action);
  return it == state_->struck.end() ? 0 : it->second;
}

// Ghost connections and clients closed for lack of a server are not in this count.
int FaultRelay::Connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->connections;
}

}  // namespace qerno::peers
