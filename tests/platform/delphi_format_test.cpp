#include "platform/delphi_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qerno::platform {
namespace {

TEST(DelphiFormat, FloatToStrShortestAtFifteenDigits) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {100, "100"},
      {-0.01, "-0.01"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {3990.5, "3990.5"},
      {123456789012345.0, "123456789012345"},
      {999999999999999.9, "1E15"},  // rounds up into a sixteenth digit
      {1e15, "1E15"},
      {1234567890123456.0, "1.23456789012346E15"},
      {1e20, "1E20"},
      {-2.5e100, "-2.5E100"},
      {0.0001, "0.0001"},
      {0.00015, "0.00015"},
      {0.00001, "1E-5"},
      {1.5e-5, "1.5E-5"},
      {-1e-10, "-1E-10"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.text;
}

TEST(DelphiFormat, PrintfStyleFormats) {
  EXPECT_EQ(Format("%2.2f%s", 1.234, "%"), "1.23%");
  EXPECT_EQ(Format("%2.2f%s", -12.345, "%"), "-12.35%");
  EXPECT_EQ(Format("%.2f", 2.675), "2.68");  // 2.67499999... in binary, 2.675 at 15 digits
  EXPECT_EQ(Format("%.2f", 0.125), "0.13");  // ties away from zero
  EXPECT_EQ(Format("%.2f", -0.125), "-0.13");
  EXPECT_EQ(Format("%.2f", -0.001), "0.00");
  EXPECT_EQ(Format("%.0f", 2.5), "3");
  EXPECT_EQ(Format("%.0f", 0.4), "0");
  EXPECT_EQ(Format("%f", 1.0), "1.00");
  EXPECT_EQ(Format("%3.1f", 99.96), "100.0");
  EXPECT_EQ(Format("%8.2f|%-8.2f|", 3.14159, 1.0), "    3.14|1.00    |");
  EXPECT_EQ(Format("%06.1f %+.1f", -2.34, 2.0), "-002.3 +2.0");
  EXPECT_EQ(Format("%.3f", 1e20), "100000000000000000000.000");
  EXPECT_EQ(Format("%.1f", std::numeric_limits<double>::quiet_NaN()), "NAN");
  EXPECT_EQ(Format("%d|%4d|%2d|%-3d|", 42, 7, 123, 5), "42|   7|123|5  |");
  EXPECT_EQ(Format("%x %X %04x", 255, 255, 10), "ff FF 000a");
  EXPECT_EQ(Format("%lld %zu %ld", 1LL << 40, size_t{7}, -3L), "1099511627776 7 -3");
  EXPECT_EQ(Format("%s|%5s|%.2s|%c%%", "中文", "ab", "xyz", 'A'), "中文|   ab|xy|A%");
  EXPECT_EQ(Format("%*d|%.*f", 4, 9, 1, 0.25), "   9|0.3");
  // Text widths count two per Chinese character, as in GBK, and never split one.
  EXPECT_EQ(Format("%-6s|%6s|%.3s|%.4s|%-3s|", "中文", "中", "中文", "中文", "中文"),
            "中文  |    中|中|中文|中文|");
  EXPECT_EQ(Format("no args"), "no args");
}

TEST(DelphiFormat, FloatToStrFixed) {
  EXPECT_EQ(FloatToStrFixed(3990.456, 2), "3990.46");
  EXPECT_EQ(FloatToStrFixed(1.005, 2), "1.01");
  EXPECT_EQ(FloatToStrFixed(-7, 0), "-7");
  EXPECT_EQ(FloatToStrFixed(0.5, 0), "1");
}

TEST(DelphiFormat, FormatFloatPatterns) {
  struct Case {
    const char* pattern;
    double value;
    const char* text;
  } cases[] = {
      {"0.00", 1.005, "1.01"},
      {"0.00", 3, "3.00"},
      {"0.##", 1.5, "1.5"},
      {"0.##", 1, "1"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0", -1234567, "-1,234,567"},
      {"#,##0", 999.5, "1,000"},
      {"00000", 42, "00042"},
      {"00", 12345, "12345"},
      {"#", 0, ""},
      {"0", -0.4, "0"},
      {"0.0;(0.0)", -1.25, "(1.3)"},
      {"0.0;-0.0;zero", 0, "zero"},
      {"0.0;-0.0;zero", 0.01, "zero"},  // rounds to zero
      {"\"$\"#,##0", 1234, "$1,234"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E-00", 0.00012, "1.20E-04"},
      {"0.0E+0", 9.96, "1.0E+1"},
      {".00", 0.5, ".50"},
      {"", 2.5, "2.5"},
      // A quote left open runs to the end of the pattern, as a literal.
      {"0.0'kg", 1.25, "1.3kg"},
      {"0;'minus", -2, "minus"},
      {"'", 7, ""},
      // Placeholders behind the exponent have no digits to show.
      {"0E+0####################", 12345, "1E+4"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.pattern, c.value), c.text) << c.pattern << " " << c.value;
}

TEST(DelphiFormat, FormatDateTimePatterns) {
  const TDateTime t = EncodeDateTime(2024, 3, 5, 9, 7, 3, 45);  // a Tuesday
  struct Case {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"yyyymmdd", "20240305"},
      {"YYYYMMDD/hh:nn:ss", "20240305-09:07:03"},  // the date separator of the settings
      {"yyyy/mm/dd HH:nn:ss", "2024-03-05 09:07:03"},
      {"yyyymmddHHnnss", "20240305090703"},
      {"hhmmss", "090703"},  // m after h is minutes
      {"DDhhnnsszzz", "05090703045"},
      {"mmddHHnnsszzz", "0305090703045"},
      {"mm-dd  HH:nn", "03-05  09:07"},
      {"d/m/yy h:n:s.z", "5-3-24 9:7:3.45"},
      {"yyy", "2024"},
      {"'mm' \"dd\"dd", "mm dd05"},
      {"ddd dddd", "星期二 星期二"},
      {"mmm", "三月"},
      {"ddddd", "2024-3-5"},
      {"c", "2024-3-5 9:07:03"},
      {"hh:nn am/pm", "09:07 am"},
      {"yy'  -unterminated", "24  -unterminated"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, t), c.text) << c.pattern;

  EXPECT_EQ(FormatDateTime("c", EncodeDate(2024, 3, 5)), "2024-3-5");
  EXPECT_EQ(FormatDateTime("h:nn AM/PM", EncodeTime(21, 5, 0, 0)), "9:05 PM");
  EXPECT_EQ(FormatDateTime("h a/p", EncodeTime(0, 30, 0, 0)), "12 a");
  EXPECT_EQ(FormatDateTime("h ampm", EncodeTime(13, 0, 0, 0)), "1 下午");
  EXPECT_EQ(FormatDateTime("ampm h", EncodeTime(13, 0, 0, 0)), "下午 13");  // only a later marker counts

  EXPECT_EQ(DateToStr(t), "2024-3-5");
  EXPECT_EQ(TimeToStr(t), "9:07:03");
  EXPECT_EQ(DateTimeToStr(t), "2024-3-5 9:07:03");

  FormatSettings slash;
  slash.dateSeparator = '/';
  slash.timeSeparator = '.';
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", t, slash), "2024/03/05 09.07");
}

TEST(DelphiFormat, RoundIsBankers) {
  struct Case {
    double value;
    int64_t rounded;
  } cases[] = {{0.5, 0},  {1.5, 2},   {2.5, 2},     {3.5, 4},   {-0.5, 0},
               {-1.5, -2}, {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-7.6, -8}};
  for (const auto& c : cases) EXPECT_EQ(DelphiRound(c.value), c.rounded) << c.value;
  EXPECT_EQ(DelphiRound(1e30), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(DelphiRound(-1e30), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(DelphiRound(std::nan("")), 0);
  EXPECT_EQ(DelphiTrunc(-2.9), -2);
}

TEST(DelphiFormat, IntegerTexts) {
  EXPECT_EQ(IntToStr(-9223372036854775807LL - 1), "-9223372036854775808");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(-1, 8), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(StrToIntDef(" 12 ", 0), 12);
  EXPECT_EQ(StrToIntDef("-$10", 0), -16);
  EXPECT_EQ(TryStrToInt64("9223372036854775807"), 9223372036854775807LL);
  EXPECT_FALSE(TryStrToInt64("9223372036854775808").has_value());
  EXPECT_EQ(TryStrToInt64("-9223372036854775808"), -9223372036854775807LL - 1);
}

TEST(DelphiFormat, StrToFloat) {
  struct Case {
    const char* text;
    double value;  // with default -1
  } cases[] = {{"1.5", 1.5}, {" -2.5e3 ", -2500}, {"+.5", 0.5}, {"5.", 5}, {"1E-2", 0.01},
               {"1,5", -1},  {"", -1},          {".", -1},    {"1e", -1}, {"inf", -1},
               {"nan", -1},  {"0x10", -1},      {"1e999", -1}, {"1.2.3", -1}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(StrToFloatDef(c.text, -1), c.value) << c.text;
}

}  // namespace
}  // namespace qerno::platform
