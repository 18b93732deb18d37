/*
 * Sets up the global chart state that a rendering test draws from, and puts back the shared table
 * rows it replaces. Tests derive from the fixture, pass bars to SetChartBars, usually from
 * WalkBars, load an indicator set through MakeKLine, then render and compare pixels using Rgb.
 * Only the switches and colours assigned in SetUp start each test at known values; a test that
 * changes another one, such as KLineKind, must reset it itself.
 */
#pragma once
// Charts over a temporary program folder with the default indicator library, one named
// instrument and a deterministic walk of bars.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "charts/chart_switches.h"
#include "charts/default_library.h"
#include "charts/easy_graph.h"
#include "charts/ui/chart_render.h"
#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "support/temp_folder.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;

namespace ch = qerno::channel;

// Saves a rendered frame to <build>/screenshots/<name>.png for review.
inline bool SaveFrame(const QImage& image, const QString& name) {
  QDir folder(QCoreApplication::applicationDirPath() + "/../screenshots");
  // mkpath(".") creates the folder itself together with its missing parents.
  if (!folder.exists() && !folder.mkpath(".")) return false;
  return image.save(folder.filePath(name + ".png"));
}

// Red sits in the low byte: 0x00FFFF gives red 255, green 255, blue 0, which is yellow.
inline QRgb Rgb(uint32_t bgr) { return qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

class ChartFixture : public ::testing::Test {
 protected:
  static constexpr int kCode = 21;

  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    InstallDefaultLibrary(folder_.Path());
    ch::IndicatorDefs = DefaultIndicatorTable();
    // Saved before the rows are cleared, since TearDown writes these copies back.
    savedCode_ = ch::CodeTable[kCode];
    savedQuote_ = ch::QuoteTable[kCode];
    ch::CodeTable[kCode] = {};
    const std::string name = platform::Utf8ToGbk("沪铜2406");
    // No terminator is copied: the 8 GBK bytes rely on the entry having been zeroed above, and a
    // longer name must still fit Name.
    std::memcpy(ch::CodeTable[kCode].Name, name.data(), name.size());
    ch::CodeTable[kCode].Kind = 5;
    ch::CodeTable[kCode].Decimals = 0;
    // Minutes count from 05:00, so 240 is four hours later.
    ch::CodeTable[kCode].OpenMinute = 240;        // 09:00
    ch::CodeTable[kCode].BreakStartMinute = 390;  // 11:30
    ch::CodeTable[kCode].BreakEndMinute = 510;    // 13:30
    ch::CodeTable[kCode].CloseMinute = 600;       // 15:00
    ch::QuoteTable[kCode] = {};
    ch::KYan = ch::kDefaultKYan;
    ch::KYin = ch::kDefaultKYin;
    ch::KBG = ch::kDefaultKBG;
    ch::KZB = ch::kDefaultKZB;
    ch::KZt = ch::kDefaultKZt;
    ch::SetChartBars({});
    AxisLocked = false;
    ScaleOnLeft = true;
    KLineInverted = false;
  }
  void TearDown() override {
    ch::CodeTable[kCode] = savedCode_;
    ch::QuoteTable[kCode] = savedQuote_;
    ch::SetChartBars({});
    ch::IndicatorDefs = {};
  }

  // A K-line chart of the instrument showing `set`.
  static void MakeKLine(TEasyGraph& chart, const std::string& set, bool mainPic) {
    chart.CodeIndex = kCode;
    chart.SetDispType(kDispKLine);
    chart.MainPic = mainPic ? 1 : 0;
    chart.VisibleBarCount = 120;
    chart.LoadIndicatorSet(set);
  }

  // `n` daily bars of a walk around 68,000 with a trend and swings.
  static std::vector<ch::TBarRecord> WalkBars(int n, uint32_t seed = 7) {
    std::vector<ch::TBarRecord> bars;
    uint32_t s = seed;
    auto next = [&s] {
      // Unsigned wraparound keeps the sequence repeatable; the result is 0..999.
      s = s * 1103515245u + 12345u;
      return static_cast<int>((s >> 16) % 1000);
    };
    double close = 68000;
    int key = 20230102;
    for (int i = 0; i < n; ++i) {
      const double open = close + (next() - 500) * 0.8;
      // Subtracting 490 rather than 500 lifts the close by about 15 a bar on average, which makes
      // the trend. Each bar draws five numbers in a fixed order, so adding or moving a draw
      // changes every later bar.
      close = open + (next() - 490) * 1.6 + 120 * std::sin(i / 9.0);
      const double high = std::max(open, close) + next() * 0.5;
      const double low = std::min(open, close) - next() * 0.5;
      ch::TBarRecord b{};
      b.TimeKey = key;
      b.OpenPrice = static_cast<int32_t>(open);
      b.HighPrice = static_cast<int32_t>(high);
      b.LowPrice = static_cast<int32_t>(low);
      b.ClosePrice = static_cast<int32_t>(close);
      b.BarVolume = 20000 + next() * 40;
      b.BarOpenInterest = 150000 + i * 50;
      bars.push_back(b);
      key = ch::DatePlusDays(key, 1);
    }
    return bars;
  }

  qerno::test::TempFolder folder_;
  ch::TCodeEntry savedCode_{};
  ch::TQuoteRecord savedQuote_{};
};

}  // namespace qerno::charts::test
