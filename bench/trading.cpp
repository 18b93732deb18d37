// Order entry: an order from the ticket to its row in the orders list against the
// simulated server, beside a raw TCP line round trip on the same server; the GUI thread's
// time for a large orders reply; and pushed records into the trading quote table and the
// order list.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>
#include <QTableView>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "platform/app_paths.h"
#include "platform/tcp_client.h"
#include "platform/text_codec.h"
#include "platform/warnings.h"
#include "trade_peer.h"
#include "trading/frm_main_entrust.h"
#include "trading/push_decoder.h"
#include "trading/trade_transport.h"
#include "trading/ui/entrust_view.h"
#include "ui_frm_main_entrust.h"

namespace {

using namespace qerno;

// Stands in for the GUI thread's event loop: sleeps until something is posted.
struct Queue {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  trading::TPoster Poster() {
    return [this](std::function<void()> fn) {
      std::lock_guard lock(mutex);
      jobs.push_back(std::move(fn));
      cv.notify_one();
    };
  }
  void Pump() {
    std::deque<std::function<void()>> now;
    {
      std::unique_lock lock(mutex);
      cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return !jobs.empty(); });
      now.swap(jobs);
    }
    for (auto& fn : now) fn();
  }
  // Pump, giving the seconds spent running the posted work: the GUI thread's share.
  double TimedPump() {
    std::deque<std::function<void()>> now;
    {
      std::unique_lock lock(mutex);
      cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return !jobs.empty(); });
      now.swap(jobs);
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto& fn : now) fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

struct Silent : trading::TEntrustDialogs {
  bool Confirm(const std::string&) override { return true; }
  void Inform(const std::string&) override {}
};

struct Server {
  Server() {
    peer.AddAccount("demo", "pw", "演示");
    peer.AddInstrument("cu1005", "沪铜", "47000", "41000");
    peer.Start();
  }
  peers::TradePeer peer;
};

void BM_RawLineRoundTrip(benchmark::State& state) {
  Server server;
  for (auto _ : state) {
    platform::TcpClient client;
    client.Connect("127.0.0.1", server.peer.RequestPort(), 5000);
    client.WriteAll("14|2|demo\r\n");
    std::string reply;
    while (reply.find('\n') == std::string::npos && client.ReadSome(reply, 4096)) {
    }
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_RawLineRoundTrip)->UseRealTime();

// The order line alone on the request path (no window), to see where the time goes.
void BM_OrderLineExchange(benchmark::State& state) {
  Server server;
  trading::TServerEndpoint endpoint;
  endpoint.port = server.peer.RequestPort();
  for (auto _ : state) {
    benchmark::DoNotOptimize(trading::ExchangeLine(endpoint, "1|cu1005|1|44000|1|1||demo|pw"));
  }
}
BENCHMARK(BM_OrderLineExchange)->UseRealTime();

// The program folder names the simulated server as "sim".
void UseServerFolder(const Server& server, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  platform::SetExeFolder(folder);
  std::ofstream(folder / "config_Entrust.ini") << "[host]\r\nsim=127.0.0.1\r\n[Port]\r\nsim="
                                               << server.peer.RequestPort() << "\r\n[hbPort]\r\nsim="
                                               << server.peer.PushPort() << "\r\n";
}

// Logged in, with every request of the login answered.
void LogIn(trading::TfrmMain_Entrust& window, Queue& queue) {
  window.LoadSettings();
  window.Login("sim", "demo", "pw");
  while (!window.TradeLoggedIn) queue.Pump();
  while (window.RequestsRunning() > 0) queue.Pump();
  queue.Pump();
}

void BM_OrderRoundTrip(benchmark::State& state) {
  Server server;
  const auto folder = std::filesystem::temp_directory_path() / "qerno_bench_trading";
  UseServerFolder(server, folder);
  Queue queue;
  Silent dialogs;
  trading::TfrmMain_Entrust window(queue.Poster(), dialogs);
  LogIn(window, queue);
  for (auto _ : state) {
    window.SetCode("cu1005");
    window.Ticket.price = "44000";
    QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
    window.Ticket.lots = "1";
    QERNO_FALSE_RESTRICT_END
    const size_t rows = window.Orders.Rows().size();
    window.PlaceOrder();
    while (window.Orders.Rows().size() == rows) queue.Pump();
  }
  window.Close();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_OrderRoundTrip)->UseRealTime();

// The program's event loop, timed: the seconds the GUI thread spends delivering posted work
// (a request's outcome, with the window's refresh), and the seconds it spends on every
// other event (the update requests that repaint the window, the lists' layouts) once
// posted work has run since the last Reset: what the outcome left to do, not the window's
// clocks and repaints while the request was on its way. Nested deliveries count within the
// outer one.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_ > 0) return Deliver(receiver, event);
    const bool posted = event->type() == QEvent::MetaCall;
    inPosted_ = posted;
    const auto start = std::chrono::steady_clock::now();
    const bool handled = Deliver(receiver, event);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    inPosted_ = false;
    if (posted) {
      postedSeconds += seconds;
      afterPosted_ = true;
    } else if (afterPosted_) {
      otherSeconds += seconds;
    }
    return handled;
  }
  void Reset() {
    postedSeconds = otherSeconds = 0;
    afterPosted_ = false;
  }
  // True while posted work runs.
  bool InPosted() const { return inPosted_; }
  double postedSeconds = 0, otherSeconds = 0;

 private:
  bool Deliver(QObject* receiver, QEvent* event) {
    ++depth_;
    const bool handled = QApplication::notify(receiver, event);
    --depth_;
    return handled;
  }
  int depth_ = 0;
  bool inPosted_ = false, afterPosted_ = false;
};

TimedApplication& App() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: at exit Qt's own statics may already be gone.
  static auto* app = new TimedApplication(argc, argv);
  return *app;
}

double SecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A large orders reply (request 11) into the empty orders list of the trading window on
// screen (offscreen, the orders page shown): the time the GUI thread spends on it, from the
// posted outcome to the list drawn. It counts the outcome with the window's refresh and a
// repaint of the whole window forced at its end (which lays the list out), and what is left
// to do after it. The reading and parsing belong to the worker and are not counted, nor is
// the query's own start. The aim is under 50 ms for 60,000 rows:
// "gui_over_aim_ratio" is the GUI thread's time over 50 ms, under 1 when the aim is met.
// "view_ms" is the window's share (its refresh and the painting), "data_ms" the model's.
void BM_LargeOrdersReplyGuiTime(benchmark::State& state) {
  TimedApplication& app = App();
  const auto rows = static_cast<size_t>(state.range(0));
  Server server;
  // The orders are placed in one batch request (one order per account part) before the
  // window logs in, so that no pushed update reaches it.
  {
    std::string line = "111111|cu1005|1|44000|1|1||";
    for (size_t i = 0; i < rows; ++i) line += ";demo|pw|0|0|";
    platform::TcpClient client;
    client.Connect("127.0.0.1", server.peer.RequestPort(), 5000);
    client.WriteAll(line + "\r\n");
    std::string reply;
    while (reply.find('\n') == std::string::npos && client.ReadSome(reply, 1 << 16)) {
    }
  }
  const auto folder = std::filesystem::temp_directory_path() / "qerno_bench_trading_large";
  UseServerFolder(server, folder);
  {
    trading::TEntrustView view;
    view.informOverride = [](const std::string&) {};
    view.confirmOverride = [](const std::string&) { return true; };
    view.resize(900, 420);
    view.show();
    trading::TfrmMain_Entrust& window = view.Model();
    // A refresh within the outcome is the view's time, with the repaint that brings the
    // window on screen up to date with it at once.
    double refreshSeconds = 0;
    window.Changed = [&] {
      const bool outcome = app.InPosted();
      const double seconds = SecondsOf([&] {
        view.Refresh();
        if (outcome) view.repaint();
      });
      if (outcome) refreshSeconds += seconds;
    };
    auto settle = [&] {
      while (window.RequestsRunning() > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      QCoreApplication::processEvents();
    };
    window.Login("sim", "demo", "pw");
    while (!window.TradeLoggedIn) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    settle();
    window.MenuClick(1);  // the orders page, which asks for the orders
    settle();
    // The window's clocks (its 5-second timer, the ticket's code follower) are not the
    // reply's work: stopped, so that they do not fire after it.
    for (QTimer* clock : view.findChildren<QTimer*>()) clock->stop();
    const QAbstractItemModel* shown = view.Form().lstviewWT->model();
    if (window.Orders.Rows().size() != rows || static_cast<size_t>(shown->rowCount()) != rows ||
        !view.Form().lstviewWT->isVisible()) {
      state.SkipWithError("the orders list does not show every order");
    } else {
      double gui = 0, viewSeconds = 0;
      for (auto _ : state) {
        // Each reply fills a list that was empty, as the first one after the login does:
        // a list that shows those very rows already has less to do.
        window.Orders.Clear();
        view.Refresh();
        view.repaint();
        QCoreApplication::processEvents();
        app.Reset();
        refreshSeconds = 0;
        window.QueryOrders();
        settle();
        const double total = app.postedSeconds + app.otherSeconds;
        state.SetIterationTime(total);
        gui += total;
        viewSeconds += refreshSeconds + app.otherSeconds;
      }
      const double n = static_cast<double>(state.iterations());
      state.counters["rows"] = static_cast<double>(rows);
      state.counters["gui_ms"] = gui / n * 1e3;
      state.counters["view_ms"] = viewSeconds / n * 1e3;
      state.counters["data_ms"] = (gui - viewSeconds) / n * 1e3;
      state.counters["gui_over_aim_ratio"] = gui / n / 0.050;
    }
    window.Changed = nullptr;
    view.close();
  }
  std::filesystem::remove_all(folder);
}
#ifdef __SANITIZE_ADDRESS__
// The sanitizer build runs every benchmark once as a test that it works; the simulated
// server places 60,000 orders there in minutes, not seconds.
constexpr int kLargeReplyRows = 3'000;
#else
constexpr int kLargeReplyRows = 60'000;
#endif
BENCHMARK(BM_LargeOrdersReplyGuiTime)->Arg(kLargeReplyRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PushRecords(benchmark::State& state) {
  trading::TOrderBook book;
  trading::TTableRow row;
  row.caption = "已报";
  row.cells = {"7", "demo", "cu1005", "开仓", "买入", "44000", "100000000", "0", "0", "0"};
  book.InsertTop(row);
  book.SetTicketCode("cu1005");
  std::string stream;
  for (int i = 0; i < 1000; ++i) {
    stream += "0AAAAAcu1005,x,3000," + std::to_string(3000 + i % 7) +
              ",3009,5,8,3011,4,6,3020,2990,3005,20,1500,800,123456789.50|";
    stream += "1AAAAA委托号:7,[成交回报]:0:手数:" + std::to_string(i) + ",&cu1005|";
  }
  const std::string gbk = platform::Utf8ToGbk(stream);
  trading::TPushDecoder decoder(trading::TInterfaceKind::kFirst);
  for (auto _ : state) {
    for (const std::string& record : decoder.Feed(gbk)) {
      benchmark::DoNotOptimize(book.ApplyPushRecord(record, "demo"));
    }
    book.Rows()[0].caption = "已报";
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_PushRecords);

}  // namespace
