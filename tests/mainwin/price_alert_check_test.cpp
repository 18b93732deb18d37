/*
 * Checks price alerts from their stored form to the moment they fire. Limits are kept as ten-byte
 * extended numbers in fixed records, and the list file is simply those records one after another.
 * TPriceAlertCheck works on the list and the ticker it was built with: each CheckPriceAlerts call
 * fires at most one alert, removes it, writes the ticker text, asks for the list display to be
 * refreshed and may speak. It reads the global code and quote tables, so the fixture fills a few
 * slots and tests that use others clean up after themselves.
 */
#include "mainwin/price_alert_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/text_codec.h"
#include "quotechannel/login/voice_engine.h"
#include "quotechannel/store/quote_fields.h"
#include "quotechannel/store/quote_records.h"
#include "support/temp_folder.h"
#include "support/market_clock_for_test.h"

namespace qerno::mainwin {
namespace {

// Keeps its state between checks. The first alert turns it red, and the next check sees that
// through IsRed.
struct FakeTicker : TAlertTicker {
  bool IsRed() const override { return red; }
  void SetText(const std::string& t, bool r) override {
    text = t;
    red = r;
  }
  // Stands for the text already shown, which has to appear in front of the new one when the ticker
  // is red.
  std::string HintCaption() const override { return hint; }
  bool red = false;
  std::string text;
  std::string hint = "前一条";
};

TEST(ExtendedTest, ValuesSurviveTheRoundTrip) {
  // An extended number has a 64-bit mantissa and a 15-bit exponent, more than a double in both, so
  // these values must come back exactly. 5e-324 is the smallest double above zero, a subnormal,
  // and 1e20 no longer fits a 64-bit integer.
  for (double v : {0.0, 1.0, -1.0, 1.5, -0.01, 65000.0, 3500.25, 12.34, 1e20, 1e-300, 5e-324}) {
    const std::optional<double> back = ExtendedToDouble(DoubleToExtended(v));
    ASSERT_TRUE(back.has_value()) << v;
    EXPECT_EQ(*back, v);
  }
}

// Eight mantissa bytes come first, lowest byte first, then two bytes with the sign and the
// exponent. FF 3F at the end therefore reads as 0x3FFF.
TEST(ExtendedTest, LayoutIsTheEightyBitForm) {
  // 1.0: explicit integer bit set in the mantissa, biased exponent 0x3FFF.
  const std::array<uint8_t, 10> one = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_EQ(DoubleToExtended(1.0), one);
  // -2.5 = -1.25 × 2^1.
  const std::array<uint8_t, 10> minus = {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0};
  // The top mantissa byte 0xA0 starts with the bits 101, which is 1.01 in binary or 1.25. The last
  // two bytes give 0xC000: the sign bit plus the exponent 0x4000, one above the bias, hence times
  // 2.
  EXPECT_EQ(ExtendedToDouble(minus), -2.5);
}

// Such bytes can be read from a file. An empty result lets callers skip the alert instead of
// comparing with a limit that is no number.
TEST(ExtendedTest, NaNsInfinitiesAndOutOfRangeValuesAreRefused) {
  std::array<uint8_t, 10> inf = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F};
  EXPECT_FALSE(ExtendedToDouble(inf).has_value());
  // The exponent is the same as for infinity; the extra mantissa bits below the top one make it a
  // NaN.
  std::array<uint8_t, 10> nan = {1, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF};
  EXPECT_FALSE(ExtendedToDouble(nan).has_value());
  // 2^16000 fits an extended but no double.
  std::array<uint8_t, 10> huge = {0, 0, 0, 0, 0, 0, 0, 0x80, 0x7F, 0x7E};
  // The exponent 0x7E7F is 32383, and less the bias of 16383 that is 16000. A double ends at 1023.
  EXPECT_FALSE(ExtendedToDouble(huge).has_value());
}

TEST(AlertListTest, WholeRecordsOnlyAndRoundTripThroughTheFile) {
  std::vector<TPriceAlertItem> alerts = {MakePriceAlert(5, 20, 0, 65000),
                                         MakePriceAlert(9, 17, 1, 12.5)};
  // Two records of 24 bytes and 11 bytes of a third, 59 in all. The incomplete tail must be
  // dropped and not decoded from bytes that are not there.
  std::vector<uint8_t> bytes(alerts.size() * 24 + 11, 0xEE);
  // The records are copied as raw memory, so the layout of TPriceAlertItem is the file format.
  // Changing its fields would make existing lists unreadable.
  std::memcpy(bytes.data(), alerts.data(), alerts.size() * 24);
  const std::vector<TPriceAlertItem> decoded = DecodeAlertList(bytes);
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[1].CodeIndex, 9);
  EXPECT_EQ(decoded[1].Field, 17);
  EXPECT_EQ(decoded[1].Direction, 1);
  EXPECT_EQ(ExtendedToDouble(decoded[1].Price), 12.5);

  test::TempFolder folder;
  const auto file = folder.Path() / kAlertListFile;
  ASSERT_TRUE(SaveAlertList(file, alerts));
  // Twice 24 bytes: there is no header and no count.
  EXPECT_EQ(std::filesystem::file_size(file), 48u);
  const std::vector<TPriceAlertItem> loaded = LoadAlertList(file);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(std::memcmp(loaded.data(), alerts.data(), 48), 0);
  EXPECT_TRUE(LoadAlertList(folder.Path() / "missing.dat").empty());
}

TEST(AlertListTest, ALongListIsReadWholeAndAFileNotReadIsNeverReplaced) {
  test::TempFolder folder;
  const auto file = folder.Path() / kAlertListFile;
  // 50,000 alerts, 1.2 MB: the format has no count, and a list this long is the user's.
  std::vector<TPriceAlertItem> many;
  // The limit i differs in each record, so the comparison below would notice records that were
  // lost, repeated or out of order.
  for (int i = 0; i < 50'000; ++i) many.push_back(MakePriceAlert(static_cast<uint16_t>(i % 9000), 20, i % 2, i));
  ASSERT_TRUE(SaveAlertList(file, many));
  const TAlertListRead read = ReadAlertList(file);
  EXPECT_FALSE(read.refused);
  ASSERT_EQ(read.alerts.size(), many.size());
  EXPECT_EQ(std::memcmp(read.alerts.data(), many.data(), many.size() * sizeof(TPriceAlertItem)), 0);
  // A file that does not exist is an empty list and not a refusal, otherwise the first list could
  // never be saved.
  EXPECT_FALSE(ReadAlertList(folder.Path() / "missing.dat").refused);

  // Files that are there but cannot be read whole: one past the limit (sparse, so the test
  // writes nothing), and a folder under the name.
  const auto huge = folder.Path() / "huge" / kAlertListFile;
  std::filesystem::create_directories(huge.parent_path());
  { std::ofstream(huge, std::ios::binary).put('x'); }
  // One whole record above the limit, so the size alone is the reason for refusing and not a
  // broken tail.
  std::filesystem::resize_file(huge, kMaxAlertListBytes + sizeof(TPriceAlertItem));
  const auto folderInPlace = folder.Path() / "odd" / kAlertListFile;
  std::filesystem::create_directories(folderInPlace);
  for (const auto& refused : {huge, folderInPlace}) {
    SCOPED_TRACE(refused.string());
    const TAlertListRead none = ReadAlertList(refused);
    // refused separates a list that could not be read from one that is empty. Without it the
    // program would take the file for empty and overwrite it.
    EXPECT_TRUE(none.refused);
    EXPECT_TRUE(none.alerts.empty());
    // The next save, of whatever the run holds, leaves the file as it was.
    EXPECT_FALSE(SaveAlertList(refused, {MakePriceAlert(5, 20, 0, 1.0)}));
    // Clearing the list must be refused as well, since it would wipe out alerts that were never
    // loaded.
    EXPECT_FALSE(SaveAlertList(refused, {}));
  }
  EXPECT_EQ(std::filesystem::file_size(huge), kMaxAlertListBytes + sizeof(TPriceAlertItem));
  EXPECT_TRUE(std::filesystem::is_directory(folderInPlace));
}

// Outer blanks are cut, and a digit is set off by a space from what precedes it, so the voice says
// one, two and not twelve.
TEST(SpeakableNameTest, DigitsAreSpokenOneByOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"  IF12 ", "IF 1 2"}, {"沪铜", "沪铜"}, {"铜2501", "铜 2 5 0 1"}, {"", ""}, {"   ", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(SpeakableName(in), out) << in;
}

class PriceAlertCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The time of day begins the ticker text, so it is fixed at 10:15:30.
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 9, 10, 15, 30, 0, 0});
    channel::ResetTitles();
    channel::VoiceEnabled = false;
    // The tables are global, so the slots used here are cleared of what earlier tests left.
    for (int code : {kCopper, kIndex, kEmpty}) {
      channel::CodeTable[code] = {};
      channel::QuoteTable[code] = {};
    }
    platform::StoreFixedField(channel::CodeTable[kCopper].Name, sizeof channel::CodeTable[kCopper].Name,
                              platform::Utf8ToGbk("沪铜"));
    // MakePriceAlert notes the code found in the slot. Alerts for copper therefore have to be made
    // after this line.
    platform::StoreFixedField(channel::CodeTable[kCopper].Code, sizeof channel::CodeTable[kCopper].Code, "cu1005");
    channel::CodeTable[kCopper].Decimals = 0;
    channel::QuoteTable[kCopper].Last = 65000;
    channel::QuoteTable[kCopper].Volume = 1200;
    platform::StoreFixedField(channel::CodeTable[kIndex].Name, sizeof channel::CodeTable[kIndex].Name,
                              platform::Utf8ToGbk("IF12"));
    channel::CodeTable[kIndex].Decimals = 2;
    // Prices are stored as integers scaled by the decimals: 1234 with two decimals is 12.34.
    channel::QuoteTable[kIndex].Last = 1234;
    channel::QuoteTable[kIndex].Volume = 10;
    savedCodeCount_ = channel::CodeCount;
    // Slots 0 to 7 are listed, so kEmpty + 1 is the first one past the codes in use.
    channel::CodeCount = kEmpty + 1;
    check_.Speak = [&](const std::string& text) { spoken_.push_back(text); };
    check_.RefreshAlertList = [&] { ++refreshes_; };
  }
  void TearDown() override {
    // An empty function removes the fixed clock.
    platform::SetClockForTest(std::function<platform::LocalDateTime()>{});
    channel::VoiceEnabled = false;
    channel::CodeCount = savedCodeCount_;
  }

  static constexpr int kCopper = 5;
  static constexpr int kIndex = 6;
  static constexpr int kEmpty = 7;  // no quote yet

  std::vector<TPriceAlertItem> alerts_;
  FakeTicker ticker_;
  // Members are initialised in the order they are declared, so the list and the ticker have to
  // stand above this line.
  TPriceAlertCheck check_{alerts_, ticker_};
  std::vector<std::string> spoken_;
  int refreshes_ = 0;
  int32_t savedCodeCount_ = 0;
};

// Direction 0 fires when the value is at or above the limit, direction 1 at or below it. Price
// limits are first scaled and rounded: 12.35 becomes 1235, which 1234 does not reach. Volume is
// compared raw; a limit of 0.1 scaled by 100 would be 10 and would wrongly fire on the volume of
// 10.
TEST_F(PriceAlertCheckTest, WhichAlertsFire) {
  struct Case {
    const char* what;
    TPriceAlertItem alert;
    bool fires;
  } cases[] = {
      {"rise reached exactly", MakePriceAlert(kCopper, 20, 0, 65000), true},
      {"rise not yet", MakePriceAlert(kCopper, 20, 0, 65001), false},
      {"fall reached", MakePriceAlert(kCopper, 20, 1, 65000.4), true},
      {"fall not yet", MakePriceAlert(kCopper, 20, 1, 64999), false},
      // 12.34 × 100 is 1233.9999… in binary; the rounded limit is 1234.
      {"rise on a scaled price", MakePriceAlert(kIndex, 20, 0, 12.34), true},
      {"fall on a scaled price", MakePriceAlert(kIndex, 20, 1, 12.34), true},
      {"scaled rise not yet", MakePriceAlert(kIndex, 20, 0, 12.35), false},
      // Volume is not a price: the limit is the raw volume.
      {"volume unscaled", MakePriceAlert(kIndex, 17, 0, 10), true},
      {"volume would fire if scaled", MakePriceAlert(kIndex, 17, 1, 0.1), false},
      {"no quote yet", MakePriceAlert(kEmpty, 20, 1, 100), false},
      {"code past the tables", MakePriceAlert(20000, 20, 1, 100), false},
      {"field past the captions", MakePriceAlert(kCopper, 99, 1, 1e9), false},
      // Only the first 27 fields can be chosen; a record naming another is carried unchecked.
      {"field 0", MakePriceAlert(kCopper, 0, 1, 1e9), false},
      {"field 28", MakePriceAlert(kCopper, 28, 1, 1e9), false},
      {"a slot past the listed codes", MakePriceAlert(kEmpty + 1, 20, 1, 1e9), false},
  };
  for (const Case& c : cases) {
    alerts_ = {c.alert};
    // A new ticker for each case, because the red of a fired alert would otherwise carry over into
    // the next check.
    ticker_ = FakeTicker{};
    EXPECT_EQ(check_.CheckPriceAlerts(), c.fires) << c.what;
    // An alert leaves the list exactly when it fires. One that cannot be checked stays, as it may
    // be of use again later.
    EXPECT_EQ(alerts_.empty(), c.fires) << c.what;
    EXPECT_EQ(ticker_.red, c.fires) << c.what;
  }
}

TEST_F(PriceAlertCheckTest, AnyValueOfTheRecordIsAQuoteNotOnlyTheLastPriceOrVolume) {
  // Before the first trade only the book may be filled: last price and volume read 0.
  platform::StoreFixedField(channel::CodeTable[kEmpty].Name, sizeof channel::CodeTable[kEmpty].Name,
                            platform::Utf8ToGbk("沪铝"));
  struct Case {
    const char* what;
    // A pointer to a member lets each case name the one field that gets a value while the rest of
    // the record stays zero.
    int32_t channel::TQuoteRecord::*value;  // the one value of the record, 0 for none
    TPriceAlertItem alert;
    bool fires;
  } cases[] = {
      {"bid volume reaches the limit", &channel::TQuoteRecord::BidVolume1, MakePriceAlert(kEmpty, 7, 0, 100), true},
      {"bid volume below the limit", &channel::TQuoteRecord::BidVolume1, MakePriceAlert(kEmpty, 7, 0, 101), false},
      {"ask volume falls to the limit", &channel::TQuoteRecord::AskVolume1, MakePriceAlert(kEmpty, 8, 1, 100), true},
      {"open interest", &channel::TQuoteRecord::OpenInterest, MakePriceAlert(kEmpty, 19, 0, 100), true},
      // An empty record is no quote: a fall alert does not fire on its zeros.
      {"no value at all", nullptr, MakePriceAlert(kEmpty, 7, 1, 100), false},
      {"no value, last price", nullptr, MakePriceAlert(kEmpty, 20, 1, 100), false},
      // Nor on a price that is not there yet while the book is.
      {"book only, last price falls", &channel::TQuoteRecord::BidVolume1, MakePriceAlert(kEmpty, 20, 1, 100), false},
      {"book only, change falls", &channel::TQuoteRecord::PrevSettle, MakePriceAlert(kEmpty, 26, 1, 0), false},
      {"no ask price yet", &channel::TQuoteRecord::BidPrice1, MakePriceAlert(kEmpty, 6, 1, 100), false},
      {"a bid price", &channel::TQuoteRecord::BidPrice1, MakePriceAlert(kEmpty, 5, 1, 100), true},
  };
  for (const Case& c : cases) {
    channel::QuoteTable[kEmpty] = {};
    channel::QuoteTable[kEmpty].CodeIndex = kEmpty;
    // Index and status are set even in the record without values, so neither may count as a sign
    // that a quote has arrived.
    channel::QuoteTable[kEmpty].Status = '1';
    // With only PrevSettle at 100 and a last price of 0, a change worked out from the two would be
    // -100 and would pass the fall limit of 0. The check has to see that the last price is not
    // there yet.
    if (c.value != nullptr) channel::QuoteTable[kEmpty].*c.value = 100;
    alerts_ = {c.alert};
    EXPECT_EQ(check_.CheckPriceAlerts(), c.fires) << c.what;
    EXPECT_EQ(alerts_.empty(), c.fires) << c.what;
  }
}

TEST_F(PriceAlertCheckTest, AnAlertFollowsItsInstrumentWhenTheCodeTableMoves) {
  // Made before the table moves, so the alert still carries slot 5 together with the code cu1005.
  const TPriceAlertItem alert = MakePriceAlert(kCopper, 20, 0, 65000);
  // The code table is reloaded with copper in another slot and something else in its old one.
  channel::CodeTable[kEmpty] = channel::CodeTable[kCopper];
  channel::QuoteTable[kEmpty] = channel::QuoteTable[kCopper];
  platform::StoreFixedField(channel::CodeTable[kCopper].Code, sizeof channel::CodeTable[kCopper].Code, "al1005");
  channel::QuoteTable[kCopper].Last = 99999;
  // The code stored in the alert wins over its slot number: slot 5 now has another code, and
  // cu1005 is found in slot 7.
  EXPECT_EQ(AlertCodeIndex(alert), kEmpty);
  alerts_ = {alert};
  EXPECT_TRUE(check_.CheckPriceAlerts());
  EXPECT_NE(ticker_.text.find("沪铜"), std::string::npos);

  // Gone from the table: kept, never fired.
  platform::StoreFixedField(channel::CodeTable[kEmpty].Code, sizeof channel::CodeTable[kEmpty].Code, "zn1005");
  alerts_ = {alert};
  EXPECT_FALSE(check_.CheckPriceAlerts());
  EXPECT_EQ(alerts_.size(), 1u);
  // A record of an older file names no code and keeps its slot.
  TPriceAlertItem old = alert;
  // Despite its name, this field carries the instrument's code. When it is empty there is nothing
  // to search for, and CodeIndex is used as it stands.
  old.Unused2 = {};
  EXPECT_EQ(AlertCodeIndex(old), kCopper);
}

// The last table slot is 10000, so a bounds check has to include it. Both limits of 1 would be
// reached; only the alert for slot 10001 may be passed over, and it must not block the one behind
// it.
TEST_F(PriceAlertCheckTest, TheLastSlotIsAnInstrumentLikeAnyOther) {
  constexpr int kLast = 10000;
  channel::CodeCount = kLast + 1;
  channel::CodeTable[kLast] = channel::CodeTable[kCopper];
  channel::QuoteTable[kLast] = channel::QuoteTable[kCopper];
  alerts_ = {MakePriceAlert(kLast + 1, 20, 0, 1), MakePriceAlert(kLast, 20, 0, 1)};
  EXPECT_TRUE(check_.CheckPriceAlerts());
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0].CodeIndex, kLast + 1);  // kept, never checked
  // SetUp clears only the slots 5 to 7, so this one has to be emptied here or the copper entry
  // would stay in the tables.
  channel::CodeTable[kLast] = {};
  channel::QuoteTable[kLast] = {};
}

TEST_F(PriceAlertCheckTest, NaNLimitNeverFires) {
  TPriceAlertItem alert = MakePriceAlert(kCopper, 20, 1, 0);
  // An exponent of all ones with extra mantissa bits is a NaN. The fall direction with a quote of
  // 65000 would otherwise be an ordinary check.
  alert.Price = {1, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F};
  alerts_ = {alert};
  EXPECT_FALSE(check_.CheckPriceAlerts());
  EXPECT_EQ(alerts_.size(), 1u);
}

// The first alert is not reached and must not stop the search. The third is met as well, since
// 1234 is below 1250, but it has to wait for the second call because one check fires one alert.
TEST_F(PriceAlertCheckTest, TickerTextAndOneAlertPerCheckInListOrder) {
  alerts_ = {MakePriceAlert(kCopper, 30, 0, 1) /* not reached: field 30 reads 0 */,
             MakePriceAlert(kCopper, 20, 0, 64000), MakePriceAlert(kIndex, 20, 1, 12.5)};
  // Taken from the table and not written out, so the test follows the field's title.
  const std::string last = channel::QuoteFieldTitles[20];

  ASSERT_TRUE(check_.CheckPriceAlerts());
  EXPECT_EQ(ticker_.text, "10:15:30 沪铜 " + last + ">=64000");
  EXPECT_TRUE(ticker_.red);
  ASSERT_EQ(alerts_.size(), 2u);
  EXPECT_EQ(alerts_[1].CodeIndex, kIndex);

  ASSERT_TRUE(check_.CheckPriceAlerts());
  // The first alert left the ticker red, so the earlier text, two blanks and a semicolon come
  // before the new message and the user does not lose an alert not yet seen.
  EXPECT_EQ(ticker_.text, "前一条  ;10:15:30 IF12 " + last + "<=12.5") << "a red ticker keeps the earlier text";
  EXPECT_EQ(alerts_.size(), 1u);
  // One refresh for each alert removed.
  EXPECT_EQ(refreshes_, 2);

  // Only the alert for field 30 is left, so there is nothing to fire.
  EXPECT_FALSE(check_.CheckPriceAlerts());
}

// Two switches have to be on together: the global voice and the user's check box. Each is tried
// alone first, and the alert still fires silently.
TEST_F(PriceAlertCheckTest, VoiceSpeaksOnlyWhenEnabledAndChecked) {
  const std::string last = channel::QuoteFieldTitles[20];
  bool checked = false;
  check_.VoiceChecked = [&] { return checked; };
  channel::VoiceEnabled = true;
  alerts_ = {MakePriceAlert(kIndex, 20, 1, 12.5)};
  check_.CheckPriceAlerts();
  EXPECT_TRUE(spoken_.empty()) << "box not checked";

  checked = true;
  channel::VoiceEnabled = false;
  // The list is filled again because the previous check used up its alert, although nothing was
  // spoken.
  alerts_ = {MakePriceAlert(kIndex, 20, 1, 12.5)};
  check_.CheckPriceAlerts();
  EXPECT_TRUE(spoken_.empty()) << "no voice";

  channel::VoiceEnabled = true;
  alerts_ = {MakePriceAlert(kIndex, 20, 1, 12.5), MakePriceAlert(kCopper, 17, 0, 1000)};
  check_.CheckPriceAlerts();
  // Two alerts need two calls.
  check_.CheckPriceAlerts();
  // The spoken limit is written with the instrument's decimals, 12.50, unlike the ticker's 12.5.
  // The name goes through the digit spacing, so IF12 is heard as IF 1 2.
  EXPECT_EQ(spoken_, (std::vector<std::string>{"警告,警告,IF 1 2," + last + "跌到,12.50",
                                               "警告,警告,沪铜," + channel::QuoteFieldTitles[17] + "涨到,1000"}));
}

}  // namespace
}  // namespace qerno::mainwin
