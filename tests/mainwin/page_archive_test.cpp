#include "mainwin/pages/page_archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

namespace qerno::mainwin {
namespace {

namespace fs = std::filesystem;
using TMembers = std::vector<std::pair<std::string, std::string>>;

// Writes an archive whose member names are stored exactly as given (as another program
// might store them), each deflated.
void WriteZip(const fs::path& file, const TMembers& members) {
  int error = 0;
  zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  for (const auto& [name, bytes] : members) {
    zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_RAW);
    ASSERT_GE(index, 0) << name;
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
  }
  ASSERT_EQ(zip_close(zip), 0);
}

std::vector<std::string> ZipNames(const fs::path& file) {
  int error = 0;
  zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY, &error);
  std::vector<std::string> names;
  if (zip == nullptr) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) names.emplace_back(zip_get_name(zip, i, 0));
  zip_discard(zip);
  return names;
}

std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(folder).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class PageArchiveTest : public ::testing::Test {
 protected:
  fs::path Root() const { return folder_.Path() / "模块"; }
  fs::path Archive() const { return folder_.Path() / "page.QnPage"; }
  void WriteOldPage() {
    folder_.Write("模块/自选页/1024X768/400.ini", "[400]\r\nLeft=1\r\n");
    folder_.Write("模块/自选页/1024X768/SelfPageInfo.Sel", "[自选页]\r\nCodeindex=3\r\n");
  }
  // Nothing of a refused import may remain: the old page as it was, nothing beside it.
  void ExpectOldPageOnly() {
    EXPECT_EQ(FilesBelow(Root()), (std::vector<std::string>{"自选页/1024X768/400.ini",
                                                            "自选页/1024X768/SelfPageInfo.Sel"}));
    EXPECT_EQ(folder_.Read("模块/自选页/1024X768/400.ini"), "[400]\r\nLeft=1\r\n");
    EXPECT_EQ(FilesBelow(folder_.Path()).size(), 3u);  // the archive and the two page files
  }
  test::TempFolder folder_;
};

TEST_F(PageArchiveTest, ExportedPageImportsAsTheSamePageInAnotherProgramFolder) {
  folder_.Write("模块/K线/1024X768/100.ini", "[100]\r\nLeft=0\r\n");
  folder_.Write("模块/K线/1024X768/700/0.ini", "[0]\r\nTop=5\r\n");
  std::vector<std::string> begun;
  const TArchiveResult out =
      ExportPageArchive(Root(), "K线", Archive(), {[&](const std::string& m) { begun.push_back(m); }, nullptr});
  ASSERT_TRUE(out.Ok()) << ArchiveErrorText(out);
  // Exactly the two files, relative to the page folder, with ZIP's own separator.
  const std::vector<std::string> expected{"1024X768/100.ini", "1024X768/700/0.ini"};
  EXPECT_EQ(ZipNames(Archive()), expected);
  EXPECT_EQ(begun, expected);

  test::TempFolder fresh;
  const TArchiveResult in = ImportPageArchive(Archive(), fresh.Path() / "模块", "我的K线");
  ASSERT_TRUE(in.Ok()) << ArchiveErrorText(in);
  EXPECT_EQ(fresh.Read("模块/我的K线/1024X768/100.ini"), "[100]\r\nLeft=0\r\n");
  EXPECT_EQ(fresh.Read("模块/我的K线/1024X768/700/0.ini"), "[0]\r\nTop=5\r\n");
  EXPECT_EQ(FilesBelow(fresh.Path() / "模块"),
            (std::vector<std::string>{"我的K线/1024X768/100.ini", "我的K线/1024X768/700/0.ini"}));
}

TEST_F(PageArchiveTest, ExportPacksNeitherItsOwnOutputNorWhatLinksPointAt) {
  folder_.Write("模块/页/1024X768/100.ini", "a");
  folder_.Write("SiteInfo.ini", "[site]\r\nPassword=secret\r\n");
  fs::create_directory_symlink(folder_.Path(), Root() / "页" / "up");
  fs::create_symlink(folder_.Path() / "SiteInfo.ini", Root() / "页" / "site.ini");
  // A file of another kind is no part of a layout, and the archive may land in the folder.
  folder_.Write("模块/页/notes.txt", "x");
  const fs::path inside = Root() / "页" / "页.QnPage";
  for (int round = 0; round < 2; ++round) {  // the second round finds the first archive there
    const TArchiveResult out = ExportPageArchive(Root(), "页", inside);
    ASSERT_TRUE(out.Ok()) << ArchiveErrorText(out);
    EXPECT_EQ(ZipNames(inside), std::vector<std::string>{"1024X768/100.ini"});
  }
}

TEST_F(PageArchiveTest, ExportRefusesNamesThatLeaveTheLayoutFolder) {
  folder_.Write("模块/页/100.ini", "a");
  folder_.Write("SiteInfo.ini", "secret");
  for (const char* name : {"..", ".", "页/..", "../模块", "", "a\\..\\.."}) {
    const TArchiveResult out = ExportPageArchive(Root(), name, Archive());
    EXPECT_EQ(out.error, TArchiveError::aeBadPageName) << name;
    EXPECT_FALSE(fs::exists(Archive())) << name;
  }
  // A registry page has no folder to pack.
  EXPECT_EQ(ExportPageArchive(Root(), "无此页", Archive()).error, TArchiveError::aeNoPageFolder);
}

TEST_F(PageArchiveTest, HostileMembersRefuseTheWholeArchiveAndKeepTheOldPage) {
  const struct {
    const char* member;
    TArchiveError error;
  } cases[] = {
      {"..\\..\\Chat\\ChatClient.ini", TArchiveError::aeUnsafeMember},
      {"../../SiteInfo.ini", TArchiveError::aeUnsafeMember},
      {"1024X768/../../../x.ini", TArchiveError::aeUnsafeMember},
      {"/etc/x.ini", TArchiveError::aeUnsafeMember},
      {"\\x.ini", TArchiveError::aeUnsafeMember},
      {"C:\\Windows\\x.ini", TArchiveError::aeUnsafeMember},
      {"C:x.ini", TArchiveError::aeUnsafeMember},
      {"100.ini:stream.ini", TArchiveError::aeUnsafeMember},
      {"CON.ini", TArchiveError::aeUnsafeMember},
      {"1024X768/nul.zb", TArchiveError::aeUnsafeMember},
      {"1024X768/./100.ini", TArchiveError::aeUnsafeMember},
      {"a*b.ini", TArchiveError::aeUnsafeMember},
      {"ChatClient.exe", TArchiveError::aeUnsafeMember},
      {"1024X768/run.sh", TArchiveError::aeUnsafeMember},
      {"1024X768/100.INI", TArchiveError::aeUnsafeMember},  // a second member of the same file
  };
  for (const auto& c : cases) {
    WriteOldPage();
    // The good member first: a reader that writes as it goes would have written it.
    WriteZip(Archive(), {{"1024X768/100.ini", "new"}, {c.member, "evil"}});
    const TArchiveResult in = ImportPageArchive(Archive(), Root(), "自选页");
    EXPECT_EQ(in.error, c.error) << c.member;
    ExpectOldPageOnly();
  }
}

TEST_F(PageArchiveTest, OversizedAndDamagedArchivesKeepTheOldPage) {
  WriteOldPage();
  // A member beyond the cap, however well it compresses.
  WriteZip(Archive(), {{"1024X768/100.ini", "new"},
                       {"1024X768/big.ini", std::string(kMaxPageArchiveMemberBytes + 1, '0')}});
  EXPECT_EQ(ImportPageArchive(Archive(), Root(), "自选页").error, TArchiveError::aeTooLarge);
  ExpectOldPageOnly();

  // Compressed bytes changed after the header: the data no longer inflates to its checksum.
  const std::string text(4000, 'x');
  WriteZip(Archive(), {{"1024X768/100.ini", "new"}, {"1024X768/200.ini", text}});
  std::fstream file(Archive(), std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t data = bytes.find("1024X768/200.ini") + 16;  // the second local header's name ends here
  ASSERT_NE(data, std::string::npos);
  file.seekp(static_cast<std::streamoff>(data + 2));
  file.write("\xFF\xFF\xFF\xFF", 4);
  file.close();
  EXPECT_EQ(ImportPageArchive(Archive(), Root(), "自选页").error, TArchiveError::aeDamaged);
  ExpectOldPageOnly();

  // Cut in half, and not an archive at all.
  fs::resize_file(Archive(), bytes.size() / 2);
  EXPECT_EQ(ImportPageArchive(Archive(), Root(), "自选页").error, TArchiveError::aeNotArchive);
  ExpectOldPageOnly();
  folder_.Write("page.QnPage", "PK not really");
  EXPECT_EQ(ImportPageArchive(Archive(), Root(), "自选页").error, TArchiveError::aeNotArchive);
  ExpectOldPageOnly();
}

TEST_F(PageArchiveTest, ImportRefusesPageNamesThatAreNoPageFolder) {
  WriteOldPage();
  WriteZip(Archive(), {{"1024X768/100.ini", "new"}});
  // ".." would unpack into the program folder and a second import would delete it; "[x]"
  // and ";x" would hide or comment out the page list; the built-in pages are not replaced.
  for (const char* name : {"..", ".", "", " 自选页", "a/b", "a\\b", "..\\..\\x", "[x]", ";x", "a=b", "CON",
                           "K线", "k线", "实时报价"}) {
    EXPECT_EQ(ImportPageArchive(Archive(), Root(), name).error, TArchiveError::aeBadPageName) << name;
    ExpectOldPageOnly();
  }
}

TEST_F(PageArchiveTest, ImportReplacesTheOldPageWhole) {
  WriteOldPage();
  // An older archive: backslash separators and a folder entry.
  WriteZip(Archive(), {{"1024X768\\", ""}, {"1024X768\\100.ini", "new"}, {"1024X768\\700\\0.ini", "nested"}});
  const TArchiveResult in = ImportPageArchive(Archive(), Root(), "自选页");
  ASSERT_TRUE(in.Ok()) << ArchiveErrorText(in);
  // No file of the old layout survives, and nothing is left beside the page.
  EXPECT_EQ(FilesBelow(Root()), (std::vector<std::string>{"自选页/1024X768/100.ini", "自选页/1024X768/700/0.ini"}));
  EXPECT_EQ(folder_.Read("模块/自选页/1024X768/700/0.ini"), "nested");
}

}  // namespace
}  // namespace qerno::mainwin
