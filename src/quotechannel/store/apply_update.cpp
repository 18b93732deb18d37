#include "quotechannel/store/apply_update.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "platform/market_clock.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/volume_day.h"

namespace qerno::channel {
namespace {

// The prices of live items go up and down at random, so the choices they drive below
// are made as selections of values rather than as jumps a processor would mispredict
// (the compiler turns a plain conditional back into a jump).
template <typename T>
constexpr T Pick(bool pick, T value, T otherwise) {
  using U = std::make_unsigned_t<T>;
  const U mask = U{0} - static_cast<U>(pick);
  return static_cast<T>(static_cast<U>(otherwise) ^ ((static_cast<U>(value) ^ static_cast<U>(otherwise)) & mask));
}
static_assert(Pick(true, -5, 7) == -5 && Pick(false, -5, 7) == 7);
static_assert(Pick<int64_t>(true, INT64_MIN, INT64_MAX) == INT64_MIN);

int TickDirectionOf(const TQuoteRecord& q) {
  const int64_t towardBid = int64_t{q.Last} - q.BidPrice1;
  const int64_t towardAsk = int64_t{q.AskPrice1} - q.Last;
  return static_cast<int>(towardBid > towardAsk) - static_cast<int>(towardBid < towardAsk);
}

constexpr double kMsPerDay = 86400000.0;
constexpr int64_t kMsPerMinute = 60000;

// The outermost batch's read of the server's clock (the one read for an item outside a
// batch), and the stamp of it.
int batchDepth = 0;
int64_t batchServerMs = 0;
uint32_t batchStamp = 0;

// The trading day of a volume item. A datagram's items are of one minute and most
// instruments share a few sessions, so a day is remembered for the server's minute, the
// item's and the instrument's sessions, which are all it depends on while no market lists
// its holidays (1.9, whose stream of every instrument is the busy one). Where markets list
// them (2.0), two markets of the same hours may keep different days, and each item's day
// is found anew: a few registered instruments, not a stream of all.
struct TVolumeDayMemo {
  uint64_t sessions = 0;
  int64_t minuteStartMs = INT64_MIN;  // of the server's minute
  uint16_t minute = 0;
  int32_t day = 0;
};
std::array<TVolumeDayMemo, 64> volumeDayMemo;  // GUI thread only, like the tables

// The sessions' four minutes lie side by side in the entry: one load.
inline uint64_t SessionsOf(int codeIndex) {
  static_assert(offsetof(TCodeEntry, CloseMinute) == offsetof(TCodeEntry, OpenMinute) + 3 * sizeof(uint16_t));
  uint64_t sessions = 0;
  const char* entry = reinterpret_cast<const char*>(&CodeTable[static_cast<size_t>(codeIndex)]);
  std::memcpy(&sessions, entry + offsetof(TCodeEntry, OpenMinute), sizeof sessions);
  return sessions;
}

inline TVolumeDayMemo& MemoOf(uint64_t sessions, uint16_t minute) {
  return volumeDayMemo[((sessions ^ minute) * 0x9E3779B97F4A7C15ULL) >> 58];
}

// A volume item's total, of the trading day `day`, applied to the quote by the one rule of
// counting (VolumeCountOf): a total of a later trading day than the one held counts from 0,
// all of it new, and the inner and outer totals start again with it; one of the day held
// counts only above the quote's total, the highest heard that day, so a late or repeated
// total changes nothing (the trade after it would count its difference again); one of an
// earlier day came late and is none of this day's.
[[gnu::always_inline]] inline void ApplyVolumeOfDay(TQuoteRecord& q, int codeIndex, int32_t v, int32_t day) {
  int32_t& dayHeld = detail::volumeDays[static_cast<size_t>(codeIndex)];  // the index checked
  const TVolumeCount count = VolumeCountOf(dayHeld, day);
  if (count == TVolumeCount::kEarlierDay) return;
  dayHeld = std::max(dayHeld, day);
  const bool newCount = count == TVolumeCount::kNewDay;
  if (count == TVolumeCount::kSameDay && v <= q.Volume) return;
  if (newCount) {
    q.InnerVolume = 0;
    q.OuterVolume = 0;
  }
  const int32_t old = newCount ? 0 : q.Volume;
  if (v == old) {
    q.Volume = v;
    return;
  }
  const int64_t increase = int64_t{v} - old;
  // The record keeps only the low 16 bits of the increase ...
  q.LastVolume = static_cast<uint16_t>(increase);
  if (increase < 0) {
    q.LastVolume = 0;
  } else {
    // ... but the directional totals get all of it, so a jump above 65,535 lots
    // is not lost from them: the side the last price leans to, or half to each.
    const int direction = TickDirectionOf(q);
    const int64_t half = increase / 2;
    const int64_t toInner = Pick<int64_t>(direction > 0, increase, Pick<int64_t>(direction == 0, half, 0));
    const int64_t toOuter = Pick<int64_t>(direction < 0, increase, Pick<int64_t>(direction == 0, half, 0));
    q.InnerVolume = SaturateInt32(q.InnerVolume + toInner);
    q.OuterVolume = SaturateInt32(q.OuterVolume + toOuter);
  }
  q.Volume = v;
  if (v == 0) {
    q.InnerVolume = 0;
    q.OuterVolume = 0;
  }
}

// A volume item whose day is not remembered, out of the line of those that are: they then
// make no call and save no register.
[[gnu::noinline]] void ApplyVolumeOfNewDay(TQuoteRecord& q, int codeIndex, int32_t v, uint16_t minute, uint64_t sessions) {
  const platform::TDateTime serverNow = static_cast<double>(batchServerMs) / kMsPerDay;
  const int32_t day = TradingDayOfItem(codeIndex, minute, serverNow);
  if (!ExceptionDaysKnown()) MemoOf(sessions, minute) = {sessions, batchServerMs - batchServerMs % kMsPerMinute, minute, day};
  ApplyVolumeOfDay(q, codeIndex, v, day);
}

// Out of the line of the other fields with upkeep, which then make no call and save no
// register either.
[[gnu::noinline]] void ApplyVolume(TQuoteRecord& q, int codeIndex, int32_t v, uint16_t minute) {
  const uint64_t sessions = SessionsOf(codeIndex);
  const TVolumeDayMemo& m = MemoOf(sessions, minute);
  const bool sameServerMinute =
      static_cast<uint64_t>(batchServerMs) - static_cast<uint64_t>(m.minuteStartMs) < kMsPerMinute;
  if (!(sameServerMinute && m.minute == minute && m.sessions == sessions) || ExceptionDaysKnown()) {
    ApplyVolumeOfNewDay(q, codeIndex, v, minute, sessions);
    return;
  }
  ApplyVolumeOfDay(q, codeIndex, v, m.day);
}

void ApplyLast(TQuoteRecord& q, int32_t v, uint8_t kind) {
  if (q.PrevSettle == 0) {
    if (q.PrevClose != 0) {
      q.PrevSettle = q.PrevClose;
    } else {
      q.PrevSettle = v;
      q.PrevClose = v;
    }
  }
  q.Last = v;
  if (q.Open == 0) q.Open = v;
  if (q.PrevSettle == 0) q.PrevSettle = v;
  // Kinds up to 10 get their high and low extremes from the server's own items.
  const bool extremes = kind > 10;
  const int32_t high = q.High;
  q.High = Pick(extremes & (v > high), v, high);
  const int32_t low = q.Low;
  q.Low = Pick((low == 0) | (extremes & (v < low)), v, low);
}

// A stamp counts whole seconds from 1900-01-01, two days after the day 0 of the server's
// milliseconds: a division, no calendar.
uint32_t StampOfServerMs(int64_t ms) {
  constexpr int64_t kSecondsBefore1900 = 2 * 86400;
  return static_cast<uint32_t>(std::clamp<int64_t>(ms / 1000 - kSecondsBefore1900, 0, UINT32_MAX));
}

}  // namespace

// The market's time, as every stamp the pages show; read once for the items of a datagram,
// which arrive in the same instant, and for their trading days.
UpdateStampBatch::UpdateStampBatch() {
  if (batchDepth++ != 0) return;
  batchServerMs = platform::ServerNowMs();
  batchStamp = StampOfServerMs(batchServerMs);
}

UpdateStampBatch::~UpdateStampBatch() { --batchDepth; }

uint32_t UpdateTimeNow() { return batchDepth > 0 ? batchStamp : StampOfServerMs(platform::ServerNowMs()); }

int TickDirection(int codeIndex) {
  if (!IsValidCodeIndex(codeIndex)) return 0;
  return TickDirectionOf(QuoteTable[codeIndex]);
}

namespace {

// Where an item's value goes. Most fields are a plain 32-bit store into the quote or the
// depth record: a byte of this table turns those into one store without a branch on the
// field id, which a live mix of fields would mispredict at nearly every item. The byte
// holds the field's offset, plus kToDepth for the depth record; kSpecial marks the
// fields with upkeep of their own and the ids without a field.
constexpr uint8_t kSpecial = 0xFF;
constexpr uint8_t kToDepth = 0x80;

constexpr std::array<uint8_t, kQuoteFieldCount> kFieldWrites = [] {
  std::array<uint8_t, kQuoteFieldCount> writes{};
  for (int f = 0; f < kQuoteFieldCount; ++f) {
    uint8_t& w = writes[static_cast<size_t>(f)];
    w = kSpecial;
    if (f == kFieldPrevClose || f == kFieldHigh || f == kFieldVolume || f == kFieldOpenInterest || f == kFieldLast) {
      continue;
    }
    if (IsDepthField(f) || f == kFieldRefPrice) {
      w = static_cast<uint8_t>(kToDepth | DepthFieldOffset(f));
    } else if ((f >= kFieldOpen && f <= kFieldOuterVolume) || f == kFieldPrevOpenInterest) {
      w = static_cast<uint8_t>(QuoteFieldOffset(f));  // 1, 4..16, 18, 21..24, 35
    }
  }
  return writes;
}();
static_assert(sizeof(TQuoteRecord) <= kToDepth && sizeof(TDepthRecord) <= kToDepth);

// The fields with upkeep, out of the line of the plain stores: those stay a few
// instructions without a saved register, so the processor keeps many items in flight
// while the few records these read come from memory.
[[gnu::noinline]] void ApplySpecialField(int codeIndex, int f, int32_t v, uint16_t minute) {
  TQuoteRecord& q = QuoteTable[static_cast<size_t>(codeIndex)];
  switch (f) {
    case kFieldPrevClose:
      // An unset or non-positive previous close is never replaced by an update.
      if (q.PrevClose > 0) {
        const TCodeEntry& e = CodeTable[static_cast<size_t>(codeIndex)];
        q.PrevClose = v;
        if (e.Kind >= 10 && CurrentTradeMinute < e.CloseMinute) q.PrevSettle = q.PrevClose;
      }
      break;
    case kFieldHigh:
      if (v > 0) q.High = v;
      break;
    case kFieldVolume:
      ApplyVolume(q, codeIndex, v, minute);
      break;
    case kFieldOpenInterest:
      // A zero from the server after a real open interest is a glitch, not a reset.
      if (v == 0 && q.OpenInterest > 1000) break;
      q.LastOIChange = static_cast<int16_t>(static_cast<uint16_t>(int64_t{v} - q.OpenInterest));
      q.OpenInterest = v;
      break;
    case kFieldLast:
      ApplyLast(q, v, CodeTable[static_cast<size_t>(codeIndex)].Kind);
      break;
    default:
      break;  // an id without a field
  }
}

}  // namespace

namespace {

// The store of one item with its stamp: kept free of calls but the tail call to the
// special fields, so it saves no registers.
inline void ApplyStamped(const TQuoteUpdateItem& item, uint32_t stamp) {
  const int codeIndex = item.CodeIndex;
  if (!IsValidCodeIndex(codeIndex)) return;
  const int32_t v = item.Value;
  TDepthRecord& d = DepthTable[static_cast<size_t>(codeIndex)];
  d.UpdateTime = stamp;

  const int f = item.FieldId;
  if (f >= kQuoteFieldCount) return;  // no field of the records
  const unsigned w = kFieldWrites[static_cast<size_t>(f)];
  if (w == kSpecial) {
    ApplySpecialField(codeIndex, f, v, item.Minute);
    return;
  }
  // The record is picked by indexing, not by a jump.
  static char* const kTables[2] = {reinterpret_cast<char*>(QuoteTable.data()), reinterpret_cast<char*>(DepthTable.data())};
  static constexpr size_t kStrides[2] = {sizeof(TQuoteRecord), sizeof(TDepthRecord)};
  const unsigned table = w >> 7;
  std::memcpy(kTables[table] + static_cast<size_t>(codeIndex) * kStrides[table] + (w & 0x7F), &v, sizeof v);
}

// An item outside a batch is a batch of its own.
[[gnu::noinline]] void ApplyWithClockRead(const TQuoteUpdateItem& item) {
  const UpdateStampBatch batch;
  ApplyStamped(item, batchStamp);
}

}  // namespace

void ApplyQuoteUpdate(const TQuoteUpdateItem& item) {
  if (batchDepth > 0) {
    ApplyStamped(item, batchStamp);
  } else {
    ApplyWithClockRead(item);
  }
}

}  // namespace qerno::channel
