/*
 * Turns one request line per connection into a scripted answer. Run takes clients one after
 * another, so a second client waits in the listen queue until Serve is done with the first. The
 * script and the records are shared with the test's threads and are touched only under mutex_.
 */
#include "line_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "loopback_listener.h"

namespace qerno::peers {

LinePeer::LinePeer() = default;

LinePeer::~LinePeer() { Stop(); }

void LinePeer::SetReply(ReplyFn reply) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
}

void LinePeer::SetStall(bool stall) {
  std::lock_guard lock(mutex_);
  stall_ = stall;
}

std::vector<std::string> LinePeer::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string LinePeer::RawBytes() const {
  std::lock_guard lock(mutex_);
  return raw_;
}

std::string LinePeer::Frame(std::string_view text) {
  // Borrows only the length field: the resize drops the line end that came with it. For "ab" the
  // result is 00 00 00 02, 'a', 'b', CR, LF, so the length counts neither itself nor the line end.
  std::string out = FrameWithLength(static_cast<uint32_t>(text.size()), 0);
  out.resize(4);
  out.append(text);
  out.append("\r\n");
  return out;
}

std::string LinePeer::FrameWithLength(uint32_t length, size_t bodyBytes) {
  std::string out(4, '\0');
  out[0] = static_cast<char>(length >> 24);
  out[1] = static_cast<char>(length >> 16);
  out[2] = static_cast<char>(length >> 8);
  out[3] = static_cast<char>(length);
  out.append(bodyBytes, 'x');
  out.append("\r\n");
  return out;
}

void LinePeer::Run() {
  while (WaitReadableOrStop(listenFd_, stop_)) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    Serve(fd);
    close(fd);
  }
}

void LinePeer::Serve(int fd) {
  std::string line;
  char buffer[4096];
  // The request line, up to LF (or the client closing).
  for (;;) {
    if (!WaitReadableOrStop(fd, stop_)) return;
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    // A client that closes without LF still gets its partial line recorded and answered.
    if (n <= 0) break;
    {
      std::lock_guard lock(mutex_);
      // Stored before the line is cut, so bytes behind the LF in the same read still show in
      // RawBytes().
      raw_.append(buffer, static_cast<size_t>(n));
    }
    line.append(buffer, static_cast<size_t>(n));
    if (line.find('\n') != std::string::npos) break;
  }
  const size_t end = line.find('\n');
  if (end != std::string::npos) line.resize(end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  ReplyFn reply;
  bool stall = false;
  {
    // The reply function is copied out and called after the lock is released, so it may itself
    // call Lines() or SetReply().
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    reply = reply_;
    stall = stall_;
  }
  if (stall) {
    // Hold the connection until the client gives up.
    while (WaitReadableOrStop(fd, stop_)) {
      if (recv(fd, buffer, sizeof(buffer), 0) <= 0) return;
    }
    return;
  }
  const std::string bytes = reply ? reply(line) : std::string();
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
  // Let the client read to its end before the socket closes.
  shutdown(fd, SHUT_WR);
  // Closing a socket with unread input can reset the connection and cost the client the end of the
  // reply, so late input is read and dropped first.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until && WaitReadableOrStop(fd, stop_)) {
    if (recv(fd, buffer, sizeof(buffer), 0) <= 0) return;
  }
}

}  // namespace qerno::peers
