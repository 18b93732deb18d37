#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text_codec.h"
#include "platform/warnings.h"
#include "support/temp_folder.h"

namespace qerno::platform {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// A settings file as the program's users have them: GBK, CRLF, comments, odd spacing.
const std::string kSiteInfo = Utf8ToGbk(
    "; sites\r\n"
    "[System]\r\n"
    "FileSYSMode = 1\r\n"
    "Title=行情 \r\n"
    "not a key line\r\n"
    "=no name\r\n"
    "\r\n"
    "[站点]\r\n"
    "Name=上海\r\n"
    "name=duplicate, not read\r\n"
    "Port=$1F\r\n"
    "[system]\r\n"
    "Late=2\n");

class IniFileTest : public ::testing::Test {
 protected:
  fs::path Write(const std::string& bytes) { return temp_.Write("SiteInfo.ini", bytes); }
  std::string Disk() const { return temp_.Read("SiteInfo.ini"); }
  fs::path File() const { return temp_.Path() / "SiteInfo.ini"; }

  test::TempFolder temp_;
};

TEST_F(IniFileTest, ReadsGbkWithoutRegardToCase) {
  Write(kSiteInfo);
  IniFile ini(File());
  EXPECT_EQ(ini.ReadString("SYSTEM", "title", "?"), "行情");
  EXPECT_EQ(ini.ReadInteger("system", "FILESYSMODE", 0), 1);
  EXPECT_EQ(ini.ReadString("站点", "NAME", "?"), "上海");  // the first of a repeated key
  EXPECT_EQ(ini.ReadInteger("站点", "Port", 0), 31);
  EXPECT_EQ(ini.ReadInteger("System", "Late", 0), 2);  // a repeated header adds to the first
  EXPECT_EQ(ini.ReadString("System", "not a key line", "def"), "def");
  EXPECT_EQ(ini.ReadString("System", "", "def"), "def");
  EXPECT_EQ(ini.ReadString("Nowhere", "Title", "def"), "def");
  EXPECT_EQ(ini.ReadSections(), (Strings{"System", "站点"}));
  EXPECT_EQ(ini.ReadSection("system"), (Strings{"FileSYSMode", "Title", "Late"}));
  EXPECT_EQ(ini.ReadSectionValues("站点"), (Strings{"Name=上海", "Port=$1F"}));
  EXPECT_TRUE(ini.SectionExists("SYSTEM"));
  EXPECT_FALSE(ini.SectionExists("Sys"));
  EXPECT_TRUE(ini.ValueExists("站点", "port"));
  EXPECT_FALSE(ini.ValueExists("站点", "Host"));
}

TEST_F(IniFileTest, WriteThroughReadsDropOnePairOfQuotes) {
  Write("[Q]\r\na=\"quoted\"\r\nb='single'\r\nc=\"mixed'\r\nd=\"\"\"x\"\"\"\r\nn=\"12\"\r\ne=\"\r\n");
  IniFile ini(File());
  MemIniFile mem(File());
  struct Case {
    const char* key;
    const char* viaFile;
    const char* inMemory;
  } cases[] = {
      {"a", "quoted", "\"quoted\""},   {"b", "single", "'single'"}, {"c", "\"mixed'", "\"mixed'"},
      {"d", "\"\"x\"\"", "\"\"\"x\"\"\""}, {"e", "\"", "\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.ReadString("Q", c.key, "?"), c.viaFile) << c.key;
    EXPECT_EQ(mem.ReadString("Q", c.key, "?"), c.inMemory) << c.key;
  }
  EXPECT_EQ(ini.ReadInteger("Q", "n", 0), 12);
  EXPECT_EQ(mem.ReadInteger("Q", "n", 0), 0);
  EXPECT_EQ(ini.ReadBytes("Q", "a"), "\"quoted\"");
  EXPECT_EQ(ini.ReadSectionValues("Q")[0], "a=quoted");
}

TEST_F(IniFileTest, InnerBlanksOfKeysCount) {
  Write(Utf8ToGbk("[Title]\r\n名  称=Name\r\n"));
  IniFile ini(File());
  EXPECT_EQ(ini.ReadString("Title", "名  称", ""), "Name");
  EXPECT_EQ(ini.ReadString("Title", "名称", ""), "");
}

TEST_F(IniFileTest, CaseFoldingLeavesTrailBytesAlone) {
  // 0x81 0x41 and 0x81 0x61 are two different characters whose trail bytes are 'A' and 'a'.
  Write("[S]\r\n\x81\x41=upper\r\n\x81\x61=lower\r\nKEY\x81\x41=x\r\n");
  IniFile ini(File());
  EXPECT_EQ(ini.ReadString("S", GbkToUtf8("\x81\x41"), ""), "upper");
  EXPECT_EQ(ini.ReadString("S", GbkToUtf8("\x81\x61"), ""), "lower");
  EXPECT_EQ(ini.ReadString("s", GbkToUtf8("key\x81\x41"), ""), "x");
}

TEST_F(IniFileTest, IntegerAndBoolReadsFollowDelphi) {
  struct Case {
    const char* text;
    int integer;  // with default -7
    bool flag;    // with default true
  } cases[] = {
      {"123", 123, true},          {"-5", -5, true},
      {"$1F", 31, true},           {"0x1f", 31, true},
      {"+8", 8, true},             {"0", 0, false},
      {"2", 2, true},              {"$FFFFFFFF", -1, true},
      {"2147483647", 2147483647, true},
      {"-2147483648", -2147483647 - 1, true},
      {"2147483648", -7, true},    {"$100000000", -7, true},
      {"12abc", -7, true},         {"", -7, true},
      {"1.5", -7, true},           {"abc", -7, true},
      {"$", -7, true},             {"--1", -7, true},
  };
  std::string file = "[N]\r\n";
  QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
  for (size_t i = 0; i < std::size(cases); ++i) file += "k" + std::to_string(i) + "=" + cases[i].text + "\r\n";
  QERNO_FALSE_RESTRICT_END
  Write(file);
  IniFile ini(File());
  for (size_t i = 0; i < std::size(cases); ++i) {
    QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
    std::string key = "k" + std::to_string(i);
    QERNO_FALSE_RESTRICT_END
    EXPECT_EQ(ini.ReadInteger("N", key, -7), cases[i].integer) << cases[i].text;
    EXPECT_EQ(ini.ReadBool("N", key, true), cases[i].flag) << cases[i].text;
  }
  EXPECT_FALSE(ini.ReadBool("N", "missing", false));
  EXPECT_TRUE(ini.ReadBool("N", "missing", true));
}

TEST_F(IniFileTest, FloatsUseAPointWhateverTheLocale) {
  Write("[F]\r\na=1.5\r\nb=-2E3\r\nc=1,5\r\nd=.25\r\ne=x\r\n");
  IniFile ini(File());
  EXPECT_DOUBLE_EQ(ini.ReadFloat("F", "a", 0), 1.5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("F", "b", 0), -2000);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("F", "c", 9), 9);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("F", "d", 0), 0.25);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("F", "e", 9), 9);
  ASSERT_TRUE(ini.WriteFloat("F", "g", 0.1));
  EXPECT_EQ(ini.ReadString("F", "g", ""), "0.1");
}

TEST_F(IniFileTest, MissingFileReadsAsEmptyAndIsCreatedOnWrite) {
  IniFile ini(temp_.Path() / "new" / "a.ini");
  EXPECT_EQ(ini.ReadString("S", "K", "def"), "def");
  EXPECT_TRUE(ini.ReadSections().empty());
  EXPECT_FALSE(ini.DeleteKey("S", "K"));
  EXPECT_FALSE(ini.EraseSection("S"));
  EXPECT_FALSE(fs::exists(temp_.Path() / "new" / "a.ini"));
  ASSERT_TRUE(ini.WriteString("节", "键", "值"));
  EXPECT_EQ(temp_.Read("new/a.ini"), Utf8ToGbk("[节]\r\n键=值\r\n"));
}

TEST_F(IniFileTest, WritesThroughKeepingOrderAndOtherLines) {
  Write(kSiteInfo);
  IniFile ini(File());
  ASSERT_TRUE(ini.WriteString("system", "TITLE", "新"));     // replaces in place
  ASSERT_TRUE(ini.WriteInteger("System", "Added", -3));      // after the last key
  ASSERT_TRUE(ini.WriteBool("New", "On", true));             // a new section at the end
  ASSERT_TRUE(ini.DeleteKey("站点", "name"));                 // every copy goes
  EXPECT_EQ(Disk(), Utf8ToGbk(
                        "; sites\r\n"
                        "[System]\r\n"
                        "FileSYSMode=1\r\n"
                        "Title=新\r\n"
                        "not a key line\r\n"
                        "=no name\r\n"
                        "\r\n"
                        "Late=2\r\n"  // the repeated header's key joined the first section
                        "Added=-3\r\n"
                        "[站点]\r\n"
                        "Port=$1F\r\n"
                        "[New]\r\n"
                        "On=1\r\n"));
  ASSERT_TRUE(ini.EraseSection("站点"));
  EXPECT_EQ(ini.ReadSections(), (Strings{"System", "New"}));
  // Another object on the same file sees every change at once.
  IniFile other(File());
  EXPECT_EQ(other.ReadString("SYSTEM", "added", ""), "-3");
  EXPECT_FALSE(other.SectionExists("站点"));
}

TEST_F(IniFileTest, RawBytesSurviveUntouched) {
  // A stored password: each byte negated, which is seldom valid GBK.
  std::string password = "pw1";
  std::string negated;
  for (char c : password) negated += static_cast<char>(-static_cast<unsigned char>(c));
  negated += "\xFF\x80\xA0";
  IniFile ini(File());
  ASSERT_TRUE(ini.WriteBytes("User", "Pass", negated));
  ASSERT_TRUE(ini.WriteString("User", "Name", "张三"));  // a later write keeps the bytes
  EXPECT_EQ(ini.ReadBytes("User", "Pass"), negated);
  EXPECT_EQ(IniFile(File()).ReadBytes("USER", "pass"), negated);
  EXPECT_EQ(ini.ReadString("User", "Pass", "").find("\xEF\xBF\xBD"), 3u);  // text reads replace
  EXPECT_FALSE(ini.ReadBytes("User", "None").has_value());
}

TEST_F(IniFileTest, RefusesWritesThatWouldForgeLines) {
  Write("[S]\r\nK=1\r\n");
  IniFile ini(File());
  struct Case {
    std::string section, key, value;
  } cases[] = {
      {"S", "K", "2\r\n[Admin]\r\nRoot=1"},
      {"S", "K", "2\nX=3"},
      {"S", "K", "2\rX=3"},
      {"S", "K", std::string("2\0X", 3)},
      {"S", "K2=x", "1"},
      {"S", "[T]", "1"},
      {"S", ";comment", "1"},
      {"S", "", "1"},
      {"S", "a\nb", "1"},
      {"S]x", "K", "1"},
      {"S\n[T", "K", "1"},
      {"", "K", "1"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value)) << c.key << "=" << c.value;
    EXPECT_FALSE(ini.WriteBytes(c.section, c.key, c.value)) << c.key << "=" << c.value;
  }
  EXPECT_EQ(Disk(), "[S]\r\nK=1\r\n");
}

TEST_F(IniFileTest, FileThatCannotBeReadIsNeverReplaced) {
  // A folder where the file should be: it exists but does not read.
  fs::create_directories(File());
  IniFile ini(File());
  EXPECT_EQ(ini.ReadString("S", "K", "def"), "def");
  EXPECT_FALSE(ini.WriteString("S", "K", "v"));
  EXPECT_TRUE(fs::is_directory(File()));
}

TEST_F(IniFileTest, MemIniFileWritesOnlyOnUpdate) {
  Write(kSiteInfo);
  MemIniFile mem(File());
  EXPECT_EQ(mem.ReadString("站点", "Name", ""), "上海");
  ASSERT_TRUE(mem.WriteString("站点", "Name", "北京"));
  ASSERT_TRUE(mem.WriteInteger("Extra", "N", 5));
  EXPECT_FALSE(mem.WriteString("Extra", "M", "a\nb"));
  EXPECT_EQ(Disk(), kSiteInfo);
  EXPECT_EQ(mem.ReadString("站点", "name", ""), "北京");
  // A write-through reader of the same file sees the update as soon as it lands.
  IniFile reader(File());
  EXPECT_EQ(reader.ReadString("站点", "Name", ""), "上海");
  ASSERT_TRUE(mem.UpdateFile());
  EXPECT_EQ(reader.ReadString("站点", "Name", ""), "北京");
  EXPECT_EQ(reader.ReadInteger("extra", "n", 0), 5);
  mem.Clear();
  EXPECT_TRUE(mem.ReadSections().empty());
  ASSERT_TRUE(mem.UpdateFile());
  EXPECT_EQ(Disk(), "");
}

TEST_F(IniFileTest, MemIniFileDoesNotOverwriteWhatItCouldNotRead) {
  fs::create_directories(File());
  MemIniFile mem(File());
  ASSERT_TRUE(mem.WriteString("S", "K", "v"));
  EXPECT_FALSE(mem.UpdateFile());
  EXPECT_TRUE(fs::is_directory(File()));
}

TEST(IniDocument, ParseAndSerializeKeepUnreadLines) {
  const std::string text = "top line\r\n[A]\r\n; note\r\nk=v\r\n[B\r\nweird\r\n";
  IniDocument doc = IniDocument::Parse(text);
  EXPECT_EQ(doc.Serialize(), text);  // "[B" without ']' is only a line of [A]
  EXPECT_EQ(doc.Sections(), (Strings{"A"}));
  EXPECT_EQ(doc.Keys("a"), (Strings{"k"}));
  // Lines ending in LF or CR alone read the same as CRLF.
  EXPECT_EQ(IniDocument::Parse("[A]\rk=v\n").Find("A", "k"), "v");
}

}  // namespace
}  // namespace qerno::platform
