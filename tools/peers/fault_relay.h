#pragma once
// A relay on loopback that a test puts between the program and a simulated server, so that
// the network between them loses, holds, repeats or reorders the messages it carries: one
// chosen message, or a random share of them from a seed.
//
//   qerno::peers::FaultRelay udp(qerno::peers::RelayProtocol::kDatagrams19);
//   ASSERT_TRUE(udp.Start(site.UdpPort()));        // 127.0.0.1, an ephemeral port
//   ... the client sends to 127.0.0.1:udp.Port() instead of the site ...
//   udp.Strike({RelayWay::kToClient, 10001}, RelayAction::kDrop);   // the next heartbeat reply is lost
//   udp.StrikeShare(0.03, 7, {RelayAction::kDrop, RelayAction::kSwap});  // 3 % of everything after
//   udp.Clean();                                   // no more faults; what is held goes now
//
// What a message is, and what its command is, by protocol:
// - kDatagrams19 (the 1.9 site's UDP port): a datagram; its command is the request's or
//   the reply header's first field. Replies go to the client that sent last.
// - kExchanges19 (the 1.9 site's TCP data port): each connection carries one request (the
//   32-byte header) and one reply (every byte up to the site's close); both have the
//   request's type as their command. kExchanges19LengthFirst: the same for a site in its
//   length-first mode, whose request 52 is followed by its code list.
// - kFrames20 (the 2.0 service's login, quote and data links): a frame (10-byte header and
//   its payload); its kind is the header's, its command the 16-bit number its payload
//   starts with (-1 for a payload shorter than that).
//
// What a fault does:
// - kDrop: a datagram or frame is not sent. On a 1.9 exchange the connection ends there,
//   both ways: the site never reads a dropped request, the client reads no reply.
// - kHold: sent holdMs late. A datagram held lets later ones pass it; on a connection the
//   bytes behind it wait too, as on any stream.
// - kRepeat: sent twice. A repeated 1.9 request reaches the site a second time on a
//   connection of its own, whose reply nobody reads; a repeated reply or frame comes twice
//   on its stream.
// - kSwap: held until the next message of its way has been sent (the next one of the same
//   connection for frames, of any connection for a 1.9 exchange), then sent; alone after
//   the swap limit (kSwapLimitMs unless set) when none comes.
//
// Every method is thread-safe. The relay runs one thread that polls every socket; Stop
// (also the destructor's) closes them all and joins it.
#include <cstdint>
#include <memory>
#include <vector>

namespace qerno::peers {

enum class RelayProtocol { kDatagrams19, kExchanges19, kExchanges19LengthFirst, kFrames20 };

enum class RelayWay { kAny, kToServer, kToClient };

enum class RelayAction { kPass, kDrop, kHold, kRepeat, kSwap };

// The messages a fault strikes: those of a way, a command and a frame kind (-1: any).
struct RelayMatch {
  RelayWay way = RelayWay::kAny;
  int command = -1;
  int kind = -1;
};

// A message the relay struck (kPass is never logged).
struct RelayEvent {
  RelayWay way = RelayWay::kToServer;
  int command = -1;
  int kind = -1;
  RelayAction action = RelayAction::kPass;
  uint64_t connection = 0;  // 0 for datagrams
};

class FaultRelay {
 public:
  static constexpr int kSwapLimitMs = 1000;
  // Events kept (the newest); the counts are kept apart and never drop.
  static constexpr size_t kMaxEvents = 10000;

  explicit FaultRelay(RelayProtocol protocol);
  ~FaultRelay();
  FaultRelay(const FaultRelay&) = delete;
  FaultRelay& operator=(const FaultRelay&) = delete;

  // Listens on 127.0.0.1 (`port`, or one the system picks) and relays to the server at
  // 127.0.0.1:upstreamPort; an upstream of 0 is given later with SetUpstream (a relay whose
  // port the server must know before it starts). false when a socket cannot be opened.
  bool Start(uint16_t upstreamPort = 0, uint16_t port = 0);
  void SetUpstream(uint16_t upstreamPort);
  void Stop();
  uint16_t Port() const;

  // The `ordinal`-th message from now that `match` takes is struck with `action`, once.
  void Strike(RelayMatch match, RelayAction action, int holdMs = 0, int ordinal = 1);
  // From now on each message `match` takes is struck with the chance `share` (0..1), by one
  // of `actions` picked at random (a hold of 1 to maxHoldMs), from a generator seeded with
  // `seed`. Rules add up; the first that strikes a message wins, single strikes first.
  void StrikeShare(double share, uint32_t seed, std::vector<RelayAction> actions, RelayMatch match = {},
                   int maxHoldMs = 2000);
  // Every rule goes; the messages held or waiting for a swap are sent now.
  void Clean();
  // How long a message waits for the next one of its way to trade places with.
  void SetSwapLimitMs(int milliseconds);

  std::vector<RelayEvent> Events() const;
  int64_t Messages(RelayWay way) const;  // messages read from either side (kAny: both)
  int64_t Struck(RelayAction action) const;
  int Connections() const;  // accepted so far (streams)

  struct State;  // implementation detail

 private:
  std::unique_ptr<State> state_;
};

}  // namespace qerno::peers
