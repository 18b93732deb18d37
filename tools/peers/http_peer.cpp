/*
 * Runs a small HTTP server on one thread: Run accepts a connection, Serve reads the request, picks
 * the page, waits out any delay, answers and closes. Setters and getters may be called while it
 * runs, since pages, delay and the record of requests share one mutex. Serve copies what it needs
 * under that lock and does its waiting and sending without it. Url needs the port that Start
 * obtains.
 */
#include "http_peer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <iconv.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "loopback_listener.h"

namespace qerno::peers {

namespace {

// Polls in slices of 50 ms so that a stop is noticed soon even within a long budget. False covers
// timeout, stop and a poll error alike; true can also mean the other side closed, which the
// following recv reports.
bool WaitReadable(int fd, const std::atomic<bool>& stop, int budgetMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
  while (!stop.load() && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    const int rc = poll(&p, 1, 50);
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
  return false;
}

// UTF-8 to GBK with the system's iconv; the peer keeps no dependency on the client.
std::string ToGbk(std::string_view utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
  // Two bytes of output for each byte of input is more than GBK needs: ASCII stays one byte, and a
  // three-byte Chinese character becomes two. The unused tail is cut off below.
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* o = out.data();
  size_t outLeft = out.size();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

HttpPeer::HttpPeer() = default;

HttpPeer::~HttpPeer() { Stop(); }

bool HttpPeer::Start() {
  listenFd_ = ListenOnLoopback(port_);
  if (listenFd_ < 0) return false;
  // Cleared before the thread starts, or Run would return at once on a start that follows Stop.
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void HttpPeer::Stop() {
  // The thread is joined before the socket is closed, so it cannot poll a descriptor that is
  // closed or already reused. A second call, such as the destructor's, finds nothing left to do.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
}

std::string HttpPeer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpPeer::SetPage(std::string body, int status) {
  std::lock_guard lock(mutex_);
  body_ = std::move(body);
  status_ = status;
}

void HttpPeer::SetDelayMs(int delayMs) {
  std::lock_guard lock(mutex_);
  delayMs_ = delayMs;
}

void HttpPeer::SetPageFor(std::string target, std::string body, int status) {
  std::lock_guard lock(mutex_);
  pagesFor_[std::move(target)] = {std::move(body), status};
}

std::vector<std::string> HttpPeer::Bodies() const {
  std::lock_guard lock(mutex_);
  return bodies_;
}

std::vector<std::string> HttpPeer::Paths() const {
  std::lock_guard lock(mutex_);
  return paths_;
}

std::string HttpPeer::SiteListPage(std::string_view additionsUtf8, std::string_view deletionsUtf8) {
  std::string page = "<html><body>\r\n站点列表\r\n";
  // Each block stands between its marker followed by "<" and ">" followed by the same marker,
  // deletions first. The page is put together in UTF-8 and converted once, markers included.
  if (!deletionsUtf8.empty()) page += "删除配置<\r\n" + std::string(deletionsUtf8) + "\r\n>删除配置\r\n";
  if (!additionsUtf8.empty()) page += "配置信息<\r\n" + std::string(additionsUtf8) + "\r\n>配置信息\r\n";
  page += "</body></html>\r\n";
  return ToGbk(page);
}

void HttpPeer::Run() {
  while (!stop_.load()) {
    if (!WaitReadable(listenFd_, stop_, 1000)) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Serve(fd);
    close(fd);
  }
}

void HttpPeer::Serve(int fd) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    if (!WaitReadable(fd, stop_, 5000)) return;
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  // A body announced by its length (a POST) is read whole, after a 100 Continue when asked.
  const size_t headerEnd = request.find("\r\n\r\n");
  std::string lower = request.substr(0, headerEnd);
  // Header names are matched without regard to case; the request itself keeps its case for the
  // target.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string requestBody = request.substr(headerEnd + 4);
  if (const size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
    // 17 is the length of the searched text with its leading line break, so strtoul starts right
    // after the colon and skips the blank. The announced length is capped at 1 MiB.
    const size_t length = std::min<size_t>(std::strtoul(lower.c_str() + at + 17, nullptr, 10), 1 << 20);
    if (lower.find("\r\nexpect: 100-continue") != std::string::npos) {
      static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      // Must go out before the body is awaited, as a client that asked may hold the body back
      // until it comes.
      send(fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL);
    }
    while (requestBody.size() < length) {
      if (!WaitReadable(fd, stop_, 5000)) return;
      const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) return;
      requestBody.append(buffer, static_cast<size_t>(n));
    }
  }
  // "GET /path HTTP/1.1"
  const size_t first = request.find(' ');
  // For "GET /sites.htm HTTP/1.1" the spaces are at 3 and 14, giving the 10 characters from 4 on.
  // Without a first space the result stays npos, and the request is answered but not recorded.
  const size_t second = first == std::string::npos ? first : request.find(' ', first + 1);
  std::string body;
  int status = 200;
  int delayMs = 0;
  {
    std::lock_guard lock(mutex_);
    body = body_;
    status = status_;
    if (second != std::string::npos) {
      paths_.push_back(request.substr(first + 1, second - first - 1));
      // Pushed under the same lock as the path, so equal indexes in Paths and Bodies belong to one
      // request. Both are visible before the delay and the answer.
      bodies_.push_back(requestBody);
      if (auto page = pagesFor_.find(paths_.back()); page != pagesFor_.end()) {
        body = page->second.first;
        status = page->second.second;
      }
    }
    delayMs = delayMs_;
  }
  if (delayMs > 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    while (!stop_.load() && std::chrono::steady_clock::now() < until) {
      // Short sleeps let Stop cut the delay short.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                      "\r\nContent-Type: text/html\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  size_t sent = 0;
  while (sent < reply.size()) {
    const ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
  // Ends the reply but keeps reading until the client closes or is silent for a second; closing
  // with unread input could reset the connection and lose the reply's tail.
  shutdown(fd, SHUT_WR);
  while (WaitReadable(fd, stop_, 1000)) {
    if (recv(fd, buffer, sizeof(buffer), 0) <= 0) return;
  }
}

}  // namespace qerno::peers
