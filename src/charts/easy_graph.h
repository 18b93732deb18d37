#pragma once
// The data side of a chart (TEasyGraph): its lines, the indicator set they come from, the
// K-line calculation of every line over every bar, and the value range of the view. No
// widget types: the chart control draws this model and forwards input to it.
// GUI thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "charts/chart_series.h"
#include "charts/indicator_set.h"
#include "formula/md_parser.h"

namespace qerno::charts {

struct TViewRect {
  TMDFloat XMin = -10;
  TMDFloat XMax = 10;
  TMDFloat YMin = -10;
  TMDFloat YMax = 10;
};

// A value range kept as its maximum and minimum.
struct TValueRange {
  TMDFloat Max = 0;
  TMDFloat Min = 0;
};

// A rectangle in chart pixels (right and bottom exclusive).
struct TChartRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  bool Empty() const { return Right <= Left || Bottom <= Top; }
};

// Display types.
enum : uint8_t {
  kDispIntradayPrice = 0,
  kDispIntradayVolume = 1,
  kDispIntradayOpenInterest = 2,
  kDispKLine = 3,
  kDispTicks = 4,
};

// Sets whose value range follows rules of their own.
inline constexpr char kFundReturnSet[] = "资金收益率";
inline constexpr char kFundRiskSet[] = "最高资金风险率";
// Definitions with a meaning of their own.
inline constexpr int32_t kShiftedLineDef = 19;   // may be shifted right by P3 bars
inline constexpr int32_t kRiskLineDef = 31;
inline constexpr int32_t kRiskRateDef = 66;

class TEasyGraph {
 public:
  TEasyGraph();
  ~TEasyGraph();
  TEasyGraph(const TEasyGraph&) = delete;
  TEasyGraph& operator=(const TEasyGraph&) = delete;

  TSeries Series;
  std::string SetName;                 // the indicator set shown
  std::filesystem::path LayoutFolder;  // folder of the page layout file; may be empty
  uint8_t KLineMode = 0;               // 1 = K-line axes and bar-indexed lines
  uint8_t DispType = 0;
  uint8_t PeriodType = 0;
  int32_t PeriodN = 1;
  int32_t CodeIndex = -1;
  int32_t Tag = 0;                     // instrument number on the comparison page
  int32_t BarCount = 0;
  int32_t VisibleBarCount = 100;       // bars a reset view shows
  int32_t RightShift = 0;              // extra bar slots right of the last bar
  int32_t LegendRightReserve = 3;
  TViewRect ViewRect;
  TMDFloat PriceFactor = 1;
  TMDFloat ReferenceValue = 0;
  TMDFloat HalfRange = 0;
  int32_t HighBarIndex = 0;
  int32_t LowBarIndex = 0;
  TMDFloat RiskLineMax = 0;
  TValueRange RiskRateRange;
  TValueRange RiskRawRange;
  uint8_t MainPic = 0;
  int32_t TitleWidth = -1;  // width of the last drawn title, -1 when none was drawn
  TChartRect LegendRect;    // covered by the last value legend
  uint8_t NeedsRender = 0;
  uint8_t LegendDirty = 1;
  uint8_t DataChanged = 0;

  // Hooks of the control that draws this model.
  std::function<void()> OnRepaint;           // RepaintSeries
  std::function<void()> OnReloadDrawnLines;  // after every K-line calculation
  std::function<void()> OnIntradayLines;     // display types 0..2

  // Loads a set onto the chart (the page's own file, the shared file under "指标\", or the
  // built-in default lines) with its visibility, then recalculates. A formula that does
  // not parse throws the parser's exception, as Recalculate does.
  void LoadIndicatorSet(std::string_view name);
  // Writes the lines as "指标\" + SetName + ".zb" (7,172 bytes); false for more than 256
  // lines, an unsafe set name or a failed write. The visibility file is not written.
  bool SaveIndicatorSet() const;
  // The lines as set-file records, in list order.
  std::vector<TIndicatorLine> IndicatorLines() const;

  void Recalculate(uint8_t dispType);
  // Every line of a K-line chart over every bar.
  void CalcKLineLines();
  // One line at one bar: appends (bar, result) unless the computation fails.
  void EvalLineAtBar(TPoints& line, int32_t bar);
  // The value range of the view from the visible lines.
  void AutoScaleY();
  void RepaintSeries();

 private:
  int32_t CurrentBarCount() const;
};

}  // namespace qerno::charts
