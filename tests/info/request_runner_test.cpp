// The information windows' request runner: its owner (a dialog) goes away while a web
// request waits on a silent server, and the GUI thread that destroys it must not wait for
// the server.
#include "info/request_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "http_peer.h"
#include "info/advice_client.h"
#include "info/news_viewer.h"
#include "info/sms_alert_requests.h"
#include "platform/http_client.h"
#include "support/no_wait.h"
#include "support/stalled_resolver.h"
#include "support/wait_events.h"

namespace qerno::info {
namespace {


TEST(RequestRunnerTest, ClosingDuringAStalledWebRequestReturnsAtOnce) {
  std::mutex mutex;
  std::vector<std::function<void()>> posted;
  // Closed as soon as the requests are out, and after the servers have been silent for more
  // than a second. Many runners are closed one after another: a transfer that looked at its
  // flag only now and then (about once a second once it has waited a while) would hold each
  // close up for half a second on average, and all of them for far longer than the bound,
  // while a close that does not wait takes milliseconds.
  constexpr int kRunners = 60;
  for (const int silentMs : {0, 1300}) {
    SCOPED_TRACE(silentMs);
    std::vector<std::unique_ptr<peers::HttpPeer>> servers;  // each serves one connection at a time
    std::vector<std::unique_ptr<TRequestRunner>> runners;
    std::vector<platform::HttpResult> results(kRunners);
    for (int i = 0; i < kRunners; ++i) {
      auto& server = servers.emplace_back(std::make_unique<peers::HttpPeer>());
      server->SetPage("0");
      server->SetDelayMs(test::kFarDelayMs);
      ASSERT_TRUE(server->Start());
      auto& runner = runners.emplace_back(std::make_unique<TRequestRunner>([&](std::function<void()> job) {
        std::lock_guard lock(mutex);
        posted.push_back(std::move(job));
      }));
      const std::string url = server->Url("/sms");
      platform::HttpResult& result = results[static_cast<size_t>(i)];
      ASSERT_TRUE(runner->Start(
          [&result, url](platform::TcpClient&, const std::atomic<bool>& cancel) -> std::function<void()> {
            platform::HttpOptions options;
            options.cancel = &cancel;
            result = platform::HttpGet(url, test::kFarDelayMs, 1024, options);
            return {};
          }));
    }
    // The requests are out and the transfers wait for the replies.
    for (const auto& server : servers) {
      ASSERT_TRUE(test::WaitEvents([&] { return server->Paths().size() == 1; }, 15000));
    }
    // The servers' silence, of the real clock.
    test::RunEventsFor(silentMs);
    test::WallTimer closing;
    for (auto& runner : runners) runner.reset();
    EXPECT_TRUE(closing.DidNotWait());
    for (const platform::HttpResult& result : results) {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.error, "cancelled");
    }
  }
  // What a destroyed runner's work returned never runs.
  for (auto& job : posted) job();
}

// The same close while the request still waits for the name of its host, from a name
// server that takes the query and never answers: the C library's lookup can not be
// interrupted, and the owners used to wait for it (ten seconds and more) on the GUI thread.
TEST(RequestRunnerTest, OwnersCloseAtOnceWhileALookupStalls) {
  const test::StalledResolverRun run = test::RunWithStalledResolver("RequestRunnerTest.StalledLookupBody");
  if (run.skipped) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST(RequestRunnerTest, StalledLookupBody) {
  QERNO_STALLED_RESOLVER_BODY(server);
  std::mutex mutex;
  std::vector<std::function<void()>> posted;
  const auto post = [&](std::function<void()> job) {
    std::lock_guard lock(mutex);
    posted.push_back(std::move(job));
  };
  const std::string host = test::kStalledHost;
  // Each owner as its window holds it; started, then closed once its lookup is asked.
  struct Case {
    const char* name;
    std::function<std::shared_ptr<void>()> start;
  };
  const Case cases[] = {
      {"SMS by the web service",
       [&] {
         auto sms = std::make_shared<TSmsAlertRequests>(post);
         EXPECT_TRUE(sms->StartWeb("http://" + host + "/sms?to=1", nullptr));
         return std::shared_ptr<void>(sms);
       }},
      {"SMS by the site's text port",
       [&] {
         auto sms = std::make_shared<TSmsAlertRequests>(post);
         EXPECT_TRUE(sms->StartServer(host, 7000, {}, "61|x\r\n", nullptr));
         return std::shared_ptr<void>(sms);
       }},
      {"news categories",
       [&] {
         TNewsEndpoint endpoint;
         endpoint.host = host;
         auto news = std::make_shared<TNewsViewerModel>(endpoint, post);
         news->CategoriesWanted();
         EXPECT_TRUE(news->Busy());
         return std::shared_ptr<void>(news);
       }},
      {"trade-advice feed",
       [&] { return std::shared_ptr<void>(std::make_shared<TAdviceClient>(host, 7000, post, nullptr)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int asked = server.Queries();
    std::shared_ptr<void> owner = c.start();
    EXPECT_TRUE(server.WaitForQueries(asked + 1));
    test::LookupFreeTimer closing;
    owner.reset();
    EXPECT_TRUE(closing.EndedWithoutTheLookup());
  }
  // What the closed owners' work returned never runs.
  for (auto& job : posted) job();
}

}  // namespace
}  // namespace qerno::info
