/*
 * Checks a table that maps a (market, code) id to its position in a file of fixed-size records,
 * and back. Records builds the file's bytes, Id builds the key, and the tests load them from disk
 * or straight from memory. Between them they cover unusable files replacing a loaded map, ids and
 * indexes that must not resolve, and a map filled to its limit.
 */
#include "service20/adapter/old_code_map.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/pipe_reader.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

// The market goes to byte 2 and the code to byte 4 of each record, in the machine's own byte
// order; the other bytes stay zero.
std::string Records(const std::vector<std::pair<uint16_t, uint16_t>>& records) {
  std::string bytes;
  for (const auto& [market, code] : records) {
    char record[kOldCodeRecordBytes] = {};
    std::memcpy(record + 2, &market, 2);
    std::memcpy(record + 4, &code, 2);
    bytes.append(record, sizeof record);
  }
  return bytes;
}

// The code takes the upper half and the market the lower: Id(5, 1) is 0x00010005.
uint32_t Id(uint16_t market, uint16_t code) { return (static_cast<uint32_t>(code) << 16) | market; }

TEST(OldCodeMapTest, FilesOfNoWholeRecordLeaveTheMapEmpty) {
  test::TempFolder folder;
  const std::string good = Records({{5, 1}, {6, 2}});
  struct Case {
    const char* what;
    std::string bytes;
    bool write;
  } cases[] = {
      {"missing", "", false},
      {"empty", "", true},
      {"a partial record", good.substr(0, 15), true},
      {"a pipe", "", false},
  };
  for (const Case& c : cases) {
    TOldCodeMap map;
    // The map starts with two records so that an unusable file is seen to empty it, rather than
    // leave the former content in place.
    map.LoadBytes(reinterpret_cast<const uint8_t*>(good.data()), good.size());
    ASSERT_EQ(map.Count(), 2u);
    const auto file = folder.Path() / (std::string(c.what) + ".dat");
    if (c.write) folder.Write(file.filename().string(), c.bytes);
    // A pipe in the file's place holds no reader.
    if (std::string(c.what) == "a pipe") {
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    }
    // Opening a FIFO for reading normally blocks until some process opens it for writing, so Load
    // has to return here although nobody writes.
    EXPECT_TRUE(test::ReturnsWithoutAWriter(file, [&] { map.Load(file); })) << c.what;
    EXPECT_EQ(map.Count(), 0u) << c.what;
    EXPECT_EQ(map.OldIndexOf(Id(5, 1)), -1) << c.what;
  }
}

TEST(OldCodeMapTest, LooksUpBothWaysAndRefusesIndexesOutsideTheMap) {
  test::TempFolder folder;
  TOldCodeMap map;
  map.Load(folder.Write("OldCodeToNewCode.dat", Records({{5, 1}, {0xFFFF, 7}, {6, 0xFFFF}, {6, 3}})));
  // Records holding 0xFFFF are counted and keep their positions, which is why (6, 3) is found at
  // index 3, yet their ids resolve to -1.
  ASSERT_EQ(map.Count(), 4u);
  EXPECT_EQ(map.OldIndexOf(Id(5, 1)), 0);
  EXPECT_EQ(map.OldIndexOf(Id(6, 3)), 3);
  EXPECT_EQ(map.OldIndexOf(Id(0xFFFF, 7)), -1);
  EXPECT_EQ(map.OldIndexOf(Id(6, 0xFFFF)), -1);
  EXPECT_EQ(map.OldIndexOf(Id(7, 7)), -1);
  EXPECT_EQ(map.Record(3)->codeIndex, 3);
  // Index 4 is one past the last of the four records; the negative values must not be taken as
  // offsets before the first.
  for (int64_t index : {int64_t{-5}, int64_t{-1}, int64_t{4}, int64_t{0x7FFFFFFF}}) {
    EXPECT_FALSE(map.Record(index)) << index;
  }
  TOldCodeMap empty;
  EXPECT_FALSE(empty.Record(0));
}

// As many records as the 1.9 code table has slots, the ids of each market differing in the
// code index only: every id is found, by itself and in a batch, and an id that comes twice
// names its later record.
TEST(OldCodeMapTest, AFullMapFindsEveryRecordAndTheLaterOfARepeatedId) {
  std::vector<std::pair<uint16_t, uint16_t>> records;
  for (int i = 0; i < 10001; ++i) records.emplace_back(static_cast<uint16_t>(i % 3), static_cast<uint16_t>(i / 3));
  // Record 5 is market 5 % 3 = 2, code 5 / 3 = 1. Its copy in the last slot makes that id resolve
  // to 10000 instead of 5.
  records[10000] = records[5];
  records.emplace_back(uint16_t{9}, uint16_t{9});  // beyond the slots: not kept
  TOldCodeMap map;
  const std::string bytes = Records(records);
  map.LoadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_EQ(map.Count(), 10001u);
  std::vector<TRealItem> items;
  for (int i = 0; i < 10000; ++i) {
    const auto [market, code] = records[static_cast<size_t>(i)];
    EXPECT_EQ(map.OldIndexOf(Id(market, code)), i == 5 ? 10000 : i) << i;
    items.push_back({Id(market, code), 0, 0, 0, 0, 0});
  }
  items.push_back({Id(9, 9), 0, 0, 0, 0, 0});
  // Codes of market 0 run only to 9999 / 3 = 3333, so 5000 is an id of a known market with an
  // unknown code.
  items.push_back({Id(0, 5000), 0, 0, 0, 0, 0});
  const std::vector<int> batch = map.OldIndexesOf(items);
  ASSERT_EQ(batch.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(batch[i], map.OldIndexOf(items[i].CodeId)) << i;
  EXPECT_EQ(batch[10000], -1);
  EXPECT_EQ(batch[10001], -1);
}

}  // namespace
}  // namespace qerno::service
