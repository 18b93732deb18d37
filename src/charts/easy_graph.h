#pragma once
// The data side of a chart (TEasyGraph): its lines, the indicator set they come from, the
// K-line calculation of every line over every bar, and the value range of the view. No
// widget types: the chart control draws this model and forwards input to it.
// GUI thread only.
#include <array>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "charts/chart_series.h"
#include "charts/chart_view.h"
#include "charts/drawn_lines.h"
#include "charts/indicator_set.h"
#include "formula/md_parser.h"
#include "platform/atomic_file.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::charts {

// A value range kept as its maximum and minimum.
struct TValueRange {
  TMDFloat Max = 0;
  TMDFloat Min = 0;
};

// A label row of the K-line price scale: where the right-side label of scale line k sits,
// for the risk-rate columns that write their ratio over it.
struct TScaleLabelRow {
  int32_t X = 0;            // right edge of the plot
  int32_t Y = 0;            // pixel row of the scale line
  int32_t LabelLeft = 0;    // X + 5
  int32_t LabelTop = 0;     // Y - half the text height
  int32_t BestDistance = INT32_MAX;  // of the column that wrote over it this render
};

// Display types.
enum : uint8_t {
  kDispIntradayPrice = 0,
  kDispIntradayVolume = 1,
  kDispIntradayOpenInterest = 2,
  kDispKLine = 3,
  kDispTicks = 4,
};

// Sets whose value range follows rules of their own, by their default names
// (FundReturnSetName and FundRiskSetName hold the names in use).
inline constexpr char kFundReturnSet[] = "资金收益率";
inline constexpr char kFundRiskSet[] = "最高资金风险率";
// Definitions with a meaning of their own.
inline constexpr int32_t kShiftedLineDef = 19;   // may be shifted right by P3 bars
inline constexpr int32_t kRiskLineDef = 31;
inline constexpr int32_t kRiskRateDef = 66;

class TEGLegendList;
struct TSARPoint;

class TEasyGraph {
 public:
  TEasyGraph();
  ~TEasyGraph();
  TEasyGraph(const TEasyGraph&) = delete;
  TEasyGraph& operator=(const TEasyGraph&) = delete;

  TSeries Series;
  // The legend list bound to the chart (it binds and unbinds itself); null when none.
  TEGLegendList* LegendList = nullptr;
  // The lines changed: the chart renders anew and a bound legend list refills.
  void SeriesChanged();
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
  std::array<TScaleLabelRow, 6> ScaleLabelRows{};  // written by the K-line price scale
  uint8_t NeedsRender = 0;
  uint8_t LegendDirty = 1;
  uint8_t DataChanged = 0;

  // Look (published properties of the control).
  uint8_t BorderStyle = 1;   // TBorderStyle: 0 none, 1 single, 2 raised, 3 lowered
  uint8_t GraphBorder = 1;   // border round the plot
  uint8_t GridStyle = 6;     // TGridStyle: gsNone .. gsFull
  bool NumbHoriz = true;     // labels of the time axis
  bool NumbVert = true;      // labels of the price axis
  uint32_t ColorGrid = 0x80;
  uint8_t BgStyle = 0;           // TBgStyle: 0 solid, 1 rows, 2 columns, 3 stretched, 4 tiled picture
  std::string BgImage;           // picture of styles 3 and 4, below the program folder
  uint32_t ColorBg2 = 0xFF0000;  // second colour of the gradients
  bool MaintainRatio = false;
  TMDFloat AspectRatio = 1;
  int32_t ZoomTime = 200;          // ms of an animated zoom; 0 or less zooms at once
  int32_t ZoomStartElapsed = 0;    // ms credited to the first step
  uint8_t VolumeSplit = 0;
  uint8_t AcceptKeyBoard = 1;
  uint8_t FixedDisplay = 0;  // "固定显示" of the line editor
  uint8_t ValueMarker = 0;
  int32_t ScaleDecimals = 0;
  int32_t LegendBar = -1;
  int32_t SelectedLine = -1;     // the drawn line the mouse picked, stroked white
  int32_t LegendCount = -1;
  int32_t WidthFactor = 1;         // 8 while a wide picture is rendered

  // Scales of the last render; the mouse maps through them.
  TChartGeometry Geometry;
  // The running animated zoom, stepped by the view's GUI-thread timer.
  TZoomAnimation Zoom;

  // Region selection (left drag): the pixel rectangle and, once it counts, the bars and
  // values under it ordered as a view (XMin < XMax, YMin < YMax).
  TChartRect SelectRect;
  TViewRect SelectionValues{0, 0, 0, 0};
  uint8_t SelectionValid = 0;
  std::string StatsLines;

  // The intraday axis of the last calculation: the open and the last axis minute shown.
  int32_t AxisStart = 0;
  int32_t AxisEnd = 0;

  // The bar a live item builds on an N x 5-minute chart; a zero low means not yet filled.
  channel::TBarRecord PendingBar{};

  // What the last trade-trend calculation took in of its stream: the extremes of the
  // records so far, so that the next one over the same stream, grown at its end, reads
  // the new records and the window it shows rather than the whole day again.
  struct TTradeTrendScan {
    size_t Records = 0;  // records taken in (the first of a stream gives no extremes)
    channel::TTickRecord First{}, Last{};
    int PriceKind = -1;
    int64_t High = INT64_MIN, Low = INT64_MAX, VolumeMax = 0, OiMax = 0, OiMin = INT64_MAX;
  };
  TTradeTrendScan TradeTrendScan;

  // Hooks of the control that draws this model.
  std::function<void()> OnRepaint;           // RepaintSeries
  std::function<void()> OnReloadDrawnLines;  // after every K-line calculation
  std::function<void()> OnIntradayLines;     // display types 0..2
  std::function<void(int32_t)> OnCodeIndex;  // the program's current instrument follows
  std::function<void()> OnZoomStarted;       // the view steps Zoom on its GUI-thread timer
  // Each is told once when the chart goes, so that whoever keeps a pointer to it lets go
  // (TChartWatch keeps one). The ticket takes the notification back.
  int32_t AddFreeNotification(std::function<void()> notify);
  void RemoveFreeNotification(int32_t ticket);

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

  // The data the chart shows changed (a live item of its instrument, the minute moved):
  // the lines are recalculated once, at the next Settle, however many changes came in
  // between. The view settles before it renders, so the screen shows what a
  // recalculation at once would have shown. OnStale is told when the chart becomes stale.
  void MarkStale();
  bool Stale() const { return stale_; }
  std::function<void()> OnStale;
  // Recalculates stale lines now, as a reload does. On a K-line chart whose bars changed
  // only in the last bar since its last calculation, each line takes the last bar's value
  // alone when its indicator allows it (its value at a bar depends on no later bar and on
  // nothing but bars): the same lines as a whole calculation. False when nothing was stale.
  bool Settle();
  // Whether the last Settle that recalculated took the change of the last bar alone: the
  // bars before it, and what the lines show there, are as the render before left them.
  bool SettledLastBarAlone() const { return settledLastBar_; }
  // One line at one bar: appends (bar, result) unless the computation fails.
  void EvalLineAtBar(TPoints& line, int32_t bar);
  // The value range of the view from the visible lines.
  void AutoScaleY();
  void RepaintSeries();

  // View (easy_graph_view.cpp). A view without area is refused; once the left edge
  // reached bar 0 the view moves no further left. False when refused.
  bool SetViewRect(const TViewRect& rect);
  // Starts an animated change to `target` (or applies it at once with ZoomTime 0 or
  // less); ignored while an animation runs. False when nothing started or changed.
  bool AnimateViewTo(const TViewRect& target);
  // One step of the running animation at `elapsedMs` since its start.
  void ZoomStep(int64_t elapsedMs);
  bool ZoomOut();
  bool ZoomIn();
  // The bounds an animated zoom keeps to on this chart's X axis.
  TZoomClamp ZoomClamp() const;

  // Mouse (easy_graph_mouse.cpp): buttons and modifiers of one event.
  struct TMouseState {
    bool Left = false, Right = false, Shift = false, Ctrl = false, Alt = false;
  };
  enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
  // Which button or modifier starts an action: maNone, maRight, maShift, maCtrl, maAlt.
  uint8_t MouseZoom = 1, MousePan = 1, MouseFuncHint = 2;
  bool UseMouseZoom = true;
  uint8_t MouseAction = 0;  // bits: 1 zoom, 2 pan, 4 region selection, 8 function hint
  int32_t MoveCount = 0;
  int32_t AnchorX = 0, AnchorY = 0;  // MouseAnchor
  int32_t MouseX = -1, MouseY = -1;  // MousePos
  void MouseDown(TMouseButton button, const TMouseState& state, int32_t x, int32_t y);
  void MouseMove(const TMouseState& state, int32_t x, int32_t y);
  void MouseUp(TMouseButton button, const TMouseState& state, int32_t x, int32_t y);
  // The page's handlers of the chart's mouse, run after the chart's own handling of each
  // event; the line-drawing window puts its own in while it holds the chart.
  std::function<void(int32_t x, int32_t y)> OnMouseDown, OnMouseMove, OnMouseUp;
  // Drawn lines under the mouse (AnchorX, AnchorY): SelectedLine, and SelectedAnchor
  // when the mouse is on one of that line's anchors.
  void HitTestLines();
  // The pixel row of a line at a pixel column, interpolated between its points;
  // kNoLineRow where it has none (fewer than 2 points, no X span, a vertical part).
  int32_t LineYAtX(const TPoints& line, int32_t x) const;
  static constexpr int32_t kNoLineRow = -1'000'000;
  int32_t SelectedAnchor = -1;
  int32_t LastSelectedLine = -1;
  int32_t PressX = 0, PressY = 0;  // PressPos

  // Ctrl released over a counted selection: the view zooms to it and the selection is
  // used up. False without one.
  bool ZoomToSelection();
  // Whether the selection from SelectRect's start to (x2, y2) is wide enough to count.
  bool SelectionCounts(int32_t x1, int32_t x2) const;

  // Cross-hair: the bar (or axis minute) under it and its pixel row (-1 none).
  // By mouse (x or y not 0) or by a step of bars (keys: -1 left, +1 right).
  void MoveCrossHair(int32_t x, int32_t y, int32_t step);
  // After the bars were taken anew: the cross-hair back on the bar it was placed on.
  void KeepCrossHairOnItsBar();
  // A step of the page's one cross-hair from the bar it stood on before the key: every
  // chart a key reaches steps from that bar, as the bar is shared, so that one press moves
  // it once however many charts the page holds. A chart that takes no keys leaves it.
  void StepCrossHairFrom(int32_t from, int32_t step);
  int32_t CrossX = -1, CrossY = -1;
  bool CrossVisible = false;
  // What X counts on the chart now, so what the cross-hair's bar is a number of: bars,
  // axis minutes, records of the day's trade stream, or packed trade times.
  enum class TXAxis : uint8_t { Bars, Minutes, Records, TradeTimes };
  TXAxis XAxis() const;
  // The cross-hair stands on the chart: shown, and placed on what the chart's X counts now.
  // One placed on the tick chart names no minute of the intraday chart the page shows next.
  bool CrossHairStands() const { return CrossVisible && crossAxis_ == XAxis(); }
  // The date or time under a bar for the cross-hair's label.
  std::string DateLabelText(int32_t bar) const;

  // Sends WM_MAINCOMMAND (17 cross-hair off or volume display cycled, 9 cross-hair item)
  // to the main window; the item of 9 travels as its 10 bytes in lParam's buffer.
  std::function<void(int command, const channel::TQuoteUpdateItem* item)> OnMainCommand;

  // An instrument dropped on the chart (the code a windowed module answered): the chart's
  // panel becomes the active one (OnActivateParentPanel), then the main window switches
  // the page to it (WM_MAINCOMMAND 10). Codes outside 0..10000 refused.
  bool DropCode(int32_t code);
  // ActivateParentPanel of the page that holds the chart.
  std::function<void()> OnActivateParentPanel;

  // Setters of the page and the menus. Refused (false) outside their ranges: a code
  // outside 0..10000, a display type above 4, a period type above 7.
  bool SetCodeIndex(int32_t code);
  bool SetDispType(int32_t type);
  bool SetPeriodType(int32_t type);
  // Period kind and length of a K-line chart; nothing when both are unchanged. False for a kind outside 0..7.
  bool SetIntradayPeriod(int32_t kind, int32_t n);
  void SetShowPriceLine(bool on);
  // Prices shown times `rate`; rates that are not positive numbers are refused.
  bool SetPriceRate(TMDFloat rate);
  uint8_t ShowPriceLine = 0;
  TMDFloat PriceRate = 1;

  // Drawn lines (easy_graph_drawn_lines.cpp), kept per instrument, set and period.
  // The file of this chart; nullopt when its code, set or period make no safe path.
  std::optional<std::filesystem::path> DrawnLinesFile() const;
  // Writes the drawn lines, then the records of the file that matched no bar at the last
  // load, unchanged. The file is replaced whole or not at all. False when nothing was
  // written (not a K-line chart, no safe path, a failed write, a file there that the load
  // could not read whole, which is kept).
  bool SaveDrawnLines();
  // The user is told (text) when drawn lines on the chart were not written to their file:
  // they vanish at the next recalculation, which reads them back from it.
  std::function<void(const std::string& text)> OnDrawnLinesNotSaved;
  // Replaces the drawn lines by those of the file whose anchor bars are in the bar table;
  // the other records are kept for the next save of the same file.
  void LoadDrawnLines();
  // The preview of the line being drawn, painted over the frame until the release.
  std::vector<TDrawShape> DrawPreview;
  // Records of the file that are not shown now: bars not loaded, values no chart shows.
  const std::vector<TDrawnLineRecord>& HiddenDrawnLines() const { return hiddenDrawnLines_; }
  // Deleting every drawn line also forgets the ones not shown.
  void ForgetHiddenDrawnLines() { hiddenDrawnLines_.clear(); }

 private:
  int32_t CurrentBarCount() const;
  void MouseDownOwn(TMouseButton button, const TMouseState& state, int32_t x, int32_t y);
  void MouseMoveOwn(const TMouseState& state, int32_t x, int32_t y);
  void MouseUpOwn(TMouseButton button, const TMouseState& state, int32_t x, int32_t y);

  // The K-line calculation of one line over the bars; `resume` (may be null) takes what
  // the last bar can be evaluated again from.
  struct TLastBarLine;
  struct TLastBarResume;
  struct TBarCopy;
  void CalcKLineLine(TPoints& line, std::vector<TSARPoint>& sar, TLastBarLine* resume, TBarCopy* copy);
  static void FillLine(TPoints& line, int32_t count, TLastBarLine* resume, TBarCopy* copy);
  static bool IsSarLine(const TPoints& line);
  // Whether the lines, their evaluators made, may take a later change of the last bar
  // alone: every evaluated line reads nothing but the bars up to each bar. `fields` gains
  // the bar fields they read (bit f for field f).
  bool LastBarAloneAllowed(uint32_t& fields) const;
  // Sets `resume` up to record the time key and the given fields of every bar but the
  // last into earlierFields_; EarlierBarsAsRecorded compares them with the bars now.
  void RecordEarlierBars(TLastBarResume& resume, uint32_t fields);
  bool EarlierBarsAsRecorded(const TLastBarResume& resume) const;
  // After the lines: the view, the value range and the drawn lines, as every K-line
  // calculation ends.
  void FinishKLineLines(bool reloadDrawnLines);
  // Settle's way for a change of the last bar alone; false when it does not apply.
  bool UpdateLastBar();

  bool drawnLineMoved_ = false;  // by the mouse since the last press
  TXAxis crossAxis_ = TXAxis::Bars;  // what the cross-hair was placed on
  // A K-line cross-hair out of sight until the bars of an instrument not shown before come
  // in, to stand on its date there as on the bars at hand.
  bool crossAwaitsBars_ = false;
  bool stale_ = false;
  bool settledLastBar_ = false;
  // What the last whole K-line calculation left for a last-bar update; null when the
  // lines changed since in some other way.
  std::unique_ptr<TLastBarResume> lastBar_;
  // The recorded fields of the bars before the last (valid while lastBar_ is set); the
  // storage outlives lastBar_, to be filled again by the next calculation.
  std::vector<int32_t> earlierFields_;
  bool inCalc_ = false;  // the calculation's own changes of the lines
  std::vector<std::pair<int32_t, std::function<void()>>> freeNotifications_;
  int32_t nextFreeTicket_ = 0;
  std::vector<TDrawnLineRecord> hiddenDrawnLines_;
  std::filesystem::path hiddenDrawnLinesFile_;  // the file they came from
  // The drawn-line file as last read, with its stamp then: every K-line calculation
  // looks for the chart's drawn lines, and the file is read again only when it changed.
  std::optional<std::string> ReadDrawnLinesFile(const std::filesystem::path& file);
  std::filesystem::path drawnLinesRead_;
  std::optional<platform::TFileStamp> drawnLinesStamp_;
  std::optional<std::string> drawnLinesBytes_;
};

// A pointer to a chart that the chart clears when it goes first; the watch takes its
// notification back when it is reset or goes itself.
class TChartWatch {
 public:
  TChartWatch() = default;
  ~TChartWatch() { Reset(); }
  TChartWatch(const TChartWatch&) = delete;
  TChartWatch& operator=(const TChartWatch&) = delete;
  // Watches `chart` (null: none); `gone` runs when the chart is destroyed while watched.
  void Reset(TEasyGraph* chart = nullptr, std::function<void()> gone = {});
  TEasyGraph* Chart() const { return chart_; }

 private:
  TEasyGraph* chart_ = nullptr;
  int32_t ticket_ = -1;
};

}  // namespace qerno::charts
