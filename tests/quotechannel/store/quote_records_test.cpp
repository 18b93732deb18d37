/*
 * Pins the byte layout of the quote and depth records, the mapping from field ids to those bytes,
 * the packing of update times and the range of code indexes. The layout tests take an image of a
 * table, apply one update and compare the bytes, so a write to a wrong place shows up as well as a
 * missing one. The fixture clears the tables and fixes the clock, which keeps the results
 * independent of the time of the run.
 */
#include "quotechannel/store/quote_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "quotechannel/store/apply_update.h"

namespace qerno::channel {
namespace {

class QuoteRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QuoteTable.fill({});
    DepthTable.fill({});
    CodeTable.fill({});
    platform::SetClockForTest(platform::LocalDateTime{2026, 12, 12, 20, 1, 42, 0, 0});
  }
  void TearDown() override { platform::SetClockForTest(std::function<platform::LocalDateTime()>()); }

  // Works for tables whose elements lie in one block and fill the whole object, because
  // sizeof(table) is taken as the length of the data.
  template <typename Table>
  static std::vector<uint8_t> Bytes(const Table& table) {
    std::vector<uint8_t> bytes(sizeof(table));
    std::memcpy(bytes.data(), table.data(), bytes.size());
    return bytes;
  }
  // Offsets, within the whole table image, of the bytes that differ.
  static std::vector<size_t> Changed(const std::vector<uint8_t>& before,
                                     const std::vector<uint8_t>& after) {
    std::vector<size_t> changed;
    // Both images must have the same length, since only the size of the first bounds the loop.
    for (size_t i = 0; i < before.size(); ++i)
      if (before[i] != after[i]) changed.push_back(i);
    return changed;
  }
};

TEST_F(QuoteRecordsTest, LastPriceLandsAtItsFileOffset) {
  // A record whose open, low and settlements are set, so the last price is all that moves.
  TQuoteRecord& q = QuoteTable[3];
  q.Open = q.High = q.Low = q.PrevClose = q.PrevSettle = 4000;
  const auto before = Bytes(QuoteTable);
  ApplyQuoteUpdate({0, 3, kFieldLast, 5000});
  const auto after = Bytes(QuoteTable);

  // Record 3 starts after three whole records, and the last price begins at byte 19 inside it.
  const size_t at = 3 * sizeof(TQuoteRecord) + 19;
  const std::vector<size_t> changed = Changed(before, after);
  ASSERT_FALSE(changed.empty());
  // The price goes from 0 to 5000, which is 0x1388, so just two of its four bytes differ. The test
  // therefore bounds the changed range instead of expecting four changes.
  EXPECT_GE(changed.front(), at);
  EXPECT_LE(changed.back(), at + 3);
  int32_t stored = 0;
  std::memcpy(&stored, after.data() + at, 4);
  EXPECT_EQ(stored, 5000);
}

TEST_F(QuoteRecordsTest, DepthIdsWriteTheirLevelOffsets) {
  struct Case {
    int fieldId;
    size_t offset;
    int level;
  };
  // Levels start at 4 and take 8 bytes each, price before volume, with the sell side 56 bytes
  // after the buy side. Id 61 is a level 9 sell price: 56 + (9 - 4) * 8 = 96.
  const Case cases[] = {
      {40, 0, 4},  {41, 56, 4},  {42, 4, 4},   {43, 60, 4},    {44, 8, 5},
      {61, 96, 9}, {64, 48, 10}, {65, 104, 10}, {66, 52, 10}, {67, 108, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fieldId);
    const int expectedOffset = static_cast<int>(c.offset);
    EXPECT_EQ(DepthFieldOffset(c.fieldId), expectedOffset);
    EXPECT_EQ(DepthFieldLevel(c.fieldId), c.level);

    DepthTable.fill({});
    const auto before = Bytes(DepthTable);
    // All four bytes of 0x01020304 differ from 0 and from each other, so a complete write over the
    // zeroed record changes exactly four bytes.
    ApplyQuoteUpdate({0, 7, static_cast<uint16_t>(c.fieldId), 0x01020304});
    auto after = Bytes(DepthTable);
    // Ignore the update stamp of the record.
    std::memset(after.data() + 7 * sizeof(TDepthRecord) + 112, 0, 4);
    const std::vector<size_t> changed = Changed(before, after);
    const size_t at = 7 * sizeof(TDepthRecord) + expectedOffset;
    ASSERT_EQ(changed.size(), 4u);
    EXPECT_EQ(changed.front(), at);
    EXPECT_EQ(ReadDepthField(DepthTable[7], c.fieldId), 0x01020304);
  }
}

TEST_F(QuoteRecordsTest, FieldIdsMapToTheirRecordFields) {
  TQuoteRecord q{};
  struct Case {
    int fieldId;
    size_t offset;
  };
// Pairs each id with the compiler's own offset of the member, so the table follows a change of the
// record layout.
#define FIELD(id, member) {id, offsetof(TQuoteRecord, member)}
  const Case cases[] = {
      FIELD(kFieldOpen, Open),           FIELD(kFieldPrevClose, PrevClose),
      FIELD(kFieldHigh, High),           FIELD(kFieldLow, Low),
      FIELD(kFieldBidPrice1, BidPrice1), FIELD(kFieldAskPrice1, AskPrice1),
      FIELD(kFieldBidVolume1, BidVolume1), FIELD(kFieldAskVolume1, AskVolume1),
      FIELD(kFieldBidPrice2, BidPrice2), FIELD(kFieldAskPrice2, AskPrice2),
      FIELD(kFieldBidVolume2, BidVolume2), FIELD(kFieldAskVolume2, AskVolume2),
      FIELD(kFieldBidPrice3, BidPrice3), FIELD(kFieldAskPrice3, AskPrice3),
      FIELD(kFieldBidVolume3, BidVolume3), FIELD(kFieldAskVolume3, AskVolume3),
      FIELD(kFieldVolume, Volume),       FIELD(kFieldAmount, Amount),
      FIELD(kFieldOpenInterest, OpenInterest), FIELD(kFieldLast, Last),
      FIELD(kFieldPrevSettle, PrevSettle), FIELD(kFieldSettle, Settle),
      FIELD(kFieldInnerVolume, InnerVolume), FIELD(kFieldOuterVolume, OuterVolume),
      FIELD(kFieldPrevOpenInterest, PrevOpenInterest),
  };
#undef FIELD
  int32_t value = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fieldId);
    // Each field gets a new number, 101, 102 and so on, so a value left by an earlier write cannot
    // pass the check.
    WriteQuoteField(q, c.fieldId, ++value);
    int32_t stored = 0;
    // The offset need not be a multiple of 4, so the value is copied out rather than read through
    // an int32_t pointer.
    std::memcpy(&stored, reinterpret_cast<const char*>(&q) + c.offset, sizeof stored);
    EXPECT_EQ(stored, value);
    EXPECT_EQ(ReadQuoteField(q, c.fieldId), value);
  }
  // Ids without a 32-bit field of their own read 0 and write nothing.
  const TQuoteRecord copy = q;
  for (int id : {0, 25, 26, 34, 36, 40, 68, 69, 72, 73, -1}) {
    WriteQuoteField(q, id, 7);
    EXPECT_EQ(ReadQuoteField(q, id), 0) << id;
  }
  // Comparing the whole record also catches a stray write to a field that none of these ids would
  // read back.
  EXPECT_EQ(std::memcmp(&q, &copy, sizeof q), 0);
}

TEST_F(QuoteRecordsTest, UpdateStampIsExactSecondsSince1900) {
  struct Case {
    TUpdateTimeParts time;
    uint32_t stamp;
  };
  // One day and one second after the start is 86400 + 1 = 86401. The last row is 2^32 - 1, the
  // largest stamp 32 bits can hold. Each row is checked in both directions.
  const Case cases[] = {
      {{1900, 1, 1, 0, 0, 0}, 0u},
      {{1900, 1, 2, 0, 0, 1}, 86401u},
      {{1968, 1, 20, 3, 14, 8}, 2147483648u},  // the first second above 2^31
      {{2024, 2, 29, 23, 59, 59}, 3918239999u},
      {{2026, 12, 12, 20, 1, 42}, 4006094502u},
      {{2036, 2, 7, 6, 28, 15}, 4294967295u},
  };
  for (const Case& c : cases) {
    const auto& t = c.time;
    SCOPED_TRACE(c.stamp);
    EXPECT_EQ(UpdateTimeOf(t.year, t.month, t.day, t.hour, t.minute, t.second), c.stamp);
    const TUpdateTimeParts back = SplitUpdateTime(c.stamp);
    EXPECT_EQ(back.year, t.year);
    EXPECT_EQ(back.month, t.month);
    EXPECT_EQ(back.day, t.day);
    EXPECT_EQ(back.hour, t.hour);
    EXPECT_EQ(back.minute, t.minute);
    EXPECT_EQ(back.second, t.second);
  }
  // Outside what 32 bits of seconds hold: held at the ends, never wrapped.
  EXPECT_EQ(UpdateTimeOf(1899, 12, 31, 23, 59, 59), 0u);
  // One second after the largest stamp would wrap to 0 and seem older than all others, so it stays
  // at the limit.
  EXPECT_EQ(UpdateTimeOf(2036, 2, 7, 6, 28, 16), 4294967295u);
  EXPECT_EQ(UpdateTimeOf(2100, 1, 1, 0, 0, 0), 4294967295u);
}

TEST_F(QuoteRecordsTest, CodeIndexRange) {
  for (int64_t index : {int64_t{0}, int64_t{812}, int64_t{10000}}) EXPECT_TRUE(IsValidCodeIndex(index));
  // Converted to 32 bits, 2^40 would become 0 and pass as a valid index, so the check has to be
  // made on the 64-bit value.
  for (int64_t index : {int64_t{-1}, int64_t{10001}, int64_t{65535}, int64_t{1} << 40})
    EXPECT_FALSE(IsValidCodeIndex(index));
}

}  // namespace
}  // namespace qerno::channel
