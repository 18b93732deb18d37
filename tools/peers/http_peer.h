#pragma once
// A loopback HTTP/1.1 peer that answers every request with one scripted page (the
// site-list update, fact sheets, the information services' web services); a POST's body is
// kept.
//
// Usage in a test:
//   qerno::peers::HttpPeer http;
//   http.SetPage(qerno::peers::HttpPeer::SiteListPage("[甲站]\r\nIP=127.0.0.1\r\n", ""));
//   ASSERT_TRUE(http.Start());               // 127.0.0.1, an ephemeral port
//   std::string url = http.Url("/sites.htm");
//   http.Paths();                            // {"/sites.htm"} once fetched
// Pages are bytes as sent (the site list is GBK). Thread-safe; one connection at a time.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qerno::peers {

class HttpPeer {
 public:
  HttpPeer();
  ~HttpPeer();
  HttpPeer(const HttpPeer&) = delete;
  HttpPeer& operator=(const HttpPeer&) = delete;

  bool Start();
  void Stop();
  uint16_t Port() const { return port_; }
  std::string Url(std::string_view path) const;

  void SetPage(std::string body, int status = 200);
  // A page for one request target (path and query as sent) that wins over SetPage's.
  void SetPageFor(std::string target, std::string body, int status = 200);
  // Waits this long after the request before answering.
  void SetDelayMs(int delayMs);

  std::vector<std::string> Paths() const;
  // The body of each request (empty for a GET), in the order of Paths.
  std::vector<std::string> Bodies() const;

  // A page holding the two marker blocks as the site list publishes them (GBK bytes),
  // with some text around them. An empty block text leaves that block out.
  static std::string SiteListPage(std::string_view additionsUtf8, std::string_view deletionsUtf8);

 private:
  void Run();
  void Serve(int fd);

  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string body_;
  int status_ = 200;
  int delayMs_ = 0;
  std::vector<std::string> paths_;
  std::vector<std::string> bodies_;
  std::map<std::string, std::pair<std::string, int>> pagesFor_;
};

}  // namespace qerno::peers
