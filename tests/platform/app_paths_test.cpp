/*
 * Checks how AppPath maps backslashed, loosely cased names to real files below the program's
 * folder, and which single names SafeComponent lets through. That folder is one setting for the
 * whole process, held behind ExeFolder and SetExeFolder, so the fixture points it at a temporary
 * folder before a test and restores the former value afterwards.
 */
#include "platform/app_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace qerno::platform {
namespace {

namespace fs = std::filesystem;

class AppPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ExeFolder();
    SetExeFolder(temp_.Path());
  }
  void TearDown() override { SetExeFolder(saved_); }

  test::TempFolder temp_;
  fs::path saved_;
};

TEST(AppPaths, ExeFolderIsTheFolderOfThisProgram) {
  // The test programs set a folder of their own first: an empty one is looked for anew.
  const fs::path saved = ExeFolder();
  SetExeFolder(fs::path());
  const fs::path folder = ExeFolder();
  // Put the folder back before the assertions: a failing ASSERT leaves the test at once, and later
  // tests would run with the wrong folder.
  SetExeFolder(saved);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder, fs::canonical("/proc/self/exe").parent_path());
}

TEST_F(AppPathsTest, FindsExistingComponentsWithoutRegardToCase) {
  temp_.Write("Mcode/SH.cod", "x");
  temp_.Write("模块/K线/1024X768/1.ini", "x");
  struct Case {
    const char* in;
    fs::path expected;
  } cases[] = {
      {"MCODE\\sh.COD", "Mcode/SH.cod"},
      {"mcode\\new.cod", "Mcode/new.cod"},       // missing file keeps its spelling
      {"MCODE\\Sub\\x.cod", "Mcode/Sub/x.cod"},  // below a missing folder too
      {"模块\\k线\\1024x768\\1.INI", "模块/K线/1024X768/1.ini"},
      {"\\Mcode\\\\SH.cod", "Mcode/SH.cod"},  // empty components are dropped
      {"", fs::path()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppPath(c.in), c.expected.empty() ? temp_.Path() : temp_.Path() / c.expected) << c.in;
  }
}

TEST_F(AppPathsTest, NeverClimbsAboveTheFolder) {
  EXPECT_EQ(AppPath("..\\..\\etc\\passwd"), temp_.Path() / "etc" / "passwd");
  // The .. parts are dropped, not resolved: a stays in the path although a/.. would cancel it.
  EXPECT_EQ(AppPath("a/../../b"), temp_.Path() / "a" / "b");
  EXPECT_EQ(AppPath(".\\x"), temp_.Path() / "x");
}

TEST_F(AppPathsTest, ExactSpellingWinsOverOtherCases) {
  temp_.Write("Data.ini", "1");
  // This is a second file just on a case-sensitive file system, which the test relies on.
  temp_.Write("data.ini", "2");
  EXPECT_EQ(AppPath("data.ini"), temp_.Path() / "data.ini");
  EXPECT_EQ(AppPath("Data.ini"), temp_.Path() / "Data.ini");
  // No exact match: the same one of the two every time.
  EXPECT_EQ(AppPath("DATA.INI"), temp_.Path() / "Data.ini");
}

TEST(SafeComponent, RefusesNamesThatLeaveTheirFolder) {
  for (const char* name : {"a.txt", "模块", "1024*768", "x..y", "...", " name "}) {
    EXPECT_TRUE(IsSafeComponent(name)) << name;
    EXPECT_EQ(SafeComponent(name), std::string(name));
  }
  // The length given for a\0b keeps the zero byte; without it the string would end after a and be
  // accepted.
  for (std::string name : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                           std::string("a\\b"), std::string("c:x"), std::string("a\nb"),
                           std::string("a\0b", 3), std::string("\x7f")}) {
    EXPECT_FALSE(IsSafeComponent(name)) << name;
    EXPECT_FALSE(SafeComponent(name).has_value());
  }
}

}  // namespace
}  // namespace qerno::platform
