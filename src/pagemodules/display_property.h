#pragma once
// 显示属性 (TfrmDispProperty): edits the look of one quote table live while the dialog is
// open. Each change goes to the table at once; leaving without saving puts back what the
// table showed when the dialog opened.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qerno::pagemodules {

inline constexpr char kSaveQuestion[] = "需要保存设置吗？";
// Sizes the grid can draw with: a row or column of 0 pixels would divide the row
// arithmetic by zero, and beyond a screen a size is a typing slip.
inline constexpr int32_t kMinDisplaySize = 1;
inline constexpr int32_t kMaxDisplaySize = 999;

// The colour boxes and clickable colour labels by their Tag.
enum TDisplayColor : int {
  kFixedColorTag = 1,     // 抬头颜色
  kBackColorTag = 2,      // 背景颜色
  kSelectedColorTag = 3,  // 选中颜色
  kNetLineColorTag = 4,   // 网格颜色
  kNewQuoteColorTag = 5,  // 新行情颜色
  kFontColorTag = 6,      // 字体颜色
};

// The colour a clickable label picks, by its caption: each colour label edits its own
// colour, and the font-name label is no colour label at all. 0 for no colour.
int LabelColorTag(std::string_view caption);

struct TDisplayProperties {
  int32_t FontSize = 9;
  int32_t RowHeight = 24;
  int32_t ColWidth = 64;
  int32_t GridLineType = 4;  // 1..4, shown as 0..3
  int32_t ScrollBars = 3;    // 0 none, 1 horizontal, 2 vertical, 3 both
  uint32_t FixedColor = 0;
  uint32_t Color = 0;
  uint32_t SelectedRowColor = 0;
  uint32_t NetLineColor = 0;
  uint32_t MewMarketcolor = 0;
  uint32_t RawFontColor = 0;
  std::string FontName;
  bool MixDisp = false;
  bool HideSelect = false;
  bool operator==(const TDisplayProperties&) const = default;
};

// The quote table the dialog edits.
class TDisplayTarget {
 public:
  virtual ~TDisplayTarget() = default;
  virtual TDisplayProperties Read() const = 0;
  // Shows the properties (the grid re-applies its mode and repaints).
  virtual void Apply(const TDisplayProperties& properties) = 0;
};

// A size typed into one of the three edits; nullopt when it is no usable size.
std::optional<int32_t> ParseDisplaySize(std::string_view text);

class TDispPropertyModel {
 public:
  // FormActivate: reads the table, keeps it to put back, disables 保存.
  void Activate(TDisplayTarget& target);
  bool Active() const { return target_ != nullptr; }
  bool SaveEnabled() const { return saveEnabled_; }
  const TDisplayProperties& Shown() const { return shown_; }

  // The change handlers; each enables 保存, even when the text changed nothing.
  void SetFontSizeText(std::string_view text);
  void SetRowHeightText(std::string_view text);
  void SetColWidthText(std::string_view text);
  void SetGridLineIndex(int index);   // 0..3
  void SetScrollBarIndex(int index);  // 0..3; -1 (no selection) keeps the setting
  void SetColor(int tag, uint32_t color);
  void SetFontName(const std::string& name);
  void SetMixDisp(bool on);
  void SetHideSelect(bool on);

  // 保存: the dialog closes with OK.
  void Save() { saveEnabled_ = false; }
  // The dialog closes: `accepted` when by 保存. With unsaved changes `askSave` is asked;
  // Yes stores them as 保存 does. Otherwise the table gets back what it showed at the
  // opening. true when the caller must store the settings.
  template <typename Ask>
  bool Close(bool accepted, Ask&& askSave) {
    if (!target_) return false;
    bool store = accepted;
    if (!accepted && saveEnabled_ && askSave(std::string(kSaveQuestion))) {
      Save();
      store = true;
    }
    if (!store && !(shown_ == snapshot_)) {
      shown_ = snapshot_;
      target_->Apply(shown_);
    }
    target_ = nullptr;
    saveEnabled_ = false;
    return store;
  }

 private:
  void Changed();

  TDisplayTarget* target_ = nullptr;
  TDisplayProperties snapshot_;
  TDisplayProperties shown_;
  bool saveEnabled_ = false;
};

}  // namespace qerno::pagemodules
