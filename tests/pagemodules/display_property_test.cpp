/*
 * Drives the display dialog's model against a target that records what is applied to it. Setters
 * write to the target at once, so the table shows a change before it is saved. Close then either
 * keeps what is shown or puts back the properties that were there at Activate, depending on the OK
 * flag and the answer to its question. Setters work only between Activate and Close.
 */
#include "pagemodules/display_property.h"

#include <gtest/gtest.h>

#include <vector>

namespace qerno::pagemodules {
namespace {

// Read returns what was last applied, so the model and the checks see the same state; `applied`
// also reveals an Apply that changes nothing.
class RecordingTarget : public TDisplayTarget {
 public:
  TDisplayProperties Read() const override { return shown; }
  void Apply(const TDisplayProperties& p) override {
    shown = p;
    ++applied;
  }
  TDisplayProperties shown;
  int applied = 0;
};

class DispPropertyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target_.shown.FontSize = 12;
    target_.shown.RowHeight = 20;
    target_.shown.ColWidth = 65;
    target_.shown.FontName = "宋体";
    // Comes after the values are set, since the state at activation is what a later Close
    // restores.
    model_.Activate(target_);
  }
  RecordingTarget target_;
  TDispPropertyModel model_;
};

TEST_F(DispPropertyTest, SizesThatCannotBeDrawnKeepTheCurrentOne) {
  // Accepted sizes run from 1 to 999. Blanks around a number are ignored, but "7x" is refused
  // whole rather than read as 7.
  struct Case {
    const char* text;
    int32_t rowHeight;
  } cases[] = {
      {"abc", 20}, {"0", 20}, {"-5", 20}, {"", 20}, {"99999999999", 20},
      {"1000", 20}, {"7x", 20}, {" 30 ", 30}, {"1", 1}, {"999", 999},
  };
  for (const Case& c : cases) {
    model_.SetRowHeightText(c.text);
    EXPECT_EQ(target_.shown.RowHeight, c.rowHeight) << c.text;
    EXPECT_TRUE(model_.SaveEnabled()) << c.text;
    // Back to 20 for the next case; otherwise the 30 accepted from " 30 " would be the size a
    // refused text keeps.
    model_.SetRowHeightText("20");
  }
  model_.SetFontSizeText("abc");
  EXPECT_EQ(target_.shown.FontSize, 12);
  model_.SetColWidthText("0");
  EXPECT_EQ(target_.shown.ColWidth, 65);
}

TEST_F(DispPropertyTest, ControlsReachTheirProperties) {
  // Grid line index 0 arrives as type 1, while scroll bar index 2 arrives unchanged as 2.
  model_.SetGridLineIndex(0);
  model_.SetScrollBarIndex(2);
  model_.SetScrollBarIndex(-1);  // no selection
  model_.SetColor(kFixedColorTag, 0x11);
  model_.SetColor(kNetLineColorTag, 0x44);
  model_.SetColor(kFontColorTag, 0x66);
  // 9 is no colour tag, so none of the colours may take 0x99; Color is checked to be still 0.
  model_.SetColor(9, 0x99);
  model_.SetFontName("黑体");
  model_.SetMixDisp(true);
  model_.SetHideSelect(true);
  const TDisplayProperties& p = target_.shown;
  EXPECT_EQ(p.GridLineType, 1);
  EXPECT_EQ(p.ScrollBars, 2);
  EXPECT_EQ(p.FixedColor, 0x11u);
  EXPECT_EQ(p.NetLineColor, 0x44u);
  EXPECT_EQ(p.RawFontColor, 0x66u);
  EXPECT_EQ(p.Color, 0u);
  EXPECT_EQ(p.FontName, "黑体");
  EXPECT_TRUE(p.MixDisp && p.HideSelect);

  // Each colour label picks its own colour; the font-name label picks none.
  EXPECT_EQ(LabelColorTag("字体颜色"), kFontColorTag);
  EXPECT_EQ(LabelColorTag("字体名"), 0);
  EXPECT_EQ(LabelColorTag("网格颜色"), kNetLineColorTag);
}

TEST_F(DispPropertyTest, LeavingWithoutSavingPutsTheTableBack) {
  const TDisplayProperties before = target_.shown;
  std::vector<std::string> asked;
  // Builds a callback with a fixed reply. `yes` is captured by value because the parameter is gone
  // when the callback runs; `asked` is shared by every callback made here.
  auto answer = [&](bool yes) {
    return [&asked, yes](const std::string& q) {
      asked.push_back(q);
      return yes;
    };
  };

  model_.SetColor(kBackColorTag, 0x123456);
  EXPECT_FALSE(model_.Close(false, answer(false)));
  EXPECT_EQ(asked, std::vector<std::string>{kSaveQuestion});
  EXPECT_EQ(target_.shown, before);
  EXPECT_FALSE(model_.Active());

  // Yes stores what is shown, as 保存 does.
  model_.Activate(target_);
  model_.SetColor(kBackColorTag, 0x123456);
  EXPECT_TRUE(model_.Close(false, answer(true)));
  EXPECT_EQ(target_.shown.Color, 0x123456u);

  // 保存 closes with OK and asks nothing.
  model_.Activate(target_);
  model_.SetFontSizeText("16");
  model_.Save();
  // Still holds the questions of the two earlier closes, so it is emptied to show that this one
  // asks none.
  asked.clear();
  EXPECT_TRUE(model_.Close(true, answer(false)));
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(target_.shown.FontSize, 16);

  // Nothing changed: nothing asked, nothing applied.
  model_.Activate(target_);
  const int applied = target_.applied;
  EXPECT_FALSE(model_.Close(false, answer(true)));
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(target_.applied, applied);
  // Handlers do nothing while the dialog is not active.
  model_.SetFontSizeText("30");
  EXPECT_EQ(target_.shown.FontSize, 16);
}

}  // namespace
}  // namespace qerno::pagemodules
