/*
 * Checks how a count and a unit become a period's key and stored value, and that the model's list
 * and its ini file stay in step. Each fixture test works in its own temporary folder, set as the
 * program folder before the model loads, adds or deletes anything. Results are read back from the
 * file as well as from the model.
 */
#include "pagemodules/period_setup.h"

#include <gtest/gtest.h>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "support/temp_folder.h"

namespace qerno::pagemodules {
namespace {

class PeriodSetupTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetExeFolder(dir_.Path()); }
  int Stored(const std::string& key) const {
    // Opens the file anew, past the model's own list; -1 means the key is absent.
    return platform::IniFile(dir_.Path() / kPeriodFile).ReadInteger(kPeriodSection, key, -1);
  }
  test::TempFolder dir_;
  TPeriodSetupModel model_;
};

TEST_F(PeriodSetupTest, KeysAndValuesByUnit) {
  struct Case {
    int count;
    int unit;
    std::string key;
    // Two-second steps, rounded down: 5 minutes is 300 / 2 = 150, 15 seconds gives 7 and 1 second
    // gives 0. A refused count or unit leaves an empty key and 0.
    int32_t units;
  } cases[] = {
      {5, kMinuteUnit, "5分钟", 150},
      {15, kSecondUnit, "15\"秒钟", 7},
      {1, kSecondUnit, "1\"秒钟", 0},
      {kMaxPeriodCount, kMinuteUnit, "10080分钟", 302400},
      {0, kMinuteUnit, "", 0},
      {-3, kSecondUnit, "", 0},
      {kMaxPeriodCount + 1, kMinuteUnit, "", 0},  // would reach past 32 bits further on
      {2147483647, kMinuteUnit, "", 0},
      {5, -1, "", 0},
  };
  for (const Case& c : cases) {
    const TUserPeriod p = MakeUserPeriod(c.count, c.unit);
    EXPECT_EQ(p.Key, c.key) << c.count;
    EXPECT_EQ(p.Units, c.units) << c.count;
  }
}

TEST_F(PeriodSetupTest, TheListAlwaysShowsTheFile) {
  dir_.Write(kPeriodFile, platform::Utf8ToGbk("[Period]\r\n30\"秒钟=15\r\n2分钟=60\r\n"));
  model_.Load();
  EXPECT_EQ(model_.Lines(), (std::vector<std::string>{"30\"秒钟", "2分钟"}));
  EXPECT_TRUE(model_.Add(5, kMinuteUnit));
  // Adding a period already listed succeeds too, but must not add a second line.
  EXPECT_TRUE(model_.Add(5, kMinuteUnit));
  EXPECT_FALSE(model_.Add(0, kMinuteUnit));
  // Listed once: deleting it can't leave a line whose key is gone.
  EXPECT_EQ(model_.Lines(), (std::vector<std::string>{"30\"秒钟", "2分钟", "5分钟"}));
  EXPECT_EQ(Stored("5分钟"), 150);

  EXPECT_EQ(model_.Delete(-1), kSelectPeriodText);
  // Three lines have indexes 0 to 2, so 3 is the first past the end.
  EXPECT_EQ(model_.Delete(3), kSelectPeriodText);
  EXPECT_EQ(model_.Delete(0), "");
  EXPECT_EQ(model_.Lines(), (std::vector<std::string>{"2分钟", "5分钟"}));
  EXPECT_EQ(Stored("30\"秒钟"), -1);
  // A second model knows only what the file holds, so equal lists show that the add and the delete
  // were both written, in the same order.
  TPeriodSetupModel reopened;
  reopened.Load();
  EXPECT_EQ(reopened.Lines(), model_.Lines());
}

}  // namespace
}  // namespace qerno::pagemodules
