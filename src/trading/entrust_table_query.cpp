// The trading window's table queries: a reply of tens of thousands of rows is parsed (and
// an orders or conditional orders list indexed and searched) on the worker that read it,
// never on the GUI thread.
#include <memory>

#include "trading/frm_main_entrust.h"

namespace qerno::trading {

namespace {

// A refusal or an error text is no list, though a server may put it where the captions go:
// it shows neither that an order is absent nor which orders were there before. A list
// names the column of the order's number (for the conditional orders, the row's caption)
// and at least one field beside it.
bool IsOrdersList(const TTradeTable& table) { return table.columns.size() > kCellOrderNo + 1; }
bool IsConditionalsList(const TTradeTable& table) { return table.columns.size() >= 2; }

}  // namespace

void TfrmMain_Entrust::SendTableQuery(const std::string& line, int code, TableFn done) {
  // Written on the worker before the outcome is posted, read on the GUI thread after:
  // the poster's queue orders the two.
  auto table = std::make_shared<TTradeTable>();
  const bool secondKind = AccountPerRequest;
  Send(
      line, [table, done = std::move(done)](const TRequestOutcome& o) { done(o, std::move(*table)); },
      [table, code, secondKind](const TRequestOutcome& o) {
        if (o.state == TSendState::kReplied) *table = ParseTableReply(o.reply, code, secondKind);
      });
}

void TfrmMain_Entrust::SendOrdersQuery(const std::string& line, const std::string& account, bool settles,
                                       OrdersFn done) {
  auto listing = std::make_shared<TOrdersListing>();
  const bool secondKind = AccountPerRequest;
  const std::string key = NumbersKey(account);
  // The orders of unknown result as they stand now; one lost later is not searched for.
  std::vector<TUnknownProbe> probes;
  if (settles) {
    const std::string server = ServerKey();
    for (const TUnknownOrder& u : unknownOrders_) {
      if (u.order.account == account && u.server == server && !u.conditional) {
        probes.push_back(TUnknownProbe{u.id, u.order, u.turn, u.numbers});
      }
    }
  }
  Send(
      line, [listing, done = std::move(done)](const TRequestOutcome& o) { done(o, std::move(*listing)); },
      [listing, numbers = orderNumbers_, key, probes = std::move(probes), secondKind, settles](const TRequestOutcome& o) {
        if (o.state != TSendState::kReplied) return;
        TTradeTable table = ParseTableReply(o.reply, 11, secondKind);
        numbers->SeenRows(key, table.rows);
        listing->read = IsOrdersList(table);
        if (settles && listing->read) {
          numbers->WholeListRead(key);
          listing->candidates = FindListedCandidates(table, probes, *numbers, key);
        }
        listing->list = IndexOrderList(std::move(table));
      });
}

void TfrmMain_Entrust::SendConditionalsQuery(const std::string& line, const std::string& account, ConditionalsFn done) {
  auto listing = std::make_shared<TConditionalsListing>();
  const bool secondKind = AccountPerRequest;
  const std::string key = ConditionalNumbersKey(account);
  // The conditional orders of unknown result as they stand now.
  std::vector<TConditionalProbe> probes;
  const std::string server = ServerKey();
  for (const TUnknownOrder& u : unknownOrders_) {
    if (u.order.account == account && u.server == server && u.conditional) {
      probes.push_back(TConditionalProbe{TUnknownProbe{u.id, u.order, u.turn, u.numbers}, *u.conditional});
    }
  }
  Send(
      line, [listing, done = std::move(done)](const TRequestOutcome& o) { done(o, std::move(*listing)); },
      [listing, numbers = orderNumbers_, key, probes = std::move(probes), secondKind](const TRequestOutcome& o) {
        if (o.state != TSendState::kReplied) return;
        listing->table = ParseTableReply(o.reply, 111, secondKind);
        numbers->SeenCaptions(key, listing->table.rows);
        listing->read = IsConditionalsList(listing->table);
        if (!listing->read) return;
        numbers->WholeListRead(key);
        listing->candidates = FindListedConditionals(listing->table, probes, *numbers, key);
      });
}

}  // namespace qerno::trading
