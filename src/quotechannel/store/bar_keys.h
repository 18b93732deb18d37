#pragma once
// The time key of a bar (TBarRecord::TimeKey) comes in several forms: the file or the
// period decides which one its writer used, and a reader that takes one form for granted
// shows another form's key as a wrong time. Every reader asks these helpers instead.
//
// The forms' ranges do not overlap for the years market files hold, so the value alone
// tells the form:
//   month-day-time  MM * 1,000,000 + DD * 10,000 + trading minute    1,010,000 .. 12,311,439
//   date number     YYYYMMDD, years 1900 on                         19,000,101 .. 21,000,000
//   compact         a DOS date-time shifted right by 5, 2000..2107  21,000,001 .. 2^27 - 1
//   DOS date-time   years 1984..2043                                2^27 .. 2^31 - 1
// A key that is no valid time in the form of its range (0, negative, a month 13, ...) has
// no form.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quotechannel/store/kline_records.h"

namespace qerno::channel {

enum class TBarKeyForm : uint8_t { None, MonthDayTime, DateNumber, CompactTime, FileDate };

TBarKeyForm BarKeyFormOf(int32_t key);
inline bool IsPackedBarKeyForm(TBarKeyForm form) {
  return form == TBarKeyForm::CompactTime || form == TBarKeyForm::FileDate;
}
// A key of the short periods: a time of day with its date.
inline bool IsMinuteBarKeyForm(TBarKeyForm form) {
  return form == TBarKeyForm::MonthDayTime || IsPackedBarKeyForm(form);
}
inline bool IsMinuteBarKey(int32_t key) { return IsMinuteBarKeyForm(BarKeyFormOf(key)); }

// The trading day and trading minute of a key of the short periods. The trading day runs
// from 05:00 to 05:00, so the night after midnight belongs to the evening's day, as in the
// chart's month-day-time keys. Day is MMDD for month-day-time keys and YYYYMMDD for packed
// keys: keys of one day and one form have equal Days, keys of two forms never. nullopt for
// date numbers and keys of no form.
struct TBarMinute {
  int32_t Day = 0;
  int TradeMinute = 0;
};
std::optional<TBarMinute> BarKeyMinute(int32_t key);

// A key of the given short-period form for a trading day (date number) and trading minute,
// the inverse of BarKeyMinute: a packed key of a minute after midnight holds the calendar's
// next day. 0 when the form cannot hold that time.
int32_t BarKeyOf(TBarKeyForm form, int32_t dateNumber, int tradeMinute);

// A packed key moved by whole minutes, in its own form (across midnight when it must); a
// month-day-time key plus the minutes as a number; other keys, and a move the form cannot
// hold, leave the key as it is.
int32_t BarKeyPlusMinutes(int32_t key, int minutes);

// The month-day-time number of a key of the short periods (for a packed key: its trading
// day's month and day with its trading minute); 0 for other keys.
int32_t BarKeyMonthDayTime(int32_t key);

// A bar's time as text, its key read in its own form: date numbers "Y-M-D" without leading
// zeros; month-day-time keys "M-D-hh:mm" (MonthDayTimeToText); compact keys and DOS
// date-times as CompactTimeToText / FileDateToText at width (2-second units of the period:
// from 30 on "MMDD-hhmm", below "DD-hhmmss"). Empty for a key of no form.
std::string BarKeyText(int32_t key, int width);

// Month-day-time keys carry no year: read alone, 01-04 comes before 12-31. Bars in time
// order tell the year: a month-day-time key more than half a year below the one before it
// is in the next year (a key a little below it is a bar out of order, of the same year).
// BarTimesInSequence gives each bar of such a sequence a number that orders like the bars'
// times: a month-day-time key with its year counted from the sequence's first one (within
// that first year the number is the key itself); every other key is its own number, as its
// form orders it (dated keys carry their year; a key of no form has no time to read).
std::vector<int64_t> BarTimesInSequence(std::span<const TBarRecord> bars);

// The numbers of two sequences in time order (an older block of bars and the bars it goes
// in front of or reaches into, or two series of one span) on one scale: the block's
// month-day-time keys take the latest year in which the block begins before the newest
// held bar (or at most a month after it), however far before the held bars it lies.
struct TBlockTimes {
  std::vector<int64_t> Block;
  std::vector<int64_t> Held;
};
TBlockTimes BlockTimesBeside(std::span<const TBarRecord> block, std::span<const TBarRecord> held);

}  // namespace qerno::channel
