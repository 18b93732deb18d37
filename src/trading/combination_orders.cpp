/*
 * Keeps named order lists in an ini file, one section per combination and one key per ticket.
 * Nothing is cached between calls: each opens the file anew, and what one call writes the next one
 * reads. The section's time stamp shares the key space with the tickets, so the item methods have
 * to tell it apart, and it is also what marks a combination as existing.
 */
#include "trading/combination_orders.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "trading/request_line.h"

namespace qerno::trading {

namespace {

constexpr const char* kEditTime = "EditTime";

platform::IniFile File() { return platform::IniFile(platform::AppPath("组合单.ini")); }

// The field order must match the part numbers 1 to 5 that Item() reads.
std::string ValueOf(const TCombinationItem& item) {
  return item.code + "|" + item.side + "|" + item.openClose + "|" + item.price + "|" + item.lots + "|";
}

bool SameKey(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A name that the file would read back as another one, or split.
bool SafeName(std::string_view name) {
  if (name.empty() || name.front() == ';') return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '[' || c == ']' || c == '=' || c == '|') return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> TCombinationStore::Names() const { return File().ReadSections(); }

bool TCombinationStore::Exists(const std::string& name) const {
  // The stamp decides, not the section: one with items but no stamp counts as not existing.
  return !File().ReadString(name, kEditTime, "").empty();
}

std::string TCombinationStore::Add(const std::string& typed, const platform::LocalDateTime& now) {
  // The trimmed name is the one checked and stored, so blanks around it make no second
  // combination.
  const std::string name(TrimControls(typed));
  if (name.empty()) return "组合名称不能为空";
  if (!SafeName(name)) return "组合名称不能含有[、]、=、|或控制字符";
  if (Exists(name)) return "组合名称已存在";
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d/%02d:%02d:%02d", now.year, now.month, now.day, now.hour, now.minute,
                now.second);
  return File().WriteString(name, kEditTime, stamp) ? "" : "组合单保存失败";
}

bool TCombinationStore::Remove(const std::string& name) { return File().EraseSection(name); }

std::optional<TCombinationItem> TCombinationStore::Item(const std::string& name, const std::string& key) const {
  const std::string value = File().ReadString(name, key, "");
  // The stamp is refused here, which also keeps it out of Items() and ReplaceItem().
  if (value.empty() || SameKey(key, kEditTime)) return std::nullopt;
  TCombinationItem item;
  item.key = key;
  item.code = GetPartBySep(value, "|", 1);
  item.side = GetPartBySep(value, "|", 2);
  item.openClose = GetPartBySep(value, "|", 3);
  item.price = GetPartBySep(value, "|", 4);
  item.lots = GetPartBySep(value, "|", 5);
  return item;
}

std::vector<TCombinationItem> TCombinationStore::Items(const std::string& name) const {
  std::vector<TCombinationItem> items;
  for (const std::string& key : File().ReadSection(name)) {
    if (auto item = Item(name, key)) items.push_back(std::move(*item));
  }
  return items;
}

std::vector<std::string> TCombinationStore::ItemKeys(const std::string& name) const {
  std::vector<std::string> keys = File().ReadSection(name);
  std::erase_if(keys, [](const std::string& key) { return SameKey(key, kEditTime); });
  return keys;
}

std::string TCombinationStore::AddItem(const std::string& name, const TCombinationItem& item,
                                       const platform::LocalDateTime& now) {
  platform::IniFile ini = File();
  const std::vector<std::string> keys = ini.ReadSection(name);
  // Milliseconds counted from a day 0, with the month left out: the 5th at 09:30:15.250 gives key
  // "05093015250", and if that is taken, "05093015251".
  int64_t ms = ((static_cast<int64_t>(now.day) * 24 + now.hour) * 60 + now.minute) * 60'000 + now.second * 1000 +
               now.millisecond;
  for (;;) {
    char key[32];
    // Days run from 0 to 31, so one step past the 31st at 23:59:59.999 wraps to "00000000000" and
    // the key keeps its 11 digits.
    const int64_t m = ms % (32LL * 86'400'000);
    std::snprintf(key, sizeof key, "%02d%02d%02d%02d%03d", static_cast<int>(m / 86'400'000),
                  static_cast<int>(m / 3'600'000 % 24), static_cast<int>(m / 60'000 % 60),
                  static_cast<int>(m / 1000 % 60), static_cast<int>(m % 1000));
    if (std::none_of(keys.begin(), keys.end(), [&](const std::string& k) { return SameKey(k, key); })) {
      // An empty result means the write failed, as a key is never empty.
      return ini.WriteString(name, key, ValueOf(item)) ? key : "";
    }
    ++ms;
  }
}

bool TCombinationStore::ReplaceItem(const std::string& name, const std::string& key, const TCombinationItem& item) {
  // Only an item that can be read is replaced: a missing key, an empty value or the stamp gives
  // false, and no new key is created.
  if (!Item(name, key)) return false;
  return File().WriteString(name, key, ValueOf(item));
}

bool TCombinationStore::RemoveItem(const std::string& name, const std::string& key) {
  // Without its stamp the combination would no longer exist for Exists(), and Add() would accept
  // its name again.
  return !SameKey(key, kEditTime) && File().DeleteKey(name, key);
}

}  // namespace qerno::trading
