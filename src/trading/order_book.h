#pragma once
// The order list of the trading window and what changes it: the rows of order replies
// and queries, pushed order updates (held while orders are in flight), order-state
// replies, and the trading quote table that pushed quotes fill.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quotechannel/store/quote_records.h"
#include "trading/request_line.h"
#include "trading/table_reply.h"

namespace qerno::trading {
using channel::TQuoteRecord;
}

namespace qerno::trading {

// Sub-items of an order row (both kinds share 0..8).
enum TOrderCell : size_t {
  kCellOrderNo = 0, kCellAccount, kCellCode, kCellOpenClose, kCellSide, kCellPrice,
  kCellLots, kCellFilled, kCellCancelled, kCellTime,
};

// The caption of a pushed state text. Cancel and rejection reports are recognised
// before the fill report they also resemble.
std::string PushStateText(std::string_view text);

// What applying pushed records asks of the window.
struct TPushEffects {
  bool fundsStale = false;
  bool refreshFunds = false;  // second kind: refresh at once
  bool playFill = false;
  std::vector<std::string> stateQueries;  // order numbers for request 100
  std::vector<std::string> messages;      // lines for the top of the message list
  std::vector<std::string> notices;       // account notices for the active account
  bool loginAlert = false;                // a notice says someone else logged in
};

// Order rows by their order number. Positions count from the bottom of the list, so a row
// inserted at the top moves none of them; rows of one number are chained from the top
// down. Built where a list is read (on the worker), so that the owner's thread takes a
// list of any size over without a step per row.
class TOrderIndex {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  static TOrderIndex Of(const std::vector<TTableRow>& rows);
  // The row now at the top of a list of size rows (before it) has this number.
  void AddTop(std::string_view number, size_t size);
  // From-the-bottom position of the topmost row of the number; kNone when none.
  size_t Top(std::string_view number) const;
  // The next row of the same number below the one at position p; kNone when none.
  size_t Below(size_t p) const { return p < below_.size() ? below_[p] : kNone; }
  size_t Size() const { return below_.size(); }
  void Clear();

 private:
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, size_t, THash, std::equal_to<>> top_;
  std::vector<size_t> below_;
};

// An orders list as the worker hands it over: the table and its index.
struct TOrderList {
  TTradeTable table;
  TOrderIndex index;
};
TOrderList IndexOrderList(TTradeTable table);

class TOrderBook {
 public:
  explicit TOrderBook(TInterfaceKind kind = TInterfaceKind::kFirst) : kind_(kind) {}
  void SetKind(TInterfaceKind kind) { kind_ = kind; }
  void SetIshs(bool ishs) { ishs_ = ishs; }

  // The rows, the newest (top) first. A row's state and counts may be changed through the
  // non-const access; its order number may not (the index follows the numbers).
  const std::vector<TTableRow>& Rows() const { return rows_; }
  std::vector<TTableRow>& Rows() { return rows_; }
  const std::vector<std::string>& Columns() const { return columns_; }
  // A query (11) replaces the list: the list the worker read and indexed, taken over
  // without a step per row (the list before is handed back, to be freed off this thread);
  // or a table, indexed here.
  TOrderList Replace(TOrderList list) { return Replace(std::move(list), Asked()); }
  void ReplaceFromTable(TTradeTable table);
  // A list shows the server as it was when the list was asked for, and its reply may come
  // after an order's: Asked() marks that moment, and Replace of a list asked then keeps on
  // top the rows of the orders answered since that the list doesn't hold. A list asked
  // before the one shown, or before the list was cleared, is older than what is shown: it
  // is handed back unapplied.
  uint64_t Asked() const { return inserts_; }
  TOrderList Replace(TOrderList list, uint64_t asked);
  void InsertTop(TTableRow row);
  // The first row with that order number, nullptr when none (or the number is empty).
  TTableRow* Find(std::string_view orderNo);
  // Empties the list; the rows are handed back, to be freed off this thread.
  TOrderList Clear();
  // For a view that follows the list without reading it whole: Generation changes when the
  // list is replaced or cleared, and InsertedAtTop counts the rows InsertTop added since
  // (they are rows 0 .. InsertedAtTop() - 1 of the new ones). Every other change is a
  // change of cells in place.
  uint64_t Generation() const { return generation_; }
  size_t InsertedAtTop() const { return insertedAtTop_; }

  // Orders in flight: while any is, first-kind order updates are held (once each) and
  // applied when the last one ends, whatever its outcome.
  void OrderSent() { ++inFlight_; }
  TPushEffects OrderEnded();
  int OrdersInFlight() const { return inFlight_; }
  const std::deque<std::string>& Queued() const { return queued_; }

  // One pushed record (first kind: quote, order update, notice; second kind: a line).
  TPushEffects ApplyPushRecord(const std::string& record, std::string_view activeAccount);
  // A request-100 reply for the order number.
  TPushEffects ApplyOrderState(std::string_view orderNo, std::string_view reply);

  // The trading quote table: codes in arrival order index the records.
  static constexpr size_t kMaxQuotes = 10000;
  int GetCodeIndex2(std::string_view code, bool add);
  const TQuoteRecord* Quote(int index) const;
  // The code whose labels the ticket shows; quotes of other codes don't touch them.
  void SetTicketCode(std::string code) { ticketCode_ = std::move(code); }
  const std::string& MarketCaption() const { return marketCaption_; }
  const std::string& BuyLabel() const { return buyLabel_; }
  const std::string& SellLabel() const { return sellLabel_; }

 private:
  TPushEffects ApplyOrderUpdate(const std::string& record);
  TPushEffects ApplySecondKindLine(const std::string& line);
  void ApplyQuoteRecord(const std::string& record);
  TPushEffects ApplyNotice(const std::string& record, std::string_view activeAccount);
  // Every row of the number, from the top down, through the index.
  template <typename Fn>
  void ForEachRowOf(std::string_view orderNo, Fn fn);
  void Reindex();

  TInterfaceKind kind_;
  bool ishs_ = false;
  std::vector<std::string> columns_;
  std::vector<TTableRow> rows_;
  TOrderIndex index_;
  uint64_t generation_ = 0;
  size_t insertedAtTop_ = 0;
  // Rows inserted since the shown list was asked for, oldest first, by the count of
  // inserts that stamps them; lists asked before appliedAsk_ are stale.
  struct TInserted {
    uint64_t stamp;
    std::string orderNo;
  };
  uint64_t inserts_ = 0;
  uint64_t appliedAsk_ = 0;
  std::deque<TInserted> inserted_;
  int inFlight_ = 0;
  std::deque<std::string> queued_;
  std::unordered_set<std::string> queuedKeys_;  // the held records in lower case, each once
  std::vector<std::string> quoteCodes_;
  std::unordered_map<std::string, int> quoteIndex_;  // codes in lower case
  std::vector<TQuoteRecord> quotes_;
  std::string ticketCode_;
  std::string marketCaption_, buyLabel_ = "买价:", sellLabel_ = "卖价:";
};

// Text colour of an order row (0xRRGGBB) by its state caption, as each interface kind
// names its states; nullopt: the system's window-text colour. A state the table doesn't
// know is red, so that it stands out rather than pass for a settled one.
std::optional<uint32_t> OrderRowColour(TInterfaceKind kind, std::string_view caption);

// An integer of a pushed field: plain decimal (signed), 0 otherwise, saturated to 32 bits.
int32_t PushInteger(std::string_view text);

}  // namespace qerno::trading
