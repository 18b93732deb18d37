#pragma once
// The pop-up menu of the K-line charts (popmnGraph): display switches, zoom, saving, the
// period and indicator choice, the analysis range and view combinations, data refresh and
// the chart dialogs. The commands act on the chart the menu was opened on
// (TfrmMain::PopupComponent), set the switches the charts share and tell the page.
// The decisions that need no widgets are free functions, tested on their own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "charts/chart_view.h"
#include "quotechannel/store/kline_records.h"

class QAction;
class QMenu;

namespace qerno::mainwin {

class TfrmMain;
class TChartModule;
class TMyPanel;
class TPageSystem;

// ---- 区域统计 ---------------------------------------------------------------------------

enum class TAreaStatsOutcome { kNoBars, kNoStart, kShown };
struct TAreaStats {
  TAreaStatsOutcome Outcome = TAreaStatsOutcome::kNoBars;
  std::string Text;  // kShown: the box text; kNoStart: the message
};
// The bars from the one keyed `start` to the one keyed `end` (the last bar when none is),
// the walk stopping after the end bar. Bars without a settlement get one stored, from the
// close or the middle of high and low as `closeFirst` ([System] AVPriceMathMod_TN) says.
TAreaStats AreaStatistics(std::vector<channel::TBarRecord>& bars, int32_t start, int32_t end, bool closeFirst,
                          int32_t codeIndex);

// ---- 指定数量 and 价格换算 --------------------------------------------------------------

inline constexpr int32_t kDefaultBarCount = 100;
// The count an answer of the bar-count box asks for: cancelled (nullopt) 100; a number
// limited to 1 .. the bars a chart holds; nullopt for anything that is no number.
std::optional<int32_t> BarCountOfAnswer(const std::optional<std::string>& answer);
// The view 指定数量 prepares: the chart's view with the last `count` bars and two slots.
charts::TViewRect PresetViewFor(const charts::TViewRect& view, int32_t lastBarCount, int32_t count);

inline constexpr double kMinPriceRate = 1e-6;
inline constexpr double kMaxPriceRate = 1e6;
// The rate of 价格换算: cancelled 1; a number between the limits; nullopt for anything
// else (no number, zero, negative, too small or too large to show prices by).
std::optional<double> PriceRateOfAnswer(const std::optional<std::string>& answer);

// ---- 存成文件 -------------------------------------------------------------------------

// The file name the save dialog suggests: instrument name, "-", the period's caption of
// `periodKind` (0..7), without extension; "picture" when that could not name one file.
std::string ChartPictureBaseName(const std::string& instrumentName, int32_t periodKind);

// ---- 视图组合 -------------------------------------------------------------------------

// The indicator set of the i-th chart of a view combination (1..7).
const char* ViewCombinationSet(int i);
// Replaces the container of the page's main chart by n charts (1..7), one per panel, the
// first filling the rest; false when the page has no such container. The container is the
// parent of the main chart's panel, and only ever the page or a panel inside it.
// `pageArea`: where the current page lies on screen (the container's height comes from it).
struct TViewCombination {
  int Count = 1;  // 1..7
  uint8_t PeriodType = 0;
  int32_t PeriodLength = 0;
  int32_t CodeIndex = -1;
};
bool BuildViewCombination(TPageSystem& pages, const TViewCombination& plan, int32_t pageWidth, int32_t pageHeight);

// ---- the menu --------------------------------------------------------------------------

class TChartPopup {
 public:
  explicit TChartPopup(TfrmMain& main);

  // Fills popmnGraph with its items in order (the web links of "附加" follow later).
  void Build(QMenu& menu);
  // OnPopup, before the menu opens.
  void popmnGraphPopup();
  QAction* Item(const std::string& name) const;

  // The chart the menu was opened on; null when the menu was opened on no chart.
  TChartModule* PopupChart() const;

  // The commands.
  void N_KLinex1x2stopClick();  // 锁定座标, also a K-line chart's double click
  void K9Click();               // K线图颠倒显示
  void N145Click();             // 左右坐标转换
  void N156Click();             // 左右坐标都显示
  void K_Show_AllKlineClick();  // 显示所有K线
  void N155Click();             // 区域统计
  void N91Click();              // 缩小
  void N92Click();              // 放大
  void N89Click();              // 局部放大
  void N150Click();             // 固定
  void N80Click();              // 水平线切换
  void N86Click(int tag);       // 背景 1..7
  void N35Click(int tag);       // 存成文件 1 jpg, 2 bmp, 3 wide jpg
  void N65Click();              // 价格换算
  void N216Click();             // 指定数量
  void N217Click();             // 指定开始日期
  void N_SelfShowKlineNumRunClick();
  void N_ZH4Click(int tag);     // 视图组合
  void mnRefreshDataClick();
  void mnRefreshData_AllClick();
  void N23Click();              // 快速刷新数据
  void N204Click();             // 技术参数修改
  void N9Click();               // 调整属性

  // "显示所有K线"; the charts have no use for it yet.
  bool ShowAllBars = false;
  // Set while 请求完整数据 runs (the instrument's CompleteDataRunning follows it).
  bool CompleteDataMark() const;

  // What the commands ask of the user; the defaults show the program's dialogs.
  std::function<std::optional<std::string>(const std::string& title, const std::string& prompt,
                                            const std::string& def)>
      AskText;
  // 区域统计's two days as yyyymmdd; nullopt when not confirmed.
  std::function<std::optional<std::pair<int32_t, int32_t>>()> AskDateSpan;
  // 指定开始日期's day as yyyymmdd.
  std::function<std::optional<int32_t>()> AskDate;
  // A colour (0x00BBGGRR) for the background commands; nullopt when cancelled.
  std::function<std::optional<uint32_t>()> AskColour;
  // A background picture; empty when cancelled.
  std::function<std::string()> AskBackgroundPicture;
  // The picture file to save to (suggested path, extension); empty when cancelled.
  std::function<std::filesystem::path(const std::filesystem::path& suggested, const std::string& extension)>
      AskPictureFile;

 private:
  QAction* Add(QMenu& menu, const char* name, const char* caption, int tag, bool hidden,
               std::function<void()> handler);
  void Broadcast(TMyPanel* root, int command, int32_t code, uint16_t field);
  void Message(const std::string& title, const std::string& text);
  // Makes the chart's instrument current and reloads the page's charts.
  void RefreshChartData(TChartModule& chart);

  TfrmMain& main_;
  QMenu* menu_ = nullptr;
};

}  // namespace qerno::mainwin
