/*
 * Makes blocking network calls on a non-blocking IPv4 socket, so that a time-out, the overall
 * deadline or a cancel from another thread can end a wait. Connect resolves and connects the first
 * hop, then runs the proxy exchange over the new socket; reads and writes work on the result.
 * Waiting goes through WaitFor, which polls the socket or a name lookup together with wakeFd, the
 * descriptor Cancel writes to. Bytes that arrive behind the last proxy reply wait in pending,
 * which ReadSome empties before it touches the socket. The functions in detail speak single SOCKS5
 * steps over a client that is already connected.
 */
#include "platform/tcp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/name_lookup.h"
#include "platform/proxy_handshake.h"
#include "platform/socks5_p.h"

namespace qerno::platform {

namespace {

constexpr size_t kMaxProxyField = 255;
constexpr size_t kMaxHttpReplyHead = 8192;

// Takes the error as an argument because a Close between the failure and the message could change
// errno.
std::string ErrnoText(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

std::string Socks5ReplyText(uint8_t rep) {
  switch (rep) {
    case 1: return "general SOCKS server failure";
    case 2: return "connection not allowed by ruleset";
    case 3: return "network unreachable";
    case 4: return "host unreachable";
    case 5: return "connection refused";
    case 6: return "TTL expired";
    case 7: return "command not supported";
    case 8: return "address type not supported";
    default: return "unknown reply code " + std::to_string(rep);
  }
}

bool HasLineBreakOrNul(std::string_view text) {
  // The explicit length 3 keeps the NUL in the search set; without it the view would end after the
  // line feed.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// How a failed proxy exchange reads to the callers of this client. Never names a password.
NetResult HandshakeFailure(const ProxyHandshake& exchange) {
  const int code = exchange.ReplyCode();
  switch (exchange.Failure()) {
    case ProxyFailure::kNone:
      return NetResult::Ok();
    case ProxyFailure::kBadArgument:
      return NetResult::Fail(NetStatus::kBadArgument, "a proxy field does not fit its protocol");
    case ProxyFailure::kClosed:
      return NetResult::Fail(NetStatus::kClosed, "the proxy closed before its reply was complete");
    case ProxyFailure::kReplyTooLong:
      return NetResult::Fail(NetStatus::kProxyProtocol, "proxy reply too long");
    case ProxyFailure::kMalformed:
      return NetResult::Fail(NetStatus::kProxyProtocol, "not a reply of the proxy protocol spoken");
    case ProxyFailure::kHttpRefused:
      return NetResult::Fail(NetStatus::kProxyRefused, "HTTP proxy refused: status " + std::to_string(code));
    case ProxyFailure::kNtlmNotOffered:
    case ProxyFailure::kNtlmFailed:
      return NetResult::Fail(NetStatus::kProxyRefused, "HTTP proxy authentication failed");
    // 255 is the proxy's own answer that no offered method suits it, so it counts as a refusal;
    // another method here breaks the protocol.
    case ProxyFailure::kSocks5NoMethod:
      if (code == 0xFF) {
        return NetResult::Fail(NetStatus::kProxyRefused, "SOCKS5 proxy accepts none of the offered methods");
      }
      return NetResult::Fail(NetStatus::kProxyProtocol,
                             "SOCKS5 proxy chose method " + std::to_string(code) + ", which was not offered");
    case ProxyFailure::kSocks5AuthRefused:
      return NetResult::Fail(NetStatus::kProxyRefused, "SOCKS5 proxy refused the user name or password");
    case ProxyFailure::kSocks5Refused:
      return NetResult::Fail(NetStatus::kProxyRefused, "SOCKS5 proxy: " + Socks5ReplyText(static_cast<uint8_t>(code)));
    case ProxyFailure::kSocks4Refused:
      return NetResult::Fail(code >= 91 && code <= 93 ? NetStatus::kProxyRefused : NetStatus::kProxyProtocol,
                             "SOCKS4 request refused (code " + std::to_string(code) + ")");
  }
  return NetResult::Fail(NetStatus::kProxyProtocol, "proxy exchange failed");
}

}  // namespace

struct TcpClient::Impl {
  int fd = -1;
  // An eventfd kept for the client's whole life, across connections. If it could not be made it
  // stays -1, which poll skips, and a cancel is then seen only at the next test of the flag.
  int wakeFd = -1;
  std::atomic<bool> cancelled{false};
  int readTimeoutMs = 5000;
  Clock::time_point deadline = Clock::time_point::max();
  Ipv4Endpoint peer;
  // Bytes received with the proxy's last reply, handed out before any new receive.
  std::string pending;

  // Milliseconds poll may wait: the smaller of the step's own limit and the deadline.
  // -1 waits without limit. Sets deadlineHit when the deadline is the nearer limit.
  int WaitBudget(int stepMs, bool& deadlineHit) const {
    // With 1,200 ms left, a step of 5,000 gives 1,200 and sets deadlineHit; a step of 1,000 gives
    // 1,000 and does not. A step of 0 or less leaves the deadline alone in charge.
    deadlineHit = false;
    int budget = stepMs > 0 ? stepMs : -1;
    if (deadline != Clock::time_point::max()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // A deadline already past gives 0, so poll still looks once without blocking.
      if (left < 0) left = 0;
      if (budget < 0 || left < budget) {
        budget = static_cast<int>(std::min<long long>(left, 1 << 30));
        deadlineHit = true;
      }
    }
    return budget;
  }

  // Waits until the socket is ready for events, within stepMs and the deadline.
  NetResult Wait(short events, int stepMs, const char* what) { return WaitFor(fd, events, stepMs, what); }

  // The same for any descriptor (a name lookup's).
  NetResult WaitFor(int waitedFd, short events, int stepMs, const char* what) {
    for (;;) {
      // Tested before poll for a cancel made while nothing waited, and again after it so that a
      // cancel wins over a ready socket.
      if (cancelled.load()) return NetResult::Fail(NetStatus::kCancelled, "cancelled");
      bool deadlineHit = false;
      int budget = WaitBudget(stepMs, deadlineHit);
      pollfd fds[2] = {{waitedFd, events, 0}, {wakeFd, POLLIN, 0}};
      int n = poll(fds, 2, budget);
      if (n < 0) {
        if (errno == EINTR) continue;
        return NetResult::Fail(NetStatus::kIoError, ErrnoText("poll", errno));
      }
      if (cancelled.load()) return NetResult::Fail(NetStatus::kCancelled, "cancelled");
      if (n == 0) {
        return NetResult::Fail(NetStatus::kTimeout,
                               deadlineHit ? std::string(what) + ": deadline passed"
                                           : std::string(what) + ": no progress within " +
                                                 std::to_string(stepMs) + " ms");
      }
      // Error and hang-up bits count as ready too; the recv, send or SO_ERROR query that follows
      // gives the actual cause.
      if (fds[0].revents != 0) return NetResult::Ok();
      // A wake-up left over from a cancel that was reset since: drain it, or poll would
      // return at once forever.
      if (fds[1].revents != 0) {
        uint64_t value = 0;
        ssize_t ignored = ::read(wakeFd, &value, sizeof value);
        (void)ignored;
      }
    }
  }

  // The address of a name, as ResolveIpv4 gives it, while a cancel and the deadline still
  // end the wait: the resolver itself can not be interrupted, so a lookup that is given up
  // is left to end on its own thread.
  NetResult Resolve(std::string_view host, uint32_t& address) {
    const NameLookup lookup(host);
    if (!lookup.Done()) {
      const std::string what = "name lookup of " + std::string(host);
      NetResult waited = WaitFor(lookup.ReadyFd(), POLLIN, -1, what.c_str());
      if (!waited) {
        if (waited.status == NetStatus::kTimeout) waited.status = NetStatus::kResolveFailed;
        return waited;
      }
    }
    const std::optional<uint32_t> found = lookup.Address();
    if (!found) return NetResult::Fail(NetStatus::kResolveFailed, "cannot resolve " + std::string(host));
    address = *found;
    return NetResult::Ok();
  }
};

TcpClient::TcpClient() : impl_(new Impl) {
  impl_->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// No other thread may still call Cancel by now: it uses wakeFd and impl_, and both go away here.
TcpClient::~TcpClient() {
  Close();
  if (impl_->wakeFd >= 0) ::close(impl_->wakeFd);
  delete impl_;
}

void TcpClient::SetReadTimeout(int milliseconds) { impl_->readTimeoutMs = milliseconds; }

void TcpClient::SetDeadline(Clock::time_point deadline) { impl_->deadline = deadline; }

void TcpClient::SetDeadlineIn(int milliseconds) {
  impl_->deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
}

void TcpClient::Cancel() {
  // The flag goes first. If the write came first, a waiting thread could wake, find the flag
  // clear, drain wakeFd and go back to sleep.
  impl_->cancelled.store(true);
  if (impl_->wakeFd >= 0) {
    uint64_t one = 1;
    ssize_t ignored = ::write(impl_->wakeFd, &one, sizeof one);
    (void)ignored;
  }
}

// Empties wakeFd as well, so that a cancel meant for the last request does not wake the next wait.
void TcpClient::ResetCancel() {
  impl_->cancelled.store(false);
  if (impl_->wakeFd >= 0) {
    uint64_t value = 0;
    ssize_t ignored = ::read(impl_->wakeFd, &value, sizeof value);
    (void)ignored;
  }
}

bool TcpClient::IsCancelled() const { return impl_->cancelled.load(); }

// Bytes left in pending belong to the old connection and must not be read as the start of the next
// one. The cancel flag, time-out and deadline stay as they are.
void TcpClient::Close() {
  impl_->pending.clear();
  if (impl_->fd >= 0) {
    ::close(impl_->fd);
    impl_->fd = -1;
  }
  impl_->peer = {};
}

bool TcpClient::IsConnected() const { return impl_->fd >= 0; }

uint16_t TcpClient::LocalPort() const {
  if (impl_->fd < 0) return 0;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (getsockname(impl_->fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

Ipv4Endpoint TcpClient::PeerEndpoint() const { return impl_->peer; }

// A failure after the socket is open closes it again, so the client is left connected only on
// success. The cancel flag is not reset here: a client cancelled earlier fails at once until
// ResetCancel.
NetResult TcpClient::Connect(std::string_view host, uint16_t port, int connectTimeoutMs,
                             const ProxySettings& proxy) {
  Close();
  if (IsCancelled()) return NetResult::Fail(NetStatus::kCancelled, "cancelled");
  const bool viaProxy = proxy.kind != ProxyKind::kNone;
  if (port == 0) return NetResult::Fail(NetStatus::kBadArgument, "port 0");
  // Checked before the lookup and the socket, so a bad proxy setting fails without network
  // traffic.
  if (viaProxy) {
    if (proxy.port == 0) return NetResult::Fail(NetStatus::kBadArgument, "proxy port 0");
    if (proxy.user.size() > kMaxProxyField || proxy.password.size() > kMaxProxyField) {
      return NetResult::Fail(NetStatus::kBadArgument, "proxy user name or password longer than 255 bytes");
    }
    if (host.size() > kMaxProxyField) {
      return NetResult::Fail(NetStatus::kBadArgument, "host name longer than 255 bytes");
    }
    // The host goes into a header line or a NUL-terminated field; so does the SOCKS4 user id.
    bool socks4 = proxy.kind == ProxyKind::kSocks4 || proxy.kind == ProxyKind::kSocks4a;
    if (HasLineBreakOrNul(host) || (socks4 && proxy.user.find('\0') != std::string::npos)) {
      return NetResult::Fail(NetStatus::kBadArgument, "host or proxy user holds a line break or NUL");
    }
  }
  std::string_view hopHost = viaProxy ? std::string_view(proxy.host) : host;
  uint16_t hopPort = viaProxy ? proxy.port : port;
  uint32_t hopAddress = 0;
  if (NetResult resolved = impl_->Resolve(hopHost, hopAddress); !resolved) return resolved;

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return NetResult::Fail(NetStatus::kIoError, ErrnoText("socket", errno));
  // Stored at once because Wait polls this member and Close releases it on the error paths below.
  impl_->fd = fd;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(hopPort);
  to.sin_addr.s_addr = htonl(hopAddress);
  const std::string hopText = Ipv4ToText(hopAddress) + ":" + std::to_string(hopPort);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) {
      int error = errno;
      Close();
      return NetResult::Fail(NetStatus::kConnectFailed, ErrnoText(("connect " + hopText).c_str(), error));
    }
    NetResult waited = impl_->Wait(POLLOUT, connectTimeoutMs, ("connect " + hopText).c_str());
    if (!waited) {
      Close();
      // Only a time-out is renamed; a cancel keeps kCancelled so that the caller can tell them
      // apart.
      if (waited.status == NetStatus::kTimeout) waited.status = NetStatus::kConnectFailed;
      return waited;
    }
    // The socket also turns writable when the connection has failed, so SO_ERROR has to tell the
    // two apart.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
      Close();
      return NetResult::Fail(NetStatus::kConnectFailed, ErrnoText(("connect " + hopText).c_str(), error));
    }
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  impl_->peer = {hopAddress, hopPort};

  if (proxy.kind == ProxyKind::kNone) return NetResult::Ok();
  ProxyHandshakeConfig config;
  config.targetPort = port;
  config.user = proxy.user;
  config.password = proxy.password;
  config.socks5OfferBoth = false;
  config.socks5AnyBoundAddress = true;
  config.maxReply = kMaxHttpReplyHead;
  const std::optional<uint32_t> dotted = ParseIpv4(host);
  switch (proxy.kind) {
    case ProxyKind::kNone:
      break;
    case ProxyKind::kSocks4:
    case ProxyKind::kSocks4a: {
      config.protocol = ProxyProtocol::kSocks4;
      // A dotted address goes to the proxy as it is. Of names, SOCKS4a sends the text for the
      // proxy to resolve, while plain SOCKS4 can carry only an IPv4 address, so the name is looked
      // up here.
      if (dotted) {
        config.targetAddress = *dotted;
      } else if (proxy.kind == ProxyKind::kSocks4a) {
        config.targetHost = std::string(host);
      } else {
        uint32_t found = 0;
        if (NetResult resolved = impl_->Resolve(host, found); !resolved) {
          Close();
          return resolved;
        }
        config.targetAddress = found;
      }
      break;
    }
    case ProxyKind::kSocks5:
      config.protocol = ProxyProtocol::kSocks5;
      if (dotted) {
        config.targetAddress = *dotted;
      } else {
        config.targetHost = std::string(host);
      }
      break;
    case ProxyKind::kHttpConnect:
      config.protocol = ProxyProtocol::kHttpConnect;
      config.targetHost = std::string(host);
      config.httpHeaders = {"Host: " + std::string(host) + ":" + std::to_string(port)};
      break;
  }
  // The exchange itself is the shared state machine; here it is only fed, blocking.
  ProxyHandshake exchange(std::move(config));
  NetResult handshake;
  // The exchange decides what comes next, and this loop does the I/O it asks for: send, or read
  // and feed. The result keeps its default, which counts as success, unless a branch sets a
  // failure.
  for (ProxyHandshake::Step step = exchange.Start();;) {
    if (step == ProxyHandshake::Step::kFailed) {
      handshake = HandshakeFailure(exchange);
      break;
    }
    if (step == ProxyHandshake::Step::kDone) {
      // Tunnel bytes that came with the last reply are the first the caller reads.
      impl_->pending = exchange.TakeSurplus();
      break;
    }
    if (step == ProxyHandshake::Step::kSend) {
      handshake = WriteAll(exchange.TakeOutput());
      if (!handshake) break;
      // Bytes of the next reply may have come already.
      step = exchange.Feed({});
      continue;
    }
    std::string chunk;
    NetResult read = ReadSome(chunk, 65536);
    // A close is not judged here; the exchange knows whether its reply was complete.
    if (read.status == NetStatus::kClosed) {
      step = exchange.PeerClosed();
    } else if (!read) {
      handshake = read;
      break;
    } else {
      step = exchange.Feed({reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()});
    }
  }
  if (!handshake) {
    Close();
    return handshake;
  }
  return NetResult::Ok();
}

NetResult TcpClient::ReadSome(std::string& out, size_t maxBytes) {
  if (impl_->fd < 0) return NetResult::Fail(NetStatus::kIoError, "not connected");
  // recv with a size of 0 would return 0, which is taken below for a close by the peer.
  if (maxBytes == 0) return NetResult::Ok();
  // Served without waiting and not topped up from the socket, so a call may return less than
  // maxBytes. With 10 bytes pending, a request for 4 leaves 6 for the next call.
  if (!impl_->pending.empty()) {
    const size_t take = std::min(maxBytes, impl_->pending.size());
    out.append(impl_->pending, 0, take);
    impl_->pending.erase(0, take);
    return NetResult::Ok();
  }
  char buffer[65536];
  for (;;) {
    NetResult waited = impl_->Wait(POLLIN, impl_->readTimeoutMs, "read");
    if (!waited) return waited;
    ssize_t n = ::recv(impl_->fd, buffer, std::min(maxBytes, sizeof buffer), 0);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
      return NetResult::Ok();
    }
    if (n == 0) return NetResult::Fail(NetStatus::kClosed, "closed by peer");
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
    return NetResult::Fail(NetStatus::kIoError, ErrnoText("recv", errno));
  }
}

// Asks for the missing count only, so bytes past it stay for the next read. On failure what has
// arrived remains in out; a count of 0 succeeds without touching the socket.
NetResult TcpClient::ReadExact(std::string& out, size_t count) {
  size_t start = out.size();
  while (out.size() - start < count) {
    NetResult r = ReadSome(out, count - (out.size() - start));
    if (!r) {
      if (r.status == NetStatus::kClosed) {
        r.error = "closed by peer after " + std::to_string(out.size() - start) + " of " +
                  std::to_string(count) + " bytes";
      }
      return r;
    }
  }
  return NetResult::Ok();
}

NetResult TcpClient::ReadUntilClose(std::string& out, size_t maxBytes) {
  size_t start = out.size();
  for (;;) {
    // With a cap of 10 and 10 bytes received, room is 0 and one more byte is asked for: a close
    // then means success, while an 11th byte is cut off and gives kTooLarge. SIZE_MAX is passed as
    // it is because adding 1 would wrap to 0.
    size_t room = maxBytes - (out.size() - start);
    // One byte past the cap tells a reply that fits exactly from one that is too long.
    NetResult r = ReadSome(out, room == SIZE_MAX ? room : room + 1);
    if (r.status == NetStatus::kClosed) return NetResult::Ok();
    if (!r) return r;
    if (out.size() - start > maxBytes) {
      out.resize(start + maxBytes);
      return NetResult::Fail(NetStatus::kTooLarge, "reply longer than " + std::to_string(maxBytes) + " bytes");
    }
  }
}

NetResult TcpClient::WriteAll(std::string_view bytes) {
  if (impl_->fd < 0) return NetResult::Fail(NetStatus::kIoError, "not connected");
  size_t sent = 0;
  while (sent < bytes.size()) {
    // Tested on each round because a send that succeeds goes straight on without passing through
    // Wait.
    if (IsCancelled()) return NetResult::Fail(NetStatus::kCancelled, "cancelled");
    // MSG_NOSIGNAL turns a write to a closed connection into an error result instead of a SIGPIPE,
    // which by default ends the process. When a later round fails, the bytes before sent are
    // already gone.
    ssize_t n = ::send(impl_->fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      NetResult waited = impl_->Wait(POLLOUT, impl_->readTimeoutMs, "write");
      if (!waited) return waited;
      continue;
    }
    return NetResult::Fail(NetStatus::kIoError, ErrnoText("send", errno));
  }
  return NetResult::Ok();
}

namespace detail {

// Offers the login methods, then sends user name and password if the proxy picks that one. Replies
// are read with ReadExact, so nothing behind them is consumed. Success is the default Socks5Auth;
// otherwise the outcome separates a proxy that takes none of the methods, a refused login and
// other errors.
Socks5Auth Socks5Authenticate(TcpClient& client, std::string_view user, std::string_view password,
                              bool offerUserPassword) {
  auto error = [](Socks5AuthOutcome outcome, NetResult net) { return Socks5Auth{outcome, std::move(net)}; };
  // Version 5, the number of methods, then the methods: 0 for no login, 2 for user name and
  // password. The braces build the string byte by byte, so the zero does not end it.
  std::string greeting = offerUserPassword ? std::string{0x05, 0x02, 0x00, 0x02} : std::string{0x05, 0x01, 0x00};
  NetResult r = client.WriteAll(greeting);
  std::string reply;
  if (r) r = client.ReadExact(reply, 2);
  if (!r) return error(Socks5AuthOutcome::kError, r);
  auto version = static_cast<uint8_t>(reply[0]);
  auto method = static_cast<uint8_t>(reply[1]);
  if (version != 5) {
    return error(Socks5AuthOutcome::kError,
                 NetResult::Fail(NetStatus::kProxyProtocol, "SOCKS5 greeting reply version " + std::to_string(version)));
  }
  if (method == 0xFF) {
    return error(Socks5AuthOutcome::kNoAcceptableMethod,
                 NetResult::Fail(NetStatus::kProxyRefused, "SOCKS5 proxy accepts none of the offered methods"));
  }
  if (method == 0x00) return {};
  if (method != 0x02 || !offerUserPassword) {
    return error(Socks5AuthOutcome::kError,
                 NetResult::Fail(NetStatus::kProxyProtocol,
                                 "SOCKS5 proxy chose method " + std::to_string(method) + ", which was not offered"));
  }
  // Each length travels in one byte, so 300 would be sent as 44 and the rest misread.
  if (user.size() > 255 || password.size() > 255) {
    return error(Socks5AuthOutcome::kError,
                 NetResult::Fail(NetStatus::kBadArgument, "proxy user name or password longer than 255 bytes"));
  }
  // This exchange has its own version, 1. User ann with password key becomes 1, 3, ann, 3, key: 9
  // bytes.
  std::string request{0x01};
  request.push_back(static_cast<char>(user.size()));
  request += user;
  request.push_back(static_cast<char>(password.size()));
  request += password;
  r = client.WriteAll(request);
  reply.clear();
  if (r) r = client.ReadExact(reply, 2);
  if (!r) return error(Socks5AuthOutcome::kError, r);
  if (static_cast<uint8_t>(reply[0]) != 0x01) {
    return error(Socks5AuthOutcome::kError,
                 NetResult::Fail(NetStatus::kProxyProtocol, "SOCKS5 authentication reply of an unknown version"));
  }
  if (reply[1] != 0) {
    return error(Socks5AuthOutcome::kRefused,
                 NetResult::Fail(NetStatus::kProxyRefused, "SOCKS5 proxy refused the user name or password"));
  }
  return {};
}

NetResult ReadSocks5Reply(TcpClient& client, bool requireIpv4, Ipv4Endpoint* bound) {
  std::string reply;
  NetResult r = client.ReadExact(reply, 4);
  if (!r) return r;
  auto version = static_cast<uint8_t>(reply[0]);
  auto rep = static_cast<uint8_t>(reply[1]);
  auto atyp = static_cast<uint8_t>(reply[3]);
  if (version != 5) {
    return NetResult::Fail(NetStatus::kProxyProtocol, "SOCKS5 reply version " + std::to_string(version));
  }
  if (rep != 0) return NetResult::Fail(NetStatus::kProxyRefused, "SOCKS5 proxy: " + Socks5ReplyText(rep));
  size_t rest = 0;
  if (atyp == 0x01) {
    rest = 4 + 2;
  } else if (atyp == 0x04 && !requireIpv4) {
    rest = 16 + 2;
  } else if (atyp == 0x03 && !requireIpv4) {
    // The name's length byte lands at index 4. A length of 9 leaves 9 + 2 = 11 bytes to read, the
    // port included.
    r = client.ReadExact(reply, 1);
    if (!r) return r;
    rest = static_cast<uint8_t>(reply[4]) + size_t{2};
  } else {
    return NetResult::Fail(NetStatus::kProxyProtocol, "SOCKS5 reply with address type " + std::to_string(atyp));
  }
  // Read even when the caller does not want the address, because the tunnel's data begins right
  // behind it.
  r = client.ReadExact(reply, rest);
  if (!r) return r;
  if (atyp == 0x01 && bound != nullptr) {
    // Through uint8_t first, or a byte of 128 and above could be sign-extended and spoil the bits
    // above it.
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(reply[i])); };
    bound->address = (b(4) << 24) | (b(5) << 16) | (b(6) << 8) | b(7);
    // High byte first: 31 and 144 give 31 * 256 + 144 = 8080. For the other address types bound is
    // left untouched.
    bound->port = static_cast<uint16_t>((b(8) << 8) | b(9));
  }
  return NetResult::Ok();
}

}  // namespace detail

}  // namespace qerno::platform
