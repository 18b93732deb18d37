#include "mainwin/pages/default_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "mainwin/page_layout_fixture.h"

namespace qerno::mainwin {
namespace {

namespace fs = std::filesystem;
using test_pages::PageFolderTest;
using test_pages::Shape;

// The shapes the default set is meant to have: kinds in the loaders' order, nested
// panels in brackets.
const std::map<std::string, std::string> kExpectedShapes = {
    {"实时报价", "4 9"},  // the quote table and its block strip
    {"当日走势", "7(1 5) 7(0)"},
    {"K线", "7(1) 7(0 7(0))"},
    {"报表", "4"},
    {"交易统计", "11"},
    {"新闻", "2 3 8"},
    {"系统页面", "0 4"},
    {"品种对照", "7(0) 7(0)"},
    {"完全K线", "0"},
};

TEST(DefaultPages, TableMatchesTheLayoutFiles) {
  const fs::path source = test::SourceDir() / "resources" / "pages";
  size_t onDisk = 0;
  for (const auto& e : fs::recursive_directory_iterator(source / "模块")) {
    if (e.is_regular_file()) ++onDisk;
  }
  EXPECT_EQ(DefaultPageFiles().size(), onDisk) << "run resources/pages/make_inc.py";
  for (const TDefaultPageFile& file : DefaultPageFiles()) {
    std::ifstream in(source / fs::u8path(file.Path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), file.Text) << file.Path << ": run resources/pages/make_inc.py";
  }
}

class DefaultPagesTest : public PageFolderTest {};

TEST_F(DefaultPagesTest, InstalledSetLoadsIntoPagesOfTheRightKinds) {
  const auto install = InstallDefaultPages(folder_.Path());
  ASSERT_TRUE(install.Ok);
  EXPECT_TRUE(install.PageListWritten);
  EXPECT_TRUE(install.RegistryFileWritten);
  EXPECT_EQ(install.FilesWritten, static_cast<int>(DefaultPageFiles().size()) - 1);

  TFileLayoutStore files(folder_.Path());
  TRegistryLayoutStore registry;
  for (TLayoutStore* store : {static_cast<TLayoutStore*>(&files), static_cast<TLayoutStore*>(&registry)}) {
    SCOPED_TRACE(store->IsFileStore() ? "files" : "registry");
    TPageSystem pages;
    TLayoutContext context;
    context.ProgramFolder = folder_.Path();  // the registry store imports "qerno.reg" first
    TPageLoader loader(pages, *store, context);
    const auto result = loader.LoadPages();
    ASSERT_TRUE(result.Ok) << result.ErrorText;
    EXPECT_TRUE(result.Warnings.empty());
    EXPECT_GT(loader.PageNames.size(), 2u);
    EXPECT_EQ(loader.PageNames.front(), "system");
    EXPECT_TRUE(loader.ComparisonItemsShown);
    for (const auto& [name, shape] : kExpectedShapes) {
      TMyPanel* page = pages.FindPage(name);
      ASSERT_NE(page, nullptr) << name;
      EXPECT_EQ(Shape(*page), shape) << name;
    }
    // The K-line chart shows the library's set, the system panel lists the pages.
    TMyPanel& kline = *pages.FindPage("K线");
    const auto& chart = *LayoutOf(test_pages::At(kline, {1, 0}));
    EXPECT_EQ(chart.Settings.ReadString("ZBNAME", ""), "K线");
    EXPECT_EQ(chart.Settings.ReadInteger("DispType", 0), 3);
    EXPECT_EQ(LayoutOf(test_pages::At(kline, {1, 1, 0}))->Settings.ReadString("ZBNAME", ""), "成交量");
    auto& system = dynamic_cast<TMyPanel&>(pages.Form().Child(0));
    ASSERT_EQ(system.ChildCount(), 1u);
    EXPECT_EQ(LayoutOf(system.Child(0))->Tabs.front(), "实时报价");
  }
}

TEST_F(DefaultPagesTest, AnExistingPageListIsNeverTouched) {
  WritePageList("system=0\r\n我的=1\r\n");
  const std::string before = folder_.Read("模块/模块.ini");
  const auto install = InstallDefaultPages(folder_.Path());
  EXPECT_TRUE(install.Ok);
  EXPECT_FALSE(install.PageListWritten);
  EXPECT_EQ(install.FilesWritten, 0);
  EXPECT_EQ(folder_.Read("模块/模块.ini"), before);
  EXPECT_FALSE(fs::exists(folder_.Path() / "模块" / "K线"));
  // A second run writes nothing more.
  EXPECT_FALSE(InstallDefaultPages(folder_.Path()).RegistryFileWritten);
}

TEST_F(DefaultPagesTest, BoardLayoutsGoWhereAFamilyHasNeitherFile) {
  const std::vector<TDefaultBoardFile> boards = DefaultBoardFiles();
  ASSERT_EQ(boards.size(), 4u);
  // A user's own pages do not keep the boards from their layouts; a family whose folder
  // holds a file of its own keeps it, and gets no second half.
  WritePageList("system=0\r\n我的=1\r\n");
  folder_.Write("stock/labelcfg.dat", "mine");
  const auto install = InstallDefaultPages(folder_.Path());
  EXPECT_TRUE(install.Ok);
  EXPECT_EQ(install.BoardFilesWritten, 2);
  EXPECT_EQ(folder_.Read("futures/labelcfg.dat"), boards[0].Bytes);
  EXPECT_EQ(folder_.Read("futures/LabelLine.dat"), boards[1].Bytes);
  EXPECT_EQ(folder_.Read("stock/labelcfg.dat"), "mine");
  EXPECT_FALSE(fs::exists(folder_.Path() / "stock" / "LabelLine.dat"));
  EXPECT_EQ(InstallDefaultPages(folder_.Path()).BoardFilesWritten, 0);
  // The stored sizes the boards read: 73 places of two int32, six int32 of lines.
  for (const TDefaultBoardFile& file : boards) {
    EXPECT_EQ(file.Bytes.size(), file.Path.ends_with("labelcfg.dat") ? 584u : 24u) << file.Path;
  }
}

TEST_F(DefaultPagesTest, AnUnfinishedInstallIsCompletedWithoutOverwriting) {
  WriteModule("K线/1024X768", "700", "width=999\r\n");
  ASSERT_TRUE(InstallDefaultPages(folder_.Path()).PageListWritten);
  EXPECT_EQ(ReadUtf8("模块/K线/1024X768/700.ini"), "[700]\r\nwidth=999\r\n");
  EXPECT_TRUE(fs::exists(folder_.Path() / "模块" / "实时报价" / "1024X768" / "400.ini"));
}

}  // namespace
}  // namespace qerno::mainwin
