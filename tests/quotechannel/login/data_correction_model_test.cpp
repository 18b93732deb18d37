/*
 * Follows a correction from end to end: LoadBar turns the bar under the chart cursor into a form
 * of texts, a test edits some of them, and Apply converts them and writes the bar back into
 * ChartBars. The model takes instrument, period and cursor from globals, so the fixture sets these
 * before each test and clears the bars, cursor and instrument index afterwards. The form's kind
 * decides how its time text is read, as a date for day bars or as month-day-time for minute bars.
 * A refused field must leave the bar as it was.
 */
#include "quotechannel/login/data_correction_model.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::channel {
namespace {

// The result counts the smallest decimal step, so "12.3" with 2 decimals gives 1230. Surplus
// decimals are refused, not rounded, and so is a result outside int32_t. "-21474836.48" must still
// pass although its positive twin fails, since the negative range reaches one further.
TEST(ParsePriceText, ScalesByTheInstrumentsDecimals) {
  struct Case {
    const char* text;
    int decimals;
    std::optional<int32_t> value;
  } cases[] = {
      {"12.34", 2, 1234},   {"12.3", 2, 1230},  {"12", 2, 1200},     {" -0.05 ", 2, -5},
      {"3500", 0, 3500},    {".5", 1, 5},       {"12.345", 2, {}},   {"12.3.4", 2, {}},
      {"12a", 2, {}},       {"", 2, {}},        {"-", 2, {}},        {".", 2, {}},
      {"21474836.47", 2, INT32_MAX},            {"21474836.48", 2, {}},
      {"-21474836.48", 2, INT32_MIN},           {"1e3", 0, {}},      {"1,000", 0, {}},
      {"99999999999999999999", 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParsePriceText(c.text, c.decimals), c.value) << c.text;
}

class DataCorrectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&CodeTable[3], 0, sizeof(TCodeEntry));
    platform::StoreFixedField(CodeTable[3].Code, sizeof(CodeTable[3].Code), "rb2405");
    platform::StoreFixedField(CodeTable[3].Name, sizeof(CodeTable[3].Name), platform::Utf8ToGbk("螺纹钢"), true);
    CodeTable[3].Decimals = 2;
    CodeCount = 10;
    CurrentCodeIndex = 3;
    // Set for each test because the minute tests change it and TearDown does not put it back.
    CurrentPeriodKind = 5;
    // Prices are in hundredths, matching Decimals = 2. The bar holds open interest (1100) ahead of
    // volume (300), while the form lists the volume first.
    SetChartBars({{20240104, 350000, 351000, 349000, 350500, 1000, 200, 3000, 7, 0},
                  {20240105, 350500, 352000, 350000, 351500, 1100, 300, 4000, 8, 0}});
    ChartCursorBar = 1;
  }
  void TearDown() override {
    SetChartBars({});
    ChartCursorBar = -1;
    CurrentCodeIndex = -1;
  }

  TDataCorrectModel model_;
};

TEST_F(DataCorrectionTest, LoadsTheCursorBarWithPriceTexts) {
  const auto form = model_.LoadBar();
  ASSERT_TRUE(form.has_value());
  EXPECT_EQ(form->code, "rb2405");
  EXPECT_EQ(form->kind, kDataCorrectDayKind);
  const std::array<std::string, kCorrectFieldCount> expected = {"20240105", "3505.00", "3520.00", "3500.00",
                                                                "3515.00",  "300",     "1100",    "4000", "8"};
  EXPECT_EQ(form->fields, expected);
  EXPECT_EQ(model_.Caption(), "螺纹钢[数据修正]");

  // Two bars are loaded, so 2 is the first index past the end. The last case has a valid cursor
  // again but no instrument, which alone is enough for an empty result.
  ChartCursorBar = 2;
  EXPECT_FALSE(model_.LoadBar().has_value());
  ChartCursorBar = -1;
  EXPECT_FALSE(model_.LoadBar().has_value());
  ChartCursorBar = 1;
  CurrentCodeIndex = -1;
  EXPECT_FALSE(model_.LoadBar().has_value());
}

TEST_F(DataCorrectionTest, AppliesTheEditedBarInMemory) {
  auto form = *model_.LoadBar();
  form.fields[kCorrectTime] = "20240105收盘";  // a date followed by other characters
  form.fields[kCorrectHighPrice] = "3530.5";
  form.fields[kCorrectAccVol] = "450";
  const auto result = model_.Apply(form);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.message, "数据修改成功");
  EXPECT_EQ(result.field, kCorrectTime);
  const TBarRecord& bar = ChartBars[1];
  EXPECT_EQ(bar.TimeKey, 20240105);
  EXPECT_EQ(bar.OpenPrice, 350500);
  // "3530.5" is scaled by the instrument's two decimals: 3530.50 becomes 353050.
  EXPECT_EQ(bar.HighPrice, 353050);
  EXPECT_EQ(bar.BarVolume, 450);
  EXPECT_EQ(bar.BarOpenInterest, 1100);
  EXPECT_EQ(bar.BarAmount, 4000);
  EXPECT_EQ(bar.SettlePrice, 8);
  EXPECT_EQ(bar.Reserved, 0);
  EXPECT_EQ(ChartBars[0].TimeKey, 20240104);  // other bars untouched
}

TEST_F(DataCorrectionTest, MinuteBarsUseTheMonthDayTimeText) {
  CurrentPeriodKind = kMinutePeriodKind;
  // This key is in month-day-time form, so the edited time must be stored in that form too.
  ChartBars[1].TimeKey = ParseMonthDayTime("1-5-09:31");
  auto form = *model_.LoadBar();
  EXPECT_EQ(form.kind, kDataCorrectMinuteKind);
  EXPECT_EQ(form.fields[kCorrectTime], MonthDayTimeToText(ChartBars[1].TimeKey));
  form.fields[kCorrectTime] = "1-5-10:15";
  EXPECT_TRUE(model_.Apply(form).ok);
  EXPECT_EQ(ChartBars[1].TimeKey, ParseMonthDayTime("1-5-10:15"));
}

// Minute bars of the site come keyed by packed date-times: the dialog shows the time such
// a key stands for, and the corrected bar keeps the form (and the year) of the key it
// replaces, so that it still sorts and reads among its neighbours.
TEST_F(DataCorrectionTest, MinuteBarsWithPackedKeysKeepTheirForm) {
  CurrentPeriodKind = kMinutePeriodKind;
  // Packs from the top bits down: years since 1980, month (fixed at 12), day, hour, minute, and
  // the seconds halved into the lowest five bits, so 14 seconds are kept as 7.
  const auto dos = [](int day, int hour, int minute, int second) {
    return static_cast<int32_t>(static_cast<uint32_t>(2026 - 1980) << 25 | 12u << 21 | static_cast<uint32_t>(day) << 16 |
                                static_cast<uint32_t>(hour) << 11 | static_cast<uint32_t>(minute) << 5 |
                                static_cast<uint32_t>(second / 2));
  };
  // Dropping the five seconds bits makes the minute the lowest unit: compact(9, 11, 25) is
  // compact(9, 11, 20) + 5.
  const auto compact = [&](int day, int hour, int minute) {
    return static_cast<int32_t>(static_cast<uint32_t>(dos(day, hour, minute, 0)) >> 5);
  };
  // The typed text has neither year nor seconds: the year must come from the old key, and in the
  // DOS case the 14 seconds become 0. The key 13450000 holds no time, so it shows as an empty text
  // and is replaced by a plain month-day-time key.
  struct Case {
    const char* name;
    int32_t key;
    const char* shown;
    const char* typed;
    int32_t stored;
  } cases[] = {
      {"compact", compact(9, 11, 20), "12-9-11:20", "12-9-11:25", compact(9, 11, 25)},
      // Month-day-time texts count the night after midnight to the evening's day.
      {"compact after midnight", compact(10, 1, 30), "12-9-01:30", "12-9-01:35", compact(10, 1, 35)},
      {"DOS date-time", dos(9, 11, 20, 14), "12-9-11:20", "12-8-21:05", dos(8, 21, 5, 0)},
      {"no time at all", 13450000, "", "1-5-10:15", ParseMonthDayTime("1-5-10:15")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChartBars[1].TimeKey = c.key;
    auto form = *model_.LoadBar();
    EXPECT_EQ(form.fields[kCorrectTime], c.shown);
    form.fields[kCorrectTime] = c.typed;
    EXPECT_TRUE(model_.Apply(form).ok);
    EXPECT_EQ(ChartBars[1].TimeKey, c.stored);
  }
  // A day the year of the key has not: refused, the bar kept.
  ChartBars[1].TimeKey = compact(9, 11, 20);
  auto form = *model_.LoadBar();
  form.fields[kCorrectTime] = "2-29-10:00";  // 2026 is no leap year
  const auto result = model_.Apply(form);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.field, kCorrectTime);
  EXPECT_EQ(ChartBars[1].TimeKey, compact(9, 11, 20));
}

TEST_F(DataCorrectionTest, RefusesFieldsThatDoNotConvertAndKeepsTheBar) {
  const TBarRecord before = ChartBars[1];
  struct Case {
    int kind;
    int field;
    const char* text;
  } cases[] = {
      {kDataCorrectDayKind, kCorrectTime, "abc"},
      {kDataCorrectDayKind, kCorrectTime, ""},
      {kDataCorrectDayKind, kCorrectTime, "0"},
      {kDataCorrectMinuteKind, kCorrectTime, "20240105"},  // not a month-day-time
      {kDataCorrectMinuteKind, kCorrectTime, "13-5-10:15"},
      {kDataCorrectDayKind, kCorrectOpenPrice, "3505.001"},  // more decimals than the instrument
      {kDataCorrectDayKind, kCorrectLowPrice, "x"},
      {kDataCorrectDayKind, kCorrectAccVol, "1.5"},
      {kDataCorrectDayKind, kCorrectHoldVol, "3000000000"},
      {kDataCorrectDayKind, kCorrectMoney, "12 34"},
      {kDataCorrectDayKind, kCorrectAvPrice, "35.05"},  // 均价 stays a whole number
      {kDataCorrectDayKind, kCorrectAccVol, "+-5"},      // one sign at most
      {kDataCorrectDayKind, kCorrectHoldVol, "++5"},
      {kDataCorrectDayKind, kCorrectMoney, "+"},
  };
  for (const auto& c : cases) {
    // Each case starts from a freshly loaded form and spoils one field, so result.field has only
    // that one to name.
    auto form = *model_.LoadBar();
    if (c.kind == kDataCorrectMinuteKind) form.fields[kCorrectTime] = "1-5-10:15";
    form.kind = c.kind;
    form.fields[c.field] = c.text;
    const auto result = model_.Apply(form);
    EXPECT_FALSE(result.ok) << c.text;
    EXPECT_EQ(result.field, c.field) << c.text;
    EXPECT_FALSE(result.message.empty());
    EXPECT_TRUE(SameBarFields(ChartBars[1], before)) << c.text;
  }
  auto form = *model_.LoadBar();
  // -1 is neither the day nor the minute kind. The fields are all valid here, so the kind alone
  // causes the refusal.
  form.kind = -1;
  EXPECT_FALSE(model_.Apply(form).ok);
}

}  // namespace
}  // namespace qerno::channel
