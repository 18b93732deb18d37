/*
 * Receives an order from another program of the same user and passes it to the handler. A thread
 * waits on a local socket; for each connection Serve checks the peer, reads an 8-byte message,
 * copies the record from shared memory, compares its hash and parses it. A good record goes
 * through the poster to the handler, and a bad one only raises the refused count. Stop ends the
 * thread before the socket is closed, and the shared alive flag silences calls posted but not yet
 * run.
 */
#include "trading/order_handoff.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/warnings.h"
#include "trading/request_line.h"

namespace qerno::trading {

namespace {

// The field ends at a zero byte or at its full width, so it needs no terminator. The caller must
// make sure that offset + width lies within bytes.
std::string TextField(std::span<const uint8_t> bytes, size_t offset, size_t width) {
  std::string text;
  for (size_t i = offset; i < offset + width && bytes[i] != 0; ++i) text += static_cast<char>(bytes[i]);
  return text;
}

// Builds the value from the highest byte down, so the result doesn't depend on the machine's byte
// order: B8 22 00 00 gives 0x22B8, which is 8888.
int32_t Int32At(std::span<const uint8_t> bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[offset + i];
  return static_cast<int32_t>(v);
}

bool PlainAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F) return false;
  }
  return IsSafeField(text);
}

}  // namespace

std::optional<THandoff> ParseHandoffRecord(std::span<const uint8_t> bytes) {
  // The last field takes bytes 40 to 43, so this one test covers the fixed offsets read below.
  if (bytes.size() < kHandoffRecordBytes) return std::nullopt;
  THandoff h;
  h.code = TextField(bytes, 0, 6);
  h.side = Int32At(bytes, 12);
  h.lots = TextField(bytes, 16, 11);
  h.price = TextField(bytes, 27, 11);
  h.openClose = Int32At(bytes, 40);
  if (h.code.empty() || !PlainAscii(h.code) || !PlainAscii(h.lots) || !PlainAscii(h.price)) return std::nullopt;
  if (h.side < 0 || h.side > 1 || h.openClose < 0 || h.openClose > 2) return std::nullopt;
  return h;
}

uint32_t HandoffHash(std::span<const uint8_t> bytes) {
  uint32_t hash = 2166136261u;
  // The xor must come before the multiplication, and the product is meant to wrap at 32 bits; the
  // sender has to compute it the same way.
  for (uint8_t b : bytes) hash = (hash ^ b) * 16777619u;
  return hash;
}

std::string HandoffMessage(uint32_t hash) {
  std::string m(8, '\0');
  const uint32_t w = static_cast<uint32_t>(kHandoffWParam);
  for (int i = 0; i < 4; ++i) {
    m[i] = static_cast<char>(w >> (8 * i));
    m[4 + i] = static_cast<char>(hash >> (8 * i));
  }
  return m;
}

std::optional<std::filesystem::path> HandoffFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path folder = runtime && *runtime
                                     ? std::filesystem::path(runtime) / "qerno"
                                     : std::filesystem::temp_directory_path() / ("qerno-" + std::to_string(getuid()));
  // A folder that already exists is no failure here; the checks below decide whether it may be
  // used.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st {};
  // lstat doesn't follow a symbolic link, so a link in the folder's place fails the directory
  // test. Rights such as 0755 fail too, since 0755 & 0077 is not 0.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 0077) != 0) {
    return std::nullopt;
  }
  return folder;
}

// The user id keeps the names of several users apart, for example "/QernoJY8888-1000" for user
// 1000.
QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
std::string HandoffMappingName() { return "/" + std::string(kHandoffMappingName) + "-" + std::to_string(getuid()); }
QERNO_FALSE_RESTRICT_END

TOrderHandoffListener::TOrderHandoffListener(TPoster poster, Handler handler)
    : poster_(std::move(poster)), handler_(std::move(handler)) {}

TOrderHandoffListener::~TOrderHandoffListener() { Stop(); }

bool TOrderHandoffListener::Start(const std::filesystem::path& folder) {
  socketPath_ = folder / "handoff.sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path as long as the array is refused as well, because strcpy also writes the closing zero.
  if (socketPath_.native().size() >= sizeof(addr.sun_path)) return false;
  std::strcpy(addr.sun_path, socketPath_.c_str());
  // A socket file left by an earlier run would make bind fail.
  unlink(socketPath_.c_str());
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(listenFd_, 4) != 0) {
    close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  chmod(socketPath_.c_str(), 0600);
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void TOrderHandoffListener::Stop() {
  // The flag falls first, so handler calls still waiting in the poster do nothing. The join comes
  // before the close because Run uses the descriptor until it ends. A second call finds nothing
  // left to do.
  alive_->store(false);
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) {
    close(listenFd_);
    unlink(socketPath_.c_str());
  }
  listenFd_ = -1;
}

void TOrderHandoffListener::Run() {
  while (!stop_.load()) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 50 ms limit lets the loop look at stop_ regularly, so Stop isn't held up when nobody
    // connects.
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Serve(fd);
    close(fd);
  }
}

void TOrderHandoffListener::Serve(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
    ++refused_;
    return;
  }
  uint8_t message[8];
  size_t got = 0;
  // A stream socket may deliver the 8 bytes in pieces, so they are gathered. A peer that stays
  // silent for a second or closes early is dropped without being counted.
  while (got < sizeof message && !stop_.load()) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) return;
    const ssize_t n = recv(fd, message + got, sizeof message - got, 0);
    if (n <= 0) return;
    got += static_cast<size_t>(n);
  }
  if (Int32At(message, 0) != kHandoffWParam) return;  // other values are ignored
  const uint32_t hash = static_cast<uint32_t>(Int32At(message, 4));
  const int shm = shm_open(HandoffMappingName().c_str(), O_RDONLY, 0);
  if (shm < 0) {
    ++refused_;
    return;
  }
  struct stat st {};
  std::optional<THandoff> record;
  if (fstat(shm, &st) == 0 && st.st_size >= static_cast<off_t>(kHandoffRecordBytes)) {
    void* view = mmap(nullptr, kHandoffRecordBytes, PROT_READ, MAP_SHARED, shm, 0);
    if (view != MAP_FAILED) {
      uint8_t copy[kHandoffRecordBytes];
      // Hash and fields are both taken from this copy, so a sender that writes again meanwhile
      // can't change the record between the two steps.
      std::memcpy(copy, view, sizeof copy);
      munmap(view, kHandoffRecordBytes);
      if (HandoffHash(copy) == hash) record = ParseHandoffRecord(copy);
    }
  }
  close(shm);
  if (!record) {
    ++refused_;
    return;
  }
  // The posted call may run after the listener is gone, so it holds its own copies of the flag,
  // the handler and the record, and nothing through this.
  auto alive = alive_;
  poster_([alive, handler = handler_, h = *record] {
    if (alive->load()) handler(h);
  });
}

}  // namespace qerno::trading
