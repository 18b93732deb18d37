/*
 * Drives a scrolling-text model through a fake host that supplies the control and text sizes and
 * records the timer and repaint requests coming back. The motion cases call the step method by
 * hand, so no real timer is needed, and watch the offsets and the end-of-pass callback. Others
 * check how text, interval and style settings act on one another. The last two cases need no host
 * and cover glyph frame counts and a list of reusable slots.
 */
#include "quotetable/scrolling_text.h"

#include <gtest/gtest.h>

namespace qerno::quotetable {
namespace {

struct FakeTicker : TCoolScrollingTextModel::Host {
  TTickerSize control{200, 20};
  TTickerSize text{300, 16};
  int repaints = 0;
  bool timerOn = false;
  uint32_t timerMs = 0;
  TTickerSize ControlSize() const override { return control; }
  TTickerSize TextBlockSize() const override { return text; }
  void Repaint() override { ++repaints; }
  void SyncTimer(bool enabled, uint32_t ms) override { timerOn = enabled, timerMs = ms; }
};

// Travel depends on direction: right to left goes from 200, the control width, to -300, minus the
// text width, so 500 steps; bottom to top goes from 20 to -16, so 36. The other two start at minus
// the control size and end at plus that size, giving 400 and 40.
TEST(TCoolScrollingTextModel, APassRunsFromTheEntryEdgeUntilTheTextHasLeft) {
  struct Case {
    TScrollDirection direction;
    int32_t startX, startY, endX, endY, steps;
  };
  // A 200 x 20 control with a 300 x 16 text block.
  const Case cases[] = {
      {TScrollDirection::sdRightToLeft, 200, 0, -300, 0, 500},
      {TScrollDirection::sdLeftToRight, -200, 0, 200, 0, 400},
      {TScrollDirection::sdBottomToTop, 0, 20, 0, -16, 36},
      {TScrollDirection::sdTopToBottom, 0, -20, 0, 20, 40},
  };
  for (const Case& c : cases) {
    FakeTicker host;
    TCoolScrollingTextModel model(host);
    model.SetScrollDirection(c.direction);
    model.ResetPosition(false);
    EXPECT_EQ(model.OffsetX(), c.startX);
    EXPECT_EQ(model.OffsetY(), c.startY);
    int passes = 0;
    // The callback leaves its flag alone, so the pass restarts at the entry edge. The count must
    // still be 0 while the text stands exactly on its end position.
    model.OnTextScrolled = [&](bool&) { ++passes; };
    for (int i = 0; i < c.steps; ++i) model.ScrollStep();
    EXPECT_EQ(model.OffsetX(), c.endX);
    EXPECT_EQ(model.OffsetY(), c.endY);
    EXPECT_EQ(passes, 0);
    model.ScrollStep();  // the pass ends: back at the entry edge
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(model.OffsetX(), c.startX);
    EXPECT_EQ(model.OffsetY(), c.startY);
  }
}

TEST(TCoolScrollingTextModel, TheEndOfAPassMayAskForTheHomePosition) {
  FakeTicker host;
  host.text = {1, 1};
  TCoolScrollingTextModel model(host);
  model.ResetPosition(false);
  model.OnTextScrolled = [](bool& initial) { initial = true; };
  // A text 1 pixel wide goes from 200 to -1 in 201 steps; step 202 ends the pass, and the flag
  // sends it to 0,0 instead of 200,0.
  for (int i = 0; i < 202; ++i) model.ScrollStep();
  EXPECT_EQ(model.OffsetX(), 0);
  EXPECT_EQ(model.OffsetY(), 0);
}

TEST(TCoolScrollingTextModel, TheAcceleratorFocusesOnlyWithAFocusControlWhileOn) {
  FakeTicker host;
  TCoolScrollingTextModel model(host);
  // A doubled ampersand is a literal one and is skipped, so "A && &b" yields b, and a trailing one
  // marks nothing. The mark takes a whole character, not one byte, as 快 shows.
  const struct {
    const char* text;
    char32_t accel;
  } texts[] = {{"&News", U'N'}, {"A && B", 0}, {"A && &b", U'b'}, {"快讯(&K)", U'K'}, {"&快讯", U'快'}, {"tail&", 0}};
  for (const auto& t : texts) {
    model.SetStrings({t.text});
    EXPECT_EQ(model.AccelChar(), t.accel) << t.text;
  }
  model.SetStrings({"&News"});
  EXPECT_TRUE(model.TakesDialogChar(U'n', true, true));  // letters match in either case
  EXPECT_FALSE(model.TakesDialogChar(U'm', true, true));
  EXPECT_FALSE(model.TakesDialogChar(U'N', false, true));  // no focus control
  EXPECT_FALSE(model.TakesDialogChar(U'N', true, false));  // disabled
  model.SetShowAccelChar(false);
  EXPECT_FALSE(model.TakesDialogChar(U'N', true, true));
}

TEST(TCoolScrollingTextModel, ARenameCarriesATextThatWasTheOldName) {
  FakeTicker host;
  TCoolScrollingTextModel model(host);
  // The trailing blanks do not stop this text from counting as the old name.
  model.SetStrings({"CoolScrollingText1  "});
  EXPECT_TRUE(model.Renamed("CoolScrollingText1", "Ticker"));
  EXPECT_EQ(model.Strings(), std::vector<std::string>{"Ticker"});
  model.SetStrings({"欢迎使用"});
  EXPECT_FALSE(model.Renamed("Ticker", "Other"));
  EXPECT_EQ(model.Strings(), std::vector<std::string>{"欢迎使用"});
}

TEST(TCoolScrollingTextModel, IntervalIsClampedToWhatATimerCanRun) {
  FakeTicker host;
  TCoolScrollingTextModel model(host);
  EXPECT_EQ(model.Interval(), 25u);
  // The limits are 1 and 65535. Cutting to 16 bits instead would turn 65536 into 0 and 70000 into
  // 4464.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 1}, {1, 1}, {30, 30}, {65535, 65535}, {65536, 65535}, {70000, 65535}, {UINT32_MAX, 65535}};
  for (auto [given, kept] : cases) {
    model.SetInterval(given);
    EXPECT_EQ(model.Interval(), kept) << given;
    EXPECT_EQ(host.timerMs, kept) << given;
  }
  EXPECT_FALSE(host.timerOn);
  model.SetActive(true);
  EXPECT_TRUE(host.timerOn);
  model.SetActive(false);
  EXPECT_FALSE(host.timerOn);
}

TEST(TCoolScrollingTextModel, ShadowSettersLeaveSimpleViewAndHorizontalMotionAlignsLeft) {
  FakeTicker host;
  TCoolScrollingTextModel model(host);
  model.SetSimpleView(true);
  model.SetShadowSize(3);
  EXPECT_FALSE(model.SimpleView());
  // Set again because the shadow size setter has just cleared it; otherwise the position setter
  // would prove nothing.
  model.SetSimpleView(true);
  model.SetShadowPos(TShadowPos::spRightTop);
  EXPECT_FALSE(model.SimpleView());
  model.SetAlignment(TTextAlignment::taCenter);
  model.SetScrollDirection(TScrollDirection::sdBottomToTop);
  EXPECT_EQ(model.Alignment(), TTextAlignment::taCenter);
  model.SetScrollDirection(TScrollDirection::sdLeftToRight);
  EXPECT_EQ(model.Alignment(), TTextAlignment::taLeftJustify);
  model.SetStrings({"甲", "乙"});
  EXPECT_EQ(model.DrawnText(), "甲\r\n乙\r\n ");
}

TEST(Glyphs, FramesAndNumGlyphsNeverDivideByZero) {
  // A width that is a multiple of the height gives the frame count, 64 / 16 = 4, but 96 / 16 = 6
  // falls back to 1, as do the uneven 50 / 16 and a zero side.
  const struct {
    int32_t width, height, frames;
  } pictures[] = {{64, 16, 4}, {96, 16, 1}, {32, 16, 2}, {16, 16, 1}, {50, 16, 1}, {0, 0, 1}, {16, 0, 1}};
  for (const auto& p : pictures) {
    EXPECT_EQ(GlyphFramesOfPicture(p.width, p.height), p.frames) << p.width << "x" << p.height;
  }
  const std::pair<int32_t, int32_t> values[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 2}};
  for (auto [given, kept] : values) EXPECT_EQ(ClampNumGlyphs(given), kept) << given;
}

TEST(Glyphs, ADoubleReleaseDoesNotEmptyASharedList) {
  TGlyphList list;
  const int32_t a = list.Acquire();
  const int32_t b = list.Acquire();
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  // Only the first release of a slot counts; a repeated one, or one for a slot never handed out,
  // returns false and leaves the count alone.
  EXPECT_TRUE(list.Release(a));
  EXPECT_FALSE(list.Release(a));
  EXPECT_FALSE(list.Release(7));
  EXPECT_EQ(list.Count(), 1);  // b still draws from the list
  EXPECT_EQ(list.Acquire(), 0);  // the first free slot is reused
  EXPECT_EQ(list.Count(), 2);
}

}  // namespace
}  // namespace qerno::quotetable
