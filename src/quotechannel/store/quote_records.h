#pragma once
// The in-memory market-data records, the global per-code tables and the field
// numbering every display, store file and wire record agrees on.
//
// All records are packed and little-endian; they are the byte images of
// "AllPrices.dat", the depth files, the code-table file and the live items,
// so their sizes and offsets are checked at compile time below.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/date_time.h"

namespace qerno::channel {

// ---------------------------------------------------------------------------
// Code indexes

inline constexpr int kMaxCodeIndex = 10000;           // highest valid code index
inline constexpr int kCodeSlots = kMaxCodeIndex + 1;  // 10,001 slots per table
inline constexpr int kNoCodeIndex = -1;               // "no instrument"
// Slots the composite instruments are loaded into (they overwrite whatever is there).
inline constexpr int kFirstCompositeIndex = 812;
inline constexpr int kLastCompositeIndex = 835;
inline constexpr uint8_t kCompositeKind = 250;

// True for an index that may address the tables. The wire carries 16-bit indexes
// (up to 65,535), so every reader of outside numbers goes through this first.
constexpr bool IsValidCodeIndex(int64_t codeIndex) {
  return codeIndex >= 0 && codeIndex <= kMaxCodeIndex;
}

// ---------------------------------------------------------------------------
// Field numbering: column ids of the quote tables, field ids of live items,
// arguments of GetQuoteField and FormatQuoteCell.

enum TQuoteField : int {
  kFieldName = 0,
  kFieldOpen = 1,
  kFieldPrevClose = 2,
  kFieldHigh = 3,
  kFieldLow = 4,
  kFieldBidPrice1 = 5,
  kFieldAskPrice1 = 6,
  kFieldBidVolume1 = 7,
  kFieldAskVolume1 = 8,
  kFieldBidPrice2 = 9,
  kFieldAskPrice2 = 10,
  kFieldBidVolume2 = 11,
  kFieldAskVolume2 = 12,
  kFieldBidPrice3 = 13,
  kFieldAskPrice3 = 14,
  kFieldBidVolume3 = 15,
  kFieldAskVolume3 = 16,
  kFieldVolume = 17,
  kFieldAmount = 18,
  kFieldOpenInterest = 19,
  kFieldLast = 20,
  kFieldPrevSettle = 21,
  kFieldSettle = 22,
  kFieldInnerVolume = 23,
  kFieldOuterVolume = 24,
  kFieldLastVolume = 25,
  kFieldChange = 26,                // derived
  kFieldChangePercent = 27,         // derived
  kFieldTurnoverRate = 28,          // derived
  kFieldOpenInterestChange = 29,    // derived
  kFieldOpened = 30,                // derived
  kFieldClosed = 31,                // derived
  kFieldBidAskRatio = 32,           // derived
  kFieldBidAskDiff = 33,            // derived
  kFieldVolumeRatio = 34,           // derived
  kFieldPrevOpenInterest = 35,
  kFieldUpdateTime = 36,            // depth record
  kFieldPriceRange = 37,            // derived text
  kFieldBidAskPrice = 38,           // derived text
  kFieldBidAskVolume = 39,          // derived text
  kFieldFirstDepth = 40,            // 40..67: levels 4..10 of the depth record
  kFieldLastDepth = 67,
  kFieldTradeCode = 68,             // code entry text
  kFieldRefPrice = 69,              // depth record
  kFieldReserved = 70,              // no value
  kFieldRefChange = 71,             // derived
  kFieldRefChangePercent = 72,      // derived
};

inline constexpr int kQuoteFieldCount = 73;  // ids 0..72

// ---------------------------------------------------------------------------
// Records

#pragma pack(push, 1)

// One live update: a wire record of protocol 1.9 batches and the argument of
// page commands.
struct TQuoteUpdateItem {
  uint16_t Minute;     // trading minute (minutes from 05:00)
  uint16_t CodeIndex;  // 16-bit on the wire: may exceed kMaxCodeIndex
  uint16_t FieldId;    // TQuoteField
  int32_t Value;       // unaligned
};

// Quote record of one code: slot of QuoteTable and record of "AllPrices.dat".
struct TQuoteRecord {
  uint16_t CodeIndex;
  char Status;  // 'X' stale, '0' from a quote file, '1' as received in whole records
  int32_t Open;
  int32_t High;
  int32_t Low;  // 0 = none yet
  int32_t PrevClose;
  int32_t Last;
  int32_t Volume;
  int32_t Amount;
  int32_t OpenInterest;
  int32_t Settle;
  int32_t PrevSettle;  // 0 = unknown
  int32_t BidPrice1;
  int32_t BidVolume1;
  int32_t BidPrice2;
  int32_t BidVolume2;
  int32_t BidPrice3;
  int32_t BidVolume3;
  int32_t AskPrice1;
  int32_t AskVolume1;
  int32_t AskPrice2;
  int32_t AskVolume2;
  int32_t AskPrice3;
  int32_t AskVolume3;
  int32_t InnerVolume;
  int32_t OuterVolume;
  uint16_t LastVolume;   // low 16 bits of the last volume increase
  int16_t LastOIChange;  // low 16 bits of the last open-interest change
  int32_t PrevOpenInterest;
};

// One book level of the depth record.
struct TDepthLevel {
  int32_t Price;
  int32_t Volume;
};

// Depth record of one code: levels 4..10 (Bid[L - 4], Ask[L - 4]), the update
// stamp and the reference price.
struct TDepthRecord {
  TDepthLevel Bid[7];   // BidPrice[L] / BidVolume[L] of level L = 4 + k
  TDepthLevel Ask[7];   // AskPrice[L] / AskVolume[L]
  uint32_t UpdateTime;  // whole seconds since 1900-01-01 00:00 local time
  int32_t RefPrice;
  uint16_t CodeIndex;
};

// Code-table entry. The bytes from TradeCode to CloseMinute are bytes 8..31 of
// the code-table file record, in the same order and widths.
struct TCodeEntry {
  char Name[251];     // GBK, zero-terminated when shorter; empty = free slot
  char TradeCode[6];  // not terminated when full
  char Code[6];       // not terminated when full
  uint8_t Reserved[2];
  uint8_t Kind;      // 250 = composite
  uint8_t Decimals;  // 0..6
  uint16_t OpenMinute;
  uint16_t BreakStartMinute;
  uint16_t BreakEndMinute;
  uint16_t CloseMinute;
};

#pragma pack(pop)

static_assert(sizeof(TQuoteUpdateItem) == 10);
static_assert(offsetof(TQuoteUpdateItem, Minute) == 0);
static_assert(offsetof(TQuoteUpdateItem, CodeIndex) == 2);
static_assert(offsetof(TQuoteUpdateItem, FieldId) == 4);
static_assert(offsetof(TQuoteUpdateItem, Value) == 6);

static_assert(sizeof(TQuoteRecord) == 107);
static_assert(offsetof(TQuoteRecord, CodeIndex) == 0);
static_assert(offsetof(TQuoteRecord, Status) == 2);
static_assert(offsetof(TQuoteRecord, Open) == 3);
static_assert(offsetof(TQuoteRecord, High) == 7);
static_assert(offsetof(TQuoteRecord, Low) == 11);
static_assert(offsetof(TQuoteRecord, PrevClose) == 15);
static_assert(offsetof(TQuoteRecord, Last) == 19);
static_assert(offsetof(TQuoteRecord, Volume) == 23);
static_assert(offsetof(TQuoteRecord, Amount) == 27);
static_assert(offsetof(TQuoteRecord, OpenInterest) == 31);
static_assert(offsetof(TQuoteRecord, Settle) == 35);
static_assert(offsetof(TQuoteRecord, PrevSettle) == 39);
static_assert(offsetof(TQuoteRecord, BidPrice1) == 43);
static_assert(offsetof(TQuoteRecord, BidVolume1) == 47);
static_assert(offsetof(TQuoteRecord, BidPrice2) == 51);
static_assert(offsetof(TQuoteRecord, BidVolume2) == 55);
static_assert(offsetof(TQuoteRecord, BidPrice3) == 59);
static_assert(offsetof(TQuoteRecord, BidVolume3) == 63);
static_assert(offsetof(TQuoteRecord, AskPrice1) == 67);
static_assert(offsetof(TQuoteRecord, AskVolume1) == 71);
static_assert(offsetof(TQuoteRecord, AskPrice2) == 75);
static_assert(offsetof(TQuoteRecord, AskVolume2) == 79);
static_assert(offsetof(TQuoteRecord, AskPrice3) == 83);
static_assert(offsetof(TQuoteRecord, AskVolume3) == 87);
static_assert(offsetof(TQuoteRecord, InnerVolume) == 91);
static_assert(offsetof(TQuoteRecord, OuterVolume) == 95);
static_assert(offsetof(TQuoteRecord, LastVolume) == 99);
static_assert(offsetof(TQuoteRecord, LastOIChange) == 101);
static_assert(offsetof(TQuoteRecord, PrevOpenInterest) == 103);

static_assert(sizeof(TDepthLevel) == 8);
static_assert(sizeof(TDepthRecord) == 122);
static_assert(offsetof(TDepthRecord, Bid) == 0);
static_assert(offsetof(TDepthRecord, Ask) == 56);
static_assert(offsetof(TDepthRecord, UpdateTime) == 112);
static_assert(offsetof(TDepthRecord, RefPrice) == 116);
static_assert(offsetof(TDepthRecord, CodeIndex) == 120);

static_assert(sizeof(TCodeEntry) == 275);
static_assert(offsetof(TCodeEntry, Name) == 0);
static_assert(offsetof(TCodeEntry, TradeCode) == 251);
static_assert(offsetof(TCodeEntry, Code) == 257);
static_assert(offsetof(TCodeEntry, Reserved) == 263);
static_assert(offsetof(TCodeEntry, Kind) == 265);
static_assert(offsetof(TCodeEntry, Decimals) == 266);
static_assert(offsetof(TCodeEntry, OpenMinute) == 267);
static_assert(offsetof(TCodeEntry, BreakStartMinute) == 269);
static_assert(offsetof(TCodeEntry, BreakEndMinute) == 271);
static_assert(offsetof(TCodeEntry, CloseMinute) == 273);
// Bytes 8..31 of a code-table file record land on TradeCode..CloseMinute.
inline constexpr size_t kCodeEntryFileBytes = 24;
static_assert(sizeof(TCodeEntry) - offsetof(TCodeEntry, TradeCode) == kCodeEntryFileBytes);

static_assert(sizeof(TQuoteRecord) * kCodeSlots == 1'070'107);

// Sums and differences of record fields are taken in 64 bits; what goes back
// into a 32-bit field is held at the ends of its range rather than wrapped.
constexpr int32_t SaturateInt32(int64_t value) {
  return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

// The bytes of a fixed-width text field (GBK) up to its first NUL, never past
// its width: a six-character code fills its field and runs straight into the next.
template <size_t N>
constexpr std::string_view FixedText(const char (&field)[N]) {
  size_t length = 0;
  while (length < N && field[length] != '\0') ++length;
  return std::string_view(field, length);
}

// ---------------------------------------------------------------------------
// Global tables: zero-filled at start, owned by the store, used on the GUI
// thread only. Index = code index; never index them without IsValidCodeIndex.

extern std::array<TCodeEntry, kCodeSlots> CodeTable;
extern int32_t CodeCount;  // instruments loaded from "CodeTableEx.dat"
extern std::array<TQuoteRecord, kCodeSlots> QuoteTable;
extern std::array<TDepthRecord, kCodeSlots> DepthTable;
extern std::array<uint32_t, kCodeSlots> QuoteListTicks;  // ms counter of the last quote-file arrival
extern std::array<uint32_t, kCodeSlots> DepthListTicks;  // ms counter of the last depth-file arrival
// The link that brings live quotes is down: QuoteTable holds the last prices heard, which
// the quote tables show as such (greyed) until the link is back.
extern bool QuotesStale;
// Status of a record not received whole since the quotes were marked stale (a login).
inline constexpr char kStaleQuoteStatus = 'X';
// Whether the code's quote is a whole record the site sent since the quotes were last marked
// stale, or a composite's, which the program computes. A quote that is neither holds an old
// record with the live items heard since (an instrument no list was asked for, whose low
// code brings its items unasked): a mix that no row shows.
inline bool HoldsWholeQuote(int codeIndex) {
  return IsValidCodeIndex(codeIndex) && (QuoteTable[static_cast<size_t>(codeIndex)].Status != kStaleQuoteStatus ||
                                         (codeIndex >= kFirstCompositeIndex && codeIndex <= kLastCompositeIndex));
}

// ---------------------------------------------------------------------------
// Field ids to record bytes

// Byte offset in TQuoteRecord of the 32-bit field a field id stores, or -1 for
// ids that have no 32-bit field there (0, 25 (16-bit LastVolume), 26..34, 36 and above).
constexpr int QuoteFieldOffset(int fieldId) {
  switch (fieldId) {
    case kFieldOpen: return 3;
    case kFieldHigh: return 7;
    case kFieldLow: return 11;
    case kFieldPrevClose: return 15;
    case kFieldLast: return 19;
    case kFieldVolume: return 23;
    case kFieldAmount: return 27;
    case kFieldOpenInterest: return 31;
    case kFieldSettle: return 35;
    case kFieldPrevSettle: return 39;
    case kFieldBidPrice1: return 43;
    case kFieldBidVolume1: return 47;
    case kFieldBidPrice2: return 51;
    case kFieldBidVolume2: return 55;
    case kFieldBidPrice3: return 59;
    case kFieldBidVolume3: return 63;
    case kFieldAskPrice1: return 67;
    case kFieldAskVolume1: return 71;
    case kFieldAskPrice2: return 75;
    case kFieldAskVolume2: return 79;
    case kFieldAskPrice3: return 83;
    case kFieldAskVolume3: return 87;
    case kFieldInnerVolume: return 91;
    case kFieldOuterVolume: return 95;
    case kFieldPrevOpenInterest: return 103;
    default: return -1;
  }
}

static_assert(QuoteFieldOffset(kFieldLast) == offsetof(TQuoteRecord, Last));
static_assert(QuoteFieldOffset(kFieldAskVolume3) == offsetof(TQuoteRecord, AskVolume3));
static_assert(QuoteFieldOffset(kFieldPrevOpenInterest) == offsetof(TQuoteRecord, PrevOpenInterest));

constexpr bool IsDepthField(int fieldId) {
  return fieldId >= kFieldFirstDepth && fieldId <= kFieldLastDepth;
}

// The depth-id rule: for level L (4..10) and k = L - 4, id 40 + 4k is the bid
// price, 41 + 4k the ask price, 42 + 4k the bid volume, 43 + 4k the ask volume.
constexpr int DepthFieldLevel(int fieldId) {
  return IsDepthField(fieldId) ? 4 + (fieldId - kFieldFirstDepth) / 4 : 0;
}
constexpr bool IsDepthAsk(int fieldId) { return ((fieldId - kFieldFirstDepth) & 1) != 0; }
constexpr bool IsDepthVolume(int fieldId) { return ((fieldId - kFieldFirstDepth) & 2) != 0; }

// Byte offset in TDepthRecord of a depth field (40..67), of UpdateTime (36) and
// RefPrice (69); -1 for every other id.
constexpr int DepthFieldOffset(int fieldId) {
  if (fieldId == kFieldUpdateTime) return 112;
  if (fieldId == kFieldRefPrice) return 116;
  if (!IsDepthField(fieldId)) return -1;
  const int k = (fieldId - kFieldFirstDepth) / 4;
  return (IsDepthAsk(fieldId) ? 56 : 0) + 8 * k + (IsDepthVolume(fieldId) ? 4 : 0);
}

static_assert(DepthFieldOffset(40) == 0);
static_assert(DepthFieldOffset(41) == 56);
static_assert(DepthFieldOffset(42) == 4);
static_assert(DepthFieldOffset(43) == 60);
static_assert(DepthFieldOffset(66) == 52);
static_assert(DepthFieldOffset(67) == 108);
static_assert(DepthFieldLevel(40) == 4 && DepthFieldLevel(67) == 10);

// Reads and writes of a 32-bit field by id. The records are packed, so these go
// through memcpy rather than through pointers to members. An id without a field
// reads 0 and writes nothing.
inline int32_t ReadQuoteField(const TQuoteRecord& q, int fieldId) {
  const int offset = QuoteFieldOffset(fieldId);
  int32_t v = 0;
  if (offset >= 0) std::memcpy(&v, reinterpret_cast<const char*>(&q) + offset, sizeof v);
  return v;
}
inline void WriteQuoteField(TQuoteRecord& q, int fieldId, int32_t v) {
  const int offset = QuoteFieldOffset(fieldId);
  if (offset >= 0) std::memcpy(reinterpret_cast<char*>(&q) + offset, &v, sizeof v);
}
// Depth fields 40..67 and RefPrice (69). UpdateTime is unsigned: use the member.
inline int32_t ReadDepthField(const TDepthRecord& d, int fieldId) {
  const int offset = fieldId == kFieldUpdateTime ? -1 : DepthFieldOffset(fieldId);
  int32_t v = 0;
  if (offset >= 0) std::memcpy(&v, reinterpret_cast<const char*>(&d) + offset, sizeof v);
  return v;
}
inline void WriteDepthField(TDepthRecord& d, int fieldId, int32_t v) {
  const int offset = fieldId == kFieldUpdateTime ? -1 : DepthFieldOffset(fieldId);
  if (offset >= 0) std::memcpy(reinterpret_cast<char*>(&d) + offset, &v, sizeof v);
}

// ---------------------------------------------------------------------------
// The update stamp (TDepthRecord::UpdateTime): whole seconds since 1900-01-01
// 00:00 local time. It passes 2^31 in 1968, so it is unsigned, and it is kept in
// integers end to end: a floating-point day count loses a second on the way back.

struct TUpdateTimeParts {
  int year = 1900, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

inline constexpr int64_t kDaysFrom1970To1900 = platform::DaysFromCivil(1900, 1, 1);  // negative

// The stamp of a local date and time; times before 1900 give 0, times past the
// last representable second (2036-02-07 06:28:15) give that second.
constexpr uint32_t UpdateTimeOf(int year, int month, int day, int hour, int minute, int second) {
  const int64_t days = platform::DaysFromCivil(year, month, day) - kDaysFrom1970To1900;
  const int64_t seconds = days * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
  if (seconds < 0) return 0;
  if (seconds > int64_t{UINT32_MAX}) return UINT32_MAX;
  return static_cast<uint32_t>(seconds);
}

constexpr TUpdateTimeParts SplitUpdateTime(uint32_t stamp) {
  TUpdateTimeParts parts;
  const int64_t days = stamp / 86400 + kDaysFrom1970To1900;
  const uint32_t secondOfDay = stamp % 86400;
  parts.hour = static_cast<int>(secondOfDay / 3600);
  parts.minute = static_cast<int>(secondOfDay / 60 % 60);
  parts.second = static_cast<int>(secondOfDay % 60);
  platform::CivilFromDays(days, parts.year, parts.month, parts.day);
  return parts;
}

static_assert(UpdateTimeOf(1900, 1, 1, 0, 0, 0) == 0);
static_assert(UpdateTimeOf(1900, 3, 1, 0, 0, 1) == 59 * 86400 + 1);  // 1900 is no leap year
static_assert(SplitUpdateTime(UINT32_MAX).year == 2036);

}  // namespace qerno::channel
