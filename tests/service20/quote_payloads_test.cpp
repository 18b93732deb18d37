#include "service20/quote_payloads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "service20/fz_decoder.h"
#include "service20/login_proof.h"

namespace qerno::service {
namespace {

std::vector<uint8_t> B(std::initializer_list<int> bytes) {
  std::vector<uint8_t> out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

void Append32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

template <typename T>
T V(T value) {
  return value;
}

TEST(QuotePayloadsTest, QuoteLoginLayout) {
  const TMarketVersion markets[] = {{5, 0x105}, {28, 1}, {50, 0xFFFFFFFF}};
  const auto bytes = EncodeQuoteLogin(0x11223344, "trader", 0x5EC0DE01, "grp", markets);
  ASSERT_TRUE(bytes);
  const auto& b = *bytes;
  ASSERT_EQ(b.size(), 79u + 6 * 2);  // market 28 is left out
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 7), B({200, 0, 2, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[7])), "trader");
  const TSha1Digest proof = QuoteLoginProof("trader", 0x11223344, 0x5EC0DE01);
  EXPECT_EQ(std::memcmp(&b[28], proof.data(), 20), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[48])), "grp");
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 77, b.end()),
            B({2, 0, 5, 0, 5, 1, 0, 0, 50, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_FALSE(EncodeQuoteLogin(1, std::string(21, 'u'), 1, "", markets));
  EXPECT_FALSE(EncodeQuoteLogin(1, "u", 1, std::string(29, 'g'), markets));
}

TEST(QuotePayloadsTest, QuoteLoginRepliesAreReadOnlyWhenWhole) {
  std::vector<uint8_t> accepted = B({200, 0, 0, 0, 1});
  Append32(accepted, 0xA1B2C3D4);  // ticket
  Append32(accepted, 3900000000u);  // server time
  accepted.insert(accepted.end(), {2, 0, 5, 0, 50, 0});
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    bool read;
  };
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
    EXPECT_EQ(V(ticks->items[2].CodeId), 0x00020005u);
    EXPECT_EQ(V(ticks->items[2].FieldType), 11);
    EXPECT_EQ(V(ticks->items[2].Value), 1002);
    EXPECT_EQ(ticks->times[2], 36000u);
  }
  // Headers that do not fit, a header alone, a stream that does not unpack.
  EXPECT_FALSE(DecodeCompactTicks(B({111, 0, 0})));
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
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(), -1.0, 1.0, 1e300, 60000.0}) {
    EXPECT_FALSE(DecodeServerTime(Time(bad))) << bad;
  }
  EXPECT_FALSE(DecodeServerTime(B({120, 0, 0, 0})));
  EXPECT_EQ(DecodeServerTime(Time(3.5)), 86400u + 43200u);
}

}  // namespace
}  // namespace qerno::service
