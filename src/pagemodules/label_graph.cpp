/*
 * Runs a board of quote fields whose positions and separator lines come from layout files.
 * SetCodeIndex picks the layout for an instrument and subscribes it; quote items then arrive
 * through ModuleCommand and either set a live text for a cell or clear it, so that Cell formats
 * the value from the quote table. Clicks and the dialog model change the same Places and Lines in
 * memory, and SaveLayout writes them to the folder they were loaded from.
 */
#include "pagemodules/label_graph.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

#include "pagemodules/module_switches.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/subscriptions.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::pagemodules {

namespace fs = std::filesystem;

namespace {

constexpr TLabelPlace kHidden{-1, -1};

std::string Trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// The first n bytes of a file; shorter when the file is (nullopt when it is missing).
std::optional<std::string> ReadHead(const fs::path& file, size_t n) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  auto bytes = platform::ReadWholeFile(file, n);
  if (bytes) return bytes;
  // Larger than n: only the head is wanted.
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string head(n, '\0');
  head.resize(std::fread(head.data(), 1, n, f));
  std::fclose(f);
  return head;
}

// -1 passes as well, since it marks a hidden field.
bool OnBoard(int32_t v) { return v >= -1 && v <= kMaxBoardCoordinate; }

// A file in folder, found without regard to case like every program file.
fs::path FileIn(const fs::path& folder, const char* name) {
  if (auto found = platform::FindNoCase(folder, name)) return *found;
  return folder / name;
}

// A folder counts only with both files, so places and lines are not mixed from two folders.
bool BothLayoutFiles(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(FileIn(folder, kLabelCfgFile), ec) &&
         fs::is_regular_file(FileIn(folder, kLabelLineFile), ec);
}

}  // namespace

// Each built-in caption is also its key in the file, so a caption without an entry stays as it is.
// Changing a default therefore changes the key that is looked up.
TLabelTitles LoadLabelTitles(const fs::path& folder) {
  TLabelTitles titles;
  for (size_t i = 0; i < titles.Fields.size(); ++i) titles.Fields[i] = channel::DefaultQuoteFieldTitles[i];
  for (size_t i = 0; i < titles.Words.size(); ++i) titles.Words[i] = channel::DefaultTickNatureWords[i];
  const fs::path file = FileIn(folder, "Title.ini");
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return titles;
  const platform::IniFile ini(file);
  for (std::string& caption : titles.Fields) {
    if (Trimmed(caption).empty()) continue;
    caption = Trimmed(ini.ReadString("Title", caption, caption));
  }
  for (std::string& word : titles.Words) word = Trimmed(ini.ReadString("Math_Title", word, word));
  return titles;
}

TLabelGraph::TLabelGraph(mainwin::TPageSystem* pages) : TBaseGraph(mainwin::kKindLabelGraph, pages) {
  Layout.Align = 5;
  LoadLayout(true);
}

// Both conditions must hold: kind 18 at index 1200 takes the stock layout, at index 900 the
// futures one.
bool TLabelGraph::UsesStockLayout(int kind, int32_t codeIndex) {
  const bool stockKind = (kind >= 16 && kind <= 21) || (kind >= 32 && kind <= 37);
  return stockKind && codeIndex >= 1000;
}

void TLabelGraph::SetCodeIndex(int64_t codeIndex) {
  TBaseGraph::SetCodeIndex(codeIndex);
  // Live texts belong to the previous instrument and would otherwise hide the new one's values in
  // Cell.
  ClearLive();
  const int kind = HasCode() ? channel::CodeTable[static_cast<size_t>(CodeIndex())].Kind : 0;
  LoadLayout(!UsesStockLayout(kind, CodeIndex()));
  if (HasCode() && !TakingLayoutCode()) {
    channel::Subscribe(CodeIndex());
    channel::SendSubscription(this);
  }
  Repaint();
}

// Everything starts hidden, so a missing file leaves its part of the board empty. A folder for the
// instrument's kind takes precedence over "futures" or "stock"; the titles are chosen separately
// and may come from the kind folder even when the layout does not.
void TLabelGraph::LoadLayout(bool futures) {
  Places.fill(kHidden);
  Lines.fill(-1);
  const fs::path program = platform::ExeFolder();
  LayoutFolder = platform::AppPath(futures ? "futures" : "stock");
  const int kind = HasCode() ? channel::CodeTable[static_cast<size_t>(CodeIndex())].Kind : 0;
  const fs::path kindFolder = platform::AppPath("SortLabelGraphCFG\\" + std::to_string(kind));
  if (BothLayoutFiles(kindFolder)) LayoutFolder = kindFolder;
  std::error_code ec;
  Titles = LoadLabelTitles(fs::is_regular_file(FileIn(kindFolder, "Title.ini"), ec) ? kindFolder : program);
  RowHeight = 18;

  // Only whole records are taken: a file shorter than its form places what it holds.
  if (const auto bytes = ReadHead(FileIn(LayoutFolder, kLabelCfgFile), kLabelCfgBytes)) {
    // A file below the full size is read as the old form, up to kOldLabelCfgBytes. The division
    // then drops a partial record at the end.
    const size_t limit = bytes->size() >= kLabelCfgBytes ? kLabelCfgBytes : std::min(bytes->size(), kOldLabelCfgBytes);
    const size_t count = limit / sizeof(TLabelPlace);
    std::memcpy(Places.data(), bytes->data(), count * sizeof(TLabelPlace));
    for (TLabelPlace& place : Places) {
      // One coordinate out of range hides the field, rather than leaving it half placed.
      if (!OnBoard(place.x) || !OnBoard(place.y)) place = kHidden;
    }
  }
  if (const auto bytes = ReadHead(FileIn(LayoutFolder, kLabelLineFile), kLabelLineBytes)) {
    // Whole numbers only: 10 bytes fill two lines and the others keep -1. The values are not
    // checked here; LineY does that when they are used.
    std::memcpy(Lines.data(), bytes->data(), bytes->size() / sizeof(int32_t) * sizeof(int32_t));
  }

  // This comes last because NeededHeight reads the places and lines just loaded.
  if (auto* panel = dynamic_cast<mainwin::TLayoutPanel*>(Parent)) panel->Layout.Height = NeededHeight();
}

// The files go back to LayoutFolder, so other instruments that load the same folder get the change
// too. Both writes are tried even when the first fails.
bool TLabelGraph::SaveLayout() const {
  std::error_code ec;
  fs::create_directories(LayoutFolder, ec);
  std::string places(kLabelCfgBytes, '\0');
  std::memcpy(places.data(), Places.data(), kLabelCfgBytes);
  std::string lines(kLabelLineBytes, '\0');
  std::memcpy(lines.data(), Lines.data(), kLabelLineBytes);
  const bool a = platform::WriteFileAtomic(FileIn(LayoutFolder, kLabelCfgFile), places);
  const bool b = platform::WriteFileAtomic(FileIn(LayoutFolder, kLabelLineFile), lines);
  return a && b;
}

// The lowest field or line decides, plus 18 for its own row: a lowest y of 218 gives 236. Hidden
// entries are negative and never exceed the starting 0, so an empty board needs 18.
int32_t TLabelGraph::NeededHeight() const {
  int32_t largest = 0;
  for (const TLabelPlace& place : Places) largest = std::max(largest, place.y);
  for (int line = 1; line <= 5; ++line) {
    if (auto y = LineY(line)) largest = std::max(largest, *y);
  }
  return largest + 18;
}

// Lines are numbered from 1 here but stored from 0. Zero, negative and too large positions all
// mean that no line is drawn.
std::optional<int32_t> TLabelGraph::LineY(int line) const {
  if (line < 1 || line > 5) return std::nullopt;
  const int32_t y = Lines[static_cast<size_t>(line - 1)];
  if (y <= 0 || y > kMaxBoardCoordinate) return std::nullopt;
  return y;
}

bool TLabelGraph::OrderRowsMarked() const {
  const auto& marked = ModuleSwitches().OrderRowsMarked;
  return marked && marked();
}

bool TLabelGraph::IsOrderRow(int field) const {
  if (field < 0 || field >= kLabelFieldCount) return false;
  std::string caption = Trimmed(Titles.Fields[static_cast<size_t>(field)]);
  // Long captions ("买 价") count without their blanks; GBK "买价" is 4 bytes.
  if (platform::Utf8ToGbk(caption).size() > 4) caption.erase(std::remove(caption.begin(), caption.end(), ' '), caption.end());
  return caption == "买价" || caption == "卖价";
}

TLabelCell TLabelGraph::Cell(int field) const {
  TLabelCell cell;
  if (field < 0 || field >= kLabelFieldCount || !HasCode()) return cell;
  // A live text wins over the quote table until ClearLive or a refresh in ApplyQuote resets it.
  if (const auto& live = liveCells_[static_cast<size_t>(field)]) return *live;
  channel::FormatQuoteCell(CodeIndex(), field, cell.Color, cell.Text);
  return cell;
}

void TLabelGraph::ClearLive() {
  for (auto& cell : liveCells_) cell.reset();
  live_.fill(false);
}

void TLabelGraph::ApplyQuote(const TQuoteUpdateItem& item) {
  // The page hands every item of every instrument to every board; only its own fields of
  // its own instrument are its business.
  if (!HasCode() || item.CodeIndex != CodeIndex() || item.FieldId >= kLabelFieldCount) return;
  const size_t field = item.FieldId;
  // Room for the item's own field and the six of the longest refresh list; a longer list needs a
  // larger array.
  std::array<int, 8> changed{};
  size_t count = 0;
  changed[count++] = static_cast<int>(field);
  // A hidden field has y = -1 and gets no live text, but it is still reported as changed.
  if (Places[field].y >= 2) {
    TLabelCell cell;
    cell.Text = channel::IsPriceField(item.FieldId) ? channel::PriceToText(item.Value, CodeIndex())
                                                    : std::to_string(item.Value);
    cell.Color = channel::UpdateItemColor(item);
    liveCells_[field] = cell;
    live_[field] = true;
  }
  // The values derived from this one come from the quote table, which holds the item now.
  const auto refresh = [&](std::initializer_list<int> fields) {
    for (int f : fields) {
      // Without a live text, Cell formats the field from the table again, while live_ still marks
      // it as updated.
      liveCells_[static_cast<size_t>(f)].reset();
      live_[static_cast<size_t>(f)] = true;
      changed[count++] = f;
    }
  };
  if (field >= 7 && field <= 16) refresh({32, 33});
  if (field == channel::kFieldVolume) refresh({25, 28, 30, 31, 23, 24});
  if (field == channel::kFieldOpenInterest) refresh({29});
  if (field == channel::kFieldLast || field == channel::kFieldPrevSettle) refresh({26, 27});
  if (OnFieldsChanged) {
    // The span points into the local array, so the listener must not keep it after the call. With
    // a listener set, the board does not repaint itself here.
    OnFieldsChanged(std::span<const int>(changed.data(), count));
  } else {
    Repaint();
  }
}

void TLabelGraph::ModuleCommand(int command, const TQuoteUpdateItem& item) {
  if (command == mainwin::pcAfterQuote) {
    ApplyQuote(item);
  } else if (command == mainwin::pcRepaint || command == mainwin::pcRefreshKind) {
    // Dropping the live texts first makes the repaint show the quote table's values.
    ClearLive();
    Repaint();
  }
}

bool TLabelGraph::CtrlClick(int x, int y, bool alt) {
  // The integer division rounds x down to the start of its column, so a click across the column's
  // width yields the one x that a place there must equal.
  const int column = x / kColumnWidth * kColumnWidth + kLeftColumnX;
  bool changed = false;
  HighlightField = 0;
  for (int f = 1; f < kLabelFieldCount; ++f) {
    TLabelPlace& place = Places[static_cast<size_t>(f)];
    // Both bounds are exclusive: with y = 38 and a RowHeight of 18, clicks at 39 to 55 hit the
    // field.
    if (!(place.y < y && y < place.y + RowHeight && place.x == column)) continue;
    if (alt) {
      place = kHidden;
      changed = true;
    } else if (SelectedField == 0) {
      // 0 means that no field is selected, which works because the loop starts at field 1. The
      // first click only remembers the field; the second swaps the two places and ends the
      // selection.
      SelectedField = f;
      HighlightField = f;
    } else {
      std::swap(place, Places[static_cast<size_t>(SelectedField)]);
      SelectedField = 0;
      HighlightField = f;
      changed = true;
    }
    break;
  }
  SaveLayout();
  Repaint();
  // Tells whether a place changed, not whether the layout could be saved.
  return changed;
}

// ---- the dialog ----

std::vector<std::string> TLabelCfgModel::FieldCaptions() const {
  return {board_.Titles.Fields.begin(), board_.Titles.Fields.end()};
}

std::vector<std::string> TLabelCfgModel::LineCaptions() {
  return {"横线1", "横线2", "横线3", "横线4", "横线5"};
}

void TLabelCfgModel::lstboxTypeClick(int index) {
  FieldIndex = index;
  // The name (field 0) is not configurable.
  if (index <= 0 || index >= kLabelFieldCount) return;
  const TLabelPlace& place = board_.Places[static_cast<size_t>(index)];
  ComboBox1 = place.x > 99 ? 1 : 0;
  // Turns the y back into a row number: 78 gives 3. A hidden field's -1 gives -19 / 20, which
  // truncates to 0. The 64-bit step keeps the subtraction from overflowing on an extreme value.
  edtH = std::to_string((int64_t{place.y} - 18) / 20);
  CheckBox1 = place.x > 0;
  GroupBox1Visible = CheckBox1;
}

// Ticking or clearing the box takes effect at once through Button2Click, using the row and column
// now in the edits.
void TLabelCfgModel::CheckBox1Click() {
  if (FieldIndex < 1 || FieldIndex >= kLabelFieldCount) return;
  GroupBox1Visible = CheckBox1;
  Button2Click();
}

bool TLabelCfgModel::Button2Click() {
  if (FieldIndex < 1 || FieldIndex >= kLabelFieldCount) return false;
  TLabelPlaces places = board_.Places;
  TLabelPlace& place = places[static_cast<size_t>(FieldIndex)];
  // A row that is no number, or lies beyond the board, hides the field rather than
  // leaving its caption over the title.
  constexpr int32_t kMaxRow = (kMaxBoardCoordinate - kLabelFirstRowY) / kLabelRowPitch;
  // from_chars leaves the value alone on failure, so unreadable text keeps -1 and fails the range
  // test.
  int32_t row = -1;
  const std::string text = Trimmed(edtH);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), row);
  const bool rowOk = ec == std::errc() && end == text.data() + text.size() && row >= 0 && row <= kMaxRow;
  if (CheckBox1 && rowOk) {
    // The limit on row keeps this y on the board and the product from overflowing.
    place.y = row * kLabelRowPitch + kLabelFirstRowY;
    // With neither column chosen x becomes 0, which lstboxTypeClick shows as unchecked.
    place.x = ComboBox1 == 0 ? kLeftColumnX : ComboBox1 == 1 ? kRightColumnX : 0;
  } else {
    place = {-1, -1};
  }
  // Only the board in memory changes here; the files wait for SaveLayout.
  board_.Places = places;
  board_.Repaint();
  return true;
}

void TLabelCfgModel::ListBox_LineClick(int index) {
  LineIndex = index;
  if (index < 0 || index >= 5) return;
  SpinEdit_LinePos = board_.Lines[static_cast<size_t>(index)];
  CheckBox2 = SpinEdit_LinePos > 0;
  GroupBox2Visible = CheckBox2;
}

void TLabelCfgModel::CheckBox2Click() {
  if (LineIndex < 0 || LineIndex >= 5) return;
  GroupBox2Visible = CheckBox2;
  Button4Click();
}

bool TLabelCfgModel::Button4Click() {
  if (LineIndex < 0 || LineIndex >= 5) return false;
  const bool onBoard = SpinEdit_LinePos > 0 && SpinEdit_LinePos <= kMaxBoardCoordinate;
  // An unticked box or a position off the board stores -1, for which LineY returns nullopt.
  board_.Lines[static_cast<size_t>(LineIndex)] = CheckBox2 && onBoard ? SpinEdit_LinePos : -1;
  board_.Repaint();
  return true;
}

}  // namespace qerno::pagemodules
