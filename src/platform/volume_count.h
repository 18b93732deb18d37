#pragma once
// The count of a day's volume: the one rule by which the client and the 2.0 service turn an
// instrument's cumulative totals into lots traded.
//
// A total counts from 0 again when the instrument's trading day moves on (trading_calendar.h),
// and a quiet instrument's new count may open at, above or below the finished day's, so what
// tells a new count is the day of the total, never its size. Within a day a total only rises:
// one below the highest heard that day is late or repeated (a datagram held on its way, a
// record built before trades already heard), and a trade counts only above that highest, so
// no difference is ever counted twice. A total of a day before the one held is none of the
// day's.
#include <algorithm>
#include <cstdint>

namespace qerno::platform {

enum class TVolumeCount : uint8_t {
  kSameDay,     // counts above the highest total heard that day
  kNewDay,      // all of it is the new day's
  kEarlierDay,  // none of the day's
  kDayUnknown,  // nothing says which day the held total is of: the item's total replaces it
};

// How a total of trading day `day` counts against one held of day `held` (0: not known).
// Days are any numbers that order the days (YYYYMMDD, midnights).
template <typename Day>
constexpr TVolumeCount VolumeCountOf(Day held, Day day) {
  if (held == 0) return TVolumeCount::kDayUnknown;
  return day > held ? TVolumeCount::kNewDay : day < held ? TVolumeCount::kEarlierDay : TVolumeCount::kSameDay;
}

// The lots a total `v` trades, counted as `count` says from the highest total `heard` of the
// day held.
constexpr int64_t LotsOfVolumeTotal(TVolumeCount count, int64_t heard, int64_t v) {
  switch (count) {
    case TVolumeCount::kNewDay: return std::max<int64_t>(0, v);
    case TVolumeCount::kEarlierDay: return 0;
    default: return std::max<int64_t>(0, v - heard);
  }
}

// The highest total heard once a total `v` of that count came.
constexpr int64_t HeardAfterVolumeTotal(TVolumeCount count, int64_t heard, int64_t v) {
  switch (count) {
    case TVolumeCount::kSameDay: return std::max(heard, v);
    case TVolumeCount::kEarlierDay: return heard;
    default: return v;
  }
}

static_assert(LotsOfVolumeTotal(VolumeCountOf(20261216, 20261216), 1000, 990) == 0);
static_assert(LotsOfVolumeTotal(VolumeCountOf(20261216, 20261217), 1000, 40) == 40);
static_assert(LotsOfVolumeTotal(VolumeCountOf(20261217, 20261216), 40, 1000) == 0);
static_assert(HeardAfterVolumeTotal(VolumeCountOf(0, 20261216), 1000, 990) == 990);

}  // namespace qerno::platform
