/*
 * Plays the external program's end of the link, exchanging fixed 20-byte frames over a Unix stream
 * socket. Connect opens the socket and starts a thread on Run, which cuts the incoming bytes into
 * frames, files replies by sequence number, and records and answers the rest. Callers on other
 * threads write frames and read those records under mutex_. The shared memory objects are
 * independent of the connection: they can be made before it and outlast Disconnect, until the
 * destructor.
 */
#include "trade_program_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace qerno::peers {

namespace {

constexpr size_t kFrameBytes = 20;

void PutU32(char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
uint32_t GetU32(const char* at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t{static_cast<uint8_t>(at[i])} << (8 * i);
  return value;
}

// A frame is five little-endian 32-bit words: kind (0 posted, 1 sent and wanting an answer, 2 the
// answer), sequence, message, wParam, lParam. MSG_NOSIGNAL turns a closed far end into a false
// result instead of a SIGPIPE that would end the process.
bool WriteFrame(int fd, uint32_t kind, uint32_t sequence, int32_t message, int32_t wParam, int32_t lParam) {
  std::array<char, kFrameBytes> frame{};
  PutU32(frame.data(), kind);
  PutU32(frame.data() + 4, sequence);
  PutU32(frame.data() + 8, static_cast<uint32_t>(message));
  PutU32(frame.data() + 12, static_cast<uint32_t>(wParam));
  PutU32(frame.data() + 16, static_cast<uint32_t>(lParam));
  return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

}  // namespace

TradeProgramPeer::~TradeProgramPeer() {
  Disconnect();
  for (int32_t n : mappings_) ::shm_unlink(MappingName(n).c_str());
}

pid_t TradeProgramPeer::Pid() { return ::getpid(); }

std::string TradeProgramPeer::MappingName(int32_t n) { return "/" + std::to_string(n) + ".QernoPlus"; }

bool TradeProgramPeer::Connect(const std::filesystem::path& socketPath) {
  // Joins an earlier thread first: assigning to a std::thread that is still joinable terminates
  // the process.
  Disconnect();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = socketPath.string();
  // The path needs room for its terminating zero: with the 108-byte sun_path of Linux, the longest
  // one accepted is 107 bytes.
  if (path.size() >= sizeof(addr.sun_path)) {
    ::close(fd);
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  stop_ = false;
  connected_ = true;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void TradeProgramPeer::Disconnect() {
  // The join comes before the close because Run still polls and reads fd_; its 50 ms poll timeout
  // lets it notice stop_ on a quiet socket.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  connected_ = false;
}

uint32_t TradeProgramPeer::SendSubCode(int32_t subCode, int32_t lParam) {
  std::lock_guard lock(mutex_);
  // Numbers start at 1, which leaves 0 to mean failure; a failed write still uses its number up.
  const uint32_t sequence = nextSequence_++;
  if (fd_ < 0 || !WriteFrame(fd_, 1, sequence, 0, subCode, lParam)) return 0;
  return sequence;
}

bool TradeProgramPeer::PostSubCode(int32_t subCode, int32_t lParam) {
  std::lock_guard lock(mutex_);
  return fd_ >= 0 && WriteFrame(fd_, 0, 0, 0, subCode, lParam);
}

std::optional<int32_t> TradeProgramPeer::ReplyFor(uint32_t sequence) const {
  std::lock_guard lock(mutex_);
  auto it = replies_.find(sequence);
  if (it == replies_.end()) return std::nullopt;
  return it->second;
}

void TradeProgramPeer::SetAnswer(int32_t message, int32_t result) {
  std::lock_guard lock(mutex_);
  answers_[message] = result;
}

std::vector<TradeProgramPeer::Message> TradeProgramPeer::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

size_t TradeProgramPeer::ReceivedCount(int32_t message) const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& m : received_) n += m.message == message ? 1 : 0;
  return n;
}

bool TradeProgramPeer::MakeMapping(int32_t n, size_t size, const std::string& initialBytes) {
  const std::string name = MappingName(n);
  const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  // ftruncate leaves the object zero-filled, so 3 initial bytes in a size of 8 are followed by
  // five zeros; bytes beyond size are cut off.
  if (ok && !initialBytes.empty()) {
    ok = ::pwrite(fd, initialBytes.data(), std::min(initialBytes.size(), size), 0) >= 0;
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  mappings_.push_back(n);
  return ok;
}

std::string TradeProgramPeer::MappingBytes(int32_t n) const {
  const int fd = ::shm_open(MappingName(n).c_str(), O_RDONLY, 0);
  if (fd < 0) return {};
  struct stat st{};
  std::string bytes;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    bytes.resize(static_cast<size_t>(st.st_size));
    if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) bytes.clear();
  }
  ::close(fd);
  return bytes;
}

void TradeProgramPeer::Run() {
  std::string pending;
  while (!stop_) {
    if (deaf_) {
      ::usleep(20'000);
      continue;
    }
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 50);
    if (ready <= 0) continue;
    char buffer[512];
    const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      connected_ = false;
      return;
    }
    pending.append(buffer, static_cast<size_t>(n));
    // A stream keeps no frame boundaries: 50 bytes pending give two frames and leave 10 for the
    // next read to complete.
    while (pending.size() >= kFrameBytes) {
      const uint32_t kind = GetU32(pending.data());
      const uint32_t sequence = GetU32(pending.data() + 4);
      const auto message = static_cast<int32_t>(GetU32(pending.data() + 8));
      const auto wParam = static_cast<int32_t>(GetU32(pending.data() + 12));
      const auto lParam = static_cast<int32_t>(GetU32(pending.data() + 16));
      pending.erase(0, kFrameBytes);
      // The lock also covers the answer written below, so its bytes can't mix with a frame from
      // SendSubCode or PostSubCode.
      std::lock_guard lock(mutex_);
      if (kind == 2) {
        replies_[sequence] = lParam;
        continue;
      }
      received_.push_back(Message{kind == 1, message, wParam, lParam});
      if (kind == 1 && !hung_) {
        auto it = answers_.find(message);
        WriteFrame(fd_, 2, sequence, message, 0, it == answers_.end() ? 0 : it->second);
      }
    }
  }
}

}  // namespace qerno::peers
