// The grid's sparse storage: sections made on first write, and let go when the count falls
// past them.
#include "quotetable/sparse_list.h"

#include <gtest/gtest.h>

#include <string>

namespace qerno::quotetable {
namespace {

// A report takes its newest rows in at the top and lets the oldest go at the bottom: the
// list holds the sections of what it holds, not of everything it ever held. It kept every
// section it had made (123 MiB after 100 s of a busy instrument).
TEST(SparseListTest, AListThatTakesAtOneEndAndLosesAtTheOtherKeepsItsSize) {
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "large sections" : "small sections");
    TSparseList<std::string> list(large);
    constexpr int32_t kCap = 2000;
    for (int32_t i = 0; i < kCap; ++i) list.Put(i, "tick " + std::to_string(i));
    const size_t atTheCap = list.Sections();
    for (int32_t step = 0; step < 5000; ++step) {
      list.InsertEmpty(1, 3);
      for (int32_t k = 1; k <= 3; ++k) list.Put(k, "new " + std::to_string(step));
      list.Truncate(kCap);
      ASSERT_EQ(list.Count(), kCap);
      ASSERT_LE(list.Sections(), atTheCap);
    }
    EXPECT_EQ(list.Get(1), "new 4999");
    EXPECT_EQ(list.Get(kCap - 1), "new " + std::to_string(4999 - (kCap - 2) / 3));
    EXPECT_EQ(list.Get(kCap), "");
    EXPECT_EQ(list.Get(0), "tick 0");
  }
}

// What falls past the count reads empty, also where its section stays, and a list grown
// again holds nothing there; deleting lets the last section go.
TEST(SparseListTest, EntriesPastTheCountAreGone) {
  TSparseList<std::string> list;  // sections of 16
  for (int32_t i = 0; i < 40; ++i) list.Put(i, std::to_string(i));
  EXPECT_EQ(list.Sections(), 3u);
  list.Truncate(20);
  EXPECT_EQ(list.Count(), 20);
  EXPECT_EQ(list.Sections(), 2u);
  EXPECT_EQ(list.Get(19), "19");
  list.Put(25, "x");
  EXPECT_EQ(list.Get(20), "");
  EXPECT_EQ(list.Get(24), "");
  for (int32_t i = 0; i < 11; ++i) list.Delete(0);
  EXPECT_EQ(list.Count(), 15);
  EXPECT_EQ(list.Sections(), 1u);
  EXPECT_EQ(list.Get(14), "x");
  list.Truncate(0);
  EXPECT_EQ(list.Sections(), 0u);
  EXPECT_THROW(list.Truncate(-1), EListError);
}

}  // namespace
}  // namespace qerno::quotetable
