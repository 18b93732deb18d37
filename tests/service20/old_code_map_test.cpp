#include "service20/adapter/old_code_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace qerno::service {
namespace {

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
  };
  for (const Case& c : cases) {
    TOldCodeMap map;
    map.LoadBytes(reinterpret_cast<const uint8_t*>(good.data()), good.size());
    ASSERT_EQ(map.Count(), 2u);
    const auto file = folder.Path() / (std::string(c.what) + ".dat");
    if (c.write) folder.Write(file.filename().string(), c.bytes);
    map.Load(file);
    EXPECT_EQ(map.Count(), 0u) << c.what;
    EXPECT_EQ(map.OldIndexOf(Id(5, 1)), -1) << c.what;
  }
}

TEST(OldCodeMapTest, LooksUpBothWaysAndRefusesIndexesOutsideTheMap) {
  test::TempFolder folder;
  TOldCodeMap map;
  map.Load(folder.Write("OldCodeToNewCode.dat", Records({{5, 1}, {0xFFFF, 7}, {6, 0xFFFF}, {6, 3}})));
  ASSERT_EQ(map.Count(), 4u);
  EXPECT_EQ(map.OldIndexOf(Id(5, 1)), 0);
  EXPECT_EQ(map.OldIndexOf(Id(6, 3)), 3);
  EXPECT_EQ(map.OldIndexOf(Id(0xFFFF, 7)), -1);
  EXPECT_EQ(map.OldIndexOf(Id(6, 0xFFFF)), -1);
  EXPECT_EQ(map.OldIndexOf(Id(7, 7)), -1);
  EXPECT_EQ(map.Record(3)->codeIndex, 3);
  for (int64_t index : {int64_t{-5}, int64_t{-1}, int64_t{4}, int64_t{0x7FFFFFFF}}) {
    EXPECT_FALSE(map.Record(index)) << index;
  }
  TOldCodeMap empty;
  EXPECT_FALSE(empty.Record(0));
}

}  // namespace
}  // namespace qerno::service
