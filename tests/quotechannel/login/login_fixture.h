#pragma once
// A login window stand-in, a TCP side that records what the login asks of it, and a
// fixture that points the exchange at a simulated site on loopback.
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peers/site19.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/market_clock.h"
#include "quotechannel/login/login_exchange.h"
#include "quotechannel/login/session_upkeep.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"
#include "support/temp_folder.h"
#include "support/deadline_scale.h"
#include "support/wait_events.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;

// Lists are kept where order or number matters; of the caption, the focus and the two flags only
// the last value remains.
class FakeLoginView : public TLoginView {
 public:
  struct Box {
    std::string text, title;
    bool error;
    bool later = false;  // a notice, shown once the handler returned
  };
  void SetStatus(const std::string& text) override {
    status = text;
    // The history is needed because a login overwrites its status several times; Saw searches it
    // for texts that are already gone.
    statuses.push_back(text);
  }
  std::string Status() const override { return status; }
  void SetCaption(const std::string& text) override { caption = text; }
  void SetReconnectText(const std::string& text) override { reconnectTexts.push_back(text); }
  void SetConnectEnabled(bool enabled) override { connectEnabled = enabled; }
  void Focus(TLoginField field) override { focused = field; }
  // Boxes and notices share one list, so a check of its size counts both; only the flag later
  // tells them apart.
  void MessageBox(const std::string& text, const std::string& title, bool error) override {
    boxes.push_back({text, title, error});
  }
  void Notice(const std::string& text, const std::string& title, bool error) override {
    boxes.push_back({text, title, error, true});
  }
  void OpenUrl(const std::string& url) override { urls.push_back(url); }
  bool IsVisible() const override { return visible; }
  void Hide() override { visible = false; }
  // Returns at once instead of waiting for the window to close, so a test never hangs here.
  void ShowModal() override {
    ++modalShows;
    visible = true;
  }
  void SendMainCommand(int command, int lParam) override { mainCommands.push_back({command, lParam}); }

  bool Saw(const std::string& text) const {
    return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
  }
  // The values sent with mcReconnectState, in the order they were sent; other commands are passed
  // over.
  std::vector<int> ReconnectStates() const {
    std::vector<int> states;
    for (const auto& [command, value] : mainCommands)
      if (command == mcReconnectState) states.push_back(value);
    return states;
  }

  std::string status;
  std::vector<std::string> statuses;
  std::string caption;
  std::vector<std::string> reconnectTexts;
  bool connectEnabled = true;
  // Empty until the first call of Focus.
  std::optional<TLoginField> focused;
  std::vector<Box> boxes;
  std::vector<std::string> urls;
  bool visible = true;
  int modalShows = 0;
  std::vector<std::pair<int, int>> mainCommands;
};

// Synchronous requests answer as scripted; 1000 writes a one-record code table.
class FakeLoginRequests : public TLoginRequests {
 public:
  bool RunSync(int16_t type) override {
    // Noted before the result is looked up, so Count includes failed requests too.
    syncRequests.push_back(type);
    // A type without an entry succeeds; a test enters only those that shall fail.
    const bool ok = results.count(type) ? results[type] : true;
    // A failing 1000 writes nothing, so a test that makes it fail before the first login has no
    // code table on disk.
    if (ok && type == 1000) platform::WriteFileAtomic(platform::AppPath("CodeTableEx.dat"), std::string(32, 'c'));
    return ok;
  }
  void QueueLoginNotice() override { ++loginNotices; }
  void ResetForLogin() override { ++loginResets; }
  void ClearKLineRequestState() override { ++klineClears; }
  void ClearSeriesRequestState() override { ++seriesClears; }

  int Count(int16_t type) const { return static_cast<int>(std::count(syncRequests.begin(), syncRequests.end(), type)); }

  std::map<int16_t, bool> results;
  std::vector<int16_t> syncRequests;
  int loginNotices = 0, loginResets = 0, klineClears = 0, seriesClears = 0;
};

using qerno::test::WaitEvents;

inline constexpr char kSiteName[] = "模拟站点";

class LoginFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSessionGlobals();
    StoredServerInfo = {};
    FirstLoginTime.clear();
    AppClosing = false;
    // Has to come before anything that uses AppPath, which is how the ini file and the code table
    // are found.
    platform::SetExeFolder(folder_.Path());
    // SiteOptions is virtual and is called here rather than in a constructor, where a derived
    // fixture's override would not take effect.
    site_ = std::make_unique<peers::SimulatedSite19>(SiteOptions());
    std::string error;
    ASSERT_TRUE(site_->Start(&error)) << error;
    ASSERT_TRUE(channel_.Open(0).ok());
    UdpChannel = &channel_;
    exchange_ = std::make_unique<TLoginExchange>(channel_, view_, requests_);
    // Shorter than the program's, for the tests that wait them out; a wait for the site's
    // thread all the same, which a loaded machine slows.
    exchange_->SetWaitLimits({qerno::test::ScaledMs(1000), qerno::test::ScaledMs(600), 50});
    upkeep_ = std::make_unique<TSessionUpkeep>(*exchange_, view_);
    // Comes after the site's start, so that the ports written are those it listens on.
    WriteSite();
  }
  void TearDown() override {
    // The upkeep holds a reference to the exchange and therefore goes first.
    upkeep_.reset();
    exchange_.reset();
    // The global points at a member of this fixture and must not outlive it.
    UdpChannel = nullptr;
    site_->Stop();
    // Tests replace these clocks for the whole process; undoing it here spares each test from
    // doing so, even when it fails halfway.
    platform::SetTickCountForTest({});
    platform::SetMonotonicForTest(nullptr);
    platform::SetClockForTest(std::function<platform::LocalDateTime()>());
    ResetSessionGlobals();
    StoredServerInfo = {};
  }

  virtual peers::Site19Options SiteOptions() { return {}; }

  platform::IniFile Ini() { return platform::IniFile(platform::AppPath(kSiteInfoFile)); }

  void WriteSite() {
    auto ini = Ini();
    ini.WriteString(kSiteName, "IP", "127.0.0.1");
    ini.WriteInteger(kSiteName, "UDP", site_->UdpPort());
    ini.WriteInteger(kSiteName, "Tcp", site_->TcpPort());
  }

  TConnectInput Input(std::string account = "12345", std::string password = "secret") {
    TConnectInput input;
    input.account = std::move(account);
    input.password = std::move(password);
    input.site = kSiteName;
    return input;
  }

  std::vector<peers::ReceivedDatagram> DatagramsOf(int command) const {
    std::vector<peers::ReceivedDatagram> found;
    // A datagram may have no request in it, so that is tested before Command is read.
    for (auto& d : site_->Datagrams())
      if (d.request && d.request->Command == command) found.push_back(d);
    return found;
  }

  // Declared first and so destroyed last: the folder outlasts the members that may still use files
  // in it.
  qerno::test::TempFolder folder_;
  std::unique_ptr<peers::SimulatedSite19> site_;
  TUdpChannel channel_;
  FakeLoginView view_;
  FakeLoginRequests requests_;
  std::unique_ptr<TLoginExchange> exchange_;
  std::unique_ptr<TSessionUpkeep> upkeep_;
};

}  // namespace qerno::channel::test
