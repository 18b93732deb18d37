#pragma once
// The parameter dialog's model ("技术参数调整", the view is TfrmParam): the three
// parameters of each line of a chart of one to three indicator lines.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charts/easy_graph.h"

namespace qerno::charts {

// The name of a line's definition for captions: the first 40 bytes of its Name, trimmed;
// empty for an index outside the table.
std::string LineDefinitionName(int32_t defIndex);
// An integer typed by the user: decimal, optional sign, blanks around it; nullopt for
// anything else and for values outside 32 bits.
std::optional<int32_t> ParseIntegerText(std::string_view text);
// The conversion error shown for a text that is no integer.
std::string NotAnIntegerMessage(std::string_view text);
// Lines of a set (the chart's lines without the ones the user drew).
std::vector<int> IndicatorLineIndexes(const TEasyGraph& chart);
// The file a chart's set is saved to: the page's own file when the set was loaded from
// one, else "指标\" + SetName + ".zb"; nullopt for a set name that is no safe file name.
std::optional<std::string> SetFileOf(const TEasyGraph& chart);
// Writes the chart's set lines there (7,172 bytes); false when refused or not written.
bool SaveChartSet(const TEasyGraph& chart);

class TParamEditor {
 public:
  // Offered only for a chart of one to three indicator lines.
  static bool Offered(const TEasyGraph& chart);
  // Binds the dialog to a chart and shows line 1's parameters; false when not offered.
  bool Open(TEasyGraph& chart);

  TEasyGraph* ParamChart = nullptr;
  std::string IndicatorName;           // "指标名称"
  std::vector<std::string> LineNames;  // "线1:MA", ...
  int Selected = -1;
  std::array<std::string, 3> ParamTexts;  // "参数一" .. "参数三"

  // ComboBox_LineNameChange: the boxes show the parameters of line i.
  void SelectLine(int i);
  // "修改": the three boxes must all be integers before any is stored; then the chart
  // recalculates. The error for the first box that is not one (or of a formula that
  // the new values make fail), else nullopt.
  std::optional<std::string> Apply();
  // "保存": the set is written where it came from; failures are not reported.
  void Save();

 private:
  TPoints* SelectedPoints();
  std::vector<int> lines_;  // Series index of each listed line
  TChartWatch chartWatch_;  // a page rebuilt under the dialog takes its chart away
};

}  // namespace qerno::charts
