/*
 * Plays the server side of a login, one client at a time. Serve gathers bytes until a login
 * request decodes, records it, takes the script as it stands at that moment, and then sends the
 * scripted payloads as data frames. The test's threads share the script and the request list with
 * the serving thread through mutex_, while the counters are atomic.
 */
#include "login20_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "loopback_listener.h"
#include "service20/frame.h"

namespace qerno::peers {
namespace {


bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

LoginPeer20::LoginPeer20() = default;

// Run is an override that uses this class's members, so its thread must end before they are
// destroyed.
LoginPeer20::~LoginPeer20() { Stop(); }

void LoginPeer20::SetScript(LoginScript script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

std::vector<service::TLoginRequestFields> LoginPeer20::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoginPeer20::Run() {
  while (WaitReadableOrStop(listenFd_, stop_)) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    Serve(fd);
    close(fd);
  }
}

void LoginPeer20::Serve(int fd) {
  service::FrameSplitter splitter;
  std::optional<service::TLoginRequestFields> request;
  uint8_t buffer[4096];
  while (!request) {
    if (!WaitReadableOrStop(fd, stop_)) return;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    // A request may arrive over several reads, so one splitter lives as long as the connection.
    // Only the first readable login request counts; frames behind it in the same read are passed
    // over.
    const auto fed = splitter.Feed(std::span<const uint8_t>(buffer, static_cast<size_t>(n)),
                                   [&](const service::TTransportHeader&, std::span<const uint8_t> payload) {
                                     if (request) return;
                                     request = service::DecodeLoginRequest(payload);
                                     if (!request) ++otherFrames_;
                                   });
    if (fed != service::kOk) return;
  }
  LoginScript script;
  {
    std::lock_guard lock(mutex_);
    // Recorded before any fault is played, so Requests() also shows logins that were then dropped
    // or left unanswered.
    requests_.push_back(*request);
    script = script_;
  }
  if (script.fault == LoginFault::kCloseOnRequest) return;
  if (script.fault == LoginFault::kSilent) {
    while (WaitReadableOrStop(fd, stop_)) {
      if (recv(fd, buffer, sizeof buffer, 0) <= 0) return;
    }
    return;
  }
  if (script.delayMs > 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(script.delayMs);
    // Sleeps in steps of 10 ms so that Stop() need not wait out a long delay.
    while (!stop_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::vector<std::vector<uint8_t>> payloads;
  payloads.push_back(script.replyPayload ? *script.replyPayload
                                         : service::EncodeLoginReply({script.refusal, script.token}));
  // A refusal or a replacement payload goes out alone; reference payloads and the server list
  // follow only a regular acceptance.
  if (script.refusal == 0 && !script.replyPayload) {
    for (const auto& p : script.afterReply) payloads.push_back(p);
    if (script.sendServerList) payloads.push_back(service::EncodeServerList(script.servers));
  }
  for (const auto& payload : payloads) {
    std::vector<uint8_t> frame = service::EncodeFrame(service::fkData, payload);
    if (script.fault == LoginFault::kCutReply) {
      // The min keeps resize from padding the frame with zeros when cutAfter exceeds its size: a
      // 20-byte frame with cutAfter 5 sends 5 bytes, with cutAfter 50 all 20.
      frame.resize(std::min(frame.size(), script.cutAfter));
      SendAll(fd, frame);
      return;
    }
    if (!SendAll(fd, frame)) return;
  }
  // Stay connected until the client closes (a refused client may try again on this link).
  while (WaitReadableOrStop(fd, stop_)) {
    if (recv(fd, buffer, sizeof buffer, 0) <= 0) return;
  }
}

}  // namespace qerno::peers
