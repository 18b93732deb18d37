/*
 * Serves connections one after another: Run accepts, and Serve reads until one whole frame has
 * come, records it, sends the replies and waits for the client to close. The replies, the stall
 * flag and the record are shared with the test's thread under one mutex, which is not held during
 * any socket call.
 */
#include "frame_peer20.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "loopback_listener.h"
#include "service20/frame.h"

namespace qerno::peers {
FramePeer20::FramePeer20() = default;

// Stops here and not in the base, because Run and the members it uses belong to this class and are
// gone once the base destructor runs.
FramePeer20::~FramePeer20() { Stop(); }

void FramePeer20::SetReplies(std::vector<std::vector<uint8_t>> replies) {
  std::lock_guard lock(mutex_);
  replies_ = std::move(replies);
}

void FramePeer20::SetStall(bool stall) {
  std::lock_guard lock(mutex_);
  stall_ = stall;
}

std::vector<std::pair<uint8_t, std::vector<uint8_t>>> FramePeer20::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void FramePeer20::Run() {
  while (WaitReadableOrStop(listenFd_, stop_)) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    Serve(fd);
    close(fd);
  }
}

void FramePeer20::Serve(int fd) {
  service::FrameSplitter splitter;
  std::optional<std::pair<uint8_t, std::vector<uint8_t>>> first;
  uint8_t buffer[4096];
  while (!first) {
    if (!WaitReadableOrStop(fd, stop_)) return;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    const auto fed = splitter.Feed(std::span<const uint8_t>(buffer, static_cast<size_t>(n)),
                                   [&](const service::TTransportHeader& header, std::span<const uint8_t> payload) {
                                     // One read can complete several frames; those after the first
                                     // are ignored.
                                     if (!first) first.emplace(header.kind, std::vector<uint8_t>(payload.begin(), payload.end()));
                                   });
    if (fed != service::kOk) return;
  }
  std::vector<std::vector<uint8_t>> replies;
  bool stall = false;
  {
    // Working on a copy keeps a slow client from blocking SetReplies or Received during the sends.
    std::lock_guard lock(mutex_);
    received_.push_back(*first);
    replies = replies_;
    stall = stall_;
  }
  if (!stall) {
    for (const auto& payload : replies) {
      const auto frame = service::EncodeFrame(service::fkData, payload);
      size_t sent = 0;
      while (sent < frame.size()) {
        const ssize_t n = send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
      }
    }
  }
  while (WaitReadableOrStop(fd, stop_)) {
    if (recv(fd, buffer, sizeof buffer, 0) <= 0) return;
  }
}

}  // namespace qerno::peers
