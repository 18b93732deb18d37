#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QVariant>
#include <cerrno>
#include <chrono>

namespace qerno::platform {

namespace {

// One turn of the event loop hands datagrams to the handler for at most this long. The
// rest wait in the socket for the next turn: under a stream faster than its handling,
// input, timers and repaint still get their turns and quotes come late, not a frozen
// window. The socket's notifier is level-triggered and a datagram was read, so Qt
// signals readyRead again at the next turn while any is left.
constexpr auto kTurnBudget = std::chrono::milliseconds(5);

// Room in the socket for bursts that arrive while the event loop does other work (the
// system caps it at its own maximum).
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

}  // namespace

struct UdpSocket::Impl {
  QUdpSocket* socket = nullptr;
  ReceiveHandler handler;
  // Cleared when the object goes away, so a handler that closes or destroys the socket
  // ends the delivery loop instead of touching freed memory.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  void Drain() {
    auto token = alive;
    QUdpSocket* s = socket;
    const auto turnEnd = std::chrono::steady_clock::now() + kTurnBudget;
    bool first = true;
    while (*token && socket == s && s->hasPendingDatagrams()) {
      // At least one datagram a turn: reading one is what lets readyRead come again.
      if (!first && std::chrono::steady_clock::now() >= turnEnd) break;
      first = false;
      qint64 size = s->pendingDatagramSize();
      if (size < 0) break;
      UdpDatagram datagram;
      datagram.bytes.resize(static_cast<size_t>(size));
      QHostAddress from;
      quint16 port = 0;
      qint64 read = s->readDatagram(datagram.bytes.data(), size, &from, &port);
      if (read < 0) break;
      datagram.bytes.resize(static_cast<size_t>(read));
      bool isIpv4 = false;
      datagram.from.address = from.toIPv4Address(&isIpv4);
      datagram.from.port = port;
      if (!isIpv4) continue;  // the channel speaks IPv4 only
      ReceiveHandler h = handler;  // the handler may replace itself
      if (h) h(datagram);
    }
  }

  void Release() {
    if (socket == nullptr) return;
    QUdpSocket* s = socket;
    socket = nullptr;
    QObject::disconnect(s, nullptr, nullptr, nullptr);
    s->close();
    // Deferred: this may run inside the socket's own readyRead.
    s->deleteLater();
  }
};

UdpSocket::UdpSocket() : impl_(std::make_unique<Impl>()) {}

UdpSocket::~UdpSocket() {
  *impl_->alive = false;
  impl_->Release();
}

NetResult UdpSocket::Bind(uint32_t address, uint16_t port) {
  impl_->Release();
  auto* s = new QUdpSocket();
  QHostAddress host = address == 0 ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(address);
  // Not shared: another program binding the same port must not see our datagrams.
  if (!s->bind(host, port, QAbstractSocket::DontShareAddress)) {
    std::string error = s->errorString().toStdString();
    delete s;
    return NetResult::Fail(NetStatus::kIoError, "UDP bind " + Ipv4ToText(address) + ":" + std::to_string(port) +
                                                    ": " + error);
  }
  s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
  impl_->socket = s;
  Impl* impl = impl_.get();
  QObject::connect(s, &QUdpSocket::readyRead, s, [impl] { impl->Drain(); });
  return NetResult::Ok();
}

bool UdpSocket::IsBound() const {
  return impl_->socket != nullptr && impl_->socket->state() == QAbstractSocket::BoundState;
}

uint16_t UdpSocket::LocalPort() const { return impl_->socket ? impl_->socket->localPort() : 0; }

void UdpSocket::Close() { impl_->Release(); }

bool UdpSocket::SendTo(const Ipv4Endpoint& to, std::string_view bytes) {
  if (!IsBound() || to.port == 0) return false;
  qint64 sent = impl_->socket->writeDatagram(bytes.data(), static_cast<qint64>(bytes.size()),
                                             QHostAddress(to.address), to.port);
  return sent == static_cast<qint64>(bytes.size());
}

void UdpSocket::SetReceiveHandler(ReceiveHandler handler) { impl_->handler = std::move(handler); }

std::optional<UdpDatagram> UdpQuery(const Ipv4Endpoint& to, std::string_view bytes, int timeoutMs) {
  if (to.port == 0) return std::nullopt;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(to.port);
  target.sin_addr.s_addr = htonl(to.address);
  std::optional<UdpDatagram> result;
  if (::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target) ==
      static_cast<ssize_t>(bytes.size())) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    std::string buffer(65536, '\0');
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) break;
      pollfd p{fd, POLLIN, 0};
      int n = ::poll(&p, 1, static_cast<int>(left));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sockaddr_in from{};
      socklen_t length = sizeof from;
      ssize_t got = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        // An ICMP refusal from an earlier send shows here; the wait simply goes on.
        if (errno == ECONNREFUSED) continue;
        break;
      }
      UdpDatagram datagram;
      datagram.from = {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
      if (from.sin_family != AF_INET || !(datagram.from == to)) continue;
      datagram.bytes.assign(buffer.data(), static_cast<size_t>(got));
      result = std::move(datagram);
      break;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace qerno::platform
