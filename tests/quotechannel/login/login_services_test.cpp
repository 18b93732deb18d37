/*
 * Checks login helpers that work with files in the program folder, for which the fixture puts a
 * temporary one. The arbitrage settings go from "tl.ini" into globals and a parser and are written
 * back when their object ends; the other helpers derive an ini name and look up the AutoRun
 * program.
 */
#include "quotechannel/login/login_services.h"

#include <gtest/gtest.h>

#include "formula/md_parser.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "support/temp_folder.h"

namespace qerno::channel {
namespace {

class LoginServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetExeFolder(dir_.Path()); }
  test::TempFolder dir_;
};

TEST_F(LoginServicesTest, ArbitrageSettingsLoadIntoTheParserAndGoBackAtTheEnd) {
  dir_.Write("tl.ini", "[sys]\r\nsFunction=A-B*2\r\nParm1=3\r\nParm2=-7\r\n");
  {
    // The block ends the object's life before the file is read, as it is the destructor that
    // writes.
    TArbitrageSettings settings;
    settings.Load();
    EXPECT_TRUE(settings.Messages().empty());
    EXPECT_EQ(ArbitrageExpression, "A-B*2");
    EXPECT_EQ(ArbitrageParm1, 3);
    EXPECT_EQ(ArbitrageParm2, -7);
    ASSERT_EQ(ArbitrageParser, &settings.Parser());
    settings.Parser().A = 10;
    settings.Parser().B = 2;
    // 10 - 2 * 2 = 6: the product comes first.
    EXPECT_EQ(static_cast<double>(settings.Parser().Value()), 6.0);
    // The dialogs change the values in between.
    ArbitrageExpression = "A+B";
    // The globals are what gets saved, so these changes reach the file, while the untouched Parm2
    // returns as -7.
    ArbitrageParm1 = 11;
  }
  EXPECT_EQ(ArbitrageParser, nullptr);
  platform::IniFile ini(dir_.Path() / "tl.ini");
  EXPECT_EQ(ini.ReadString("sys", "sFunction", ""), "A+B");
  EXPECT_EQ(ini.ReadString("sys", "Parm1", ""), "11");
  EXPECT_EQ(ini.ReadString("sys", "Parm2", ""), "-7");
}

TEST_F(LoginServicesTest, BadNumbersAndFormulasGiveMessagesAndDefaults) {
  // Each unusable number costs one message and becomes 0; blanks around a number are accepted, and
  // a missing key gives 0 without a message.
  struct Case {
    const char* file;
    int32_t parm1, parm2;
    size_t messages;
  } cases[] = {
      {"[sys]\r\nParm1=12abc\r\nParm2=99999999999\r\n", 0, 0, 2},
      {"[sys]\r\nParm1= 5 \r\nParm2=$10\r\n", 5, 0, 1},
      {"[sys]\r\nParm1=+-5\r\nParm2=+7\r\n", 0, 7, 1},  // one sign at most
      {"[sys]\r\nsFunction=A+(B\r\nParm1=1\r\n", 1, 0, 1},  // unbalanced formula
      {"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Written anew each time, since the settings object of the round before has saved its own
    // values.
    dir_.Write("tl.ini", c.file);
    TArbitrageSettings settings;
    EXPECT_NO_THROW(settings.Load());
    EXPECT_EQ(ArbitrageParm1, c.parm1) << c.file;
    EXPECT_EQ(ArbitrageParm2, c.parm2) << c.file;
    EXPECT_EQ(settings.Messages().size(), c.messages) << c.file;
  }
}

TEST_F(LoginServicesTest, NothingIsWrittenWithoutALoad) {
  { TArbitrageSettings settings; }
  // Saving without a load would put defaults over the user's settings.
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "tl.ini"));
}

TEST(CompanionIniName, ReplacesTheLastThreeCharacters) {
  // Characters count, not bytes or the dot: four Chinese characters keep their first, and names of
  // three or fewer leave only INI.
  struct Case {
    const char* program;
    const char* ini;
  } cases[] = {{"xyz.exe", "xyz.INI"}, {"Update.EXE", "Update.INI"}, {"ab", "INI"},
               {"abc", "INI"},         {"升级程序", "升INI"},       {"", "INI"}};
  for (const auto& c : cases) EXPECT_EQ(CompanionIniName(c.program), c.ini) << c.program;
}

TEST_F(LoginServicesTest, AutoRunIsABareNameInTheProgramFolder) {
  dir_.Write("Tool.exe", "x");
  std::filesystem::create_directories(dir_.Path() / "sub");
  dir_.Write("sub/t.exe", "x");
  struct Case {
    const char* value;
    bool found;
  } cases[] = {{"Tool.exe", true}, {"tool.EXE", true}, {"missing.exe", false}, {"sub/t.exe", false},
               {"sub\\t.exe", false}, {"..", false},   {"sub", false},        {"", false}};
  // The raw value is returned even when no path comes of it. A path needs an existing file
  // directly in the folder, in whatever case; separators, ".." and folders give none.
  for (const auto& c : cases) {
    dir_.Write("SiteInfo.ini", std::string("[system]\r\nAutoRun=") + c.value + "\r\n");
    EXPECT_EQ(GetAutoRunFile(), c.value);
    EXPECT_EQ(AutoRunPath().has_value(), c.found) << c.value;
  }
  std::filesystem::remove(dir_.Path() / "SiteInfo.ini");
  EXPECT_EQ(GetAutoRunFile(), "");
}

}  // namespace
}  // namespace qerno::channel
