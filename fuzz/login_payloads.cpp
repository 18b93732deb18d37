// The payloads of the login link, the side reply, the zip members in them, the quote
// logins' replies, compact ticks and server times, and the real-time items and records of
// the quote links all come from servers: whatever the
// bytes, every reader must stay inside them, and what it accepts must agree with its own
// length checks. The first byte picks the reader, so one corpus reaches them all.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "service20/login_payloads.h"
#include "service20/price_tables.h"
#include "service20/quote_payloads.h"
#include "service20/zip_member.h"

using namespace qerno::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> p(data, size);

  if (const auto reply = DecodeLoginReply(p)) {
    if (size < 2 || (reply->result == 0 && size < 6)) std::abort();
  }
  if (const auto list = DecodeServerList(p)) {
    if (size < 3 + list->size() * kServerEntrySize) std::abort();
    for (const auto& e : *list) {
      if (e.name.size() >= kServerNameField) std::abort();
    }
  }
  if (const auto view = DecodeMarketView(p)) {
    if (view->empty() || size < 3 + 2 * view->size()) std::abort();
  }
  if (const auto file = DecodeDataFile(p)) {
    if (file->archive.size() + kDataFileHeader != size) std::abort();
    std::vector<uint8_t> member;
    if (ReadFirstZipMember(file->archive, member, 1 << 20) == TZipResult::zrOk &&
        member.size() > (1u << 20)) {
      std::abort();
    }
  }
  if (size > 0) {
    if (const auto notice = DecodeNotice(p.subspan(1))) {
      if (notice->audience > 2 || size - 1 < kNoticeFixed) std::abort();
    }
  }
  if (const auto side = DecodeSideReply(p)) {
    if (side->archive.size() + kSideReplyFixed != size) std::abort();
  }
  if (const auto request = DecodeLoginRequest(p)) {
    if (const auto again = EncodeLoginRequest(*request)) {
      if (again->size() != size) std::abort();
    }
  }

  if (const auto reply = DecodeQuoteLoginReply(p)) {
    if (reply->result == 0 && size < kQuoteReplyFixed + 2 * reply->markets.size()) std::abort();
  }
  if (const auto ticks = DecodeCompactTicks(p)) {
    if (ticks->items.size() != ticks->times.size()) std::abort();
    if (size >= 4 && data[2] < 2 && 4 + 9 * size_t{data[3]} + 5 * ticks->items.size() > size) std::abort();
  }
  DecodeServerTime(p);
  if (const auto prices = DecodePricePush(p)) {
    if (size >= 3 && data[2] == 0 && prices->size() * sizeof(TPriceRecord) > size) std::abort();
  }
  DecodeSettlementPush(p);
  if (const auto codes = DecodeMarketCodes(p)) {
    size_t total = 0;
    for (const auto& m : codes->markets) total += m.codes.size();
    if (size >= 3 && data[2] == 0 && 13 + 57 * codes->markets.size() + 42 * total > size) std::abort();
  }
  if (const auto kind = DecodeKindReply(p)) {
    if (14 + 4 * kind->values.size() > size) std::abort();
  }
  DecodeBroadcast(p);
  if (const auto change = DecodeCodeChange(p)) {
    if (8 + 57 + 42 * change->codes.size() > size && !change->codes.empty()) std::abort();
  }

  TPriceRecord record{};
  for (const TRealItem& item : DecodeRealItems(p)) ApplyItemTo(record, item);
  if (DecodePriceRecords(p).size() * sizeof(TPriceRecord) > size) std::abort();
  if (DecodeSettlementRecords(p).size() * sizeof(TSettlementRecord) > size) std::abort();
  return 0;
}
