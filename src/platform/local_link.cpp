/*
 * Finds a folder private to this user, reads peer credentials, maps shared memory with bounds
 * checks, and exchanges fixed-size frames with local programs over a socket. In the server, Accept
 * gives each admitted socket a number, ReadFrom cuts its bytes into frames, and replies go to
 * Answer while other frames go to the message handler. Both directions share the peer table; a
 * send also leaves a waiting entry keyed by sequence number, which a reply, a time-out or the loss
 * of the peer settles. Handlers may call back into the server, so the code looks peers up again by
 * number and takes entries out of the maps before running callbacks.
 */
#include "platform/local_link.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace qerno::platform {

namespace fs = std::filesystem;

namespace {

// A folder we may keep sockets in: ours, not a link, closed to everybody else.
bool IsPrivateFolder(const fs::path& folder) {
  struct stat st{};
  // lstat looks at the entry itself, so a link to a good folder fails the S_ISDIR test below. Mode
  // 0700 passes; 0750 does not, as 0750 & 0077 leaves 0050.
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

std::optional<fs::path> MakePrivateFolder(const fs::path& folder) {
  // An entry that already exists is no failure here, but it still has to pass the same check as a
  // new folder.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!IsPrivateFolder(folder)) return std::nullopt;
  return folder;
}

// A shared memory name is one component after the slash.
bool IsShmName(std::string_view name) {
  // "/a" is accepted, "/" and "/a/b" are not. A NUL is refused because the system call takes a C
  // string and would stop there, naming a different object.
  return name.size() >= 2 && name.size() <= 250 && name[0] == '/' && name.find('/', 1) == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

void PutU32(std::byte* at, uint32_t value) {
  // Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
}

uint32_t GetU32(const std::byte* at) {
  uint32_t value = 0;
  // Each byte is widened to 32 bits before the shift, so the top byte never lands in the sign bit
  // of an int.
  for (int i = 0; i < 4; ++i) value |= uint32_t{std::to_integer<uint8_t>(at[i])} << (8 * i);
  return value;
}

}  // namespace

std::optional<fs::path> PrivateRuntimeFolder() {
  // A relative or empty value is passed over, and any failure in this branch falls through to the
  // temporary folder.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    if (IsPrivateFolder(runtime)) {
      if (auto folder = MakePrivateFolder(fs::path(runtime) / "qerno")) return folder;
    }
  }
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return std::nullopt;
  return MakePrivateFolder(temp / ("qerno-" + std::to_string(::getuid())));
}

std::optional<PeerCredentials> SocketPeerCredentials(int fd) {
  struct ucred cred{};
  socklen_t length = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred)) return std::nullopt;
  return PeerCredentials{cred.pid, cred.uid};
}

// ---------------------------------------------------------------------------

std::optional<SharedMemoryView> SharedMemoryView::Open(std::string_view name) {
  if (!IsShmName(name)) return std::nullopt;
  const std::string n(name);
  const int fd = ::shm_open(n.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  void* base = MAP_FAILED;
  // Ownership and size are taken from the open descriptor, so they describe the very object that
  // gets mapped. An empty object is turned away because mmap refuses a length of zero.
  if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && st.st_size > 0) {
    // The mapping stays valid after the descriptor is closed, so the view has only the mapping to
    // release.
    base = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  ::close(fd);
  if (base == MAP_FAILED) return std::nullopt;
  return SharedMemoryView(base, static_cast<size_t>(st.st_size));
}

std::optional<SharedMemoryView> SharedMemoryView::Create(std::string_view name, size_t size) {
  if (!IsShmName(name) || size == 0) return std::nullopt;
  const std::string n(name);
  const int fd = ::shm_open(n.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  void* base = MAP_FAILED;
  // A new object has length zero and must be given its size before its pages can be used.
  if (::ftruncate(fd, static_cast<off_t>(size)) == 0) {
    base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  ::close(fd);
  if (base == MAP_FAILED) return std::nullopt;
  return SharedMemoryView(base, size);
}

bool SharedMemoryView::Unlink(std::string_view name) {
  if (!IsShmName(name)) return false;
  // Only the name goes: views already mapped keep working until they are unmapped.
  return ::shm_unlink(std::string(name).c_str()) == 0;
}

SharedMemoryView::SharedMemoryView(SharedMemoryView&& other) noexcept : base_(other.base_), size_(other.size_) {
  // The source is emptied so that its destructor does not unmap memory this view now owns.
  other.base_ = nullptr;
  other.size_ = 0;
}

SharedMemoryView& SharedMemoryView::operator=(SharedMemoryView&& other) noexcept {
  if (this != &other) {
    // The mapping held so far is released first, since its address is about to be overwritten.
    if (base_ != nullptr) ::munmap(base_, size_);
    base_ = other.base_;
    size_ = other.size_;
    other.base_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

SharedMemoryView::~SharedMemoryView() {
  if (base_ != nullptr) ::munmap(base_, size_);
}

bool SharedMemoryView::Read(size_t offset, std::span<std::byte> out) const {
  // Written as a subtraction because offset + length could wrap around; the test before it keeps
  // size_ - offset from going below zero. With 100 bytes and offset 96, 4 bytes pass and 5 fail.
  if (base_ == nullptr || offset > size_ || out.size() > size_ - offset) return false;
  std::memcpy(out.data(), static_cast<const std::byte*>(base_) + offset, out.size());
  return true;
}

bool SharedMemoryView::Write(size_t offset, std::span<const std::byte> bytes) {
  if (base_ == nullptr || offset > size_ || bytes.size() > size_ - offset) return false;
  std::memcpy(static_cast<std::byte*>(base_) + offset, bytes.data(), bytes.size());
  return true;
}

// ---------------------------------------------------------------------------

std::array<std::byte, kLinkFrameBytes> EncodeLinkFrame(const LinkFrame& frame) {
  std::array<std::byte, kLinkFrameBytes> out{};
  PutU32(out.data(), static_cast<uint32_t>(frame.kind));
  PutU32(out.data() + 4, frame.sequence);
  // The casts keep the bit pattern, so -1 travels as FF FF FF FF and decodes to -1 again.
  PutU32(out.data() + 8, static_cast<uint32_t>(frame.message));
  PutU32(out.data() + 12, static_cast<uint32_t>(frame.wParam));
  PutU32(out.data() + 16, static_cast<uint32_t>(frame.lParam));
  return out;
}

std::optional<LinkFrame> DecodeLinkFrame(std::span<const std::byte, kLinkFrameBytes> bytes) {
  const uint32_t kind = GetU32(bytes.data());
  // Relies on the kinds being numbered without gaps and kReply being the highest; a new kind must
  // move this bound.
  if (kind > static_cast<uint32_t>(LinkFrameKind::kReply)) return std::nullopt;
  LinkFrame frame;
  frame.kind = static_cast<LinkFrameKind>(kind);
  frame.sequence = GetU32(bytes.data() + 4);
  frame.message = static_cast<int32_t>(GetU32(bytes.data() + 8));
  frame.wParam = static_cast<int32_t>(GetU32(bytes.data() + 12));
  frame.lParam = static_cast<int32_t>(GetU32(bytes.data() + 16));
  return frame;
}

// ---------------------------------------------------------------------------

LocalLinkServer::LocalLinkServer(QObject* parent) : QObject(parent) {}

LocalLinkServer::~LocalLinkServer() { Close(); }

bool LocalLinkServer::Listen(const fs::path& socketPath) {
  // Listening again starts afresh: current peers are dropped even if the steps below then fail.
  Close();
  if (!IsPrivateFolder(socketPath.parent_path())) return false;
  // A socket file left behind would make listen fail with the address in use.
  QLocalServer::removeServer(QString::fromStdString(socketPath.string()));
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(QString::fromStdString(socketPath.string()))) {
    delete server_;
    server_ = nullptr;
    return false;
  }
  path_ = socketPath;
  connect(server_, &QLocalServer::newConnection, this, &LocalLinkServer::Accept);
  return true;
}

void LocalLinkServer::Close() {
  while (!peers_.empty()) Drop(peers_.begin()->first);
  // The peers went first because their sockets are children of the server object and are deleted
  // with it.
  if (server_ != nullptr) {
    server_->close();
    delete server_;
    server_ = nullptr;
  }
}

void LocalLinkServer::Accept() {
  while (server_ != nullptr && server_->hasPendingConnections()) {
    QLocalSocket* socket = server_->nextPendingConnection();
    if (socket == nullptr) break;
    // Only programs of this user may drive the window; anyone else is hung up on unread.
    const auto cred = SocketPeerCredentials(static_cast<int>(socket->socketDescriptor()));
    if (!cred || cred->uid != ::getuid()) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    const int id = nextPeer_++;
    peers_[id] = Peer{socket, cred->pid, {}};
    connect(socket, &QLocalSocket::readyRead, this, [this, id] { ReadFrom(id); });
    connect(socket, &QLocalSocket::disconnected, this, [this, id] { Drop(id); });
    // Bytes may have arrived before readyRead was connected, and no signal would announce those
    // again.
    ReadFrom(id);
  }
}

void LocalLinkServer::ReadFrom(int peer) {
  auto it = peers_.find(peer);
  if (it == peers_.end()) return;
  // Reads need not match frames: with 30 bytes pending, one frame is handled and 10 bytes wait for
  // the next read.
  it->second.pending += it->second.socket->readAll().toStdString();
  while (true) {
    it = peers_.find(peer);  // a handler may have dropped the peer
    if (it == peers_.end() || it->second.pending.size() < kLinkFrameBytes) return;
    std::array<std::byte, kLinkFrameBytes> bytes{};
    std::memcpy(bytes.data(), it->second.pending.data(), kLinkFrameBytes);
    // Removed before the frame is handled, so a nested ReadFrom during a handler starts at the
    // following frame.
    it->second.pending.erase(0, kLinkFrameBytes);
    const auto frame = DecodeLinkFrame(bytes);
    if (!frame) {
      Drop(peer);  // not our protocol
      return;
    }
    if (frame->kind == LinkFrameKind::kReply) {
      auto w = waiting_.find(frame->sequence);
      // A reply counts only from the peer the send went to. One that comes after the time-out
      // finds no entry and is ignored.
      if (w != waiting_.end() && w->second.peer == peer) Answer(frame->sequence, frame->lParam);
      continue;
    }
    // The handler may drop this peer, so neither the iterator nor the socket is used after it;
    // Write looks the peer up anew.
    const int32_t result = onMessage_ ? onMessage_(peer, frame->message, frame->wParam, frame->lParam) : 0;
    if (frame->kind == LinkFrameKind::kSend) {
      Write(peer, LinkFrame{LinkFrameKind::kReply, frame->sequence, frame->message, 0, result});
    }
  }
}

void LocalLinkServer::Drop(int peer) {
  auto it = peers_.find(peer);
  if (it == peers_.end()) return;
  QLocalSocket* socket = it->second.socket;
  // Erased before anything else, so a nested Drop for the same peer returns at once, and
  // disconnecting the signals keeps abort from calling back here.
  peers_.erase(it);
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
  // Collected first because Answer erases from waiting_ and its callback may add to it, which
  // would upset the loop.
  std::vector<uint32_t> orphans;
  for (const auto& [sequence, w] : waiting_)
    if (w.peer == peer) orphans.push_back(sequence);
  for (uint32_t sequence : orphans) Answer(sequence, std::nullopt);
  if (onGone_) onGone_(peer);
}

bool LocalLinkServer::Write(int peer, const LinkFrame& frame) {
  auto it = peers_.find(peer);
  if (it == peers_.end()) return false;
  QLocalSocket* socket = it->second.socket;
  // Checked before queueing: with exactly 65536 bytes unsent one more frame is still taken, and
  // the next call hangs up if nothing has left by then.
  if (socket->bytesToWrite() > kMaxUnsentBytes) {
    // The peer stopped reading: hang up rather than queue without end.
    Drop(peer);
    return false;
  }
  const auto bytes = EncodeLinkFrame(frame);
  socket->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  return true;
}

void LocalLinkServer::Answer(uint32_t sequence, std::optional<int32_t> result) {
  auto it = waiting_.find(sequence);
  if (it == waiting_.end()) return;
  Waiting w = std::move(it->second);
  // Taken out before the callback runs, so each send is answered at most once and the callback may
  // itself send.
  waiting_.erase(it);
  // Deleted later, not now, because this may be running inside the timer's own timeout signal.
  if (w.timer != nullptr) w.timer->deleteLater();
  if (w.onReply) w.onReply(result);
}

bool LocalLinkServer::IsConnected(int peer) const { return peers_.count(peer) != 0; }

pid_t LocalLinkServer::PeerPid(int peer) const {
  auto it = peers_.find(peer);
  return it == peers_.end() ? 0 : it->second.pid;
}

bool LocalLinkServer::Post(int peer, int32_t message, int32_t wParam, int32_t lParam) {
  return Write(peer, LinkFrame{LinkFrameKind::kPost, 0, message, wParam, lParam});
}

bool LocalLinkServer::Send(int peer, int32_t message, int32_t wParam, int32_t lParam, int timeoutMs,
                           ReplyFn onReply) {
  const uint32_t sequence = nextSequence_++;
  // Zero is skipped when the counter wraps, as posts carry it: 4294967295 is followed by 1.
  if (nextSequence_ == 0) nextSequence_ = 1;
  // On failure nothing is registered, so onReply is not called and false is the caller's only
  // notice.
  if (!Write(peer, LinkFrame{LinkFrameKind::kSend, sequence, message, wParam, lParam})) return false;
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, this, [this, sequence] { Answer(sequence, std::nullopt); });
  waiting_[sequence] = Waiting{peer, std::move(onReply), timer};
  timer->start(timeoutMs);
  return true;
}

void LocalLinkServer::Flush(int timeoutMs) {
  // Waiting may hang up a peer and change the map, so the sockets are taken first.
  std::vector<QPointer<QLocalSocket>> sockets;
  // QPointer becomes null if its socket is deleted during an earlier wait, and the loop below then
  // passes over it.
  for (auto& [id, peer] : peers_) sockets.emplace_back(peer.socket);
  for (auto& socket : sockets)
    if (socket && socket->bytesToWrite() > 0) socket->waitForBytesWritten(timeoutMs);
}

}  // namespace qerno::platform
