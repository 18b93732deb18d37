/*
 * Checks the buttons for favourite views, their storage as text keys, and the arithmetic of
 * automatic paging. A view becomes an item through Add, is written by Save and comes back through
 * Load, where keys that do not hold up are skipped. The fixture fills slot 12 of the process-wide
 * code table, because captions begin with the instrument's name. The paging functions need no
 * fixture.
 */
#include "mainwin/pages/page_favourites.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/store/quote_records.h"
#include "support/temp_folder.h"

namespace qerno::mainwin {
namespace {

class PageFavouritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedCount_ = channel::CodeCount;
    channel::CodeCount = 20;
    // The table holds GBK text. The blanks around the name must be gone from the captions, as in
    // "沪铜-周".
    const std::string name = platform::Utf8ToGbk(" 沪铜 ");
    std::memcpy(channel::CodeTable[12].Name, name.c_str(), name.size() + 1);
  }
  void TearDown() override {
    channel::CodeTable[12].Name[0] = 0;
    channel::CodeCount = savedCount_;
  }
  int32_t savedCount_ = 0;
  test::TempFolder folder_;
};

TEST_F(PageFavouritesTest, AddingTheViewOnScreenOnceWithItsPeriodCaption) {
  const struct {
    TFavouriteView view;
    std::string caption;
    std::string key;
  } cases[] = {
      {{"K线", 12, 4, 3, false}, "沪铜-15分钟", "12-K线-4-3"},
      {{"K线", 12, 5, 90, false}, "沪铜-3分钟", "12-K线-5-90"},
      {{"K线", 12, 1, 0, false}, "沪铜-周", "12-K线-1-0"},
      {{"完全K线", 12, 7, 0, false}, "沪铜-季", "12-完全K线-7-0"},
      {{"当日走势", 12, 4, 3, true}, "沪铜-闪电", "12-当日走势-1-0"},
      {{"当日走势", 12, 0, 0, false}, "沪铜-走势", "12-当日走势-0-0"},
  };
  TPageFavourites bar;
  // The fifth view has its last flag set, and its key ends in 1-0 although 4 and 3 were passed, so
  // the flag overrides the period.
  for (const auto& c : cases) {
    const auto added = bar.Add(c.view);
    ASSERT_TRUE(added) << c.key;
    EXPECT_EQ(added->Caption, c.caption);
    EXPECT_EQ(FavouriteKey(*added), c.key);
    EXPECT_FALSE(bar.Add(c.view)) << "the same view again: " << c.key;
  }
  EXPECT_EQ(bar.Items.size(), std::size(cases));
  EXPECT_FALSE(bar.Add({"实时报价", 12, 0, 0, false}));
  EXPECT_FALSE(bar.Add({"K线", -1, 0, 0, false}));  // no instrument
}

TEST_F(PageFavouritesTest, StoredKeysComeBackAndHostileKeysAreSkipped) {
  TPageFavourites bar;
  bar.Add({"K线", 12, 4, 3, false});
  bar.Add({"我的-K线", 12, 0, 0, false});  // "-" in the page name survives the round trip
  bar.Add({"当日走势", 12, 0, 0, true});
  const auto file = folder_.Path() / kPageFavouritesFile;
  ASSERT_TRUE(bar.Save(file));
  TPageFavourites loaded;
  loaded.Load(file);
  EXPECT_EQ(loaded.Items, bar.Items);
  EXPECT_EQ(loaded.Items[0].Caption, "沪铜-15分钟");

  platform::IniFile ini(file);
  ini.EraseSection(kPageFavouritesSection);
  // The good key stands last, so Load has to go on past the refused ones. Ending with one item
  // also shows that the three items loaded before were dropped.
  for (const char* key : {"12-K线-x-3", "12-K线-4-y", "12-K线-9-3", "12-K线-4--3", "12-K线-3-100001", "99999-K线-0-0", "10001-K线-0-0",
                          "-5-K线-0-0", "12-K线-4-2147483647", "12-K线-4-99999999999", "12-当日走势-7-0",
                          "12-实时报价-0-0", "12-[x]K线-0-0", "12-..-0-0", "abc", "12-K线-4-3"}) {
    ini.WriteString(kPageFavouritesSection, key, "");
  }
  loaded.Load(file);
  ASSERT_EQ(loaded.Items.size(), 1u);
  EXPECT_EQ(FavouriteKey(loaded.Items[0]), "12-K线-4-3");
}

TEST_F(PageFavouritesTest, DeletingRemovesTheLastEqualButton) {
  TPageFavourites bar;
  bar.Add({"K线", 12, 4, 3, false});
  bar.Add({"当日走势", 12, 0, 0, false});
  EXPECT_FALSE(bar.Remove({12, "K线", 4, 2, {}}));
  // The last field is left empty here and the button is still found, so a match does not depend on
  // it.
  EXPECT_TRUE(bar.Remove({12, "K线", 4, 3, {}}));
  ASSERT_EQ(bar.Items.size(), 1u);
  EXPECT_EQ(bar.Items[0].Hint, "当日走势");
}

// The next top row is top plus visible: 61 + 20 = 81. From 81 it would be 101, past the 100 rows,
// so paging returns to 1. The case near INT32_MAX would overflow a 32-bit sum.
TEST(AutoPaging, StepsOneScreenAndStartsAgainAtTheTop) {
  const struct {
    int32_t top, visible, rows;
    std::optional<int32_t> next;
  } cases[] = {
      {81, 20, 100, 1},  {61, 20, 100, 81}, {1, 20, 100, 21},
      {1, 20, 1, std::nullopt},    // the title row only: TopRow stays
      {1, 20, 15, std::nullopt},   // every row fits
      {1, 0, 100, std::nullopt},   {INT32_MAX - 5, 20, 100, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(NextPagingTopRow(c.top, c.visible, c.rows), c.next) << c.top;
}

// The upper limit fits a 32-bit timer in milliseconds: 2147483 seconds are 2147483000, while
// 2147484 seconds would exceed 2147483647.
TEST(AutoPaging, IntervalAnswersThatCannotBeATimerAreRefused) {
  EXPECT_EQ(PagingSeconds("30"), 30);
  EXPECT_EQ(PagingSeconds(" 5 "), 5);
  EXPECT_EQ(PagingSeconds("2147483"), 2147483);
  for (const char* answer : {"", "0", "-3", "abc", "12x", "2147484", "99999999999"}) {
    EXPECT_FALSE(PagingSeconds(answer)) << answer;
  }
}

}  // namespace
}  // namespace qerno::mainwin
