#pragma once
// Number and date texts formatted exactly as the program's files and screens show them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/date_time.h"

namespace qerno::platform {

// The value rounded to 15 significant digits, trailing zeros dropped: "1.5", "-0.01",
// "100", "1E20", "1.5E-5". Exponent form for magnitudes from 1E15 up and below 0.0001.
// NaN and infinities give "NAN", "INF", "-INF".
std::string FloatToStr(double value);

// Delphi's FormatFloat: '0' digit, '#' optional digit, '.' decimal point, ',' thousands
// separators, "E+"/"E-" exponent, quoted literals, and up to three ';' sections
// (positive;negative;zero). An empty pattern gives FloatToStr.
std::string FormatFloat(std::string_view pattern, double value);

// printf-style: flags, width, precision, '*' and the argument types as in C (the compiler
// checks them), so "%2.2f" is width 2 and 2 decimals. %s takes UTF-8 text; its width and
// precision count as the program's GBK text does, one per ASCII character and two per
// other character, so columns line up as they did, and no character is split.
// %f differs as Delphi's does: the value is first taken to 15 significant digits, then
// rounded half away from zero, so Format("%.2f", 2.675) is "2.68" and Format("%.2f", 0.125)
// is "0.13"; without a precision it gives 2 decimals, and a value that rounds to zero has
// no minus sign.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Delphi's FloatToStrF in fixed form: 15 significant digits, then digits decimals.
std::string FloatToStrFixed(double value, int digits);

// The locale texts that date formatting uses; the defaults are those of a simplified
// Chinese desktop. Set once at start-up (not guarded for concurrent change).
struct FormatSettings {
  char dateSeparator = '-';
  char timeSeparator = ':';
  std::string shortDateFormat = "yyyy-m-d";
  std::string longDateFormat = "yyyy'年'm'月'd'日'";
  std::string shortTimeFormat = "h:nn";
  std::string longTimeFormat = "h:nn:ss";
  std::string shortDayNames[7];   // Sunday first
  std::string longDayNames[7];
  std::string shortMonthNames[12];
  std::string longMonthNames[12];
  std::string timeAmString;
  std::string timePmString;
  FormatSettings();
};
FormatSettings& DefaultFormatSettings();

// Delphi's FormatDateTime: y/yy/yyyy, m/mm/mmm/mmmm, d/dd/ddd/dddd, ddddd (short date),
// dddddd (long date), h/hh, n/nn, s/ss, z/zzz, c (short date and long time), t/tt (short /
// long time), am/pm and a/p, "/" the date separator, ":" the time separator, '...' and
// "..." literals; m or mm right after h/hh is minutes. Letters are case-insensitive.
std::string FormatDateTime(std::string_view pattern, TDateTime value);
std::string FormatDateTime(std::string_view pattern, TDateTime value,
                           const FormatSettings& settings);

// The locale's short date ("ddddd"), long time ("tt") and both ("c").
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value);

// Round half to even, as Delphi's Round. Values beyond the int64 range saturate.
int64_t DelphiRound(double value);
// Truncates toward zero; saturates.
int64_t DelphiTrunc(double value);

std::string IntToStr(int64_t value);
std::string IntToHex(int64_t value, int digits);
// Decimal with optional sign and surrounding blanks, or hex after '$' / "0x"; def when the
// text is not a number or out of 32-bit range.
int StrToIntDef(std::string_view text, int def);
std::optional<int64_t> TryStrToInt64(std::string_view text);
// A decimal number with '.' separator and optional exponent; def when not one.
double StrToFloatDef(std::string_view text, double def);
std::optional<double> TryStrToFloat(std::string_view text);

}  // namespace qerno::platform
