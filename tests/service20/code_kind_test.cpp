/*
 * Checks that a table of kinds grouped by market survives loading from and saving to its binary
 * image, and that malformed images are turned away. The tests describe a table as market entries,
 * Image lays it out as bytes and Bytes hands those to LoadFromBuffer; the accessors or the saved
 * file are then compared with what went in. The version has no field of its own: it is the Value
 * of market 0's first kind.
 */
#include "service20/code_kind.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/text_codec.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

TKindRecord88 Kind(uint32_t value, std::string_view name) {
  TKindRecord88 kind{};
  // A nonzero byte outside the name and the value, so the whole-file comparison after a save fails
  // if the table does not carry this field through.
  kind.Carried0[1] = 0x33;
  kind.Value = value;
  platform::StoreFixedField(kind.Name, sizeof kind.Name, name);
  return kind;
}

// Entries {market, kinds} in the given order, with the kinds following market by market.
std::string Image(const std::vector<std::pair<uint16_t, std::vector<TKindRecord88>>>& markets,
                  int64_t totalOverride = -1) {
  uint32_t total = 0;
  for (const auto& [market, kinds] : markets) total += static_cast<uint32_t>(kinds.size());
  // Only the header's total is replaced; entries and records stay as given. That makes an image
  // whose parts disagree, such as a total of 2 over entries that add up to 3.
  if (totalOverride >= 0) total = static_cast<uint32_t>(totalOverride);
  std::string bytes(6, '\0');
  const uint16_t count = static_cast<uint16_t>(markets.size());
  std::memcpy(bytes.data(), &total, 4);
  std::memcpy(bytes.data() + 4, &count, 2);
  for (const auto& [market, kinds] : markets) {
    bytes.append(reinterpret_cast<const char*>(&market), 2);
    // The count is a single byte: 256 kinds in one market would be written as 0, so a test must
    // stay at 255 or fewer.
    bytes.push_back(static_cast<char>(kinds.size()));
  }
  for (const auto& [market, kinds] : markets) {
    bytes.append(reinterpret_cast<const char*>(kinds.data()), kinds.size() * sizeof(TKindRecord88));
  }
  return bytes;
}

// The span does not own its bytes, so a temporary string may be passed only within one full
// expression, as the calls here do.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(KindInMarketTest, LoadsAndSavesEveryMarketNumberFromZero) {
  test::TempFolder folder;
  const auto path = folder.Path() / "CodeKind.dat";
  TKindInMarket kinds(path, false);
  // Markets out of order and with a gap: the file written back lists 0, 1 and 2.
  ASSERT_TRUE(kinds.LoadFromBuffer(Bytes(Image({
      {2, {Kind(1, "B1")}},
      {0, {Kind(55, "A1"), Kind(2, "A2")}},
  }))));
  EXPECT_EQ(kinds.TotalCount(), 3u);
  EXPECT_EQ(kinds.GetVersion(), 55u);
  ASSERT_EQ(kinds.Kinds(0).size(), 2u);
  EXPECT_EQ(platform::FixedField(kinds.Kinds(0)[1].Name, 81), "A2");
  EXPECT_TRUE(kinds.Kinds(1).empty());
  EXPECT_TRUE(kinds.Kinds(9).empty());

  // An empty path keeps the table's own file, and 60 becomes the version: A1 is expected with 60
  // in place of 55, while A2 keeps its 2.
  ASSERT_TRUE(kinds.SaveToFile({}, 60));
  const std::string expected = Image({
      {0, {Kind(60, "A1"), Kind(2, "A2")}},
      {1, {}},
      {2, {Kind(1, "B1")}},
  });
  EXPECT_EQ(folder.Read("CodeKind.dat"), expected);

  TKindInMarket reloaded(path, false);
  EXPECT_EQ(reloaded.GetVersion(), 60u);
  EXPECT_EQ(reloaded.TotalCount(), 3u);

  // With a name, the table moves to that file.
  reloaded.SetVersion(61);
  ASSERT_TRUE(reloaded.SaveToFile(folder.Path() / "other.dat"));
  EXPECT_EQ(reloaded.FileName(), folder.Path() / "other.dat");
  EXPECT_EQ(TKindInMarket(folder.Path() / "other.dat", false).GetVersion(), 61u);
}

TEST(KindInMarketTest, IgnoresImagesThatDoNotAddUp) {
  const std::string good = Image({{0, {Kind(7, "A")}}, {1, {Kind(0, "B"), Kind(0, "C")}}});
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"one byte longer", good + "x"},
      {"one byte shorter", good.substr(0, good.size() - 1)},
      {"five bytes", good.substr(0, 5)},
      // Sizes agree with the header but the entries claim more kinds than are there.
      {"entries claim more kinds", Image({{0, {Kind(7, "A")}}, {1, {Kind(0, "B"), Kind(0, "C")}}}, 2)
                                        .substr(0, 6 + 6 + 2 * 88)},
      {"market number that cannot be written back", Image({{0xFFFF, {Kind(7, "A")}}})},
      // A market listed twice: one of its entries' kinds would be dropped.
      {"market listed twice", Image({{1, {Kind(7, "A")}}, {1, {Kind(0, "B"), Kind(0, "C")}}})},
      {"market listed again without kinds", Image({{0, {Kind(7, "A")}}, {0, {}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKindInMarket kinds({}, false);
    // Loaded afresh for each case, so the checks below show that a refused image leaves the
    // earlier three kinds and version 7 in place.
    ASSERT_TRUE(kinds.LoadFromBuffer(Bytes(good)));
    EXPECT_FALSE(kinds.LoadFromBuffer(Bytes(c.bytes)));
    EXPECT_EQ(kinds.TotalCount(), 3u);
    EXPECT_EQ(kinds.GetVersion(), 7u);
  }
}

TEST(KindInMarketTest, VersionNeedsAKindOfMarketZero) {
  TKindInMarket kinds({}, false);
  ASSERT_TRUE(kinds.LoadFromBuffer(Bytes(Image({{1, {Kind(9, "B")}}}))));
  EXPECT_EQ(kinds.GetVersion(), 0u);
  kinds.SetVersion(5);
  EXPECT_EQ(kinds.GetVersion(), 0u);
  const uint32_t value = kinds.Kinds(1)[0].Value;
  EXPECT_EQ(value, 9u);

  // An empty table writes a bare header.
  test::TempFolder folder;
  TKindInMarket empty(folder.Path() / "k.dat", false);
  ASSERT_TRUE(empty.SaveToFile({}, 3));
  // With no kind to hold it, the version 3 is lost and both header counts are zero.
  EXPECT_EQ(folder.Read("k.dat"), std::string(6, '\0'));
}

}  // namespace
}  // namespace qerno::service
