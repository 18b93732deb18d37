// The trading window's lists on screen (offscreen): what a refresh of the window costs the
// GUI thread when the orders list holds many rows, with new rows and with the same rows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <filesystem>
#include <string>

#include "platform/app_paths.h"
#include "trading/table_reply.h"
#include "trading/ui/entrust_view.h"

namespace {

using namespace qerno;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: at exit Qt's own statics may already be gone.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// An orders reply of the first interface kind; salt changes the last row's time.
std::string OrdersReply(size_t rows, int salt) {
  std::string reply = "0|状态;委托号;帐号;合约;开平;买卖;价格;手数;成交;撤单;时间";
  for (size_t i = 0; i < rows; ++i) {
    reply += "|已报;" + std::to_string(1001 + i) + ";demo;cu1005;开仓;买入;44000;1;0;0;09:30:" +
             (i + 1 == rows ? std::to_string(10 + salt % 50) : std::string("01"));
  }
  return reply;
}

void BM_OrdersListRefresh(benchmark::State& state) {
  App();
  const auto rows = static_cast<size_t>(state.range(0));
  const bool newRows = state.range(1) != 0;
  const auto folder = std::filesystem::temp_directory_path() / "qerno_bench_trading_lists";
  std::filesystem::create_directories(folder);
  platform::SetExeFolder(folder);
  const trading::TTradeTable tables[2] = {trading::ParseTableReply(OrdersReply(rows, 0), 11, false),
                                          trading::ParseTableReply(OrdersReply(rows, 1), 11, false)};
  {
    trading::TEntrustView view;
    view.resize(900, 420);
    view.show();
    QApplication::processEvents();
    view.Model().Orders.ReplaceFromTable(tables[0]);
    view.Model().PageShown = trading::TfrmMain_Entrust::TPage::kOrders;  // the list on screen
    view.Refresh();
    int turn = 0;
    for (auto _ : state) {
      state.PauseTiming();
      if (newRows) view.Model().Orders.ReplaceFromTable(tables[++turn % 2]);
      state.ResumeTiming();
      view.Refresh();
    }
    view.close();
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_OrdersListRefresh)
    ->ArgsProduct({{60'000}, {0, 1}})
    ->ArgNames({"rows", "new"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
