#include "mainwin/pages/chart_module.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRegion>

#include <cstring>
#include <string>
#include <vector>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's count of the bytes its allocator holds (gcc ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "charts/chart_switches.h"
#include "charts/default_library.h"
#include "charts/drawn_lines.h"
#include "charts/ui/chart_render.h"
#include "charts/ui/easy_graph_view.h"
#include "mainwin/main_command_codes.h"
#include "mainwin/main_settings.h"
#include "mainwin/pages/page_model.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"
#include "support/temp_folder.h"

namespace qerno::mainwin {
namespace {

namespace ch = qerno::channel;

// Bytes the program holds on the heap now, the large blocks the heap maps on their own (a
// growing vector's) among them.
size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

class ChartModuleTest : public ::testing::Test {
 protected:
  static constexpr int kCode = 33;
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    platform::SetClockForTest(platform::LocalDateTime{2024, 5, 30, 10, 0, 0, 0, 0});  // a Thursday
    charts::InstallDefaultLibrary(folder_.Path());
    ch::IndicatorDefs = charts::DefaultIndicatorTable();
    savedCode_ = ch::CodeTable[kCode];
    savedQuote_ = ch::QuoteTable[kCode];
    savedMinute_ = ch::CurrentTradeMinute;
    ch::CodeTable[kCode] = {};
    std::memcpy(ch::CodeTable[kCode].Name, "CU2406", 6);
    std::memcpy(ch::CodeTable[kCode].Code, "../A:*", 6);  // a code from a hostile table
    ch::QuoteTable[kCode] = {};
    std::vector<ch::TBarRecord> bars;
    for (int i = 0; i < 30; ++i) bars.push_back({20240501 + i, 100 + i, 110 + i, 95 + i, 105 + i, 1000, 0, 0, 0, 0});
    ch::SetChartBars(bars);
    module_.Layout.Settings.SetInteger("DispType", 3);
    module_.Layout.Settings.SetBool("MainPic", true);
    module_.Layout.Settings.SetInteger("MarketID", kCode);
    module_.Layout.Settings.SetInteger("periodType", 0);
  }
  void TearDown() override {
    ch::CodeTable[kCode] = savedCode_;
    ch::QuoteTable[kCode] = savedQuote_;
    ch::ResetServerClock();
    ch::CurrentTradeMinute = savedMinute_;
    ch::IntradayMinutes.fill(ch::TTickRecord{});
    platform::SetClockForTest(std::function<platform::LocalDateTime()>());
    charts::DisplayDate = 0;
    ch::SetChartBars({});
    ch::IndicatorDefs = {};
  }
  // The chart as an intraday chart of the morning's minutes to 300, the minute trading now.
  void ShowIntradayMinutes() {
    module_.Layout.Settings.SetInteger("DispType", 0);
    module_.Sync();
    ch::CodeTable[kCode].OpenMinute = 240;
    ch::CodeTable[kCode].CloseMinute = 600;
    ch::CurrentTradeMinute = 300;
    std::string stream;
    for (int m = 240; m <= 300; ++m) {
      ch::TTickRecord r{static_cast<uint16_t>(m), 10 * (m - 239), 500, 3000 + m % 7, 0, 1, 1};
      stream.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    module_.LoadMinutesFromStream(stream);
  }
  qerno::test::TempFolder folder_;
  ch::TCodeEntry savedCode_{};
  ch::TQuoteRecord savedQuote_{};
  uint16_t savedMinute_ = 0;
  TChartModule module_;
};

// The two indicator sets drawn their own way are known by the names "SiteInfo.ini" gives
// them; a blank name keeps the default, or every chart without a set would be one.
TEST(ChartSettings, TheFundSetsAreKnownByTheirConfiguredNames) {
  struct Case {
    const char* returnName;
    const char* riskName;
    const char* expectedReturn;
    const char* expectedRisk;
  } cases[] = {{"资金收益率", "最高资金风险率", "资金收益率", "最高资金风险率"},
               {"收益率(新)", "风险率(新)", "收益率(新)", "风险率(新)"},
               {"", " ", "资金收益率", "最高资金风险率"}};
  for (const Case& c : cases) {
    TMainSettings settings;
    settings.ZJSYL_ZBName = c.returnName;
    settings.ZGZJFXL_Name = c.riskName;
    ApplyChartSettings(settings);
    EXPECT_EQ(charts::FundReturnSetName, c.expectedReturn);
    EXPECT_EQ(charts::FundRiskSetName, c.expectedRisk);
  }
}

TEST_F(ChartModuleTest, FollowsItsLayoutKeys) {
  module_.Sync();
  EXPECT_EQ(module_.Graph.KLineMode, 1);
  EXPECT_EQ(module_.Graph.CodeIndex, kCode);
  EXPECT_EQ(module_.Graph.SetName, "K线");
  EXPECT_EQ(module_.Graph.BarCount, 30);
  EXPECT_EQ(module_.ModuleCode(), kCode);
  // Keys outside their ranges leave the chart as it was.
  module_.Layout.Settings.SetInteger("DispType", 9);
  module_.Layout.Settings.SetInteger("periodType", 12);
  module_.Layout.Settings.SetInteger("MarketID", 65535);
  module_.Sync();
  EXPECT_EQ(module_.Graph.DispType, 3);
  EXPECT_EQ(module_.Graph.PeriodType, 0);
  EXPECT_EQ(module_.Graph.CodeIndex, kCode);
}

TEST_F(ChartModuleTest, LiveItemsMoveTheLastBarOfItsOwnInstrument) {
  module_.Sync();
  ASSERT_TRUE(ch::SetServerClock(platform::EncodeDateTime(2024, 5, 30, 10, 0, 0, 0)));
  ch::TQuoteRecord& q = ch::QuoteTable[kCode];
  q.Open = 134;
  q.High = 170;
  q.Low = 120;
  q.Last = 168;
  q.Volume = 900;
  module_.PageCommand(pcBeforeQuote, ch::TQuoteUpdateItem{300, static_cast<uint16_t>(kCode + 1), 17, 1500});
  EXPECT_EQ(ch::ChartBars.back().ClosePrice, 134);
  module_.PageCommand(pcBeforeQuote, ch::TQuoteUpdateItem{300, kCode, 17, 1500});
  EXPECT_EQ(ch::ChartBars.back().ClosePrice, 168);
  EXPECT_EQ(ch::ChartBars.back().HighPrice, 170);
  // The candle line follows the bars.
  const auto& candles = module_.Graph.Series.GetItem(0);
  EXPECT_EQ(candles.Count(), 30);
}

// A stream of live items costs one calculation, at the chart's next paint, not one per
// item; the paint shows what a reload at once shows. Items of other instruments leave the
// chart alone.
TEST_F(ChartModuleTest, LiveItemsRecalculateTheChartOnceAtItsNextPaint) {
  module_.Sync();
  ASSERT_TRUE(ch::SetServerClock(platform::EncodeDateTime(2024, 5, 30, 10, 0, 0, 0)));
  int wholeCalculations = 0;
  module_.Graph.OnReloadDrawnLines = [&] {
    ++wholeCalculations;
    module_.Graph.LoadDrawnLines();
  };
  charts::TEasyGraphView& view = module_.View(nullptr);
  view.resize(400, 300);
  view.Frame();
  const int before = wholeCalculations;
  module_.PageCommand(pcBeforeQuote, ch::TQuoteUpdateItem{300, static_cast<uint16_t>(kCode + 1), 17, 1500});
  EXPECT_FALSE(module_.Graph.Stale());

  ch::TQuoteRecord& q = ch::QuoteTable[kCode];
  q.Open = 134;
  q.Low = 120;
  for (int i = 0; i < 1000; ++i) {
    q.Last = 130 + (i * 7) % 40;
    q.High = 170;
    q.Volume = 900 + i;
    module_.PageCommand(pcBeforeQuote, ch::TQuoteUpdateItem{300, kCode, 17, 901 + i});
  }
  EXPECT_TRUE(module_.Graph.Stale());
  EXPECT_EQ(wholeCalculations, before);
  view.Frame();
  EXPECT_FALSE(module_.Graph.Stale());
  // The day's bar changed alone: the lines took its values, nothing was calculated whole.
  EXPECT_EQ(wholeCalculations, before);
  std::vector<std::vector<charts::TChartPoint>> painted;
  for (int i = 0; i < module_.Graph.Series.Count(); ++i) {
    const auto points = module_.Graph.Series.GetItem(i).Points();
    painted.emplace_back(points.begin(), points.end());
  }
  module_.PageCommand(pcReloadCode, ch::TQuoteUpdateItem{0, kCode, 0, 0});
  EXPECT_EQ(wholeCalculations, before + 1);
  ASSERT_EQ(static_cast<int>(painted.size()), module_.Graph.Series.Count());
  for (int i = 0; i < module_.Graph.Series.Count(); ++i) {
    const auto points = module_.Graph.Series.GetItem(i).Points();
    ASSERT_EQ(points.size(), painted[static_cast<size_t>(i)].size()) << "line " << i;
    for (size_t k = 0; k < points.size(); ++k) {
      EXPECT_EQ(points[k].X, painted[static_cast<size_t>(i)][k].X);
      EXPECT_EQ(points[k].Value, painted[static_cast<size_t>(i)][k].Value) << "line " << i << " point " << k;
    }
  }
}

// A chart lives as long as its page, and takes every live item of the stream: it keeps
// nothing of them.
TEST_F(ChartModuleTest, KeepsNoRecordOfItsCommands) {
  module_.Sync();
  int watched = 0;
  module_.OnCommand = [&](TPageModule&, int, const TQuoteUpdateItem&) { ++watched; };
  const size_t before = AllocatedBytes();
  for (int i = 0; i < 100'000; ++i) {
    module_.PageCommand(i % 2 == 0 ? pcBeforeQuote : pcAfterQuote,
                        ch::TQuoteUpdateItem{300, static_cast<uint16_t>(kCode + 1), 20, i});
  }
  EXPECT_EQ(watched, 100'000);
  EXPECT_LT(AllocatedBytes() - std::min(before, AllocatedBytes()), size_t{64} << 10);
}

TEST_F(ChartModuleTest, IntradayChartsTakeThePagesMinutes) {
  ShowIntradayMinutes();
  ASSERT_GT(module_.Graph.Series.Count(), 0);
  EXPECT_EQ(module_.Graph.Series.GetItem(0).Points().back().X, 300);
  EXPECT_EQ(module_.Graph.ViewRect.XMin, 240);
  // A recalculation of the page keeps the minutes' lines.
  module_.PageCommand(pcRefreshKind, ch::TQuoteUpdateItem{});
  EXPECT_EQ(module_.Graph.Series.GetItem(0).Points().back().X, 300);
}

// A list of whole quotes comes every few hundred milliseconds on a busy site, and each asks
// the pages to repaint: an intraday chart on screen takes it as it takes a trade, at its
// next frame and rendering only the newest minute's part, to the pixel what a whole render
// shows. A key of its layout changed by then is applied at once, and renders whole.
TEST_F(ChartModuleTest, AQuoteListMovesAChartAsATradeDoesAndALayoutChangeAtOnce) {
  ch::TQuoteRecord& q = ch::QuoteTable[kCode];
  q.PrevSettle = 3000;
  q.High = 3100;
  q.Low = 2900;
  ShowIntradayMinutes();
  charts::TEasyGraphView& view = module_.View(nullptr);
  view.resize(600, 300);
  view.Frame();
  const auto wholeRender = [&] {
    QImage whole;
    charts::RenderChart(module_.Graph, whole, view.width(), view.height());
    return whole;
  };

  ch::IntradayMinutes[300].TickLast -= 2;  // inside the day's range: the scale stays
  ch::IntradayMinutes[300].TickVolume += 5;
  module_.PageCommand(pcRepaint, ch::TQuoteUpdateItem{});
  EXPECT_TRUE(module_.Graph.Stale());
  const QImage frame = view.Frame();
  EXPECT_FALSE(module_.Graph.Stale());
  EXPECT_FALSE(view.LastRenderedPart().isEmpty());
  EXPECT_NE(view.LastRenderedPart(), QRegion(view.rect()));
  EXPECT_EQ(frame, wholeRender());

  module_.Layout.Settings.SetBool("NumbHoriz", !module_.Graph.NumbHoriz);
  module_.PageCommand(pcRepaint, ch::TQuoteUpdateItem{});
  EXPECT_FALSE(module_.Graph.Stale());
  const QImage relaid = view.Frame();
  EXPECT_EQ(view.LastRenderedPart(), QRegion(view.rect()));
  EXPECT_EQ(relaid, wholeRender());
}

TEST_F(ChartModuleTest, ComparisonChartsRecalculateFromTheirInstrumentsMinutes) {
  module_.Layout.Settings.SetInteger("DispType", 0);
  module_.Sync();
  ch::CodeTable[kCode].OpenMinute = 240;
  ch::CodeTable[kCode].CloseMinute = 600;
  ch::CurrentTradeMinute = 300;
  for (int m = 240; m <= 300; ++m) {
    ch::IntradayMinutes[static_cast<size_t>(m)] = {static_cast<uint16_t>(m), 10 * (m - 239), 500, 3000, 0, 1, 1};
    ch::ComparisonMinutes[1][static_cast<size_t>(m)] = {static_cast<uint16_t>(m), 10 * (m - 239), 500, 4000, 0, 1, 1};
  }
  // Which table a recalculation draws from: comparison mode and the chart's Tag decide.
  struct TCase {
    bool comparison;
    int32_t tag;
    double price;
  };
  const TCase cases[] = {{true, 2, 4000}, {false, 2, 3000}, {true, 0, 3000}, {true, 11, 3000}};
  for (const TCase& c : cases) {
    ch::ComparisonMode = c.comparison;
    module_.Graph.Tag = c.tag;
    module_.PageCommand(pcRefreshKind, ch::TQuoteUpdateItem{});
    ASSERT_GT(module_.Graph.Series.Count(), 0);
    ASSERT_GT(module_.Graph.Series.GetItem(0).Count(), 0);
    EXPECT_EQ(module_.Graph.Series.GetItem(0).Points().back().Value, c.price) << c.comparison << " " << c.tag;
  }
  ch::ComparisonMode = false;
  ch::ComparisonMinutes[1].fill(ch::TTickRecord{});
}

// The zoom keys show the bars the chart draws: on the comparison view its instrument's.
TEST_F(ChartModuleTest, ZoomKeysOfAComparisonChartSpanItsOwnBars) {
  ch::ComparisonMode = true;
  ch::ComparisonBars[1].assign(50, ch::TBarRecord{20240501, 100, 110, 95, 105, 0, 1000, 0, 0, 0});
  module_.Graph.Tag = 2;
  module_.Sync();
  ch::ComparisonIndex = 1;  // another chart of the view read its bars last
  module_.PageCommand(pcZoomOut, ch::TQuoteUpdateItem{});
  EXPECT_EQ(module_.Graph.ViewRect.XMin, 0);
  EXPECT_EQ(module_.Graph.ViewRect.XMax, 51);
  module_.PageCommand(pcZoomIn, ch::TQuoteUpdateItem{});
  EXPECT_EQ(module_.Graph.ViewRect.XMin, 10);
  EXPECT_EQ(module_.Graph.ViewRect.XMax, 51);
  ch::ComparisonMode = false;
  ch::ComparisonBars[1].clear();
}

TEST_F(ChartModuleTest, SavedPicturesStayInThePictureFolder) {
  charts::TEasyGraphView& view = module_.View(nullptr);
  view.resize(300, 200);
  module_.PageCommand(pcSavePicture, ch::TQuoteUpdateItem{});
  const auto expected = folder_.Path() / "图片" / "___A__--3.jpg";
  EXPECT_TRUE(std::filesystem::exists(expected));
  size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder_.Path() / "图片")) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

// Drawn lines a chart could not save are told in the main window's error box.
TEST_F(ChartModuleTest, DrawnLinesNotSavedAreToldInTheMainWindow) {
  struct TRecorder : TMainCommandTarget {
    std::vector<std::pair<std::string, std::string>> Errors;  // text, caption
    void SendMainCommand(int, int64_t) override {}
    void ShowError(const std::string& text, const std::string& caption) override { Errors.emplace_back(text, caption); }
  } recorder;
  TPageSystem pages;
  pages.SetMainCommandTarget(&recorder);
  TChartModule chart(&pages);
  chart.Graph.CodeIndex = kCode;
  chart.Graph.SetName = "K线";
  chart.Graph.KLineMode = 1;
  chart.Graph.PeriodN = 1;
  charts::TPoints& line = chart.Graph.Series.Add();
  line.SetDrawStyle(charts::kDrawStyleDrawnLine);
  line.AddPoint(2, 100);
  line.AddPoint(5, 110);
  folder_.Write("DrawLineData", "not a folder");
  EXPECT_FALSE(chart.Graph.SaveDrawnLines());
  ASSERT_EQ(recorder.Errors.size(), 1u);
  EXPECT_EQ(recorder.Errors[0].first, charts::DrawnLinesNotWrittenText(*chart.Graph.DrawnLinesFile()));
  EXPECT_EQ(recorder.Errors[0].second, "错误");
}

TEST_F(ChartModuleTest, ADroppedCodeActivatesTheChartsPanelBeforeTheCodeChange) {
  // Panels from the chart upwards: which of them take the focus, and which panel a drop
  // makes active (-1: the one active before stays).
  struct TCase {
    std::vector<bool> focusable;  // nearest first
    int activated;
  };
  const TCase cases[] = {
      {{true, true}, 0},          // its own panel
      {{false, false, true}, 2},  // panels that take no focus are passed
      {{false, false}, -1},       // none above takes the focus
  };
  for (const TCase& c : cases) {
    TPageSystem pages;
    struct TRecorder : TMainCommandTarget {
      TPageSystem* Pages = nullptr;
      std::vector<std::pair<int, TMyPanel*>> Sent;  // the command and the active panel then
      void SendMainCommand(int command, int64_t) override {
        if (command == mcResetPanels) {
          Pages->BroadcastPageCommand(&Pages->Form(), pcResetPanels, TQuoteUpdateItem{});
          return;
        }
        Sent.emplace_back(command, Pages->ActivePanel);
      }
    } recorder;
    recorder.Pages = &pages;
    pages.SetMainCommandTarget(&recorder);
    TMyPanel& page = pages.AddPage("K线");
    TMyPanel& before = page.AddPanel(true);
    ASSERT_TRUE(pages.ShowPage("K线"));
    before.SetActive(true);
    std::vector<TMyPanel*> chain(c.focusable.size());
    TMyPanel* outer = &page;
    for (size_t i = c.focusable.size(); i-- > 0;) {
      chain[i] = &outer->AddPanel(c.focusable[i]);
      outer = chain[i];
    }
    auto& chart = outer->Add(std::make_unique<TChartModule>(&pages));
    EXPECT_FALSE(chart.Graph.DropCode(-1));
    EXPECT_TRUE(before.Active);
    ASSERT_TRUE(chart.Graph.DropCode(12));
    TMyPanel* expected = c.activated < 0 ? &before : chain[static_cast<size_t>(c.activated)];
    EXPECT_EQ(pages.ActivePanel, expected);
    EXPECT_TRUE(expected->Active);
    EXPECT_EQ(before.Active, c.activated < 0);
    ASSERT_EQ(recorder.Sent.size(), 1u);
    EXPECT_EQ(recorder.Sent[0].first, mcCodeChange);
    EXPECT_EQ(recorder.Sent[0].second, expected);  // the panel was active when the code changed
  }
}

}  // namespace
}  // namespace qerno::mainwin
