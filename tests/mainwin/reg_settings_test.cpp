/*
 * Checks the helpers that keep settings under the program's registry key, and the import of an
 * exported settings file. The import tests build on the smaller ones: a section name becomes a key
 * path, and values are unquoted or read as hexadecimal. Tests that touch the registry use a
 * fixture that redirects it to a file in a temporary folder.
 */
#include "mainwin/reg_settings.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/text_codec.h"
#include "support/temp_folder.h"

namespace qerno::mainwin {
namespace {

class RegSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetRegistryFile(folder_.Path() / "registry.ini"); }
  // The redirection outlasts the fixture, so it is moved off the file this test wrote.
  void TearDown() override { platform::SetRegistryFile(folder_.Path() / "gone.ini"); }
  test::TempFolder folder_;
};

TEST_F(RegSettingsTest, IntegersRoundTripUnderTheProgramKey) {
  // Nothing is stored yet, so the default comes back. The same default is passed after the write,
  // where 345 can only be the stored value.
  EXPECT_EQ(ReadRegInteger("画线", "Left", -7), -7);
  WriteRegInteger("画线", "Left", 345);
  EXPECT_EQ(ReadRegInteger("画线", "Left", -7), 345);
  platform::Registry reg;
  ASSERT_TRUE(reg.OpenKey("\\software\\qnsoft\\画线", false));
  EXPECT_EQ(reg.ReadInteger("Left", 0), 345);
}

// Each end loses its quote independently, and quotes are looked for before blanks are trimmed: in
// the fifth case the outer blanks hide the quotes, which therefore stay.
TEST(RegStripQuotes, QuotesAndBlanks) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"\"abc\"", "abc"}, {"  abc  ", "abc"}, {"\"abc", "abc"}, {"abc\"", "abc"},
               {" \"abc\" ", "\"abc\""}, {"\"", ""}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(RegStripQuotes(c.in), c.out) << c.in;
}

TEST(RegDwordValue, HexadecimalAfterThePrefix) {
  EXPECT_EQ(RegDwordValue("dword:0000001e"), 30);
  EXPECT_EQ(RegDwordValue("dword: 1F "), 31);
  EXPECT_EQ(RegDwordValue("dword:zz"), 0);
  // All 32 bits are accepted and reinterpreted as signed, hence -1; a ninth digit overflows and
  // gives 0, as unreadable digits do.
  EXPECT_EQ(RegDwordValue("dword:ffffffff"), -1);
  EXPECT_EQ(RegDwordValue("dword:100000000"), 0);  // more than 32 bits
  EXPECT_EQ(RegDwordValue("dword:"), 0);
}

// An empty path means refused. The program's key must match as a whole name, in either letter
// case, and a path with ".." is refused even below it. The accepted path loses the root name but
// keeps its leading backslash and its spelling.
TEST(ImportKeyPath, OnlyThePrograms) {
  const struct {
    const char* section;
    const char* path;
  } cases[] = {
      {"HKEY_CURRENT_USER\\software\\qnsoft\\模块\\K线", "\\software\\qnsoft\\模块\\K线"},
      {"HKEY_CURRENT_USER\\Software\\QNSoft", "\\Software\\QNSoft"},
      {"HKEY_CURRENT_USER\\software\\qnsoftx\\a", ""},
      {"HKEY_CURRENT_USER\\software\\Microsoft\\Windows\\Run", ""},
      {"HKEY_CURRENT_USER\\software\\qnsoft\\..\\..\\evil", ""},
      {"HKEY_LOCAL_MACHINE\\software\\qnsoft", ""},
      {"software\\qnsoft\\模块", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ImportKeyPath(c.section), c.path) << c.section;
}

TEST_F(RegSettingsTest, ImportWritesIntegersAndStringsUnderTheProgramKeyOnly) {
  const std::string file =
      "[HKEY_CURRENT_USER\\software\\qnsoft\\模块\\实时报价]\r\n"
      "\"Count\"=dword:0000001e\r\n"
      "\"Bad\"=dword:xyz\r\n"
      "\"Caption\"=\"abc\"\r\n"
      "Plain=text\r\n"
      "[HKEY_CURRENT_USER\\software\\other]\r\n"
      "\"Run\"=\"evil\"\r\n";
  const auto path = folder_.Write("qerno.reg", platform::Utf8ToGbk(file));
  EXPECT_TRUE(ImportIniToRegistry(path));

  platform::Registry reg;
  ASSERT_TRUE(reg.OpenKey("\\software\\qnsoft\\模块\\实时报价", false));
  EXPECT_EQ(reg.ValueKind("Count"), platform::RegValueKind::kInteger);
  EXPECT_EQ(reg.ReadInteger("Count", 0), 30);
  // The default of -1 shows that the unreadable number was stored as 0, not skipped.
  EXPECT_EQ(reg.ReadInteger("Bad", -1), 0);
  EXPECT_EQ(reg.ReadString("Caption", ""), "abc");
  EXPECT_EQ(reg.ReadString("Plain", ""), "text");
  EXPECT_FALSE(reg.KeyExists("\\software\\other"));
}

}  // namespace
}  // namespace qerno::mainwin
