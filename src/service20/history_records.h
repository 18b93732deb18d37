#pragma once
// The records of the service's history: what the intraday record keeps of today, what the
// servers' history replies carry and what the cache files hold, each in its wire layout.

#include <cstddef>
#include <cstdint>

namespace qerno::service {

#pragma pack(push, 1)
// A tick of today; also the record of the ".Acc" cache file.
struct TIntradayTick {
  uint32_t Time;    // seconds since 1900
  uint32_t Volume;  // the day's volume after the trade
  int32_t OpenInterest;
  int32_t Last;
  int16_t SettlementLessLast;  // the low 16 bits of each difference
  int16_t LastLessBid1;
  int16_t Ask1LessLast;
  int32_t BidVol1;
  int32_t AskVol1;
};

// One minute of today; also the record of the ".Acm" cache file.
struct TIntradayMinute {
  uint32_t Time;  // start of the minute, seconds since 1900
  uint32_t Volume;
  int32_t OpenInterest;
  int32_t Last;
  int16_t SettlementLessLast;
  int16_t LastLessBid1;
  int16_t Ask1LessLast;
};

// A K-line bar; also the record of the bar cache files.
struct TKBar {
  uint32_t Time;  // seconds since 1900; intraday bars carry the end of their span
  int32_t Open, High, Low, Close, OpenInterest;
  uint32_t Volume;
  uint32_t Amount;
  int32_t Average;  // settlement (average) price
  uint32_t Reserved;
};
#pragma pack(pop)
static_assert(sizeof(TIntradayTick) == 30);
static_assert(offsetof(TIntradayTick, SettlementLessLast) == 16);
static_assert(offsetof(TIntradayTick, BidVol1) == 22);
static_assert(offsetof(TIntradayTick, AskVol1) == 26);
static_assert(sizeof(TIntradayMinute) == 22);
static_assert(offsetof(TIntradayMinute, SettlementLessLast) == 16);
static_assert(sizeof(TKBar) == 40);
static_assert(offsetof(TKBar, OpenInterest) == 20);
static_assert(offsetof(TKBar, Volume) == 24);
static_assert(offsetof(TKBar, Amount) == 28);
static_assert(offsetof(TKBar, Average) == 32);
static_assert(offsetof(TKBar, Reserved) == 36);

}  // namespace qerno::service
