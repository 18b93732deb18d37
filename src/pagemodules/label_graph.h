#pragma once
// The label board (TLabelGraph): the price board of one instrument, any of the 73 quote
// fields at places in two columns and up to five separator lines, from two small layout
// files per instrument family; live items redraw single cells. The layout is edited with
// the dialog (TLabelCfgModel) or on the board with Ctrl-clicks.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "pagemodules/base_graph.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/quote_fields.h"

namespace qerno::pagemodules {

using channel::TColor;

#pragma pack(push, 1)
// Where a field stands: x 10 (left column), 135 (right column), 0 (no column chosen) or
// -1 (hidden); y row * 20 + 18, or -1.
struct TLabelPlace {
  int32_t x;
  int32_t y;
};
#pragma pack(pop)
static_assert(sizeof(TLabelPlace) == 8);

inline constexpr int kLabelFieldCount = channel::kQuoteFieldCount;  // 73
inline constexpr int kLabelLineCount = 6;                           // lines 1..5 and one kept value
inline constexpr size_t kLabelCfgBytes = kLabelFieldCount * sizeof(TLabelPlace);  // 584
inline constexpr size_t kOldLabelCfgBytes = 320;                                  // fields 0..39
inline constexpr size_t kLabelLineBytes = kLabelLineCount * sizeof(int32_t);      // 24
static_assert(kLabelCfgBytes == 584);
inline constexpr char kLabelCfgFile[] = "labelcfg.dat";
inline constexpr char kLabelLineFile[] = "LabelLine.dat";
inline constexpr int kLeftColumnX = 10;
inline constexpr int kRightColumnX = 135;
inline constexpr int kColumnWidth = 125;
inline constexpr int kLabelRowPitch = 20;
inline constexpr int kLabelFirstRowY = 18;
// Places and lines beyond a widget's reach are not on the board: they would only overflow
// the sums of the painting and the panel height.
inline constexpr int32_t kMaxBoardCoordinate = 32767;

using TLabelPlaces = std::array<TLabelPlace, kLabelFieldCount>;
using TLabelLines = std::array<int32_t, kLabelLineCount>;

// Captions of a board: the store's defaults with a folder's "Title.ini" over them.
struct TLabelTitles {
  std::array<std::string, kLabelFieldCount> Fields;
  std::array<std::string, channel::kTickNatureWordCount> Words;
};
// LoadLabelTitles: the default captions and words, then "Title.ini" of the folder: section
// "Title" keyed by each caption, section "Math_Title" by each word, values trimmed.
TLabelTitles LoadLabelTitles(const std::filesystem::path& folder);

// One cell as the board shows it.
struct TLabelCell {
  std::string Text;
  TColor Color = channel::kColorYellow;
};

class TLabelGraph : public TBaseGraph {
 public:
  explicit TLabelGraph(mainwin::TPageSystem* pages = nullptr);

  // Base behaviour; then the stock or futures layout of the instrument, its subscription
  // and a repaint.
  void SetCodeIndex(int64_t codeIndex) override;
  // Page command 12: one item of the board's own instrument, redrawn cell by cell: the
  // fields it changed go to OnFieldsChanged when that is set, else the board repaints.
  void ApplyQuote(const TQuoteUpdateItem& item) override;
  std::function<void(std::span<const int> fields)> OnFieldsChanged;

  // Reads the layout files of the family (futures or stock), or of the instrument kind's
  // folder when it holds both; the captions from the kind folder's "Title.ini" or the
  // program folder's.
  void LoadLayout(bool futures);
  // Writes both files to the layout folder; false when either could not be written.
  bool SaveLayout() const;
  // Stocks: kinds 16..21 and 32..37 at code index 1000 and above.
  static bool UsesStockLayout(int kind, int32_t codeIndex);

  // Ctrl-click edits on the board (HandleMouseDown); right clicks are the view's (dialog).
  // Returns true when the board must repaint.
  bool CtrlClick(int x, int y, bool alt);

  // What the board shows for a field: the live text of the last item, else the quote
  // table's (FormatQuoteCell).
  TLabelCell Cell(int field) const;
  // The fields whose live text changed since the view last asked (cleared by it).
  const std::array<bool, kLabelFieldCount>& LiveFields() const { return live_; }
  // True while the bid and ask rows stand out (an order program or panel is ready).
  bool OrderRowsMarked() const;
  bool IsOrderRow(int field) const;
  // The y of a separator line 1..5 when it is drawn, else nullopt.
  std::optional<int32_t> LineY(int line) const;
  // Largest y of the places and lines 1..5 (at least 0) + 18: the height the board needs.
  int32_t NeededHeight() const;

  TLabelPlaces Places{};
  TLabelLines Lines{};
  int32_t RowHeight = 18;
  int SelectedField = 0;  // the field picked for a swap; 0: none
  int HighlightField = 0;  // the field the last Ctrl-click framed; 0: none
  std::filesystem::path LayoutFolder;
  TLabelTitles Titles;

 protected:
  void ModuleCommand(int command, const TQuoteUpdateItem& item) override;

 private:
  void ClearLive();
  std::array<std::optional<TLabelCell>, kLabelFieldCount> liveCells_;
  std::array<bool, kLabelFieldCount> live_{};
};

// The label dialog's logic (TfrmLabelCFG): it edits the board that opened it. The places
// and lines are checked before they reach the board; a confirm with no field or line
// chosen, or with the name field, changes nothing.
class TLabelCfgModel {
 public:
  explicit TLabelCfgModel(TLabelGraph& board) : board_(board) {}

  // lstboxType: the 73 captions; ListBox_Line: "横线1" .. "横线5".
  std::vector<std::string> FieldCaptions() const;
  static std::vector<std::string> LineCaptions();

  // Page "价格位置".
  void lstboxTypeClick(int index);
  void CheckBox1Click();
  bool Button2Click();  // 确认
  // Page "横线位置".
  void ListBox_LineClick(int index);
  void CheckBox2Click();
  bool Button4Click();  // 确认
  bool SaveClick() { return board_.SaveLayout(); }  // 保存 of either page

  int FieldIndex = -1;
  bool CheckBox1 = false;
  bool GroupBox1Visible = false;
  int ComboBox1 = -1;  // 0 "左边", 1 "右边", -1 none
  std::string edtH;
  int LineIndex = -1;
  bool CheckBox2 = false;
  bool GroupBox2Visible = false;
  int32_t SpinEdit_LinePos = 0;

  TLabelGraph& Board() const { return board_; }

 private:
  TLabelGraph& board_;
};

}  // namespace qerno::pagemodules
