/*
 * Turns numbers and dates into text and parses numbers back. Fixed and pattern output both go
 * through one decimal digit string: a double is taken to 15 significant digits, rounded as text,
 * then split into whole and fraction digits, so ties are judged on decimal digits and not on
 * binary fractions. The printf-style formatter sends %f down that path, pads %s by display width,
 * and hands the other known conversions to snprintf one argument at a time. Date patterns are
 * expanded token by token, recursing when a token stands for another format held in the settings.
 * The parsers check the whole text and report failure through an empty optional or the caller's
 * default.
 */
#include "platform/delphi_format.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <charconv>
#include <limits>
#include <vector>

#include "platform/warnings.h"

namespace qerno::platform {
namespace {

// A non-negative decimal 0.d1d2d3... x 10^exponent; no digits means zero.
struct Decimal {
  // After Normalize there is no trailing zero, so an empty string is the single form of zero and
  // IsZero needs no scan.
  std::string digits;
  // Position of the decimal point counted from the left of digits: 1200 is "12" with 4, 1.5 is
  // "15" with 1, and 0.05 is "5" with -1.
  int exponent = 0;

  bool IsZero() const { return digits.empty(); }
  // Any index outside the stored digits reads as '0'. That supplies both the zeros between the
  // point and the first digit of a small value and the zeros dropped from the end of a large one,
  // so callers need no range checks.
  char At(int i) const {
    return i >= 0 && i < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(i)] : '0';
  }
  // Has to run after each change to digits, because rounding can leave trailing zeros or nothing
  // at all. Zero gets exponent 0 so that IntegerDigits yields no digits for it.
  void Normalize() {
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    if (digits.empty()) exponent = 0;
  }
};

// The magnitude of value at `precision` significant digits (correctly rounded from binary).
Decimal ToDecimal(double value, int precision = 15) {
  Decimal d;
  value = std::fabs(value);
  // NaN and infinity come back as zero here, so callers have to deal with them first, as
  // FixedText, FloatToStr and FormatFloat do.
  if (value == 0 || !std::isfinite(value)) return d;
  char buffer[64];
  // %e prints one digit before the point, so precision - 1 decimals give `precision` significant
  // digits.
  std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, value);
  const char* e = std::strchr(buffer, 'e');
  if (e == nullptr) return d;
  for (const char* p = buffer; p < e; ++p) {
    // Taking only the digits skips the decimal point whatever character the C locale uses for it.
    if (*p >= '0' && *p <= '9') d.digits += *p;
  }
  // The printed form is d.ddd and the stored form is 0.dddd, hence the extra 1: 1.5 prints with
  // exponent +00 and is stored as "15" with exponent 1.
  d.exponent = std::atoi(e + 1) + 1;
  d.Normalize();
  return d;
}

// Rounds half away from zero to `decimals` digits after the point.
void RoundDecimal(Decimal& d, int decimals) {
  // Number of stored digits that survive: the whole places plus the wanted decimals. For 9.995
  // ("9995", exponent 1) at 2 decimals it is 3.
  int keep = d.exponent + decimals;
  if (d.IsZero() || keep >= static_cast<int>(d.digits.size())) return;
  // The first dropped place lies left of the first stored digit, so it is a zero and the value
  // rounds to zero: 0.004 at 1 decimal gives -1.
  if (keep < 0) {
    d.digits.clear();
    d.Normalize();
    return;
  }
  // Only the first dropped digit decides. With keep at 0 this is the leading digit, so 0.5 at 0
  // decimals becomes 1 while 0.4 becomes an empty string, which is zero.
  bool up = d.digits[static_cast<size_t>(keep)] >= '5';
  d.digits.resize(static_cast<size_t>(keep));
  if (up) {
    // Carries through the nines. 9.995 at 2 decimals keeps "999", which turns into "000" and runs
    // off the left end.
    int i = keep - 1;
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') {
      d.digits[static_cast<size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++d.digits[static_cast<size_t>(i)];
    } else {
      // The carry left the number, so it gains a leading digit and the point moves with it: "000"
      // becomes "1000" with exponent 2, which is 10.00, and Normalize then trims it to "1".
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  d.Normalize();
}

// Runs to the exponent and not to the stored length, so "12" with exponent 4 gives "1200".
std::string IntegerDigits(const Decimal& d) {
  std::string s;
  for (int i = 0; i < d.exponent; ++i) s += d.At(i);
  return s;  // empty for a value below 1
}

// Starts at the point, which may lie before the first stored digit: for 0.05 (exponent -1) the
// indexes are -1 and 0, giving "05".
std::string FractionDigits(const Decimal& d, int count) {
  std::string s;
  for (int j = 0; j < count; ++j) s += d.At(d.exponent + j);
  return s;
}

std::string FixedText(double value, int decimals) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // A request outside 0..18 is clamped, not refused. Places beyond the 15 significant digits come
  // out as zeros.
  if (decimals < 0) decimals = 0;
  if (decimals > 18) decimals = 18;
  Decimal d = ToDecimal(value);
  RoundDecimal(d, decimals);
  std::string out;
  // Tested after RoundDecimal, because only then is it known that a value such as -0.004 at 2
  // decimals has become zero and must not show a minus.
  if (!d.IsZero() && value < 0) out += '-';
  std::string whole = IntegerDigits(d);
  out += whole.empty() ? "0" : whole;
  if (decimals > 0) {
    out += '.';
    out += FractionDigits(d, decimals);
  }
  return out;
}

// Pads to a width in bytes and does not truncate; a width of zero or below means no padding. Left
// alignment wins over zero filling.
void AppendPadded(std::string& out, std::string_view text, int width, bool left, bool zeros) {
  size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  if (text.size() >= w) {
    out += text;
    return;
  }
  size_t pad = w - text.size();
  if (left) {
    out += text;
    out.append(pad, ' ');
  } else if (zeros) {
    // Zero filling goes between the sign and the digits, so "-5" at width 4 becomes "-005" and not
    // "00-5".
    size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    out += text.substr(0, sign);
    out.append(pad, '0');
    out += text.substr(sign);
  } else {
    out.append(pad, ' ');
    out += text;
  }
}

// Length of the UTF-8 sequence starting with byte c (1 for a stray byte).
size_t SequenceLength(unsigned char c) {
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

// The width of text as the program's GBK strings count it: one byte per ASCII character,
// two per other character.
size_t TextWidth(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    size_t n = SequenceLength(static_cast<unsigned char>(text[i]));
    width += n == 1 ? 1 : 2;
    i += n;
  }
  return width;
}

// The longest prefix of whole characters whose width is at most max.
std::string_view CutToWidth(std::string_view text, size_t max) {
  size_t width = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t n = SequenceLength(static_cast<unsigned char>(text[i]));
    size_t w = n == 1 ? 1 : 2;
    // Stops before a character that would pass max or whose bytes run past the end of the text, so
    // the cut does not fall inside a sequence. With max 3, two Chinese characters are cut to one,
    // because the second would need width 4.
    if (width + w > max || i + n > text.size()) break;
    width += w;
    i += n;
  }
  return text.substr(0, i);
}

// Accepts only digits of the base from start to end. On failure value may hold a partial result,
// so it counts only when this returns true.
bool ParseUnsigned(std::string_view digits, int base, uint64_t limit, uint64_t& value) {
  if (digits.empty()) return false;
  value = 0;
  for (char c : digits) {
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      return false;
    }
    // Tests before multiplying, so the product cannot wrap. With limit 2147483647, the prefix
    // 214748364 may take a last digit 7 but not 8, since (limit - 8) / 10 is 214748363.
    if (value > (limit - static_cast<uint64_t>(v)) / static_cast<uint64_t>(base)) return false;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(v);
  }
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Delphi's Val for integers: sign, then decimal digits or hex digits after '$', 'x' or "0x".
// Hex may use all `bits` bits (so "$FFFFFFFF" is -1 for 32 bits); decimal must be in range.
std::optional<int64_t> ParseDelphiInt(std::string_view text, int bits) {
  text = TrimBlanks(text);
  bool negative = false;
  // One sign at most, and it stands before the hex prefix: "-$10" is -16, while "$-10" fails
  // because '-' is not a digit.
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X')) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint64_t magnitude = 0;
  const uint64_t maxSigned = bits == 64 ? uint64_t{INT64_MAX} : uint64_t{INT32_MAX};
  if (base == 16) {
    const uint64_t maxBits = bits == 64 ? UINT64_MAX : uint64_t{UINT32_MAX};
    if (!ParseUnsigned(text, 16, maxBits, magnitude)) return std::nullopt;
    // For 32 bits the value goes through int32_t so that bit 31 is extended as the sign; a direct
    // widening would turn "$FFFFFFFF" into 4294967295.
    int64_t v = bits == 64 ? static_cast<int64_t>(magnitude)
                           : static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(magnitude)));
    // Negating in unsigned arithmetic keeps the smallest int64 value defined, where a signed
    // negation would overflow.
    return negative ? static_cast<int64_t>(0ULL - static_cast<uint64_t>(v)) : v;
  }
  // The negative range reaches one further than the positive one, so "-2147483648" is accepted for
  // 32 bits and "2147483648" is not.
  if (!ParseUnsigned(text, 10, maxSigned + (negative ? 1 : 0), magnitude)) return std::nullopt;
  return negative ? static_cast<int64_t>(0ULL - magnitude) : static_cast<int64_t>(magnitude);
}

}  // namespace

std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  Decimal d = ToDecimal(value);
  if (d.IsZero()) return "0";
  std::string out = value < 0 ? "-" : "";
  // The stored exponent is one above the scientific one: 1E15 has 16 and switches to exponent
  // form, while 0.0001 has -3 and is still written out.
  if (d.exponent > 15 || d.exponent < -3) {
    out += d.digits[0];
    if (d.digits.size() > 1) {
      out += '.';
      out += d.digits.substr(1);
    }
    out += 'E';
    // Back from the 0.ddd form to the printed d.ddd form.
    out += std::to_string(d.exponent - 1);
    return out;
  }
  std::string whole = IntegerDigits(d);
  out += whole.empty() ? "0" : whole;
  // Places needed to show each stored digit and no more: 1.25 has 3 - 1 = 2, 0.01 has 1 + 1 = 2,
  // and 1200 has 2 - 4 = -2, so no point is written.
  int fraction = static_cast<int>(d.digits.size()) - d.exponent;
  if (fraction > 0) {
    out += '.';
    out += FractionDigits(d, fraction);
  }
  return out;
}

std::string FloatToStrFixed(double value, int digits) { return FixedText(value, digits); }

std::string FormatFloat(std::string_view pattern, double value) {
  if (pattern.empty() || !std::isfinite(value)) return FloatToStr(value);

  // Up to three sections, split at ';' outside quotes.
  std::vector<std::string_view> sections;
  {
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i <= pattern.size(); ++i) {
      // The end of the pattern acts as a final ';', so a non-empty pattern yields at least one
      // section and sections[0] below exists.
      const bool atEnd = i == pattern.size();
      char c = atEnd ? ';' : pattern[i];
      // A quote left open ends with the pattern, so the last section is never lost.
      if (quote && !atEnd) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '"' || c == '\'') {
        // Semicolons inside either kind of quote are literal text and do not split.
        quote = c;
      } else if (c == ';' && sections.size() < 3) {
        // Once three sections are stored, whatever follows the third ';' is ignored.
        sections.push_back(pattern.substr(start, i - start));
        start = i + 1;
      }
    }
  }

  // Formats one section in two passes, since the digits cannot be placed before the number of
  // places is known. The returned flag says whether the value became zero at this section's
  // precision, which the caller uses to choose the zero section.
  auto render = [](std::string_view section, double magnitude, bool withSign) {
    // First pass: the shape of the number.
    int intPlaces = 0, firstIntZero = -1, fracPlaces = 0, lastFracZero = -1, expDigits = 0;
    bool thousands = false, seenPoint = false, scientific = false;
    char quote = 0;
    for (size_t i = 0; i < section.size(); ++i) {
      char c = section[i];
      if (quote) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '"' || c == '\'') {
        quote = c;
      } else if ((c == 'E' || c == 'e') && i + 1 < section.size() &&
                 (section[i + 1] == '+' || section[i + 1] == '-') && !scientific) {
        scientific = true;
        i += 2;
        while (i < section.size() && section[i] == '0') {
          ++expDigits;
          ++i;
        }
        // The inner loop stopped on the first character after the exponent zeros; stepping back
        // lets the outer loop's increment land on it.
        --i;
      } else if (scientific) {
        continue;
      } else if (c == '0' || c == '#') {
        if (seenPoint) {
          // Remembers the last mandatory place. All places up to it are kept, so "0.#0" shows two
          // decimals even though the first is a '#'.
          if (c == '0') lastFracZero = fracPlaces;
          ++fracPlaces;
        } else {
          if (c == '0' && firstIntZero < 0) firstIntZero = intPlaces;
          ++intPlaces;
        }
      } else if (c == '.' && !seenPoint) {
        seenPoint = true;
      } else if (c == ',' && !seenPoint) {
        thousands = true;
      }
    }
    // Every place from the first '0' to the point is mandatory: "#,##0" has 4 places with the
    // first '0' at index 3, so at least one digit, and "0##" needs three.
    int minInt = firstIntZero < 0 ? 0 : intPlaces - firstIntZero;
    int minFrac = lastFracZero + 1;

    Decimal d = ToDecimal(magnitude);
    int exponent = 0;
    if (scientific && !d.IsZero()) {
      int lead = intPlaces > 0 ? intPlaces : 1;
      // Shifts the point so that as many whole digits show as there are places. 12345 with
      // "0.00E+00" has exponent 5 and lead 1, so it becomes 1.2345 with a printed exponent of 4.
      exponent = d.exponent - lead;
      d.exponent = lead;
      RoundDecimal(d, fracPlaces);
      // 9.996 with two decimals rounds to 10.00, which is brought back to 1.00 with the exponent
      // raised by one.
      if (d.exponent > lead) {  // rounding carried into a new digit
        d.exponent = lead;
        ++exponent;
      }
    } else {
      RoundDecimal(d, fracPlaces);
    }
    std::string whole = IntegerDigits(d);
    while (static_cast<int>(whole.size()) < minInt) whole.insert(whole.begin(), '0');
    std::string fraction = FractionDigits(d, fracPlaces);
    while (static_cast<int>(fraction.size()) > minFrac && fraction.back() == '0') fraction.pop_back();
    // Decided after rounding, so a negative value that shows as zero gets no minus.
    bool sign = withSign && !d.IsZero();

    // Second pass: the text, digits in the places of their placeholders.
    std::string out;
    int intIndex = 0, fracIndex = 0;
    bool pointDone = false, expDone = false;
    const int n = static_cast<int>(whole.size());
    auto emitDigit = [&](int idx) {
      out += whole[static_cast<size_t>(idx)];
      int rest = n - 1 - idx;
      // Grouping counts the digits still to come and not the pattern positions, so one ','
      // anywhere before the point groups the whole number: 1234567 gets commas after digits 1 and
      // 4.
      if (thousands && rest > 0 && rest % 3 == 0) out += ',';
    };
    auto emitLeading = [&]() {
      if (sign) out += '-';
      // Writes the digits that have no placeholder of their own. 1234567 with "#,##0" has 7 digits
      // for 4 places, so the first three go out ahead of the first placeholder and nothing is
      // lost.
      for (int idx = 0; idx < n - intPlaces; ++idx) emitDigit(idx);
    };
    quote = 0;
    for (size_t i = 0; i < section.size(); ++i) {
      char c = section[i];
      if (quote) {
        if (c == quote) {
          quote = 0;
        } else {
          out += c;
        }
        continue;
      }
      if (c == '"' || c == '\'') {
        quote = c;
      } else if ((c == 'E' || c == 'e') && i + 1 < section.size() &&
                 (section[i + 1] == '+' || section[i + 1] == '-') && !expDone) {
        expDone = true;
        out += c;
        if (exponent < 0) {
          out += '-';
        } else if (section[i + 1] == '+') {
          out += '+';
        }
        std::string e = std::to_string(exponent < 0 ? -exponent : exponent);
        while (static_cast<int>(e.size()) < expDigits) e.insert(e.begin(), '0');
        out += e;
        // Skips the sign and the counted zeros; the loop's own increment covers the letter. The
        // zeros would otherwise be taken as digit places.
        i += 1 + static_cast<size_t>(expDigits);
      } else if ((c == '0' || c == '#') && !pointDone) {
        if (intIndex == 0) emitLeading();
        // Aligns digits to the right of the places. With 5 and "#,##0" the first three indexes are
        // negative, so those '#' write nothing and the last place takes the digit.
        int idx = n - intPlaces + intIndex;
        // Placeholders behind an exponent were not counted as places and have no digit.
        if (idx >= 0 && idx < n) emitDigit(idx);
        ++intIndex;
      } else if ((c == '0' || c == '#') && pointDone) {
        // Optional trailing zeros were removed from fraction, so the places beyond its end write
        // nothing.
        if (fracIndex < static_cast<int>(fraction.size())) out += fraction[static_cast<size_t>(fracIndex)];
        ++fracIndex;
      } else if (c == '.' && !pointDone) {
        pointDone = true;
        // A pattern such as ".00" has no whole placeholder to trigger the leading digits, so they
        // are written at the point: 12.5 gives "12.50".
        if (intPlaces == 0) emitLeading();
        // The point goes away together with the last optional decimal, so 5 with "0.##" is "5" and
        // not "5.".
        if (!fraction.empty()) out += '.';
      } else if (c == ',' && !pointDone) {
        // separators come from the digit positions
      } else {
        out += c;
      }
    }
    return std::pair<std::string, bool>(out, d.IsZero());
  };

  std::string_view first = sections[0];
  if (value < 0 && sections.size() >= 2 && !sections[1].empty()) {
    // The negative section gets the magnitude without a sign, so it must carry its own marking,
    // such as parentheses or a literal minus.
    auto [text, zero] = render(sections[1], -value, false);
    if (!zero || sections.size() < 3 || sections[2].empty()) return text;
    return render(sections[2], 0.0, false).first;
  }
  auto [text, zero] = render(first, std::fabs(value), value < 0);
  // Zero is judged after rounding, so 0.001 with "0.00;;none" uses the third section. An empty
  // second or third section falls back to the first.
  if (zero && sections.size() >= 3 && !sections[2].empty()) return render(sections[2], 0.0, false).first;
  return text;
}

std::string Format(const char* fmt, ...) {
  std::string out;
  if (fmt == nullptr) return out;
  // The loop below is left only by reaching the end of fmt or by break, so va_end runs on both
  // ways out.
  va_list args;
  va_start(args, fmt);
  const char* p = fmt;
  while (*p) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      out += '%';
      ++p;
      continue;
    }
    bool left = false, zeros = false, plus = false, space = false, alt = false;
    for (;; ++p) {
      if (*p == '-') left = true;
      else if (*p == '0') zeros = true;
      else if (*p == '+') plus = true;
      else if (*p == ' ') space = true;
      else if (*p == '#') alt = true;
      else break;
    }
    // -1 stands for "not given", which differs from 0: "%.0f" has no decimals while "%f" gets the
    // default.
    int width = -1, precision = -1;
    if (*p == '*') {
      width = va_arg(args, int);
      // As in C, a negative '*' width means left alignment with the positive width.
      if (width < 0) {
        left = true;
        width = -width;
      }
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') width = (width < 0 ? 0 : width) * 10 + (*p++ - '0');
    }
    if (*p == '.') {
      ++p;
      precision = 0;
      if (*p == '*') {
        // A negative '*' precision stays negative and so counts as not given in the tests below.
        precision = va_arg(args, int);
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
      }
    }
    std::string length;
    while (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'z' || *p == 'j' || *p == 't') length += *p++;
    char conv = *p;
    if (conv == 0) {
      // The text ended inside a conversion; it is copied from its '%' onward, without reading a
      // value for it.
      out.append(start);
      break;
    }
    ++p;

    if (conv == 'f' || conv == 'F') {
      double v = length == "L" ? static_cast<double>(va_arg(args, long double)) : va_arg(args, double);
      std::string text = FixedText(v, precision < 0 ? 2 : precision);
      // The sign flags apply to anything without a minus, which includes a negative value that
      // rounded to zero: "%+.2f" of -0.001 gives "+0.00".
      if (text[0] != '-' && std::isfinite(v)) {
        if (plus) text.insert(text.begin(), '+');
        else if (space) text.insert(text.begin(), ' ');
      }
      // INF and NAN are padded with blanks even under the '0' flag, so no zeros end up in front of
      // the letters.
      AppendPadded(out, text, width, left, zeros && std::isfinite(v));
      continue;
    }

    // Everything else as C formats it, one argument at a time.
    std::string spec(start, static_cast<size_t>(p - start));
    // Rebuilds the conversion with the width and precision already read. Passing on the original
    // text would leave a '*' in it, and snprintf would expect an argument that has already been
    // taken.
    std::string own = "%";
    if (left) own += '-';
    if (zeros) own += '0';
    if (plus) own += '+';
    if (space) own += ' ';
    if (alt) own += '#';
    if (width >= 0) own += std::to_string(width);
    QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
    if (precision >= 0) own += "." + std::to_string(precision);
    QERNO_FALSE_RESTRICT_END
    own += length;
    own += conv;
    char small[128];
    int n = -1;
    // Formats into the small buffer first and repeats into a string of the exact size when the
    // result does not fit. Appending by length n keeps a zero byte written by %c. A negative n, an
    // encoding error, adds nothing.
    auto put = [&](auto arg) {
      n = std::snprintf(small, sizeof small, own.c_str(), arg);
      if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
      } else if (n >= 0) {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::snprintf(big.data(), big.size(), own.c_str(), arg);
        out.append(big.data(), static_cast<size_t>(n));
      }
    };
    switch (conv) {
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        // The type read here must match the size of the argument passed, or later arguments are
        // read from the wrong place. The h and hh lengths need no branch, because such arguments
        // arrive promoted to int.
        if (length == "ll" || length == "j") put(va_arg(args, long long));
        else if (length == "l" || length == "z" || length == "t") put(va_arg(args, long));
        else put(va_arg(args, int));
        break;
      case 'c':
        put(va_arg(args, int));
        break;
      case 's': {
        // A null pointer is printed as empty text, still padded to the width.
        const char* s = va_arg(args, const char*);
        std::string_view text = s ? s : "";
        if (precision >= 0) text = CutToWidth(text, static_cast<size_t>(precision));
        // Padding goes by width; AppendPadded counts bytes, so widen by the difference.
        int extra = static_cast<int>(text.size()) - static_cast<int>(TextWidth(text));
        AppendPadded(out, text, width < 0 ? width : width + extra, left, false);
        break;
      }
      case 'p':
        put(va_arg(args, void*));
        break;
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (length == "L") put(va_arg(args, long double));
        else put(va_arg(args, double));
        break;
      default:
        // An unknown conversion is copied as written; its argument is not touched.
        out += spec;
        break;
    }
  }
  va_end(args);
  return out;
}

FormatSettings::FormatSettings() {
  static const char* const kDays[7] = {"星期日", "星期一", "星期二", "星期三",
                                       "星期四", "星期五", "星期六"};
  static const char* const kMonths[12] = {"一月", "二月", "三月", "四月", "五月", "六月",
                                          "七月", "八月", "九月", "十月", "十一月", "十二月"};
  // Short and long names start out equal; they are separate arrays so that either set can be
  // replaced alone. Index 0 is Sunday.
  for (int i = 0; i < 7; ++i) shortDayNames[i] = longDayNames[i] = kDays[i];
  for (int i = 0; i < 12; ++i) shortMonthNames[i] = longMonthNames[i] = kMonths[i];
  timeAmString = "上午";
  timePmString = "下午";
}

FormatSettings& DefaultFormatSettings() {
  // Built on the first call and then shared. A change made through the returned reference shows in
  // each later call that uses the default settings.
  static FormatSettings settings;
  return settings;
}

namespace {

// digits is a minimum: longer numbers are written whole, so hour 13 with a single "h" still gives
// "13".
void AppendNumber(std::string& out, int value, int digits) {
  std::string s = std::to_string(value);
  while (static_cast<int>(s.size()) < digits) s.insert(s.begin(), '0');
  out += s;
}

// Only s is lowered, so the prefix has to be passed in lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

// Whether an am/pm marker follows in the rest of the pattern (then hours count 1..12).
bool HasAmPm(std::string_view rest) {
  char quote = 0;
  // Looks forward only and skips quoted text, so a marker placed before the hour does not switch
  // that hour to the 12-hour count.
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == 'a' || c == 'A') {
      std::string_view tail = rest.substr(i);
      if (StartsWithNoCase(tail, "am/pm") || StartsWithNoCase(tail, "a/p") ||
          StartsWithNoCase(tail, "ampm")) {
        return true;
      }
    }
  }
  return false;
}

// Expands one pattern from left to right. Each case writes its text and leaves in count how many
// pattern characters it used, at least one, so the loop moves on. Composite tokens call back in
// with a format from fs and a higher depth.
void AppendDateTime(std::string& out, std::string_view pattern, TDateTime value,
                    const FormatSettings& fs, int depth) {
  if (depth > 2) return;  // formats that name each other must not loop
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, ms);
  int weekday = DayOfWeek(value);
  // Holds the last letter token. Separators and quoted literals leave it alone, so in "h:m" the m
  // still follows h and means minutes.
  char lastToken = 0;
  size_t i = 0;
  while (i < pattern.size()) {
    char start = pattern[i];
    char token = start >= 'a' && start <= 'z' ? static_cast<char>(start - 32) : start;
    size_t count = 1;
    while (i + count < pattern.size() && pattern[i + count] == start) ++count;
    if (token >= 'A' && token <= 'Z') {
      // Turned into N before being stored, so a second m in "h:m m" no longer follows an H and is
      // the month.
      if (token == 'M' && lastToken == 'H') token = 'N';
      lastToken = token;
    }
    switch (token) {
      case 'Y':
        if (count <= 2) AppendNumber(out, year % 100, 2);
        else AppendNumber(out, year, 4);
        break;
      case 'M':
        if (count <= 2) AppendNumber(out, month, static_cast<int>(count));
        else if (month >= 1) out += count == 3 ? fs.shortMonthNames[month - 1] : fs.longMonthNames[month - 1];
        break;
      case 'D':
        // The run length picks the form: number, short name, long name, then the two date formats.
        // Weekday and month names are indexed from 1, and the checks for values below 1 keep the
        // index from going negative.
        if (count <= 2) AppendNumber(out, day, static_cast<int>(count));
        else if (count == 3 && weekday >= 1) out += fs.shortDayNames[weekday - 1];
        else if (count == 4 && weekday >= 1) out += fs.longDayNames[weekday - 1];
        else if (count == 5) AppendDateTime(out, fs.shortDateFormat, value, fs, depth + 1);
        else if (count >= 6) AppendDateTime(out, fs.longDateFormat, value, fs, depth + 1);
        break;
      case 'H': {
        // Only two letters are used up at a time, so a longer run continues as another token:
        // "hhh" writes the hour padded and then unpadded.
        count = count > 2 ? 2 : count;
        int h = hour;
        if (HasAmPm(pattern.substr(i))) {
          // Hours 0 and 12 both leave 0 and are shown as 12; 13 becomes 1.
          h %= 12;
          if (h == 0) h = 12;
        }
        AppendNumber(out, h, static_cast<int>(count));
        break;
      }
      case 'N':
        count = count > 2 ? 2 : count;
        AppendNumber(out, minute, static_cast<int>(count));
        break;
      case 'S':
        count = count > 2 ? 2 : count;
        AppendNumber(out, second, static_cast<int>(count));
        break;
      case 'Z':
        AppendNumber(out, ms, count == 1 ? 1 : 3);
        count = count == 1 ? 1 : count;
        break;
      case 'T':
        AppendDateTime(out, count == 1 ? fs.shortTimeFormat : fs.longTimeFormat, value, fs, depth + 1);
        break;
      case 'C':
        AppendDateTime(out, fs.shortDateFormat, value, fs, depth + 1);
        // Exactly midnight is shown as a date alone.
        if (hour != 0 || minute != 0 || second != 0 || ms != 0) {
          out += ' ';
          AppendDateTime(out, fs.longTimeFormat, value, fs, depth + 1);
        }
        count = 1;
        break;
      case 'A': {
        std::string_view tail = pattern.substr(i);
        bool pm = hour >= 12;
        if (StartsWithNoCase(tail, "am/pm")) {
          // The case of the first letter decides the case of the whole marker.
          bool upper = tail[0] == 'A';
          out += pm ? (upper ? "PM" : "pm") : (upper ? "AM" : "am");
          // Uses up the whole marker, so its m is not read again as a month or minute.
          count = 5;
        } else if (StartsWithNoCase(tail, "a/p")) {
          bool upper = tail[0] == 'A';
          out += pm ? (upper ? 'P' : 'p') : (upper ? 'A' : 'a');
          count = 3;
        } else if (StartsWithNoCase(tail, "ampm")) {
          out += pm ? fs.timePmString : fs.timeAmString;
          count = 4;
        } else {
          out += start;
          count = 1;
        }
        break;
      }
      case '/':
        out += fs.dateSeparator;
        count = 1;
        break;
      case ':':
        out += fs.timeSeparator;
        count = 1;
        break;
      case '"':
      case '\'': {
        size_t close = pattern.find(start, i + 1);
        // An unclosed quote takes the rest of the pattern as literal text.
        if (close == std::string_view::npos) close = pattern.size();
        out += pattern.substr(i + 1, close - i - 1);
        // Counts the opening quote and the text, and the closing quote only when there is one.
        count = close - i + (close < pattern.size() ? 1 : 0);
        break;
      }
      default:
        out += start;
        count = 1;
        break;
    }
    i += count;
  }
}

}  // namespace

std::string FormatDateTime(std::string_view pattern, TDateTime value) {
  return FormatDateTime(pattern, value, DefaultFormatSettings());
}

std::string FormatDateTime(std::string_view pattern, TDateTime value, const FormatSettings& settings) {
  std::string out;
  // An empty pattern gives the short date and, unless it is midnight, the long time.
  if (pattern.empty()) pattern = "c";
  AppendDateTime(out, pattern, value, settings, 0);
  return out;
}

std::string DateToStr(TDateTime value) { return FormatDateTime("ddddd", value); }
std::string TimeToStr(TDateTime value) { return FormatDateTime("tt", value); }
std::string DateTimeToStr(TDateTime value) { return FormatDateTime("c", value); }

int64_t DelphiRound(double value) {
  if (std::isnan(value)) return 0;
  double r = std::nearbyint(value);  // the default rounding mode: ties to even
  // The constant is not representable as a double and becomes 2^63, one above the largest int64.
  // Using >= therefore catches each value whose cast would be undefined.
  if (r >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

int64_t DelphiTrunc(double value) {
  if (std::isnan(value)) return 0;
  double r = std::trunc(value);
  // Same bounds as in DelphiRound, and needed for the same reason: the cast below is defined only
  // inside the int64 range.
  if (r >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

// digits is a minimum, held to 32, and longer results are not cut. Negative values print as their
// 64-bit pattern, so -1 gives sixteen F's whatever digits says.
std::string IntToHex(int64_t value, int digits) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(value));
  std::string s = buffer;
  if (digits > 32) digits = 32;
  while (static_cast<int>(s.size()) < digits) s.insert(s.begin(), '0');
  return s;
}

int StrToIntDef(std::string_view text, int def) {
  auto v = ParseDelphiInt(text, 32);
  // Blank text, stray characters and values out of range all end in def, so a caller cannot tell
  // them from text that really holds that number.
  return v ? static_cast<int>(*v) : def;
}

std::optional<int64_t> TryStrToInt64(std::string_view text) { return ParseDelphiInt(text, 64); }

// Checks the syntax by hand before converting, because from_chars alone would also take words such
// as "inf" and "nan" and would stop quietly at trailing characters.
std::optional<double> TryStrToFloat(std::string_view text) {
  text = TrimBlanks(text);
  // sign, digits with at most one '.', at least one digit, then an optional exponent
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Accepts ".5" and "5." but not a lone "." or sign.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      ++i;
      ++expDigits;
    }
    // An exponent letter must be followed by digits, so "1E" and "1E+" are refused.
    if (expDigits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  std::string_view body = text;
  // from_chars accepts a leading minus but not a plus.
  if (!body.empty() && body[0] == '+') body.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (end != body.data() + body.size()) return std::nullopt;
  // Out of range (overflow or underflow) is not a number this program can use.
  if (ec != std::errc()) return std::nullopt;
  return value;
}

double StrToFloatDef(std::string_view text, double def) {
  auto v = TryStrToFloat(text);
  return v ? *v : def;
}

}  // namespace qerno::platform
