#include "quotechannel/store/bar_keys.h"

#include <algorithm>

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

}  // namespace qerno::channel
