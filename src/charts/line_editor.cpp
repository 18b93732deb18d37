/*
 * Keeps the state and carries out the actions of the dialog for a chart's lines: choosing a line,
 * changing its look, definition and parameters, loading and saving line sets, and editing the
 * table of indicator definitions. Bind attaches the editor to one chart, and SelectedRow is an
 * index into that chart's Series. The line setters update Controls first and then the selected
 * line if there is one, so Controls can also prepare a line for AddLine. Watches null the stored
 * chart pointers when a chart goes, which is why methods test chart_ first. Definition edits
 * change the shared table ch::IndicatorDefs, not a chart.
 */
#include "charts/line_editor.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "charts/chart_title.h"
#include "charts/easy_graph.h"
#include "charts/my_parser.h"
#include "charts/param_editor.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/text_codec.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::charts {

namespace ch = qerno::channel;

namespace {

constexpr char kSetMask[] = "指标\\*.zb";
constexpr char kSetExtension[] = ".zb";
constexpr char kVisibleExtension[] = ".Visible";
constexpr int kCandleStyle = 4;

// A table slot with an empty name counts as unused, even though its index is in range.
bool IsDefinition(int defIndex) {
  return defIndex >= 0 && defIndex < ch::kIndicatorCount && !LineDefinitionName(defIndex).empty();
}

// The code is a fixed-width GBK field: it is converted to UTF-8 before trimming. An invalid index
// gives an empty text.
std::string CodeText(int codeIndex) {
  if (!ch::IsValidCodeIndex(codeIndex)) return {};
  const auto& code = ch::CodeTable[static_cast<size_t>(codeIndex)].Code;
  return std::string(ch::TrimText(platform::GbkToUtf8(platform::FixedField(code, sizeof code))));
}

}  // namespace

// A definition named MA with parameters 5, 10 and 0 reads "MA(5,10,0)". Candles get a fixed
// caption without parameters.
std::string LegendCaption(const TPoints& line) {
  if (line.DrawStyle() == kCandleStyle) return "K线";
  return LineDefinitionName(line.DefIndex()) + "(" + std::to_string(line.P1) + "," + std::to_string(line.P2) + "," +
         std::to_string(line.P3) + ")";
}

TLinesEditor::TLinesEditor() { DefinitionNames.resize(ch::kIndicatorCount); }

// The given chart takes tab 0 whatever its KLineMode. The others join only when they are in
// KLineMode 1, and a null or repeated mention of the first chart is skipped.
void TLinesEditor::Open(TEasyGraph& chart, const std::vector<TEasyGraph*>& otherCharts) {
  EditCharts.clear();
  EditCharts.push_back(&chart);
  for (TEasyGraph* other : otherCharts) {
    if (other != nullptr && other != &chart && other->KLineMode == 1) EditCharts.push_back(other);
  }
  editWatches_.clear();
  for (size_t i = 0; i < EditCharts.size(); ++i) {
    editWatches_.push_back(std::make_unique<TChartWatch>());
    // The slot is nulled and not erased, so the remaining tabs keep their numbers and the indexes
    // captured by the other callbacks stay right.
    editWatches_.back()->Reset(EditCharts[i], [this, i] { EditCharts[i] = nullptr; });
  }
  Bind(chart);
}

void TLinesEditor::Bind(TEasyGraph& chart) {
  chart_ = &chart;
  chartWatch_.Reset(&chart, [this] {
    chart_ = nullptr;
    SelectedRow = -1;
  });
  Caption = InstrumentName(chart.CodeIndex) + "[" + CodeText(chart.CodeIndex) + "]属性";
  FillIndicatorLists();
  // Cleared before the preselection below, so a chart with fewer than two lines starts with no row
  // selected and default controls instead of those of the previous chart.
  SelectedRow = -1;
  Controls = {};
  if (chart.Series.Count() > 1) SelectRow(1);
  MainPic = chart.MainPic != 0;
  AcceptKeyBoard = chart.AcceptKeyBoard != 0;
  FixedDisplay = chart.FixedDisplay != 0;
  // Needs the SetNames filled by FillIndicatorLists above. A set name of the chart that is not
  // among them shows as empty.
  SetNameText = std::find(SetNames.begin(), SetNames.end(), chart.SetName) != SetNames.end() ? chart.SetName : "";
}

// False leaves the current binding as it is. Without a PageCharts callback the page counts as
// empty, so any tab is refused.
bool TLinesEditor::SelectChartTab(int tab) {
  if (tab < 0 || tab >= static_cast<int>(EditCharts.size())) return false;
  TEasyGraph* wanted = EditCharts[static_cast<size_t>(tab)];
  // The tabs were made when the dialog opened: a chart of a page rebuilt since is gone.
  const std::vector<TEasyGraph*> onPage = PageCharts ? PageCharts() : std::vector<TEasyGraph*>{};
  if (wanted == nullptr || std::find(onPage.begin(), onPage.end(), wanted) == onPage.end() || wanted->KLineMode != 1) {
    return false;
  }
  Bind(*wanted);
  return true;
}

std::vector<std::string> TLinesEditor::LegendRows() const {
  std::vector<std::string> rows;
  if (chart_ == nullptr) return rows;
  for (int i = 0; i < chart_->Series.Count(); ++i) rows.push_back(LegendCaption(chart_->Series.GetItem(i)));
  return rows;
}

// Looked up anew on each call, so a row left over after the Series became shorter gives null and
// not an access past its end.
TPoints* TLinesEditor::SelectedLine() {
  if (chart_ == nullptr || SelectedRow < 0 || SelectedRow >= chart_->Series.Count()) return nullptr;
  return &chart_->Series.GetItem(SelectedRow);
}

void TLinesEditor::SelectRow(int row) {
  if (chart_ == nullptr || row < 0 || row >= chart_->Series.Count()) return;
  SelectedRow = row;
  const TPoints& line = chart_->Series.GetItem(row);
  Controls.Color = line.Color();
  // A style beyond the selectable ones shows as -1, which AddLine refuses.
  Controls.DrawStyle = line.DrawStyle() < kDrawStyleItems ? line.DrawStyle() : -1;
  Controls.Mark = line.Mark() != 0 ? std::string(1, line.Mark()) : std::string();
  // A set file may name any definition; one outside the table shows none.
  Controls.DefIndex = line.DefIndex() >= 0 && line.DefIndex() < ch::kIndicatorCount ? line.DefIndex() : -1;
  Controls.P1 = line.P1;
  Controls.P2 = line.P2;
  Controls.P3 = line.P3;
  // One definition has its own labels for the second and third parameters; SetDrawFunc makes the
  // same switch.
  const bool shifted = Controls.DefIndex == kShiftedLineDef;
  Controls.Param2Label = shifted ? kShiftedParam2Label : kParam2Label;
  Controls.Param3Label = shifted ? kShiftedParam3Label : kParam3Label;
}

void TLinesEditor::SetColor(uint32_t color) {
  Controls.Color = color;
  if (TPoints* line = SelectedLine()) line->SetColor(color);
}

void TLinesEditor::SetDrawStyle(int style) {
  if (style < 0 || style >= kDrawStyleItems) return;
  Controls.DrawStyle = style;
  if (TPoints* line = SelectedLine()) line->SetDrawStyle(static_cast<uint8_t>(style));
}

void TLinesEditor::SetMark(std::string_view text) {
  Controls.Mark = std::string(text);
  // The mark is one byte: a single letter, digit or sign; anything else is no mark.
  const char mark = text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80 ? text[0] : 0;
  if (TPoints* line = SelectedLine()) line->SetMark(mark);
}

// A returned text is the error of the recalculation, and the line keeps the new definition even
// then. No value means success, but also an index outside the table or no selected line.
std::optional<std::string> TLinesEditor::SetDrawFunc(int defIndex) {
  if (defIndex < 0 || defIndex >= ch::kIndicatorCount) return std::nullopt;
  Controls.DefIndex = defIndex;
  const bool shifted = defIndex == kShiftedLineDef;
  Controls.Param2Label = shifted ? kShiftedParam2Label : kParam2Label;
  Controls.Param3Label = shifted ? kShiftedParam3Label : kParam3Label;
  TPoints* line = SelectedLine();
  if (line == nullptr) return std::nullopt;
  line->SetDefIndex(defIndex);
  return Modify();
}

// Stores the numbers without calculating; Modify has to follow for the line's values to be
// computed from them.
void TLinesEditor::SetParams(int32_t p1, int32_t p2, int32_t p3) {
  Controls.P1 = p1;
  Controls.P2 = p2;
  Controls.P3 = p3;
  if (TPoints* line = SelectedLine()) {
    line->P1 = p1;
    line->P2 = p2;
    line->P3 = p3;
  }
}

// Turns a std::exception from the calculation into a text to show; exceptions of other types pass
// through to the caller.
std::optional<std::string> TLinesEditor::Modify() {
  if (chart_ == nullptr) return std::nullopt;
  try {
    chart_->Recalculate(chart_->DispType);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

bool TLinesEditor::AddLine() {
  // A line with no definition would be evaluated from outside the table.
  if (chart_ == nullptr || !IsDefinition(Controls.DefIndex) || Controls.DrawStyle < 0 || Controls.DrawStyle >= kDrawStyleItems) {
    return false;
  }
  TPoints& line = chart_->Series.Add();
  // The colour is drawn from the 24-bit range and not taken from Controls. Controls.Mark is not
  // carried over either.
  line.SetColor(std::uniform_int_distribution<uint32_t>(0, 0xFFFFFF)(Random));
  line.P1 = Controls.P1;
  line.P2 = Controls.P2;
  line.P3 = Controls.P3;
  line.SetDefIndex(Controls.DefIndex);
  line.SetDrawStyle(static_cast<uint8_t>(Controls.DrawStyle));
  SelectedRow = chart_->Series.Count() - 1;
  return true;
}

void TLinesEditor::DeleteLine() {
  if (SelectedLine() == nullptr) return;
  chart_->Series.Delete(SelectedRow);
  // The following lines move up by one, so a kept index would select a neighbour and a second call
  // would delete it.
  SelectedRow = -1;
}

void TLinesEditor::SetSwitch(int tag, bool on) {
  if (chart_ == nullptr) return;
  switch (tag) {
    case 0: MainPic = on; chart_->MainPic = on ? 1 : 0; break;
    case 1: AcceptKeyBoard = on; chart_->AcceptKeyBoard = on ? 1 : 0; break;
    case 4: FixedDisplay = on; chart_->FixedDisplay = on ? 1 : 0; break;
    // An unknown tag changes nothing and skips the repaint.
    default: return;
  }
  chart_->RepaintSeries();
}

std::optional<std::string> TLinesEditor::LoadSet(std::string_view name) {
  if (chart_ == nullptr) return std::nullopt;
  SetNameText = std::string(name);
  try {
    chart_->LoadIndicatorSet(name);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  // The old index would point into the newly loaded lines. After a failed load the selection
  // stays, while SetNameText already holds the requested name.
  SelectedRow = -1;
  return std::nullopt;
}

// Adds the name in memory only; SaveSharedSet writes the file. A name already listed is not added
// twice but still becomes the current one.
bool TLinesEditor::AddSetName(std::string_view name) {
  if (!IsSafeSetName(name)) return false;
  if (std::find(SetNames.begin(), SetNames.end(), name) == SetNames.end()) SetNames.emplace_back(name);
  SetNameText = std::string(name);
  return true;
}

std::optional<std::string> TLinesEditor::SaveSharedSet() {
  if (chart_ == nullptr) return std::nullopt;
  if (!IsSafeSetName(SetNameText)) return "指标名字不能作为文件名: " + SetNameText;
  // The set is the indicator lines; the lines the user drew are kept in their own files.
  const std::vector<int> indexes = IndicatorLineIndexes(*chart_);
  if (indexes.size() > static_cast<size_t>(kMaxSetLines)) return "一个指标组合最多 256 条线";
  SetBuffer.Count = static_cast<int32_t>(indexes.size());
  std::vector<bool> visible;
  // Entries are packed: if rows 0, 2 and 3 are the indicator lines, they fill entries 0, 1 and 2.
  // The visible list runs in the same order, so both files match by position.
  for (size_t i = 0; i < indexes.size(); ++i) {
    const TPoints& line = chart_->Series.GetItem(indexes[i]);
    TIndicatorLine& entry = SetBuffer.Lines[i];
    entry.Color = line.Color();
    entry.DrawStyle = line.DrawStyle();
    entry.DefIndex = line.DefIndex();
    entry.Mark = static_cast<uint8_t>(line.Mark());
    entry.P1 = line.P1;
    entry.P2 = line.P2;
    entry.P3 = line.P3;
    visible.push_back(line.Visible());
  }
  const auto file = SharedSetPath(SetNameText, kSetExtension);
  const auto visibleFile = SharedSetPath(SetNameText, kVisibleExtension);
  // Both paths are resolved before the first write, so a refused name leaves both files untouched.
  if (!file || !visibleFile) return "指标名字不能作为文件名: " + SetNameText;
  std::string bytes(sizeof SetBuffer, '\0');
  // The file is the raw image of the structure at full size whatever Count is, so changing the
  // layout of SetBuffer changes the file format.
  std::memcpy(bytes.data(), &SetBuffer, sizeof SetBuffer);
  if (!platform::WriteFileAtomic(*file, bytes)) return "不能写入 " + file->string();
  if (!WriteSetVisibility(*visibleFile, visible)) return "不能写入 " + visibleFile->string();
  ch::ListFileNames(kSetMask, &SetNames);
  return std::nullopt;
}

void TLinesEditor::SaveSpecialPage() {
  if (OnMainCommand) OnMainCommand(kCmdSaveSpecialPage, nullptr);
}

void TLinesEditor::FillIndicatorLists() {
  DefinitionNames.assign(ch::kIndicatorCount, std::string());
  // Unused slots keep their empty names, so a position in the list equals the definition index.
  for (int i = 0; i < ch::kIndicatorCount; ++i) DefinitionNames[static_cast<size_t>(i)] = LineDefinitionName(i);
  ch::ListFileNames(kSetMask, &SetNames);
}

// Fills the definition form and Controls only; the selected line keeps its own definition until
// SetDrawFunc is called.
void TLinesEditor::ShowDefinition(int defIndex) {
  if (defIndex < 0 || defIndex >= ch::kIndicatorCount) return;
  const ch::TIndicatorDef& def = ch::IndicatorDefs[static_cast<size_t>(defIndex)];
  Controls.DefIndex = defIndex;
  Definition.Name = DefinitionName(def);
  Definition.Description = platform::GbkToUtf8(platform::FixedField(def.Description, sizeof def.Description));
  Definition.Formula = platform::GbkToUtf8(DefinitionFormula(def));
  // The number shown is the table index plus kFirstFunctionNumber; SaveDefinition subtracts it
  // again.
  Definition.FunctionNumber = std::to_string(defIndex + kFirstFunctionNumber);
  std::copy(std::begin(def.Slots), std::end(def.Slots), Definition.Slots.begin());
}

bool TLinesEditor::FunctionNumberAcceptable(std::string_view text) {
  // At most three digits also keeps std::stoi within range. Leading zeros pass, and the lower
  // bound is checked only in SaveDefinition.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  return std::stoi(std::string(text)) <= kLastFunctionNumber;
}

std::string FormulaTooLongText() { return "函数表达式不能超过 " + std::to_string(kFormulaBytes) + " 字节"; }

std::optional<std::string> TLinesEditor::SaveDefinition() {
  const auto number = ParseIntegerText(Definition.FunctionNumber);
  if (!number) return NotAnIntegerMessage(Definition.FunctionNumber);
  // Only numbers of the table: others would write outside it.
  if (*number < kFirstFunctionNumber || *number > kLastFunctionNumber) {
    return "函数号必须在 " + std::to_string(kFirstFunctionNumber) + " 到 " + std::to_string(kLastFunctionNumber) + " 之间";
  }
  // The typed number picks the slot, not Controls.DefIndex, so showing one definition and saving
  // it under another number overwrites that other slot.
  ch::TIndicatorDef& def = ch::IndicatorDefs[static_cast<size_t>(*number - kFirstFunctionNumber)];
  // A formula cut short would compute something else: it must fit whole.
  const std::string formula = platform::Utf8ToGbk(Definition.Formula);
  // The limit counts GBK bytes, where a Chinese character takes two. Checking before the first
  // store leaves the slot unchanged when the formula is refused.
  if (formula.size() > kFormulaBytes) return FormulaTooLongText();
  // Name and description are cut to their fields on a character boundary, NUL kept.
  platform::StoreFixedField(def.Name, sizeof def.Name, platform::Utf8ToGbk(Definition.Name), true);
  platform::StoreFixedField(def.Description, sizeof def.Description, platform::Utf8ToGbk(Definition.Description), true);
  platform::StoreFixedField(def.Formula, sizeof def.Formula, formula, true);
  std::copy(Definition.Slots.begin(), Definition.Slots.end(), std::begin(def.Slots));
  // Refreshes the names, as the slot may have been renamed. The table changes in memory only, and
  // no chart is recalculated here.
  FillIndicatorLists();
  return std::nullopt;
}

}  // namespace qerno::charts
