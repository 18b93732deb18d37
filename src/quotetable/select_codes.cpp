/*
 * Edits which instruments take the rows of a quote table, or in header mode which fields take its
 * columns. Open loads the stored layout into working position maps and LoadSelection turns the map
 * of the current mode into the ordered chosen_ list; edits run the other way, from list to map and
 * on to the target as a preview. The layout file is written only by Save, and both a successful
 * Save and Cancel end in Close, which has the target read its file again. Separately, an INI file
 * keeps marks per instrument index, which IsNoChartInstrument looks up.
 */
#include "quotetable/select_codes.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "platform/warnings.h"
#include "quotechannel/store/code_search.h"
#include "quotechannel/store/code_table.h"
#include "quotechannel/store/history_files.h"
#include "quotechannel/store/quote_fields.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/sel_files.h"
#include "quotechannel/store/string_helpers.h"
#include "quotetable/quote_layouts.h"

namespace qerno::quotetable {
namespace {

namespace fs = std::filesystem;

std::string Trimmed(std::string_view text) { return std::string(channel::TrimText(text)); }

std::string NameOfCode(int32_t code) {
  if (!channel::IsValidCodeIndex(code)) return {};
  const auto& entry = channel::CodeTable[code];
  return Trimmed(platform::GbkToUtf8(platform::FixedField(entry.Name, sizeof entry.Name)));
}

// Does no range check of its own: the index must be valid before the call.
std::string CodeOfCode(int32_t code) {
  const auto& entry = channel::CodeTable[code];
  return Trimmed(platform::FixedField(entry.Code, sizeof entry.Code));
}

// The order matters: an invalid index gives an empty name, which stops the test before CodeOfCode
// indexes the table.
bool Listable(int32_t code) { return !NameOfCode(code).empty() && !CodeOfCode(code).empty(); }

// Bounds the loops over the code table even when CodeCount is negative or larger than the number
// of slots.
int32_t CodeLimit() { return std::clamp(channel::CodeCount, 0, channel::kCodeSlots); }

}  // namespace

std::string TSelectCodesModel::TextOf(int32_t id) const {
  if (headerMode_) return id >= 0 && id < kFieldChoices ? channel::QuoteFieldTitles[id] : std::string();
  std::string name = NameOfCode(id);
  // An instrument without a name stays choosable under its index.
  if (!name.empty()) return name;
  QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
  std::string shown = "#" + std::to_string(id);
  QERNO_FALSE_RESTRICT_END
  return shown;
}

std::vector<std::string> CodeGroupNames() {
  std::vector<std::string> names;
  channel::ListFileNames(platform::AppPath("CodeType"), "*.Type", &names);
  return names;
}

std::vector<int32_t> ReadCodeGroup(const std::string& group) {
  std::vector<int32_t> codes;
  const std::string file = channel::ListedFileName(group, ".Type");
  if (!platform::IsSafeComponent(file)) return codes;
  std::error_code ec;
  fs::create_directories(platform::AppPath("CodeType"), ec);
  // A group lists at most every code once; a larger file or no plain file is not read on.
  const std::string bytes = channel::ReadFileHead(platform::AppPath("CodeType\\" + file), 2 * size_t{channel::kCodeSlots});
  // Codes are stored as plain 16-bit values in the machine's byte order. An odd last byte is
  // ignored: 5 bytes give two codes. Repeated codes and codes past the table stay in, so the
  // caller has to filter them.
  for (size_t i = 0; i + 2 <= bytes.size(); i += 2) {
    uint16_t code;
    std::memcpy(&code, bytes.data() + i, 2);
    codes.push_back(code);
  }
  return codes;
}

void TSelectCodesModel::Open(const std::string& selFileName, bool headerMode, TSelectionTarget* target) {
  selFileName_ = selFileName;
  headerMode_ = headerMode;
  target_ = target;
  applyToAll_ = false;
  // Entry 0 stands for the whole code table, and the group names follow it; SelectKind depends on
  // this order. Header mode has no groups.
  kinds_ = {kAllKinds};
  if (!headerMode_) {
    const std::vector<std::string> names = CodeGroupNames();
    kinds_.insert(kinds_.end(), names.begin(), names.end());
  }
  LoadSelection(true);
}

// With read false the working maps are kept and only the lists are rebuilt from them, which is how
// Defaults shows its columns without touching stored_.
void TSelectCodesModel::LoadSelection(bool read) {
  if (read) {
    channel::LoadSelFile(selFileName_, stored_);  // a missing or refused list reads as zeros
    std::copy(std::begin(stored_.ColumnOfField), std::end(stored_.ColumnOfField), workColumns_.begin());
    std::copy(std::begin(stored_.RowOfCode), std::end(stored_.RowOfCode), workRows_.begin());
  }
  available_.clear();
  chosen_.clear();
  const int count = headerMode_ ? kFieldChoices : kCodeChoices;
  if (headerMode_) {
    for (int f = 0; f < kFieldChoices; ++f) available_.push_back({TextOf(f), f});
  } else {
    for (int32_t code = 0; code < channel::kMaxCodeIndex; ++code) {
      if (!NameOfCode(code).empty()) available_.push_back({NameOfCode(code), code});
    }
  }
  // Entries land at their stored positions with gaps kept; positions beyond the list's
  // size, or shared, follow in order rather than growing the list without bound.
  std::vector<std::pair<int32_t, int32_t>> placed;  // (position, id)
  for (int32_t id = 0; id < count; ++id) {
    const int32_t p = headerMode_ ? workColumns_[id] : workRows_[id];
    if (p > 0) placed.emplace_back(p, id);
  }
  // Sorting by position and then by id settles shared positions: the lower id comes first.
  std::sort(placed.begin(), placed.end());
  for (auto [p, id] : placed) {
    // Positions 1 and 3 give an entry, a gap and an entry. A second id at position 3 finds the
    // list already three long, so it needs no filling and becomes the fourth.
    if (p <= count) {
      while (static_cast<int32_t>(chosen_.size()) < p - 1) chosen_.push_back({});
    }
    chosen_.push_back({TextOf(id), id});
  }
}

// The filling_ flag turns away a call that arrives while the list is still being filled.
void TSelectCodesModel::SelectKind(size_t index) {
  if (headerMode_ || index >= kinds_.size() || filling_) return;
  filling_ = true;
  available_.clear();
  const int32_t limit = CodeLimit();
  if (index == 0) {
    for (int32_t code = 0; code < limit; ++code) {
      if (Listable(code)) available_.push_back({NameOfCode(code), code});
    }
  } else {
    for (const int32_t code : ReadCodeGroup(kinds_[index])) {
      // Group files can name any 16-bit index, so the limit is tested first; codes without a name
      // or code text are left out too.
      if (code < limit && Listable(code)) available_.push_back({NameOfCode(code), code});
    }
  }
  filling_ = false;
}

void TSelectCodesModel::Search(const std::string& typed) {
  if (headerMode_) return;
  std::vector<std::string> lines;
  channel::SearchCodes(typed, &lines, false, 40);
  available_.clear();
  for (const std::string& line : lines) {
    // The first 8 bytes of a result line are looked up as the code; a shorter line is used whole,
    // and a line that leads to no index in range is dropped.
    const int code = channel::FindCodeIndex(Trimmed(std::string_view(line).substr(0, 8)));
    if (code >= 0 && code < channel::kMaxCodeIndex) available_.push_back({NameOfCode(code), code});
  }
}

bool TSelectCodesModel::IsChosen(int32_t id) const {
  return std::any_of(chosen_.begin(), chosen_.end(), [id](const TChoice& c) { return c.Id == id; });
}

// Rows are sorted and made unique first, so entries go in by list order and a row given twice does
// not raise the "already chosen" notice against itself.
void TSelectCodesModel::Add(const std::vector<int>& rows, int current) {
  std::vector<int> sorted = rows;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // Only a current row above 0 is an insertion point; row 0 or one out of range appends. With A,
  // B, C chosen and current 1, adding X and Y gives A, X, Y, B, C, because the point moves on
  // after each insert.
  int at = current > 0 && current < static_cast<int>(chosen_.size()) ? current : -1;
  for (int row : sorted) {
    if (row < 0 || row >= static_cast<int>(available_.size())) continue;
    const TChoice& entry = available_[row];
    if (entry.Id < 0) continue;
    if (IsChosen(entry.Id)) {
      host_.StatusText(kAlreadyChosenText);
      host_.Beep();
      continue;
    }
    if (at >= 0) {
      chosen_.insert(chosen_.begin() + at, entry);
      ++at;
    } else {
      chosen_.push_back(entry);
    }
  }
  RebuildMap();
  ShowTargetList();
}

// Gaps are dropped together with the named rows, so the remaining entries close up and are
// numbered from 1 without holes.
void TSelectCodesModel::Remove(const std::vector<int>& rows) {
  std::vector<TChoice> kept;
  for (int i = 0; i < static_cast<int>(chosen_.size()); ++i) {
    if (chosen_[i].Id >= 0 && std::find(rows.begin(), rows.end(), i) == rows.end()) kept.push_back(chosen_[i]);
  }
  chosen_ = std::move(kept);
  // The whole map is cleared so that removed items lose their old positions. Both 0 and -1 mean
  // "not placed", since LoadSelection takes only positions above 0.
  if (headerMode_) workColumns_.fill(-1);
  else workRows_.fill(0);
  for (size_t i = 0; i < chosen_.size(); ++i) {
    (headerMode_ ? workColumns_[chosen_[i].Id] : workRows_[chosen_[i].Id]) = static_cast<int32_t>(i) + 1;
  }
  ShowTargetList();
}

void TSelectCodesModel::RebuildMap() {
  // Columns are not cleared here: in header mode entries leave chosen_ only through Remove, which
  // has already reset the map. Instrument rows need it, as ChooseAll can replace the list
  // outright.
  if (!headerMode_) workRows_.fill(-1);
  for (size_t i = 0; i < chosen_.size(); ++i) {
    const int32_t id = chosen_[i].Id;
    // A gap writes nothing but still counts in i, so the entries after it keep their positions.
    if (id < 0) continue;
    (headerMode_ ? workColumns_[id] : workRows_[id]) = static_cast<int32_t>(i) + 1;
  }
}

// Returns the entry's new row for the caller to select, or -1 when nothing moved. A current row
// out of range counts as row 0, which cannot go up.
int TSelectCodesModel::MoveUp(int current) {
  if (chosen_.empty()) return -1;
  if (current < 0 || current >= static_cast<int>(chosen_.size())) current = 0;
  if (current == 0) return -1;
  std::swap(chosen_[current], chosen_[current - 1]);
  RebuildMap();
  ShowTargetList();
  return current - 1;
}

int TSelectCodesModel::MoveDown(int current) {
  if (chosen_.empty()) return -1;
  // Unlike in MoveUp, falling back to row 0 does move something here: -1 with three entries swaps
  // the first two and returns 1.
  if (current < 0 || current >= static_cast<int>(chosen_.size())) current = 0;
  if (current + 1 >= static_cast<int>(chosen_.size())) return -1;
  std::swap(chosen_[current], chosen_[current + 1]);
  RebuildMap();
  ShowTargetList();
  return current + 1;
}

// Replaces the choice rather than adding to it; Save rebuilds the map from the new list.
void TSelectCodesModel::ChooseAll() { chosen_ = available_; }

void TSelectCodesModel::Defaults() {
  if (!headerMode_) return;
  const auto defaults = BuiltInLayout(0);
  std::copy(std::begin(defaults.ColumnOfField), std::end(defaults.ColumnOfField), workColumns_.begin());
  LoadSelection(false);
}

void TSelectCodesModel::ShowTargetList() {
  if (!target_) return;
  // The preview works on a copy, so stored_ stays as loaded until Save and the rest of the layout
  // goes along unchanged.
  channel::TQuoteTableLayout edited = stored_;
  std::copy(workColumns_.begin(), workColumns_.end(), edited.ColumnOfField);
  std::copy(workRows_.begin(), workRows_.end(), edited.RowOfCode);
  target_->Preview(edited);
}

bool TSelectCodesModel::Save() {
  RebuildMap();
  if (!selFileName_.empty()) {
    std::copy(workColumns_.begin(), workColumns_.end(), stored_.ColumnOfField);
    std::copy(workRows_.begin(), workRows_.end(), stored_.RowOfCode);
    if (!channel::SaveSelFile(selFileName_, stored_)) {
      host_.Information(kSaveFailedText, "提示");
      // Returning before Close keeps the target and the edits, so the user can try again.
      return false;
    }
  }
  // Has to run before Close, which resets applyToAll_. The other lists receive only the columns.
  if (headerMode_ && applyToAll_) {
    // Lists too short to hold a layout, and files that fail, are skipped one by one.
    std::vector<std::string> lists;
    channel::ListFileNames(platform::AppPath("cfg"), "*.Sel", &lists);
    for (const std::string& list : lists) channel::ReplaceSelHeader(workColumns_, list);
  }
  host_.Information(kSavedText, "提示");
  Close();
  return true;
}

void TSelectCodesModel::Cancel() { Close(); }

void TSelectCodesModel::Close() {
  // After Save this shows the saved list; after Cancel it replaces the preview with what the file
  // still holds.
  if (target_) target_->ReloadFromFile();
  // The table may be gone before the next opening: it is never reached from here again.
  target_ = nullptr;
  applyToAll_ = false;
}

bool IsNoChartInstrument(int32_t code) {
  if (code < 0 || code >= channel::kMaxCodeIndex) return false;
  const fs::path path = platform::AppPath(kNoShowFile);
  std::error_code ec;
  if (!fs::exists(path, ec)) return false;
  return platform::IniFile(path).ReadBool(kNoShowSection, std::to_string(code), false);
}

bool TSelectCodesModel::AddNoShow() {
  platform::IniFile ini(platform::AppPath(kNoShowFile));
  bool ok = true;
  for (int32_t code = 0; code < channel::kMaxCodeIndex; ++code) {
    // The write stands before "&& ok" so that one failure does not stop the remaining codes from
    // being written. Marks of instruments outside the selection are left as they are.
    if (workRows_[code] > 0) ok = ini.WriteBool(kNoShowSection, std::to_string(code), true) && ok;
  }
  return ok;
}

bool TSelectCodesModel::ClearNoShow() {
  std::error_code ec;
  const fs::path path = platform::AppPath(kNoShowFile);
  // A file that does not exist counts as cleared.
  if (!fs::exists(path, ec)) return true;
  return fs::remove(path, ec);
}

std::string TSelectCodesModel::NoShowText() const {
  platform::IniFile ini(platform::AppPath(kNoShowFile));
  std::string text;
  int n = 0;
  for (const std::string& key : ini.ReadSection(kNoShowSection)) {
    // At most five digits keeps std::stoi within range; other keys are passed over.
    if (key.empty() || key.size() > 5 || !std::all_of(key.begin(), key.end(), ::isdigit)) continue;
    const int code = std::stoi(key);
    if (code >= channel::kMaxCodeIndex || !ini.ReadBool(kNoShowSection, key, false)) continue;
    text += NameOfCode(code);
    // Five names to a line: n counts only listed names, so the fifth (n = 4) is followed by a line
    // break and the others by a tab.
    text += (n % 5 == 4) ? "\r\n" : "\t";
    ++n;
  }
  return text;
}

void TSelectCodesModel::ShowNoShow() {
  const std::string text = NoShowText();
  if (!text.empty()) host_.Information(text, kNoShowCaption);
}

}  // namespace qerno::quotetable
