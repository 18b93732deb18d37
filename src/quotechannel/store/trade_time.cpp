#include "quotechannel/store/trade_time.h"

#include <climits>
#include <cmath>

#include "platform/clock.h"
#include "platform/delphi_format.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/string_helpers.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::channel {

uint16_t CurrentTradeMinute = 1439;

namespace {

// Minute of the clock (0..1439 from midnight) of a trading minute.
int ClockMinuteOf(int tradeMinute) {
  const int n = tradeMinute < 0 ? 0 : tradeMinute % kTradeMinutesPerDay;
  const int s = n + 300;
  return s >= kTradeMinutesPerDay ? n - 1140 : s;
}

std::string TwoDigits(int n) { return PadIntLeft(n, 2); }

// The date's year, or 0 when the value lies outside the years 1..9999.
int YearOf(TDateTime value) {
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(value, year, month, day);
  return year;
}

std::optional<TDateParts> PartsOfDos(uint32_t dos) {
  if (!platform::IsValidDos(dos)) return std::nullopt;
  const platform::DosDateTimeParts p = platform::SplitDos(dos);
  return TDateParts{p.year, p.month, p.day, p.hour, p.minute, p.second};
}

std::string DatePartsText(const TDateParts& p, int width) {
  if (width >= 30) {
    return TwoDigits(p.month) + TwoDigits(p.day) + "-" + TwoDigits(p.hour) + TwoDigits(p.minute);
  }
  return TwoDigits(p.day) + "-" + TwoDigits(p.hour) + TwoDigits(p.minute) + TwoDigits(p.second);
}

int32_t DatePartsInt(const TDateParts& p) {
  return ((p.year % 10) * 10000 + p.month * 100 + p.day) * 10000 + p.hour * 100 + p.minute;
}

// Strict integer of a field, nullopt when it is not one.
std::optional<int64_t> FieldNumber(const std::string& field) {
  if (TrimText(field).empty()) return std::nullopt;
  return platform::TryStrToInt64(field);
}

}  // namespace

uint16_t TradeMinuteOfClock(int hour, int minute) {
  return static_cast<uint16_t>((hour > 4 ? hour - 5 : hour + 19) * 60 + minute);
}

uint16_t TimeToTradeMinute(TDateTime time) { return static_cast<uint16_t>(platform::TradingMinuteOf(time)); }

TDateTime TradeMinuteToTime(int tradeMinute) {
  const int s = ClockMinuteOf(tradeMinute);
  return platform::EncodeTime(s / 60, s % 60, 0, 0);
}

std::string TradeMinuteToText(int tradeMinute) {
  const int s = ClockMinuteOf(tradeMinute);
  return TwoDigits(s / 60) + ":" + TwoDigits(s % 60);
}

TDateTime DateAtTradeMinute(uint32_t dosDateTime, int tradeMinute) {
  TDateTime value = 0;
  if (!platform::TryDosToDateTime(dosDateTime, value)) return 0;
  return platform::DateOf(value) + TradeMinuteToTime(tradeMinute);
}

namespace {

// A night instrument's axis runs in the order of its trading day: the night that opens it
// (its auction in the night's first minute), then the day session, the two joined where
// the night closes. The axis keeps the length and start of the day session's: it starts at
// the open, the night takes its length after it and the day session the rest.
struct TNightAxis {
  int open, breakStart, breakEnd, close;
  int NightLength() const { return close - breakEnd; }
  int Start() const { return open; }
  int End() const { return open + NightLength() + (breakStart - open); }
};

std::optional<TNightAxis> NightAxisOf(int codeIndex) {
  if (!HasNightSession(codeIndex)) return std::nullopt;
  const TCodeEntry& e = CodeTable[static_cast<size_t>(codeIndex)];
  return TNightAxis{e.OpenMinute, e.BreakStartMinute, e.BreakEndMinute, e.CloseMinute};
}

}  // namespace

int AxisToTradeMinute(int codeIndex, int axisMinute) {
  if (!IsValidCodeIndex(codeIndex)) return axisMinute;
  if (const auto night = NightAxisOf(codeIndex)) {
    if (axisMinute < night->Start()) return axisMinute;
    if (axisMinute <= night->Start() + night->NightLength()) return night->breakEnd + (axisMinute - night->Start());
    return axisMinute - night->NightLength();
  }
  const TCodeEntry& entry = CodeTable[codeIndex];
  const int start = entry.BreakStartMinute;
  const int end = entry.BreakEndMinute;
  // A break that ends before it starts is no break, as for the inverse below.
  if (axisMinute <= start || end <= start) return axisMinute;
  const int64_t minute = int64_t{axisMinute} + (end - start);
  return minute > INT32_MAX ? INT32_MAX : static_cast<int>(minute);
}

int TradeMinuteToAxis(int codeIndex, int tradeMinute) {
  if (!IsValidCodeIndex(codeIndex)) return tradeMinute;
  if (const auto night = NightAxisOf(codeIndex)) {
    // The night from its auction on; the hours between the night's close and the open, and
    // those after the day's close, stand at the join and at the end.
    if (tradeMinute >= night->breakEnd - 1 && tradeMinute <= night->close) {
      return night->Start() + std::max(0, tradeMinute - night->breakEnd);
    }
    if (tradeMinute >= night->open && tradeMinute <= night->breakStart) {
      return night->Start() + night->NightLength() + (tradeMinute - night->open);
    }
    if (tradeMinute > night->breakStart && tradeMinute < night->breakEnd - 1) return night->End();
    return night->Start() + night->NightLength();
  }
  const TCodeEntry& entry = CodeTable[codeIndex];
  const int start = entry.BreakStartMinute;
  const int end = entry.BreakEndMinute;
  if (start <= tradeMinute && tradeMinute <= end) return start;
  if (tradeMinute > end) return tradeMinute - (end > start ? end - start : 0);
  return tradeMinute;
}

int AxisStartOf(int codeIndex) {
  if (!IsValidCodeIndex(codeIndex)) return 0;
  if (const auto night = NightAxisOf(codeIndex)) return night->Start();
  return TradeMinuteToAxis(codeIndex, CodeTable[static_cast<size_t>(codeIndex)].OpenMinute);
}

int AxisEndOf(int codeIndex) {
  if (!IsValidCodeIndex(codeIndex)) return kTradeMinutesPerDay - 1;
  if (const auto night = NightAxisOf(codeIndex)) return night->End();
  return TradeMinuteToAxis(codeIndex, CodeTable[static_cast<size_t>(codeIndex)].CloseMinute);
}

namespace {

// Whether a trading minute lies in a session of the entry: from the open up to the close
// (across 05:00 when the close comes first), the break left out.
bool InSessionOf(const TCodeEntry& entry, int minute) {
  const int open = entry.OpenMinute;
  const int close = entry.CloseMinute;
  const bool inDay = open <= close ? open <= minute && minute < close : minute >= open || minute < close;
  const bool inBreak = entry.BreakStartMinute < entry.BreakEndMinute && entry.BreakStartMinute <= minute &&
                       minute < entry.BreakEndMinute;
  return inDay && !inBreak;
}

int Wrapped(int minute) { return ((minute % kTradeMinutesPerDay) + kTradeMinutesPerDay) % kTradeMinutesPerDay; }

// The slot's entry when it has sessions to read (an open apart from its close, both
// minutes of the day); nullptr otherwise.
const TCodeEntry* EntryWithSessions(int codeIndex) {
  if (!IsValidCodeIndex(codeIndex)) return nullptr;
  const TCodeEntry& entry = CodeTable[codeIndex];
  if (entry.OpenMinute == entry.CloseMinute || entry.OpenMinute >= kTradeMinutesPerDay ||
      entry.CloseMinute > kTradeMinutesPerDay) {
    return nullptr;
  }
  return &entry;
}

}  // namespace

bool InSessionMinute(int codeIndex, int tradeMinute) {
  const TCodeEntry* entry = EntryWithSessions(codeIndex);
  return entry != nullptr && tradeMinute >= 0 && tradeMinute < kTradeMinutesPerDay && InSessionOf(*entry, tradeMinute);
}

int SessionBarMinute(int codeIndex, int tradeMinute) {
  if (tradeMinute < 0 || tradeMinute >= kTradeMinutesPerDay) return tradeMinute;
  const TCodeEntry* found = EntryWithSessions(codeIndex);
  if (found == nullptr || InSessionOf(*found, tradeMinute)) return tradeMinute;
  const TCodeEntry& entry = *found;
  for (int ahead = 1; ahead <= kAuctionMinutes; ++ahead) {
    const int minute = Wrapped(tradeMinute + ahead);
    if (InSessionOf(entry, minute)) return minute;
  }
  for (int back = 1; back <= kCloseItemMinutes; ++back) {
    const int minute = Wrapped(tradeMinute - back);
    if (InSessionOf(entry, minute)) return minute;
  }
  return tradeMinute;
}

int32_t BarKeyOfTime(int periodMinutes, TDateTime time, TDateTime date) {
  int hour = 0, minute = 0, second = 0, ms = 0;
  platform::DecodeTime(time, hour, minute, second, ms);
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(date, year, month, day);
  const int rounded = periodMinutes > 0 ? periodMinutes * (minute / periodMinutes) : minute;
  return (month * 100 + day) * 10000 + (hour < 5 ? hour + 24 : hour) * 60 - 300 + rounded;
}

int32_t ParseMonthDayTime(std::string_view text) {
  const std::string time = GetFieldBySep(text, 2, '-');
  const auto month = FieldNumber(GetFieldBySep(text, 0, '-'));
  const auto day = FieldNumber(GetFieldBySep(text, 1, '-'));
  const auto hour = FieldNumber(GetFieldBySep(time, 0, ':'));
  const auto minute = FieldNumber(GetFieldBySep(time, 1, ':'));
  if (!month || !day || !hour || !minute) return 0;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour < 0 || *hour > 23 ||
      *minute < 0 || *minute > 59) {
    return 0;
  }
  const int64_t tradeMinute = (*hour >= 5 ? *hour - 5 : *hour + 19) * 60 + *minute;
  return static_cast<int32_t>(*month * 1000000 + *day * 10000 + tradeMinute);
}

std::string MonthDayTimeToText(int32_t value) {
  return std::to_string(value / 1000000) + "-" + std::to_string(value / 10000 % 100) + "-" +
         TradeMinuteToText(value % 10000);
}

uint32_t CompactTimeOf(int32_t dateNumber, int tradeMinute) {
  TDateTime date = 0;
  if (tradeMinute < 0 || !platform::NumberToDate(dateNumber, date)) return 0;
  // Whole days of minutes change neither hour nor minute; dropping them first keeps the
  // sum below from overflowing.
  const int dayMinute = tradeMinute % kTradeMinutesPerDay;
  const int hour = (dayMinute + 300) / 60 % 24;
  const int minute = dayMinute % 60;
  const uint32_t dos = platform::DateTimeToDos(date + platform::EncodeTime(hour, minute, 0, 0));
  return dos >> 5;
}

std::optional<TDateParts> DecodeCompactTime(uint32_t value) {
  // Past 2^27 the value shifted back would lose its top bits.
  if (value < kFirstCompactTime || value > (UINT32_MAX >> 5)) return std::nullopt;
  return PartsOfDos(value << 5);
}

std::optional<TDateParts> DecodeFileDate(uint32_t dosDateTime) { return PartsOfDos(dosDateTime); }

std::string CompactTimeToText(uint32_t value, int width) {
  const auto parts = DecodeCompactTime(value);
  return parts ? DatePartsText(*parts, width) : std::string();
}

std::string FileDateToText(uint32_t dosDateTime, int width) {
  if (dosDateTime < kFirstFileDateText) return {};
  const auto parts = DecodeFileDate(dosDateTime);
  return parts ? DatePartsText(*parts, width) : std::string();
}

int32_t CompactTimeToInt(uint32_t value) {
  const auto parts = DecodeCompactTime(value);
  return parts ? DatePartsInt(*parts) : 0;
}

int32_t FileDateToInt(uint32_t dosDateTime) {
  const auto parts = DecodeFileDate(dosDateTime);
  return parts ? DatePartsInt(*parts) : 0;
}

std::string FileTimeToText(uint32_t dos) {
  return std::to_string((dos >> 16) & 31) + "-" + std::to_string((dos >> 11) & 31) + ":" +
         std::to_string((dos >> 5) & 63) + ":" + std::to_string(2 * (dos & 31));
}

uint32_t SecondsSince1900(TDateTime value) {
  // Rounded to the millisecond first, so that a value made by SecondsToDateTime comes
  // back as the same second despite the binary fraction.
  const double ms = std::round((value - 2.0) * 86400000.0);
  if (!(ms >= 0) || ms >= 4294967296000.0) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(ms) / 1000);
}

TDateTime SecondsToDateTime(uint32_t seconds) { return seconds / 86400.0 + 2.0; }

TDateTime TradingDate() {
  const TDateTime now = ServerNow();
  return DateOfNumber(MarketTradingDay()) + platform::TimeOf(now);
}

int32_t DateMinusDays(int32_t dateNumber, int days) {
  TDateTime date = 0;
  if (!platform::NumberToDate(dateNumber, date)) return -1;
  TDateTime result = date - static_cast<double>(days);
  switch (platform::DayOfWeek(result)) {
    case 1: result -= 2; break;
    case 7: result -= 1; break;
    default: break;
  }
  return YearOf(result) > 0 ? platform::DateToNumber(result) : -1;
}

int32_t DatePlusDays(int32_t dateNumber, int days) {
  TDateTime date = 0;
  if (!platform::NumberToDate(dateNumber, date)) return -1;
  TDateTime result = date + static_cast<double>(days);
  switch (platform::DayOfWeek(result)) {
    case 1: result += 1; break;
    case 7: result += 2; break;
    default: break;
  }
  return YearOf(result) > 0 ? platform::DateToNumber(result) : -1;
}

TDateTime DateOfNumber(int32_t dateNumber) {
  TDateTime date = 0;
  if (dateNumber % 100 == 0 || !platform::NumberToDate(dateNumber, date)) return 0;
  return date;
}

std::string DateWithWeekdayText(TDateTime value) {
  return platform::FormatDateTime("ddddd", value) + platform::FormatDateTime("ddd", value);
}

}  // namespace qerno::channel
