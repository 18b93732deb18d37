#pragma once
// Number and date texts formatted exactly as the program's files and screens show them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/date_time.h"

namespace qerno::platform {

// The shortest text that gives the value back at 15 significant digits: "1.5", "-0.01",
// "100", "1E20", "1.5E-5"; exponent form below 1E-5 and from 1E15 up. "NAN", "INF", "-INF".
std::string FloatToStr(double value);

// Delphi's FormatFloat: '0' digit, '#' optional digit, '.' decimal point, ',' thousands
// separators, "E+"/"E-" exponent, quoted literals, and up to three ';' sections
// (positive;negative;zero). An empty pattern gives FloatToStr.
std::string FormatFloat(std::string_view pattern, double value);

// printf-style with Delphi's rules for %d, %u, %x, %X, %s, %f, %e, %g, %n, %m, %p and %%,
// with width, precision, '-' and '*'. Unlike C, "%2.2f" means width 2 and 2 decimals;
// %f rounds half away from zero on the decimal value as Delphi does.
std::string Format(const char* fmt, ...);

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
