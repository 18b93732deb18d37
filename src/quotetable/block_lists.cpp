/*
 * Manages the block list files of the cfg folder: it lists them, works out which one-character
 * prefixes are free, and creates or deletes a file after asking the user. Open must run first,
 * because Add checks against prefixes_ and Delete indexes blocks_. FillFreePrefixes reads blocks_,
 * so it has to follow Refill wherever the two are rebuilt. The main window is told to reload its
 * tabs after a successful change, not after a refused or failed one.
 */
#include "quotetable/block_lists.h"

#include <algorithm>
#include <filesystem>

#include "platform/app_paths.h"
#include "quotechannel/store/sel_files.h"
#include "quotechannel/store/string_helpers.h"
#include "quotetable/quote_layouts.h"

namespace qerno::quotetable {

namespace fs = std::filesystem;

std::vector<std::string> AllBlockPrefixes() {
  std::vector<std::string> prefixes;
  for (char c = '1'; c <= '9'; ++c) prefixes.emplace_back(1, c);
  for (char c = 'A'; c <= 'Z'; ++c) prefixes.emplace_back(1, c);
  return prefixes;
}

bool IsValidBlockName(const std::string& name) {
  if (channel::TrimText(name).empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // The cast matters where char is signed: a byte of a UTF-8 Chinese name, such as 0xE6, would
    // be negative there and count as a control character.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
  });
}

void TSelFileConfigModel::Open() {
  std::error_code ec;
  const auto own = channel::SelFilePath(kOwnListFile);
  // An own list that is found stays untouched, so opening again does not reset its layout.
  if (own && !fs::exists(*own, ec)) channel::SaveSelFile(kOwnListFile, NewBlockLayout());
  Refill();
  FillFreePrefixes();
}

void TSelFileConfigModel::Refill() {
  channel::ListFileNamesWith(platform::AppPath("cfg"), "*.Sel", &blocks_, '.');
}

void TSelFileConfigModel::FillFreePrefixes() {
  prefixes_.clear();
  for (const std::string& prefix : AllBlockPrefixes()) {
    // The first character alone decides: a block "3.abc" takes prefix "3" whatever its name is.
    const bool used = std::any_of(blocks_.begin(), blocks_.end(),
                                  [&](const std::string& block) { return !block.empty() && block[0] == prefix[0]; });
    if (!used) prefixes_.push_back(prefix);
  }
  // The chosen prefix is reset as well, since it may just have been used up.
  PrefixKeyUp();
}

bool TSelFileConfigModel::Add(const std::string& name) {
  if (channel::TrimText(name).empty()) {
    host_.Message(kNeedNameText, kBlockCaption);
    host_.FocusName();
    return false;
  }
  if (!IsValidBlockName(name)) {
    host_.Message(kBadNameText, kBlockCaption);
    host_.FocusName();
    return false;
  }
  // The prefix may have been pasted or typed: only a free one is taken.
  if (prefixes_.empty()) {
    host_.Message(kNoFreePrefixText, kBlockCaption);
    return false;
  }
  if (std::find(prefixes_.begin(), prefixes_.end(), prefixText_) == prefixes_.end()) {
    host_.Message(kBadPrefixText, kBlockCaption);
    return false;
  }
  // Prefix "3" and name "abc" give the block "3.abc" and the file "3.abc.Sel".
  const std::string block = prefixText_ + "." + name;
  const std::string fileName = block + ".Sel";
  const auto path = channel::SelFilePath(fileName);
  if (!path) {
    host_.Message(kBadNameText, kBlockCaption);
    host_.FocusName();
    return false;
  }
  std::error_code ec;
  // prefixes_ dates from the last Refill, so a file may have appeared since and must not be saved
  // over.
  if (fs::exists(*path, ec)) {
    host_.Message(kExistsText, kBlockCaption);
    host_.FocusName();
    return false;
  }
  if (!host_.Ask("您确认要增加板块：" + block + "吗？", kBlockCaption)) return false;
  if (!channel::SaveSelFile(fileName, NewBlockLayout())) {
    host_.Message(kAddFailedText, kBlockCaption);
    return false;
  }
  host_.Message(kAddedText, kBlockCaption);
  Refill();
  FillFreePrefixes();
  host_.SendMainCommand(kReloadBlockTabs, 0);
  return true;
}

bool TSelFileConfigModel::Delete(int index) {
  if (index < 0 || index >= static_cast<int>(blocks_.size())) {
    host_.Message(kSelectBlockText, kBlockCaption);
    host_.FocusList();
    return false;
  }
  const std::string block = blocks_[index];
  if (!host_.Ask("您确认要删除板块：" + block + "吗？", kBlockCaption)) return false;
  const auto path = channel::SelFilePath(block + ".Sel");
  std::error_code ec;
  // remove answers false for a file that is already gone, so that is reported as a failure too;
  // the Refill below still brings the list up to date.
  const bool deleted = path && fs::remove(*path, ec) && !ec;
  host_.Message(deleted ? kDeletedText : kDeleteFailedText, kBlockCaption);
  Refill();
  FillFreePrefixes();
  if (deleted) host_.SendMainCommand(kReloadBlockTabs, 0);
  return deleted;
}

}  // namespace qerno::quotetable
