#pragma once
// The combinations of "组合单.ini": named lists of tickets, each item the ticket's texts
// as they stood ("code|side item|open/close item|price|lots|") under a key made from the
// time it was stored (ddhhnnsszzz).
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace qerno::trading {

struct TCombinationItem {
  std::string key;
  std::string code, side, openClose, price, lots;  // the texts as stored
};

class TCombinationStore {
 public:
  std::vector<std::string> Names() const;
  // 添加: the message when refused (empty name, one that exists, one that would break the
  // file), else empty.
  std::string Add(const std::string& name, const platform::LocalDateTime& now);
  bool Remove(const std::string& name);
  bool Exists(const std::string& name) const;
  // The items the list shows: every key but EditTime whose value is not empty.
  std::vector<TCombinationItem> Items(const std::string& name) const;
  // The keys a send goes through: every key but EditTime, an empty value's too, so that
  // an item spoilt in the file is reported rather than passed over.
  std::vector<std::string> ItemKeys(const std::string& name) const;
  // A new item under a key of the time; a key taken already (two items within one
  // millisecond, or the same time of another month) moves on to the next free one, so
  // no item replaces another. The key used.
  std::string AddItem(const std::string& name, const TCombinationItem& item, const platform::LocalDateTime& now);
  bool ReplaceItem(const std::string& name, const std::string& key, const TCombinationItem& item);
  bool RemoveItem(const std::string& name, const std::string& key);
  // The item's value, parsed; nullopt when it is missing or empty.
  std::optional<TCombinationItem> Item(const std::string& name, const std::string& key) const;
};

}  // namespace qerno::trading
