// Outside bytes of the trading server: reply lines (plain and negated), bulk lengths,
// the limit-price table and the order fields a reply carries.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "trading/price.h"
#include "trading/reference_data.h"
#include "trading/request_line.h"
#include "trading/trade_wire.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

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
    RequestCodeOf(text);
    GetPartBySep(text, "->", 2);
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
