// Modules take their place on a page by their stored alignment and size.
#include "mainwin/pages/page_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "mainwin/pages/page_layout_store.h"
#include "mainwin/pages/page_model.h"

namespace qerno::mainwin {
namespace {

// In the case with four sides, top and bottom take 100 and 200 of the 600 pixels first, leaving
// 300 from height 120. Left then takes 150 and right 240 of the width, so the client starts at 160
// and is 1000 - 150 - 240 = 610 wide.
TEST(PageGeometryTest, ChildrenTakeTheSidesInOrderAndTheClientTakesTheRest) {
  // The origin is not zero, so a box placed without adding the area's corner fails the comparison.
  const TBox area{10, 20, 1000, 600};
  struct Case {
    const char* name;
    std::vector<TAlignedChild> children;
    // Boxes are listed in the order of the children, whatever order they were placed in. With two
    // rights, the one stored at 700 is placed first at 710, and the other then ends there.
    std::vector<TBox> expected;
  } cases[] = {
      {"one client child fills the area", {{kAlignClient, {}}}, {{10, 20, 1000, 600}}},
      {"two client children both fill it", {{kAlignClient, {}}, {kAlignClient, {}}},
       {{10, 20, 1000, 600}, {10, 20, 1000, 600}}},
      {"a top strip and a client below it",
       {{kAlignClient, {}}, {kAlignTop, {0, 0, 5, 40}}},
       {{10, 60, 1000, 560}, {10, 20, 1000, 40}}},
      {"tops stack by their stored top, not the children's order",
       {{kAlignTop, {0, 30, 0, 50}}, {kAlignTop, {0, 0, 0, 30}}},
       {{10, 50, 1000, 50}, {10, 20, 1000, 30}}},
      {"bottoms stack upwards, the lowest first",
       {{kAlignBottom, {0, 500, 0, 60}}, {kAlignBottom, {0, 560, 0, 40}}},
       {{10, 520, 1000, 60}, {10, 580, 1000, 40}}},
      {"sides take the height the top and bottom leave",
       {{kAlignRight, {0, 0, 240, 0}}, {kAlignTop, {0, 0, 0, 100}}, {kAlignBottom, {0, 0, 0, 200}},
        {kAlignLeft, {0, 0, 150, 0}}, {kAlignClient, {}}},
       {{770, 120, 240, 300}, {10, 20, 1000, 100}, {10, 420, 1000, 200}, {10, 120, 150, 300}, {160, 120, 610, 300}}},
      {"rights stack inwards, the rightmost first",
       {{kAlignRight, {500, 0, 100, 0}}, {kAlignRight, {700, 0, 300, 0}}},
       {{610, 20, 100, 600}, {710, 20, 300, 600}}},
      {"an unaligned child keeps its stored box within the area",
       {{kAlignNone, {5, 7, 100, 50}}, {kAlignClient, {}}},
       {{15, 27, 100, 50}, {10, 20, 1000, 600}}},
      {"a panel taller than the room is cut and leaves nothing to the client",
       {{kAlignTop, {0, 0, 0, 700}}, {kAlignClient, {}}},
       {{10, 20, 1000, 600}, {10, 620, 1000, 0}}},
      {"an unknown alignment is placed as unaligned", {{9, {1, 2, 3, 4}}}, {{11, 22, 3, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AlignChildren(area, c.children), c.expected);
  }
}

// A negative height counts as 0, and an oversized width is cut to the 800 pixels there are, which
// leaves the client a width of 0.
TEST(PageGeometryTest, HostileStoredSizesNeitherOverflowNorGoNegative) {
  const TBox area{0, 0, 800, 600};
  const std::vector<TAlignedChild> children = {
      {kAlignTop, {0, 0, 0, -50}},
      {kAlignLeft, {0, 0, INT32_MAX, 0}},
      {kAlignNone, {INT32_MAX, INT32_MAX, INT32_MAX, -1}},
      {kAlignClient, {}},
  };
  const std::vector<TBox> boxes = AlignChildren(area, children);
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0], (TBox{0, 0, 800, 0}));
  EXPECT_EQ(boxes[1], (TBox{0, 0, 800, 600}));
  for (const TBox& b : boxes) {
    EXPECT_GE(b.Width, 0);
    EXPECT_GE(b.Height, 0);
  }
  EXPECT_EQ(boxes[3].Width, 0);
  // Far off, but its right edge still fits in an int.
  EXPECT_LE(int64_t{boxes[2].Left} + boxes[2].Width, int64_t{1} << 21);
}

// A page as the chart page ships: a 240-pixel right panel, and a client panel holding a
// chart over a bottom panel whose stored share is 30 percent.
TEST(PageGeometryTest, APageOfNestedPanelsPlacesEachModuleByItsLayout) {
  // The page is 1000 × 600. The right panel takes 240, so the client panel gets the remaining 760.
  TPageSystem pages;
  TMyPanel& page = pages.AddPage("K线");
  auto& side = page.Add(std::make_unique<TLayoutPanel>(pages));
  side.Layout.Align = kAlignRight;
  side.Layout.Width = 240;
  auto& quotes = side.Add(std::make_unique<TLayoutModule>(kKindPricesGrid));
  quotes.Layout.Align = kAlignClient;
  auto& main = page.Add(std::make_unique<TLayoutPanel>(pages));
  main.Layout.Align = kAlignClient;
  main.BorderWidth = 1;  // the active panel's frame
  auto& chart = main.Add(std::make_unique<TLayoutModule>(kKindEasyGraph));
  chart.Layout.Align = kAlignClient;
  auto& lower = main.Add(std::make_unique<TLayoutPanel>(pages));
  lower.Layout.Align = kAlignBottom;
  // The height is stored in pixels: 30 percent of 600 is 180.
  lower.Layout.Height = 180;
  auto& volume = lower.Add(std::make_unique<TLayoutModule>(kKindEasyGraph));
  volume.Layout.Align = kAlignClient;
  auto& hidden = page.Add(std::make_unique<TLayoutModule>(kKindNewsList));
  hidden.Layout.Align = kAlignLeft;
  hidden.Layout.Width = 300;
  hidden.Visible = false;
  // The placeholder still gets a visit from AlignModules, which the count of seven below includes.
  page.AddPlaceholder(kKindSimpleLabel).Visible = true;  // made without a layout

  std::map<const TPageModule*, TBox> boxes;
  std::vector<const TPageModule*> order;
  // Records both the box and the order of the visits, as the callback is the way AlignModules
  // hands out its results here.
  AlignModules(page, {0, 0, 1000, 600}, [&](TPageModule& m, const TBox& box) {
    boxes[&m] = box;
    order.push_back(&m);
  });
  // Reading through [] adds a zero box for a module that was not visited, so such a module fails
  // the comparison. For the hidden one count is used instead.
  EXPECT_EQ(boxes[&side], (TBox{760, 0, 240, 600}));
  EXPECT_EQ(boxes[&quotes], (TBox{760, 0, 240, 600}));
  EXPECT_EQ(boxes[&main], (TBox{0, 0, 760, 600}));
  // The frame of 1 leaves 758 × 598 inside the client panel. The lower panel ends at 599 and is
  // 180 high, so it starts at 419, and the chart above keeps 598 - 180 = 418.
  EXPECT_EQ(boxes[&lower], (TBox{1, 419, 758, 180}));
  EXPECT_EQ(boxes[&chart], (TBox{1, 1, 758, 418}));
  EXPECT_EQ(boxes[&volume], (TBox{1, 419, 758, 180}));
  EXPECT_EQ(boxes.count(&hidden), 0u);  // a hidden module takes no room
  EXPECT_EQ(order.size(), 7u);
  // Parents come before what they hold.
  EXPECT_LT(std::find(order.begin(), order.end(), &lower), std::find(order.begin(), order.end(), &volume));
}

}  // namespace
}  // namespace qerno::mainwin
