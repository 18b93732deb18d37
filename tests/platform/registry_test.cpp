#include "platform/registry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace qerno::platform {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { SetRegistryFile(File()); }
  void TearDown() override { SetRegistryFile({}); }
  fs::path File() const { return temp_.Path() / "cfg" / "registry.ini"; }
  // Forgets the loaded tree, as a new process would.
  void Reload() { SetRegistryFile(File()); }

  test::TempFolder temp_;
};

TEST_F(RegistryTest, ValuesSurviveARestart) {
  {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("software\\qnsoft\\模块", true));
    EXPECT_EQ(reg.CurrentPath(), "software\\qnsoft\\模块");
    ASSERT_TRUE(reg.WriteInteger("K线", 700));
    ASSERT_TRUE(reg.WriteInteger("neg", -2147483647 - 1));
    ASSERT_TRUE(reg.WriteString("Name", "a=b\r\n[x]\\%41"));
    ASSERT_TRUE(reg.WriteString("=odd name]", ""));
  }  // closing writes the file
  ASSERT_TRUE(fs::exists(File()));
  Reload();
  Registry reg;
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\QnSoft\\模块", false));
  EXPECT_EQ(reg.ReadInteger("k线", 0), 700);
  EXPECT_EQ(reg.ReadInteger("NEG", 0), -2147483647 - 1);
  EXPECT_EQ(reg.ReadString("name", ""), "a=b\r\n[x]\\%41");
  EXPECT_EQ(reg.TryReadString("=odd name]"), "");
  EXPECT_EQ(reg.GetValueNames(), (Strings{"K线", "neg", "Name", "=odd name]"}));
  // Reads of the other kind, or of missing values, give the default.
  EXPECT_EQ(reg.ReadInteger("Name", -1), -1);
  EXPECT_EQ(reg.ReadString("K线", "def"), "def");
  EXPECT_EQ(reg.ValueKind("k线"), RegValueKind::kInteger);
  EXPECT_FALSE(reg.ValueExists("none"));
}

TEST_F(RegistryTest, KeysRelativeAbsoluteAndListed) {
  Registry reg;
  ASSERT_TRUE(reg.OpenKey("\\software\\qnsoft", true));
  ASSERT_TRUE(reg.OpenKey("模块\\b", true));  // relative to the open key
  ASSERT_TRUE(reg.OpenKey("\\software\\qnsoft\\模块\\A", true));
  ASSERT_TRUE(reg.OpenKey("\\software\\qnsoft\\模块\\c\\deep", true));
  ASSERT_TRUE(reg.OpenKey("\\software\\qnsoft\\模块", false));
  EXPECT_EQ(reg.GetKeyNames(), (Strings{"A", "b", "c"}));  // sorted without regard to case
  EXPECT_TRUE(reg.HasSubKeys());
  EXPECT_TRUE(reg.KeyExists("C\\DEEP"));
  EXPECT_TRUE(reg.KeyExists("\\Software"));
  EXPECT_FALSE(reg.KeyExists("d"));

  // A failed open keeps the key that was open.
  EXPECT_FALSE(reg.OpenKey("missing", false));
  EXPECT_EQ(reg.CurrentPath(), "software\\qnsoft\\模块");
  EXPECT_FALSE(reg.OpenKey("x\\..\\", false));

  ASSERT_TRUE(reg.DeleteKey("c"));
  EXPECT_FALSE(reg.KeyExists("c\\deep"));
  EXPECT_FALSE(reg.DeleteKey("c"));
  EXPECT_FALSE(reg.DeleteKey("\\"));  // the root stays
  EXPECT_EQ(reg.GetKeyNames(), (Strings{"A", "b"}));
}

TEST_F(RegistryTest, RootHoldsNoValuesAndDeletedKeysTakeNoWrites) {
  Registry reg;
  EXPECT_FALSE(reg.WriteInteger("x", 1));
  ASSERT_TRUE(reg.OpenKey("software\\gone", true));
  Registry other;
  ASSERT_TRUE(other.DeleteKey("\\software\\gone"));
  EXPECT_FALSE(reg.WriteString("x", "y"));
  EXPECT_EQ(reg.ReadString("x", "def"), "def");
  EXPECT_TRUE(reg.GetValueNames().empty());
}

TEST_F(RegistryTest, DeleteValueAndRewrite) {
  Registry reg;
  ASSERT_TRUE(reg.OpenKey("software\\qnsoft\\委托程序", true));
  ASSERT_TRUE(reg.WriteString("a", "1"));
  ASSERT_TRUE(reg.WriteString("b", "2"));
  ASSERT_TRUE(reg.WriteInteger("A", 3));  // same value, now an integer, keeps its place
  EXPECT_EQ(reg.GetValueNames(), (Strings{"a", "b"}));
  EXPECT_EQ(reg.ReadInteger("a", 0), 3);
  ASSERT_TRUE(reg.DeleteValue("B"));
  EXPECT_FALSE(reg.DeleteValue("b"));
  reg.CloseKey();
  Reload();
  Registry again;
  ASSERT_TRUE(again.OpenKey("software\\qnsoft\\委托程序", false));
  EXPECT_EQ(again.GetValueNames(), (Strings{"a"}));
}

TEST_F(RegistryTest, DamagedFileLinesAreSkipped) {
  temp_.Write("cfg/registry.ini",
              "junk before any key\n"
              "[software\\qnsoft]\n"
              "i:good=12\n"
              "i:bad=12x\n"
              "i:huge=99999999999\n"
              "s:text=a%0Ab%zz\n"
              "x:unknown=1\n"
              "no colon\n"
              "[]\n"
              "i:rootless=1\n"
              "[software\\\\qnsoft\\\\sub]\n");
  Reload();
  Registry reg;
  ASSERT_TRUE(reg.OpenKey("software\\qnsoft", false));
  EXPECT_EQ(reg.GetValueNames(), (Strings{"good", "text"}));
  EXPECT_EQ(reg.ReadInteger("good", 0), 12);
  EXPECT_EQ(reg.ReadString("text", ""), "a\nb%zz");
  EXPECT_EQ(reg.GetKeyNames(), (Strings{"sub"}));  // empty components are dropped
}

TEST_F(RegistryTest, KeysNestedBeyondAnyRealDepthAreSkipped) {
  // A damaged file can name a key hundreds of thousands of levels deep; building, saving
  // and freeing such a tree would run out of stack. Lines deeper than the system's own
  // registry allows (512 levels) are skipped with their values.
  std::string deep = "[software";
  for (int i = 0; i < 300'000; ++i) deep += "\\k";
  temp_.Write("cfg/registry.ini", deep + "]\ni:lost=1\n[software\\qnsoft]\ni:kept=2\n");
  Reload();
  {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("software\\qnsoft", false));
    EXPECT_EQ(reg.ReadInteger("kept", 0), 2);
    EXPECT_TRUE(reg.WriteInteger("more", 3));
  }  // closing saves the tree
  Reload();
  Registry reg;
  ASSERT_TRUE(reg.OpenKey("software", false));
  EXPECT_EQ(reg.GetKeyNames(), (Strings{"qnsoft"}));
}

TEST_F(RegistryTest, FileThatCannotBeReadIsNotOverwritten) {
  fs::create_directories(File());  // a folder in the file's place
  Reload();
  Registry reg;
  ASSERT_TRUE(reg.OpenKey("software\\qnsoft", true));
  EXPECT_TRUE(reg.WriteInteger("x", 1));  // kept for this run
  EXPECT_EQ(reg.ReadInteger("x", 0), 1);
  EXPECT_FALSE(FlushRegistry());
  EXPECT_TRUE(fs::is_directory(File()));
}

TEST(RegistryFile, FollowsTheUsersConfigFolder) {
  SetRegistryFile({});
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  std::string keep = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", "/some/config", 1);
  EXPECT_EQ(RegistryFile(), fs::path("/some/config/qerno/registry.ini"));
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
  EXPECT_EQ(RegistryFile().filename(), "registry.ini");
  EXPECT_NE(RegistryFile(), fs::path("relative/qerno/registry.ini"));
  if (saved) {
    setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace qerno::platform
