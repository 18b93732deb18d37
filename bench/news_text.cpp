// Showing a news text: GBK bytes converted, links found, and the text box filled, for a
// short item, a long report and a text at the size limit. The GUI thread does all of it.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <string>

#include "pagemodules/ui/news_memo_module.h"
#include "platform/text_codec.h"

namespace {

using qerno::pagemodules::TNewsMemoModule;

// A text of about `bytes` GBK bytes: Chinese lines with a web address every few lines.
std::string NewsBytes(size_t bytes) {
  std::string utf8;
  for (int line = 0; utf8.size() < bytes * 3 / 2; ++line) {
    utf8 += "沪铜主力合约今日收涨百分之二，成交量较上一交易日明显放大。";
    if (line % 5 == 0) utf8 += " 详见 http://www.example.com/news/" + std::to_string(line) + ".html";
    utf8 += "\r\n";
  }
  std::string gbk = qerno::platform::Utf8ToGbk(utf8);
  gbk.resize(std::min(gbk.size(), bytes));
  return gbk;
}

void BM_ShowNewsText(benchmark::State& state) {
  const std::string gbk = NewsBytes(static_cast<size_t>(state.range(0)));
  TNewsMemoModule memo;
  QWidget host;
  memo.ModuleWidget(&host)->resize(600, 400);
  for (auto _ : state) {
    memo.SetGbkText(gbk);
    benchmark::DoNotOptimize(memo.Runs().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ShowNewsText)->Arg(4 << 10)->Arg(32 << 10)->Arg(256 << 10)->Unit(benchmark::kMillisecond);

// The same with the text box on screen and painted once, as a page shows it.
void BM_ShowNewsTextPainted(benchmark::State& state) {
  const std::string gbk = NewsBytes(static_cast<size_t>(state.range(0)));
  TNewsMemoModule memo;
  QWidget host;
  host.resize(600, 400);
  QWidget* view = memo.ModuleWidget(&host);
  view->resize(600, 400);
  host.show();
  for (auto _ : state) {
    memo.SetGbkText(gbk);
    benchmark::DoNotOptimize(view->grab().width());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ShowNewsTextPainted)->Arg(4 << 10)->Arg(32 << 10)->Arg(256 << 10)->Unit(benchmark::kMillisecond);

}  // namespace

// Its own main: the application must exist before the benchmarks and go before exit.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
