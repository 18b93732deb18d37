/*
 * Acts as a quote server for several links at once. Run accepts and gives each link a thread;
 * Serve splits its bytes into frames and acts on the command number in the first two payload
 * bytes. Scripts and records are guarded by mutex_, while sendMutex_ guards fd_, the link that
 * pushes go to, and keeps frames from different threads from mixing on a socket. A login makes its
 * link the push target, and the link's end clears it if it is still the target.
 */
#include "quote20_peer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <optional>

#include "service20/frame.h"
#include "service20/le_bytes.h"

namespace qerno::peers {
namespace {

using service::U16;
using service::U32;

// Seconds from 1900-01-01 to 1970-01-01.
constexpr uint32_t kUnixTo1900 = 2208988800u;

// The field has a fixed width with the text ended by a zero byte; without one, find gives npos and
// the whole field is taken.
std::string CutText(std::span<const uint8_t> field) {
  std::string text(field.begin(), field.end());
  return text.substr(0, text.find('\0'));
}

// The fixed part is 79 bytes: the command at 0, connect time at 3, user at 7, proof at 28, group
// at 48 and the market count at 77. Anything shorter, or with another command, yields nullopt and
// is not recorded.
std::optional<QuoteLoginSeen> DecodeLogin(std::span<const uint8_t> p) {
  if (p.size() < 79 || U16(p, 0) != 200) return std::nullopt;
  QuoteLoginSeen seen;
  seen.length = p.size();
  seen.connectTime = U32(p, 3);
  seen.user = CutText(p.subspan(7, 21));
  seen.proof.assign(p.begin() + 28, p.begin() + 48);
  seen.group = CutText(p.subspan(48, 29));
  const size_t n = U16(p, 77);
  // The count comes from the client, so the payload size limits it too. Each entry takes 6 bytes:
  // with a count of 2, 91 bytes give both markets and 90 give only the first.
  for (size_t i = 0; i < n && 79 + 6 * i + 6 <= p.size(); ++i) {
    seen.markets.emplace_back(U16(p, 79 + 6 * i), U32(p, 79 + 6 * i + 2));
  }
  return seen;
}

// The script's clock wins over a fixed serverTime, and a serverTime of 0 means the real time.
uint32_t ScriptTime(const QuoteScript& script) {
  if (script.clock) return script.clock();
  return script.serverTime ? script.serverTime : QuotePeer20::UtcSec1900Now();
}

std::vector<uint8_t> LoginReply(const QuoteScript& script) {
  // 15 fixed bytes, then 2 for each market: two markets make 19. The bytes not set below stay
  // zero.
  std::vector<uint8_t> out(15, 0);
  service::Put16(out, 0, 200);
  out[3] = script.refusal;
  out[4] = script.codeChange ? 1 : 0;
  service::Put32(out, 5, script.ticket);
  service::Put32(out, 9, ScriptTime(script));
  service::Put16(out, 13, static_cast<uint16_t>(script.markets.size()));
  for (uint16_t m : script.markets) service::Append16(out, m);
  return out;
}

std::vector<uint8_t> ServerTime(uint32_t sec1900) {
  std::vector<uint8_t> out(11, 0);
  service::Put16(out, 0, 120);
  // Days as a floating-point date in which 1900-01-01 is day 2: 129600 seconds, a day and a half,
  // become 3.5.
  const double days = 2.0 + sec1900 / 86400.0;
  std::memcpy(out.data() + 3, &days, sizeof days);
  return out;
}

}  // namespace

QuotePeer20::QuotePeer20() = default;

QuotePeer20::~QuotePeer20() { Stop(); }

uint32_t QuotePeer20::UtcSec1900Now() { return static_cast<uint32_t>(std::time(nullptr)) + kUnixTo1900; }

void QuotePeer20::SetScript(QuoteScript script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

std::vector<QuoteLoginSeen> QuotePeer20::Logins() const {
  std::lock_guard lock(mutex_);
  return logins_;
}

std::vector<std::vector<uint32_t>> QuotePeer20::Registrations() const {
  std::lock_guard lock(mutex_);
  return registrations_;
}

// The caller holds sendMutex_, so a frame that takes several send calls still leaves in one piece.
bool QuotePeer20::SendLocked(int fd, const std::vector<uint8_t>& bytes) {
  if (fd < 0) return false;
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool QuotePeer20::Push(const std::vector<uint8_t>& payload) {
  std::lock_guard lock(sendMutex_);
  // A link whose login was refused or left unanswered gets no frames from here, though PushRaw
  // still reaches it.
  if (!loggedIn_) return false;
  return SendLocked(fd_, service::EncodeFrame(service::fkData, payload));
}

bool QuotePeer20::PushRaw(const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(sendMutex_);
  return SendLocked(fd_, bytes);
}

void QuotePeer20::DropLink() {
  std::lock_guard lock(sendMutex_);
  // Only shuts the link down. The descriptor belongs to the serving thread, which sees the end of
  // the stream and closes it.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void QuotePeer20::Run() {
  while (WaitReadableOrStop(listenFd_, stop_)) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    std::lock_guard threads(threadsMutex_);
    serving_.emplace_back([this, fd] {
      Serve(fd);
      {
        std::lock_guard lock(sendMutex_);
        // Cleared before the close, so no push can hit a descriptor number that the system has
        // given to another connection. If another link has logged in since, fd_ is that link's and
        // stays.
        if (fd_ == fd) {
          loggedIn_ = false;
          fd_ = -1;
        }
      }
      close(fd);
    });
  }
  // Every link's thread sees stop_ within its next wait.
  std::lock_guard threads(threadsMutex_);
  // Joined here, on the accepting thread, so that Stop() returns only after every link's thread
  // has ended.
  for (std::thread& thread : serving_) thread.join();
  serving_.clear();
}

void QuotePeer20::Serve(int fd) {
  service::FrameSplitter splitter;
  QuoteScript script;
  {
    std::lock_guard lock(mutex_);
    // Taken once per link: a later SetScript changes only links whose serving starts after it.
    script = script_;
  }
  bool close = false;
  uint8_t buffer[4096];
  while (!close) {
    if (!WaitReadableOrStop(fd, stop_)) return;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    const auto fed = splitter.Feed(
        std::span<const uint8_t>(buffer, static_cast<size_t>(n)),
        [&](const service::TTransportHeader&, std::span<const uint8_t> p) {
          // Once the script closes the link, frames left over from the same read are ignored.
          if (p.size() < 2 || close) return;
          switch (U16(p, 0)) {
            case 200: {
              const auto seen = DecodeLogin(p);
              if (!seen) return;
              {
                std::lock_guard lock(mutex_);
                logins_.push_back(*seen);
              }
              // Held until the scripted payloads are out, so a Push from the test cannot slip
              // between the login reply and afterLogin.
              std::lock_guard lock(sendMutex_);
              // The link that logs in becomes the one pushes and DropLink reach.
              fd_ = fd;
              loggedIn_ = false;
              if (script.fault == QuoteFault::kNoLoginReply) return;
              SendLocked(fd, service::EncodeFrame(service::fkData, LoginReply(script)));
              if (script.refusal != 0) return;
              for (const auto& payload : script.afterLogin) {
                SendLocked(fd, service::EncodeFrame(service::fkData, payload));
              }
              loggedIn_ = script.fault != QuoteFault::kCloseAfterLogin;
              close = script.fault == QuoteFault::kCloseAfterLogin;
              return;
            }
            case 101: {
              std::vector<uint32_t> ids;
              // Ids start at byte 3, 4 bytes each, and a short tail is dropped: 11 bytes hold two
              // ids, at 3 and 7.
              for (size_t at = 3; at + 4 <= p.size(); at += 4) ids.push_back(U32(p, at));
              {
                std::lock_guard lock(mutex_);
                registrations_.push_back(ids);
              }
              if (!script.afterRegistration || muted_) return;
              std::lock_guard lock(sendMutex_);
              // The script's function runs with sendMutex_ held, so it must not call Push, PushRaw
              // or DropLink, which would wait for the same lock.
              for (const auto& payload : script.afterRegistration(ids)) {
                SendLocked(fd, service::EncodeFrame(service::fkData, payload));
              }
              return;
            }
            case 110: {
              ++sideRequests_;
              std::lock_guard lock(sendMutex_);
              for (const auto& payload : script.sideReplies) {
                SendLocked(fd, service::EncodeFrame(service::fkData, payload));
              }
              return;
            }
            case 120: {
              // Counted before the silence check, so a test can see keep-alives arrive that get no
              // answer.
              ++keepAlives_;
              if (script.fault == QuoteFault::kSilentAfterLogin || muted_) return;
              std::lock_guard lock(sendMutex_);
              SendLocked(fd, service::EncodeFrame(
                  service::fkData, ServerTime(ScriptTime(script))));
              return;
            }
            default: return;
          }
        });
    if (fed != service::kOk) return;
  }
}

}  // namespace qerno::peers
