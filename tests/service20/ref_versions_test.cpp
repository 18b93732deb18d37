/*
 * Checks the table of base versions and the file of 18-byte records it is loaded from and saved
 * to. Record builds the expected bytes, so files can be written for a loader to read and saved
 * files compared byte for byte. Entries are keyed by market, code and kind, and a lookup that
 * finds none gives -1.
 */
#include "service20/ref_versions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/temp_folder.h"

namespace qerno::service {
namespace {

// The record starts zeroed, so a code shorter than the field is followed by zero bytes. Kind comes
// before version here, the reverse of SetVersion.
std::string Record(uint16_t market, std::string_view code, uint16_t kind, int32_t version) {
  TBaseVersionRecord record{};
  record.Market = market;
  std::memcpy(record.Code, code.data(), std::min(code.size(), sizeof record.Code));
  record.Kind = kind;
  record.Version = version;
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

TEST(BaseLoaderTest, LoadsOnlyFilesOfWholeRecords) {
  const std::string two = Record(1, "IF2401", 0, 5) + Record(2, "FFFFFFFF", 0, 9);
  // A size that is no multiple of 18 rejects the whole file: at 35 bytes even the intact first
  // record is not loaded.
  struct Case {
    const char* name;
    std::string bytes;
    size_t entries;
  } cases[] = {
      {"two records", two, 2},
      {"one byte short", two.substr(0, 35), 0},
      {"one byte long", two + "x", 0},
      {"empty", "", 0},
  };
  test::TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBaseLoader loader(folder.Write("Data/basever.dat", c.bytes));
    EXPECT_EQ(loader.Count(), c.entries);
  }
  TBaseLoader loader(folder.Write("Data/basever.dat", two));
  EXPECT_EQ(loader.GetVersion(1, "IF2401", 0), 5);
  EXPECT_EQ(loader.GetVersion(2, TBaseLoader::kMarketFileCode, 0), 9);
  // Market, kind and code all belong to the key.
  EXPECT_EQ(loader.GetVersion(1, "IF2401", 1), -1);
  EXPECT_EQ(loader.GetVersion(3, "IF2401", 0), -1);
  EXPECT_EQ(loader.GetVersion(1, "IF240", 0), -1);

  // A missing file empties a loaded table.
  loader.Load(folder.Path() / "none.dat");
  EXPECT_EQ(loader.Count(), 0u);
}

TEST(BaseLoaderTest, SavesRecordsInTableOrderWithTheirLayout) {
  test::TempFolder folder;
  TBaseLoader loader;
  loader.SetVersion(0x1234, "AB", -7, 3);
  loader.SetVersion(5, "ABCDEFGHIJ", 42, 0);  // longer than a code field
  loader.SetVersion(0x1234, "AB", 8, 3);      // replaces, keeps its place
  ASSERT_TRUE(loader.Save(folder.Path() / "Data" / "basever.dat"));

  const std::string bytes = folder.Read("Data/basever.dat");
  ASSERT_EQ(bytes.size(), 36u);
  // Rows keep the order in which their keys were first set, not market order, so 0x1234 comes
  // before 5.
  EXPECT_EQ(bytes.substr(0, 18), Record(0x1234, "AB", 3, 8));
  EXPECT_EQ(bytes.substr(18, 18), Record(5, "ABCDEFGH", 0, 42));
  EXPECT_EQ(bytes.substr(18 + 2, 8), "ABCDEFGH");  // a full field has no NUL

  TBaseLoader reloaded(folder.Path() / "Data" / "basever.dat");
  EXPECT_EQ(reloaded.Count(), 2u);
  EXPECT_EQ(reloaded.GetVersion(0x1234, "AB", 3), 8);
  // A long code is kept and found by its first 8 bytes.
  EXPECT_EQ(reloaded.GetVersion(5, "ABCDEFGHIJ", 0), 42);
  EXPECT_EQ(reloaded.GetVersion(5, "ABCDEFGHXY", 0), 42);
  EXPECT_EQ(reloaded.GetVersion(5, "ABCDEFG", 0), -1);
}

TEST(BaseLoaderTest, CutsCodesOnCharacterBoundaries) {
  // Seven ASCII bytes and a double-byte character: the character does not fit in 8 bytes.
  const std::string code = "ABCDEFG\xD6\xD0";
  test::TempFolder folder;
  TBaseLoader loader;
  loader.SetVersion(1, code, 3, 0);
  // Storing the lead byte alone would fill the field with half a character, so the code is cut to
  // 7 bytes. Lookups cut the same way, which is why the full code still matches after the reload.
  EXPECT_EQ(loader.GetVersion(1, "ABCDEFG", 0), 3);
  ASSERT_TRUE(loader.Save(folder.Path() / "v.dat"));
  // The explicit length keeps the trailing NUL in the expected string.
  EXPECT_EQ(folder.Read("v.dat").substr(2, 8), std::string("ABCDEFG\0", 8));
  TBaseLoader reloaded(folder.Path() / "v.dat");
  EXPECT_EQ(reloaded.GetVersion(1, code, 0), 3);
}

TEST(BaseLoaderTest, RepeatedRecordKeepsTheFirst) {
  test::TempFolder folder;
  // Unlike SetVersion, which replaces, loading ignores a later record with the same key.
  TBaseLoader loader(folder.Write("v.dat", Record(1, "A", 0, 1) + Record(1, "A", 0, 2)));
  EXPECT_EQ(loader.Count(), 1u);
  EXPECT_EQ(loader.GetVersion(1, "A", 0), 1);
}

TEST(BaseLoaderTest, NothingIsWrittenForAnEmptyTableOrAFolderName) {
  test::TempFolder folder;
  const auto path = folder.Write("v.dat", Record(1, "A", 0, 1));
  TBaseLoader empty;
  // A refused save must leave the existing file as it was.
  EXPECT_FALSE(empty.Save(path));
  EXPECT_EQ(folder.Read("v.dat"), Record(1, "A", 0, 1));

  TBaseLoader loader;
  loader.SetVersion(1, "A", 2, 0);
  // Appending "" leaves a path that ends in a separator and has no file name.
  EXPECT_FALSE(loader.Save(folder.Path() / ""));
  EXPECT_FALSE(loader.Save({}));
}

}  // namespace
}  // namespace qerno::service
