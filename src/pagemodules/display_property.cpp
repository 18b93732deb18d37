/*
 * Lets a quote table follow each edit of its look at once. Activate takes what the table shows as
 * both snapshot and working copy; the setters alter the working copy and hand it to the table, and
 * Close in the header puts the snapshot back unless the edits are kept. Activate has to come
 * first, because without a target the setters return at once.
 */
#include "pagemodules/display_property.h"

#include <charconv>

namespace qerno::pagemodules {

int LabelColorTag(std::string_view caption) {
  if (caption == "抬头颜色") return kFixedColorTag;
  if (caption == "背景颜色") return kBackColorTag;
  if (caption == "选中颜色") return kSelectedColorTag;
  if (caption == "网格颜色") return kNetLineColorTag;
  if (caption == "新行情颜色") return kNewQuoteColorTag;
  if (caption == "字体颜色") return kFontColorTag;
  return 0;
}

std::optional<int32_t> ParseDisplaySize(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes neither blanks nor a plus sign and stops at the first other character, so the
  // end is compared too: "24" gives 24, while "24px" and "+24" give nullopt.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < kMinDisplaySize || value > kMaxDisplaySize) return std::nullopt;
  return value;
}

void TDispPropertyModel::Activate(TDisplayTarget& target) {
  target_ = &target;
  snapshot_ = target.Read();
  shown_ = snapshot_;
  saveEnabled_ = false;
}

// Callers check target_ first. The table gets the whole working copy, not just the altered field.
void TDispPropertyModel::Changed() {
  saveEnabled_ = true;
  target_->Apply(shown_);
}

void TDispPropertyModel::SetFontSizeText(std::string_view text) {
  if (!target_) return;
  // Unusable text keeps the former size, yet Changed still runs and enables saving.
  if (auto size = ParseDisplaySize(text)) shown_.FontSize = *size;
  Changed();
}

void TDispPropertyModel::SetRowHeightText(std::string_view text) {
  if (!target_) return;
  if (auto size = ParseDisplaySize(text)) shown_.RowHeight = *size;
  Changed();
}

void TDispPropertyModel::SetColWidthText(std::string_view text) {
  if (!target_) return;
  if (auto size = ParseDisplaySize(text)) shown_.ColWidth = *size;
  Changed();
}

void TDispPropertyModel::SetGridLineIndex(int index) {
  if (!target_ || index < 0 || index > 3) return;
  // The list counts from 0 and the property from 1: index 2 stores 3.
  shown_.GridLineType = index + 1;
  Changed();
}

void TDispPropertyModel::SetScrollBarIndex(int index) {
  if (!target_ || index < 0 || index > 3) return;
  shown_.ScrollBars = index;
  Changed();
}

void TDispPropertyModel::SetColor(int tag, uint32_t color) {
  if (!target_) return;
  switch (tag) {
    case kFixedColorTag: shown_.FixedColor = color; break;
    case kBackColorTag: shown_.Color = color; break;
    case kSelectedColorTag: shown_.SelectedRowColor = color; break;
    case kNetLineColorTag: shown_.NetLineColor = color; break;
    case kNewQuoteColorTag: shown_.MewMarketcolor = color; break;
    case kFontColorTag: shown_.RawFontColor = color; break;
    // An unknown tag, such as the 0 of LabelColorTag, leaves before Changed, so saving is not
    // enabled by it.
    default: return;
  }
  Changed();
}

void TDispPropertyModel::SetFontName(const std::string& name) {
  if (!target_ || name.empty()) return;
  shown_.FontName = name;
  Changed();
}

void TDispPropertyModel::SetMixDisp(bool on) {
  if (!target_) return;
  shown_.MixDisp = on;
  Changed();
}

void TDispPropertyModel::SetHideSelect(bool on) {
  if (!target_) return;
  shown_.HideSelect = on;
  Changed();
}

}  // namespace qerno::pagemodules
