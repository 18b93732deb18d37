/*
 * Runs a fixed pool of TCP connections on one receive thread and one send thread. Connect claims a
 * free slot and returns at once; the receive thread polls all open slots, takes them through name
 * lookup, TCP connect and proxy handshake, and hands received bytes to the owner's handlers,
 * through a frame receiver when the slot uses framing. Sends run on the caller's thread or, when
 * queued, on the send thread. A failure merely marks a slot as closing, and the receive thread
 * frees it at the end of its pass. Where both are needed, a slot's sendLock is taken before lock_.
 */
#include "service20/cool_tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/name_lookup.h"
#include "platform/net_common.h"
#include "service20/frame_receiver.h"
#include "service20/ipv4.h"
#include "service20/ntlm_provider.h"
#include "service20/received_file.h"
#include "service20/service_utils.h"

namespace qerno::service {

namespace {

// A slot goes from kFree to kConnecting (Connect) or straight to kConnected (Accept), then to
// kClosing (MarkClosing) and back to kFree (ReleaseSlot). kListening is for slot 1 alone, while it
// stands for the listening socket.
enum SlotState : uint8_t { kFree = 0, kListening = 1, kConnecting = 2, kConnected = 3, kClosing = 4 };

// Large enough that several frames of the largest usual size (64 KB) arrive in one receive
// and are handed out where they lie, without a copy.
constexpr size_t kReceiveBuffer = 256 * 1024;
// Keeps one busy connection from starving the others: through the shared buffer a slot gets at
// most 16 * 256 KB = 4 MB per pass. Poll reports what is left again.
constexpr int kReadsPerWake = 16;
// A send that cannot move a byte for this long gives up (the peer stopped reading).
constexpr int kDefaultSendLimitMs = 30000;

// The lookup gives addresses in host order, while slots and socket addresses hold network order.
uint32_t ToNetworkOrder(uint32_t hostOrder) { return htonl(hostOrder); }

}  // namespace

// Slots are made once in the constructor and reused for one connection after another, so a
// reference to a slot stays good for the component's whole life; what it stands for may change.
struct TCoolTCP::Slot {
  explicit Slot(uint8_t i) : index(i) {}
  const uint8_t index;

  // Under the component's lock; read by any thread.
  uint8_t state = kFree;
  int fd = -1;
  void* userData = nullptr;
  uint32_t peer = 0;
  uint16_t port = 0;
  bool useProxy = false;
  bool ownFraming = false;
  // Held by a sender for the whole send; the receive thread takes it before it closes the
  // socket, so a send never writes to a closed (or reused) descriptor.
  std::mutex sendLock;

  // Set by Connect before the slot becomes visible, then the receive thread's alone.
  TProxyConfig proxy;
  // A proxy named by its host: looked up before the socket is opened (fd -1 meanwhile),
  // on the lookup's own thread, so Connect never waits for a name server.
  std::unique_ptr<platform::NameLookup> lookup;
  // The port really dialled: the proxy's when there is one, otherwise the same as port.
  uint16_t hopPort = 0;
  int connTimeOut = 0;
  int recvTimeOut = 0;
  // In monotonic milliseconds; -1 means no limit.
  int64_t connDeadline = -1;
  // True once the first hop has accepted. Poll then waits for the socket to be readable instead of
  // writable.
  bool tcpConnected = false;
  bool handshaking = false;
  // Time of the last received bytes, from which the receive limit of a half-received frame is
  // counted.
  int64_t lastActivity = 0;
  // Kept in the slot because the handshake's settings are given just a plain pointer to it.
  std::unique_ptr<platform::NtlmProvider> ntlm;
  std::unique_ptr<platform::ProxyHandshake> handshake;
  std::unique_ptr<FrameReceiver> receiver;
  ReceivedFile file;
  uint32_t fileSize = 0;
  bool reported = false;  // the slot's failure has been told already

  // Clears what the last connection left behind, so that a new one does not inherit its half
  // frame, open file or reported flag. The descriptor and the state are left to the caller.
  void ResetReceiveSide() {
    lookup.reset();  // a lookup still at work ends on its own thread
    ntlm.reset();
    handshake.reset();
    receiver.reset();
    file.Close();
    tcpConnected = false;
    handshaking = false;
    reported = false;
    connDeadline = -1;
  }
};

// Hands one slot's frames to the owner's handlers.
class CoolSlotSink final : public FrameReceiver::Sink {
public:
  CoolSlotSink(TCoolTCP& owner, TCoolTCP::Slot& slot) : owner_(owner), slot_(slot) {}

  void OnPayload(const TTransportHeader&, std::span<const uint8_t> payload, double useTime) override {
    owner_.RecvRoute(slot_, kOk, payload.data(), static_cast<uint32_t>(payload.size()), useTime);
  }

  // Asks the owner where to put an arriving file. The answer counts only if the handler returned
  // normally and gave a name; a handler that threw after filling in the name is still taken as a
  // refusal.
  FrameReceiver::FileChoice OnFileHeader(uint32_t length) override {
    std::string name;
    uint32_t offset = 0;
    bool answered = false;
    if (owner_.OnFileArrive) {
      owner_.Guarded([&] {
        owner_.OnFileArrive(&owner_, slot_.index, 0, length, name, offset);
        answered = true;
      });
    }
    if (!answered || name.empty()) return FrameReceiver::FileChoice::kRefuse;
    slot_.fileSize = length;
    const TResultCode opened = slot_.file.Open(name, offset);
    if (opened != kOk) {
      // Tells the owner the real reason and sets reported, so an error that follows from the
      // refusal is not told a second time through OnRecvOver.
      FileOver(opened, 0.0);
      return FrameReceiver::FileChoice::kRefuse;
    }
    return FrameReceiver::FileChoice::kReceive;
  }

  TResultCode OnFileBytes(std::span<const uint8_t> bytes) override {
    const TResultCode written = slot_.file.Write(bytes);
    if (written != kOk) FileOver(written, 0.0);
    return written;
  }

  void OnFileEnd(double useTime) override {
    const TResultCode finished = slot_.file.Finish();
    if (finished != kOk) {
      FileOver(finished, useTime);
      // This method returns no code that could end the reading, so the slot is marked here and
      // Stopped then answers true.
      owner_.MarkClosing(slot_);
      return;
    }
    FileOver(kOk, useTime);
  }

  void OnStreamBytes(std::span<const uint8_t>) override {}

  // A handler may close the slot, or stop the component, while received bytes are still being
  // worked through. ServeData asks this after it has handed on a read and leaves the socket alone
  // from then on.
  bool Stopped() const override {
    std::lock_guard<std::mutex> guard(owner_.lock_);
    return slot_.state != kConnected || owner_.stopping_.load();
  }

  void FileOver(TResultCode code, double useTime) {
    // Set on failures alone, so several files can arrive one after another on a slot and each
    // success is told.
    if (code != kOk) slot_.reported = true;
    if (!owner_.OnRecvFileOver) return;
    const std::string name = slot_.file.Name();
    owner_.Guarded([&] {
      owner_.OnRecvFileOver(&owner_, slot_.index, 0, code, name, slot_.fileSize, slot_.file.Written(),
                            slot_.file.Offset(), useTime);
    });
  }

private:
  TCoolTCP& owner_;
  TCoolTCP::Slot& slot_;
};

TCoolTCP::TCoolTCP() : wake_(std::make_unique<WakeEvent>()), sendStop_(std::make_unique<WakeEvent>()) {
  // Slot numbers equal positions in the array. Slot 0 exists but is not handed out: the searches
  // for a free slot begin at 1 or later, and the methods that take an index refuse 0.
  for (int i = 0; i <= kSlots; ++i) slots_[static_cast<size_t>(i)] = std::make_unique<Slot>(static_cast<uint8_t>(i));
  sendQueue_ = std::make_unique<TFIFOSemaQueue<TTCPSendData>>();
}

TCoolTCP::~TCoolTCP() {
  Stop();
  if (recvThread_.joinable()) {
    if (recvThread_.get_id() == std::this_thread::get_id()) {
      recvThread_.detach();
    } else {
      recvThread_.join();
    }
  }
  if (sendThread_.joinable()) sendThread_.join();
}

template <typename F>
void TCoolTCP::Guarded(F&& call) {
  try {
    call();
  } catch (...) {
    // A handler's failure is the handler's: the slot and the thread go on.
  }
}

// Affects later connects only, since Connect copies the settings into its slot.
void TCoolTCP::SetProxy(const TProxyConfig& proxy) {
  std::lock_guard<std::mutex> guard(lock_);
  proxy_ = proxy;
}

TProxyConfig TCoolTCP::Proxy() const {
  std::lock_guard<std::mutex> guard(lock_);
  return proxy_;
}

// Zero or less means no limit of our own on connecting. The limit covers the proxy handshake too,
// as the deadline is cleared only in OnConnected.
void TCoolTCP::SetConnTimeOut(int seconds) {
  std::lock_guard<std::mutex> guard(lock_);
  connTimeOut_ = seconds;
}

// Limits the silence in the middle of a frame, not the idle time between frames, and also how long
// a send may stall. With zero or less there is no receive limit and sends use kDefaultSendLimitMs.
void TCoolTCP::SetRecvTimeOut(int seconds) {
  std::lock_guard<std::mutex> guard(lock_);
  recvTimeOut_ = seconds;
}

void TCoolTCP::Status(const std::string& text) {
  if (OnStatusText) Guarded([&] { OnStatusText(this, text); });
}

TResultCode TCoolTCP::Start() {
  // One Start or Stop at a time: Connect may start the component from any thread.
  std::lock_guard<std::mutex> lifecycle(lifecycle_);
  if (started_.load()) return kOk;
  // A previous run that ended on its own (stopped from a handler, or a failed wait).
  if (recvThread_.joinable() && recvThread_.get_id() != std::this_thread::get_id()) recvThread_.join();
  if (sendThread_.joinable() && sendThread_.get_id() != std::this_thread::get_id()) sendThread_.join();
  // A thread is still joinable here only when Start is called on that very thread, which cannot
  // join itself and so cannot be replaced.
  if (recvThread_.joinable() || sendThread_.joinable()) return kErrServiceStarted;
  if (!wake_->Valid() || !sendStop_->Valid()) return kErrCreateSocket;
  // Stop leaves both events signalled. Without clearing them the new send thread would return at
  // its first poll.
  wake_->Clear();
  sendStop_->Clear();
  if (!buffer_) buffer_.reset(new uint8_t[kReceiveBuffer]);
  receivedBytes_.store(0);
  sentBytes_.store(0);
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& slot : slots_) {
      slot->state = kFree;
      slot->fd = -1;
      slot->ResetReceiveSide();
    }
  }
  if (NeedListen) {
    // Non-blocking, so that a client that gave up between poll and accept cannot hold up the
    // receive thread.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ListenAddress;
    address.sin_port = htons(ListenPort);
    socklen_t length = sizeof address;
    int one = 1;
    if (listenFd_ >= 0) setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 5) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (listenFd_ >= 0) ::close(listenFd_);
      listenFd_ = -1;
      return kErrCreateSocket;
    }
    // The bound port is read back from the socket. With a configured port of 0 the status text
    // shows 0, while ListenPort holds the number the system chose.
    const uint16_t configured = ListenPort;
    ListenPort = ntohs(address.sin_port);
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Being kListening keeps Connect from taking the slot and ReleaseSlot from closing the
      // socket, which RecvThread closes itself.
      slots_[1]->state = kListening;
      slots_[1]->fd = listenFd_;
    }
    Status("已绑定[IP/Port]:" + AddrToIPText(address.sin_addr.s_addr) + "/" + std::to_string(configured));
  }
  // Set before the threads start, because RecvThread leaves its loop as soon as it finds stopping_
  // true.
  stopping_.store(false);
  started_.store(true);
  try {
    recvThread_ = std::thread([this] { RecvThread(); });
    recvThreadId_.store(recvThread_.get_id());
    sendThread_ = std::thread([this] { SendThread(); });
    sendThreadId_.store(sendThread_.get_id());
  } catch (const std::system_error&) {
    // When the second thread cannot be created the first is already running, so it is woken, told
    // to stop and joined before the failure is returned.
    started_.store(false);
    stopping_.store(true);
    wake_->Signal();
    sendStop_->Signal();
    if (recvThread_.joinable()) recvThread_.join();
    return kErrCreateSocket;
  }
  return kOk;
}

TResultCode TCoolTCP::Stop() {
  std::lock_guard<std::mutex> lifecycle(lifecycle_);
  // The exchange lets a single call do the stopping; a second one gets kErrServiceNotStarted.
  if (!started_.exchange(false)) return kErrServiceNotStarted;
  stopping_.store(true);
  // stopping_ is set before the signals, so a thread that wakes finds it true.
  wake_->Signal();
  sendStop_->Signal();
  // The receive thread releases every slot as it leaves; joined here, unless this is a
  // handler on that thread (then a later Start or the destructor joins it).
  const auto self = std::this_thread::get_id();
  if (sendThread_.joinable() && sendThread_.get_id() != self) sendThread_.join();
  if (recvThread_.joinable() && recvThread_.get_id() != self) recvThread_.join();
  if (!sendThread_.joinable()) {
    // Commands still queued are freed here without a call of OnCMDOver. This waits until the send
    // thread is joined, since it might otherwise be working on one of them.
    while (TTCPSendData* command = sendQueue_->Pop()) {
      if (command->len3 != 0) FreeBlock(command->data3);
      if (command->len2 != 0) FreeBlock(command->data2);
      FreeBlock(command->data1);
      FreeBlock(command);
    }
  }
  return kOk;
}

// Returning kOk means the connect has begun, not that it succeeded: the outcome comes later
// through OnConnOver with the index given here. Errors found before that are returned directly and
// call no OnConnOver.
TResultCode TCoolTCP::Connect(uint32_t peer, uint16_t port, bool useProxy, bool ownFraming, void* userData,
                              uint8_t& index) {
  if (!started_.load()) {
    // A handler of a stopped or stopping component does not start it again: the Stop that
    // may be waiting for its thread would wait for ever.
    const auto self = std::this_thread::get_id();
    if (self == recvThreadId_.load() || self == sendThreadId_.load()) return kErrServiceNotStarted;
    if (TResultCode started = Start(); started != kOk) return started;
  }
  // All ones is the broadcast address and also the usual mark of an address text that could not be
  // read.
  if (peer == 0xFFFFFFFF) return kErrInvalidHostIP;
  TProxyConfig proxy;
  int connTimeOut = 0;
  int recvTimeOut = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    proxy = proxy_;
    connTimeOut = connTimeOut_;
    recvTimeOut = recvTimeOut_;
  }
  const bool viaProxy = useProxy && proxy.kind != TProxyKind::pkNoProxy;
  // The hop is the machine the socket connects to; peer stays the target, which a proxy is asked
  // to reach.
  uint32_t hop = peer;
  uint16_t hopPort = port;
  std::unique_ptr<platform::NameLookup> lookup;
  if (viaProxy) {
    hopPort = proxy.port;
    if (IsValidIPv4(proxy.address)) {
      hop = IPTextToAddr(proxy.address);
    } else {
      // The caller may be the GUI thread (a data request): the name is looked up on a
      // thread of its own and the receive thread connects once it is known.
      lookup = std::make_unique<platform::NameLookup>(proxy.address);
      // A lookup that is finished already is used at once, so its failure can still be returned to
      // the caller.
      if (lookup->Done()) {
        const std::optional<uint32_t> resolved = lookup->Address();
        if (!resolved) return kErrInvalidHostIP;
        hop = ToNetworkOrder(*resolved);
        lookup.reset();
      }
    }
    if (hopPort == 0) return kErrInvalidPort;
  }
  // Held from the search to the new state, so two callers cannot take the same slot and the
  // receive thread sees it completely filled in.
  std::lock_guard<std::mutex> guard(lock_);
  Slot* slot = nullptr;
  for (int i = 1; i <= kSlots; ++i) {
    if (slots_[static_cast<size_t>(i)]->state == kFree) {
      slot = slots_[static_cast<size_t>(i)].get();
      break;
    }
  }
  if (slot == nullptr) return kErrNoSocket;
  int fd = -1;
  if (!lookup) {
    fd = OpenTcpSocket();
    if (fd < 0) return kErrCreateSocket;
    if (int error = StartConnect(fd, hop, hopPort); error != 0) {
      ::close(fd);
      if (error == EINTR) Status("Connect fail WSAEINTR");
      return kErrConnectFailed;
    }
  }
  slot->ResetReceiveSide();
  slot->lookup = std::move(lookup);
  slot->hopPort = hopPort;
  slot->fd = fd;
  slot->userData = userData;
  slot->peer = peer;
  slot->port = port;
  slot->useProxy = viaProxy;
  slot->ownFraming = ownFraming;
  slot->proxy = proxy;
  slot->connTimeOut = connTimeOut;
  slot->recvTimeOut = recvTimeOut;
  // The connect limit starts with the connect: a name lookup takes what the resolver takes.
  slot->connDeadline = connTimeOut > 0 && !slot->lookup ? MonotonicMs() + int64_t{connTimeOut} * 1000 : -1;
  slot->state = kConnecting;
  index = slot->index;
  // The poll under way was set up without this slot, so it is woken to build its list again.
  wake_->Signal();
  return kOk;
}

TResultCode TCoolTCP::Send(uint8_t index, const void* data, uint32_t length, uint8_t kind) {
  if (data == nullptr) return started_.load() ? kErrInvalidParam : kErrServiceNotStarted;
  // An iovec has no const form; sending just reads the bytes.
  iovec parts[1] = {{const_cast<void*>(data), length}};
  return SendParts(index, parts, 1, length, kind);
}

TResultCode TCoolTCP::Send2(uint8_t index, const void* data1, uint32_t len1, const void* data2, uint32_t len2,
                            uint8_t kind) {
  if (data1 == nullptr || (len2 != 0 && data2 == nullptr)) return kErrInvalidParam;
  iovec parts[2] = {{const_cast<void*>(data1), len1}, {const_cast<void*>(data2), len2}};
  return SendParts(index, parts, 2, uint64_t{len1} + len2, kind);
}

TResultCode TCoolTCP::Send3(uint8_t index, const void* data1, uint32_t len1, const void* data2, uint32_t len2,
                            const void* data3, uint32_t len3, uint8_t kind) {
  if (data1 == nullptr || (len2 != 0 && data2 == nullptr) || (len3 != 0 && data3 == nullptr)) {
    return kErrInvalidParam;
  }
  iovec parts[3] = {{const_cast<void*>(data1), len1}, {const_cast<void*>(data2), len2}, {const_cast<void*>(data3), len3}};
  return SendParts(index, parts, 3, uint64_t{len1} + len2 + len3, kind);
}

// Sends the parts as one frame and blocks the caller until the socket has taken them all or the
// limit runs out. Holding sendLock throughout keeps frames of different threads from mixing on one
// connection.
TResultCode TCoolTCP::SendParts(uint8_t index, iovec* parts, int count, uint64_t payloadLength, uint8_t kind) {
  if (!started_.load()) return kErrServiceNotStarted;
  if (index == 0 || index > kSlots) return kErrInvalidParam;
  // An empty frame reads as a lost link to our receivers; the sum is taken in 64 bits so
  // that the header never disagrees with the bytes sent.
  if (payloadLength == 0) return kErrSendEmpty;
  if (payloadLength > kMaxFramePayload) return kErrSendTooLong;
  Slot& slot = *slots_[index];
  std::lock_guard<std::mutex> sending(slot.sendLock);
  int fd = -1;
  bool framed = false;
  int limitMs = kDefaultSendLimitMs;
  {
    // Held just to copy what the send needs. A peer that reads slowly thus holds up senders of its
    // own slot and not the whole component.
    std::lock_guard<std::mutex> guard(lock_);
    if (slot.state != kConnected) return kErrNotConnected;
    fd = slot.fd;
    framed = slot.ownFraming;
    if (slot.recvTimeOut > 0) limitMs = slot.recvTimeOut * 1000;
  }
  std::array<uint8_t, kTransportHeaderSize> header =
      EncodeTransportHeader(static_cast<uint32_t>(payloadLength), kind);
  // Room for the header and the three parts of Send3.
  iovec all[4];
  int n = 0;
  if (framed) all[n++] = {header.data(), header.size()};
  for (int i = 0; i < count; ++i) all[n++] = parts[i];
  int error = 0;
  size_t sent = 0;
  const SendOutcome outcome = SendAll(fd, all, n, -1, limitMs, &error, &sent);
  sentBytes_.fetch_add(sent);
  if (outcome == SendOutcome::kSent) return kOk;
  // Part of the frame may have gone out already, so whatever followed would be read at the wrong
  // place. The connection cannot be used any further.
  MarkClosing(slot);
  return kErrIoRequestFailed;
}

// A queued command belongs to the component: after OnCMDOver the send thread frees its data blocks
// and the command itself with FreeBlock, so all of them must come from the matching allocator.
bool TCoolTCP::QueueSend(PTCPSendData command) {
  if (command == nullptr || !started_.load()) return false;
  return sendQueue_->Push(command);
}

TResultCode TCoolTCP::CloseConn(uint8_t index) {
  if (!started_.load()) return kErrServiceNotStarted;
  if (index == 0 || index > kSlots) return kErrInvalidParam;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (slots_[index]->state != kConnected) return kErrNotConnected;
  }
  // The lock was given up after the test, so the state may have changed; MarkClosing tests it
  // again under the lock.
  MarkClosing(*slots_[index]);
  return kOk;
}

void* TCoolTCP::GetConn(uint8_t index) const {
  if (index == 0 || index > kSlots) return nullptr;
  std::lock_guard<std::mutex> guard(lock_);
  return slots_[index]->userData;
}

// May be called from any thread and more than once: a slot that is free, listening or already
// closing is left as it is.
void TCoolTCP::MarkClosing(Slot& slot) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (slot.state != kConnecting && slot.state != kConnected) return;
    slot.state = kClosing;
    // Wakes a send blocked on this socket; the descriptor itself stays open until the
    // receive thread releases the slot.
    if (slot.fd >= 0) ::shutdown(slot.fd, SHUT_RDWR);
  }
  // Without the wake the receive thread might sleep on in poll and free the slot much later.
  wake_->Signal();
}

// Takes the locks in the order SendParts does; the other way round the two could block each other
// for good. Waiting for sendLock ends soon even with a stalled peer, since MarkClosing has shut
// the socket down.
void TCoolTCP::ReleaseSlot(Slot& slot) {
  std::lock_guard<std::mutex> sending(slot.sendLock);
  std::lock_guard<std::mutex> guard(lock_);
  if (slot.fd >= 0 && slot.state != kListening) ::close(slot.fd);
  slot.fd = -1;
  slot.state = kFree;
  slot.userData = nullptr;
  slot.ResetReceiveSide();
}

void TCoolTCP::ReleaseClosing() {
  for (int i = 1; i <= kSlots; ++i) {
    Slot& slot = *slots_[static_cast<size_t>(i)];
    bool closing = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      closing = slot.state == kClosing;
    }
    // Called with lock_ released, because ReleaseSlot takes it itself and needs sendLock first.
    // The state cannot change in between: this thread alone frees closing slots.
    if (closing) ReleaseSlot(slot);
  }
}

void TCoolTCP::ConnectRoute(Slot& slot, TResultCode code) {
  if (code != kOk) MarkClosing(slot);
  // One failure, one report.
  if (slot.reported) return;
  if (code != kOk) slot.reported = true;
  if (OnConnOver) Guarded([&] { OnConnOver(this, slot.index, code); });
}

// The slot is marked before the handler runs, so on an error a Send from the handler gets
// kErrNotConnected, and a Connect from it gets another slot, as this one is not free yet. The data
// points into receive memory that is used again, so the handler must copy what it wants to keep.
void TCoolTCP::RecvRoute(Slot& slot, TResultCode code, const uint8_t* data, uint32_t length, double useTime) {
  if (code != kOk) MarkClosing(slot);
  if (slot.reported) return;
  if (code != kOk) slot.reported = true;
  if (OnRecvOver) Guarded([&] { OnRecvOver(this, slot.index, 0, code, data, length, useTime); });
}

void TCoolTCP::FailAll(TResultCode code) {
  for (int i = 1; i <= kSlots; ++i) {
    Slot& slot = *slots_[static_cast<size_t>(i)];
    uint8_t state;
    {
      std::lock_guard<std::mutex> guard(lock_);
      state = slot.state;
    }
    // The state read above decides the handler: a slot still connecting hears through OnConnOver,
    // a connected one through OnRecvOver without data.
    if (state == kConnecting) ConnectRoute(slot, code);
    if (state == kConnected) RecvRoute(slot, code, nullptr, 0, 0.0);
  }
}

// Takes one connection per call; poll reports the listening socket again while more are waiting.
void TCoolTCP::Accept() {
  sockaddr_in from{};
  socklen_t length = sizeof from;
  const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  SetNoDelay(fd);
  Slot* slot = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 2; i <= kSlots && slot == nullptr; ++i) {
      if (slots_[static_cast<size_t>(i)]->state == kFree) slot = slots_[static_cast<size_t>(i)].get();
    }
    // With the pool full the client is disconnected at once and the owner hears nothing of it.
    if (slot == nullptr) {
      ::close(fd);
      return;
    }
    slot->ResetReceiveSide();
    slot->fd = fd;
    slot->peer = from.sin_addr.s_addr;
    slot->port = ntohs(from.sin_port);
    slot->useProxy = false;
    slot->ownFraming = OwnProto;
    slot->userData = nullptr;
    slot->recvTimeOut = recvTimeOut_;
    // An accepted socket needs no connect or handshake, so ServeSlot goes straight to ServeData.
    slot->tcpConnected = true;
    slot->lastActivity = MonotonicMs();
    if (OwnProto) slot->receiver = std::make_unique<FrameReceiver>(true);
    slot->state = kConnected;
  }
  // Called after the lock is released, so the handler can use the component's methods.
  if (OnAcceptConn) Guarded([&] { OnAcceptConn(this, slot->index, slot->peer, slot->port); });
}

// Ends the connecting phase, with or without a proxy. The slot becomes kConnected before
// OnConnOver is called, so the handler can send at once.
void TCoolTCP::OnConnected(Slot& slot) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (slot.state != kConnecting) return;
    slot.state = kConnected;
  }
  slot.handshaking = false;
  slot.connDeadline = -1;
  slot.lastActivity = MonotonicMs();
  if (slot.ownFraming) slot.receiver = std::make_unique<FrameReceiver>(true);
  // Taken out before the handshake is destroyed, as these bytes will not be received again.
  const std::string early = slot.handshake ? slot.handshake->TakeSurplus() : std::string();
  slot.handshake.reset();
  slot.ntlm.reset();
  ConnectRoute(slot, kOk);
  if (!early.empty()) {
    // Tunnel bytes that came with the proxy's last reply are the stream's first bytes.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(early.data());
    if (slot.receiver) {
      CoolSlotSink sink(*this, slot);
      const TResultCode code = slot.receiver->Feed({bytes, early.size()}, sink);
      // ServeData translates this code in the same way, so the owner sees the same error whether
      // the bytes came with the proxy's reply or later.
      if (code != kOk) RecvRoute(slot, code == kErrFileArrivedUnexpected ? kErrNoFileArrived : code, nullptr, 0, 0.0);
    } else {
      RecvRoute(slot, kOk, bytes, static_cast<uint32_t>(early.size()), 0.0);
    }
  }
}

// Does one receive, then goes on with the handshake as far as it can without waiting: it sends a
// message, asks for the next step and repeats. It leaves when the handshake needs more bytes, is
// done or has failed.
void TCoolTCP::ServeHandshake(Slot& slot) {
  using Step = platform::ProxyHandshake::Step;
  platform::ProxyHandshake& handshake = *slot.handshake;
  Step step = Step::kNeedMore;
  const ssize_t n = ::recv(slot.fd, buffer_.get(), kReceiveBuffer, 0);
  if (n > 0) {
    receivedBytes_.fetch_add(static_cast<uint64_t>(n));
    step = handshake.Feed({buffer_.get(), static_cast<size_t>(n)});
  } else if (n == 0 || errno == ECONNRESET) {
    // The handshake itself judges what a close means at this point, and the loop below acts on its
    // answer.
    step = handshake.PeerClosed();
  } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    return;  // nothing arrived after all: wait for the next event
  } else {
    Status("Recv Proxy Res" + std::to_string(handshake.ReplyIndex() + 1) + " Error 2:" + std::to_string(errno));
    // Before the first reply the socket error says what went wrong. After it the proxy had been
    // answering, so the failure counts as the proxy's refusal.
    ConnectRoute(slot, handshake.ReplyIndex() == 0 ? MapSocketErrnoLogged(errno) : kErrProxyRefusedOutgoing);
    return;
  }
  for (;;) {
    if (step == Step::kDone) {
      OnConnected(slot);
      return;
    }
    if (step == Step::kFailed) {
      ConnectRoute(slot, ProxyFailureCode(handshake, slot.proxy.kind, slot.proxy.ntlm, TTransportVariant::kMultiSlot));
      return;
    }
    if (step != Step::kSend) return;
    // Handshake messages are small: the socket takes them at once, and a proxy that does
    // not is given a second at most, never the whole pool's time.
    std::string out = handshake.TakeOutput();
    iovec part{out.data(), out.size()};
    int error = 0;
    size_t sent = 0;
    if (SendAll(slot.fd, &part, 1, -1, 1000, &error, &sent) != SendOutcome::kSent) {
      // The two codes tell a message that did not leave at all from one that was cut off.
      ConnectRoute(slot, sent == 0 ? kErrIoRequestFailed : kErrSendFailed);
      return;
    }
    sentBytes_.fetch_add(sent);
    // Bytes of the next reply may have come already.
    step = handshake.Feed({});
  }
}

void TCoolTCP::ServeData(Slot& slot) {
  CoolSlotSink sink(*this, slot);
  for (int round = 0; round < kReadsPerWake; ++round) {
    // When the receiver offers a place of its own, the bytes are read straight into it and merely
    // counted by CommitDirect. Otherwise they go through the shared buffer and Feed.
    std::span<uint8_t> direct = slot.receiver ? slot.receiver->DirectTarget() : std::span<uint8_t>{};
    uint8_t* target = direct.empty() ? buffer_.get() : direct.data();
    const size_t room = direct.empty() ? kReceiveBuffer : direct.size();
    const ssize_t n = ::recv(slot.fd, target, room, 0);
    if (n > 0) {
      receivedBytes_.fetch_add(static_cast<uint64_t>(n));
      slot.lastActivity = MonotonicMs();
      TResultCode code = kOk;
      if (!slot.receiver) {
        // Without framing the owner gets the bytes as they happened to arrive; the pieces say
        // nothing about where a message ends.
        RecvRoute(slot, kOk, target, static_cast<uint32_t>(n), 0.0);
      } else if (!direct.empty()) {
        code = slot.receiver->CommitDirect(static_cast<size_t>(n), sink);
      } else {
        code = slot.receiver->Feed({target, static_cast<size_t>(n)}, sink);
      }
      if (code != kOk) {
        RecvRoute(slot, code == kErrFileArrivedUnexpected ? kErrNoFileArrived : code, nullptr, 0, 0.0);
        return;
      }
      // A handler may have closed the slot during the call above, and a closing slot must not be
      // read any further.
      if (sink.Stopped()) return;
      // A short read drained the socket; the next poll says when more is there.
      if (static_cast<size_t>(n) < room) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    const bool closed = n == 0;
    const TResultCode code = closed ? kErrPeerClosed : MapSocketErrnoLogged(errno);
    // A broken file is told through OnRecvFileOver alone: FileOver sets reported, so no OnRecvOver
    // follows for the same failure.
    if (slot.file.IsOpen()) {
      slot.file.Close();
      sink.FileOver(code, 0.0);
      MarkClosing(slot);
      return;
    }
    if (closed && (!slot.receiver || !slot.receiver->MidFrame())) {
      // A close between frames, after everything before it was handed on.
      slot.reported = true;
      if (OnDisconn) Guarded([&] { OnDisconn(this, slot.index); });
      MarkClosing(slot);
      return;
    }
    // What had arrived of the unfinished frame goes along with the error, so the owner can still
    // use it.
    std::span<const uint8_t> partial = slot.receiver ? slot.receiver->PartialPayload() : std::span<const uint8_t>{};
    RecvRoute(slot, code, partial.empty() ? nullptr : partial.data(), static_cast<uint32_t>(partial.size()), 0.0);
    return;
  }
}

// Continues on the receive thread what Connect could not finish while the proxy's name was
// unknown. As Connect has returned long since, failures here go to OnConnOver.
void TCoolTCP::ConnectLookedUp(Slot& slot) {
  if (!slot.lookup->Done()) return;
  const std::optional<uint32_t> address = slot.lookup->Address();
  // RecvThread polls the lookup's descriptor as long as there is a lookup; with it gone, the next
  // pass polls the socket.
  slot.lookup.reset();
  if (!address) {
    ConnectRoute(slot, kErrInvalidHostIP);
    return;
  }
  const int fd = OpenTcpSocket();
  if (fd < 0) {
    ConnectRoute(slot, kErrCreateSocket);
    return;
  }
  if (int error = StartConnect(fd, ToNetworkOrder(*address), slot.hopPort); error != 0) {
    ::close(fd);
    ConnectRoute(slot, FirstHopFailure(MapSocketErrnoLogged(error), slot.useProxy));
    return;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (slot.state != kConnecting) {
      ::close(fd);
      return;
    }
    // Stored under the lock because MarkClosing may read it from another thread.
    slot.fd = fd;
  }
  slot.connDeadline = slot.connTimeOut > 0 ? MonotonicMs() + int64_t{slot.connTimeOut} * 1000 : -1;
}

// Picks the work by how far the slot has come: name lookup, TCP connect, proxy handshake, then
// data. The state is tested afresh because a handler called earlier in the same pass may have
// closed this slot.
void TCoolTCP::ServeSlot(Slot& slot, short revents) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (slot.state != kConnecting && slot.state != kConnected) return;
  }
  if (slot.lookup) {
    ConnectLookedUp(slot);
    return;
  }
  if (!slot.tcpConnected) {
    // Asked before looking at POLLOUT, because poll may report a failed connect as an error event.
    if (int error = ConnectResult(slot.fd); error != 0) {
      Status("连接目标失败:" + std::to_string(error) + "/" + AddrToIPText(slot.peer) + "/" + std::to_string(slot.port));
      ConnectRoute(slot, FirstHopFailure(MapSocketErrnoLogged(error), slot.useProxy));
      return;
    }
    // No error and not writable yet: the connect is still under way.
    if ((revents & POLLOUT) == 0) return;
    slot.tcpConnected = true;
    SetNoDelay(slot.fd);
    if (!slot.useProxy) {
      OnConnected(slot);
      return;
    }
    if (slot.proxy.kind == TProxyKind::pkHTTPProxy && slot.proxy.ntlm) {
      slot.ntlm = MakeNtlmProvider(slot.proxy.user, slot.proxy.domain, slot.proxy.password);
    }
    slot.handshake = std::make_unique<platform::ProxyHandshake>(
        MakeProxyHandshakeConfig(slot.proxy, slot.peer, slot.port, slot.ntlm.get()));
    slot.handshaking = true;
    using Step = platform::ProxyHandshake::Step;
    // Gives the opening message, sent here right away. The proxy's replies then arrive as readable
    // data and go to ServeHandshake.
    const Step step = slot.handshake->Start();
    if (step == Step::kFailed) {
      ConnectRoute(slot, ProxyFailureCode(*slot.handshake, slot.proxy.kind, slot.proxy.ntlm,
                                          TTransportVariant::kMultiSlot));
      return;
    }
    std::string out = slot.handshake->TakeOutput();
    iovec part{out.data(), out.size()};
    int error = 0;
    size_t sent = 0;
    if (SendAll(slot.fd, &part, 1, -1, 1000, &error, &sent) != SendOutcome::kSent) {
      ConnectRoute(slot, sent == 0 ? kErrIoRequestFailed : kErrSendFailed);
      return;
    }
    sentBytes_.fetch_add(sent);
    return;
  }
  if (slot.handshaking) {
    ServeHandshake(slot);
    return;
  }
  ServeData(slot);
}

// The time until the nearest deadline of any slot, -1 when there is none, 0 when it has passed.
// With now at 10000, a connect deadline of 12500 gives 2500; a frame silent since 4000 with a
// limit of 5 seconds was due at 9000 and gives 0. The caller holds lock_.
int TCoolTCP::NextTimeoutMs(int64_t now) const {
  int64_t next = -1;
  auto consider = [&](int64_t deadline) {
    if (deadline >= 0 && (next < 0 || deadline < next)) next = deadline;
  };
  for (int i = 1; i <= kSlots; ++i) {
    const Slot& slot = *slots_[static_cast<size_t>(i)];
    if (slot.state == kConnecting) consider(slot.connDeadline);
    // Only a frame that has begun is timed, so a quiet connection between frames stays open
    // without limit.
    if (slot.state == kConnected && slot.recvTimeOut > 0 && slot.receiver && slot.receiver->MidFrame()) {
      consider(slot.lastActivity + int64_t{slot.recvTimeOut} * 1000);
    }
  }
  if (next < 0) return -1;
  return static_cast<int>(std::max<int64_t>(0, next - now));
}

// Runs after the events of the pass, so bytes that have just arrived have already moved
// lastActivity on and a frame is not given up wrongly. The lock is released before any handler is
// called.
void TCoolTCP::CheckTimers(int64_t now) {
  for (int i = 1; i <= kSlots; ++i) {
    Slot& slot = *slots_[static_cast<size_t>(i)];
    uint8_t state;
    {
      std::lock_guard<std::mutex> guard(lock_);
      state = slot.state;
    }
    if (state == kConnecting && slot.connDeadline >= 0 && now >= slot.connDeadline) {
      ConnectRoute(slot, kErrConnectFailed);
    } else if (state == kConnected && slot.recvTimeOut > 0 && slot.receiver && slot.receiver->MidFrame() &&
               now >= slot.lastActivity + int64_t{slot.recvTimeOut} * 1000) {
      // Chooses the handler as ServeData does: an open file ends through OnRecvFileOver, any other
      // frame through OnRecvOver with the part that came.
      if (slot.file.IsOpen()) {
        slot.file.Close();
        CoolSlotSink(*this, slot).FileOver(kErrShortReceive, 0.0);
        MarkClosing(slot);
      } else {
        std::span<const uint8_t> partial = slot.receiver->PartialPayload();
        RecvRoute(slot, kErrShortReceive, partial.empty() ? nullptr : partial.data(),
                  static_cast<uint32_t>(partial.size()), 0.0);
      }
    }
  }
}

// The loop that owns all receiving. Each pass lists the open slots afresh, sleeps until an event
// or the nearest deadline, serves the slots that have events, then checks the timers and frees the
// closing slots.
void TCoolTCP::RecvThread() {
  std::vector<pollfd> fds;
  std::vector<Slot*> owners;
  bool failed = false;
  while (!stopping_.load()) {
    fds.clear();
    owners.clear();
    // Position 0 is the wake event and has no slot. From here on fds and owners grow together, so
    // one index fits both.
    fds.push_back({wake_->fd(), POLLIN, 0});
    owners.push_back(nullptr);
    int timeoutMs = -1;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (listenFd_ >= 0) {
        fds.push_back({listenFd_, POLLIN, 0});
        owners.push_back(slots_[1].get());
      }
      for (int i = 1; i <= kSlots; ++i) {
        Slot& slot = *slots_[static_cast<size_t>(i)];
        if (slot.state != kConnecting && slot.state != kConnected) continue;
        if (slot.lookup) {
          fds.push_back({slot.lookup->ReadyFd(), POLLIN, 0});
        } else {
          // A connect that ends makes the socket writable. Waiting for that later on would wake
          // the loop all the time, as an idle socket is nearly always writable.
          fds.push_back({slot.fd, static_cast<short>(slot.tcpConnected ? POLLIN : POLLOUT), 0});
        }
        owners.push_back(&slot);
      }
      timeoutMs = NextTimeoutMs(MonotonicMs());
    }
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      Status("等待失败:" + std::to_string(errno));
      failed = true;
      break;
    }
    if (fds[0].revents != 0) {
      // Cleared before stopping_ and the slots are looked at: a signal that comes afterwards stays
      // set and ends the next poll, so no request is lost.
      wake_->Clear();
      if (stopping_.load()) break;
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == listenFd_ && owners[i] == slots_[1].get() && listenFd_ >= 0) {
        Accept();
        continue;
      }
      ServeSlot(*owners[i], fds[i].revents);
    }
    CheckTimers(MonotonicMs());
    // Releases wait until the pass is over, so no position of this pass ever names a
    // descriptor that was closed (and perhaps reused) during it.
    ReleaseClosing();
  }
  if (failed) {
    // Nothing will be received any more: every open slot hears so once, and the component
    // no longer says it is started.
    started_.store(false);
    FailAll(kErrNoProgressMonitor);
  }
  // Frees the slots that are still open. After an ordinary Stop they get no handler call; the
  // owner knows that it stopped the component.
  for (int i = 1; i <= kSlots; ++i) ReleaseSlot(*slots_[static_cast<size_t>(i)]);
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
  }
}

// Takes queued commands one at a time and sends them through the same methods a direct caller
// uses, so they wait their turn with other senders of the slot.
void TCoolTCP::SendThread() {
  for (;;) {
    pollfd fds[2] = {{sendQueue_->Semaphore().fd(), POLLIN, 0}, {sendStop_->fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      Status("Send Command Wait Fail[dRes/ErrCode]:-1/" + std::to_string(errno));
      continue;
    }
    // Tested before the queue, so a stop does not wait for the commands still in it; Stop frees
    // those.
    if (fds[1].revents != 0) return;
    // Takes one count off the semaphore for the one command popped next, which keeps the count in
    // step with the queue.
    if (!sendQueue_->Semaphore().TryAcquire()) continue;
    TTCPSendData* command = sendQueue_->Pop();
    if (command == nullptr) continue;
    TResultCode code;
    // The last part that is not empty picks the method. Lengths of 10, 0 and 5 go through Send3 as
    // one frame of 15 bytes, the empty middle part adding nothing.
    if (command->len3 != 0) {
      code = Send3(command->index, command->data1, command->len1, command->data2, command->len2, command->data3,
                   command->len3);
    } else if (command->len2 != 0) {
      code = Send2(command->index, command->data1, command->len1, command->data2, command->len2);
    } else {
      code = Send(command->index, command->data1, command->len1);
    }
    // The handler gets the result and may read the command, but must not keep the pointer: the
    // command and its blocks are freed as soon as it returns, even when it throws.
    if (OnCMDOver) Guarded([&] { OnCMDOver(this, command->index, code, command); });
    if (command->len3 != 0) FreeBlock(command->data3);
    if (command->len2 != 0) FreeBlock(command->data2);
    FreeBlock(command->data1);
    FreeBlock(command);
  }
}

}  // namespace qerno::service
