/*
 * Backs a dialog that edits three integer parameters on each line of a chart and writes the
 * chart's line set to disk. Open stores the Series positions of the lines the user did not draw,
 * and SelectLine copies one line's parameters into text boxes. Apply parses those boxes, stores
 * them in the selected line and recalculates the chart, while Save writes the file. Selection goes
 * through SelectedPoints, which returns null once the chart or the line is gone.
 */
#include "charts/param_editor.h"

#include <charconv>
#include <exception>
#include <filesystem>

#include "charts/easy_graph.h"
#include "charts/my_parser.h"
#include "quotechannel/store/indicator_def.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::charts {

namespace ch = qerno::channel;

namespace {
constexpr char kSetExtension[] = ".zb";
constexpr int kMaxParamLines = 3;
}  // namespace

std::string LineDefinitionName(int32_t defIndex) {
  if (defIndex < 0 || defIndex >= ch::kIndicatorCount) return {};
  return std::string(ch::TrimText(DefinitionName(ch::IndicatorDefs[static_cast<size_t>(defIndex)])));
}

std::optional<int32_t> ParseIntegerText(std::string_view text) {
  text = ch::TrimText(text);
  // from_chars accepts a minus sign but no plus, so "+12" is cut to "12" here, and a lone "+"
  // becomes empty and is refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing "12a" succeeds but stops at the "a", so the end pointer must be checked too; a number
  // beyond 32 bits sets ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string NotAnIntegerMessage(std::string_view text) {
  return "'" + std::string(text) + "' 不是有效的整数";
}

std::vector<int> IndicatorLineIndexes(const TEasyGraph& chart) {
  std::vector<int> out;
  for (int i = 0; i < chart.Series.Count(); ++i) {
    // Positions in Series are kept, not a new numbering: with a drawn line at 1 of three, the
    // result is {0, 2}.
    if (chart.Series.GetItem(i).DrawStyle() != kDrawStyleDrawnLine) out.push_back(i);
  }
  return out;
}

std::optional<std::string> SetFileOf(const TEasyGraph& chart) {
  if (!IsSafeSetName(chart.SetName)) return std::nullopt;
  if (chart.KLineMode == 1) {
    // A set bound to the page is saved to the page, not over the shared set of that name.
    if (auto own = LayoutSetPath(chart.LayoutFolder, chart.SetName, kSetExtension)) {
      std::error_code ec;
      // With the error_code overload a failed lookup counts as no file instead of throwing, and
      // the shared path is tried next.
      if (std::filesystem::is_regular_file(*own, ec)) return own->string();
    }
  }
  if (auto shared = SharedSetPath(chart.SetName, kSetExtension)) return shared->string();
  return std::nullopt;
}

bool SaveChartSet(const TEasyGraph& chart) {
  const auto file = SetFileOf(chart);
  if (!file) return false;
  const std::vector<TIndicatorLine> all = chart.IndicatorLines();
  std::vector<TIndicatorLine> lines;
  // This needs IndicatorLines to hold one entry per Series line, in the same order.
  for (int i : IndicatorLineIndexes(chart)) lines.push_back(all[static_cast<size_t>(i)]);
  return WriteIndicatorSetFile(*file, lines);
}

bool TParamEditor::Offered(const TEasyGraph& chart) {
  const size_t n = IndicatorLineIndexes(chart).size();
  return n >= 1 && n <= kMaxParamLines;
}

bool TParamEditor::Open(TEasyGraph& chart) {
  if (!Offered(chart)) return false;
  ParamChart = &chart;
  // Clearing these makes SelectedPoints return null, so a later Apply changes nothing, and Save
  // stops at its null check.
  chartWatch_.Reset(&chart, [this] {
    ParamChart = nullptr;
    lines_.clear();
    Selected = -1;
  });
  IndicatorName = chart.SetName;
  lines_ = IndicatorLineIndexes(chart);
  LineNames.clear();
  for (size_t i = 0; i < lines_.size(); ++i) {
    LineNames.push_back("线" + std::to_string(i + 1) + ":" + LineDefinitionName(chart.Series.GetItem(lines_[i]).DefIndex()));
  }
  SelectLine(0);
  return true;
}

TPoints* TParamEditor::SelectedPoints() {
  if (ParamChart == nullptr || Selected < 0 || Selected >= static_cast<int>(lines_.size())) return nullptr;
  const int index = lines_[static_cast<size_t>(Selected)];
  if (index >= ParamChart->Series.Count()) return nullptr;
  return &ParamChart->Series.GetItem(index);
}

void TParamEditor::SelectLine(int i) {
  if (i < 0 || i >= static_cast<int>(lines_.size())) return;
  Selected = i;
  const TPoints* line = SelectedPoints();
  if (line == nullptr) return;
  ParamTexts = {std::to_string(line->P1), std::to_string(line->P2), std::to_string(line->P3)};
}

std::optional<std::string> TParamEditor::Apply() {
  TPoints* line = SelectedPoints();
  if (line == nullptr) return std::nullopt;
  // Values are collected first, so a bad third box leaves the line's P1 and P2 untouched.
  std::array<int32_t, 3> values{};
  for (size_t k = 0; k < values.size(); ++k) {
    const auto value = ParseIntegerText(ParamTexts[k]);
    if (!value) return NotAnIntegerMessage(ParamTexts[k]);
    values[k] = *value;
  }
  line->P1 = values[0];
  line->P2 = values[1];
  line->P3 = values[2];
  try {
    ParamChart->Recalculate(ParamChart->DispType);
  } catch (const std::exception& e) {
    // The line keeps the new parameters even though the recalculation threw.
    return std::string(e.what());  // a definition that does not parse with these values
  }
  return std::nullopt;
}

void TParamEditor::Save() {
  if (ParamChart == nullptr || LineNames.empty() || IndicatorName.empty()) return;
  SaveChartSet(*ParamChart);
}

}  // namespace qerno::charts
