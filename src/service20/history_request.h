#pragma once
// What a history or data request is made of, and what comes back for it: the 56-byte
// request and 9-byte range that travel with the request and its reply unchanged, the
// history periods with their record sizes and cache file extensions, and the reply item
// that the data pool hands to the data centre.
//
// Requesters are named by a number the data centre issues (TRequesterId), never by an
// address: a reply that arrives after its requester went away finds nobody instead of a
// freed object.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::service {

using TRequesterId = uint32_t;
inline constexpr TRequesterId kNoRequester = 0;

enum THistoryPeriod : uint8_t {
  hpTicks = 0,
  hpMinutes = 1,  // one intraday minute record per minute
  hpMin1 = 2,
  hpMin5 = 3,
  hpDay = 4,
  hpWeek = 5,
  hpMonth = 6,
  hpYear = 7,
  hpMinuteInfo = 8,
  hpDayInfo = 9,
  hpKind = 10,       // kind and news requests, never cached
  hpBaseInfo = 11,   // never cached
  hpTickBars = 12,   // ticks merged into bars of N seconds: read as period 0
};
// Periods 0..9 are kept in the cache.
inline constexpr int kCachedPeriods = 10;

#pragma pack(push, 1)
struct THistoryRequest {
  uint16_t Market;
  uint16_t CodeIndex;
  uint8_t Period;
  uint8_t Requester[3];  // the requester's own bytes
  int32_t N;             // multiplier; 0 reads as 1
  uint8_t Carried[44];   // the requester's own bytes (the adapter keeps its 1.9 request here)
};

enum THistoryRangeKind : uint8_t {
  rkDays = 0,     // First names the day (seconds since 1900), Second the further days before it
  rkForward = 1,  // Second x N records from index First on
  rkBack = 2,     // the Second x N records before index First; First -1: the newest
  rkPeriod = 3,   // the records between two times; never served from the cache
};

struct THistoryRange {
  uint8_t Kind;
  int32_t First;
  int32_t Second;
};

#pragma pack(pop)

static_assert(sizeof(THistoryRequest) == 56);
static_assert(offsetof(THistoryRequest, Period) == 4);
static_assert(offsetof(THistoryRequest, N) == 8);
static_assert(offsetof(THistoryRequest, Carried) == 12);
static_assert(sizeof(THistoryRange) == 9);
static_assert(offsetof(THistoryRange, First) == 1);
static_assert(offsetof(THistoryRange, Second) == 5);

// Every cached record starts with its time (seconds since 1900, 32-bit): ticks and bars
// (TIntradayTick, TKBar) as well as the 22-byte minute records and the 110-byte records of
// periods 8 and 9, which the cache keeps as they come.
// Record size of a period (1 for the uncached ones, 0 for a period that does not exist).
uint32_t HistoryRecordSize(uint8_t period);
// ".Day" and so on; empty for a period without a cache file.
std::string_view HistoryFileExt(uint8_t period);
// "日" and so on; empty for a period without a name.
std::string_view PeriodNames(uint8_t period);

// Whether replies to the request are kept in the cache: periods 0..9 with a range kind
// below 3 (period 12 counts as 0).
bool IsCacheable(const THistoryRequest& request, const THistoryRange& range);

// The key of an uncached reply: the code id, period, N, range kind, start and count in
// hexadecimal (8, 2, 8, 2, 8 and 8 digits).
std::string HistoryReplyKey(const THistoryRequest& request, const THistoryRange& range);

// An item of the history queue: one per request that went out (the joined requesters
// with it), with the reply's data or, for a failed request, result 5 and no data.
struct THistoryReplyItem {
  std::vector<uint8_t> data;
  int32_t value = 0;             // the reply's reference value (the first record's index)
  uint8_t result = 0;            // the reply's result byte; 5 when the request failed
  std::vector<TRequesterId> requesters;  // the first is the one that made the request
  THistoryRequest request{};
  THistoryRange range{};
};

// The failure result of a request: no slot, no server, no connection, no reply in time.
inline constexpr uint8_t kRequestFailed = 5;

}  // namespace qerno::service
