/*
 * Runs a TCP client link, optionally through a proxy, with one input thread per connection
 * attempt. Connect copies the settings and handlers into a shared Attempt and starts a thread, on
 * which ScAttemptRunner connects, does the proxy handshake and then reads until the link ends.
 * Received bytes go through FrameReceiver, which calls back into the runner, and from there to the
 * handlers, either directly or posted to the GUI thread. SendData writes from the caller's thread
 * on the same socket. The owner's mutex_ guards settings, state, the current attempt and the list
 * of finished ones, and it is released before a thread is joined, because the input thread takes
 * it too.
 */
#include "service20/sc_tcp_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "platform/app_paths.h"
#include "platform/gui_thread.h"
#include "platform/name_lookup.h"
#include "service20/frame_receiver.h"
#include "service20/ipv4.h"
#include "service20/ntlm_provider.h"
#include "service20/received_file.h"
#include "service20/service_utils.h"
#include "service20/socket_io.h"

namespace qerno::service {

namespace {

// Large enough that several frames of the largest usual size (64 KB) arrive in one receive
// and are handed out where they lie, without a copy.
constexpr size_t kReceiveBuffer = 256 * 1024;
// One day. In milliseconds this is 86,400,000, so the int products with 1000 in this code stay
// well below the 32-bit limit.
constexpr int kMaxTimeOutSeconds = 86400;
// Reads per wake-up before the stop event is looked at again.
constexpr int kReadsPerWake = 16;

// Host names as a resolver takes them: letters, digits, '-', '.', at most 253 characters.
bool LooksLikeHostName(const std::string& text) {
  if (text.empty() || text.size() > 253) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.';
    if (!ok) return false;
  }
  return true;
}

// The address and log path setters use this to treat an equal value as no change. The casts matter
// because tolower is undefined for a negative char, as a byte above 127 can be.
bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The most replies a proxy's handshake waits for: SOCKS5 may ask for credentials before the
// connect reply, NTLM answers twice, the rest once.
int ProxyReplies(const TProxyConfig& proxy) {
  switch (proxy.kind) {
    case TProxyKind::pkSOCKS5Proxy: return 3;
    case TProxyKind::pkHTTPProxy: return proxy.ntlm ? 2 : 1;
    default: return 1;
  }
}

// Setters call this before they take the lock, so a refused value leaves the old one in place. 1
// and 86400 pass; 0 and 86401 throw.
void CheckTimeOut(int seconds) {
  if (seconds < 1 || seconds > kMaxTimeOutSeconds) {
    throw std::invalid_argument("time-out outside 1.." + std::to_string(kMaxTimeOutSeconds) + " seconds");
  }
}

// The type already caps the value at 65535, so zero is the one value left to refuse.
void CheckPort(uint16_t port) {
  if (port == 0) throw std::invalid_argument("port outside 1..65535");
}

}  // namespace

// Everything one connection attempt needs, apart from its owner. The owner, the input thread and a
// running SendData each hold a shared_ptr to it, so the socket stays open until the last of them
// lets go and its descriptor number cannot be reused under a sender.
struct TSCTCPClient::Attempt {
  // Copies taken by Connect under the owner's lock. A setter or a new handler therefore affects
  // the next attempt, not this one, and the input thread reads them without locking.
  Settings settings;
  TDataArriveCallback onDataArrive;
  TFileArriveCallback onFileArrive;
  TNotifyCallback onNotify;
  TRecvFileOverCallback onRecvFileOver;
  TStatusCallback onProgress;

  // Polled next to the socket, so a thread blocked in a wait or a send wakes at once; the flag
  // beside it records the same request for code that is not waiting.
  WakeEvent stop;
  std::atomic<bool> stopRequested{false};
  // Cleared when the owner no longer wants this attempt's events (Disconnect, destruction);
  // events already posted to the GUI thread look at it before they run.
  std::shared_ptr<std::atomic<bool>> wanted = std::make_shared<std::atomic<bool>>(true);
  // True from the start of the proxy exchange until it succeeds or fails. Disconnect reads it to
  // decide whether to report kErrAbandoned.
  std::atomic<bool> inHandshake{false};
  // Written by the input thread before the state becomes Connected (under the owner's lock).
  int fd = -1;
  // Held for a whole frame, so the header and payload of two concurrent SendData calls cannot
  // interleave on the wire.
  std::mutex sendLock;
  // Held by Connect while it stores the thread; the thread takes it once before anything
  // else, so its own handlers (which may call Disconnect and so read `thread`) never run
  // while the member is still being written.
  std::mutex threadLock;
  // Destroying a std::thread that is still joinable ends the program, so an attempt whose thread
  // cannot be joined yet is kept in the owner's finished_ list.
  std::thread thread;

  ~Attempt() {
    if (fd >= 0) ::close(fd);
  }

  // The flag is set before the signal, so a thread woken by the event finds it already true.
  // Calling this more than once does no harm: the flag simply stays set.
  void RequestStop() {
    stopRequested.store(true);
    stop.Signal();
  }
};

// The input thread of one attempt: connect, proxy handshake, then the receive loop.
class ScAttemptRunner final : public FrameReceiver::Sink {
public:
  // settings_ refers into the Attempt, so attempt_ must be declared before it; members are
  // initialised in declaration order, and the parameter has been moved from by then.
  ScAttemptRunner(TSCTCPClient& owner, std::shared_ptr<TSCTCPClient::Attempt> attempt)
      : owner_(owner),
        attempt_(std::move(attempt)),
        settings_(attempt_->settings),
        receiver_(false, kMaxFramePayload),
        buffer_(new uint8_t[kReceiveBuffer]) {}


  // When connecting returns false, the failure has been reported or a stop was asked for, so there
  // is nothing to add here.
  void Run() {
    if (!ConnectAndHandshake()) return;
    ReceiveLoop();
  }

  // FrameReceiver::Sink
  void OnPayload(const TTransportHeader&, std::span<const uint8_t> payload, double useTime) override {
    RaiseData(payload.data(), static_cast<uint32_t>(payload.size()), useTime, kOk);
  }

  // The handler is called directly on this thread even when events go to the GUI, because its
  // answers (name, accept, offset) are needed before the file's bytes can be placed. No handler,
  // an exception, a refusal or an empty name all count as not accepted; the file is then streamed
  // as data if fileRecvAsData is set, and refused otherwise.
  FrameReceiver::FileChoice OnFileHeader(uint32_t length) override {
    std::string name;
    bool accept = true;
    uint32_t offset = 0;
    if (attempt_->onFileArrive) {
      try {
        attempt_->onFileArrive(length, name, accept, offset);
      } catch (...) {
        accept = false;
      }
    } else {
      accept = false;
    }
    if (!accept || name.empty()) {
      return settings_.fileRecvAsData ? FrameReceiver::FileChoice::kStreamAsData : FrameReceiver::FileChoice::kRefuse;
    }
    // A file that cannot be opened is reported now with the opening error and length 0. Setting
    // reported_ keeps LinkFailed from raising a second event if the refusal then ends the link.
    const TResultCode opened = file_.Open(name, offset);
    if (opened != kOk) {
      RaiseFileOver(0, 0.0, opened);
      reported_ = true;
      return FrameReceiver::FileChoice::kRefuse;
    }
    return FrameReceiver::FileChoice::kReceive;
  }

  // On a write error the report carries the number of bytes written so far, and the code is
  // returned to the receiver. reported_ again prevents a second report for the same file.
  TResultCode OnFileBytes(std::span<const uint8_t> bytes) override {
    const TResultCode written = file_.Write(bytes);
    if (written != kOk) {
      RaiseFileOver(file_.Written(), 0.0, written);
      reported_ = true;
    }
    return written;
  }

  // The result of Finish goes into the report, so a file whose bytes all arrived can still be
  // reported with an error.
  void OnFileEnd(double useTime) override {
    const TResultCode finished = file_.Finish();
    RaiseFileOver(file_.Written(), useTime, finished);
  }

  void OnStreamBytes(std::span<const uint8_t> bytes) override {
    RaiseData(bytes.data(), static_cast<uint32_t>(bytes.size()), 0.0, kOk);
  }

  void OnProgress(bool fileKind, uint32_t total, uint32_t soFar) override {
    if (!settings_.enableStatus || !attempt_->onProgress) return;
    auto callback = attempt_->onProgress;
    Raise([callback, fileKind, total, soFar] { callback(fileKind ? 1 : 0, true, total, soFar); });
  }

  // Two conditions are needed: a failed SendData asks for a stop but leaves the attempt wanted,
  // while other paths also withdraw wanted.
  bool Stopped() const override { return attempt_->stopRequested.load() || !owner_.IsCurrent(*attempt_); }

private:
  // Runs a handler: here, or posted to the GUI thread; a handler's exception never ends
  // the input thread.
  void Raise(std::function<void()> call) {
    if (!owner_.IsCurrent(*attempt_)) return;
    if (settings_.eventsOnGui) {
      // The posted call holds its own reference to the wanted flag rather than to the runner,
      // which may be gone by the time the GUI thread gets to it. The flag is read again there
      // because Disconnect may come between posting and running.
      platform::PostToGui([wanted = attempt_->wanted, call = std::move(call)] {
        if (!wanted->load()) return;
        try {
          call();
        } catch (...) {
        }
      });
      return;
    }
    try {
      call();
    } catch (...) {
    }
  }

  void RaiseNotify(TResultCode code) {
    if (!attempt_->onNotify) return;
    auto callback = attempt_->onNotify;
    Raise([callback, code] { callback(0, 0.0, code); });
  }

  // Called directly, the handler gets a pointer into a receive buffer that will be reused, so it
  // is valid only during the call. For the GUI thread the bytes are copied first. A null pointer
  // marks a lost link and is kept distinct from an empty block.
  void RaiseData(const uint8_t* data, uint32_t length, double useTime, TResultCode code) {
    if (!attempt_->onDataArrive) return;
    if (!settings_.eventsOnGui) {
      if (!owner_.IsCurrent(*attempt_)) return;
      try {
        attempt_->onDataArrive(data, length, useTime, code);
      } catch (...) {
      }
      return;
    }
    auto callback = attempt_->onDataArrive;
    auto copy = std::make_shared<std::vector<uint8_t>>();
    if (data != nullptr) copy->assign(data, data + length);
    const bool hasData = data != nullptr;
    Raise([callback, copy, hasData, length, useTime, code] {
      // data() of an empty vector may be null, which the handler would take for a lost link, so
      // the address of a static byte stands in for it.
      static const uint8_t kEmpty = 0;
      callback(hasData ? (copy->empty() ? &kEmpty : copy->data()) : nullptr, length, useTime, code);
    });
  }

  void RaiseFileOver(uint32_t length, double useTime, TResultCode code) {
    if (!attempt_->onRecvFileOver) return;
    auto callback = attempt_->onRecvFileOver;
    // Name and offset are captured by value now, since file_ may already belong to the next file
    // when a posted event runs.
    Raise([callback, name = file_.Name(), offset = file_.Offset(), length, useTime, code] {
      callback(name, offset, length, useTime, code);
    });
  }

  // A failure before the link was up: Idle and one notice.
  bool FailConnect(TResultCode code) {
    attempt_->inHandshake.store(false);
    // EndAttempt is false when Disconnect has already taken this attempt over, so only one side
    // reports. The state is Idle before the notice goes out, which lets a handler start a new
    // Connect from inside it.
    if (owner_.EndAttempt(*attempt_)) RaiseNotify(code);
    return false;
  }

  enum class Wait { kReady, kStopped, kTimedOut, kFailed };

  // Waits for the socket or the stop event; a timeout of -1 waits without limit. Stop is checked
  // first, so it wins over a socket that is ready as well. kReady also covers an error or hang-up
  // on the socket, which the caller's next socket call then reveals.
  Wait WaitFor(short events, int timeoutMs) {
    for (;;) {
      pollfd fds[2] = {{attempt_->fd, events, 0}, {attempt_->stop.fd(), POLLIN, 0}};
      const int ready = ::poll(fds, 2, timeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Wait::kFailed;
      if (fds[1].revents != 0 || attempt_->stopRequested.load()) return Wait::kStopped;
      if (ready == 0) return Wait::kTimedOut;
      return Wait::kReady;
    }
  }

  bool ConnectAndHandshake() {
    const TProxyConfig& proxy = settings_.proxy;
    const bool viaProxy = proxy.kind != TProxyKind::pkNoProxy;
    const uint32_t server = IPTextToAddr(settings_.serverIP);
    // The first hop is the machine the socket really connects to: the proxy if there is one, else
    // the server. With a proxy, the server's address goes into the handshake instead.
    uint32_t hop = server;
    uint16_t hopPort = settings_.serverPort;
    if (viaProxy) {
      if (TResultCode check = CheckProxyConfig(proxy); check != kOk) return FailConnect(check);
      hopPort = proxy.port;
      if (IsValidIPv4(proxy.address)) {
        hop = IPTextToAddr(proxy.address);
      } else {
        // Looked up here, on the input thread, never on the caller's. The resolver can not
        // be interrupted: a Disconnect stops the wait at once and the lookup ends on its
        // own thread, so a silent name server never holds the caller's Disconnect.
        const platform::NameLookup lookup(proxy.address);
        if (!lookup.Wait(attempt_->stop.fd(), -1)) {
          if (attempt_->stopRequested.load()) return false;  // Disconnect said all there is to say
          return FailConnect(kErrNoTimeoutControl);
        }
        const std::optional<uint32_t> resolved = lookup.Address();
        if (!resolved) return FailConnect(kErrInvalidHostIP);
        const uint32_t h = *resolved;
        hop = ((h >> 24) & 0xFF) | ((h >> 8) & 0xFF00) | ((h << 8) & 0xFF0000) | (h << 24);
      }
    }
    const int fd = OpenTcpSocket();
    if (fd < 0) return FailConnect(kErrCreateSocket);
    // Stored before the connection is up so that WaitFor can poll it and so that each failure
    // below leaves the closing to the Attempt's destructor.
    attempt_->fd = fd;
    if (int error = StartConnect(fd, hop, hopPort); error != 0) {
      return FailConnect(FirstHopFailure(MapSocketErrno(error), viaProxy));
    }
    switch (WaitFor(POLLOUT, settings_.connTimeOut * 1000)) {
      case Wait::kReady: break;
      case Wait::kTimedOut: return FailConnect(kErrConnectFailed);
      case Wait::kFailed: return FailConnect(kErrNoTimeoutControl);
      case Wait::kStopped: return false;  // Disconnect said all there is to say
    }
    // A writable socket only says that the connect has finished, not that it worked; the outcome
    // has to be read separately.
    if (int error = ConnectResult(fd); error != 0) return FailConnect(FirstHopFailure(MapSocketErrno(error), viaProxy));
    SetNoDelay(fd);
    if (viaProxy && !Handshake(server)) return false;
    // The state must change before the notice: SendData refuses while Connecting, and a handler
    // may well send its first data from the kOk notice.
    owner_.SetConnected(*attempt_);
    RaiseNotify(kOk);
    if (!surplus_.empty()) {
      // Tunnel bytes that came with the proxy's last reply start the framed stream.
      const std::string early = std::move(surplus_);
      if (!Deliver(reinterpret_cast<const uint8_t*>(early.data()), early.size())) return false;
    }
    return true;
  }

  // Drives the handshake object step by step: send what it offers, feed it what arrives, until it
  // is done or has failed. False means the failure was reported or a stop was requested.
  bool Handshake(uint32_t server) {
    const TProxyConfig& proxy = settings_.proxy;
    attempt_->inHandshake.store(true);
    // Declared before the handshake, which is given a raw pointer to it; destruction in reverse
    // order keeps the provider alive for as long as the handshake.
    std::unique_ptr<platform::NtlmProvider> ntlm;
    if (proxy.kind == TProxyKind::pkHTTPProxy && proxy.ntlm) {
      ntlm = MakeNtlmProvider(proxy.user, proxy.domain, proxy.password);
    }
    platform::ProxyHandshake handshake(
        MakeProxyHandshakeConfig(proxy, server, settings_.serverPort, ntlm.get()));
    // Each reply may take the connect time plus 2 s; the whole exchange no longer than its
    // replies together may, so a proxy that sends a byte inside every wait cannot hold
    // the link in Connecting for ever.
    const int waitMs = (settings_.connTimeOut + 2) * 1000;
    // With a connect time of 10 s each wait is at most 12,000 ms, and a SOCKS5 exchange with its 3
    // replies gets 36,000 ms in all.
    const int64_t deadline = MonotonicMs() + int64_t{ProxyReplies(proxy)} * waitMs;
    // The smaller of one wait and the time left: 5,000 ms before the deadline gives 5,000, and
    // past it gives 0, which callers turn into kErrConnectFailed.
    const auto nextWaitMs = [&] {
      return static_cast<int>(std::clamp<int64_t>(deadline - MonotonicMs(), 0, waitMs));
    };
    // Separates a failure of the very first send from one after the proxy has been sent something,
    // which is reported as the proxy refusing.
    bool first = true;
    platform::ProxyHandshake::Step step = handshake.Start();
    for (;;) {
      using Step = platform::ProxyHandshake::Step;
      if (step == Step::kFailed) {
        return FailConnect(ProxyFailureCode(handshake, proxy.kind, proxy.ntlm, TTransportVariant::kSingle));
      }
      if (step == Step::kDone) break;
      if (step == Step::kSend) {
        std::string out = handshake.TakeOutput();
        iovec part{out.data(), out.size()};
        int error = 0;
        size_t sent = 0;
        const int sendMs = nextWaitMs();
        if (sendMs <= 0) return FailConnect(kErrConnectFailed);
        const SendOutcome outcome = SendAll(attempt_->fd, &part, 1, attempt_->stop.fd(), sendMs, &error, &sent);
        if (outcome == SendOutcome::kStopped) return false;
        if (outcome == SendOutcome::kTimedOut) return FailConnect(kErrConnectFailed);
        if (outcome == SendOutcome::kFailed) return FailConnect(first ? kErrSendFailed : kErrProxyRefusedOutgoing);
        first = false;
        // Bytes of the next reply may have come already.
        step = handshake.Feed({});
        continue;
      }
      const int readMs = nextWaitMs();
      if (readMs <= 0) return FailConnect(kErrConnectFailed);
      switch (WaitFor(POLLIN, readMs)) {
        case Wait::kReady: break;
        case Wait::kTimedOut: return FailConnect(kErrConnectFailed);
        case Wait::kFailed: return FailConnect(kErrNoTimeoutControl);
        case Wait::kStopped: return false;
      }
      const ssize_t n = ::recv(attempt_->fd, buffer_.get(), kReceiveBuffer, 0);
      if (n > 0) {
        // Proxy replies count towards ReceivedKB as well.
        owner_.receivedBytes_.fetch_add(static_cast<uint64_t>(n));
        step = handshake.Feed({buffer_.get(), static_cast<size_t>(n)});
      } else if (n == 0 || errno == ECONNRESET) {
        // A proxy that hangs up refuses, whether it closes or resets.
        step = handshake.PeerClosed();
      } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        // Nothing was read, so go round and wait again; the overall deadline keeps running.
        step = Step::kNeedMore;
      } else {
        return FailConnect(MapSocketErrno(errno));
      }
    }
    // One receive can hold more than the proxy's last reply. The rest already belongs to the
    // server's stream and would be lost if it were not carried over to ConnectAndHandshake.
    surplus_ = handshake.TakeSurplus();
    attempt_->inHandshake.store(false);
    return true;
  }

  // Hands received bytes on; false when the link ended.
  bool Deliver(const uint8_t* data, size_t length) {
    // Without automatic receive control there are no frames: bytes are passed on just as they were
    // read, in blocks of arbitrary size.
    if (!settings_.autoCtrlRecv) {
      RaiseData(data, static_cast<uint32_t>(length), 0.0, kOk);
      return !Stopped();
    }
    const TResultCode code = receiver_.Feed({data, length}, *this);
    // Looked at before the code, because a handler called inside Feed may have disconnected; an
    // error after that must not be reported.
    if (Stopped()) return false;
    if (code != kOk) {
      LinkFailed(code);
      return false;
    }
    return true;
  }

  // The link died: Idle, and one report by what was under way.
  void LinkFailed(TResultCode code) {
    // False here also when a failed SendData has already set the state to Idle: the sender got the
    // error as its return value, so no event follows.
    const bool current = owner_.EndAttempt(*attempt_);
    if (!current || reported_) return;
    reported_ = true;
    // An unfinished file is reported first, with the bytes that were written. Next come header
    // errors, reported with null data and the announced length; for the rest, the handler gets
    // whatever part of the payload had arrived.
    if (receiver_.ReceivingFile() || file_.IsOpen()) {
      file_.Close();
      RaiseFileOver(file_.Written(), 0.0, code);
      return;
    }
    if (code == kErrFileArrivedUnexpected || code == kErrBadPacketLength) {
      RaiseData(nullptr, receiver_.ExpectedLength(), 0.0, code);
      return;
    }
    // With nothing received, the handler gets null and length 0 together with the code.
    std::span<const uint8_t> partial = receiver_.PartialPayload();
    RaiseData(partial.empty() ? nullptr : partial.data(), static_cast<uint32_t>(partial.size()), 0.0, code);
  }

  void ReceiveLoop() {
    // Renewed by each successful read, so the receive time-out limits the gap between reads and
    // not the length of a whole frame.
    int64_t lastActivity = MonotonicMs();
    const int64_t recvLimitMs = int64_t{settings_.recvTimeOut} * 1000;
    for (;;) {
      int timeoutMs = -1;
      // Silence between frames is allowed; inside one (its header included) it is not.
      if (settings_.autoCtrlRecv && receiver_.MidFrame()) {
        // With a 30 s limit and the last bytes 12 s ago, 18,000 ms are left. An overdue frame
        // gives 0, not a negative value, which poll would take as no limit.
        const int64_t left = lastActivity + recvLimitMs - MonotonicMs();
        timeoutMs = static_cast<int>(std::max<int64_t>(0, left));
      }
      const Wait waited = WaitFor(POLLIN, timeoutMs);
      if (waited == Wait::kTimedOut) LinkFailed(kErrShortReceive);
      // Reported where the owner listens for a lost link, not as a notice it ignores.
      if (waited == Wait::kFailed) LinkFailed(kErrNoProgressMonitor);
      // A requested stop also leaves here, without a report, since whoever asked for it knows.
      if (waited != Wait::kReady) return;
      for (int round = 0; round < kReadsPerWake; ++round) {
        // When the receiver offers a place for the coming bytes, they are read straight into it
        // and confirmed with CommitDirect, which saves a copy. Otherwise they land in the shared
        // buffer and go through Deliver.
        std::span<uint8_t> direct = settings_.autoCtrlRecv ? receiver_.DirectTarget() : std::span<uint8_t>{};
        uint8_t* target = direct.empty() ? buffer_.get() : direct.data();
        const size_t room = direct.empty() ? kReceiveBuffer : direct.size();
        const ssize_t n = ::recv(attempt_->fd, target, room, 0);
        if (n > 0) {
          owner_.receivedBytes_.fetch_add(static_cast<uint64_t>(n));
          lastActivity = MonotonicMs();
          if (!direct.empty()) {
            const TResultCode code = receiver_.CommitDirect(static_cast<size_t>(n), *this);
            if (Stopped()) return;
            if (code != kOk) {
              LinkFailed(code);
              return;
            }
          } else if (!Deliver(target, static_cast<size_t>(n))) {
            return;
          }
          // A short read drained the socket: back to poll without a receive that would
          // only say so.
          if (static_cast<size_t>(n) < room) break;
          continue;
        }
        if (n == 0) {
          // Everything before the close has been handed on by now.
          LinkFailed(kErrPeerClosed);
          return;
        }
        if (errno == EINTR) continue;
        // The socket is empty; go back to poll, where the stop event and the time-out are looked
        // at again.
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        owner_.WriteClientLog("HandleRecvData 1:" + std::to_string(errno));
        LinkFailed(MapSocketErrno(errno));
        return;
      }
    }
  }

  TSCTCPClient& owner_;
  std::shared_ptr<TSCTCPClient::Attempt> attempt_;
  const TSCTCPClient::Settings& settings_;
  FrameReceiver receiver_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::string surplus_;
  // Set once a loss has been reported, so that a file error followed by the end of the link gives
  // one event and not two.
  bool reported_ = false;
  ReceivedFile file_;
};

TSCTCPClient::TSCTCPClient() {
  settings_.logPath = platform::ExeFolder().string();
  if (!settings_.logPath.empty() && settings_.logPath.back() != '/') settings_.logPath += '/';
}

TSCTCPClient::~TSCTCPClient() {
  // Takes care of a live link first. Disconnect may itself move the attempt to finished_, so the
  // list is collected only afterwards.
  Disconnect();
  std::vector<std::shared_ptr<Attempt>> finished;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    finished.swap(finished_);
    if (attempt_) finished.push_back(std::move(attempt_));
  }
  for (auto& attempt : finished) {
    attempt->wanted->store(false);
    attempt->RequestStop();
    if (attempt->thread.joinable()) {
      // The destructor may run inside a handler on the input thread, and a thread cannot join
      // itself. Its lambda holds its own reference to the Attempt, which therefore lasts until the
      // thread ends.
      if (attempt->thread.get_id() == std::this_thread::get_id()) {
        attempt->thread.detach();
      } else {
        attempt->thread.join();
      }
    }
  }
}

// Reads state_ without locking, so the caller must hold mutex_. Connecting counts as not idle too.
void TSCTCPClient::RequireIdle() const {
  if (state_ != csIdle) throw std::logic_error("the setting cannot be changed while connected");
}

void TSCTCPClient::SetServerIP(const std::string& ip) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Compared before validation, so setting the current value again is accepted without a check.
  if (SameNoCase(ip, settings_.serverIP)) return;
  if (!IsValidIPv4(ip)) throw std::invalid_argument("not a valid IPv4 address");
  settings_.serverIP = ip;
}
std::string TSCTCPClient::ServerIP() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return settings_.serverIP;
}
// Allowed while connected: the running attempt works on its own copy, and the new port counts from
// the next Connect.
void TSCTCPClient::SetServerPort(uint16_t port) {
  CheckPort(port);
  std::lock_guard<std::mutex> guard(mutex_);
  settings_.serverPort = port;
}
uint16_t TSCTCPClient::ServerPort() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return settings_.serverPort;
}
void TSCTCPClient::SetProxyKind(TProxyKind kind) {
  // An enum can hold any value cast into it, so the range is checked here before the kind is used
  // in a switch.
  if (static_cast<uint8_t>(kind) > 3) throw std::invalid_argument("unknown proxy kind");
  std::lock_guard<std::mutex> guard(mutex_);
  settings_.proxy.kind = kind;
}
TProxyKind TSCTCPClient::ProxyKind() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return settings_.proxy.kind;
}
void TSCTCPClient::SetProxyIP(const std::string& ip) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (SameNoCase(ip, settings_.proxy.address)) return;
  // A host name is only checked for its form here; it is looked up on the input thread when
  // connecting.
  if (!IsValidIPv4(ip) && !LooksLikeHostName(ip)) throw std::invalid_argument("not a valid IPv4 address or host name");
  settings_.proxy.address = ip;
}
std::string TSCTCPClient::ProxyIP() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return settings_.proxy.address;
}
void TSCTCPClient::SetProxyPort(uint16_t port) {
  CheckPort(port);
  std::lock_guard<std::mutex> guard(mutex_);
  settings_.proxy.port = port;
}
uint16_t TSCTCPClient::ProxyPort() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return settings_.proxy.port;
}
void TSCTCPClient::SetProxyDomain(const std::string& domain) {
  std::lock_guard<std::mutex> guard(mutex_);
  settings_.proxy.domain = domain;
}
void TSCTCPClient::SetIsNTLMProxy(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  RequireIdle();
  settings_.proxy.ntlm = on;
}
bool TSCTCPClient::IsNTLMProxy() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return settings_.proxy.ntlm;
}
void TSCTCPClient::SetProxyUser(const std::string& user) {
  std::lock_guard<std::mutex> guard(mutex_);
  settings_.proxy.user = user;
}
void TSCTCPClient::SetProxyPwd(const std::string& password) {
  std::lock_guard<std::mutex> guard(mutex_);
  settings_.proxy.password = password;
}
// All checks that need no lock come first and the whole struct is assigned last, so a throw leaves
// the old configuration intact. Address and port are not checked when no proxy is chosen, and an
// idle state is required only if the NTLM flag would change.
void TSCTCPClient::SetProxy(const TProxyConfig& proxy) {
  if (static_cast<uint8_t>(proxy.kind) > 3) throw std::invalid_argument("unknown proxy kind");
  if (proxy.kind != TProxyKind::pkNoProxy) {
    CheckPort(proxy.port);
    if (!IsValidIPv4(proxy.address) && !LooksLikeHostName(proxy.address)) {
      throw std::invalid_argument("not a valid IPv4 address or host name");
    }
  }
  std::lock_guard<std::mutex> guard(mutex_);
  if (proxy.ntlm != settings_.proxy.ntlm) RequireIdle();
  settings_.proxy = proxy;
}
// Also limits how long a send may wait, since SendData passes the same value to SendAll.
void TSCTCPClient::SetRecvTimeOut(int seconds) {
  CheckTimeOut(seconds);
  std::lock_guard<std::mutex> guard(mutex_);
  settings_.recvTimeOut = seconds;
}
int TSCTCPClient::RecvTimeOut() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return settings_.recvTimeOut;
}
void TSCTCPClient::SetConnTimeOut(int seconds) {
  CheckTimeOut(seconds);
  std::lock_guard<std::mutex> guard(mutex_);
  RequireIdle();
  settings_.connTimeOut = seconds;
}
int TSCTCPClient::ConnTimeOut() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return settings_.connTimeOut;
}
void TSCTCPClient::SetLogPath(const std::string& folder) {
  std::error_code error;
  // A folder that does not exist is ignored without an exception, unlike bad values in the address
  // and port setters.
  if (!std::filesystem::is_directory(folder, error)) return;
  std::lock_guard<std::mutex> guard(mutex_);
  if (SameNoCase(folder, settings_.logPath)) return;
  settings_.logPath = folder;
  if (settings_.logPath.back() != '/') settings_.logPath += '/';
}
std::string TSCTCPClient::LogPath() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return settings_.logPath;
}
void TSCTCPClient::SetEnableStatus(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  settings_.enableStatus = on;
}
void TSCTCPClient::SetAutoCtrlRecv(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  RequireIdle();
  settings_.autoCtrlRecv = on;
}
bool TSCTCPClient::AutoCtrlRecv() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return settings_.autoCtrlRecv;
}
void TSCTCPClient::SetFileRecvAsData(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  RequireIdle();
  settings_.fileRecvAsData = on;
}
void TSCTCPClient::SetEventsOnGuiThread(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  RequireIdle();
  settings_.eventsOnGui = on;
}

TSCTCPClient::TConnState TSCTCPClient::State() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return state_;
}

// Whole kilobytes, rounded down: 1,023 bytes give 0 and 1,536 give 1. Bytes sent during a proxy
// handshake are not counted here.
uint32_t TSCTCPClient::SentKB() const { return static_cast<uint32_t>(sentBytes_.load() / 1024); }
uint32_t TSCTCPClient::ReceivedKB() const { return static_cast<uint32_t>(receivedBytes_.load() / 1024); }

bool TSCTCPClient::IsCurrent(const Attempt& attempt) const {
  // An attempt stops being wanted when it is replaced (Connect), ended (Disconnect) or its
  // component goes away, always before its successor exists: no lock per frame.
  return attempt.wanted->load(std::memory_order_acquire);
}

// True for exactly one caller, the one that moves the state to Idle, and that caller may report
// the loss. Comparing the pointer keeps a thread that is still winding down from ending its
// successor.
bool TSCTCPClient::EndAttempt(const Attempt& attempt) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (attempt_.get() != &attempt || !attempt.wanted->load()) return false;
  if (state_ == csIdle) return false;  // already ended: report once
  state_ = csIdle;
  return true;
}

void TSCTCPClient::SetConnected(const Attempt& attempt) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Does nothing if Disconnect got in first; the notice that follows is then dropped as well, as
  // the attempt is no longer wanted.
  if (attempt_.get() == &attempt && state_ == csConnecting) state_ = csConnected;
}

// Entries are moved out under the lock and joined after it is released, since a thread being
// joined may still need mutex_. An entry for the calling thread itself stays in the list for a
// later call.
void TSCTCPClient::JoinFinished() {
  std::vector<std::shared_ptr<Attempt>> joinable;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = finished_.begin(); it != finished_.end();) {
      if ((*it)->thread.get_id() != std::this_thread::get_id()) {
        joinable.push_back(std::move(*it));
        it = finished_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& attempt : joinable) {
    if (attempt->thread.joinable()) attempt->thread.join();
  }
}

// kOk means only that the input thread has started; whether the link came up is told through
// OnNotify.
TResultCode TSCTCPClient::Connect() {
  // Must come before the lock is taken, because it locks mutex_ itself.
  JoinFinished();
  std::shared_ptr<Attempt> old;
  std::shared_ptr<Attempt> attempt;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (state_ == csConnecting) return kErrExclusiveBusy;
    if (state_ == csConnected) return kErrAlreadyConnected;
    old = std::move(attempt_);
    attempt = std::make_shared<Attempt>();
    attempt->settings = settings_;
    attempt->onDataArrive = OnDataArrive;
    attempt->onFileArrive = OnFileArrive;
    attempt->onNotify = OnNotify;
    attempt->onRecvFileOver = OnRecvFileOver;
    attempt->onProgress = OnProgress;
    if (!attempt->stop.Valid()) return kErrCreateSocket;
    sentBytes_.store(0);
    receivedBytes_.store(0);
    attempt_ = attempt;
    // Set before the lock is released, so a second Connect from another thread gets
    // kErrExclusiveBusy.
    state_ = csConnecting;
  }
  if (old) {
    // The previous attempt's link already died; its thread is on its way out.
    old->wanted->store(false);
    old->RequestStop();
    // True when Connect is called from a handler of the old attempt, for instance to reconnect
    // after a loss. That thread cannot join itself and is collected by a later JoinFinished or by
    // the destructor.
    if (old->thread.joinable() && old->thread.get_id() == std::this_thread::get_id()) {
      std::lock_guard<std::mutex> guard(mutex_);
      finished_.push_back(std::move(old));
    } else if (old->thread.joinable()) {
      old->thread.join();
    }
  }
  try {
    std::lock_guard<std::mutex> storing(attempt->threadLock);
    attempt->thread = std::thread([this, attempt] {
      { std::lock_guard<std::mutex> stored(attempt->threadLock); }
      ScAttemptRunner runner(*this, attempt);
      runner.Run();
      // The link is gone for good: wake any send still waiting for room.
      if (attempt->fd >= 0) ::shutdown(attempt->fd, SHUT_RDWR);
    });
  } catch (const std::system_error&) {
    // No thread was started, so the state goes back to Idle; otherwise each later Connect would be
    // told that one is under way.
    std::lock_guard<std::mutex> guard(mutex_);
    attempt_.reset();
    state_ = csIdle;
    return kErrNoSocket;
  }
  return kOk;
}

TResultCode TSCTCPClient::Disconnect() {
  std::shared_ptr<Attempt> attempt;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (state_ == csIdle && !attempt_) return kErrNotConnected;
    const bool wasIdle = state_ == csIdle;
    // Taking the attempt out under the lock makes EndAttempt fail for its thread from now on, so
    // the loss that follows is not reported.
    attempt = std::move(attempt_);
    state_ = csIdle;
    if (wasIdle && attempt) {
      // The link had died already; only its thread is left to collect.
      attempt->wanted->store(false);
      attempt->RequestStop();
      finished_.push_back(std::move(attempt));
      return kErrNotConnected;
    }
  }
  // Read before the stop request, while it still shows what the thread was doing when the caller
  // asked to disconnect.
  const bool handshaking = attempt->inHandshake.load();
  attempt->wanted->store(false);
  attempt->RequestStop();
  if (attempt->thread.joinable()) {
    // Called from one of the attempt's own handlers: the thread is left to finish by itself and is
    // collected later.
    if (attempt->thread.get_id() == std::this_thread::get_id()) {
      std::lock_guard<std::mutex> guard(mutex_);
      finished_.push_back(attempt);
    } else {
      attempt->thread.join();
    }
  }
  if (handshaking && attempt->onNotify) {
    auto callback = attempt->onNotify;
    if (attempt->settings.eventsOnGui) {
      // Posted without looking at the wanted flag, which is already false here and would suppress
      // this last notice.
      platform::PostToGui([callback] { callback(0, 0.0, kErrAbandoned); });
    } else {
      try {
        callback(0, 0.0, kErrAbandoned);
      } catch (...) {
      }
    }
  }
  return kOk;
}

// Sends one block, with a frame header when automatic receive control is on, and blocks until it
// is out, fails, is stopped or times out. The state is checked before the length, so an empty
// block on an idle client returns kErrNotConnected.
TResultCode TSCTCPClient::SendData(const void* data, uint32_t dataLen, uint8_t kind) {
  if (data == nullptr) return kErrInvalidParam;
  std::shared_ptr<Attempt> attempt;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (state_ == csIdle) return kErrNotConnected;
    if (state_ == csConnecting) return kErrOther;
    // This reference keeps the socket open for the send after the lock is released, even if
    // Disconnect runs meanwhile.
    attempt = attempt_;
  }
  // An empty frame reads as a lost link to this system's receivers; a longer one than they
  // keep is refused by them.
  if (dataLen == 0) return kErrSendEmpty;
  const bool framed = attempt->settings.autoCtrlRecv;
  if (framed && dataLen > kMaxFramePayload) return kErrSendTooLong;
  std::array<uint8_t, kTransportHeaderSize> header = EncodeTransportHeader(dataLen, kind);
  // Header and payload go out as two parts, so the payload is not copied. The cast is needed
  // because iovec has no const pointer; sending only reads from it.
  iovec parts[2] = {{header.data(), header.size()}, {const_cast<void*>(data), dataLen}};
  int error = 0;
  size_t sent = 0;
  SendOutcome outcome;
  {
    std::lock_guard<std::mutex> guard(attempt->sendLock);
    // Without framing, the list starts at its second part with a count of 1, which leaves the
    // header out.
    outcome = SendAll(attempt->fd, framed ? parts : parts + 1, framed ? 2 : 1, attempt->stop.fd(),
                      attempt->settings.recvTimeOut * 1000, &error, &sent);
  }
  // Added on failure too, so the counter includes the part of a broken frame that did go out.
  sentBytes_.fetch_add(sent);
  if (outcome == SendOutcome::kSent) return kOk;
  if (outcome == SendOutcome::kFailed) WriteClientLog("SendDataToServer Error:" + std::to_string(error));
  // The link cannot carry a frame that went out in part: it ends without an event, and
  // the state is Idle when this returns.
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The comparison keeps a late failure on an old link from setting a newer connection to Idle.
    if (attempt_ == attempt && state_ != csIdle) state_ = csIdle;
  }
  // Wakes the input thread, which sees the stop, returns without an event and shuts the socket
  // down.
  attempt->RequestStop();
  return outcome == SendOutcome::kFailed ? kErrIoRequestFailed : kErrSendFailed;
}

// LogPath takes mutex_, so this must not be called while that lock is held.
void TSCTCPClient::WriteClientLog(const std::string& text) {
  AppendDailyTextLine(std::filesystem::path(LogPath()), "s", "  " + text, true, &logLock_);
}

}  // namespace qerno::service
