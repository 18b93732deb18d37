/*
 * Checks with plain values, no window or fixture, how page commands choose a tab, a layout file
 * and a tick list's price.
 */
#include "mainwin/pages/page_command_rules.h"

#include <gtest/gtest.h>

namespace qerno::mainwin {
namespace {

TEST(PageCommandRules, TabSteps) {
  const struct {
    int index, count, c, expected;
  } cases[] = {{0, 3, 1, 0}, {2, 3, 1, 1}, {2, 3, 0, 2}, {0, 3, 5, 1}, {-1, 3, 0, 0}, {0, 0, 0, -1}};
  for (const auto& t : cases) {
    EXPECT_EQ(TabStepIndex(t.index, t.count, t.c), t.expected) << t.index << "/" << t.count << "/" << t.c;
  }
}

TEST(PageCommandRules, BlockLists) {
  const std::vector<std::string> lists = {"自选", "沪铜"};
  // Zero-based index: 1 picks the second name and appends .Sel.
  EXPECT_EQ(LoadBlockLayoutFile(1, lists), "沪铜.Sel");
  EXPECT_EQ(LoadBlockLayoutFile(3000, lists), "商品排名.Sel");
  EXPECT_EQ(LoadBlockLayoutFile(2, lists), "");  // no such list
  EXPECT_EQ(LoadBlockLayoutFile(-1, lists), "");
  EXPECT_FALSE(LoadBlockDeselectsTab(3000));
  EXPECT_TRUE(LoadBlockDeselectsTab(3001));
}

TEST(PageCommandRules, TickListsTakeTheLastPriceAboveCode71Only) {
  EXPECT_FALSE(TickListTakesBeforeQuote(71, 20));
  EXPECT_TRUE(TickListTakesBeforeQuote(72, 20));
  // The 71 limit applies with 20; 17 and 19 accept even code 5.
  EXPECT_TRUE(TickListTakesBeforeQuote(5, 17));
  EXPECT_TRUE(TickListTakesBeforeQuote(5, 19));
  EXPECT_FALSE(TickListTakesBeforeQuote(500, 5));
}

}  // namespace
}  // namespace qerno::mainwin
