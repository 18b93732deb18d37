// The voice read-out: values read into copies with 64-bit arithmetic, the spoken texts,
// and when each mode speaks.
#include "info/voice_price.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/store/quote_fields.h"
#include "support/temp_folder.h"

namespace qerno::info {
namespace {

// Drives the voice read-out with no speech engine and no clock: Speak appends to spoken_, Busy
// returns busy_, and the tests call the ticks themselves. Mode 0 takes queued quote items and
// speaks at a pending tick, while mode 1 reads the quote table at a timed tick. The functions that
// fetch, scale and word a value are also tested directly, as is the loading of settings. The code
// and quote tables are globals shared by the tests, so the kCode entry is reset before each
// fixture test.
constexpr int kCode = 4;

// Each test gets a new fixture, so spoken_ starts empty and busy_ false; the tables in channel
// outlive it.
class VoicePriceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetTitles();
    channel::CodeTable[kCode] = {};
    // The blanks around the name are there to be trimmed: the hint must read "IF12" and the spoken
    // text "IF 1 2".
    platform::StoreFixedField(channel::CodeTable[kCode].Name, sizeof channel::CodeTable[kCode].Name,
                              platform::Utf8ToGbk(" IF12 "));
    // With two decimals a stored 101 is spoken as 1.01.
    channel::CodeTable[kCode].Decimals = 2;
    channel::QuoteTable[kCode] = {};
    model_.Ready = [] { return true; };
    model_.Busy = [this] { return busy_; };
    model_.Speak = [this](const std::string& text) { spoken_.push_back(text); };
    model_.Shown = true;
    model_.VoiceCode = kCode;
  }
  static channel::TQuoteUpdateItem Item(int field, int32_t value) {
    channel::TQuoteUpdateItem item{};
    item.CodeIndex = kCode;
    item.FieldId = static_cast<uint16_t>(field);
    item.Value = value;
    return item;
  }

  test::TempFolder folder_;
  TVoicePriceModel model_;
  bool busy_ = false;
  std::vector<std::string> spoken_;
};

// -5 with two decimals must keep its sign although its whole part is 0. The smallest int64 has no
// positive counterpart in 64 bits, so simply negating it would overflow.
TEST(VoicePriceTextTest, ScaledIntegersWithoutOverflow) {
  const struct {
    int64_t value;
    int decimals;
    const char* text;
  } cases[] = {{3250, 1, "325.0"}, {5, 2, "0.05"}, {0, 2, "0.00"}, {-5, 2, "-0.05"}, {-150, 2, "-1.50"}, {42, 0, "42"},
               {std::numeric_limits<int32_t>::min(), 2, "-21474836.48"},
               {std::numeric_limits<int64_t>::min(), 1, "-922337203685477580.8"}};
  for (const auto& c : cases) EXPECT_EQ(VoicePriceText(c.value, c.decimals), c.text) << c.value;
}

TEST_F(VoicePriceTest, FieldValuesComeFromACopyAndSaturate) {
  channel::TQuoteRecord& q = channel::QuoteTable[kCode];
  q.High = 100;
  q.Last = 120;
  q.PrevClose = 110;
  q.PrevSettle = 90;
  q.Volume = 2'000'000'000;
  q.OpenInterest = 2'000'000'000;
  q.PrevOpenInterest = 1;
  q.BidVolume1 = q.BidVolume2 = q.BidVolume3 = 2'000'000'000;
  EXPECT_EQ(VoiceFieldValue(kCode, 3), 120);  // the last price above the stored high
  // The stored high is 100 and the last price 120, so the higher of the two is given.
  EXPECT_EQ(VoiceFieldValue(kCode, 26), 30);
  // Field 26 is the change: 120 less the settlement 90 gave 30. Kind 11 measures from the previous
  // close instead, 120 - 110 = 10.
  channel::CodeTable[kCode].Kind = 11;
  EXPECT_EQ(VoiceFieldValue(kCode, 26), 10);  // against the previous close
  const int32_t settle = q.PrevSettle;
  EXPECT_EQ(settle, 90);  // and the table keeps its settlement
  EXPECT_EQ(VoiceFieldValue(kCode, 30), 1'999'999'999);  // the sum would overflow 32 bits
  // The three bid volumes add up to 6,000,000,000, past the int32 maximum of 2,147,483,647, and
  // the result stops at that maximum.
  EXPECT_EQ(VoiceFieldValue(kCode, 33), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(VoiceFieldValue(kCode, 27), 0);
  EXPECT_EQ(VoiceFieldValue(kCode, 0), -1);
  EXPECT_EQ(VoiceFieldValue(kCode, 36), -1);
  // A bad instrument index gives kNoVoiceValue, whereas field numbers 0 and 36 on a good
  // instrument give -1.
  EXPECT_EQ(VoiceFieldValue(10001, 20), kNoVoiceValue);
  EXPECT_EQ(VoiceFieldValue(-1, 20), kNoVoiceValue);
}

TEST_F(VoicePriceTest, TextsNameTheInstrumentDigitByDigit) {
  TVoiceSettings settings;
  // Letters stay together and digits are set apart, so that 12 is read as "1 2"; -5 becomes -0.05
  // by the instrument's two decimals.
  EXPECT_EQ(ComposeVoiceText(kCode, 26, -5, settings), " IF 1 2 " + channel::QuoteFieldTitles[26] + " -0.05");
  settings.selName = settings.selType = false;
  EXPECT_EQ(ComposeVoiceText(kCode, 17, 1234, settings), " 1234");  // volume: no decimals
  // A field number with no value to speak gives an empty text, even for a valid instrument.
  EXPECT_EQ(ComposeVoiceText(kCode, 40, 1, settings), "");
}

TEST_F(VoicePriceTest, ModeZeroSpeaksTheNewestTextOnceAndNotAStaleOne) {
  model_.QueueQuoteText(Item(20, 100));
  model_.QueueQuoteText(Item(20, 101));  // newer within the second: only this one
  // This item arrives last but must not displace the waiting text, since its field is not the
  // chosen one.
  model_.QueueQuoteText(Item(17, 5));    // another field
  model_.PendingTick();
  ASSERT_EQ(spoken_.size(), 1u);
  EXPECT_TRUE(spoken_[0].ends_with(" 1.01"));
  model_.QueueQuoteText(Item(20, 101));  // what was said last
  model_.PendingTick();
  EXPECT_EQ(spoken_.size(), 1u);
  // Away and back before the tick: the value is what was said, nothing more is spoken.
  model_.QueueQuoteText(Item(20, 102));
  model_.QueueQuoteText(Item(20, 101));
  model_.PendingTick();
  EXPECT_EQ(spoken_.size(), 1u);
  // Busy: the text waits for a tick that finds the engine free.
  model_.QueueQuoteText(Item(20, 103));
  busy_ = true;
  model_.PendingTick();
  busy_ = false;
  model_.PendingTick();
  // One more than before: the busy tick kept the text for 103, and the free tick spoke it once.
  EXPECT_EQ(spoken_.size(), 2u);
}

// Mode 1 needs no queued item and repeats an unchanged price: two ticks over the same Last give
// two texts, where mode 0 would speak once.
TEST_F(VoicePriceTest, ModeOneSpeaksEveryTickWhileShownAndOn) {
  model_.Settings.mode = 1;
  channel::QuoteTable[kCode].Last = 345650;
  model_.TimedTick();
  model_.TimedTick();
  EXPECT_EQ(spoken_.size(), 2u);
  model_.Shown = false;  // hidden: silent
  model_.TimedTick();
  model_.Shown = true;
  model_.VoiceOn = false;
  model_.TimedTick();
  // Voice is switched on again so that the missing instrument, VoiceCode -1, is the only reason
  // for silence at the next tick.
  model_.VoiceOn = true;
  model_.VoiceCode = -1;
  model_.TimedTick();
  EXPECT_EQ(spoken_.size(), 2u);
  EXPECT_EQ(model_.Hint(), "语音报价");
  EXPECT_FALSE(model_.ClearEnabled());
  model_.VoiceCode = kCode;
  EXPECT_EQ(model_.Hint(), "IF12语音报价");
}

TEST_F(VoicePriceTest, StoredSettingsAreBroughtIntoRange) {
  // An unknown mode falls back to 0 and an unknown code type to 19, while too long an interval is
  // cut to the maximum.
  folder_.Write("VoicePriceConfig.ini", "[Config]\r\nVoiceMode=7\r\nCodeType=40\r\nVoiceTime=3000000\r\n");
  TVoiceSettings settings;
  settings.Load();
  EXPECT_EQ(settings.mode, 0);
  EXPECT_EQ(settings.codeType, 19);
  EXPECT_EQ(settings.voiceTime, kMaxVoiceSeconds);
  folder_.Write("VoicePriceConfig.ini", "[Config]\r\nCodeType=-1\r\nVoiceTime=0\r\nSelName=0\r\n");
  settings.Load();
  // -1 gives 19 just as 40 did: a code type out of range is replaced by that fixed value, not
  // moved to the nearest end.
  EXPECT_EQ(settings.codeType, 19);
  EXPECT_EQ(settings.voiceTime, kMinVoiceSeconds);
  EXPECT_FALSE(settings.selName);
}

}  // namespace
}  // namespace qerno::info
