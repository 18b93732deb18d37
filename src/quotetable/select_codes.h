#pragma once
// 自选代码 (TfrmSelected): chooses the instruments of a stored list and their order (code
// mode) or the quote fields it shows as columns (header mode), and keeps the list of
// instruments for which no chart opens. Every entry carries its code index or field id,
// so instruments that share a name, or whose name is not found again, stay themselves.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "quotechannel/store/quote_table_layout.h"

namespace qerno::quotetable {

inline constexpr char kAllKinds[] = "全部品种";
inline constexpr char kAlreadyChosenText[] = "提示:代码已选";
inline constexpr char kSavedText[] = "保存设置完毕";
inline constexpr char kSaveFailedText[] = "保存设置失败，列表文件无法写入";
inline constexpr char kNoShowCaption[] = "无图形品种列表";
inline constexpr char kNoShowFile[] = "NoShowGraphCode.INI";
inline constexpr char kNoShowSection[] = "NoShowGraphCode";
// An instrument the user marked as without charts: its key in "NoShowGraphCode.INI" is
// true (false when the file is missing).
bool IsNoChartInstrument(int32_t code);
inline constexpr int kFieldChoices = 73;   // field ids 0..72
inline constexpr int kCodeChoices = 10001;  // code indexes 0..10,000

// One list entry: its text and its code index (code mode) or field id (header mode); an
// empty gap, kept so later entries keep their stored positions, has id -1.
struct TChoice {
  std::string Text;
  int32_t Id = -1;
  bool operator==(const TChoice&) const = default;
};

// The quote table that opened the dialog: it previews the edited list and goes back to
// the stored one when the edit is discarded.
class TSelectionTarget {
 public:
  virtual ~TSelectionTarget() = default;
  virtual void Preview(const channel::TQuoteTableLayout& edited) = 0;
  virtual void ReloadFromFile() = 0;
};

class TSelectCodesHost {
 public:
  virtual ~TSelectCodesHost() = default;
  virtual void StatusText(const std::string& /*text*/) {}
  virtual void Beep() {}
  virtual void Information(const std::string& /*text*/, const std::string& /*caption*/) {}
};

// The instrument groups, the files "CodeType\<group>.Type" of the program folder, by name.
std::vector<std::string> CodeGroupNames();
// A group's 16-bit code indexes in file order (an odd last byte is no entry); empty when
// the file is missing or not a group's file name.
std::vector<int32_t> ReadCodeGroup(const std::string& group);

class TSelectCodesModel {
 public:
  explicit TSelectCodesModel(TSelectCodesHost& host) : host_(host) {}

  // ---- opening ----
  // Reads the list and fills both lists; the target (may be null) is held only until the
  // dialog closes. "全部采用" starts unchecked at every opening.
  void Open(const std::string& selFileName, bool headerMode, TSelectionTarget* target);
  bool HeaderMode() const { return headerMode_; }
  const std::string& SelFileName() const { return selFileName_; }
  std::string Caption() const { return headerMode_ ? "选择抬头" : selFileName_; }
  TSelectionTarget* Target() const { return target_; }
  // The table is going away: the dialog forgets it without touching it.
  void Detach(const TSelectionTarget* target) {
    if (target_ == target) target_ = nullptr;
  }

  // ---- the lists ----
  const std::vector<TChoice>& Available() const { return available_; }
  const std::vector<TChoice>& Chosen() const { return chosen_; }
  // "全部品种" and the kinds of "CodeType\*.Type", in name order.
  const std::vector<std::string>& Kinds() const { return kinds_; }
  void SelectKind(size_t index);
  void Search(const std::string& typed);

  // ">>": the available entries at `rows`, before chosen entry `current` when it is after
  // the first, else at the end. Entries already chosen are skipped with a status text.
  void Add(const std::vector<int>& rows, int current);
  // "<<": drops the chosen entries at `rows` and every gap, and renumbers.
  void Remove(const std::vector<int>& rows);
  // "上移"/"下移": the new current entry, -1 at the ends (nothing moves there).
  int MoveUp(int current);
  int MoveDown(int current);
  void ChooseAll();
  // "缺省" (header mode): the default columns.
  void Defaults();

  bool ApplyToAllLists() const { return applyToAll_; }
  void SetApplyToAllLists(bool on) { applyToAll_ = on; }

  // ---- closing ----
  // "保存设置": writes the list (and with "全部采用" in header mode the columns of every
  // list), tells the user and closes. false when the list could not be written.
  bool Save();
  // "取消设置" or the window's close: every change is discarded, the table shows the stored
  // list again.
  void Cancel();

  // ---- instruments without charts (code mode) ----
  bool AddNoShow();
  bool ClearNoShow();
  // The names five to a line (TAB between, CR LF after the fifth); empty when none.
  std::string NoShowText() const;
  void ShowNoShow();

  const std::array<int32_t, channel::kLayoutFieldCount>& WorkColumns() const { return workColumns_; }
  const std::array<int32_t, channel::kLayoutCodeCount>& WorkRows() const { return workRows_; }

 private:
  void LoadSelection(bool read);
  void RebuildMap();
  void ShowTargetList();
  void Close();
  bool IsChosen(int32_t id) const;
  std::string TextOf(int32_t id) const;

  TSelectCodesHost& host_;
  std::string selFileName_;
  bool headerMode_ = false;
  TSelectionTarget* target_ = nullptr;
  channel::TQuoteTableLayout stored_{};
  std::array<int32_t, channel::kLayoutFieldCount> workColumns_{};
  std::array<int32_t, channel::kLayoutCodeCount> workRows_{};
  std::vector<TChoice> available_;
  std::vector<TChoice> chosen_;
  std::vector<std::string> kinds_;
  bool applyToAll_ = false;
  bool filling_ = false;
};

}  // namespace qerno::quotetable
