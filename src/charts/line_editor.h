#pragma once
// The line editor's model ("线型调整", the view is TfrmLines): the lines of a K-line
// chart (colour, draw style, mark, definition, parameters), the chart's indicator sets,
// and the indicator definitions themselves. It edits the live chart.
// GUI thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "charts/easy_graph.h"
#include "charts/indicator_set.h"
#include "quotechannel/store/indicator_def.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::charts {

// Items of "画图方式": item i is draw style i.
inline constexpr int kDrawStyleItems = 11;
// Items of the Field boxes of slots X .. C: item i is Field code i.
inline constexpr int kFieldItems = 9;
// Function numbers are definition index + 100.
inline constexpr int32_t kFirstFunctionNumber = 100;
inline constexpr int32_t kLastFunctionNumber = kFirstFunctionNumber + channel::kIndicatorCount - 1;
// What a definition's description and formula keep of their text: the bytes of GBK before
// the closing NUL of their fields.
inline constexpr size_t kDescriptionBytes = sizeof(channel::TIndicatorDef::Description) - 1;
inline constexpr size_t kFormulaBytes = sizeof(channel::TIndicatorDef::Formula) - 1;
// "函数表达式不能超过 255 字节": a formula longer than its field.
std::string FormulaTooLongText();
inline constexpr int kCmdSaveSpecialPage = -11;
inline constexpr char kShiftedParam2Label[] = "上下偏移%(万分之1) ";
inline constexpr char kShiftedParam3Label[] = "左右位移数(负左正右) ";
inline constexpr char kParam2Label[] = "参数2  ";
inline constexpr char kParam3Label[] = "参数3  ";

// The controls of the group "修改参数" for the selected line.
struct TLineControls {
  uint32_t Color = 0;
  int DrawStyle = -1;
  std::string Mark;
  int DefIndex = -1;
  int32_t P1 = 0, P2 = 0, P3 = 0;
  std::string Param2Label = kParam2Label;
  std::string Param3Label = kParam3Label;
};

// The page "函数与算法": one definition as the controls show it.
struct TDefinitionForm {
  std::string Name = "内部";
  std::string Description;
  std::string Formula;
  std::string FunctionNumber;
  std::array<channel::TIndicatorSlot, 6> Slots{};
};

// A legend row of a line: "K线" for candles, else the definition's name and parameters.
std::string LegendCaption(const TPoints& line);

class TLinesEditor {
 public:
  TLinesEditor();

  // Opening for `chart`, with the other K-line charts of the page on further tabs.
  void Open(TEasyGraph& chart, const std::vector<TEasyGraph*>& otherCharts);
  // The K-line charts on the current page now; a tab's chart that is no longer among
  // them is not bound.
  std::function<std::vector<TEasyGraph*>()> PageCharts;
  // Switching the chart tab; false when its chart is gone.
  bool SelectChartTab(int tab);
  std::vector<TEasyGraph*> EditCharts;  // null where a chart went since
  TEasyGraph* Chart() const { return chart_; }

  std::string Caption;
  std::vector<std::string> DefinitionNames;  // item i = definition i
  std::vector<std::string> SetNames;         // "指标\*.zb", sorted
  std::string SetNameText;                   // comboxZBName's text
  bool MainPic = false, AcceptKeyBoard = false, FixedDisplay = false;

  std::vector<std::string> LegendRows() const;
  int SelectedRow = -1;
  TLineControls Controls;
  // A row clicked: the controls show its line (EGLegendList1Click).
  void SelectRow(int row);
  // Changes of the controls, applied to the selected line at once.
  void SetColor(uint32_t color);
  void SetDrawStyle(int style);
  void SetMark(std::string_view text);
  // A new definition for the line; the chart recalculates (an error when a formula fails).
  std::optional<std::string> SetDrawFunc(int defIndex);
  void SetParams(int32_t p1, int32_t p2, int32_t p3);
  // "修改": the chart recalculates.
  std::optional<std::string> Modify();
  // "添加": a line of the chosen definition and style with the parameters shown; refused
  // (false) without a definition or a style.
  bool AddLine();
  // "删除": the selected line goes.
  void DeleteLine();
  // "主图" (0), "响应键盘" (1), "固定显示" (4).
  void SetSwitch(int tag, bool on);

  // "取出" or a set picked from the list: the chart shows that set.
  std::optional<std::string> LoadSet(std::string_view name);
  // "新增": a new set name, offered and chosen; refused when it is no safe file name.
  bool AddSetName(std::string_view name);
  // "保存为公用指标": the chart's set lines into "指标\<name>.zb" (the buffer keeps the
  // entries of earlier, longer saves after Count) and their visibility into
  // "<name>.Visible". The error text, or nullopt when both were written.
  std::optional<std::string> SaveSharedSet();
  // "绑定为专用页面指标".
  void SaveSpecialPage();
  TIndicatorSetFile SetBuffer{};

  // The names of the definitions and the stored sets, anew.
  void FillIndicatorLists();
  // A definition double-clicked on "函数与算法".
  void ShowDefinition(int defIndex);
  TDefinitionForm Definition;
  // "保存公式": into the definition the function number names; the error text (a number
  // that is none or outside 100 .. 355, a formula longer than its field), else nullopt.
  // Name and description are cut to their fields.
  std::optional<std::string> SaveDefinition();
  // Whether a typed function number may stand (digits, at most 355).
  static bool FunctionNumberAcceptable(std::string_view text);

  std::function<void(int command, const channel::TQuoteUpdateItem* item)> OnMainCommand;
  std::mt19937 Random{std::random_device{}()};

 private:
  void Bind(TEasyGraph& chart);
  TPoints* SelectedLine();

  // Charts freed under the dialog (a page rebuilt) are let go of.
  TEasyGraph* chart_ = nullptr;
  TChartWatch chartWatch_;
  std::vector<std::unique_ptr<TChartWatch>> editWatches_;
};

}  // namespace qerno::charts
