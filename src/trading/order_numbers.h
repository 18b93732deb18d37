#pragma once
// Telling an order of unknown result apart in an orders list, or a conditional order in
// the conditional orders list: the numbers the window has met (shared by the GUI thread
// and the workers that read the lists), which listed rows could be such an order, and
// which can't.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "trading/order_ticket.h"
#include "trading/table_reply.h"

namespace qerno::trading {

// Hash and equality that take a std::string_view for a std::string key.
struct TTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using TTextSet = std::unordered_set<std::string, TTextHash, std::equal_to<>>;
template <typename Value>
using TTextMap = std::unordered_map<std::string, Value, TTextHash, std::equal_to<>>;

// The order numbers the window has met during a login, per server and account: when each
// was first seen, and which are known to be a particular order (its own reply gave the
// number, or an orders list settled an order of unknown result with it). An order of
// unknown result leaves at a turn; a number seen before that turn was on the server before
// the order left, and a number that is already some order's is not this one: neither can
// be it. Each login has its own (a server may number its orders anew each trading day);
// an order of unknown result kept from an earlier login keeps the one it left in. Workers
// record the numbers of the lists they read, so the lock is taken a slice of rows at a
// time.
class TOrderNumbers {
 public:
  // The key of an account on a server: the same account on another server is another.
  static std::string Key(std::string_view server, std::string_view account);
  // The key of the account's conditional orders: the numbers of their list are others,
  // met at the same turns.
  static std::string ConditionalKey(std::string_view server, std::string_view account);

  // The turn of an order that leaves now.
  uint64_t NextTurn();
  void Seen(std::string_view key, std::string_view number);
  void SeenRows(std::string_view key, const std::vector<TTableRow>& rows);
  // The rows of a conditional orders list, each named by its caption.
  void SeenCaptions(std::string_view key, const std::vector<TTableRow>& rows);
  // A list that leaves no state out has been read for the key: every order on the server
  // then is among the numbers seen.
  void WholeListRead(std::string_view key);
  // Whether such a list was read before the turn. Without one, an order on the list may be
  // an order placed before this login, and a listed order can't be taken for the order
  // that left at the turn.
  bool WholeListReadBefore(std::string_view key, uint64_t turn) const;
  // The number is that of an order whose result is known.
  void Taken(std::string_view key, std::string_view number);
  bool IsTaken(std::string_view key, std::string_view number) const;
  // Whether the listed number may be the order that left at the turn.
  bool MayBe(std::string_view key, std::string_view number, uint64_t turn) const;
  // The same for an order that left at a turn of `left` (an earlier login's, or this one):
  // a number taken since, in this one, is not it either.
  static bool MayBe(const TOrderNumbers& left, const TOrderNumbers& now, std::string_view key, std::string_view number,
                    uint64_t turn);

 private:
  template <typename NumberOf>
  void SeenEach(std::string_view key, const std::vector<TTableRow>& rows, NumberOf numberOf);

  struct TAccountNumbers {
    TTextMap<uint64_t> firstSeen;
    TTextSet taken;
    std::optional<uint64_t> wholeListRead;  // the turn of the first list of every state
  };
  mutable std::mutex mutex_;
  TTextMap<TAccountNumbers> accounts_;
  uint64_t turn_ = 0;
};

// How a listed order row compares with an order this window sent. kNo when a field the
// list shows differs: code, price, lots (an order of 0 lots, whose lots the server set,
// takes any), side, open or close, account (the first kind may pad it with zeros), or a
// hedge flag or an order kind this window never sends. kMaybe when a field that must
// agree can't be read. kYes otherwise.
enum class TListedMatch { kNo, kMaybe, kYes };

// The columns only some servers list, found by their captions; none when not listed.
struct TListedColumns {
  std::optional<size_t> hedge;  // sub-item of the speculation or hedge flag
  std::optional<size_t> kind;   // sub-item of the order kind (limit, market, conditional)
};
TListedColumns ListedColumnsOf(const std::vector<std::string>& captions);
TListedMatch MatchListedOrder(const TOrder& order, const TTableRow& row, const TListedColumns& columns);

// What a conditional order (自动单, request 110) adds to its order: the server sends the
// order once the last price meets the trigger, up to the last day.
struct TOrderTrigger {
  TPrice price;
  std::string condition;  // of the last price to the trigger price: ">=" or "<="
  int validUntil = 0;     // YYYYMMDD
  bool operator==(const TOrderTrigger&) const = default;
};

// The columns of a conditional orders list, found by their captions (the server names
// them; a row's caption is its number); none when not listed.
struct TConditionalColumns {
  std::optional<size_t> code, lots, price, side, openClose, trigger, condition, validUntil;
};
TConditionalColumns ConditionalColumnsOf(const std::vector<std::string>& captions);
// How a listed conditional order compares with one this window sent, as MatchListedOrder
// does for orders: kNo when a listed field differs; kMaybe when the code, the lots, the
// price or the trigger price is not listed, or a listed field can't be read.
TListedMatch MatchListedConditional(const TOrder& order, const TOrderTrigger& trigger, const TTableRow& row,
                                    const TConditionalColumns& columns);

// Two orders no list can tell apart; conditional orders alike in their triggers too.
bool AlikeOrders(const TOrder& a, const TOrder& b);
bool AlikeOrders(const TOrder& a, const std::optional<TOrderTrigger>& aTrigger, const TOrder& b,
                 const std::optional<TOrderTrigger>& bTrigger);

// An order of unknown result, as a list of its account is searched for it.
struct TUnknownProbe {
  uint64_t id = 0;
  TOrder order;
  uint64_t turn = 0;
  std::shared_ptr<const TOrderNumbers> numbers;  // those of the login it left in
};
// A conditional order of unknown result, as a conditional orders list is searched for it.
struct TConditionalProbe {
  TUnknownProbe probe;
  TOrderTrigger trigger;
};
// The rows of a list that could be the order: their numbers, up to a bound, and whether
// there were more, or one whose fields could not be read, or whether they may be orders
// placed before this login (no list of every state was read before the order left).
struct TListedCandidates {
  uint64_t id = 0;
  std::vector<std::string> numbers;
  bool more = false;
  bool unreadable = false;
  bool mayBeEarlier = false;
};
// Runs on the worker that read the list: each probe against every row, once. numbers are
// those of this login.
std::vector<TListedCandidates> FindListedCandidates(const TTradeTable& table, const std::vector<TUnknownProbe>& probes,
                                                    const TOrderNumbers& numbers, std::string_view key);
// The same in a conditional orders list (key the ConditionalKey).
std::vector<TListedCandidates> FindListedConditionals(const TTradeTable& table,
                                                      const std::vector<TConditionalProbe>& probes,
                                                      const TOrderNumbers& numbers, std::string_view key);

}  // namespace qerno::trading
