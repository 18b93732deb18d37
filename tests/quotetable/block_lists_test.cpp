/*
 * Runs the block list dialog's model against real files in a temporary folder and checks what it
 * shows, asks, writes and deletes. A fixture makes that folder the program's own, and a scripted
 * host answers questions and records messages and main-window commands. Tests put block files
 * under cfg, call Open so the model reads them, then call Add or Delete and compare the disk with
 * the host's records.
 */
#include "quotetable/block_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/app_paths.h"
#include "quotechannel/store/sel_files.h"
#include "support/temp_folder.h"

namespace qerno::quotetable {
namespace {

namespace fs = std::filesystem;

// Stands in for the user: answer is set before the call under test and decides each question,
// while the vectors keep texts and commands in call order, so back() is the latest.
struct ScriptedHost : TSelFileConfigHost {
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  std::vector<int> commands;
  bool answer = true;
  void Message(const std::string& text, const std::string&) override { messages.push_back(text); }
  bool Ask(const std::string& text, const std::string&) override {
    questions.push_back(text);
    return answer;
  }
  void SendMainCommand(int command, long) override { commands.push_back(command); }
};

class BlockListsTest : public ::testing::Test {
 protected:
  // The model is already constructed when this runs, so the folder must be set here, before a test
  // calls Open.
  void SetUp() override { platform::SetExeFolder(folder_.Path()); }
  // The size matches the 40596 bytes that the first test expects of the list Open creates itself.
  void Block(const std::string& name) { folder_.Write("cfg/" + name, std::string(40596, '\0')); }
  bool Exists(const std::string& name) { return fs::exists(folder_.Path() / "cfg" / name); }
  test::TempFolder folder_;
  ScriptedHost host_;
  TSelFileConfigModel model_{host_};
};

TEST_F(BlockListsTest, OpeningListsBlocksOffersFreePrefixesAndCreatesTheOwnList) {
  Block("1.有色.Sel");
  Block("3.农产品.Sel");
  Block("商品排名.Sel");
  Block("Config.dat");
  Block("x.Selected");
  fs::create_directories(folder_.Path() / "cfg" / "9.folder.Sel");
  model_.Open();
  EXPECT_TRUE(Exists("0.自选.Sel"));
  EXPECT_EQ(fs::file_size(folder_.Path() / "cfg" / "0.自选.Sel"), 40596u);
  // The ranking file without a prefix, the .dat file, the longer extension and the folder named
  // like a block are all left out.
  EXPECT_EQ(model_.Blocks(), (std::vector<std::string>{"0.自选", "1.有色", "3.农产品"}));
  // The digits and letters make 36; 0, 1 and 3 are in use, which leaves 2, 4 to 9 and A to Z, 33
  // in all.
  ASSERT_EQ(model_.Prefixes().size(), 33u);
  EXPECT_EQ(model_.Prefixes()[0], "2");
  EXPECT_EQ(model_.Prefixes()[1], "4");
  EXPECT_EQ(model_.Prefixes().back(), "Z");
  EXPECT_EQ(model_.PrefixText(), "2");
  model_.SetPrefixText("Q");
  model_.PrefixKeyUp();
  EXPECT_EQ(model_.PrefixText(), "2");
}

TEST_F(BlockListsTest, AddingWritesANewBlockAfterTheQuestion) {
  model_.Open();
  host_.answer = false;
  EXPECT_FALSE(model_.Add(" 能源 "));
  // The name keeps its blanks between the dot and the extension, so the path checked here must
  // have them too.
  EXPECT_FALSE(Exists("1. 能源 .Sel"));
  EXPECT_TRUE(host_.commands.empty());
  host_.answer = true;
  ASSERT_TRUE(model_.Add(" 能源 "));
  EXPECT_EQ(host_.questions.back(), "您确认要增加板块：1. 能源 吗？");
  EXPECT_EQ(host_.messages.back(), kAddedText);
  EXPECT_EQ(host_.commands, std::vector<int>{kReloadBlockTabs});
  channel::TQuoteTableLayout stored;
  ASSERT_TRUE(channel::LoadSelFile("1. 能源 .Sel", stored));
  const auto fresh = NewBlockLayout();
  EXPECT_EQ(std::memcmp(&stored, &fresh, sizeof stored), 0);
  EXPECT_EQ(stored.ColumnWidth[5], 90);
  EXPECT_EQ(stored.RowOfCode[0], 0);
  EXPECT_EQ(stored.ColumnOfField[20], 2);  // 最新价 after the name
  // Prefix 1 is now taken by the new block, so the next free one is offered.
  EXPECT_EQ(model_.PrefixText(), "2");
}

TEST_F(BlockListsTest, NamesAndPrefixesThatWouldLeaveTheFolderAreRefused) {
  model_.Open();
  struct Case {
    std::string name;
    const char* message;
  };
  const Case cases[] = {
      {"", kNeedNameText},
      {"   ", kNeedNameText},
      {"x\\..\\..\\..\\evil", kBadNameText},
      {"../evil", kBadNameText},
      {"a:b", kBadNameText},
      {"a/b", kBadNameText},
      {"a|b", kBadNameText},
      {"a\r\nb", kBadNameText},
      {"..", kBadNameText},
  };
  for (const Case& c : cases) {
    // Cleared for each case so that the count below proves one message per refusal.
    host_.messages.clear();
    EXPECT_FALSE(model_.Add(c.name)) << c.name;
    ASSERT_EQ(host_.messages.size(), 1u) << c.name;
    EXPECT_EQ(host_.messages[0], c.message) << c.name;
  }
  model_.SetPrefixText("0");  // pasted: the own list's prefix
  EXPECT_FALSE(model_.Add("甲"));
  model_.SetPrefixText("../");
  EXPECT_FALSE(model_.Add("甲"));
  EXPECT_EQ(host_.messages.back(), kBadPrefixText);
  // Refusal comes before the confirmation, so the user is not asked about a name that cannot be
  // used.
  EXPECT_TRUE(host_.questions.empty());
  // The one entry in cfg is the own list from Open, and the one entry above it is cfg itself, so
  // no refused name left a file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path() / "cfg"), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path()), fs::directory_iterator()), 1);
}

TEST_F(BlockListsTest, AnExistingBlockAndAFullSetOfPrefixesAreRefused) {
  Block("1.有色.Sel");
  model_.Open();
  model_.SetPrefixText("1");  // not free: the existing file is not overwritten either
  EXPECT_FALSE(model_.Add("有色"));
  for (const std::string& prefix : AllBlockPrefixes()) Block(prefix + ".b" + prefix + ".Sel");
  model_.Open();
  EXPECT_TRUE(model_.Prefixes().empty());
  EXPECT_EQ(model_.PrefixText(), "");
  host_.messages.clear();
  EXPECT_FALSE(model_.Add("新板块"));
  EXPECT_EQ(host_.messages, std::vector<std::string>{kNoFreePrefixText});
  // This is the file an empty prefix would have produced.
  EXPECT_FALSE(Exists(".新板块.Sel"));
}

TEST_F(BlockListsTest, DeletingReportsWhatReallyHappened) {
  Block("2.金属.Sel");
  model_.Open();
  EXPECT_FALSE(model_.Delete(-1));
  EXPECT_EQ(host_.messages.back(), kSelectBlockText);
  host_.answer = false;
  // Index 0 is the own list, so 1 is the block written above; -1 stands for no selection.
  EXPECT_FALSE(model_.Delete(1));
  EXPECT_TRUE(Exists("2.金属.Sel"));
  host_.answer = true;
  ASSERT_TRUE(model_.Delete(1));
  EXPECT_EQ(host_.questions.back(), "您确认要删除板块：2.金属吗？");
  EXPECT_EQ(host_.messages.back(), kDeletedText);
  EXPECT_FALSE(Exists("2.金属.Sel"));
  EXPECT_EQ(model_.Blocks(), std::vector<std::string>{"0.自选"});
  EXPECT_EQ(model_.PrefixText(), "1");
  // One command after three calls: neither the missing selection nor the declined question reloads
  // the tabs.
  EXPECT_EQ(host_.commands, std::vector<int>{kReloadBlockTabs});

  // The file went away behind the dialog's back: no "删除完毕".
  Block("3.化工.Sel");
  // The model has to list the new file first, or index 1 would not exist when the file is removed.
  model_.Refill();
  fs::remove(folder_.Path() / "cfg" / "3.化工.Sel");
  EXPECT_FALSE(model_.Delete(1));
  EXPECT_EQ(host_.messages.back(), kDeleteFailedText);
  // A failed deletion still refreshes the list, but sends no second reload command.
  EXPECT_EQ(model_.Blocks(), std::vector<std::string>{"0.自选"});
  EXPECT_EQ(host_.commands.size(), 1u);
}

}  // namespace
}  // namespace qerno::quotetable
