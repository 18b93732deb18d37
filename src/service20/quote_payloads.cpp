/*
 * Builds the quote login packet and turns quote payloads into typed values. The decoders check
 * length, and where they test it the command, before reading fields at fixed offsets; a failure
 * gives nullopt, not a partly filled result. Packed data goes into a local buffer first, and the
 * same record code then reads either the payload or that buffer. Nothing here keeps state between
 * calls, so the decoders can run in any order.
 */
#include "service20/quote_payloads.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "service20/fz_decoder.h"
#include "service20/le_bytes.h"
#include "service20/login_proof.h"
#include "service20/sec1900_clock.h"

namespace qerno::service {
namespace {

// Instrument id (4 bytes), time (4) and item count (1).
constexpr size_t kGroupHeader = 9;
// Field type (1 byte) and signed value (4).
constexpr size_t kCompactItem = 5;
// Days from 1899-12-30 to 1900-01-01 and to the last second a 32-bit count since 1900 holds.
constexpr double kFirstDay = 2.0;
// The division gives about 49710.27 days, so the limit is about 49712.27.
constexpr double kLastDay = 2.0 + 4294967295.0 / 86400.0;
// The most a packed push of price or settlement records may unpack to: some 400,000 price
// records, more than every table of every market together.
constexpr size_t kMaxUnpackedRecords = size_t{64} << 20;

}  // namespace

// The fixed part starts zero-filled and its fields are copied to set offsets: user at 7, proof at
// 28, group at 48, market count at 77. The length limits leave at least one zero byte after user
// and group, and keep each copy out of the next field.
std::optional<std::vector<uint8_t>> EncodeQuoteLogin(uint32_t connectTime, std::string_view user,
                                                     uint32_t sessionToken, std::string_view group,
                                                     std::span<const TMarketVersion> markets) {
  if (user.size() >= 21 || group.size() >= 29) return std::nullopt;
  std::vector<uint8_t> out(kQuoteLoginFixed, 0);
  Put16(out, 0, kQuoteLoginCmd);
  out[2] = 2;
  Put32(out, 3, connectTime);
  std::memcpy(out.data() + 7, user.data(), user.size());
  const TSha1Digest proof = QuoteLoginProof(user, connectTime, sessionToken);
  std::memcpy(out.data() + 28, proof.data(), 20);
  std::memcpy(out.data() + 48, group.data(), group.size());
  uint16_t n = 0;
  for (const TMarketVersion& m : markets) {
    // The count field has 16 bits, so markets beyond 65535 are left out rather than letting n
    // wrap.
    if (m.market == 28 || n == 0xFFFF) continue;
    const size_t at = out.size();
    out.resize(at + 6);
    Put16(out, at, m.market);
    Put32(out, at + 2, m.version);
    ++n;
  }
  // Written last because skipped markets do not count: three markets, one of them 28, give n = 2
  // and 79 + 12 = 91 bytes.
  Put16(out, 77, n);
  return out;
}

std::optional<TQuoteLoginReply> DecodeQuoteLoginReply(std::span<const uint8_t> p) {
  if (p.size() < 4 || U16(p, 0) != kQuoteLoginCmd) return std::nullopt;
  TQuoteLoginReply reply;
  reply.result = p[3];
  // A refusal may end after 4 bytes, so the other fields keep their defaults.
  if (reply.result != 0) return reply;
  if (p.size() < kQuoteReplyFixed) return std::nullopt;
  reply.codeChange = p[4] != 0;
  reply.ticket = U32(p, 5);
  reply.serverTime = U32(p, 9);
  const size_t n = U16(p, 13);
  // Dividing the bytes left bounds n before the loop: 19 bytes hold (19 - 15) / 2 = 2 markets, and
  // a count of 3 is refused.
  if ((p.size() - kQuoteReplyFixed) / 2 < n) return std::nullopt;
  for (size_t i = 0; i < n; ++i) reply.markets.push_back(U16(p, kQuoteReplyFixed + 2 * i));
  return reply;
}

// All group headers come first, then the items of all groups in one run. The item index therefore
// carries on from group to group instead of restarting.
std::optional<TCompactTicks> DecodeCompactTicks(std::span<const uint8_t> p) {
  if (p.size() < 4) return std::nullopt;
  const size_t groups = p[3];
  std::vector<uint8_t> unpacked;
  std::span<const uint8_t> data = p.subspan(4);
  if (p[2] >= 2) {
    // g groups of at most 255 items each: a stream that unpacks to more is not ours.
    const size_t most = groups * (kGroupHeader + 255 * kCompactItem);
    if (LZRWDecompressStream(data, unpacked, false, most) != FzStatus::kOk || unpacked.empty()) {
      return std::nullopt;
    }
    // The span now points into unpacked, which is declared outside this block so that it outlives
    // the loops below.
    data = unpacked;
  }
  // Also keeps the subtraction on the next line from wrapping below zero.
  if (data.size() < groups * kGroupHeader) return std::nullopt;
  // Two groups in 40 bytes leave (40 - 18) / 5 = 4 items; the 2 odd bytes are ignored.
  const size_t available = (data.size() - groups * kGroupHeader) / kCompactItem;
  TCompactTicks out;
  size_t item = 0;
  for (size_t g = 0; g < groups && item < available; ++g) {
    const auto header = data.subspan(g * kGroupHeader, kGroupHeader);
    TRealItem base{};
    base.CodeId = U32(header, 0);
    const uint32_t time = U32(header, 4);
    Sec1900ToHMS(time, base.Hour, base.Minute, base.Second);
    for (size_t k = header[8]; k > 0 && item < available; --k, ++item) {
      const auto bytes = data.subspan(groups * kGroupHeader + item * kCompactItem, kCompactItem);
      TRealItem tick = base;
      tick.FieldType = bytes[0];
      tick.Value = static_cast<int32_t>(U32(bytes, 1));
      out.items.push_back(tick);
      // Pushed together with the item, so times[i] belongs to items[i].
      out.times.push_back(time);
    }
  }
  return out;
}

// The clock arrives as a double counting days, at offset 3 where it need not be aligned, hence the
// memcpy.
std::optional<uint32_t> DecodeServerTime(std::span<const uint8_t> p) {
  if (p.size() < 11) return std::nullopt;
  double days;
  std::memcpy(&days, p.data() + 3, sizeof days);
  // NaN fails both comparisons, so it needs the finite test. The range is checked before the
  // conversion to a 32-bit count.
  if (!std::isfinite(days) || days < kFirstDay || days > kLastDay) return std::nullopt;
  return DateTimeToSec1900(days);
}

namespace {

// The records after `offset`, unpacked when the flag at 2 says so; nullopt unless whole.
template <typename T>
std::optional<std::vector<T>> Records(std::span<const uint8_t> p, size_t offset) {
  std::vector<uint8_t> unpacked;
  std::span<const uint8_t> data = p.subspan(offset);
  // Reads byte 2 unchecked: callers must have made sure of 3 bytes and of an offset within the
  // payload.
  if (p[2] != 0) {
    if (LZRWDecompressStream(data, unpacked, true, kMaxUnpackedRecords) != FzStatus::kOk || unpacked.empty()) {
      return std::nullopt;
    }
    data = unpacked;
  }
  // Unpacked data of length zero passes and gives an empty vector, while a packed stream that
  // yields nothing was refused above.
  if (data.size() % sizeof(T) != 0) return std::nullopt;
  std::vector<T> out(data.size() / sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), data.data(), data.size());
  return out;
}

}  // namespace

std::optional<std::vector<TPriceRecord>> DecodePricePush(std::span<const uint8_t> p) {
  if (p.size() < 3) return std::nullopt;
  const uint16_t command = U16(p, 0);
  if (command == 101) return Records<TPriceRecord>(p, 3);
  if (command != 123 || p.size() < 5) return std::nullopt;
  // Returns before the records are looked at, so bytes after a zero count do not matter. A nonzero
  // count is not compared with the records found.
  if (U16(p, 3) == 0) return std::vector<TPriceRecord>{};
  return Records<TPriceRecord>(p, 5);
}

std::optional<std::vector<TSettlementRecord>> DecodeSettlementPush(std::span<const uint8_t> p) {
  if (p.size() < 3 || U16(p, 0) != 130) return std::nullopt;
  return Records<TSettlementRecord>(p, 3);
}

std::optional<TMarketCodesPayload> DecodeMarketCodes(std::span<const uint8_t> p) {
  if (p.size() < 13) return std::nullopt;
  const uint16_t command = U16(p, 0);
  if (command != 107 && command != 109) return std::nullopt;
  TMarketCodesPayload out;
  out.version = U32(p, 3);
  const size_t m = U16(p, 7);
  const uint64_t c = U32(p, 9);
  std::vector<uint8_t> unpacked;
  std::span<const uint8_t> data = p.subspan(13);
  // Only 107 can be packed; for 109 the flag byte is ignored and the data is read as it stands.
  if (command == 107 && p[2] != 0) {
    // The counts say how much the stream may hold: a stream that unpacks to more is
    // refused without unpacking the rest.
    const uint64_t expected = uint64_t{m} * sizeof(TMarketRecord57) + c * sizeof(TCodeRecord42);
    // The product is formed in 64 bits and capped before narrowing, so a huge code count cannot
    // wrap to a small limit.
    const size_t limit = static_cast<size_t>(std::min<uint64_t>(expected, kFzMaxOutput));
    if (LZRWDecompressStream(data, unpacked, true, limit) != FzStatus::kOk || unpacked.empty()) {
      return std::nullopt;
    }
    data = unpacked;
  }
  if (data.size() / sizeof(TMarketRecord57) < m) return std::nullopt;
  uint64_t total = 0;
  out.markets.resize(m);
  for (size_t i = 0; i < m; ++i) {
    std::memcpy(&out.markets[i].market, data.data() + i * sizeof(TMarketRecord57), sizeof(TMarketRecord57));
    total += out.markets[i].market.CodeCount;
  }
  const uint64_t codeBytes = data.size() - m * sizeof(TMarketRecord57);
  // Both tests come before the code vectors are allocated. With two markets of 3 and 5 codes, c
  // must be 8 and eight code records must be present.
  if (total != c || total * sizeof(TCodeRecord42) > codeBytes) return std::nullopt;
  size_t at = m * sizeof(TMarketRecord57);
  for (TMarketCodes& market : out.markets) {
    market.codes.resize(market.market.CodeCount);
    if (!market.codes.empty()) {
      std::memcpy(market.codes.data(), data.data() + at, market.codes.size() * sizeof(TCodeRecord42));
    }
    // Code records lie in market order, so the second market's codes start right after the first
    // one's.
    at += market.codes.size() * sizeof(TCodeRecord42);
  }
  return out;
}

std::optional<TKindReply> DecodeKindReply(std::span<const uint8_t> p) {
  if (p.size() < 14 || U16(p, 0) != 125) return std::nullopt;
  TKindReply reply;
  reply.tag = p[3];
  reply.sub = p[5];
  reply.kind = p[6];
  reply.market = U16(p, 8);
  const size_t c = U16(p, 10);
  const size_t e = p[12];
  // With e = 2 and c = 3, 14 + 6 + 12 = 32 bytes are needed.
  if (p.size() < 14 + 3 * e + 4 * c) return std::nullopt;
  for (size_t i = 0; i < e; ++i) reply.entries.emplace_back(U16(p, 14 + 3 * i), p[14 + 3 * i + 2]);
  // KindRequestKey builds the look-up key from the entries, so a reply without any still needs
  // one. Kind 5, market 1 and sub 2 give "05000102".
  if (e == 0) reply.entries.emplace_back(reply.market, reply.sub);
  for (size_t i = 0; i < c; ++i) reply.values.push_back(U32(p, 14 + 3 * e + 4 * i));
  return reply;
}

// Fills only the members that belong to the sub-kind and leaves the rest at their defaults, so a
// caller must switch on sub before reading them.
std::optional<TCodeChange> DecodeCodeChange(std::span<const uint8_t> p) {
  constexpr size_t kData = 8;
  if (p.size() < kData || U16(p, 0) != 126) return std::nullopt;
  TCodeChange change;
  change.sub = p[3];
  const auto data = p.subspan(kData);
  switch (change.sub) {
    case ccCode:
      if (data.size() < sizeof(TCodeRecord42)) return std::nullopt;
      std::memcpy(&change.code, data.data(), sizeof(TCodeRecord42));
      return change;
    case ccMarket:
      if (data.size() < sizeof(TMarketRecord57)) return std::nullopt;
      std::memcpy(&change.market, data.data(), sizeof(TMarketRecord57));
      return change;
    case ccMarketCodes: {
      if (data.size() < sizeof(TMarketRecord57)) return std::nullopt;
      std::memcpy(&change.market, data.data(), sizeof(TMarketRecord57));
      const size_t count = change.market.CodeCount;
      // The size test above keeps this subtraction from wrapping, and the division bounds count
      // before the resize.
      if ((data.size() - sizeof(TMarketRecord57)) / sizeof(TCodeRecord42) < count) return std::nullopt;
      change.codes.resize(count);
      if (count) {
        std::memcpy(change.codes.data(), data.data() + sizeof(TMarketRecord57), count * sizeof(TCodeRecord42));
      }
      return change;
    }
    case ccSessionToken:
      if (data.size() < 4) return std::nullopt;
      change.token = U32(data, 0);
      return change;
    default:
      return std::nullopt;
  }
}

// The body starts at offset 6, the same slice HandleQuoteData passes on to HandleNotice.
std::optional<TNotice> DecodeBroadcast(std::span<const uint8_t> p) {
  if (p.size() < 6 || U16(p, 0) != 405) return std::nullopt;
  return DecodeNotice(p.subspan(6));
}

}  // namespace qerno::service
