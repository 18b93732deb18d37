#pragma once
// Records of the history files: K-line bars, tick-file records, today's trade records
// and the entries of the per-instrument tick-day index. All little-endian and packed,
// exactly as they lie in the files and in the server's replies.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::channel {

// One K-line bar. Bars in a file are in ascending TimeKey order, one per key.
struct TBarRecord {
  int32_t TimeKey;          // date YYYYMMDD, compact or DOS date-time, or chart minute key
  int32_t OpenPrice;
  int32_t HighPrice;
  int32_t LowPrice;
  int32_t ClosePrice;
  int32_t BarOpenInterest;  // open interest at the bar's end
  int32_t BarVolume;
  int32_t BarAmount;        // 0 in bars built by the client
  int32_t SettlePrice;      // in minute bars built from the live quote: settlement - last
  int32_t Reserved;
};
static_assert(sizeof(TBarRecord) == 40);
static_assert(offsetof(TBarRecord, TimeKey) == 0);
static_assert(offsetof(TBarRecord, OpenPrice) == 4);
static_assert(offsetof(TBarRecord, HighPrice) == 8);
static_assert(offsetof(TBarRecord, LowPrice) == 12);
static_assert(offsetof(TBarRecord, ClosePrice) == 16);
static_assert(offsetof(TBarRecord, BarOpenInterest) == 20);
static_assert(offsetof(TBarRecord, BarVolume) == 24);
static_assert(offsetof(TBarRecord, BarAmount) == 28);
static_assert(offsetof(TBarRecord, SettlePrice) == 32);
static_assert(offsetof(TBarRecord, Reserved) == 36);

#pragma pack(push, 1)
// One record of a tick file (".ncc") and of the tick replies, keyed by a DOS date-time.
struct TMinuteRecord {
  int32_t TickTime;          // DOS date-time
  int32_t TotalVolume;       // cumulative day volume
  int32_t TickOpenInterest;
  int32_t TickPrice;
  uint8_t Unused[2];
  int16_t TickDirA;
  int16_t TickDirB;
};

// One record of today's trade files (".Acc", ".Acm") and of the intraday minute arrays.
struct TTickRecord {
  uint16_t AxisMinute;   // trading minute with the midday break collapsed
  int32_t TickVolume;    // cumulative volume
  int32_t TickOI;
  int32_t TickLast;
  int16_t SettleOffset;  // settlement - last (low 16 bits)
  int16_t BidOffset;     // last - best bid (low 16 bits)
  int16_t AskOffset;     // best ask - last (low 16 bits)
};

// One entry of a tick-day index (".Dir"); Mark 'O' means the day's ticks are loaded.
struct TTickDayEntry {
  int32_t Date;  // YYYYMMDD
  char Mark;
};
#pragma pack(pop)

static_assert(sizeof(TMinuteRecord) == 22);
static_assert(offsetof(TMinuteRecord, TickTime) == 0);
static_assert(offsetof(TMinuteRecord, TotalVolume) == 4);
static_assert(offsetof(TMinuteRecord, TickOpenInterest) == 8);
static_assert(offsetof(TMinuteRecord, TickPrice) == 12);
static_assert(offsetof(TMinuteRecord, TickDirA) == 18);
static_assert(offsetof(TMinuteRecord, TickDirB) == 20);

static_assert(sizeof(TTickRecord) == 20);
static_assert(offsetof(TTickRecord, AxisMinute) == 0);
static_assert(offsetof(TTickRecord, TickVolume) == 2);
static_assert(offsetof(TTickRecord, TickOI) == 6);
static_assert(offsetof(TTickRecord, TickLast) == 10);
static_assert(offsetof(TTickRecord, SettleOffset) == 14);
static_assert(offsetof(TTickRecord, BidOffset) == 16);
static_assert(offsetof(TTickRecord, AskOffset) == 18);

static_assert(sizeof(TTickDayEntry) == 5);
static_assert(offsetof(TTickDayEntry, Mark) == 4);

// Whole records of a byte block; a trailing partial record is not a record.
template <typename Record>
std::vector<Record> RecordsFromBytes(std::string_view bytes) {
  std::vector<Record> out(bytes.size() / sizeof(Record));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(Record));
  return out;
}

template <typename Record>
std::string RecordsToBytes(const Record* records, size_t count) {
  std::string out(count * sizeof(Record), '\0');
  if (count != 0) std::memcpy(out.data(), records, out.size());
  return out;
}

template <typename Record>
std::string RecordsToBytes(const std::vector<Record>& records) {
  return RecordsToBytes(records.data(), records.size());
}

// Nine fields equal: the bar without its reserved field.
inline bool SameBarFields(const TBarRecord& a, const TBarRecord& b) {
  return std::memcmp(&a, &b, offsetof(TBarRecord, Reserved)) == 0;
}

}  // namespace qerno::channel
