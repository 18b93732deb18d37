/*
 * Keeps the list of waiting orders in memory and stores it as one INI file per account, one
 * section per row. The row's id is the section name, so two rows with the same id would become one
 * on saving; Add prevents that by moving to a free second. Load and Save find the file through
 * FileOf and fail when it gives no path. Add, Remove and Clear change memory only, so a change
 * reaches the disk with the next Save.
 */
#include "trading/preplaced_orders.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "platform/app_paths.h"
#include "platform/ini_file.h"

namespace qerno::trading {

namespace {

// Day 5 at 14:03:09 gives "05140309". The % 100 keeps each part to two digits, so the eight
// characters and the terminator fit in buf.
std::string IdOf(const platform::LocalDateTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d", t.day % 100, t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

// The second after t within its month's day (a day of at most 31 days wraps to day 1).
platform::LocalDateTime NextSecond(platform::LocalDateTime t) {
  if (++t.second < 60) return t;
  t.second = 0;
  if (++t.minute < 60) return t;
  t.minute = 0;
  if (++t.hour < 24) return t;
  t.hour = 0;
  // Day 30 goes to 31 and 31 to 1 whatever the month, which is enough because IdOf reads only the
  // day and the time.
  t.day = t.day % 31 + 1;
  return t;
}

// The account's own key: not one of the six captions, so older files read as before.
constexpr const char* kAccountKey = "资金帐号";

}  // namespace

bool TPrePlacedList::Add(TPrePlacedRow row, const platform::LocalDateTime& now) {
  if (Full()) return false;
  platform::LocalDateTime at = now;
  auto taken = [&](const std::string& id) {
    return std::any_of(rows_.begin(), rows_.end(), [&](const TPrePlacedRow& r) { return r.id == id; });
  };
  // At most kMaxRows numbers are taken, so a free one is found within kMaxRows + 1 steps.
  row.id = IdOf(at);
  // With "05140309" taken, the second row of that second gets "05140310". An id already set in the
  // row passed in is overwritten.
  while (taken(row.id)) {
    at = NextSecond(at);
    row.id = IdOf(at);
  }
  rows_.push_back(std::move(row));
  return true;
}

void TPrePlacedList::Remove(std::vector<size_t> indices) {
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  // Erasing from the highest index down keeps the remaining indices valid: {1, 3, 1} becomes {1,
  // 3}, then row 3 goes before row 1. A duplicate left in would delete the row that moved up into
  // the gap.
  for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
    if (*it < rows_.size()) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*it));
  }
}

std::optional<std::filesystem::path> TPrePlacedList::FileOf(const std::string& account) {
  const auto name = platform::SafeComponent(account + "预备.txt");
  // An empty account is refused, since it would otherwise give the bare name "预备.txt".
  if (!name || account.empty()) return std::nullopt;
  return platform::ExeFolder() / std::filesystem::u8path(*name);
}

bool TPrePlacedList::Load(const std::string& account) {
  // Cleared before the path is known, so a failed load leaves an empty list and not another
  // account's rows.
  rows_.clear();
  const auto path = FileOf(account);
  if (!path) return false;
  platform::MemIniFile ini(*path);
  for (const std::string& section : ini.ReadSections()) {
    TPrePlacedRow row;
    row.id = section;
    // The order must match kPrePlacedKeys, here and in Save, or texts land in the wrong fields.
    std::string* cells[6] = {&row.code, &row.name, &row.openClose, &row.side, &row.lots, &row.price};
    for (size_t i = 0; i < 6; ++i) *cells[i] = ini.ReadString(section, kPrePlacedKeys[i], "");
    // A row stored without this key is taken to belong to the account being loaded.
    row.account = ini.ReadString(section, kAccountKey, account);
    rows_.push_back(std::move(row));
  }
  return true;
}

bool TPrePlacedList::Save(const std::string& account) const {
  const auto path = FileOf(account);
  if (!path) return false;
  std::error_code ec;
  // Removing the old file first keeps the sections of deleted rows from surviving. A file that
  // does not exist sets no error, so saving an empty list then still succeeds.
  std::filesystem::remove(*path, ec);
  if (rows_.empty()) return !ec;
  platform::MemIniFile ini(*path);
  for (const TPrePlacedRow& row : rows_) {
    const std::string* cells[6] = {&row.code, &row.name, &row.openClose, &row.side, &row.lots, &row.price};
    for (size_t i = 0; i < 6; ++i) ini.WriteString(row.id, kPrePlacedKeys[i], *cells[i]);
    ini.WriteString(row.id, kAccountKey, row.account);
  }
  return ini.UpdateFile();
}

}  // namespace qerno::trading
