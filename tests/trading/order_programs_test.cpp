// The list of outside order-entry programs in either store, and what a click may start.
#include "trading/order_programs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "support/temp_folder.h"

namespace qerno::trading {
namespace {

class OrderPrograms : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder.Path());
    platform::SetRegistryFile(folder.Path() / "registry.ini");
  }
  test::TempFolder folder;
};

TEST_P(OrderPrograms, EntriesAreAddedReplacedAndRemovedWithoutLosingOne) {
  TOrderProgramList list(GetParam());
  EXPECT_EQ(list.Add("期货交易", "bin/trade"), "");
  EXPECT_EQ(list.Add("期货交易", "bin/trade2"), "");  // the same name takes the new path
  EXPECT_EQ(list.Add("", "x"), "");                   // nothing, silently
  EXPECT_EQ(list.Names(), std::vector<std::string>{"期货交易"});
  EXPECT_EQ(list.PathOf("期货交易"), "bin/trade2");
  EXPECT_TRUE(list.Changed);
  // Names the store would split or take for something else are refused, and a refused
  // change keeps the old entry.
  for (const char* name : {"交易=快", "*消息", "[段]", ";注释", "a\nb"}) {
    EXPECT_NE(list.Add(name, "x"), "") << name;
    EXPECT_NE(list.Replace("期货交易", name, "x"), "") << name;
  }
  EXPECT_NE(list.Replace("期货交易", "", ""), "");
  EXPECT_EQ(list.PathOf("期货交易"), "bin/trade2");
  EXPECT_EQ(list.Replace("期货交易", "新交易", "bin/new"), "");
  EXPECT_EQ(list.Names(), std::vector<std::string>{"新交易"});
  EXPECT_EQ(list.Remove(""), "请指定交易程序!");
  EXPECT_EQ(list.Remove("新交易"), "");
  EXPECT_TRUE(list.Names().empty());
}

TEST_P(OrderPrograms, MessageEntriesStayHiddenAndUntouched) {
  if (GetParam()) {
    platform::IniFile(platform::AppPath("委托程序.ini")).WriteString("委托程序", "*公告", "notice");
  } else {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey("software\\qnsoft\\委托程序", true));
    reg.WriteString("*公告", "notice");
  }
  TOrderProgramList list(GetParam());
  EXPECT_TRUE(list.Names().empty());
  EXPECT_EQ(list.Remove("*公告"), "请指定交易程序!");
  ASSERT_EQ(list.Entries().size(), 1u);
  // The other store holds nothing: the two are never merged.
  EXPECT_TRUE(TOrderProgramList(!GetParam()).Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Stores, OrderPrograms, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "File" : "Registry"; });

TEST(OrderProgramLaunch, OnlyWebPagesOfHttpAndProgramsThatExist) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  const auto program = folder.Write("bin/trade", "#!/bin/sh\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  folder.Write("bin/notes.txt", "text");
  // A program at the place a UNC name would reach if it were taken below the program folder.
  const auto shadow = folder.Write("srv/share/jy.exe", "#!/bin/sh\n");
  std::filesystem::permissions(shadow, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  using K = TProgramLaunch::TKind;
  struct Case {
    const char* path;
    K kind;
  };
  const Case cases[] = {
      {"https://trade.example/order", K::kWebPage},
      {"HTTP://trade.example/order", K::kWebPage},
      {"\"bin\\trade\"", K::kProgram},            // quotes dropped, below the program folder
      {"bin/trade; rm -rf ~", K::kRefused},       // no shell: a file of that name does not exist
      {"bin/notes.txt", K::kRefused},             // not a program
      {"file:///etc/passwd", K::kRefused},
      {"javascript:alert(1)", K::kRefused},
      {"smb://host/share/x.exe", K::kRefused},
      {"https://a b", K::kRefused},
      {"C:\\交易\\trade.exe", K::kRefused},
      {"\\\\srv\\share\\jy.exe", K::kRefused},      // UNC: never the program below our folder
      {"\"\\\\srv\\share\\jy.exe\"", K::kRefused},
      {"bin/trade?HTTP://x", K::kRefused},        // "HTTP://" inside is no web address
      {"", K::kNothing},
  };
  for (const Case& c : cases) {
    const TProgramLaunch launch = LaunchOf({"交易", c.path}, true);
    EXPECT_EQ(launch.kind, c.kind) << c.path;
    if (c.kind == K::kProgram) {
      EXPECT_EQ(launch.program, program);
      EXPECT_EQ(launch.workingFolder, program.parent_path());
    }
  }
  EXPECT_EQ(LaunchOf({"交易", "bin/none"}, true).message, "交易程序：bin/none 未找到");
  EXPECT_EQ(LaunchOf({"交易", program.string()}, false).workingFolder, program.parent_path());
}

TEST(OrderProgramMenu, TextEntriesAreThoseWithALeadingStar) {
  const std::vector<TOrderProgramEntry> entries = {
      {"*公告", "notice"}, {"ab*c", "bin/abc"}, {"期货交易", "bin/trade"}, {"*", "nothing"}, {"", "none"}};
  const std::vector<TOrderProgramMenuItem> items = OrderProgramMenuItems(entries);
  ASSERT_EQ(items.size(), 3u);
  struct Expected {
    const char* caption;
    const char* key;
    bool textEntry, f12;
  };
  const Expected expected[] = {
      {"公告", "*公告", true, true},
      {"ab*c", "ab*c", false, false},  // a "*" further in is part of the name
      {"期货交易", "期货交易", false, false},
  };
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].caption, expected[i].caption) << i;
    EXPECT_EQ(items[i].key, expected[i].key) << i;
    EXPECT_EQ(items[i].textEntry, expected[i].textEntry) << i;
    EXPECT_EQ(items[i].f12, expected[i].f12) << i;
  }
}

TEST(OrderProgramLaunch, TheCompanionProgramIsOfferedOncePerRunBeforeAnotherOne) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  const auto program = folder.Write("bin/trade", "#!/bin/sh\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  const TProgramLaunch launch = LaunchOf({"交易", "bin/trade"}, true);
  bool asked = false;
  EXPECT_EQ(CompanionProgramToOffer(launch, asked), std::nullopt);  // none installed
  EXPECT_FALSE(asked);
  folder.Write("QernoJY.exe", "stand-in");
  EXPECT_EQ(CompanionProgramToOffer(LaunchOf({"网页", "https://trade.example/"}, true), asked), std::nullopt);
  EXPECT_EQ(CompanionProgramToOffer(launch, asked), folder.Path() / "QernoJY.exe");
  EXPECT_EQ(CompanionProgramToOffer(launch, asked), std::nullopt);  // once per run
  // Starting the companion itself asks nothing.
  bool fresh = false;
  TProgramLaunch itself = launch;
  itself.program = folder.Path() / "qernojy.EXE";
  EXPECT_EQ(CompanionProgramToOffer(itself, fresh), std::nullopt);
}

}  // namespace
}  // namespace qerno::trading
