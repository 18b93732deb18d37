#pragma once
// 套利设置 (TForm_SetMPZ): creates, changes and deletes the composite instruments, one
// "MCODE\<name>.COD" file each, which the store loads into the composite code slots.
// The folder is the only state: every opening and every change reads it anew.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formula/md_parser.h"
#include "quotechannel/store/composite.h"

namespace qerno::pagemodules {

inline constexpr char kCompositeFolder[] = "MCODE";
inline constexpr char kCompositeExtension[] = ".COD";
// Bytes of the record's text fields: the formula keeps its closing NUL, the name leaves
// the spare byte after it zero.
inline constexpr size_t kCompositeFormulaBytes = 2000;
inline constexpr size_t kCompositeNameBytes = 8;

inline constexpr char kNeedNameText[] = "请输入套利品种名称";
inline constexpr char kNameListedText[] = "该套利品种名称已存在";
inline constexpr char kNameFileExistsText[] = "该名称已存在";
inline constexpr char kNameNotListedText[] = "该套利品种名称不存在";
inline constexpr char kNameFileMissingText[] = "该名称不存在";
inline constexpr char kChooseLegsText[] = "请把合约A与B的品种选好";
inline constexpr char kNeedFormulaText[] = "请设置要计算的公式";
inline constexpr char kFormulaErrorText[] = "公式错误,请检测";
inline constexpr char kFormulaTooLongText[] = "公式太长,最多2000字节";
inline constexpr char kFileErrorText[] = "文件创建错误,请检查名称";
inline constexpr char kDeleteQuestion[] = "是否删除该条目";
inline constexpr char kDeleteCaption[] = "删除";

// The formulas of the six quick buttons, by their tags 11..16; empty for other tags.
std::string QuickFormula(int tag);

// What the dialog asks of its window.
class TCompositeSetupHost {
 public:
  virtual ~TCompositeSetupHost() = default;
  virtual void Message(const std::string& /*text*/) {}
  virtual bool Ask(const std::string& /*text*/, const std::string& /*caption*/) { return true; }
  virtual void FocusName() {}
  virtual void FocusFormula() {}
  // The store rebuilds its code table so that the composites take their slots at once.
  virtual void ReloadCodeTable();
};

// A definition as the dialog shows it; texts in UTF-8.
struct TCompositeForm {
  std::string Name;     // as typed; trimmed before use
  int LegALine = -1;    // line of the leg lists, -1 for none
  int LegBLine = -1;
  std::string Formula;  // as typed, possibly over several lines
  int32_t Decimals = 0;
};

class TCompositeSetupModel {
 public:
  explicit TCompositeSetupModel(TCompositeSetupHost& host) : host_(host) {}

  // FormShow: the composite names and the two leg lists.
  void Open();
  void RefreshList();

  // Composite names, sorted, without ".COD".
  const std::vector<std::string>& Names() const { return names_; }
  // One line per instrument that can be a leg: "0007-name".
  const std::vector<std::string>& LegLines() const { return legLines_; }
  // The code index of a leg line; -1 outside the list.
  int LegCode(int line) const;
  // The line of a code index; -1 when it is not listed.
  int LegLine(int codeIndex) const;

  // 添加 and 修改; true when the file was written.
  bool Add(const TCompositeForm& form) { return Save(form, false); }
  bool Edit(const TCompositeForm& form) { return Save(form, true); }
  // 删除 on entry `index` of Names() (-1: none selected); true when deleted.
  bool Delete(int index);
  // Double click on entry `index`: the stored definition, nullopt when there is none.
  std::optional<TCompositeForm> Load(int index) const;

  // The file of a composite name; nullopt when the name can't be a file name.
  static std::optional<std::string> FileNameOf(const std::string& trimmedName);

 private:
  bool Save(const TCompositeForm& form, bool changing);
  bool Listed(const std::string& name) const;

  TCompositeSetupHost& host_;
  charts::TMDParser parser_;
  std::vector<std::string> names_;
  std::vector<std::string> legLines_;
  std::vector<int> legCodes_;
};

}  // namespace qerno::pagemodules
