// The chart's frame at 1920 x 1080 (a main K-line picture with four averages over a
// MACD pane, axes and captions) with 15,000 bars loaded, 150 or all of them in view,
// against a plain QPainter loop that draws the same candles into the same picture size;
// both are timed in each iteration and the ratio (chart over loop) is reported. Then the
// cross-hair: from a mouse move to the finished widget picture, without a render; and a
// live item folded into the last bar of a visible chart, its render included.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "charts/chart_switches.h"
#include "charts/default_library.h"
#include "charts/easy_graph.h"
#include "charts/live_merge.h"
#include "charts/ui/chart_render.h"
#include "charts/ui/easy_graph_view.h"
#include "platform/app_paths.h"
#include "platform/date_time.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"

namespace {

namespace ch = qerno::channel;
using namespace qerno::charts;

constexpr int kBars = 15'000;
constexpr int kCode = 1;
constexpr int kWidth = 1920, kMainHeight = 720, kPaneHeight = 360;

// The application of main() below: fonts and widgets need one.
QApplication& App() { return *static_cast<QApplication*>(QApplication::instance()); }

struct Charts {
  TEasyGraph main, macd;
  Charts(int visible) {
    App();
    static const std::filesystem::path folder = [] {
      auto f = std::filesystem::temp_directory_path() / "qerno_bench_chart_render";
      std::filesystem::create_directories(f);
      InstallDefaultLibrary(f);
      return f;
    }();
    qerno::platform::SetExeFolder(folder);
    ch::IndicatorDefs = DefaultIndicatorTable();
    std::vector<ch::TBarRecord> bars;
    double close = 3000;
    for (int i = 0; i < kBars; ++i) {
      const double open = close + std::sin(i * 0.7) * 8;
      close = open + std::sin(i * 0.13) * 12 + std::cos(i * 0.031) * 5;
      bars.push_back({20000101 + i, static_cast<int32_t>(open), static_cast<int32_t>(std::max(open, close) + 6),
                      static_cast<int32_t>(std::min(open, close) - 6), static_cast<int32_t>(close), 1000 + i % 700, 0, 0, 0, 0});
    }
    ch::SetChartBars(bars);
    for (auto* c : {&main, &macd}) {
      c->CodeIndex = kCode;
      c->SetDispType(kDispKLine);
      c->VisibleBarCount = visible;
    }
    main.MainPic = 1;
    main.LoadIndicatorSet("K线");
    macd.LoadIndicatorSet("Macd");
  }
};

// The same candles as the chart draws, straight onto the picture.
void PlainCandles(QImage& image, int first, int count) {
  QPainter p(&image);
  p.fillRect(image.rect(), Qt::black);
  int lo = INT32_MAX, hi = INT32_MIN;
  for (int i = first; i < first + count; ++i) {
    lo = std::min(lo, ch::ChartBars[i].LowPrice);
    hi = std::max(hi, ch::ChartBars[i].HighPrice);
  }
  const double ppx = static_cast<double>(kWidth) / count, ppy = static_cast<double>(kMainHeight) / std::max(1, hi - lo);
  const int half = std::max(0, static_cast<int>(ppx / 2 - 1));
  const QColor up(240, 0, 0), down(0, 255, 255);
  for (int i = first; i < first + count; ++i) {
    const ch::TBarRecord& b = ch::ChartBars[i];
    const int x = static_cast<int>((i - first) * ppx);
    auto y = [&](int v) { return static_cast<int>((hi - v) * ppy); };
    const bool falling = b.ClosePrice < b.OpenPrice;
    p.setPen(falling ? down : up);
    p.drawLine(x, y(b.HighPrice), x, y(b.LowPrice));
    const QRect body(QPoint(x - half, y(std::max(b.OpenPrice, b.ClosePrice))), QPoint(x + half, y(std::min(b.OpenPrice, b.ClosePrice))));
    if (falling) {
      p.fillRect(body, down);
    } else {
      p.setBrush(Qt::black);
      p.drawRect(body);
    }
  }
}

void FullFrame(benchmark::State& state) {
  const int visible = static_cast<int>(state.range(0));
  Charts charts(visible);
  QImage mainFrame, paneFrame, plain(kWidth, 1080, QImage::Format_RGB32);
  double chartNs = 0, plainNs = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    charts.main.NeedsRender = charts.macd.NeedsRender = 1;
    RenderChart(charts.main, mainFrame, kWidth, kMainHeight);
    RenderChart(charts.macd, paneFrame, kWidth, kPaneHeight);
    chartNs += t.nsecsElapsed();
    t.restart();
    PlainCandles(plain, kBars - std::min(visible, kBars), std::min(visible, kBars));
    plainNs += t.nsecsElapsed();
    benchmark::DoNotOptimize(mainFrame.constBits());
  }
  state.counters["chart_ms"] = chartNs / state.iterations() / 1e6;
  state.counters["plain_ms"] = plainNs / state.iterations() / 1e6;
  state.counters["ratio"] = chartNs / std::max(1.0, plainNs);
}
BENCHMARK(FullFrame)->Arg(150)->Arg(kBars)->Unit(benchmark::kMillisecond);

void CrossHairMove(benchmark::State& state) {
  Charts charts(150);
  TEasyGraphView view(charts.main);
  view.resize(kWidth, kMainHeight);
  view.Frame();
  CrosshairOn = true;
  int x = 200;
  for (auto _ : state) {
    x = x >= 1700 ? 200 : x + 7;
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 300), QPointF(x, 300), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QImage picture = view.grab().toImage();
    benchmark::DoNotOptimize(picture.constBits());
  }
  CrosshairOn = false;
}
BENCHMARK(CrossHairMove)->Unit(benchmark::kMillisecond);

void LiveItem(benchmark::State& state) {
  Charts charts(150);
  charts.main.PeriodType = 0;
  // The last bar is today's: every item replaces it and recalculates the lines.
  // Friday 10:00 at the server, the minute of the items.
  ch::SetServerClock(qerno::platform::EncodeDateTime(2026, 12, 11, 10, 0, 0, 0));
  ch::ChartBars.back().TimeKey = 20261211;
  ch::QuoteTable[kCode] = {};
  ch::TQuoteRecord& q = ch::QuoteTable[kCode];
  q.Open = q.High = q.Low = q.Last = ch::ChartBars.back().ClosePrice;
  QImage frame;
  int32_t volume = 1000;
  for (auto _ : state) {
    q.Volume = volume;
    volume += 3;
    if (!ApplyQuoteToLastBar(charts.main, ch::TQuoteUpdateItem{300, kCode, kVolumeField, volume})) {
      state.SkipWithError("the item was not merged");
      break;
    }
    RenderChart(charts.main, frame, kWidth, kMainHeight);
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(LiveItem)->Unit(benchmark::kMillisecond);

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
