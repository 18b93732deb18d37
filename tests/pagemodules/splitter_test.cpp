// The splitter gives the module before it on its side the room it is dragged to.
#include "pagemodules/splitter.h"

#include <gtest/gtest.h>

#include "mainwin/pages/page_model.h"

namespace qerno::pagemodules {
namespace {

using mainwin::TLayoutModule;

TEST(SplitterTest, ADragResizesTheModuleBeforeItOnItsSide) {
  mainwin::TPageSystem pages;
  mainwin::TMyPanel& page = pages.AddPage("新闻");
  auto& left = static_cast<TLayoutModule&>(page.Add(std::make_unique<TLayoutModule>(mainwin::kKindNewsList)));
  left.Layout.Align = 3;
  left.Layout.Width = 200;
  auto& top = static_cast<TLayoutModule&>(page.Add(std::make_unique<TLayoutModule>(mainwin::kKindTabSet)));
  top.Layout.Align = 1;
  top.Layout.Height = 30;
  auto& splitter = static_cast<TSplitter&>(page.Add(std::make_unique<TSplitter>()));
  splitter.Layout.Align = 3;
  splitter.Layout.Left = 200;
  splitter.Layout.Width = 3;

  EXPECT_EQ(splitter.Neighbour(), &left);  // the top strip is on another side
  EXPECT_TRUE(splitter.Drag(40));
  EXPECT_EQ(left.Layout.Width, 240);
  EXPECT_TRUE(splitter.Drag(-1000));
  EXPECT_EQ(left.Layout.Width, 1);  // never less than a pixel
  EXPECT_FALSE(splitter.Drag(-5));
  EXPECT_TRUE(splitter.Drag(1 << 30));
  EXPECT_EQ(left.Layout.Width, kMaxModuleExtent);

  // A bottom splitter gives the module below it more room when dragged up.
  splitter.Layout.Align = 2;
  splitter.Layout.Top = 400;
  auto& bottom = static_cast<TLayoutModule&>(page.Add(std::make_unique<TLayoutModule>(mainwin::kKindNewsMemo)));
  bottom.Layout.Align = 2;
  EXPECT_EQ(splitter.Neighbour(), nullptr);  // it comes after the splitter
  EXPECT_FALSE(splitter.Drag(10));

  EXPECT_EQ(splitter.Colour(), kStoredSplitterColour);  // the stored default is not 0
  splitter.Layout.Settings.SetInteger("color", 0);
  EXPECT_EQ(splitter.Colour(), kSplitterColour);
}

}  // namespace
}  // namespace qerno::pagemodules
