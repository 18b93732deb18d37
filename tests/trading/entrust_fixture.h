#pragma once
// A trading window model wired to a simulated server in a temporary program folder, with
// a poster whose queue the test drains and dialogs that answer as scripted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_paths.h"
#include "platform/market_clock.h"
#include "platform/text_codec.h"
#include "support/deadline_scale.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
#include "trade_peer.h"
#include "trading/frm_main_entrust.h"

namespace qerno::test {}
namespace qerno::trading::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;

// The exchange's date by the program's market clock, as YYYYMMDD: what the window holds a
// conditional order's validity against. The PC's own date is another day for hours of every
// day in most zones.
inline int MarketToday() {
  const platform::LocalDateTime now = platform::ServerLocalNow();
  return now.year * 10000 + now.month * 100 + now.day;
}

class PostQueue {
 public:
  TPoster Poster() {
    return [this](std::function<void()> fn) {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(fn));
      cv_.notify_all();
    };
  }
  // Runs posted work until done() holds; false once a budget of timeoutMs is spent (see
  // WaitBudget).
  bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    WaitBudget budget{std::chrono::milliseconds(timeoutMs)};
    return PumpWhile(done, [&] { return !budget.Spent(); });
  }
  // Runs posted work for a budget of `ms`: for what a server sends when nothing tells the
  // test that it has come (see Settle).
  void PumpForMachine(int ms) {
    WaitBudget budget{std::chrono::milliseconds(ms)};
    PumpWhile([] { return false; }, [&] { return !budget.Spent(); });
  }
  // Posted work not run yet.
  size_t Waiting() {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }
  // A negative check: runs posted work for a budget of `ms` (as PumpUntil counts it) and is
  // true when `happened` held at no turn of it.
  bool NothingHappensWithin(const std::function<bool()>& happened, int ms) { return !PumpUntil(happened, ms); }
  // Runs what is posted for `ms` of the real clock, not scaled: a time the program or the
  // server keeps.
  void PumpFor(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    PumpWhile([] { return false; }, [&] { return std::chrono::steady_clock::now() < deadline; });
  }

 private:
  // Runs posted work until done() holds or time() says the time is up.
  bool PumpWhile(const std::function<bool()>& done, const std::function<bool()>& time) {
    while (!done()) {
      if (!time()) return done();
      std::unique_lock lock(mutex_);
      // In short turns: done() may turn true on another thread without anything posted.
      if (!cv_.wait_for(lock, std::chrono::milliseconds(10), [&] { return !jobs_.empty(); })) continue;
      auto fn = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      fn();
    }
    return true;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
};

class ScriptedDialogs : public TEntrustDialogs {
 public:
  bool Confirm(const std::string& text) override {
    questions.push_back(text);
    if (onConfirm) onConfirm();
    return answer;
  }
  void Inform(const std::string& text) override {
    boxes.push_back(text);
    if (onInform) onInform();
  }
  bool answer = true;
  std::function<void()> onConfirm;  // runs while the question is on screen
  std::function<void()> onInform;   // runs while the box is on screen
  std::vector<std::string> questions;
  std::vector<std::string> boxes;
};

class EntrustFixture : public ::testing::Test {
 protected:
  explicit EntrustFixture(peers::TradePeer::Options options = {}) : peer(options) {}

  void SetUp() override {
    platform::SetExeFolder(folder.Path());
    peer.AddAccount("demo", "pw", "演示客户");
    peer.AddAccount("other", "pw2", "另一客户");
    peer.AddInstrument("cu1005", "沪铜1005", "47000", "41000");
    peer.AddInstrument("au1006", "黄金1006", "235.50", "200.10");
    ASSERT_TRUE(peer.Start());
    WriteConfig("");
    window = std::make_unique<TfrmMain_Entrust>(queue.Poster(), dialogs);
    window->LoadSettings();
  }

  void TearDown() override {
    window->Close();
    peer.Stop();
  }

  void WriteConfig(const std::string& serverKeys) {
    const std::string text = "[host]\r\nsim=127.0.0.1\r\n[Port]\r\nsim=" + std::to_string(peer.RequestPort()) +
                             "\r\n[hbPort]\r\nsim=" + std::to_string(peer.PushPort()) + "\r\n[sim]\r\n" + serverKeys;
    folder.Write("config_Entrust.ini", platform::Utf8ToGbk(text));
  }

  void LogIn(const std::string& user = "demo", const std::string& password = "pw") {
    window->Login("sim", user, password);
    ASSERT_TRUE(queue.PumpUntil([&] { return window->TradeLoggedIn && window->PushConnected(); }))
        << window->StatusPanels[2];
    // The client counts the push line as connected once the kernel has completed it; the
    // peer pushes only to connections it has accepted, which a loaded machine can delay.
    ASSERT_TRUE(queue.PumpUntil([&] { return peer.PushConnections() > 0; }));
    // The queries the login starts have come back.
    ASSERT_TRUE(queue.PumpUntil([&] { return window->RequestsRunning() == 0 && !window->Funds.rows.empty(); }));
  }

  // A further account, as the multi-account panel logs it in; returns once the lists its
  // login asks for are back, as a user meets them before placing an order.
  void LogInFurther(const std::string& user = "other", const std::string& password = "pw2") {
    const size_t before = window->LoggedInAccounts().size();
    window->LoginFurtherAccount(user, password);
    ASSERT_TRUE(queue.PumpUntil([&] { return !window->FurtherLoginBusy() && window->RequestsRunning() == 0; }));
    ASSERT_EQ(window->LoggedInAccounts().size(), before + 1) << (dialogs.boxes.empty() ? "" : dialogs.boxes.back());
  }

  void FillTicket(const std::string& code, int side, int openClose, const std::string& price, const std::string& lots) {
    window->SetCode(code);
    window->Ticket.side = side;
    window->Ticket.openClose = openClose;
    window->Ticket.price = price;
    window->Ticket.lots = lots;
  }

  // Waits until every request has come back and what the server pushed is applied (a
  // wait for the machine: a budget).
  void Settle(int ms = 300) {
    queue.PumpUntil([&] { return window->RequestsRunning() == 0; });
    queue.PumpForMachine(ms);
  }

  const TTableRow* Row(const std::string& orderNo) { return window->Orders.Find(orderNo); }

  qerno::test::TempFolder folder;
  peers::TradePeer peer;
  PostQueue queue;
  ScriptedDialogs dialogs;
  std::unique_ptr<TfrmMain_Entrust> window;
};

}  // namespace qerno::trading::test
