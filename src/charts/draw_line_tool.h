#pragma once
// The line-drawing tool window's model (the view is TfrmDrawLine): the armed tool, the
// chart whose mouse it holds while a line is drawn, the rubber-band preview, and the
// creation, deletion and saving of drawn lines. One window serves every chart.
// GUI thread only.
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "charts/drawn_lines.h"
#include "charts/easy_graph.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::charts {

// Tools (the Tag of each tool button).
enum : int32_t {
  kToolSegment = 1,
  kToolTrendLine = 2,
  kToolParallel = 3,
  kToolRegion = 4,
  kToolCycle = 5,
  kToolSpeed = 6,
  kToolGann = 7,
  kToolFibonacciTime = 8,
  kToolGolden = 9,
  kToolWave = 10,
  kToolPercent = 11,
  kToolUpMarker = 100,
  kToolDownMarker = 101,
};

// Main-window commands the window sends.
inline constexpr int kCmdReleaseDrawTools = -3;
inline constexpr int kCmdFileArrived = 15;
// The set without moving averages that drawing switches to.
inline constexpr char kPlainKLineSet[] = "K线无均线";
inline constexpr char kClearLinesQuestion[] = "你要清除所有画线吗？";
inline constexpr char kSwitchToPlainSetQuestion[] = "您是否要切换到<K线无均线>";

// The preview of `tool` for a drag from (startX, startY) to (x, y) on `chart`.
std::vector<TDrawShape> DrawPreviewShapes(const TEasyGraph& chart, int32_t tool, int32_t startX, int32_t startY,
                                          int32_t x, int32_t y);

class TDrawLineTool {
 public:
  // Becomes the drawing window every chart asks on a press in DrawingMode.
  TDrawLineTool();
  // Gives back any chart it holds.
  ~TDrawLineTool();
  TDrawLineTool(const TDrawLineTool&) = delete;
  TDrawLineTool& operator=(const TDrawLineTool&) = delete;

  bool FirstActivate = true;
  bool ClickPending = false;  // a click set the start point; the next release ends the line
  int32_t Tool = 0;
  int32_t StartX = 0, StartY = 0;
  bool Pressed = false;
  bool Armed = false;
  bool VerticalSeen = false;  // a segment or trend-line preview went vertical
  bool PageShown = false;     // set by the main window at every page shown
  std::string RestoreSetName;
  // The button shown pressed: 0 the selection tool, else a tool number.
  int32_t CheckedButton = 0;
  bool DeleteInOrderEnabled = false;

  TEasyGraph* TargetChart() const { return target_; }
  void SetTargetChart(TEasyGraph* chart);
  // The chart whose mouse events the window holds (null when none).
  TEasyGraph* HookedChart() const { return hooked_; }

  void HookChart();
  void UnhookChart();
  // The handlers put into the held chart's mouse events.
  void ChartMouseDown(int32_t x, int32_t y);
  void ChartMouseMove(int32_t x, int32_t y);
  void ChartMouseUp(int32_t x, int32_t y);
  // A press on `chart` in DrawingMode (the charts ask through DrawingPress): an armed
  // window takes the chart; true when it now holds it.
  bool TakePress(TEasyGraph& chart);

  // Tool buttons: a tool chosen; the selection tool; "按顺序删除"; "删除全部画线".
  void ToolButton4Click(int32_t tool);
  void ToolButton1Click();
  void ToolButton21Click();
  void ToolButton10Click();
  // The main window's drawing switch ("画线") on the page's main K-line chart: on, the
  // chart becomes the target, may change to the set without averages (asked), and shows
  // its drawn lines; off, they are saved. False (nothing changes) without a chart.
  bool SwitchDrawing(bool on, TEasyGraph* mainChart);
  // The window closes (visible: it was on screen).
  void FormClose(bool visible);

  // Main-window commands (kCmdReleaseDrawTools, kCmdFileArrived with code and KLineMode).
  std::function<void(int command, const channel::TQuoteUpdateItem* item)> OnMainCommand;
  // Yes/No question to the user; no answer is No.
  std::function<bool(const std::string& question)> Ask;
  // The main window's current entry of its indicator-set list (empty when none).
  std::function<std::string()> CurrentSetEntry;
  // The tool bar shows CheckedButton and DeleteInOrderEnabled anew.
  std::function<void()> OnChange;

  // The colours of new lines: light, red and green 150..249, blue 0..249.
  std::mt19937 Random{std::random_device{}()};

 private:
  void ClearPreview();
  void Changed();
  void Reload(TEasyGraph& chart);

  // A page rebuild frees its charts: the window lets go of them.
  TEasyGraph* target_ = nullptr;
  TEasyGraph* hooked_ = nullptr;
  TChartWatch targetWatch_, hookedWatch_;
  std::function<void(int32_t, int32_t)> savedMouseDown_, savedMouseMove_, savedMouseUp_;
};

}  // namespace qerno::charts
