#pragma once
// The pre-placed order list: tickets that passed the checks and wait in a list, kept per
// trading account in "<account>预备.txt" of the program folder between runs.
//
// A row holds the ticket's texts as the user saw them; when it is sent it is checked again
// as a ticket would be at that moment (the code table, the box items or the login may have
// changed since), so a row that no longer passes never leaves.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace qerno::trading {

struct TPrePlacedRow {
  std::string id;         // 编号: ddhhmmss, unique within the list
  std::string code;       // 合约号
  std::string name;       // 名称
  std::string openClose;  // 开平, the box item's text
  std::string side;       // 买卖, the box item's text
  std::string lots;       // 数量
  std::string price;      // 委托价格
  std::string account;    // the account the row was added under
};

class TPrePlacedList {
 public:
  static constexpr size_t kMaxRows = 100;  // MaxPrePlacedOrders

  const std::vector<TPrePlacedRow>& Rows() const { return rows_; }
  size_t Size() const { return rows_.size(); }
  bool Full() const { return rows_.size() >= kMaxRows; }

  // Appends the row under an 编号 made from the time; when that number is taken (two
  // additions within a second) the next free second is used, so no row merges with
  // another on saving. False when the list is full.
  bool Add(TPrePlacedRow row, const platform::LocalDateTime& now);
  // The rows at these indices (any order, duplicates and indices past the end ignored).
  void Remove(std::vector<size_t> indices);
  void Clear() { rows_.clear(); }

  // The account's file; nullopt when the account name cannot be a file name (it would
  // lead out of the program folder).
  static std::optional<std::filesystem::path> FileOf(const std::string& account);
  // Replaces the list with the account's stored rows, each once. Called once per login: the
  // rows are the login's from then on, and a second load would offer every order twice.
  bool Load(const std::string& account);
  // Writes the list as the account's file; an empty list leaves no file.
  bool Save(const std::string& account) const;

 private:
  std::vector<TPrePlacedRow> rows_;
};

// The INI keys of a row, the list's column captions.
inline constexpr const char* kPrePlacedKeys[6] = {"合约号", "名称", "开平", "买卖", "数量", "委托价格"};

}  // namespace qerno::trading
