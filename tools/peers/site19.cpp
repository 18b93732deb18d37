/*
 * Carries a quote site's traffic on real sockets and lets a test steer it. A single I/O thread
 * receives datagrams and hands them to HandleDatagram, accepts connections and gives each admitted
 * one a thread in ServeConnection, and calls PushLive once per pass. Everything meets in State:
 * scripting methods write faults, clocks and login results there, and observation methods copy out
 * what was recorded. State's mutex guards that data, while connectionsMutex guards the list of
 * connection threads; the two are taken one at a time here. Start must succeed before the sending
 * methods do anything, and they also need a client endpoint.
 */
#include "site19.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "site19_p.h"

namespace qerno::peers {

using namespace detail19;

namespace {

// The field id of an item's last price.
constexpr uint16_t kPushedLastField = 20;

// Takes both values in host order and stores them in network order, so 0x7F000001 becomes
// 127.0.0.1.
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(port);
  return a;
}

// Reads back the port the kernel chose when a socket was bound to port 0; returns 0 if the socket
// cannot be queried.
uint16_t LocalPortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

// Returns a descriptor the caller must close, or -1. The socket is non-blocking because the poll
// loop reads until recvfrom fails, which on a blocking socket would hang once the queue was empty.
int BindUdp(uint32_t address, uint16_t port, std::string* error) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    if (error) *error = std::string("udp socket: ") + std::strerror(errno);
    return -1;
  }
  const sockaddr_in a = MakeAddress(address, port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    // The text is built before close, which may overwrite errno.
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
  // Without this, listening again on the same port after a restart or a lifted refusal could fail
  // while old connections linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in a = MakeAddress(address, port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(fd, 32) != 0) {
    if (error) *error = std::string("tcp bind/listen: ") + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

// Resetting to -1 makes a second call harmless; otherwise it could close an unrelated descriptor
// that had since been given the same number.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

// Relies on options_ being declared before state_: members are initialised in declaration order,
// and State is built from options_.CodeCount.
SimulatedSite19::SimulatedSite19(Site19Options options)
    : options_(std::move(options)), state_(std::make_unique<State>(options_.CodeCount)) {
  state_->serverTime = options_.ServerTime;
  if (options_.StartTime != 0) state_->runningClock = RunningClockFrom(options_.StartTime);
  state_->codeTableDate = options_.CodeTableDate;
  state_->live = options_.Live;
  state_->liveRate = options_.LiveRate;
  state_->liveSubscribedPercent = std::clamp(options_.LiveSubscribedPercent, 0, 100);
  state_->market.SetEveryStepTrades(options_.LiveTradesOnly);
}

SimulatedSite19::~SimulatedSite19() { Stop(); }

// Returns true at once when already running, leaving ports and threads alone. On failure every
// socket opened so far is closed, so Start can be called again.
bool SimulatedSite19::Start(std::string* error) {
  State& s = *state_;
  if (s.running) return true;
  // Must be cleared before the thread starts, since a flag left by an earlier Stop would end the
  // loop at once.
  s.stopping = false;
  // A restarted site listens on the ports it had, like a server that comes back.
  const uint16_t udpPort = s.udpPort != 0 ? s.udpPort : options_.UdpPort;
  const uint16_t tcpPort = s.tcpPort != 0 ? s.tcpPort : options_.TcpPort;
  s.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  s.udp = BindUdp(options_.BindAddress, udpPort, error);
  if (s.udp >= 0) s.udpPort = LocalPortOf(s.udp);
  // Not tried when UDP failed, so *error keeps the UDP reason.
  s.listener = s.udp >= 0 ? ListenTcp(options_.BindAddress, tcpPort, error) : -1;
  if (s.wake < 0 || s.udp < 0 || s.listener < 0) {
    CloseFd(s.udp);
    CloseFd(s.listener);
    CloseFd(s.wake);
    return false;
  }
  // Recorded before a refusal can close the listener, because the poll loop needs the number to
  // listen there again.
  s.tcpPort = LocalPortOf(s.listener);
  {
    std::lock_guard lock(s.mutex);
    // A refusal scripted before Start applies from the beginning; the port has been reserved and
    // noted, then closed.
    if (s.tcpFault == TcpFault::kRefuse) CloseFd(s.listener);
  }
  // The two wrong-source sockets serve only the faults, so failing to bind them does not fail
  // Start.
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
        // A thread sets done as its last step, so join returns promptly. The descriptor is closed
        // after the join, so its number cannot be reused while the thread might still use it.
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
        // If this fails the listener stays -1 and the next pass tries again.
        if (!refuse && st.listener < 0) st.listener = ListenTcp(options_.BindAddress, st.tcpPort, nullptr);
        listener = st.listener;
      }
      // With no listener the third entry is left out of the poll. The 20 ms timeout bounds how
      // long an idle loop takes to notice a changed fault, reap a thread or push live items.
      pollfd fds[3] = {{st.wake, POLLIN, 0}, {st.udp, POLLIN, 0}, {listener, POLLIN, 0}};
      const int rc = poll(fds, listener >= 0 ? 3 : 2, 20);
      if (rc < 0 && errno != EINTR) break;
      if (st.stopping) break;
      if (rc > 0 && fds[0].revents) {
        // Reading resets the eventfd's counter; left unread it would keep poll returning
        // immediately.
        uint64_t count = 0;
        [[maybe_unused]] ssize_t n = read(st.wake, &count, sizeof count);
      }
      if (rc > 0 && fds[1].revents) {
        // At most 64 datagrams a pass, so a flood cannot hold up accepting connections and live
        // pushes.
        for (int i = 0; i < 64; ++i) {
          sockaddr_in from{};
          socklen_t fromLen = sizeof from;
          // MSG_TRUNC makes recvfrom return the datagram's true length even when it exceeds the
          // buffer, so the size is capped below to the bytes actually stored.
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
          // Sends small writes at once; otherwise bytes written one at a time could be held back
          // and merged.
          setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          {
            std::lock_guard lock(st.mutex);
            ++st.tcpConnections;
          }
          std::lock_guard lock(st.connectionsMutex);
          // Finished threads not yet reaped count towards the limit. A connection over it is
          // closed at once but has already been added to tcpConnections.
          if (st.connections.size() >= kMaxOpenConnections) {
            close(fd);
            continue;
          }
          st.connections.emplace_back();
          State::Connection& c = st.connections.back();
          c.fd = fd;
          // The thread keeps a reference to its list element, so the container must not move
          // elements when others are added or erased. Setting done has to stay last, as it permits
          // the reaper to join and erase the element.
          c.thread = std::thread([this, &c, fd] {
            ServeConnection(fd);
            c.done = true;
          });
        }
      }
      // Reached after busy and idle passes alike, so the calls come at uneven intervals.
      std::lock_guard lock(st.mutex);
      detail19::PushLive(st);
    }
  });
  return true;
}

// The order matters: raise the flag, wake and join the I/O thread, end the connections, then close
// the sockets. Joining the I/O thread first ensures that no connection is added while the list is
// being emptied. State's mutex is taken only after the joins, since a connection thread waiting
// for it could otherwise never finish.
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
    // Shutting down all sockets first wakes threads blocked on them, so they finish side by side
    // instead of one after another; closing waits for each join.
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
  // A stopped site forgets all it held for its sessions, as a server that went down does:
  // after a restart heartbeats say so, no code list is registered and no quote mode set
  // until a session sets them again, and sessions and batches are numbered afresh (a new
  // session may well get the number of the last).
  s.loggedIn = false;
  s.session = 0;
  s.haveClient = false;
  s.sessionsForgotten = false;
  s.nextSession = 1;
  s.batchTag = 0;
  s.batchSequence = 0;
  s.subscriptions.clear();
  s.quoteMode = -1;
  // Cleared under the same lock that closed the sockets, so a sending method that checks it under
  // the lock cannot find a running site with closed sockets. The port numbers are kept for the
  // next Start.
  s.running = false;
}

Bytes SimulatedSite19::CodeTableFile() const {
  std::lock_guard lock(state_->mutex);
  return state_->market.CodeTableFile();
}

bool SimulatedSite19::Running() const { return state_->running; }
uint16_t SimulatedSite19::UdpPort() const { return state_->udpPort; }
uint16_t SimulatedSite19::TcpPort() const { return state_->tcpPort; }

// Replaces any results still waiting from an earlier call.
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

// Only raises a flag: the login and session number stay, so CurrentSession still reports them.
void SimulatedSite19::ForgetSessions() {
  std::lock_guard lock(state_->mutex);
  state_->sessionsForgotten = true;
}

void SimulatedSite19::SetUdpFault(UdpFault fault, int onlyCommand) {
  std::lock_guard lock(state_->mutex);
  state_->udpFault = fault;
  state_->udpFaultCommand = onlyCommand;
}

// The lock is released before waiting because the wait condition takes the same mutex.
void SimulatedSite19::SetTcpFault(TcpFault fault, int onlyType, int times) {
  {
    std::lock_guard lock(state_->mutex);
    state_->tcpFault = fault;
    state_->tcpFaultType = onlyType;
    state_->tcpFaultCount = times;
  }
  // Refusal takes effect in the poll loop; wait for it so the next connect is refused.
  if (state_->running) {
    // Holds when a refusal has closed the listener, or any other fault finds it open. Gives up
    // after a second, and the outcome is not reported.
    WaitUntil(
        [&] {
          std::lock_guard lock(state_->mutex);
          return (fault == TcpFault::kRefuse) == (state_->listener < 0);
        },
        1000);
  }
}

void SimulatedSite19::DropReplies(int command, int count) {
  std::lock_guard lock(state_->mutex);
  // Dropping 2 and then 3 replies of one command leaves 5 to lose; a negative count adds nothing
  // and cannot cancel earlier ones.
  state_->repliesToDrop[command] += std::max(count, 0);
}

void SimulatedSite19::DropTcpReplies(int type, int count) {
  std::lock_guard lock(state_->mutex);
  state_->tcpRepliesToDrop[type] += std::max(count, 0);
}

int SimulatedSite19::DroppedReplies() const {
  std::lock_guard lock(state_->mutex);
  return state_->droppedReplies;
}

void SimulatedSite19::SetServerTime(double dateTime) {
  std::lock_guard lock(state_->mutex);
  state_->serverTime = dateTime;
}

void SimulatedSite19::SetClock(std::function<double()> now) {
  std::lock_guard lock(state_->mutex);
  // Clears the fixed time so that it does not stand in for the new clock.
  state_->serverTime = 0;
  state_->runningClock = std::move(now);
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

// The lock spans numbering, market update and sending, so batches from several threads leave in
// sequence order. One reading of the clock stamps both the trades and the batch.
bool SimulatedSite19::PushBatch(std::span<const QuoteItem> items, uint16_t command) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.running || !s.loggedIn || !s.haveClient) return false;
  ++s.batchTag;
  ++s.batchSequence;
  const double now = ServerNowLocked(s);
  // A pushed trade is the market's, as on a real server: a quote the site answers later
  // carries its price, never the one from before it.
  for (const QuoteItem& item : items) {
    if (item.FieldId == kPushedLastField) s.market.SetLast(item.CodeIndex, item.Value, now);
    // Counts items, not batches: two items of one code in a batch add 2. This happens before Reply
    // is called.
    ++s.itemsPushed[item.CodeIndex];
  }
  detail19::Reply(s, s.client, command, EncodeBatch(command, s.session, s.batchTag, s.batchSequence, items, now));
  return true;
}

// Needs a known endpoint but no login, and passes the bytes to SendFrom directly instead of
// through Reply.
bool SimulatedSite19::SendRaw(std::span<const uint8_t> bytes, bool fromWrongPort) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.running || !s.haveClient) return false;
  detail19::SendFrom(fromWrongPort ? s.udpWrongPort : s.udp, s.client, Bytes(bytes.begin(), bytes.end()));
  return true;
}

// The message is encoded while the session is current, then the login is dropped. PushBatch fails
// from then on, but the endpoint is kept, so notices and raw bytes can still be sent.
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
  // Only ever shortens. The cut is by bytes, so it can split a two-byte GBK character at the end.
  bytes.resize(std::min(bytes.size(), kMaxDatagramBytes));
  detail19::Reply(s, s.client, 2001, std::move(bytes));
  return true;
}

// Returns a copy, so the caller can walk it while the I/O thread goes on recording.
std::vector<ReceivedDatagram> SimulatedSite19::Datagrams() const {
  std::lock_guard lock(state_->mutex);
  return {state_->datagrams.begin(), state_->datagrams.end()};
}

int SimulatedSite19::CountOf(int command) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->commandCounts.find(command);
  // Looks up without inserting, so asking about a command that never came leaves the counts
  // unchanged.
  return it == state_->commandCounts.end() ? 0 : it->second;
}

// Takes no lock itself because CountOf does; locking here too would deadlock.
int SimulatedSite19::Heartbeats() const { return CountOf(10001); }
int SimulatedSite19::Logins() const { return CountOf(11000); }

std::optional<ReceivedDatagram> SimulatedSite19::LastOf(int command) const {
  std::lock_guard lock(state_->mutex);
  // Searches from the newest backwards and skips datagrams too short to hold a request.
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

int64_t SimulatedSite19::ItemsPushed(uint16_t code) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->itemsPushed.find(code);
  return it == state_->itemsPushed.end() ? 0 : it->second;
}

std::vector<ReceivedTcpRequest> SimulatedSite19::TcpRequests() const {
  std::lock_guard lock(state_->mutex);
  return {state_->tcpRequests.begin(), state_->tcpRequests.end()};
}

int SimulatedSite19::TcpConnections() const {
  std::lock_guard lock(state_->mutex);
  return state_->tcpConnections;
}

// Leaves the session, code list, scripted faults and the droppedReplies count as they are.
void SimulatedSite19::ClearObservations() {
  std::lock_guard lock(state_->mutex);
  state_->datagrams.clear();
  state_->commandCounts.clear();
  state_->acks.clear();
  state_->itemsPushed.clear();
  state_->tcpRequests.clear();
  state_->tcpConnections = 0;
}

// The condition is tested before the deadline, so even a timeout of 0 tests it once. No lock is
// held around done, which may therefore call the observation methods.
bool SimulatedSite19::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace qerno::peers
