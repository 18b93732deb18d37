/*
 * Checks the encoders and decoders of the quote payloads byte by byte. Small helpers append
 * integers, headers and raw record bytes to build a payload, which a test then hands to a decoder;
 * the returned optional is empty when the payload is refused. Several tests set a whole payload
 * beside variants that are cut short, claim more than they hold or carry a broken stream, then
 * read fields of the whole one to pin its offsets. For commands tested in packed form, the same
 * data also goes through LZRWCompressStream, and both forms must decode alike.
 */
#include "service20/quote_payloads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "service20/fz_decoder.h"
#include "service20/login_proof.h"

namespace qerno::service {
namespace {

// Takes ints so that expressions such as command >> 8 can stand in the list; a list of uint8_t
// would reject them as narrowing. Each value keeps its low 8 bits.
std::vector<uint8_t> B(std::initializer_list<int> bytes) {
  std::vector<uint8_t> out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// Writes the low byte first whatever the host order: 0x00010005 becomes 05 00 01 00.
void Append32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Returns a copy, so EXPECT_EQ binds its reference parameters to a temporary and not to a record
// field that may sit at an unaligned address.
template <typename T>
T V(T value) {
  return value;
}

TEST(QuotePayloadsTest, QuoteLoginLayout) {
  const TMarketVersion markets[] = {{5, 0x105}, {28, 1}, {50, 0xFFFFFFFF}};
  const auto bytes = EncodeQuoteLogin(0x11223344, "trader", 0x5EC0DE01, "grp", markets);
  ASSERT_TRUE(bytes);
  const auto& b = *bytes;
  // The fixed part is 79 bytes: header 3, number 4, user 21, proof 20, group 29, market count 2.
  // Each listed market adds 6, a 16-bit id and a 32-bit version, so two of them give 91.
  ASSERT_EQ(b.size(), 79u + 6 * 2);  // market 28 is left out
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 7), B({200, 0, 2, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[7])), "trader");
  const TSha1Digest proof = QuoteLoginProof("trader", 0x11223344, 0x5EC0DE01);
  EXPECT_EQ(std::memcmp(&b[28], proof.data(), 20), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[48])), "grp");
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 77, b.end()),
            B({2, 0, 5, 0, 5, 1, 0, 0, 50, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  // The user field spans bytes 7 to 27 and the group field bytes 48 to 76. Texts of 21 and 29
  // characters would fill them with no room for the closing NUL, and are refused rather than cut.
  EXPECT_FALSE(EncodeQuoteLogin(1, std::string(21, 'u'), 1, "", markets));
  EXPECT_FALSE(EncodeQuoteLogin(1, "u", 1, std::string(29, 'g'), markets));
}

TEST(QuotePayloadsTest, QuoteLoginRepliesAreReadOnlyWhenWhole) {
  std::vector<uint8_t> accepted = B({200, 0, 0, 0, 1});
  Append32(accepted, 0xA1B2C3D4);  // ticket
  // Above 2147483647, so a decoder that read the time as signed would fail the check below.
  Append32(accepted, 3900000000u);  // server time
  accepted.insert(accepted.end(), {2, 0, 5, 0, 50, 0});
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    bool read;
  };
  // Byte 3 is the result. A refusal may end there, but result 0 must be followed by the change
  // flag, ticket, time, count and that many 16-bit markets. The count sits in bytes 13 and 14, so
  // the 14-byte cut keeps only half of it.
  const std::vector<Case> cases = {
      {"3 bytes", B({200, 0, 0}), false},
      {"a refusal needs only its result", B({200, 0, 0, 7}), true},
      {"acceptance without its market count", std::vector<uint8_t>(accepted.begin(), accepted.begin() + 14), false},
      {"acceptance listing more markets than it holds", std::vector<uint8_t>(accepted.begin(), accepted.end() - 1), false},
      {"another command", B({201, 0, 0, 0}), false},
      {"whole", accepted, true},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeQuoteLoginReply(c.payload).has_value(), c.read) << c.what;
  const auto reply = DecodeQuoteLoginReply(accepted);
  EXPECT_TRUE(reply->codeChange);
  EXPECT_EQ(reply->ticket, 0xA1B2C3D4u);
  EXPECT_EQ(reply->serverTime, 3900000000u);
  EXPECT_EQ(reply->markets, (std::vector<uint16_t>{5, 50}));
  EXPECT_EQ(DecodeQuoteLoginReply(B({200, 0, 0, 7}))->result, 7);
}

// Group data: 2 groups, the first with 2 items, the second claiming 200 with 1 present.
std::vector<uint8_t> GroupData() {
  // Both group headers come first, 9 bytes each (code id, seconds of the day, item count), then
  // the items in one run of 5 bytes each: 18 + 15 = 33 bytes. The counts share the items out, so
  // the first two belong to group one and the third to group two.
  std::vector<uint8_t> d;
  Append32(d, 0x00010005);
  Append32(d, 3600 * 9 + 60 * 30 + 5);  // 09:30:05
  d.push_back(2);
  Append32(d, 0x00020005);
  Append32(d, 3600 * 10);
  d.push_back(200);
  for (int i = 0; i < 3; ++i) {
    d.push_back(static_cast<uint8_t>(9 + i));
    Append32(d, static_cast<uint32_t>(1000 + i));
  }
  return d;
}

TEST(QuotePayloadsTest, CompactTicksStopAtTheItemsPresent) {
  std::vector<uint8_t> plain = B({111, 0, 0, 2});
  const auto data = GroupData();
  plain.insert(plain.end(), data.begin(), data.end());
  // Byte 2 tells the forms apart: 2 for a packed stream, 0 for plain data. The group count in byte
  // 3 stays outside the stream.
  std::vector<uint8_t> packed = B({111, 0, 2, 2});
  const auto stream = LZRWCompressStream(data, false);
  packed.insert(packed.end(), stream.begin(), stream.end());
  for (const auto& payload : {plain, packed}) {
    const auto ticks = DecodeCompactTicks(payload);
    ASSERT_TRUE(ticks);
    ASSERT_EQ(ticks->items.size(), 3u);  // not 202
    ASSERT_EQ(ticks->times.size(), 3u);
    EXPECT_EQ(V(ticks->items[1].CodeId), 0x00010005u);
    EXPECT_EQ(V(ticks->items[1].Hour), 9);
    EXPECT_EQ(V(ticks->items[1].Minute), 30);
    EXPECT_EQ(V(ticks->items[1].Second), 5);
    // Item 2 is the first of the second group, so it carries that group's code and time, 10:00:00
    // or 36000 seconds, with field type 9 + 2 and value 1000 + 2.
    EXPECT_EQ(V(ticks->items[2].CodeId), 0x00020005u);
    EXPECT_EQ(V(ticks->items[2].FieldType), 11);
    EXPECT_EQ(V(ticks->items[2].Value), 1002);
    EXPECT_EQ(ticks->times[2], 36000u);
  }
  // Headers that do not fit, a header alone, a stream that does not unpack.
  EXPECT_FALSE(DecodeCompactTicks(B({111, 0, 0})));
  // Two headers need 18 bytes after the 4-byte prefix. With 17 the payload is refused, whereas
  // missing items only shorten the result.
  EXPECT_FALSE(DecodeCompactTicks(std::vector<uint8_t>(plain.begin(), plain.begin() + 4 + 17)));
  EXPECT_FALSE(DecodeCompactTicks(B({111, 0, 2, 1, 0xFF, 0xFF, 0xFF})));
  EXPECT_TRUE(DecodeCompactTicks(B({111, 0, 0, 0}))->items.empty());
}

TEST(QuotePayloadsTest, ServerTimesOutsideTheCountAreRefused) {
  auto Time = [](double days) {
    std::vector<uint8_t> p = B({120, 0, 0});
    p.resize(11);
    std::memcpy(&p[3], &days, 8);
    return p;
  };
  // NaN compares false with any bound, so a check that only asks for "too small" or "too large"
  // would let it through. 60000 days less the 2-day offset make 5183827200 seconds, more than 32
  // bits hold.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(), -1.0, 1.0, 1e300, 60000.0}) {
    EXPECT_FALSE(DecodeServerTime(Time(bad))) << bad;
  }
  EXPECT_FALSE(DecodeServerTime(B({120, 0, 0, 0})));
  // Seconds count from day 2.0: 3.5 - 2 is 1.5 days, or 129600 seconds.
  EXPECT_EQ(DecodeServerTime(Time(3.5)), 86400u + 43200u);
}

std::vector<uint8_t> Header(uint16_t command, uint8_t flag) {
  return B({command & 0xFF, command >> 8, flag});
}

template <typename T>
std::vector<uint8_t> Raw(const std::vector<T>& records) {
  std::vector<uint8_t> out(records.size() * sizeof(T));
  // data() of an empty vector may be null, which memcpy must not be given even for 0 bytes.
  if (!out.empty()) std::memcpy(out.data(), records.data(), out.size());
  return out;
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(QuotePayloadsTest, RecordPushesMustHoldWholeRecords) {
  std::vector<TPriceRecord> prices(2, TPriceRecord{});
  prices[1].Last = 4321;
  const auto raw = Raw(prices);
  const auto packed = LZRWCompressStream(raw, true);
  std::vector<TSettlementRecord> settlements(3, TSettlementRecord{});
  const auto rawSettlements = Raw(settlements);
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    int count;  // -1: refused
  };
  // Command 101 has its records right after the header, while 123 puts a 16-bit r before them,
  // outside the stream when packed. An r of 0 gives an accepted but empty push, so refusal needs
  // its own count, -1. A cut second record refuses the whole push instead of yielding the first.
  const std::vector<Case> cases = {
      {"101 plain", Cat(Header(101, 0), raw), 2},
      {"101 packed", Cat(Header(101, 1), packed), 2},
      {"101 with a partial record", Cat(Header(101, 0), std::vector<uint8_t>(raw.begin(), raw.end() - 1)), -1},
      {"101 packed stream broken", Cat(Header(101, 1), B({'F', 'Z', 1, 2})), -1},
      {"101 of 2 bytes", B({101, 0}), -1},
      {"123 with r 0", Cat(Header(123, 0), B({0, 0})), 0},
      {"123 without r", Cat(Header(123, 0), B({1})), -1},
      {"123 plain", Cat(Cat(Header(123, 0), B({2, 0})), raw), 2},
      {"123 packed", Cat(Cat(Header(123, 1), B({2, 0})), packed), 2},
  };
  for (const Case& c : cases) {
    const auto records = DecodePricePush(c.payload);
    EXPECT_EQ(records ? static_cast<int>(records->size()) : -1, c.count) << c.what;
  }
  EXPECT_EQ(V((*DecodePricePush(Cat(Header(101, 1), packed)))[1].Last), 4321);

  EXPECT_EQ(DecodeSettlementPush(Cat(Header(130, 0), rawSettlements))->size(), 3u);
  EXPECT_EQ(DecodeSettlementPush(Cat(Header(130, 1), LZRWCompressStream(rawSettlements, true)))->size(), 3u);
  EXPECT_FALSE(DecodeSettlementPush(Cat(Header(130, 0), B({1, 2, 3}))));
}

// Builds 13 plain bytes (header 3, version 4, m 2, c 4), then the market records, then the codes
// of all markets in one run. m and c are passed apart from the counts so that a case can make them
// disagree.
std::vector<uint8_t> MarketCodes(uint16_t command, uint8_t flag, uint16_t m, uint32_t c,
                                 const std::vector<uint16_t>& counts, size_t codesPresent) {
  std::vector<uint8_t> data;
  for (uint16_t count : counts) {
    TMarketRecord57 record{};
    // Only 57-byte market records are in the data so far, so this numbers them 0, 1 and so on.
    record.Market = static_cast<uint16_t>(data.size() / 57);
    record.CodeCount = count;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    data.insert(data.end(), bytes, bytes + sizeof record);
  }
  for (size_t i = 0; i < codesPresent; ++i) {
    TCodeRecord42 code{};
    code.CodeIndex = static_cast<uint16_t>(i);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&code);
    data.insert(data.end(), bytes, bytes + sizeof code);
  }
  std::vector<uint8_t> out = Header(command, flag);
  Append32(out, 77);
  out.push_back(static_cast<uint8_t>(m));
  out.push_back(static_cast<uint8_t>(m >> 8));
  Append32(out, c);
  return Cat(out, flag ? LZRWCompressStream(data, true) : data);
}

// A record claiming more codes than the payload holds must be refused before any code
// table could take it: the walk would copy from beyond the buffer.
TEST(QuotePayloadsTest, MarketCodesAreCheckedAgainstTheirCountsFirst) {
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    bool read;
  };
  // Counts {1, 2} call for m 2, c 3 and 2 * 57 + 3 * 42 = 240 bytes of records. A claim of 500
  // codes would need 21000 bytes where 42 are present. Surplus data in the packed case is refused
  // as well.
  const std::vector<Case> cases = {
      {"whole", MarketCodes(107, 0, 2, 3, {1, 2}, 3), true},
      {"whole and packed", MarketCodes(107, 1, 2, 3, {1, 2}, 3), true},
      {"109 is never packed", MarketCodes(109, 0, 1, 2, {2}, 2), true},
      {"a market claiming 500 codes with 1 present", MarketCodes(107, 0, 1, 500, {500}, 1), false},
      {"more markets than records", MarketCodes(107, 0, 3, 3, {1, 2}, 3), false},
      {"counts that disagree with the total", MarketCodes(107, 0, 2, 2, {1, 2}, 3), false},
      {"one code short", MarketCodes(107, 0, 2, 3, {1, 2}, 2), false},
      {"header only", B({107, 0, 0, 1, 2, 3}), false},
      {"a packed stream longer than its counts", MarketCodes(107, 1, 1, 1, {1}, 50), false},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeMarketCodes(c.payload).has_value(), c.read) << c.what;
  const auto codes = DecodeMarketCodes(MarketCodes(107, 1, 2, 3, {1, 2}, 3));
  ASSERT_EQ(codes->markets.size(), 2u);
  EXPECT_EQ(codes->version, 77u);
  ASSERT_EQ(codes->markets[1].codes.size(), 2u);
  // CodeIndex runs on across markets: the first market takes code 0, the second takes 1 and 2.
  EXPECT_EQ(V(codes->markets[1].codes[1].CodeIndex), 2);
}

TEST(QuotePayloadsTest, CodeChangesNeedTheirRecords) {
  // The prefix is 8 bytes, so the sizes in the case names are dataBytes + 8, as in 42 + 8 = 50.
  auto Change = [](uint8_t sub, size_t dataBytes, uint16_t codeCount = 0) {
    std::vector<uint8_t> p = B({126, 0, 0, sub, 0, 0, 0, 0});
    std::vector<uint8_t> data(dataBytes, 0);
    // The code count occupies bytes 27 and 28 of the market record, low byte first. Shorter data,
    // such as a token, has no such bytes to write.
    if (dataBytes >= 29) {
      data[27] = static_cast<uint8_t>(codeCount);
      data[28] = static_cast<uint8_t>(codeCount >> 8);
    }
    return Cat(p, data);
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    bool read;
  };
  const std::vector<Case> cases = {
      {"code record of 50 bytes", Change(ccCode, 42), true},
      {"code record one byte short", Change(ccCode, 41), false},
      {"market record of 65 bytes", Change(ccMarket, 57), true},
      {"market record one byte short", Change(ccMarket, 56), false},
      {"market with its 3 codes", Change(ccMarketCodes, 57 + 3 * 42, 3), true},
      {"market claiming 500 codes with 1", Change(ccMarketCodes, 57 + 42, 500), false},
      {"token of 12 bytes", Change(ccSessionToken, 4), true},
      {"token cut", Change(ccSessionToken, 3), false},
      {"another sub-kind", Change(3, 100), false},
      {"no data at all", B({126, 0, 0, 0}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeCodeChange(c.payload).has_value(), c.read) << c.what;
  EXPECT_EQ(DecodeCodeChange(Change(ccMarketCodes, 57 + 3 * 42, 3))->codes.size(), 3u);
}

TEST(QuotePayloadsTest, KindRepliesAndBroadcasts) {
  // tag 9, sub 3, kind 4, market 5, c 2, e 1, entry {6, 7}, values 100 and 200.
  std::vector<uint8_t> reply = B({125, 0, 0, 9, 0, 3, 4, 0, 5, 0, 2, 0, 1, 0, 6, 0, 7});
  Append32(reply, 100);
  Append32(reply, 200);
  const auto kind = DecodeKindReply(reply);
  ASSERT_TRUE(kind);
  EXPECT_EQ(kind->entries, (std::vector<std::pair<uint16_t, uint8_t>>{{6, 7}}));
  EXPECT_EQ(kind->values, (std::vector<uint32_t>{100, 200}));
  EXPECT_FALSE(DecodeKindReply(std::vector<uint8_t>(reply.begin(), reply.end() - 1)));
  // Byte 12 is the low byte of e. At 3 bytes an entry, 255 entries would need 765 bytes, far more
  // than the reply holds.
  std::vector<uint8_t> wide = reply;
  wide[12] = 0xFF;  // 255 entries claimed
  EXPECT_FALSE(DecodeKindReply(wide));
  // With e 0 the reply still yields one entry, made of its market 5 and sub 3.
  std::vector<uint8_t> single = B({125, 0, 0, 9, 0, 3, 4, 0, 5, 0, 0, 0, 0, 0});
  EXPECT_EQ(DecodeKindReply(single)->entries, (std::vector<std::pair<uint16_t, uint8_t>>{{5, 3}}));

  // The 6-byte broadcast prefix takes the place of the notice's first byte; the rest of the body
  // is unchanged.
  const auto body = EncodeNotice(0, "", "", false, 1, {});
  EXPECT_TRUE(DecodeBroadcast(Cat(B({0x95, 0x01, 0, 0, 0, 0}), std::vector<uint8_t>(body.begin() + 1, body.end()))));
  EXPECT_FALSE(DecodeBroadcast(B({0x95, 0x01, 0, 0, 0, 0, 0})));
}

}  // namespace
}  // namespace qerno::service
