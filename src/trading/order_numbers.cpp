/*
 * Works out which rows of a fetched list could be an order whose result is not known. A ledger
 * guarded by one mutex keeps, per key, the turn at which a number was first met and the numbers
 * already tied to known orders. NextTurn raises the turn when an order leaves, so a number
 * recorded at a smaller turn was there before it. The finders turn the table's captions into
 * column positions once, compare the probes with the rows field by field, and drop matching rows
 * whose number the ledger rules out. What is left is a set of candidates for the caller to settle,
 * not a decision.
 */
#include "trading/order_numbers.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "trading/frm_main_entrust_p.h"
#include "trading/order_book.h"

namespace qerno::trading {

namespace {

// Rows recorded under one hold of the lock: a GUI thread waiting to send an order waits
// for one slice at most.
constexpr size_t kRowsPerSlice = 2048;

bool SameNoAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for negative values, and the bytes of Chinese text are
           // negative where char is signed, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool HasAny(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return Contains(text, w); });
}

// Keeps the last character whatever it is: "00123" becomes "123", "000" becomes "0", and empty
// text stays empty.
std::string_view WithoutLeadingZeros(std::string_view text) {
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  return text;
}

// An order's own code goes through the same reader as a list cell, so both sides of a comparison
// use one numbering.
int OpenCloseOfCode(std::string_view code) { return OpenCloseOfCell(code); }

}  // namespace

// Without a separator, server "ab" with account "c" would share a key with server "a" and account
// "bc".
std::string TOrderNumbers::Key(std::string_view server, std::string_view account) {
  std::string key(server);
  key += '\x1f';  // a byte no server or account name holds
  key += account;
  return key;
}

// The second separator keeps this key apart from each plain account key, which holds just one.
// Both kinds live in the same ledger and so share its turn counter.
std::string TOrderNumbers::ConditionalKey(std::string_view server, std::string_view account) {
  return Key(server, account) + "\x1f" + "110";
}

// The first order gets turn 1; numbers met before it carry 0. If this returns 5, a number recorded
// earlier carries at most 4 and can't be that order, while one first met afterwards carries 5 or
// more and still can.
uint64_t TOrderNumbers::NextTurn() {
  std::lock_guard lock(mutex_);
  return ++turn_;
}

void TOrderNumbers::Seen(std::string_view key, std::string_view number) {
  if (number.empty()) return;
  std::lock_guard lock(mutex_);
  auto& account = accounts_[std::string(key)];
  // Only the first sighting counts. Overwriting it with the current turn would make an old number
  // look new enough for an order that left after it was first met.
  if (account.firstSeen.find(number) == account.firstSeen.end()) account.firstSeen.emplace(number, turn_);
}

// Records the numbers of a list in slices, giving up the lock between them. With 5000 rows the
// lock is taken three times, for rows 0 to 2047, 2048 to 4095 and 4096 to 4999. An empty list
// takes no lock and creates no account.
template <typename NumberOf>
void TOrderNumbers::SeenEach(std::string_view key, const std::vector<TTableRow>& rows, NumberOf numberOf) {
  for (size_t start = 0; start < rows.size(); start += kRowsPerSlice) {
    std::lock_guard lock(mutex_);
    // Looked up again for each slice: while the lock was free another thread may have added an
    // account, and a rehash invalidates iterators. Searching by the view first also avoids
    // building a string for an account already there.
    auto it = accounts_.find(key);
    if (it == accounts_.end()) it = accounts_.emplace(std::string(key), TAccountNumbers{}).first;
    TTextMap<uint64_t>& firstSeen = it->second.firstSeen;
    for (size_t i = start; i < std::min(rows.size(), start + kRowsPerSlice); ++i) {
      const std::string_view number = numberOf(rows[i]);
      // turn_ is read under the current hold. If an order leaves between two slices, new numbers
      // in the later ones are recorded at its turn, so they stay possible for it instead of being
      // ruled out.
      if (!number.empty() && firstSeen.find(number) == firstSeen.end()) firstSeen.emplace(number, turn_);
    }
  }
}

// The number is read here exactly as FindListedCandidates reads it. The two must stay in step, or
// the ledger would be asked for a text it never recorded.
void TOrderNumbers::SeenRows(std::string_view key, const std::vector<TTableRow>& rows) {
  SeenEach(key, rows, [](const TTableRow& row) -> std::string_view { return row.Cell(kCellOrderNo); });
}

// Captions are trimmed as in FindListedConditionals, for the same reason: both must arrive at the
// same text for a number.
void TOrderNumbers::SeenCaptions(std::string_view key, const std::vector<TTableRow>& rows) {
  SeenEach(key, rows, [](const TTableRow& row) { return TrimControls(row.caption); });
}

// Also records a first sighting, for a number that came with a reply and has not been in a list
// yet. An earlier sighting keeps its turn.
void TOrderNumbers::Taken(std::string_view key, std::string_view number) {
  if (number.empty()) return;
  std::lock_guard lock(mutex_);
  auto& account = accounts_[std::string(key)];
  account.taken.emplace(number);
  if (account.firstSeen.find(number) == account.firstSeen.end()) account.firstSeen.emplace(number, turn_);
}

void TOrderNumbers::WholeListRead(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto& account = accounts_[std::string(key)];
  // Tests whether a turn is stored, not its value: 0 is a valid turn, for a list read before the
  // first order. The first read must stand. With a read at turn 2 and an order leaving at 3,
  // moving the mark to 3 on a second read would make WholeListReadBefore false for that order.
  if (!account.wholeListRead) account.wholeListRead = turn_;
}

bool TOrderNumbers::WholeListReadBefore(std::string_view key, uint64_t turn) const {
  std::lock_guard lock(mutex_);
  const auto it = accounts_.find(key);
  // Strictly smaller: a list recorded at the order's own turn was recorded after the order left,
  // so it proves nothing about what was there before.
  return it != accounts_.end() && it->second.wholeListRead && *it->second.wholeListRead < turn;
}

bool TOrderNumbers::IsTaken(std::string_view key, std::string_view number) const {
  std::lock_guard lock(mutex_);
  const auto it = accounts_.find(key);
  return it != accounts_.end() && it->second.taken.find(number) != it->second.taken.end();
}

bool TOrderNumbers::MayBe(const TOrderNumbers& left, const TOrderNumbers& now, std::string_view key,
                          std::string_view number, uint64_t turn) {
  // The turn means something only in the ledger that issued it, so first sightings in now are not
  // compared with it; only its taken numbers count. When both are the same ledger, the first call
  // has already checked those. The two locks are taken one after the other, never nested, so two
  // ledgers can't deadlock here.
  return left.MayBe(key, number, turn) && (&left == &now || !now.IsTaken(key, number));
}

// Rules a number out only on evidence: it is taken, or it was met before the turn. For turn 5, a
// number first seen at 4 fails, while one seen at 5, or never recorded, passes. An account with no
// records rules out nothing.
bool TOrderNumbers::MayBe(std::string_view key, std::string_view number, uint64_t turn) const {
  if (number.empty()) return false;
  std::lock_guard lock(mutex_);
  const auto it = accounts_.find(key);
  if (it == accounts_.end()) return true;
  if (it->second.taken.find(number) != it->second.taken.end()) return false;
  const auto seen = it->second.firstSeen.find(number);
  return seen == it->second.firstSeen.end() || seen->second >= turn;
}

TListedColumns ListedColumnsOf(const std::vector<std::string>& captions) {
  TListedColumns columns;
  // Column 0 is the row's caption; sub-item k is column k + 1.
  for (size_t c = 1; c < captions.size(); ++c) {
    const std::string_view caption = captions[c];
    // Captions are searched for these words as parts, and the first column that fits is kept. A
    // caption at index 3 yields sub-item 2.
    if (!columns.hedge && HasAny(caption, {"投机", "套保", "投保"})) columns.hedge = c - 1;
    if (!columns.kind && HasAny(caption, {"委托类型", "报单类型", "订单类型", "价格类型", "委托方式", "报价方式",
                                          "指令类型", "价格条件"})) {
      columns.kind = c - 1;
    }
  }
  return columns;
}

TListedMatch MatchListedOrder(const TOrder& order, const TTableRow& row, const TListedColumns& columns) {
  // An unreadable field is only remembered, not returned at once, because a later field that
  // plainly differs must still give kNo.
  bool unreadable = false;
  if (!SameNoAsciiCase(TrimControls(row.Cell(kCellCode)), TrimControls(order.code))) return TListedMatch::kNo;

  const std::string_view account = TrimControls(row.Cell(kCellAccount));
  // An empty account cell is no evidence either way: it neither refuses the row nor marks it
  // unreadable. Otherwise "00123" and "123" count as the same account.
  if (!account.empty() && account != order.account &&
      WithoutLeadingZeros(account) != WithoutLeadingZeros(TrimControls(order.account))) {
    return TListedMatch::kNo;
  }

  const auto price = TPrice::Parse(TrimControls(row.Cell(kCellPrice)));
  if (!price) unreadable = true;
  else if (*price != order.price) return TListedMatch::kNo;

  if (order.lots > 0) {
    const auto lots = ParsePlainInteger(TrimControls(row.Cell(kCellLots)));
    if (!lots) unreadable = true;
    else if (*lots != order.lots) return TListedMatch::kNo;
  }

  // The order counts sides from 1 and the cell reader from 0, so an order of side 1 is compared
  // with 0 and side 2 with 1. A negative result means unreadable and has to be tested before the
  // comparison.
  const int side = SideOfCell(row.Cell(kCellSide));
  if (side < 0) unreadable = true;
  else if (side != order.side - 1) return TListedMatch::kNo;

  const int openClose = OpenCloseOfCell(row.Cell(kCellOpenClose));
  if (openClose < 0) unreadable = true;
  else if (openClose != OpenCloseOfCode(order.openClose)) return TListedMatch::kNo;

  // This window sends speculative limit orders only: a row that says otherwise is an
  // order placed elsewhere (or a conditional order the server triggered). A flag or kind
  // the list writes in a way not known here says nothing either way.
  if (columns.hedge && HasAny(row.Cell(*columns.hedge), {"套保", "套利", "保值"})) return TListedMatch::kNo;
  if (columns.kind) {
    std::string kind(TrimControls(row.Cell(*columns.kind)));
    // Lets a kind written "fak" meet the upper-case words below. It works on a copy, since the
    // cell is only viewed.
    std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::toupper(c); });
    if (HasAny(kind, {"市价", "对手价", "最优", "条件", "止损", "止盈", "触发", "FAK", "FOK", "IOC"})) {
      return TListedMatch::kNo;
    }
  }
  return unreadable ? TListedMatch::kMaybe : TListedMatch::kYes;
}

TConditionalColumns ConditionalColumnsOf(const std::vector<std::string>& captions) {
  TConditionalColumns columns;
  // Column 0 is the row's caption (its number); sub-item k is column k + 1.
  auto find = [&](std::optional<size_t>& column, std::initializer_list<std::string_view> names) {
    for (size_t c = 1; c < captions.size() && !column; ++c) {
      const std::string_view caption = TrimControls(captions[c]);
      // The whole trimmed caption must equal a name. A search for parts, as in ListedColumnsOf,
      // would let "触发价格" pass for "价格" and mix up the trigger price with the order price. The
      // leftmost fitting column wins, whatever the order of the names.
      if (std::find(names.begin(), names.end(), caption) != names.end()) column = c - 1;
    }
  };
  find(columns.code, {"合约", "代码", "合约号", "合约代码"});
  find(columns.lots, {"手数", "数量", "委托数量"});
  find(columns.price, {"价格", "委托价格", "委托价"});
  find(columns.side, {"买卖", "方向", "买卖方向"});
  find(columns.openClose, {"开平", "开平仓", "开平标志"});
  find(columns.trigger, {"触发价", "触发价格"});
  find(columns.condition, {"条件", "触发条件"});
  find(columns.validUntil, {"有效期", "有效期至"});
  return columns;
}

TListedMatch MatchListedConditional(const TOrder& order, const TOrderTrigger& trigger, const TTableRow& row,
                                    const TConditionalColumns& columns) {
  // The fields that tell conditional orders apart must be listed; the others count where
  // they are.
  bool unreadable = !columns.code || !columns.lots || !columns.price || !columns.trigger;
  // Dereferences the column unchecked, so each use must first make sure the column was found.
  auto cell = [&](const std::optional<size_t>& column) { return TrimControls(row.Cell(*column)); };

  if (columns.code && !SameNoAsciiCase(cell(columns.code), TrimControls(order.code))) return TListedMatch::kNo;
  // Lots of 0 get no exemption here, unlike in MatchListedOrder: a listed count must equal the
  // order's.
  if (columns.lots) {
    const auto lots = ParsePlainInteger(cell(columns.lots));
    if (!lots) unreadable = true;
    else if (*lots != order.lots) return TListedMatch::kNo;
  }
  // The order price and the trigger price follow one rule. A column that is not listed can be
  // skipped, as it has already set unreadable above.
  for (const auto& [column, price] : {std::pair{columns.price, order.price}, std::pair{columns.trigger, trigger.price}}) {
    if (!column) continue;
    const auto listed = TPrice::Parse(cell(column));
    if (!listed) unreadable = true;
    else if (*listed != price) return TListedMatch::kNo;
  }
  if (columns.side) {
    const int side = SideOfCell(cell(columns.side));
    if (side < 0) unreadable = true;
    else if (side != order.side - 1) return TListedMatch::kNo;
  }
  if (columns.openClose) {
    // The list echoes the code sent, or names it: another code is another order; a name
    // that differs may still stand for this code in the server's words.
    const std::string_view listed = cell(columns.openClose);
    // all_of is true for an empty range, so without the first test an empty cell would count as a
    // code and refuse the row.
    const bool code = !listed.empty() && std::all_of(listed.begin(), listed.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (listed != TrimControls(order.openClose)) {
      if (code) return TListedMatch::kNo;
      // Even a name that reads as the opposite only leaves the row at kMaybe, where
      // MatchListedOrder would answer kNo.
      const int openClose = OpenCloseOfCell(listed);
      if (openClose < 0 || openClose != OpenCloseOfCode(order.openClose)) unreadable = true;
    }
  }
  if (columns.condition) {
    const std::string_view listed = cell(columns.condition);
    // Brings the one-character signs to the two-character form the trigger holds. Any other
    // wording leaves the condition unreadable.
    const std::string_view condition = listed == "≥" ? ">=" : listed == "≤" ? "<=" : listed;
    if (condition != ">=" && condition != "<=") unreadable = true;
    else if (condition != trigger.condition) return TListedMatch::kNo;
  }
  if (columns.validUntil) {
    // A day written with or without separators.
    std::string digits;
    for (char c : cell(columns.validUntil)) {
      if (c >= '0' && c <= '9') digits += c;
    }
    // Eight digits are needed to compare with YYYYMMDD. A month written without its leading zero
    // leaves seven, and a day followed by a time leaves more than eight; both count as unreadable,
    // not as different.
    const auto day = digits.size() == 8 ? ParsePlainInteger(digits) : std::nullopt;
    if (!day) unreadable = true;
    else if (*day != trigger.validUntil) return TListedMatch::kNo;
  }
  return unreadable ? TListedMatch::kMaybe : TListedMatch::kYes;
}

bool AlikeOrders(const TOrder& a, const TOrder& b) {
  return SameNoAsciiCase(TrimControls(a.code), TrimControls(b.code)) && a.price == b.price && a.lots == b.lots &&
         a.side == b.side && OpenCloseOfCode(a.openClose) == OpenCloseOfCode(b.openClose) && a.account == b.account;
}

bool AlikeOrders(const TOrder& a, const std::optional<TOrderTrigger>& aTrigger, const TOrder& b,
                 const std::optional<TOrderTrigger>& bTrigger) {
  // Two absent triggers are equal, and an absent one differs from any present one, so a plain
  // order is never alike to a conditional one.
  return AlikeOrders(a, b) && aTrigger == bTrigger;
}

namespace {

// These overloads let FindCandidates take either kind of probe and reach the common part in the
// same way.
const TUnknownProbe& ProbeOf(const TUnknownProbe& probe) { return probe; }
const TUnknownProbe& ProbeOf(const TConditionalProbe& conditional) { return conditional.probe; }

// Each probe against every row, once: the rows that may be its order, by the match and
// the row's number.
template <typename Probe, typename Match, typename NumberOf>
std::vector<TListedCandidates> FindCandidates(const TTradeTable& table, const std::vector<Probe>& probes,
                                              const TOrderNumbers& numbers, std::string_view key, Match match,
                                              NumberOf numberOf) {
  // One result per probe, in the same order, even when no row fits.
  std::vector<TListedCandidates> found(probes.size());
  // More rows than orders of unknown result that could share them make a list unclear
  // for the order whatever the rest hold: one more than that is enough to know.
  const size_t most = probes.size() + 1;
  for (size_t p = 0; p < probes.size(); ++p) {
    const TUnknownProbe& probe = ProbeOf(probes[p]);
    TListedCandidates& candidates = found[p];
    candidates.id = probe.id;
    for (const TTableRow& row : table.rows) {
      // The fields are compared first, so only rows that pass them cost a ledger lookup and its
      // lock.
      const TListedMatch matched = match(probes[p], row);
      if (matched == TListedMatch::kNo) continue;
      const std::string_view number = numberOf(row);
      // A row without a number can neither be told apart nor taken for the order.
      if (number.empty()) {
        candidates.unreadable = true;
        continue;
      }
      // An order kept from an earlier login is judged by the ledger that issued its turn; a null
      // pointer means this login's.
      const TOrderNumbers& left = probe.numbers ? *probe.numbers : numbers;
      if (!TOrderNumbers::MayBe(left, numbers, key, number, probe.turn)) continue;
      // Comes before the bound check, so that a doubtful row beyond the bound is still reported.
      // With two probes, three numbers are kept and a fourth only sets more.
      if (matched == TListedMatch::kMaybe) candidates.unreadable = true;
      if (candidates.numbers.size() >= most) {
        candidates.more = true;
        continue;
      }
      candidates.numbers.emplace_back(number);
    }
    const TOrderNumbers& left = probe.numbers ? *probe.numbers : numbers;
    // Raised only when there are candidates to doubt. It asks the ledger of the login the order
    // left in, since the turn belongs to that one.
    candidates.mayBeEarlier = !candidates.numbers.empty() && !left.WholeListReadBefore(key, probe.turn);
  }
  return found;
}

}  // namespace

std::vector<TListedCandidates> FindListedCandidates(const TTradeTable& table, const std::vector<TUnknownProbe>& probes,
                                                    const TOrderNumbers& numbers, std::string_view key) {
  const TListedColumns columns = ListedColumnsOf(table.columns);
  return FindCandidates(
      table, probes, numbers, key,
      [&](const TUnknownProbe& probe, const TTableRow& row) { return MatchListedOrder(probe.order, row, columns); },
      [](const TTableRow& row) -> std::string_view { return row.Cell(kCellOrderNo); });
}

std::vector<TListedCandidates> FindListedConditionals(const TTradeTable& table,
                                                      const std::vector<TConditionalProbe>& probes,
                                                      const TOrderNumbers& numbers, std::string_view key) {
  const TConditionalColumns columns = ConditionalColumnsOf(table.columns);
  return FindCandidates(
      table, probes, numbers, key,
      [&](const TConditionalProbe& c, const TTableRow& row) {
        return MatchListedConditional(c.probe.order, c.trigger, row, columns);
      },
      [](const TTableRow& row) { return TrimControls(row.caption); });
}

}  // namespace qerno::trading
