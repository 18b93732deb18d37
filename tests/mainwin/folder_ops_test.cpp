/*
 * Runs the folder deletions on real files in a temporary folder and looks at what is left.
 * Symbolic links get most of the attention: the tests plant links that lead out of the doomed tree
 * and read the files behind them afterwards. The page layout tests check that one screen set goes
 * with its leftovers, while other sets stay and names that lead elsewhere are refused.
 */
#include "mainwin/pages/folder_ops.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace qerno::mainwin {
namespace {

namespace fs = std::filesystem;

class FolderOpsTest : public ::testing::Test {
 protected:
  bool Exists(const std::string& relative) const {
    std::error_code ec;
    // Asks about the link itself, so a link counts as existing even when its target is gone. An
    // error gives false instead of an exception.
    return fs::exists(fs::symlink_status(folder_.Path() / relative, ec));
  }
  test::TempFolder folder_;
};

TEST_F(FolderOpsTest, DeletesFilesAndSubFoldersAndOptionallyItself) {
  for (bool removeFolder : {false, true}) {
    folder_.Write("tree/a.ini", "a");
    folder_.Write("tree/700/400.ini", "b");
    // A walk that skipped dot files would leave 701 non-empty, and its removal would fail.
    folder_.Write("tree/700/701/.hidden", "c");
    EXPECT_TRUE(DeleteFolderTree(folder_.Path() / "tree", removeFolder));
    EXPECT_EQ(Exists("tree"), !removeFolder);
    EXPECT_FALSE(Exists("tree/a.ini"));
    EXPECT_FALSE(Exists("tree/700"));
  }
  // Not a folder: nothing happens.
  folder_.Write("file", "x");
  // True means that nothing failed, not that something was deleted: a plain file stays and a
  // missing path is fine too.
  EXPECT_TRUE(DeleteFolderTree(folder_.Path() / "file", true));
  EXPECT_TRUE(Exists("file"));
  EXPECT_TRUE(DeleteFolderTree(folder_.Path() / "missing", true));
}

TEST_F(FolderOpsTest, LinksAreRemovedAsLinksAndNeverEntered) {
  folder_.Write("data/keep.dat", "precious");
  folder_.Write("tree/a.ini", "a");
  fs::create_directory_symlink(folder_.Path() / "data", folder_.Path() / "tree" / "data");
  // Following this link would lead the walk back into the tree it is deleting.
  fs::create_directory_symlink(folder_.Path() / "tree", folder_.Path() / "tree" / "loop");
  fs::create_symlink(folder_.Path() / "data" / "keep.dat", folder_.Path() / "tree" / "file-link");
  fs::create_directory(folder_.Path() / "tree" / "sub");
  // Points at the parent of both tree and data, so entering it would reach keep.dat by another
  // way.
  fs::create_directory_symlink(folder_.Path(), folder_.Path() / "tree" / "sub" / "up");
  EXPECT_TRUE(DeleteFolderTree(folder_.Path() / "tree", true));
  EXPECT_FALSE(Exists("tree"));
  EXPECT_EQ(folder_.Read("data/keep.dat"), "precious");

  // A link given as the folder itself is only unlinked.
  fs::create_directory_symlink(folder_.Path() / "data", folder_.Path() / "alias");
  // Without removeFolder the link stays, and so do its target's contents; they are not treated as
  // the folder's own.
  EXPECT_TRUE(DeleteFolderTree(folder_.Path() / "alias", false));
  EXPECT_TRUE(Exists("alias"));
  EXPECT_TRUE(DeleteFolderTree(folder_.Path() / "alias", true));
  EXPECT_FALSE(Exists("alias"));
  EXPECT_EQ(folder_.Read("data/keep.dat"), "precious");
}

TEST_F(FolderOpsTest, ALinkNamedWithATrailingSeparatorIsStillOnlyALink) {
  // "alias/" names what the link points at; the walk must still see the link itself.
  folder_.Write("data/keep.dat", "precious");
  folder_.Write("data/sub/keep.dat", "precious");
  for (const char* given : {"alias", "alias/", "alias//", "alias/.", "alias/./"}) {
    for (bool removeFolder : {false, true}) {
      SCOPED_TRACE(std::string(given) + (removeFolder ? " removed" : " kept"));
      fs::create_directory_symlink(folder_.Path() / "data", folder_.Path() / "alias");
      // Joined as text, so that the spelling under test arrives unchanged.
      EXPECT_TRUE(DeleteFolderTree(folder_.Path().string() + "/" + given, removeFolder));
      EXPECT_EQ(Exists("alias"), !removeFolder);
      EXPECT_EQ(folder_.Read("data/keep.dat"), "precious");
      EXPECT_EQ(folder_.Read("data/sub/keep.dat"), "precious");
      // Clears the link kept by the false pass, as creating it again would throw; after the true
      // pass there is nothing to remove.
      fs::remove(folder_.Path() / "alias");
    }
  }
  // A real folder given with a trailing separator is emptied and removed as before.
  folder_.Write("tree/a.ini", "a");
  EXPECT_TRUE(DeleteFolderTree(folder_.Path().string() + "/tree/", true));
  EXPECT_FALSE(Exists("tree"));
}

TEST_F(FolderOpsTest, PageLayoutFolderOfOneScreenSetOnly) {
  folder_.Write("模块/我的页面/1024X768/0.ini", "x");
  folder_.Write("模块/我的页面/800X600/0.ini", "y");
  folder_.Write("模块/模块.ini", "z");
  // What a save cut off short left beside the sets.
  folder_.Write("模块/我的页面/.old-1024X768/0.ini", "x");
  folder_.Write("模块/我的页面/.new-1024X768/0.ini", "x");
  folder_.Write("模块/我的页面/.old-800X600/0.ini", "y");
  // Three bad page names, then three bad set names. Joined into a path, each would name something
  // other than one set of one page: 我的页面/.. leads back to 模块.
  const struct {
    const char* page;
    const char* set;
    bool deletes;
  } refused[] = {{"", "1024*768", false}, {"..", "1024*768", false}, {"我的页面/..", "1024*768", false},
                 {"我的页面", "", false},  {"我的页面", "..", false},    {"我的页面", "a/b", false}};
  for (const auto& c : refused) {
    EXPECT_FALSE(DeletePageLayoutFolder(folder_.Path(), c.page, c.set)) << c.page << " " << c.set;
  }
  // The refused calls must have left the set alone, or the deletion below would prove nothing.
  EXPECT_TRUE(Exists("模块/我的页面/1024X768/0.ini"));
  EXPECT_TRUE(DeletePageLayoutFolder(folder_.Path(), "我的页面", "1024*768"));
  EXPECT_FALSE(Exists("模块/我的页面/1024X768"));
  EXPECT_FALSE(Exists("模块/我的页面/.old-1024X768"));  // never comes back as the layout
  EXPECT_FALSE(Exists("模块/我的页面/.new-1024X768"));
  EXPECT_TRUE(Exists("模块/我的页面/800X600/0.ini"));
  EXPECT_TRUE(Exists("模块/我的页面/.old-800X600/0.ini"));
  EXPECT_TRUE(Exists("模块/模块.ini"));
}

TEST_F(FolderOpsTest, PageFolderThatIsALinkIsNotFollowed) {
  // The target holds a folder with the requested set's name, so following the link would find
  // something to delete.
  folder_.Write("data/1024X768/keep.dat", "precious");
  fs::create_directories(folder_.Path() / "模块");
  fs::create_directory_symlink(folder_.Path() / "data", folder_.Path() / "模块" / "p");
  EXPECT_FALSE(DeletePageLayoutFolder(folder_.Path(), "p", "1024*768"));
  EXPECT_EQ(folder_.Read("data/1024X768/keep.dat"), "precious");
}

// A name already written with X passes unchanged, so converting twice is harmless. Empty stays
// empty, which DeletePageLayoutFolder refuses as a set.
TEST(FileSetName, StarsBecomeX) {
  EXPECT_EQ(FileSetName("1024*768"), "1024X768");
  EXPECT_EQ(FileSetName("800X600"), "800X600");
  EXPECT_EQ(FileSetName(""), "");
}

}  // namespace
}  // namespace qerno::mainwin
