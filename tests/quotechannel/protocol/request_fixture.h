#pragma once
// A reply sink that records what reaches it, and a fixture that points the data channel
// at a simulated site on loopback with short limits.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "peers/site19.h"
#include "platform/gui_thread.h"
#include "quotechannel/protocol/reply_sink.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/store/program_files.h"
#include "support/deadline_scale.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;

class RecordingSink : public TReplySink {
 public:
  struct Finished {
    TTcpReply reply;
    int status;
  };
  void HandleReply(const TTcpReply& reply) override {
    onGuiThread = onGuiThread && platform::IsGuiThread();
    handled.push_back(reply);
    if (throwFromHandler) throw std::runtime_error("handler failed");
  }
  void RequestFinished(const TTcpReply& reply, int status) override {
    // A notice shown here may run a nested event loop: the thread is no longer listed.
    listedAtFinish.push_back(RunningRequestThreadCount());
    finished.push_back({reply, status});
  }
  void DispatchTcpReply(const TTcpReply& reply) override { dispatched.push_back(reply); }
  void WorkBegin(int64_t expected) override { progress.push_back("begin " + std::to_string(expected)); }
  void Work(int64_t received) override { lastWork = received; }
  void WorkEnd() override { progress.push_back("end"); }

  std::vector<TTcpReply> handled;
  std::vector<Finished> finished;
  std::vector<size_t> listedAtFinish;
  std::vector<TTcpReply> dispatched;
  std::vector<std::string> progress;
  int64_t lastWork = -1;
  bool onGuiThread = true;
  bool throwFromHandler = false;
};

// Runs the GUI thread's events until `done` holds or the time is up.
inline bool PumpEventsUntil(const std::function<bool()>& done, int timeoutMs) {
  qerno::test::WaitBudget budget{std::chrono::milliseconds(timeoutMs)};
  while (!done()) {
    if (budget.Spent()) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

class RequestChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSessionGlobals();
    ResetRequestQueue();
    ResetRequestState();
    AppClosing = false;
    DataProxy = {};
    SetReplySink(&sink);
    SessionId = 1;
    LoginUserNumber = 4242;
    std::memcpy(LoginPassword.data(), "secret12", 8);
    // Shorter than the program's, for the tests that wait them out; a wait for the site's
    // thread all the same, which a loaded machine slows.
    RequestLimits.ConnectTimeoutMs = qerno::test::ScaledMs(1000);
    RequestLimits.ReadTimeoutMs = qerno::test::ScaledMs(1000);
    RequestLimits.DeadlineMs = qerno::test::ScaledMs(5000);
  }
  void TearDown() override {
    AppClosing = true;
    ShutDownRequestThreads();
    if (site) site->Stop();
    // Replies of threads ended meanwhile are posted; let them find nothing.
    QCoreApplication::processEvents();
    SetReplySink(nullptr);
    ResetRequestQueue();
    ResetRequestState();
    ResetSessionGlobals();
    AppClosing = false;
  }

  void StartSite(peers::Site19Options options = {}) {
    site = std::make_unique<peers::SimulatedSite19>(options);
    std::string error;
    ASSERT_TRUE(site->Start(&error)) << error;
    SiteAddress = "127.0.0.1";
    SiteTcpPort = site->TcpPort();
    NewMode = options.NewMode;
  }

  // Pumps the queue once and waits for the thread's reply to be handled.
  bool RunOne(int timeoutMs = 5000) {
    size_t before = sink.finished.size();
    PumpTcpRequests();
    return PumpEventsUntil([&] { return sink.finished.size() > before; }, timeoutMs);
  }

  RecordingSink sink;
  std::unique_ptr<peers::SimulatedSite19> site;
};

}  // namespace qerno::channel::test
