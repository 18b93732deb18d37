// The trading window's table queries: a reply of tens of thousands of rows is parsed on
// the worker that read it, never on the GUI thread.
#include <memory>

#include "trading/frm_main_entrust.h"

namespace qerno::trading {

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

}  // namespace qerno::trading
