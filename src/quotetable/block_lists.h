#pragma once
// 板块设置 (TForm_SelFileConfig): creates and deletes the block lists "cfg\<prefix>.<name>.Sel"
// that the pages' block tabs show. The folder is the only state: the list of blocks and
// the free prefixes are read anew at every opening and after every change.
#include <string>
#include <vector>

#include "quotechannel/store/quote_table_layout.h"
#include "quotetable/quote_layouts.h"

namespace qerno::quotetable {

inline constexpr char kBlockCaption[] = "提示";
inline constexpr char kNeedNameText[] = "请先输入板块名称";
inline constexpr char kBadNameText[] = "板块名称不能含有 \\ / : * ? \" < > | 等字符";
inline constexpr char kExistsText[] = "此板块已存在，请重输新板块名称";
inline constexpr char kNoFreePrefixText[] = "板块编号已全部使用，请先删除不用的板块";
inline constexpr char kBadPrefixText[] = "请从列表中选择板块编号";
inline constexpr char kAddedText[] = "板块增加成功";
inline constexpr char kAddFailedText[] = "板块增加失败，文件无法写入";
inline constexpr char kSelectBlockText[] = "请选选择一个板块";
inline constexpr char kDeletedText[] = "删除完毕";
inline constexpr char kDeleteFailedText[] = "删除失败，板块文件无法删除";
inline constexpr int kReloadBlockTabs = -9;  // mcReloadBlockTabs

// The 35 prefixes a block may take; "0" belongs to the own list.
std::vector<std::string> AllBlockPrefixes();
// A block name may become part of a file name: not blank, no path or reserved character,
// no control character.
bool IsValidBlockName(const std::string& name);

class TSelFileConfigHost {
 public:
  virtual ~TSelFileConfigHost() = default;
  virtual void Message(const std::string& /*text*/, const std::string& /*caption*/) {}
  virtual bool Ask(const std::string& /*text*/, const std::string& /*caption*/) { return true; }
  virtual void FocusName() {}
  virtual void FocusList() {}
  virtual void SendMainCommand(int /*command*/, long /*argument*/) {}
};

class TSelFileConfigModel {
 public:
  explicit TSelFileConfigModel(TSelFileConfigHost& host) : host_(host) {}

  // Opening: creates the own list when it is missing, reads the blocks and the prefixes.
  void Open();
  void Refill();
  void FillFreePrefixes();
  // A key released in the prefix box: back to the first free prefix (empty when none).
  void PrefixKeyUp() { prefixText_ = prefixes_.empty() ? std::string() : prefixes_.front(); }

  const std::vector<std::string>& Blocks() const { return blocks_; }
  const std::vector<std::string>& Prefixes() const { return prefixes_; }
  const std::string& PrefixText() const { return prefixText_; }
  void SetPrefixText(std::string text) { prefixText_ = std::move(text); }

  // "添加新板块" with the name as typed; true when a block was written.
  bool Add(const std::string& name);
  // "删除板块" on entry `index` of Blocks() (-1: none selected); true when deleted.
  bool Delete(int index);

 private:
  TSelFileConfigHost& host_;
  std::vector<std::string> blocks_;
  std::vector<std::string> prefixes_;
  std::string prefixText_;
};

}  // namespace qerno::quotetable
