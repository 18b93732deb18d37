#pragma once
// The payloads of the quote links that the session's quote logins and tick hand-over need,
// read and written. As on the login link, every reader checks the length before it reads
// a field and bounds every count by the bytes present.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "service20/login_payloads.h"
#include "service20/market_code.h"
#include "service20/price_tables.h"

namespace qerno::service {

inline constexpr uint16_t kQuoteLoginCmd = 200;
inline constexpr size_t kQuoteLoginFixed = 79;
inline constexpr size_t kQuoteReplyFixed = 15;

struct TMarketVersion {
  uint16_t market = 0;
  uint32_t version = 0;
};

// The quote-server login: the connect time T, the user, the proof SHA-1(user, T, token),
// the group and the market versions. Market 28 is left out. nullopt when the user does not
// fit 20 bytes or the group 28.
std::optional<std::vector<uint8_t>> EncodeQuoteLogin(uint32_t connectTime, std::string_view userGbk,
                                                     uint32_t sessionToken, std::string_view groupGbk,
                                                     std::span<const TMarketVersion> markets);

struct TQuoteLoginReply {
  uint8_t result = 0;  // 0 accepted
  bool codeChange = false;
  uint32_t ticket = 0;
  uint32_t serverTime = 0;  // seconds since 1900, UTC
  std::vector<uint16_t> markets;
};
// A refusal needs 4 bytes; an acceptance its 15 and 2 per market it lists.
std::optional<TQuoteLoginReply> DecodeQuoteLoginReply(std::span<const uint8_t> payload);

struct TCompactTicks {
  std::vector<TRealItem> items;
  std::vector<uint32_t> times;  // one per item, seconds since 1900
};
// Command 111: groups of items of one instrument and second. Dropped (nullopt) when the
// group headers do not fit or a packed stream does not unpack; the items stop at those
// the bytes hold, whatever the groups' counts claim.
std::optional<TCompactTicks> DecodeCompactTicks(std::span<const uint8_t> payload);

// Command 120: the server's clock as seconds since 1900; nullopt for a payload shorter than
// 11 bytes or a time that is not a finite date between 1900 and 2036.
std::optional<uint32_t> DecodeServerTime(std::span<const uint8_t> payload);

// Commands 101 and 123 (price records) and 130 (settlement records), packed or not. The
// records, or nullopt when the data is not a whole number of records (a cut or damaged
// payload) or a packed stream does not unpack. 123 with r = 0 gives no records.
std::optional<std::vector<TPriceRecord>> DecodePricePush(std::span<const uint8_t> payload);
std::optional<std::vector<TSettlementRecord>> DecodeSettlementPush(std::span<const uint8_t> payload);

struct TMarketCodes {
  TMarketRecord57 market{};
  std::vector<TCodeRecord42> codes;
};
struct TMarketCodesPayload {
  uint32_t version = 0;
  std::vector<TMarketCodes> markets;
};
// Commands 107 and 109: market records, then each market's code records. Read only when
// every record the counts name is present and the codes of the markets add up to the
// payload's own total; otherwise nullopt, before anything could be changed.
std::optional<TMarketCodesPayload> DecodeMarketCodes(std::span<const uint8_t> payload);

struct TKindReply {
  uint8_t tag = 0;  // byte 3, copied into the request
  uint8_t sub = 0;
  uint8_t kind = 0;
  uint16_t market = 0;
  std::vector<std::pair<uint16_t, uint8_t>> entries;  // {market, sub}; one when e is 0
  std::vector<uint32_t> values;
};
// Command 125: nullopt unless 14 + 3e + 4c bytes are present.
std::optional<TKindReply> DecodeKindReply(std::span<const uint8_t> payload);

enum TCodeChangeKind : uint8_t {
  ccCode = 0,          // one changed code record
  ccMarket = 1,        // one changed market record
  ccMarketCodes = 2,   // a market record and all its code records
  ccSessionToken = 4,  // a new session token
};
struct TCodeChange {
  uint8_t sub = 0;
  TCodeRecord42 code{};
  TMarketRecord57 market{};
  std::vector<TCodeRecord42> codes;
  uint32_t token = 0;
};
// Command 126, its data from offset 8: nullopt for another sub-kind, or when the data is
// shorter than its record, or than the code records its market record counts.
std::optional<TCodeChange> DecodeCodeChange(std::span<const uint8_t> payload);

// Command 405: the notice body from offset 6.
std::optional<TNotice> DecodeBroadcast(std::span<const uint8_t> payload);

}  // namespace qerno::service
