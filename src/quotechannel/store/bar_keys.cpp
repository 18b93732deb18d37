#include "quotechannel/store/bar_keys.h"

#include <algorithm>
#include <climits>

#include "platform/date_time.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::channel {

namespace {

constexpr int32_t kLastMonthDayTimeRange = 13'000'000;  // month 13 and up: no such key
constexpr int32_t kFirstDateNumber = 19'000'101;
constexpr int32_t kFirstFileDateKey = int32_t{1} << 27;  // 1984-01-01; compact keys stop below
constexpr int kMinutesPerDay = 1440;
constexpr int kTradingDayStart = 5 * 60;  // trading minute 0 is 05:00

// Month-day-time keys carry no year: a 29th of February is a day.
constexpr int kLeapYear = 2000;

bool ValidMonthDay(int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= platform::DaysInMonth(kLeapYear, month);
}

std::optional<TDateParts> PackedParts(TBarKeyForm form, int32_t key) {
  if (form == TBarKeyForm::CompactTime) return DecodeCompactTime(static_cast<uint32_t>(key));
  if (form == TBarKeyForm::FileDate) return DecodeFileDate(static_cast<uint32_t>(key));
  return std::nullopt;
}

// Minutes since 1970-01-01 00:00 of a date and clock time.
int64_t MinutesOf(const TDateParts& p) {
  return platform::DaysFromCivil(p.year, p.month, p.day) * kMinutesPerDay + p.hour * 60 + p.minute;
}

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The key of the form at a minute since 1970 (seconds as given); 0 when the form cannot
// hold that time.
int32_t PackedKeyAt(TBarKeyForm form, int64_t minutes, int second) {
  const int64_t days = FloorDiv(minutes, kMinutesPerDay);
  const int dayMinute = static_cast<int>(minutes - days * kMinutesPerDay);
  int year = 0, month = 0, day = 0;
  platform::CivilFromDays(days, year, month, day);
  // 0 outside the years 1980..2107 a DOS date-time holds.
  const uint32_t dos = platform::DateTimeToDos(
      platform::EncodeDateTime(year, month, day, dayMinute / 60, dayMinute % 60, second, 0));
  if (dos == 0) return 0;
  const uint32_t value = form == TBarKeyForm::CompactTime ? dos >> 5 : dos;
  if (value > static_cast<uint32_t>(INT32_MAX)) return 0;
  const auto key = static_cast<int32_t>(value);
  // A time outside the form's years would read as a key of another form.
  return BarKeyFormOf(key) == form ? key : 0;
}

// The numbers of BarTimesInSequence put a year of month-day-time keys above every key.
constexpr int64_t kYearStep = int64_t{1} << 32;
// A year of twelve 31-day months in minutes: near enough to tell which year is nearest.
constexpr int64_t kYearMinutes = int64_t{12} * 31 * kMinutesPerDay;
constexpr int64_t kNoYear = INT64_MIN;

// A month-day-time key of a year as minutes, for distances.
int64_t YearMinutes(int64_t year, int32_t key) {
  return year * kYearMinutes + (int64_t{key / 1'000'000 - 1} * 31 + key / 10'000 % 100 - 1) * kMinutesPerDay +
         key % 10'000;
}

// The year of each month-day-time key of bars in time order, counted from the first one
// (kNoYear for keys of other forms), and where the first such key is.
struct TSequenceYears {
  std::vector<int64_t> Years;
  std::optional<size_t> First;
};

TSequenceYears YearsInSequence(std::span<const TBarRecord> bars) {
  TSequenceYears out;
  out.Years.assign(bars.size(), kNoYear);
  int64_t year = 0;
  std::optional<int32_t> previous;
  for (size_t i = 0; i < bars.size(); ++i) {
    const int32_t key = bars[i].TimeKey;
    if (BarKeyFormOf(key) != TBarKeyForm::MonthDayTime) continue;
    // Only the turn of the year takes a key far back (December to January); a bar a little
    // out of time order (a night's bar keyed by another day) stays in its year, and the
    // bars after it in theirs.
    if (previous && YearMinutes(0, *previous) - YearMinutes(0, key) > kYearMinutes / 2) ++year;
    out.Years[i] = year;
    if (!out.First) out.First = i;
    previous = key;
  }
  return out;
}

std::vector<int64_t> TimesOf(std::span<const TBarRecord> bars, const std::vector<int64_t>& years, int64_t shift) {
  std::vector<int64_t> times(bars.size());
  for (size_t i = 0; i < bars.size(); ++i) {
    const int32_t key = bars[i].TimeKey;
    times[i] = years[i] == kNoYear ? key : (years[i] + shift) * kYearStep + key;
  }
  return times;
}

}  // namespace

TBarKeyForm BarKeyFormOf(int32_t key) {
  if (key <= 0) return TBarKeyForm::None;
  if (key < kLastMonthDayTimeRange) {
    const bool valid = ValidMonthDay(key / 1'000'000, key / 10'000 % 100) && key % 10'000 < kMinutesPerDay;
    return valid ? TBarKeyForm::MonthDayTime : TBarKeyForm::None;
  }
  if (key < kFirstDateNumber) return TBarKeyForm::None;
  if (key < static_cast<int32_t>(kFirstCompactTime)) {
    return platform::IsValidDate(key / 10'000, key / 100 % 100, key % 100) ? TBarKeyForm::DateNumber
                                                                           : TBarKeyForm::None;
  }
  if (key < kFirstFileDateKey) {
    return DecodeCompactTime(static_cast<uint32_t>(key)) ? TBarKeyForm::CompactTime : TBarKeyForm::None;
  }
  return DecodeFileDate(static_cast<uint32_t>(key)) ? TBarKeyForm::FileDate : TBarKeyForm::None;
}

std::optional<TBarMinute> BarKeyMinute(int32_t key) {
  const TBarKeyForm form = BarKeyFormOf(key);
  if (form == TBarKeyForm::MonthDayTime) return TBarMinute{key / 10'000, key % 10'000};
  const auto p = PackedParts(form, key);
  if (!p) return std::nullopt;
  // The trading day starts at 05:00: the night after midnight belongs to the evening's day.
  const int64_t fromFive = MinutesOf(*p) - kTradingDayStart;
  const int64_t days = FloorDiv(fromFive, kMinutesPerDay);
  int year = 0, month = 0, day = 0;
  platform::CivilFromDays(days, year, month, day);
  return TBarMinute{year * 10'000 + month * 100 + day, static_cast<int>(fromFive - days * kMinutesPerDay)};
}

int32_t BarKeyOf(TBarKeyForm form, int32_t dateNumber, int tradeMinute) {
  if (tradeMinute < 0 || tradeMinute >= kMinutesPerDay || dateNumber <= 0) return 0;
  const int month = dateNumber / 100 % 100;
  const int day = dateNumber % 100;
  if (form == TBarKeyForm::MonthDayTime) {
    return ValidMonthDay(month, day) ? month * 1'000'000 + day * 10'000 + tradeMinute : 0;
  }
  if (!IsPackedBarKeyForm(form) || !platform::IsValidDate(dateNumber / 10'000, month, day)) return 0;
  const int64_t start = platform::DaysFromCivil(dateNumber / 10'000, month, day) * kMinutesPerDay + kTradingDayStart;
  return PackedKeyAt(form, start + tradeMinute, 0);
}

int32_t BarKeyPlusMinutes(int32_t key, int minutes) {
  const TBarKeyForm form = BarKeyFormOf(key);
  if (form == TBarKeyForm::MonthDayTime) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{key} + minutes, INT32_MIN, INT32_MAX));
  }
  const auto p = PackedParts(form, key);
  if (!p) return key;
  const int32_t moved = PackedKeyAt(form, MinutesOf(*p) + minutes, p->second);
  return moved != 0 ? moved : key;
}

int32_t BarKeyMonthDayTime(int32_t key) {
  const auto at = BarKeyMinute(key);
  return at ? at->Day % 10'000 * 10'000 + at->TradeMinute : 0;
}

std::string BarKeyText(int32_t key, int width) {
  switch (BarKeyFormOf(key)) {
    case TBarKeyForm::MonthDayTime:
      return MonthDayTimeToText(key);
    case TBarKeyForm::DateNumber:
      return std::to_string(key / 10'000) + "-" + std::to_string(key / 100 % 100) + "-" + std::to_string(key % 100);
    case TBarKeyForm::CompactTime:
      return CompactTimeToText(static_cast<uint32_t>(key), width);
    case TBarKeyForm::FileDate:
      return FileDateToText(static_cast<uint32_t>(key), width);
    case TBarKeyForm::None:
      break;
  }
  return {};
}

std::vector<int64_t> BarTimesInSequence(std::span<const TBarRecord> bars) {
  return TimesOf(bars, YearsInSequence(bars).Years, 0);
}

TBlockTimes BlockTimesBeside(std::span<const TBarRecord> block, std::span<const TBarRecord> held) {
  const TSequenceYears b = YearsInSequence(block);
  const TSequenceYears h = YearsInSequence(held);
  int64_t shift = 0;
  if (b.First && h.First) {
    const int64_t first = YearMinutes(b.Years[*b.First], block[*b.First].TimeKey);
    int64_t newest = INT64_MIN;
    for (size_t i = 0; i < held.size(); ++i) {
      if (h.Years[i] != kNoYear) newest = std::max(newest, YearMinutes(h.Years[i], held[i].TimeKey));
    }
    // A block is older than the bars held, or reaches into them: it begins before the
    // newest of them, at the latest a little after it (the server's end moved on while the
    // chart did not look). The latest year that does so, however long before the bars held
    // the block lies.
    constexpr int64_t kMonthMinutes = int64_t{31} * kMinutesPerDay;
    shift = FloorDiv(newest + kMonthMinutes - first, kYearMinutes);
  }
  return {TimesOf(block, b.Years, shift), TimesOf(held, h.Years, 0)};
}

}  // namespace qerno::channel
