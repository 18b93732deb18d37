#include "platform/http_client.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "support/dante_proxy.h"
#include "support/no_wait.h"
#include "support/stalled_resolver.h"
#include "support/wait_events.h"

namespace qerno::platform {
namespace {

using Ms = std::chrono::milliseconds;

// A tiny HTTP server on 127.0.0.1: reads each request head, records its first line and
// answers with what the handler returns, then closes. "stall" as answer keeps the
// connection silent until the server stops.
class TinyHttpServer {
 public:
  using Handler = std::function<std::string(const std::string& requestLine)>;

  explicit TinyHttpServer(Handler handler) : handler_(std::move(handler)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listenFd_, 4);
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~TinyHttpServer() {
    stop_ = true;
    thread_.join();
    ::close(listenFd_);
  }
  uint16_t Port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<std::string> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Waits for fd in short slices so that stop_ is seen.
  bool Readable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  void Run() {
    while (Readable(listenFd_)) {
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string head;
      char c;
      while (head.find("\r\n\r\n") == std::string::npos && Readable(fd) && ::recv(fd, &c, 1, 0) == 1) head += c;
      std::string line = head.substr(0, head.find("\r\n"));
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(line);
      }
      std::string answer = handler_(line);
      if (answer == "stall") {
        while (Readable(fd)) {
          if (::recv(fd, &c, 1, 0) <= 0) break;
        }
      } else {
        ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      ::close(fd);
    }
  }

  Handler handler_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

std::string Response(int status, const std::string& body, bool withLength = true) {
  std::string r = "HTTP/1.1 " + std::to_string(status) + " X\r\nConnection: close\r\n";
  if (withLength) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}

TEST(HttpClientTest, FetchesBodyAndStatus) {
  TinyHttpServer server([](const std::string& line) {
    if (line.find(" /?id=abc+d%2F ") != std::string::npos) return Response(200, "新闻正文");
    if (line.find(" /close ") != std::string::npos) return Response(200, std::string(5000, 'z'), false);
    return Response(404, "missing");
  });
  HttpResult ok = HttpGet(server.Url("/?id=abc+d%2F"), 3000, 1000);
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "新闻正文");
  // A body delimited by the close, not by a length.
  HttpResult byClose = HttpGet(server.Url("/close"), 3000, 5000);
  ASSERT_TRUE(byClose.ok) << byClose.error;
  EXPECT_EQ(byClose.body.size(), 5000u);
  // Statuses other than 200 are results, not failures: the caller decides.
  HttpResult missing = HttpGet(server.Url("/other"), 3000, 1000);
  ASSERT_TRUE(missing.ok) << missing.error;
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(server.Requests()[0], "GET /?id=abc+d%2F HTTP/1.1");
}

TEST(HttpClientTest, SizeCapFailsTheRequest) {
  TinyHttpServer server([](const std::string& line) {
    bool withLength = line.find("/declared") != std::string::npos;
    return Response(200, std::string(2000, 'b'), withLength);
  });
  for (const char* path : {"/declared", "/undeclared"}) {
    HttpResult r = HttpGet(server.Url(path), 3000, 1999);
    EXPECT_FALSE(r.ok) << path;
    EXPECT_TRUE(r.body.empty()) << path;
    EXPECT_NE(r.error.find("longer"), std::string::npos) << path << ": " << r.error;
    HttpResult fits = HttpGet(server.Url(path), 3000, 2000);
    EXPECT_TRUE(fits.ok) << path << ": " << fits.error;
  }
}

TEST(HttpClientTest, TimeOutAndCancelEndAStalledServer) {
  TinyHttpServer server([](const std::string&) { return std::string("stall"); });
  test::WallTimer took;
  HttpResult timedOut = HttpGet(server.Url("/"), 300, 1000);
  EXPECT_FALSE(timedOut.ok);
  EXPECT_FALSE(timedOut.error.empty());
  // Its own time-out, of the real clock, and not the server's silence.
  EXPECT_GE(took.Elapsed().count(), 250);
  EXPECT_TRUE(took.DidNotWait());

  std::atomic<bool> cancel{false};
  // Cancelled while the request waits for the stalled answer: once the server has it.
  std::thread canceller([&] {
    test::WaitUntil([&] { return server.Requests().size() == 2; }, 15000);
    cancel = true;
  });
  test::WallTimer cancelling;
  HttpOptions options;
  options.cancel = &cancel;
  HttpResult cancelled = HttpGet(server.Url("/"), test::kFarDelayMs, 1000, options);
  canceller.join();
  EXPECT_EQ(server.Requests().size(), 2u) << "cancelled before the request went out";
  EXPECT_FALSE(cancelled.ok);
  EXPECT_EQ(cancelled.error, "cancelled");
  EXPECT_TRUE(cancelling.DidNotWait());
}

// A name server that takes the query and never answers: neither a cancel nor the connect
// time-out may wait for the lookup (the C library holds it for the resolver's whole
// time-out); the lookup is left to end on its own.
TEST(HttpClientTest, NeitherCancelNorTimeOutWaitsForAStalledLookup) {
  const test::StalledResolverRun run = test::RunWithStalledResolver("HttpClientTest.StalledLookupBody");
  if (run.skipped) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST(HttpClientTest, StalledLookupBody) {
  QERNO_STALLED_RESOLVER_BODY(server);
  const std::string url = std::string("http://") + test::kStalledHost + "/sms?n=1";
  // Each form once: cancelled while the lookup waits, and ended by the connect time-out.
  for (const bool cancelled : {true, false}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "connect time-out");
    std::atomic<bool> cancel{false};
    HttpOptions options;
    if (cancelled) {
      options.cancel = &cancel;
    } else {
      options.connectTimeoutMs = 300;
    }
    const int asked = server.Queries();
    HttpResult result;
    std::thread request([&] { result = HttpGet(url, 60000, 1000, options); });
    EXPECT_TRUE(server.WaitForQueries(asked + 1));
    ::qerno::test::LookupFreeTimer from;
    cancel = true;
    request.join();
    EXPECT_TRUE(from.EndedWithoutTheLookup());
    EXPECT_FALSE(result.ok);
    if (cancelled) {
      EXPECT_EQ(result.error, "cancelled");
    }
  }
}

// The first request of a process finds libcurl set up: the set-up ran while the program
// loaded, so a request's worker never spends that time while a closing window joins it on
// the GUI thread. Run in a process of its own, where no request came before.
constexpr char kFirstRequestVariable[] = "QERNO_FIRST_REQUEST_BODY";

TEST(HttpClientTest, LibcurlIsSetUpBeforeTheFirstRequestOfAProcess) {
  QProcess body;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kFirstRequestVariable, "1");
  body.setProcessEnvironment(environment);
  body.setProcessChannelMode(QProcess::MergedChannels);
  body.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=HttpClientTest.FirstRequestBody"});
  ASSERT_TRUE(test::WaitFinished(body, 120000));
  const std::string output = body.readAll().toStdString();
  EXPECT_EQ(body.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(body.exitCode(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(HttpClientTest, FirstRequestBody) {
  if (qEnvironmentVariableIsEmpty(kFirstRequestVariable)) GTEST_SKIP() << "run in a process of its own by the test above";
  EXPECT_TRUE(HttpClientSetUp());
  TinyHttpServer server([](const std::string&) { return Response(200, "first"); });
  const HttpResult result = HttpGet(server.Url("/"), 20000, 100);
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.body, "first");
}

// The scheme is the same in any letter case (an address typed into a settings file).
TEST(HttpClientTest, SchemeInAnyLetterCase) {
  TinyHttpServer server([](const std::string&) { return Response(200, "list"); });
  for (const char* scheme : {"HTTP://", "Http://", "hTtP://"}) {
    HttpResult r = HttpGet(scheme + server.Url("/").substr(7), 3000, 1000);
    ASSERT_TRUE(r.ok) << scheme << " " << r.error;
    EXPECT_EQ(r.body, "list");
  }
}

TEST(HttpClientTest, RefusesOtherSchemesAndReportsConnectErrors) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/", "", "HTTP//x"}) {
    HttpResult r = HttpGet(url, 1000, 1000);
    EXPECT_FALSE(r.ok) << url;
    EXPECT_FALSE(r.error.empty()) << url;
  }
  uint16_t closedPort = 0;
  {
    TinyHttpServer server([](const std::string&) { return std::string(); });
    closedPort = server.Port();
  }
  HttpResult refused = HttpGet("http://127.0.0.1:" + std::to_string(closedPort) + "/", 2000, 1000);
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(refused.error.empty());
}

TEST(HttpClientTest, RedirectsAreNotFollowed) {
  TinyHttpServer server([](const std::string& line) {
    if (line.find(" /moved ") != std::string::npos) {
      return std::string("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n");
    }
    return Response(200, "elsewhere");
  });
  HttpResult r = HttpGet(server.Url("/moved"), 3000, 1000);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(HttpClientTest, FetchesThroughASocks5Proxy) {
  if (std::string why = qerno::test::DanteProxy::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  qerno::test::DanteProxy dante;
  std::string error;
  ASSERT_TRUE(dante.Start({}, &error)) << error;
  TinyHttpServer server([](const std::string&) { return Response(200, "via proxy"); });
  ProxySettings proxy{ProxyKind::kSocks5, "127.0.0.1", dante.Port(), "", ""};
  HttpOptions options;
  options.proxy = &proxy;
  HttpResult r = HttpGet(server.Url("/"), 5000, 1000, options);
  ASSERT_TRUE(r.ok) << r.error << "\n" << dante.Log();
  EXPECT_EQ(r.body, "via proxy");
}

}  // namespace
}  // namespace qerno::platform
