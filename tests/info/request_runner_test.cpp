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
#include "platform/http_client.h"
#include "support/wait_events.h"

namespace qerno::info {
namespace {

using Clock = std::chrono::steady_clock;

TEST(RequestRunnerTest, ClosingDuringAStalledWebRequestReturnsAtOnce) {
  std::mutex mutex;
  std::vector<std::function<void()>> posted;
  // Closed as soon as the request is out, and after the server has been silent for more
  // than a second: a transfer that looks at its flag only now and then (about once a second
  // once it has waited a while) shows in the second.
  for (const int silentMs : {0, 1300}) {
    SCOPED_TRACE(silentMs);
    peers::HttpPeer server;  // serves one connection at a time: one each
    server.SetPage("0");
    server.SetDelayMs(60'000);  // silent far beyond the test
    ASSERT_TRUE(server.Start());
    auto runner = std::make_unique<TRequestRunner>([&](std::function<void()> job) {
      std::lock_guard lock(mutex);
      posted.push_back(std::move(job));
    });
    platform::HttpResult result;
    ASSERT_TRUE(runner->Start([&](platform::TcpClient&, const std::atomic<bool>& cancel) -> std::function<void()> {
      platform::HttpOptions options;
      options.cancel = &cancel;
      result = platform::HttpGet(server.Url("/sms"), 30'000, 1024, options);
      return {};
    }));
    // The request is out and the transfer waits for the reply.
    ASSERT_TRUE(test::WaitEvents([&] { return server.Paths().size() == 1; }, 15000));
    const auto silentFrom = Clock::now();
    test::WaitEvents([&] { return Clock::now() - silentFrom >= std::chrono::milliseconds(silentMs); }, silentMs + 1000);
    const auto closing = Clock::now();
    runner.reset();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closing).count();
    // The transfer used to look at its flag about once a second; the bound is generous for
    // loaded machines and still far below that.
    EXPECT_LT(waited, 400);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "cancelled");
  }
  // What a destroyed runner's work returned never runs.
  for (auto& job : posted) job();
}

}  // namespace
}  // namespace qerno::info
