#pragma once
// Inside the simulated site: the state its threads share and the helpers of its UDP and
// TCP sides. Not for use outside tools/peers.
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "site19.h"
#include "site19_market.h"

namespace qerno::peers {

namespace detail19 {

using Clock = std::chrono::steady_clock;

inline constexpr uint32_t kWrongLoopbackAddress = 0x7F000002;  // 127.0.0.2
inline constexpr size_t kMaxRequestCodes = 10001;
inline constexpr size_t kReceiveBufferBytes = 65536;
inline constexpr int kShortDatagramBytes = 5;
inline constexpr size_t kOversizedDatagramBytes = 1025;
inline constexpr size_t kMaxObserved = 10000;
inline constexpr size_t kMaxOpenConnections = 64;

template <typename T>
void Keep(std::deque<T>& log, T entry) {
  log.push_back(std::move(entry));
  if (log.size() > kMaxObserved) log.pop_front();
}

}  // namespace detail19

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
  int tcpFaultCount = -1;  // requests the fault is still for; -1 every one
  std::map<int, int> repliesToDrop;     // by command: replies still to lose
  std::map<int, int> tcpRepliesToDrop;  // by request type, -1 any
  int droppedReplies = 0;
  double serverTime = 0;
  std::function<double()> runningClock;  // a clock started at an hour of its own, or none
  double codeTableDate = 0;
  bool live = false;
  int liveRate = 0;
  int liveSubscribedPercent = 80;

  // Session.
  uint16_t session = 0;
  bool loggedIn = false;
  sockaddr_in client{};
  bool haveClient = false;
  uint16_t batchTag = 0;
  int32_t batchSequence = 0;
  double liveBudget = 0;
  detail19::Clock::time_point lastLiveTick = detail19::Clock::now();
  std::mt19937 random{1324};

  // Observations.
  // The logs keep the newest kMaxObserved entries, so a long demo does not grow without
  // bound; the counts are kept apart and never drop.
  std::deque<ReceivedDatagram> datagrams;
  std::map<int, int> commandCounts;
  std::vector<uint16_t> subscriptions;
  int quoteMode = -1;
  std::deque<int32_t> acks;
  std::map<uint16_t, int64_t> itemsPushed;  // items of live batches sent, by code
  std::deque<ReceivedTcpRequest> tcpRequests;
  int tcpConnections = 0;

  explicit State(int codeCount) : market(codeCount) {}
};

namespace detail19 {

using State = SimulatedSite19::State;

// The site's clock: a fixed time set by a test, else a clock started at an hour of its own,
// else the exchange's wall clock.
inline double ServerNowLocked(const State& s) {
  if (s.serverTime != 0) return s.serverTime;
  return s.runningClock ? s.runningClock() : ExchangeDateTimeNow();
}

// UDP side (site19_udp.cpp); every function runs with the state's mutex held.
void SendFrom(int fd, const sockaddr_in& to, const Bytes& bytes);
// Whether the next reply of `command` (a UDP command, or a TCP request type) is one the
// script loses; counts it off when it is.
bool DropScripted(State& s, std::map<int, int>& toDrop, int command);
// Sends one reply of the site through the scripted datagram faults.
void Reply(State& s, const sockaddr_in& to, uint16_t command, Bytes bytes);
void HandleDatagram(State& s, const Site19Options& options, const sockaddr_in& from, const uint8_t* data,
                    size_t size);
// Pushes the live walk's items that are due since the last call.
void PushLive(State& s);

}  // namespace detail19

}  // namespace qerno::peers
