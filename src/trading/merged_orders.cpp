#include "trading/merged_orders.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "trading/request_line.h"

namespace qerno::trading {

namespace {

// Seconds of the day of "hh:mm:ss"; nullopt for anything else.
std::optional<int> SecondsOfDay(std::string_view text) {
  const std::string t(TrimControls(text));
  const auto h = ParsePlainInteger(Field(t, 0, ':'));
  const auto m = ParsePlainInteger(Field(t, 1, ':'));
  const auto s = ParsePlainInteger(Field(t, 2, ':'));
  if (!h || !m || !s || *h > 23 || *m > 59 || *s > 59 || SplitFields(t, ':').size() != 3) return std::nullopt;
  return static_cast<int>(*h * 3600 + *m * 60 + *s);
}

struct TSplitReply {
  std::string captions;
  std::vector<std::string> rows;  // the non-blank order rows
};

TSplitReply SplitReply(const std::string& reply) {
  // The status field goes, even an empty one: what follows is the caption line.
  const size_t bar = reply.find('|');
  const std::string_view body = bar == std::string::npos ? std::string_view(reply)
                                                         : std::string_view(reply).substr(bar + 1);
  std::vector<std::string> lines = SplitFields(body, '|');
  TSplitReply split;
  if (lines.empty()) return split;
  split.captions = std::move(lines.front());
  // "Nothing found" is no order, as the order list reads it.
  std::string rowsText;
  for (size_t i = 1; i < lines.size(); ++i) {
    for (char c : lines[i]) {
      if (c != ';') rowsText += c;
    }
  }
  if (rowsText.find("没有找到") != std::string::npos) return split;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (!TrimControls(lines[i]).empty()) split.rows.push_back(std::move(lines[i]));
  }
  return split;
}

// Fields 4 to 7, counted from 1; the last field needs no ";" after it.
std::string MatchKey(const std::string& row) {
  std::string key;
  for (size_t field = 3; field <= 6; ++field) {
    key += Field(row, field, ';');
    key += '\x1f';  // a byte no field holds: the fields stay apart
  }
  return key;
}

}  // namespace

TMergedOrders MergeOrderReplies(const std::vector<std::string>& replies) {
  TMergedOrders merged;
  if (replies.size() < 2) return merged;
  std::vector<TSplitReply> split;
  split.reserve(replies.size());
  for (const std::string& reply : replies) split.push_back(SplitReply(reply));

  // The other accounts' rows by their fields 4 to 7, in account order and row order: one
  // pass over them, however many rows the replies hold.
  struct TCandidate {
    const std::string* row;
    bool taken = false;
  };
  std::unordered_map<std::string, std::vector<TCandidate>> byKey;
  for (size_t k = 1; k < split.size(); ++k) {
    for (const std::string& row : split[k].rows) byKey[MatchKey(row)].push_back({&row});
  }

  std::vector<const std::string*> result{&split[0].captions};
  for (const std::string& r : split[0].rows) {
    const auto found = byKey.find(MatchKey(r));
    if (found == byKey.end()) continue;
    const auto rTime = SecondsOfDay(Field(r, 10, ';'));
    bool matched = false;
    for (TCandidate& m : found->second) {
      const auto mTime = SecondsOfDay(Field(*m.row, 10, ';'));
      if (!rTime || !mTime) {
        merged.outcome = TMergedOrders::Outcome::kBadTime;
        return merged;
      }
      if (std::abs(*mTime - *rTime) >= 10) continue;
      matched = true;
      if (m.taken) continue;
      m.taken = true;
      result.push_back(m.row);
    }
    if (matched) result.push_back(&r);
  }
  std::string text = "统计|";
  for (const std::string* line : result) text += *line + "|";
  merged.outcome = TMergedOrders::Outcome::kMerged;
  merged.reply = std::string(TrimControls(text));
  return merged;
}

}  // namespace qerno::trading
