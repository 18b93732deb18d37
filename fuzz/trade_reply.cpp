// Outside bytes of the trading server: reply lines (plain and negated), bulk lengths,
// the limit-price table and the order fields a reply carries.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "trading/order_book.h"
#include "trading/order_handoff.h"
#include "trading/price.h"
#include "trading/push_decoder.h"
#include "trading/table_reply.h"
#include "trading/reference_data.h"
#include "trading/request_line.h"
#include "trading/trade_wire.h"

namespace {

using qerno::fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qerno::trading;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  for (bool negated : {false, true}) {
    TReplyLineDecoder decoder(negated, 4096);
    // Feed in two pieces, as a connection may deliver them.
    decoder.Feed(bytes.substr(0, size / 2));
    decoder.Feed(bytes.substr(size / 2));
    const std::string text = decoder.Text();
    Check(decoder.state() == TReplyLineDecoder::State::kDone || text.empty());
    ReplySucceeded(text);
    const std::string number = OrderNumberAfterWei(text);
    Check(IsSafeField(number));
    if (const auto table = ParseLimitPricesReply(text)) {
      for (const TInstrument& item : *table) Check(!item.code.empty() && IsSafeField(item.code));
    }
    // The history grid and the funds panel keep within their bounds whatever the counts.
    THistoryGrid grid;
    grid.Fill(text);
    Check(grid.rows >= 1 && grid.rows <= THistoryGrid::kMaxRows && grid.columns >= 1 &&
          grid.columns <= THistoryGrid::kMaxColumns && grid.cells.size() == grid.rows);
    const TTradeTable funds = ParseTableReply(text, 14, false);
    Check(FundPanelFields(funds).size() == kFundPanelFields);
    for (size_t i = 0; i < funds.rows.size() && i < 64; ++i) PositionRowColour(funds, i);
    RequestCodeOf(text);
    GetPartBySep(text, "->", 2);
  }
  // Pushed bytes, in two reads, into an order list with one row, in both kinds.
  for (auto kind : {TInterfaceKind::kFirst, TInterfaceKind::kSecond}) {
    TPushDecoder decoder(kind);
    TOrderBook book(kind);
    TTableRow row;
    row.caption = "已报";
    row.cells = {"7", "demo", "cu1005", "开仓", "买入", "44000", "5", "0", "0", "0"};
    book.InsertTop(row);
    book.SetTicketCode("cu1005");
    for (std::string_view part : {bytes.substr(0, size / 3), bytes.substr(size / 3)}) {
      for (const std::string& record : decoder.Feed(part)) {
        book.ApplyPushRecord(record, "demo");
        book.ApplyOrderState("7", record);
      }
    }
    Check(book.Rows().size() == 1);
    const TTradeTable table = ParseTableReply(bytes, 11, kind == TInterfaceKind::kSecond);
    for (const TTableRow& r : table.rows) r.Cell(100);
  }
  if (const auto handoff = ParseHandoffRecord(std::span(data, size))) {
    Check(handoff->side >= 0 && handoff->side <= 1 && handoff->openClose >= 0 && handoff->openClose <= 2);
    Check(IsSafeField(handoff->code) && IsSafeField(handoff->lots) && IsSafeField(handoff->price));
  }
  if (const auto length = DecodeBulkLength(bytes)) {
    Check(length->length <= kMaxBulkBytes);
  }
  if (const auto price = TPrice::Parse(bytes, true)) {
    Check(TPrice::Parse(price->ToText(), true) == price);
  }
  if (const auto wire = EncodeRequestLine(bytes, size % 2 == 1)) {
    Check(wire->size() >= 2 && wire->substr(wire->size() - 2) == "\r\n");
    Check(wire->find('\n') == wire->size() - 1);
  }
  return 0;
}
