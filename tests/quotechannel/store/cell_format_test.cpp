/*
 * Checks how rows of the quote, depth and code tables become the text and colour of a cell. Most
 * tests fill one row, call FormatQuoteCell or one of the smaller helpers, and compare what comes
 * back. The tables and the layout switch MoneyToDateTimeType are globals shared by all the tests,
 * so whoever fills a row clears the tables first. Formatting is not purely reading: some calls
 * write a corrected value back to the row, and the tests hold that down too.
 */
#include "quotechannel/store/cell_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

#include "platform/delphi_format.h"

namespace qerno::channel {
namespace {

constexpr int kCode = 21;
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
// The colour handed in by the caller. Getting it back shows that the formatter left the colour
// alone.
constexpr TColor kCaller = ColorRgb(1, 2, 3);

// The tables outlive a test, so a value left in a row would change the next case that does not set
// that field itself.
void ClearTables() {
  QuoteTable.fill({});
  DepthTable.fill({});
  CodeTable.fill({});
}

// A futures contract with two decimals settled at 40.00.
void Contract(TQuoteRecord& q, TDepthRecord&, TCodeEntry& e) {
  // Prices are whole numbers scaled by this count: 4000 prints as "40.00".
  e.Decimals = 2;
  // Kinds up to 10 compare prices with the previous settlement, higher ones with the previous
  // close.
  e.Kind = 5;
  q.PrevSettle = 4000;
  // Kept apart from the settlement so that the colour tells which of the two was used: 3980 is red
  // against 3950 and green against 4000.
  q.PrevClose = 3950;
}

// Resets the layout both before and after each test, so that a layout chosen by one test cannot
// reach the next, even when it ended early.
class FormatQuoteCellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearTables();
    MoneyToDateTimeType = 0;
  }
  void TearDown() override { MoneyToDateTimeType = 0; }
};

struct CellCase {
  const char* name;
  // A plain function pointer, so a row's lambda cannot capture anything and works only on the
  // three records passed to it.
  void (*setup)(TQuoteRecord&, TDepthRecord&, TCodeEntry&);
  int fieldId;
  const char* wantText;
  // kCaller where the field has no colour of its own.
  TColor wantColor;
};

// Walks the field ids by group. Where a text shows a size without its sign, the colour or an arrow
// carries the direction: inner 300 against outer 100 and the reverse both read (300 - 100) / 400 =
// "50.00%", one red and one green. A missing value prints "-" or "→", and an id without a value
// prints "-1".
TEST_F(FormatQuoteCellTest, TextAndColourByField) {
  using Q = TQuoteRecord;
  using D = TDepthRecord;
  using E = TCodeEntry;
  // Some expected values worked out: volume 501 with open interest up 100 gives (501 + 100) / 2 =
  // 300 opened and (501 - 100) / 2 = 200 closed, halves dropped. Bids of 60 against asks of 10
  // give 50 / 70 = 71.43%. The range 41.00-39.00 is white because its middle, 4000, equals the
  // settlement, whereas 39.90-40.10 is green, following the bid and not the middle. The large rows
  // need 64 bits: 50,000,000 * 100 is already 5,000,000,000.
  const CellCase cases[] = {
      // Prices against the previous settlement (kinds up to 10).
      {"price above", [](Q& q, D& d, E& e) { Contract(q, d, e); q.Last = 4100; }, kFieldLast, "41.00", kColorRed},
      {"price below", [](Q& q, D& d, E& e) { Contract(q, d, e); q.BidPrice1 = 3990; }, kFieldBidPrice1, "39.90",
       kColorGreen},
      {"price equal", [](Q& q, D& d, E& e) { Contract(q, d, e); q.Open = 4000; }, kFieldOpen, "40.00", kColorWhite},
      {"zero price", [](Q& q, D& d, E& e) { Contract(q, d, e); }, kFieldSettle, "-", kColorGreen},
      {"kinds above 10 compare with the close",
       [](Q& q, D& d, E& e) { Contract(q, d, e); e.Kind = 11; q.Last = 3980; }, kFieldLast, "39.80", kColorRed},
      {"kind 10 still compares with the settlement",
       [](Q& q, D& d, E& e) { Contract(q, d, e); e.Kind = 10; q.Last = 3980; }, kFieldLast, "39.80", kColorGreen},
      {"high shows a last above it", [](Q& q, D& d, E& e) { Contract(q, d, e); q.High = 4000; q.Last = 4100; },
       kFieldHigh, "41.00", kColorRed},
      {"previous close is white", [](Q& q, D& d, E& e) { Contract(q, d, e); }, kFieldPrevClose, "39.50",
       kColorWhite},
      {"settlement falls back to the close", [](Q& q, D& d, E& e) { Contract(q, d, e); q.PrevSettle = 0; },
       kFieldPrevSettle, "39.50", kColorWhite},
      {"no decimals: plain price", [](Q& q, D& d, E& e) { Contract(q, d, e); e.Decimals = 0; q.Last = 4100; },
       kFieldLast, "4100", kColorRed},
      // Counts keep the caller's colour and never take decimals.
      {"volume", [](Q& q, D& d, E& e) { Contract(q, d, e); q.Volume = 1500; }, kFieldVolume, "1500", kCaller},
      {"zero count", [](Q& q, D& d, E& e) { Contract(q, d, e); }, kFieldBidVolume1, "-", kCaller},
      {"last volume", [](Q& q, D& d, E& e) { Contract(q, d, e); q.LastVolume = 65535; }, kFieldLastVolume, "65535",
       kCaller},
      {"previous open interest", [](Q& q, D& d, E& e) { Contract(q, d, e); q.PrevOpenInterest = 9; },
       kFieldPrevOpenInterest, "9", kCaller},
      {"depth volume", [](Q& q, D& d, E& e) { Contract(q, d, e); d.Ask[6].Volume = 12; }, 67, "12", kCaller},
      {"depth price", [](Q& q, D& d, E& e) { Contract(q, d, e); d.Bid[0].Price = 3970; }, 40, "39.70", kColorGreen},
      // Change and change in percent.
      {"change up", [](Q& q, D& d, E& e) { Contract(q, d, e); q.Last = 4100; }, kFieldChange, "1.00↑", kColorRed},
      {"change down", [](Q& q, D& d, E& e) { Contract(q, d, e); q.Last = 3900; }, kFieldChange, "1.00↓",
       kColorGreen},
      {"change without settlement", [](Q& q, D& d, E& e) { Contract(q, d, e); q.PrevSettle = 0; q.Last = 4100; },
       kFieldChange, "→", kColorWhite},
      {"change without a last price", [](Q& q, D& d, E& e) { Contract(q, d, e); }, kFieldChange, "→", kColorWhite},
      {"change of the full range", [](Q& q, D& d, E& e) { Contract(q, d, e); q.Last = kMax32; q.PrevSettle = 1; },
       kFieldChange, "21474836.46↑", kColorRed},
      {"percent up", [](Q& q, D& d, E& e) { Contract(q, d, e); q.Last = 4100; }, kFieldChangePercent, "▲2.50%",
       kColorRed},
      {"percent down", [](Q& q, D& d, E& e) { Contract(q, d, e); q.Last = 3900; }, kFieldChangePercent, "▼2.50%",
       kColorGreen},
      {"percent without a last price", [](Q& q, D& d, E& e) { Contract(q, d, e); }, kFieldChangePercent, "→",
       kColorGreen},
      {"percent product beyond 32 bits",
       [](Q& q, D& d, E& e) { Contract(q, d, e); q.PrevSettle = 100000000; q.Last = 150000000; },
       kFieldChangePercent, "▲50.00%", kColorRed},
      // Derived counts.
      {"turnover", [](Q& q, D& d, E& e) { Contract(q, d, e); q.Volume = 1500; q.OpenInterest = 4000; },
       kFieldTurnoverRate, "37.50%", kCaller},
      {"turnover product beyond 32 bits",
       [](Q& q, D& d, E& e) { Contract(q, d, e); q.Volume = 30000000; q.OpenInterest = 40000000; },
       kFieldTurnoverRate, "75.00%", kCaller},
      {"turnover too long", [](Q& q, D& d, E& e) { Contract(q, d, e); q.Volume = kMax32; q.OpenInterest = 1; },
       kFieldTurnoverRate, "-", kCaller},
      {"turnover without open interest", [](Q& q, D& d, E& e) { Contract(q, d, e); q.Volume = 5; },
       kFieldTurnoverRate, "-", kCaller},
      {"open interest change", [](Q& q, D& d, E& e) { Contract(q, d, e); q.OpenInterest = 800; q.PrevOpenInterest = 1000; },
       kFieldOpenInterestChange, "-200", kCaller},
      {"open interest change in 64 bits",
       [](Q& q, D& d, E& e) { Contract(q, d, e); q.OpenInterest = kMax32; q.PrevOpenInterest = -1; },
       kFieldOpenInterestChange, "2147483648", kCaller},
      {"opened today", [](Q& q, D& d, E& e) { Contract(q, d, e); q.OpenInterest = 1100; q.PrevOpenInterest = 1000; q.Volume = 501; },
       kFieldOpened, "300", kCaller},
      {"closed today", [](Q& q, D& d, E& e) { Contract(q, d, e); q.OpenInterest = 1100; q.PrevOpenInterest = 1000; q.Volume = 501; },
       kFieldClosed, "200", kCaller},
      {"opened without previous open interest", [](Q& q, D& d, E& e) { Contract(q, d, e); q.OpenInterest = 1100; q.Volume = 501; },
       kFieldOpened, "-", kCaller},
      // Book balance.
      {"bid/ask ratio", [](Q& q, D& d, E& e) { Contract(q, d, e); q.BidVolume1 = 30; q.BidVolume2 = 20; q.BidVolume3 = 10; q.AskVolume1 = 10; },
       kFieldBidAskRatio, "71.43%", kColorRed},
      {"bid/ask ratio of an empty book", [](Q& q, D& d, E& e) { Contract(q, d, e); }, kFieldBidAskRatio, "-",
       kColorWhite},
      {"bid/ask ratio of full volumes",
       [](Q& q, D& d, E& e) { Contract(q, d, e); q.BidVolume1 = q.BidVolume2 = q.BidVolume3 = kMax32; q.AskVolume1 = 1; },
       kFieldBidAskRatio, "100.00%", kColorRed},
      {"bid/ask difference", [](Q& q, D& d, E& e) { Contract(q, d, e); q.AskVolume1 = 50; }, kFieldBidAskDiff, "50",
       kColorGreen},
      {"volume ratio", [](Q& q, D& d, E& e) { Contract(q, d, e); q.InnerVolume = 300; q.OuterVolume = 100; },
       kFieldVolumeRatio, "50.00%", kColorRed},
      {"volume ratio outside ahead", [](Q& q, D& d, E& e) { Contract(q, d, e); q.InnerVolume = 100; q.OuterVolume = 300; },
       kFieldVolumeRatio, "50.00%", kColorGreen},
      {"volume ratio of full totals",
       [](Q& q, D& d, E& e) { Contract(q, d, e); q.InnerVolume = kMax32; q.OuterVolume = kMax32; },
       kFieldVolumeRatio, "0.00%", kColorWhite},
      {"volume ratio beside the smallest settlement",
       [](Q& q, D& d, E& e) { Contract(q, d, e); q.PrevSettle = kMin32; q.InnerVolume = 100; q.OuterVolume = 300; },
       kFieldVolumeRatio, "50.00%", kColorGreen},
      {"volume ratio without volume", [](Q& q, D& d, E& e) { Contract(q, d, e); }, kFieldVolumeRatio, "-",
       kColorWhite},
      // Texts of two values.
      {"price range", [](Q& q, D& d, E& e) { Contract(q, d, e); q.High = 4100; q.Low = 3900; }, kFieldPriceRange,
       "41.00-39.00", kColorWhite},
      {"price range mid in 64 bits", [](Q& q, D& d, E& e) { Contract(q, d, e); q.High = kMax32; q.Low = kMax32; },
       kFieldPriceRange, "21474836.47-21474836.47", kColorRed},
      {"bid and ask", [](Q& q, D& d, E& e) { Contract(q, d, e); q.BidPrice1 = 3990; q.AskPrice1 = 4010; },
       kFieldBidAskPrice, "39.90-40.10", kColorGreen},
      {"bid and ask volumes", [](Q& q, D& d, E& e) { Contract(q, d, e); q.BidVolume1 = 12; q.AskVolume1 = 34; },
       kFieldBidAskVolume, "12-34", kCaller},
      // Reference price.
      {"reference price", [](Q& q, D& d, E& e) { Contract(q, d, e); d.RefPrice = 4200; }, kFieldRefPrice, "42.00",
       kColorRed},
      {"change against the reference", [](Q& q, D& d, E& e) { Contract(q, d, e); d.RefPrice = 4200; q.Last = 4100; },
       kFieldRefChange, "1.00↓", kColorGreen},
      {"no reference", [](Q& q, D& d, E& e) { Contract(q, d, e); q.Last = 4100; }, kFieldRefChange, "→", kColorWhite},
      {"reference without last", [](Q& q, D& d, E& e) { Contract(q, d, e); d.RefPrice = 4200; }, kFieldRefChange, "→",
       kColorWhite},
      {"percent against the reference", [](Q& q, D& d, E& e) { Contract(q, d, e); d.RefPrice = 4000; q.Last = 3900; },
       kFieldRefChangePercent, "▼2.50%", kColorGreen},
      {"percent without reference", [](Q& q, D& d, E& e) { Contract(q, d, e); d.RefPrice = -1; q.Last = 3900; },
       kFieldRefChangePercent, "→", kColorRed},
      // Trade code: every one of its six bytes, nothing of the next field.
      {"full trade code", [](Q& q, D& d, E& e) { Contract(q, d, e); std::memcpy(e.TradeCode, "IF2612", 6); std::memcpy(e.Code, "XYZ", 3); },
       kFieldTradeCode, "IF2612", kColorYellow},
      {"short trade code", [](Q& q, D& d, E& e) { Contract(q, d, e); std::memcpy(e.TradeCode, "cu\0", 3); },
       kFieldTradeCode, "cu", kColorYellow},
      // Ids without a value: "-1", never the price text of -1.
      {"name", [](Q& q, D& d, E& e) { Contract(q, d, e); }, kFieldName, "-1", kCaller},
      {"reserved", [](Q& q, D& d, E& e) { Contract(q, d, e); }, kFieldReserved, "-1", kCaller},
      {"above 72", [](Q& q, D& d, E& e) { Contract(q, d, e); }, 73, "-1", kCaller},
      {"negative id", [](Q& q, D& d, E& e) { Contract(q, d, e); }, -4, "-1", kCaller},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A setup fills only the fields its case needs, so the others must be zero again.
    ClearTables();
    c.setup(QuoteTable[kCode], DepthTable[kCode], CodeTable[kCode]);
    // Both outputs start with known contents: an untouched colour stays kCaller, and "stale" would
    // show if the text were left alone or appended to.
    TColor color = kCaller;
    std::string text = "stale";
    FormatQuoteCell(kCode, c.fieldId, color, text);
    EXPECT_EQ(text, c.wantText);
    EXPECT_EQ(color, c.wantColor);
  }
}

// The percentages are taken from the integers; they must read exactly as the
// decimal printer gives them for the same quotient.
TEST_F(FormatQuoteCellTest, PercentagesMatchTheDecimalPrinter) {
  // A fixed seed repeats the same sequence on each run, so a failing pair can be found again.
  std::mt19937 random(7);
  // Starts at 1, since a settlement of 0 would divide by zero below and a last price of 0 prints
  // "→" instead of a percentage.
  std::uniform_int_distribution<int32_t> price(1, 20000);
  std::uniform_int_distribution<int32_t> count(0, 5000000);
  // Sets a kind that compares with the settlement. With a kind above 10 the close would be the
  // base, and the quotient below would not match.
  Contract(QuoteTable[kCode], DepthTable[kCode], CodeTable[kCode]);
  TQuoteRecord& q = QuoteTable[kCode];
  for (int i = 0; i < 20000; ++i) {
    q.PrevSettle = price(random);
    q.Last = price(random);
    q.Volume = count(random);
    // At least 1, as it is the divisor of the turnover.
    q.OpenInterest = count(random) + 1;
    TColor color = kCaller;
    std::string text;
    FormatQuoteCell(kCode, kFieldChangePercent, color, text);
    const double change = static_cast<double>(int64_t{q.Last} - q.PrevSettle) * 100.0 / q.PrevSettle;
    // The printer gives a minus sign where the cell has an arrow, so its text goes through
    // ArrowPercentText first. ASSERT ends the test at the first mismatch instead of reporting
    // thousands.
    ASSERT_EQ(text, ArrowPercentText(platform::Format("%2.2f%s", change, "%"))) << q.Last << "/" << q.PrevSettle;
    FormatQuoteCell(kCode, kFieldTurnoverRate, color, text);
    std::string printed = platform::Format("%2.2f%s", static_cast<double>(q.Volume) * 100.0 / q.OpenInterest, "%");
    // Nine characters is the longest turnover shown, as in "99999.99%". A volume of 2,500,000 on
    // an open interest of 1 would need thirteen, and the cell shows "-".
    if (printed.size() > 9) printed = "-";
    ASSERT_EQ(text, printed) << q.Volume << "/" << q.OpenInterest;
  }
  // Half a hundredth rounds away from zero; a loss that rounds to nothing has no sign.
  const std::pair<std::pair<int32_t, int32_t>, const char*> edges[] = {
      {{40001, 40000}, "▲0.00%"}, {{39999, 40000}, "▲0.00%"}, {{40002, 40000}, "▲0.01%"},
      {{39998, 40000}, "▼0.01%"}, {{8001, 8000}, "▲0.01%"},  {{1, 3}, "▼66.67%"}};
  // From 40000, one up is 0.0025% and reads 0.00, two up is exactly 0.005% and reads 0.01. One
  // down also reads "▲0.00%", since the arrow follows the rounded value and not the raw
  // difference.
  for (const auto& [prices, want] : edges) {
    q.Last = prices.first;
    q.PrevSettle = prices.second;
    TColor color = kCaller;
    std::string text;
    FormatQuoteCell(kCode, kFieldChangePercent, color, text);
    EXPECT_EQ(text, want) << prices.first << "/" << prices.second;
  }
}

// For kind 11 the change is taken from the close: 4100 - 3950 = 150, or "1.50↑". From the
// settlement of 4000 it would read "1.00↑".
TEST_F(FormatQuoteCellTest, ChangeOfHighKindsSettlesAgainstTheClose) {
  Contract(QuoteTable[kCode], DepthTable[kCode], CodeTable[kCode]);
  CodeTable[kCode].Kind = 11;
  QuoteTable[kCode].Last = 4100;
  TColor color = kCaller;
  std::string text;
  FormatQuoteCell(kCode, kFieldChange, color, text);
  EXPECT_EQ(text, "1.50↑");
  EXPECT_EQ(color, kColorRed);
  // Formatting this field also writes the close into the row's settlement, which was 4000 before
  // the call, so later readers of the row see 3950. The unary plus hands the macro a value instead
  // of a reference to the record's field.
  EXPECT_EQ(+QuoteTable[kCode].PrevSettle, 3950);
}

// The stamp counts local seconds from the start of 1900. For 12 December 2026, 20:01:42, that is
// 46,366 days * 86,400 + 72,102 = 4,006,094,502, the number layout 7 prints unchanged. The 2036
// case is 4,294,967,295, the last second 32 unsigned bits can hold.
TEST_F(FormatQuoteCellTest, UpdateTimeLayouts) {
  struct Case {
    // 0 gives date and time, 1 the date alone, 2 the time alone.
    int layout;
    uint32_t stamp;
    const char* wantText;
    TColor wantColor;
  };
  const uint32_t stamp2026 = UpdateTimeOf(2026, 12, 12, 20, 1, 42);
  const Case cases[] = {
      {0, stamp2026, "20261212-20:01:42", kColorYellow},
      {1, stamp2026, "20261212", kColorYellow},
      {2, stamp2026, "20:01:42", kColorYellow},
      {2, UpdateTimeOf(2026, 12, 12, 23, 59, 59), "23:59:59", kColorYellow},
      {2, UpdateTimeOf(2036, 2, 7, 6, 28, 15), "06:28:15", kColorYellow},
      {7, stamp2026, "4006094502", kColorYellow},
      {2, 0, "-", kColorGreen},  // never updated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wantText);
    ClearTables();
    Contract(QuoteTable[kCode], DepthTable[kCode], CodeTable[kCode]);
    DepthTable[kCode].UpdateTime = c.stamp;
    // Despite its name, this global picks the layout of the update time. The fixture sets it back
    // to 0 after the test.
    MoneyToDateTimeType = c.layout;
    TColor color = kCaller;
    std::string text;
    FormatQuoteCell(kCode, kFieldUpdateTime, color, text);
    EXPECT_EQ(text, c.wantText);
    EXPECT_EQ(color, c.wantColor);
  }
}

// 10000 is the last row, so 10001 is the first index past the tables.
TEST_F(FormatQuoteCellTest, CodeIndexOutsideTheTablesGivesAnEmptyCell) {
  for (auto& e : CodeTable) e.Decimals = 2;
  for (int code : {10001, -1, 65535}) {
    // Field 73 gives "-1" on a real row, yet the cell is empty here: the check of the code index
    // comes before the one of the field id.
    for (int field : {0, 20, 36, 68, 73}) {
      TColor color = kCaller;
      std::string text = "stale";
      FormatQuoteCell(code, field, color, text);
      EXPECT_EQ(text, "") << code << "/" << field;
      EXPECT_EQ(color, kCaller);
    }
  }
}

// The digits are padded with zeros up to the decimal point, and the sign goes ahead of the
// padding: -5 with two decimals is "-0.05". The smallest 64-bit value is included because negating
// it as a signed number would overflow.
TEST(PriceToTextTest, Decimals) {
  ClearTables();
  struct Case {
    uint8_t decimals;
    int64_t value;
    const char* want;
  };
  const Case cases[] = {
      {3, 12345, "12.345"},  {3, -12345, "-12.345"},        {3, 7, "0.007"},
      {2, 1234, "12.34"},    {2, 5, "0.05"},                 {2, -5, "-0.05"},
      {2, 0, "0.00"},        {0, -1234, "-1234"},            {6, 1, "0.000001"},
      {2, kMin32, "-21474836.48"}, {1, std::numeric_limits<int64_t>::min(), "-922337203685477580.8"},
  };
  for (const Case& c : cases) {
    CodeTable[4].Decimals = c.decimals;
    EXPECT_EQ(PriceToText(c.value, 4), c.want) << int{c.decimals} << " " << c.value;
  }
  CodeTable[4].Decimals = 9;  // out of range: reset, printed plain
  // The first call both prints without decimals and repairs the table entry, so an unusable count
  // is gone for later callers. Six decimals are still accepted above.
  EXPECT_EQ(PriceToText(1234, 4), "1234");
  EXPECT_EQ(+CodeTable[4].Decimals, 0);
  // An index outside the table gives an empty text, not the plain number.
  EXPECT_EQ(PriceToText(1234, 10001), "");
  EXPECT_EQ(PriceToText(1234, -1), "");
}

// SignedPriceText prints the size of the change and puts the direction in a trailing arrow, so -5
// becomes "0.05↓" without a minus. A change of 0 is the arrow alone, with no digits.
TEST(PriceToTextTest, SignedPriceAndPercentTexts) {
  ClearTables();
  CodeTable[4].Decimals = 2;
  EXPECT_EQ(SignedPriceText(100, 4), "1.00↑");
  EXPECT_EQ(SignedPriceText(-5, 4), "0.05↓");
  EXPECT_EQ(SignedPriceText(0, 4), "→");
  // Widened first, because the size 2,147,483,648 does not fit a signed 32-bit number.
  EXPECT_EQ(SignedPriceText(int64_t{kMin32}, 4), "21474836.48↓");

  // A lone "-" means no value and must not be taken for the sign of a negative percentage. A
  // leading minus becomes "▼", other figures get "▲" in front, and both the empty text and "→"
  // pass through.
  const std::pair<const char*, const char*> percents[] = {
      {"", ""}, {"-", "→"}, {"→", "→"}, {"-2.50%", "▼2.50%"}, {"2.50%", "▲2.50%"}, {"0.00%", "▲0.00%"}};
  for (const auto& [in, want] : percents) EXPECT_EQ(ArrowPercentText(in), want) << in;
}

TEST(CellHelpersTest, IsPriceField) {
  // Written out by hand, apart from the code under test. From 42 to 67 it takes two ids of every
  // four, the depth volumes, and leaves out the two prices before them.
  const int counts[] = {7, 8, 11, 12, 15, 16, 17, 18, 19, 23, 24, 25, 28, 29, 30, 31, 32, 33, 34, 35, 36,
                        42, 43, 46, 47, 50, 51, 54, 55, 58, 59, 62, 63, 66, 67};
  // Any id not in the list counts as a price, even -1 and 100, which lie outside the fields. A new
  // count field therefore has to be named explicitly or it will be treated as a price.
  for (int f = -1; f <= 100; ++f) {
    const bool isCount = std::find(std::begin(counts), std::end(counts), f) != std::end(counts);
    EXPECT_EQ(IsPriceField(f), !isCount) << f;
  }
}

// Colours an incoming item by its own value and not by the one in the table, which supplies only
// the price to compare with.
TEST(CellHelpersTest, UpdateItemColor) {
  ClearTables();
  QuoteTable[6].PrevSettle = 4000;
  // Set above the settlement so that the two bases give different colours: 4999 is green against
  // the reference of 5000 but would be red against 4000.
  DepthTable[6].RefPrice = 5000;
  struct Case {
    uint16_t code, field;
    int32_t value;
    TColor want;
  };
  // Plain volumes are yellow whatever their value, so they need no row and stay yellow even at
  // index 65535. A price at an index outside the tables has nothing to compare with and is white.
  // A fall is bright green here, where the quote cells use kColorGreen.
  const Case cases[] = {
      {6, kFieldLast, 4001, kColorRed},     {6, kFieldLast, 3999, kColorBrightGreen},
      {6, kFieldLast, 4000, kColorWhite},   {6, kFieldRefChange, 4999, kColorBrightGreen},
      {6, kFieldRefChangePercent, 5001, kColorRed}, {6, kFieldVolume, 1, kColorYellow},
      {6, 66, 1, kColorYellow},             {6, kFieldPrevOpenInterest, 4001, kColorRed},
      {6, kFieldBidAskVolume, 1, kColorBrightGreen}, {6, 200, 4000, kColorWhite},
      {10001, kFieldLast, 1, kColorWhite},  {65535, kFieldVolume, 1, kColorYellow},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpdateItemColor({0, c.code, c.field, c.value}), c.want) << c.code << "/" << c.field;
  }
}

// SignColor shows a fall in bright green, while CompareArrowColor uses the plain green.
// ColorToArrow knows red and white, and yellow falls to "↓" just as green does.
TEST(CellHelpersTest, SignsArrowsAndComparisons) {
  EXPECT_EQ(SignColor(1), kColorRed);
  EXPECT_EQ(SignColor(-1), kColorBrightGreen);
  EXPECT_EQ(SignColor(0), kColorWhite);
  EXPECT_EQ(ColorToArrow(kColorRed), "↑");
  EXPECT_EQ(ColorToArrow(kColorWhite), "→");
  EXPECT_EQ(ColorToArrow(kColorGreen), "↓");
  EXPECT_EQ(ColorToArrow(kColorYellow), "↓");

  // Used for two tables. In the second one, a is the last price and b is not read.
  struct Case {
    int64_t a, b;
    std::string_view arrow;
    TColor color;
  };
  const Case compares[] = {{2, 1, "↑", kColorRed}, {1, 1, "→", kColorWhite}, {1, 2, "↓", kColorGreen}};
  for (const Case& c : compares) {
    const TArrowAndColor r = CompareArrowColor(c.a, c.b);
    EXPECT_EQ(r.Arrow, c.arrow);
    EXPECT_EQ(r.Color, c.color);
  }

  ClearTables();
  const Case ticks[] = {{102, 0, "↑", kColorRed}, {101, 0, "→", kColorWhite}, {100, 0, "↓", kColorGreen}};
  // The middle of this book is 101: a last price of 102 is nearer the ask and points up, 100 is
  // nearer the bid and points down, and 101 is level.
  QuoteTable[8].BidPrice1 = 100;
  QuoteTable[8].AskPrice1 = 102;
  for (const Case& c : ticks) {
    QuoteTable[8].Last = static_cast<int32_t>(c.a);
    const TArrowAndColor r = TickDirectionArrow(8);
    EXPECT_EQ(r.Arrow, c.arrow);
    EXPECT_EQ(r.Color, c.color);
  }
  // An index outside the tables gives the level arrow and white, the same as a price in the
  // middle.
  EXPECT_EQ(TickDirectionArrow(10001).Arrow, "→");
  EXPECT_EQ(TickDirectionArrow(-1).Color, kColorWhite);

  // The results are codes and not signs: 0 for less, 1 for greater, 2 for equal. Testing the
  // result for a negative number or for zero as equality would go wrong.
  EXPECT_EQ(CompareInt3(1, 2), 0);
  EXPECT_EQ(CompareInt3(2, 1), 1);
  EXPECT_EQ(CompareInt3(2, 2), 2);
  // The first argument selects the part: 0 the whole volume, 1 none, 2 half, and another code such
  // as 5 none. The half is cut toward zero, so 7 gives 3 and -7 gives -3.
  EXPECT_EQ(VolumeShare(0, 7), 7);
  EXPECT_EQ(VolumeShare(1, 7), 0);
  EXPECT_EQ(VolumeShare(2, 7), 3);
  EXPECT_EQ(VolumeShare(2, -7), -3);
  EXPECT_EQ(VolumeShare(5, 7), 0);
}

// Unlike PriceToText, it takes the count of decimals directly, prints the plain number for a
// negative count, and answers a count above the limit with an empty text instead of resetting it.
TEST(CellHelpersTest, FormatScaledInt) {
  struct Case {
    int decimals;
    int64_t value;
    const char* want;
  };
  const Case cases[] = {
      {0, 123, "123"},  {2, 123, "1.23"}, {1, -5, "-0.5"},  {3, 5, "0.005"},  {2, 0, "0.00"},
      {2, -100, "-1.00"}, {-1, 42, "42"}, {4, std::numeric_limits<int64_t>::min(), "-922337203685477.5808"},
      // As many decimals as a 64-bit value has digits, and no more: a larger count is no
      // scale any stored value can have, and would pad the text without bound.
      {kMaxScaledDecimals, std::numeric_limits<int64_t>::max(), "0.9223372036854775807"},
      {kMaxScaledDecimals, -1, "-0.0000000000000000001"},
      {kMaxScaledDecimals + 1, 5, ""},
      {200'000'000, 5, ""},
      {std::numeric_limits<int>::max(), std::numeric_limits<int64_t>::min(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatScaledInt(c.decimals, c.value), c.want) << c.decimals << " " << c.value;
}

// Each trade is added to the entry of its price, or starts a new one. Its open interest change is
// first limited to the size of its volume, since a trade cannot shift more than it traded. The
// fourth argument divides the volume as in VolumeShare.
TEST(CellHelpersTest, AccumulatePriceVolume) {
  std::vector<TPriceVolumeEntry> list;
  AccumulatePriceVolume(list, 4000, 10, 0, 4);     // new price
  AccumulatePriceVolume(list, 4010, 6, 2, -20);    // change limited to -6
  AccumulatePriceVolume(list, 4000, 5, 1, 30);     // same price, change limited to 5
  AccumulatePriceVolume(list, 4000, 3, 2, -1);
  // Ends the test on a wrong size, because the entries are indexed next.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(+list[0].Price, 4000);
  // 4000 traded three times: volume 10 + 5 + 3 = 18, change 4 + 5 - 1 = 8, share 10 + 0 + 1 = 11.
  // The 5 is the 30 cut to its volume, and the last 1 is half of 3.
  EXPECT_EQ(+list[0].Volume, 18);
  EXPECT_EQ(+list[0].OIChange, 8);
  EXPECT_EQ(+list[0].Share, 11);
  EXPECT_EQ(+list[1].Price, 4010);
  EXPECT_EQ(+list[1].Volume, 6);
  EXPECT_EQ(+list[1].OIChange, -6);
  EXPECT_EQ(+list[1].Share, 3);

  // Sums hold at the ends of the 32-bit range instead of wrapping.
  AccumulatePriceVolume(list, 4010, kMax32, 0, kMin32);
  // The volume was 6 and the share 3, so both sums would pass the maximum. The change is first
  // limited to -2,147,483,647, and adding the earlier -6 takes it below the minimum, where it is
  // held.
  EXPECT_EQ(+list[1].Volume, kMax32);
  EXPECT_EQ(+list[1].OIChange, kMin32);
  EXPECT_EQ(+list[1].Share, kMax32);
}

}  // namespace
}  // namespace qerno::channel
