/*
 * Keeps the order rows in step with replies and pushes, and finds them by number through an index.
 * A pushed record enters at ApplyPushRecord, which picks the quote, order or notice code by
 * interface kind and first byte; what the window must then do comes back as TPushEffects. Order
 * updates that come while an order is in flight wait in a queue until OrderEnded applies them.
 * Lists are swapped in whole, and insert stamps decide whether a list is too old and which newer
 * rows stay on top. Rows and index must grow and shrink together.
 */
#include "trading/order_book.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <iterator>
#include <limits>

#include "quotechannel/store/program_files.h"

namespace qerno::trading {

namespace {

// Drops n characters (not bytes) from the front of UTF-8 text.
std::string DropChars(std::string_view text, size_t n) {
  size_t at = 0;
  for (size_t i = 0; i < n && at < text.size(); ++i) {
    // One step passes a lead byte, the loop below its trail bytes (10xxxxxx), so a three-byte
    // character counts once.
    ++at;
    while (at < text.size() && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(text.substr(at));
}

bool SameTextNoAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only ASCII bytes fold; UTF-8 lead and trail bytes are all above 0x7F.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Only ASCII letters fold; UTF-8 lead and trail bytes are all above 0x7F.
std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// An empty text has no front character, so it is tested first and gives false.
bool StartsWithAny(std::string_view text, std::string_view letters) {
  return !text.empty() && letters.find(text.front()) != std::string_view::npos;
}

}  // namespace

// A caller can't tell an unreadable text from a real 0: both give 0.
int32_t PushInteger(std::string_view text) {
  const auto value = ParsePlainInteger(TrimControls(text), true);
  if (!value) return 0;
  return static_cast<int32_t>(std::clamp<int64_t>(*value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The order of the tests matters. "委托回报" contains "回报", so it must be tried first or a report of a
// placed order would read as a fill; likewise "撤单回报" gives "已撤" only because "撤单" is tried before
// "回报".
std::string PushStateText(std::string_view text) {
  if (text == "撤单成功") return "已撤";
  if (text.find("废单") != text.npos) return "废单";
  if (text.find("撤单") != text.npos) return "已撤";
  if (text.find("委托回报") != text.npos) return "已报";
  if (text.find("回报") != text.npos) return "已成";
  if (text == "下单成功") return "已报";
  return "未知";
}

TOrderIndex TOrderIndex::Of(const std::vector<TTableRow>& rows) {
  TOrderIndex index;
  index.top_.reserve(rows.size());
  index.below_.reserve(rows.size());
  // Rows are added from the bottom up, as if each had just been inserted: with 3 rows, i = 2, 1, 0
  // get the positions 0, 1, 2.
  for (size_t i = rows.size(); i-- > 0;) index.AddTop(rows[i].Cell(kCellOrderNo), rows.size() - 1 - i);
  return index;
}

void TOrderIndex::AddTop(std::string_view number, size_t size) {
  // A row without a number gets an entry here too, so Size() stays the number of rows; the callers
  // compare the two to notice a stale index.
  below_.resize(size + 1, kNone);
  if (number.empty()) return;
  const auto it = top_.find(number);
  if (it == top_.end()) {
    top_.emplace(number, size);
    return;
  }
  // The new row points to the former topmost one. With a number at position 0 and again at 3,
  // below_[3] becomes 0 and Top gives 3.
  below_[size] = it->second;
  it->second = size;
}

size_t TOrderIndex::Top(std::string_view number) const {
  const auto it = top_.find(number);
  return it == top_.end() ? kNone : it->second;
}

void TOrderIndex::Clear() {
  top_.clear();
  below_.clear();
}

TOrderList IndexOrderList(TTradeTable table) {
  TOrderList list;
  // The index is built before the next line moves the rows away.
  list.index = TOrderIndex::Of(table.rows);
  list.table = std::move(table);
  return list;
}

// Takes the list over by swapping, after putting on top the rows inserted since it was asked for.
// With asked = 5, a row stamped 6 is kept if the list lacks it, while one stamped 5 is left to the
// list.
TOrderList TOrderBook::Replace(TOrderList list, uint64_t asked) {
  if (asked < appliedAsk_) return list;
  // Oldest first, each to the top: the newest ends on top, as InsertTop left them. Put in
  // at once, so that a long list moves once however many rows it is given.
  std::vector<TTableRow> kept;
  for (const TInserted& in : inserted_) {
    // AddTop below enters each kept number in the list's index, so a number inserted twice is
    // skipped here the second time.
    if (in.stamp <= asked || in.orderNo.empty() || list.index.Top(in.orderNo) != TOrderIndex::kNone) continue;
    // Find still searches the rows shown until now, so the copy carries the state changes made
    // since the row was inserted.
    const TTableRow* row = Find(in.orderNo);
    if (!row) continue;
    // The position is the one the row will have after the insert below: the list's own rows and
    // the rows kept so far lie under it.
    list.index.AddTop(in.orderNo, list.table.rows.size() + kept.size());
    kept.push_back(*row);
  }
  // kept runs oldest first, so it is inserted in reverse to put the newest at row 0, which matches
  // the positions given to AddTop.
  list.table.rows.insert(list.table.rows.begin(), std::make_move_iterator(kept.rbegin()),
                         std::make_move_iterator(kept.rend()));
  while (!inserted_.empty() && inserted_.front().stamp <= asked) inserted_.pop_front();
  appliedAsk_ = asked;
  // After the three swaps list holds the former columns, rows and index, which go back to the
  // caller.
  std::swap(columns_, list.table.columns);
  std::swap(rows_, list.table.rows);
  std::swap(index_, list.index);
  if (index_.Size() != rows_.size()) Reindex();
  ++generation_;
  insertedAtTop_ = 0;
  return list;
}

void TOrderBook::ReplaceFromTable(TTradeTable table) { Replace(IndexOrderList(std::move(table))); }

void TOrderBook::InsertTop(TTableRow row) {
  // Remembered until a list asked after it comes; a list that never comes (the server
  // refuses every one) leaves at most the newest of them.
  constexpr size_t kMaxRemembered = 4096;
  // The stamp is raised before use, so it is above what Asked() gave for a list requested earlier.
  inserted_.push_back(TInserted{++inserts_, row.Cell(kCellOrderNo)});
  if (inserted_.size() > kMaxRemembered) inserted_.pop_front();
  // The index is told first: it needs the row count before the insert, and the number before the
  // row is moved from.
  index_.AddTop(row.Cell(kCellOrderNo), rows_.size());
  rows_.insert(rows_.begin(), std::move(row));
  ++insertedAtTop_;
}

void TOrderBook::Reindex() { index_ = TOrderIndex::Of(rows_); }

// Collects the positions by following the chain from Top through Below, checking each against the
// rows, and calls fn only once the whole chain holds. A chain that doesn't hold is dropped, the
// index rebuilt and the search repeated.
template <typename Fn>
void TOrderBook::ForEachRowOf(std::string_view orderNo, Fn fn) {
  if (orderNo.empty()) return;
  std::vector<size_t> at;
  // The index holds unless a number was changed through Rows(): then it is built again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    at.clear();
    bool holds = index_.Size() == rows_.size();
    for (size_t p = index_.Top(orderNo); holds && p != TOrderIndex::kNone; p = index_.Below(p)) {
      // Turns a position from the bottom into a vector index: of 5 rows, position 0 is rows_[4]
      // and position 4 is rows_[0]. The range test on the next line comes before the index is
      // used.
      const size_t i = rows_.size() - 1 - p;
      holds = p < rows_.size() && rows_[i].Cell(kCellOrderNo) == orderNo;
      if (holds) at.push_back(i);
    }
    if (holds) break;
    Reindex();
  }
  // fn may change cells but must not add or remove rows, since the collected indexes would then
  // name other rows.
  for (size_t i : at) fn(rows_[i]);
}

// The pointer goes into rows_, so it must not be kept across InsertTop, Replace or Clear.
TTableRow* TOrderBook::Find(std::string_view orderNo) {
  TTableRow* found = nullptr;
  ForEachRowOf(orderNo, [&](TTableRow& row) {
    if (!found) found = &row;
  });
  return found;
}

TOrderList TOrderBook::Clear() {
  TOrderList old;  // the columns stay for the view
  std::swap(old.table.rows, rows_);
  std::swap(old.index, index_);
  queued_.clear();
  queuedKeys_.clear();
  inFlight_ = 0;
  // Every list asked before this is of the list cleared.
  inserted_.clear();
  // Raising the count puts earlier requests below the limit: if Asked() gave 7, this sets 8, and
  // Replace hands that list back unapplied.
  appliedAsk_ = ++inserts_;
  ++generation_;
  insertedAtTop_ = 0;
  return old;
}

TPushEffects TOrderBook::OrderEnded() {
  TPushEffects all;
  // The count stays at 0 when an order ends after Clear has reset it.
  if (inFlight_ > 0) --inFlight_;
  if (inFlight_ > 0) return all;
  std::deque<std::string> queued;
  // The queue and its keys are emptied before the records are applied, so the same record can be
  // held again for a later order.
  queued.swap(queued_);
  queuedKeys_.clear();
  for (const std::string& record : queued) {
    TPushEffects e = ApplyOrderUpdate(record);
    // Only the effects that ApplyOrderUpdate sets are merged; a new one set there must be added
    // here or it is lost for held records.
    all.fundsStale |= e.fundsStale;
    all.playFill |= e.playFill;
    all.stateQueries.insert(all.stateQueries.end(), e.stateQueries.begin(), e.stateQueries.end());
    all.messages.insert(all.messages.end(), e.messages.begin(), e.messages.end());
  }
  return all;
}

TPushEffects TOrderBook::ApplyPushRecord(const std::string& record, std::string_view activeAccount) {
  if (record.empty()) return {};
  if (kind_ == TInterfaceKind::kSecond) return ApplySecondKindLine(record);
  switch (record.front()) {
    case '0':
      ApplyQuoteRecord(record);
      return {};
    case '1':
      // An update for a number without a row changes nothing, so one that overtakes the reply to
      // its own order would be lost. Quotes and notices aren't held.
      if (inFlight_ > 0) {
        if (queuedKeys_.insert(LowerAscii(record)).second) queued_.push_back(record);
        return {};
      }
      return ApplyOrderUpdate(record);
    case '2':
      return ApplyNotice(record, activeAccount);
    default:
      return {};
  }
}

TPushEffects TOrderBook::ApplyOrderUpdate(const std::string& record) {
  TPushEffects effects;
  std::string orderNo, state, filled;
  int32_t cancelled = 0;
  const std::string beforeAmp = Field(record, 0, '&');
  if (!ishs_) {
    orderNo = Field(Field(record, 0, ','), 1, ':');
    state = Field(Field(record, 0, ']'), 1, '[');
    // The filled lots follow "手数" and one more character, within the part before "&".
    static constexpr std::string_view kLots = "手数";
    const size_t p = beforeAmp.find(kLots);
    std::string_view rest = beforeAmp;
    if (p != std::string::npos) {
      rest = std::string_view(beforeAmp).substr(p + kLots.size());
      // The limit to the size matters: substr throws when its start lies past the end, as it would
      // with nothing after the word.
      rest = rest.substr(std::min<size_t>(rest.size(), 1));
    } else {
      rest = rest.substr(std::min<size_t>(rest.size(), 4));
    }
    // At most 8 bytes are looked at, and those only up to a comma, so "5,..." gives "5".
    filled = std::string(TrimControls(Field(rest.substr(0, 8), 0, ',')));
    cancelled = PushInteger(Field(beforeAmp, 2, ':'));
  } else {
    const std::string p = Field(record, 1, ':');
    orderNo = Field(Field(p, 0, ']'), 1, '[');
    state = Field(p, 1, ']');
    filled = std::string(TrimControls(Field(Field(Field(record, 2, '['), 6, ','), 1, ':')));
    cancelled = PushInteger(Field(Field(record, 4, ':'), 0, ']'));
  }
  orderNo = std::string(TrimControls(orderNo));
  if (orderNo.empty()) return effects;
  ForEachRowOf(orderNo, [&](TTableRow& row) {
    effects.playFill = true;
    // Sound and message come before the test for a settled row, so a late update to a finished
    // order is still reported though its cells stay.
    effects.messages.push_back(DropChars(record, 6));
    // "部成" and "部撤" are not among the settled captions, so later updates still change such rows.
    if (row.caption == "已成" || row.caption == "已撤" || row.caption == "废单") return;
    row.caption = PushStateText(state);
    if (row.caption == "已成") {
      effects.fundsStale = true;
      // The comparison is of texts. With 10 lots and "4" filled the order is only partly filled,
      // so the caption becomes "部成" and a state query is asked for.
      if (row.Cell(kCellLots) != filled) {
        row.caption = "部成";
        effects.stateQueries.push_back(orderNo);
      }
      row.SetCell(kCellFilled, filled);
    } else if (row.caption == "已撤") {
      effects.fundsStale = true;
      row.SetCell(kCellCancelled, std::to_string(cancelled));
      // A cancelled count that didn't read is 0 here, which differs from a row of 10 lots and so
      // gives "部撤" and a query.
      if (row.Cell(kCellLots) != std::to_string(cancelled)) {
        row.caption = "部撤";
        effects.stateQueries.push_back(orderNo);
      }
    }
  });
  return effects;
}

TPushEffects TOrderBook::ApplySecondKindLine(const std::string& line) {
  TPushEffects effects;
  if (line.empty() || line.front() != '1') return effects;
  const std::vector<std::string> f = SplitFields(DropChars(line, 6), '|');
  auto field = [&](size_t i) { return std::string(TrimControls(i < f.size() ? f[i] : "")); };
  const std::string orderNo = field(1);
  // An empty or unknown number finds no row, and the line then has no effect at all.
  TTableRow* row = Find(orderNo);
  if (!row) return effects;
  effects.playFill = true;
  const std::string state = field(0);
  if (StartsWithAny(state, "bcp")) {
    effects.fundsStale = true;
    effects.refreshFunds = true;
  }
  if (!state.empty()) row->caption = OrderStateText(state);
  row->SetCell(kCellOrderNo, orderNo);
  // Field k fills cell k - 1, so 4 goes to open/close and 5 to side. Empty fields leave the old
  // cell, and the order number in cell 0 is out of the loop's reach.
  for (size_t k = 2; k <= 15; ++k) {
    std::string value = field(k);
    if (value.empty()) continue;
    if (k == 4) value = OpenCloseText(value);
    if (k == 5) value = channel::BuySellCaption(value);
    row->SetCell(k - 1, std::move(value));
  }
  return effects;
}

TPushEffects TOrderBook::ApplyOrderState(std::string_view orderNo, std::string_view reply) {
  TPushEffects effects;
  ForEachRowOf(orderNo, [&](TTableRow& row) {
    if (kind_ == TInterfaceKind::kSecond) {
      const std::string state(TrimControls(Field(reply, 0, '|')));
      if (StartsWithAny(state, "bcp")) {
        effects.fundsStale = true;
        effects.refreshFunds = true;
      }
      row.caption = OrderStateText(state);
      const auto lots = ParsePlainInteger(TrimControls(row.Cell(kCellLots)), true);
      const auto filled = ParsePlainInteger(TrimControls(Field(reply, 1, '|')), true);
      const auto other = ParsePlainInteger(TrimControls(Field(reply, 2, '|')), true);
      // Numbers that don't read keep the old values; the rest of the rows go on.
      if (filled) row.SetCell(kCellFilled, std::to_string(*filled));
      // The cancelled lots are what remains: 10 lots with 4 filled and 1 in the third field give
      // 5. All three numbers are needed.
      if (lots && filled && other) row.SetCell(kCellCancelled, std::to_string(*lots - *filled - *other));
    } else {
      // This kind's caption is taken from the reply as it stands, without PushStateText.
      row.caption = Field(reply, 0, ';');
      row.SetCell(kCellFilled, Field(reply, 4, ';'));
      row.SetCell(kCellCancelled, Field(reply, 5, ';'));
    }
  });
  return effects;
}

int TOrderBook::GetCodeIndex2(std::string_view code, bool add) {
  std::string key = LowerAscii(code);
  const auto it = quoteIndex_.find(key);
  if (it != quoteIndex_.end()) return it->second;
  if (!add || quoteCodes_.size() >= kMaxQuotes) return -1;
  // The new index is the size before the push. quoteCodes_ and quotes_ must grow together, since
  // one index serves both.
  quoteIndex_.emplace(std::move(key), static_cast<int>(quoteCodes_.size()));
  quoteCodes_.emplace_back(code);
  quotes_.push_back(TQuoteRecord{});
  return static_cast<int>(quoteCodes_.size() - 1);
}

const TQuoteRecord* TOrderBook::Quote(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= quotes_.size()) return nullptr;
  // The pointer is good only until a new code is added, which can move the records.
  return &quotes_[index];
}

void TOrderBook::ApplyQuoteRecord(const std::string& record) {
  const std::string r = record.size() > 6 ? record.substr(6) : std::string();
  // Items at "&": the first whole, every later one behind 21 leading characters.
  const std::vector<std::string> items = SplitFields(r, '&');
  for (size_t n = 0; n < items.size(); ++n) {
    std::string item = items[n];
    if (n > 0) {
      if (item.size() < 16) break;
      // An item of 16 to 21 bytes ends up empty here and stops the loop below, just as a shorter
      // one does above.
      item = std::string(TrimControls(std::string_view(item).substr(std::min<size_t>(item.size(), 21))));
    }
    if (item.empty()) break;
    const std::vector<std::string> f = SplitFields(item, ',');
    auto at = [&](size_t i) -> std::string { return i < f.size() ? f[i] : std::string(); };
    // Values are widened to 64 bits so that the differences below can't overflow before sat brings
    // them back to 32.
    auto num = [&](size_t i) -> int64_t { return PushInteger(at(i)); };
    const std::string code = at(0);
    const int index = GetCodeIndex2(code, true);
    if (index >= 0) {
      TQuoteRecord q{};
      auto sat = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
      };
      q.Open = sat(num(2));
      q.Last = sat(num(3));
      q.BidPrice1 = sat(num(4));
      q.BidVolume1 = sat(num(5));
      // The second volume is what field 6 has beyond field 5: 25 and 10 give 15, and a field 6
      // that isn't larger gives 0.
      q.BidVolume2 = num(6) > num(5) ? sat(num(6) - num(5)) : 0;
      q.AskPrice1 = sat(num(7));
      q.AskVolume1 = sat(num(8));
      q.AskVolume2 = num(9) > num(8) ? sat(num(9) - num(8)) : 0;
      q.High = sat(num(10));
      q.Low = sat(num(11));
      q.Settle = sat(num(12));
      // Field 3 less the change in field 13, without its sign: 3500 and -20 give 3520.
      const int64_t prevSettle = num(3) - num(13);
      q.PrevSettle = sat(prevSettle < 0 ? -prevSettle : prevSettle);
      q.Volume = sat(num(14));
      // q starts at zero and replaces the whole record, so a missing or negative field shows 0,
      // not the previous quote's figure.
      if (num(15) > 0) q.OpenInterest = sat(num(15));
      // The part after the point is cut first because PushInteger reads whole numbers only:
      // "1234567.89" becomes 1234567, then 123.
      q.Amount = sat(PushInteger(Field(at(16), 0, '.')) / 10000);
      quotes_[index] = q;
    }
    // With no ticket code set, the labels follow each quote in turn and the last item of the
    // record wins.
    if (!ticketCode_.empty() && !SameTextNoAsciiCase(code, ticketCode_)) continue;
    if (index >= 0) {
      marketCaption_ = code + " 最新:" + at(3) + " 涨跌:" + at(13) + " 成交量:" + at(14) + " 持仓:" + at(15);
    }
    buyLabel_ = "买价:" + at(4) + " 量:" + at(5);
    sellLabel_ = "卖价:" + at(7) + " 量:" + at(8);
  }
}

TPushEffects TOrderBook::ApplyNotice(const std::string& record, std::string_view activeAccount) {
  TPushEffects effects;
  // Without an active account no notice is passed on, nor one whose second item at a space is
  // another account.
  if (activeAccount.empty() || Field(record, 1, ' ') != activeAccount) return effects;
  const std::string notice = DropChars(record, 2);
  effects.notices.push_back(notice);
  if (notice.find("上线") != std::string::npos) effects.loginAlert = true;
  return effects;
}

// Captions are compared whole, and the kind must be the one that named them: "已撤" has the system
// colour for the first kind but is red for the second.
std::optional<uint32_t> OrderRowColour(TInterfaceKind kind, std::string_view caption) {
  constexpr uint32_t kMaroon = 0x800000, kBlue = 0x0000FF, kOlive = 0x808000, kGreen = 0x008000,
                     kBrightGreen = 0x00C800, kDarkGreen = 0x007000, kRed = 0xFF0000;
  auto any = [caption](std::initializer_list<std::string_view> texts) {
    for (std::string_view t : texts) {
      if (caption == t) return true;
    }
    return false;
  };
  if (kind == TInterfaceKind::kSecond) {
    if (caption == "已撤销") return kMaroon;
    if (any({"等待报入", "正在申报"})) return kBlue;
    if (caption == "已报入") return kOlive;
    if (caption == "全部成交") return kBrightGreen;
    if (caption == "部分成交") return kDarkGreen;
    if (any({"系统撤销", "正在撤销", "正撤", "用户撤销", "部成部撤"})) return std::nullopt;
    return kRed;
  }
  if (caption == "废单") return kMaroon;
  if (caption == "未报") return kBlue;
  if (caption == "已成") return kGreen;
  if (any({"已撤", "部撤"})) return std::nullopt;
  return kRed;
}

}  // namespace qerno::trading
