/*
 * Packs 2.0 quotes, prices, server times and news into the byte layouts of protocol 1.9, and
 * unpacks the 2.0 news payloads. Live ticks go through the batch loop, which looks up the 1.9
 * index, trading minute and field of an item and writes them in place; full prices become pairs of
 * record packets. News goes from a decoder to a text line and then to a packet, while the ring
 * keeps the address under the number the line can show. The caller owns what lasts between calls:
 * the batch sequence, the reused buffers and the ring.
 */
#include "service20/adapter/to19_packets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/date_time.h"
#include "platform/text_codec.h"
#include "quotechannel/store/quote_records.h"
#include "service20/adapter/old_code_map.h"
#include "service20/le_bytes.h"
#include "service20/service_utils.h"
#include "service20/web_address.h"

namespace qerno::service {
namespace {

// The first number of a pair is the 2.0 type, the second the 1.9 field: type 6 becomes field 21.
// Types 34 and 35 have no pair and keep kUnknownField19.
constexpr std::array<std::pair<uint8_t, uint8_t>, 45> kFieldMap{{
    {4, 2},   {5, 1},   {6, 21},  {7, 3},   {8, 4},   {9, 20},  {10, 17}, {11, 19}, {12, 18},
    {13, 22}, {14, 5},  {15, 7},  {16, 6},  {17, 8},  {18, 9},  {19, 11}, {20, 10}, {21, 12},
    {22, 13}, {23, 15}, {24, 14}, {25, 16}, {26, 40}, {27, 42}, {28, 41}, {29, 43}, {30, 44},
    {31, 46}, {32, 45}, {33, 47}, {36, 25}, {37, 26}, {38, 27}, {39, 28}, {40, 29}, {41, 30},
    {42, 31}, {43, 32}, {44, 33}, {45, 34}, {46, 23}, {47, 24}, {48, 35},
}};

// The 1.9 field of each 2.0 field type, looked up once per item on the live road.
constexpr std::array<uint16_t, 256> kFieldTable = [] {
  std::array<uint16_t, 256> table{};
  // Filled before the pairs are laid over it; the other way round the fill would wipe them.
  table.fill(kUnknownField19);
  for (const auto& [from, to] : kFieldMap) table[from] = to;
  return table;
}();

// The header is cleared first because a reused batch still holds an older call's bytes; 4 to 9 are
// not written here and must read as zero.
void PutBatchHeader(uint8_t* at, size_t count, uint32_t sequence) {
  std::memset(at, 0, kQuoteBatchHeader);
  const uint16_t command = kQuoteBatchCommand, mark = kServerMark, items = static_cast<uint16_t>(count);
  std::memcpy(at, &command, 2);
  std::memcpy(at + 2, &mark, 2);
  std::memcpy(at + 10, &items, 2);
  std::memcpy(at + 12, &sequence, 4);
}

// The length stands twice, in 32 bits at 14 and in 16 bits at 18, so the second is whole only up
// to 65535 bytes of records.
TDatagram RecordPacket(uint16_t command, const uint8_t* records, size_t bytes) {
  TDatagram packet(kRecordPacketHeader + bytes, 0);
  Put16(packet, 0, command);
  Put16(packet, 2, kServerMark);
  Put32(packet, 14, static_cast<uint32_t>(bytes));
  Put16(packet, 18, static_cast<uint16_t>(bytes));
  std::copy(records, records + bytes, packet.begin() + kRecordPacketHeader);
  return packet;
}

// Days since 1899-12-30 from 1900 up to the last day of year 9999.
bool IsPlainDate(TDateTime time) { return std::isfinite(time) && time >= 2.0 && time < 2958466.0; }

// The exported forms below call these; the batch loop has them inline.
uint16_t FieldOf(uint8_t fieldType) { return kFieldTable[fieldType]; }

// The trading day starts at 05:00, which is minute 0. Hours before 5 belong to its end: 02:30
// gives (2 + 19) * 60 + 30 = 1290, and 04:59 gives 1439, the last.
uint16_t MinuteFrom5(int hour, int minute) {
  const int shifted = hour >= 5 ? hour - 5 : hour + 19;
  return static_cast<uint16_t>(shifted * 60 + minute);
}

}  // namespace

uint16_t Field20To19(uint8_t fieldType) { return FieldOf(fieldType); }

uint16_t TradingMinuteOf(int hour, int minute) { return MinuteFrom5(hour, minute); }

// The form with fresh storage, for callers that keep no buffers. The sequence still moves on by
// one a batch, so the caller keeps it for the next call.
std::vector<TDatagram> BuildQuoteBatches(std::span<const TRealItem> items, const TOldCodeMap& codes,
                                         int localZoneHours, const TZoneHourFn& marketZoneHour,
                                         uint32_t& sequence) {
  std::vector<TDatagram> batches;
  std::vector<int> oldIndexes;
  batches.resize(BuildQuoteBatchesInto(items, codes, localZoneHours, marketZoneHour, sequence, batches, oldIndexes));
  return batches;
}

// Returns how many batches are finished. Those past that number are left from earlier calls, so
// the caller may send only the first ones. The sequence is raised before it is written: a caller
// starting at 0 sends 1 first.
size_t BuildQuoteBatchesInto(std::span<const TRealItem> items, const TOldCodeMap& codes, int localZoneHours,
                             const TZoneHourFn& marketZoneHour, uint32_t& sequence,
                             std::vector<TDatagram>& batches, std::vector<int>& oldIndexes) {
  if (items.empty()) return 0;
  // Gives an index for each item at the same position, negative where protocol 1.9 has none; the
  // loop relies on the two lists running in step.
  codes.OldIndexesOf(items, oldIndexes);
  constexpr size_t kItemBytes = sizeof(channel::TQuoteUpdateItem);
  // The loop copies raw bytes to offsets 0, 2, 4 and 6 of an item, so a change in the struct's
  // packing must stop the build here.
  static_assert(offsetof(channel::TQuoteUpdateItem, CodeIndex) == 2 && offsetof(channel::TQuoteUpdateItem, Value) == 6);
  // Each batch is sized for its items once and written in place, into storage kept from
  // earlier calls where there is some: the live road makes no allocation an item, and
  // none a batch once it has run a while.
  size_t used = 0;      // batches finished
  uint8_t* at = nullptr;  // the current batch's items
  size_t count = 0;     // items in the current batch
  // Ticks of one instrument come together: its zone is asked once for the run. A zone
  // becomes the trading minute at the top of each of the market's hours, so that an item's
  // minute is one lookup and one sum.
  uint32_t zoneOf = 0;
  // A flag of its own, since 0 can be a code id too (market 0, index 0) and could not mark "none
  // yet".
  bool zoneKnown = false;
  int zone = localZoneHours;
  bool hoursKnown = false;
  std::array<uint16_t, 24> hourMinutes{};
  for (size_t i = 0; i < items.size(); ++i) {
    const TRealItem& item = items[i];
    // The hour indexes a table of 24 below, so a time off the clock must be dropped before that.
    if (item.Hour > 23 || item.Minute > 59 || item.Second > 59) continue;
    const int oldIndex = oldIndexes[i];
    if (oldIndex < 0) continue;
    if (!zoneKnown || zoneOf != item.CodeId) {
      // A code id holds the market in its low half and the index in its high half: 0x00050002 is
      // market 2, index 5.
      const auto market = static_cast<uint16_t>(item.CodeId & 0xFFFF);
      const auto code = static_cast<uint16_t>(item.CodeId >> 16);
      const int itsZone = marketZoneHour ? marketZoneHour(market, code) : localZoneHours;
      // Zones are whole hours east of UTC; any value the reference file holds lands on a
      // real hour of the day. Most instruments share a few zones: the minutes are worked
      // out again only when the zone differs from the last one.
      if (!hoursKnown || itsZone != zone) {
        zone = itsZone;
        // The remainder of a negative number is negative in C++, hence the second step. Local 8
        // and market 9 give -1, then 23: 10:00 at the market is 33 - 24 = 09:00 here, minute 240.
        // The subtraction is done in 64 bits so that an extreme zone cannot overflow it.
        const int toLocal = static_cast<int>(((int64_t{localZoneHours} - zone) % 24 + 24) % 24);
        for (int hour = 0; hour < 24; ++hour) {
          const int local = hour + toLocal;
          hourMinutes[static_cast<size_t>(hour)] = MinuteFrom5(local >= 24 ? local - 24 : local, 0);
        }
        hoursKnown = true;
      }
      zoneOf = item.CodeId;
      zoneKnown = true;
    }
    // The sum stays within the day, at most 1380 + 59 = 1439, because whole-hour zones leave the
    // minutes alone.
    const auto minute = static_cast<uint16_t>(hourMinutes[item.Hour] + item.Minute);
    const auto codeIndex = static_cast<uint16_t>(oldIndex);
    const uint16_t field = FieldOf(item.FieldType);
    if (count == 0) {
      if (used == batches.size()) batches.emplace_back();
      TDatagram& batch = batches[used];
      // Room for as many items as could still come. Skipped ones leave it partly unused, which the
      // trim after the loop takes off.
      batch.resize(kQuoteBatchHeader + std::min(kMaxBatchItems, items.size() - i) * kItemBytes);
      at = batch.data() + kQuoteBatchHeader;
    }
    std::memcpy(at, &minute, 2);
    std::memcpy(at + 2, &codeIndex, 2);
    std::memcpy(at + 4, &field, 2);
    std::memcpy(at + 6, &item.Value, 4);
    at += kItemBytes;
    // A batch that fills up was sized for exactly kMaxBatchItems, so it needs no trim. Its header
    // waits until now because only here is the count final.
    if (++count == kMaxBatchItems) {
      TDatagram& batch = batches[used++];
      PutBatchHeader(batch.data(), count, ++sequence);
      count = 0;
    }
  }
  // The last, partly filled batch: 10 items with 3 skipped leave room for 10, cut to 7. When all
  // were skipped no batch was begun, and none is sent.
  if (count != 0) {
    TDatagram& batch = batches[used++];
    batch.resize(kQuoteBatchHeader + count * kItemBytes);
    PutBatchHeader(batch.data(), count, ++sequence);
  }
  return used;
}

// Each run of up to kMaxRecordsPerPacket prices gives two packets, quotes and then depths, with
// the same instruments in the same order. No prices give no packets.
std::vector<TDatagram> BuildQuoteRecordPackets(std::span<const TIndexedPrice> prices) {
  std::vector<TDatagram> out;
  for (size_t start = 0; start < prices.size(); start += kMaxRecordsPerPacket) {
    const size_t count = std::min(kMaxRecordsPerPacket, prices.size() - start);
    std::vector<channel::TQuoteRecord> quotes(count);
    std::vector<channel::TDepthRecord> depths(count);
    for (size_t i = 0; i < count; ++i) {
      const TIndexedPrice& entry = prices[start + i];
      uint8_t price[sizeof(TPriceRecord)];
      // The price is taken as raw bytes, and the offsets below are those of TPriceRecord's layout;
      // a change there must be followed here.
      std::memcpy(price, &entry.price, sizeof price);
      auto* quote = reinterpret_cast<uint8_t*>(&quotes[i]);
      std::memset(quote, 0, sizeof(channel::TQuoteRecord));
      std::memcpy(quote, &entry.oldIndex, 2);
      // The character '0', not a zero byte.
      quote[2] = '0';
      std::memcpy(quote + 3, price + 9, 96);     // open .. sell volume
      std::memcpy(quote + 99, price + 105, 8);  // last volume, open-interest change, previous interest
      auto* depth = reinterpret_cast<uint8_t*>(&depths[i]);
      // Only levels 4 and 5, the time and the index are filled in; the gaps, such as bytes 16 to
      // 55, go out as zeros.
      std::memset(depth, 0, sizeof(channel::TDepthRecord));
      std::memcpy(depth, price + 113, 16);   // bid levels 4 and 5
      std::memcpy(depth + 56, price + 129, 16);  // ask levels 4 and 5
      std::memcpy(depth + 112, price, 4);     // time of the last item
      std::memcpy(depth + 120, &entry.oldIndex, 2);
    }
    out.push_back(RecordPacket(kQuoteRecordCommand, reinterpret_cast<const uint8_t*>(quotes.data()),
                               count * sizeof(channel::TQuoteRecord)));
    out.push_back(RecordPacket(kDepthRecordCommand, reinterpret_cast<const uint8_t*>(depths.data()),
                               count * sizeof(channel::TDepthRecord)));
  }
  return out;
}

// The request's value is echoed at 4. Both date-times are copied as raw 8-byte values, the table's
// at 24 and the server's at 32.
TDatagram BuildServerInfoPacket(int32_t requestValue, TDateTime codeTableWritten, TDateTime serverTime) {
  TDatagram packet(kServerInfoBytes, 0);
  Put16(packet, 0, kServerInfoCommand);
  Put16(packet, 2, kServerMark);
  Put32(packet, 4, static_cast<uint32_t>(requestValue));
  Put32(packet, 14, static_cast<uint32_t>(kServerInfoBytes));
  Put16(packet, 18, 20);
  Put32(packet, 20, static_cast<uint32_t>(kClientBuild));
  std::memcpy(packet.data() + 24, &codeTableWritten, 8);
  std::memcpy(packet.data() + 32, &serverTime, 8);
  return packet;
}

// A fixed part of 22 bytes, then title and address back to back without terminators. The two
// lengths are checked against the payload before any text is read: 10 and 30 need 62 bytes. Bytes
// beyond that are ignored.
std::optional<TNewsPush> DecodeNewsPush(std::span<const uint8_t> payload) {
  if (payload.size() < 22) return std::nullopt;
  const size_t titleBytes = U16(payload, 10);
  const size_t urlBytes = U16(payload, 12);
  if (22 + titleBytes + urlBytes > payload.size()) return std::nullopt;
  TNewsPush push;
  push.kind = U32(payload, 6);
  std::memcpy(&push.time, payload.data() + 14, 8);
  // NaN, infinity or a date outside 1900 to 9999 refuses the whole item, so later steps can decode
  // its time.
  if (!IsPlainDate(push.time)) return std::nullopt;
  push.title.assign(reinterpret_cast<const char*>(payload.data()) + 22, titleBytes);
  push.url.assign(reinterpret_cast<const char*>(payload.data()) + 22 + titleBytes, urlBytes);
  return push;
}

// Unlike the push, a list of 4-byte values stands between the fixed 24 bytes and the texts, and
// its first value is the kind. With 2 values the title starts at 24 + 8 = 32.
std::optional<TNewsPush> DecodeNewsNotice(std::span<const uint8_t> payload) {
  if (payload.size() < 24) return std::nullopt;
  // Held in 64 bits: in 32, a count of 0x40000000 times 4 would wrap to 0 and pass the length
  // check.
  const uint64_t values = U32(payload, 6);
  const uint64_t titleBytes = U16(payload, 10);
  const uint64_t urlBytes = U16(payload, 12);
  if (values == 0 || 24 + 4 * values + titleBytes + urlBytes > payload.size()) return std::nullopt;
  TNewsPush push;
  std::memcpy(&push.time, payload.data() + 16, 8);
  if (!IsPlainDate(push.time)) return std::nullopt;
  push.kind = U32(payload, 24);
  const size_t title = static_cast<size_t>(24 + 4 * values);
  push.title.assign(reinterpret_cast<const char*>(payload.data()) + title, titleBytes);
  push.url.assign(reinterpret_cast<const char*>(payload.data()) + title + titleBytes, urlBytes);
  return push;
}

// Kinds 0 to 5 name a group themselves and 6 to 24 fall into the first four: 7 reads as 0, 12 as
// 1. From 25 on the last name is used. The text is UTF-8, so a GBK line must convert it.
std::string NewsCategoryText(uint32_t kind) {
  if (kind == 0 || (kind >= 6 && kind <= 8)) return "机构看盘";
  if (kind == 1 || (kind >= 9 && kind <= 15)) return "金属资讯";
  if (kind == 2 || (kind >= 16 && kind <= 20)) return "农 产 品";
  if (kind == 3 || (kind >= 21 && kind <= 24)) return "能源化工";
  if (kind == 4) return "财经资讯";
  if (kind == 5) return "现货信息";
  return "通用新闻";
}

std::string NewsLineText(uint32_t number, uint32_t kind, std::string_view titleGbk, TDateTime time) {
  const size_t nul = titleGbk.find('\0');
  if (nul != std::string_view::npos) titleGbk = titleGbk.substr(0, nul);
  // A GBK character can take two bytes, which a plain cut at 61 could split.
  titleGbk = platform::CutGbk(titleGbk, 61);
  std::string line = FixedWidthText(std::to_string(number), 3, '0', false);
  line += "   ";
  line += platform::Utf8ToGbk(NewsCategoryText(kind));
  line += ':';
  line += FixedWidthText(titleGbk, 61, ' ', true);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  // A time that is no plain date is not decoded and shows as "00-00  00:00".
  if (IsPlainDate(time)) {
    platform::DecodeDate(time, year, month, day);
    platform::DecodeTime(time, hour, minute, second, millisecond);
  }
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d-%02d  %02d:%02d", month, day, hour, minute);
  line += stamp;
  return line;
}

// The text starts at byte 10 and is cut to kNewsTextBytes first, which bounds the copy; a shorter
// one is followed by the packet's zeros.
TDatagram BuildNewsPacket(std::string_view lineGbk) {
  TDatagram packet(kNewsPacketBytes, 0);
  Put16(packet, 0, kNewsLineCommand);
  Put16(packet, 2, kServerMark);
  Put32(packet, 4, kServerMark);
  const std::string_view text = platform::CutGbk(lineGbk, kNewsTextBytes);
  std::memcpy(packet.data() + 10, text.data(), text.size());
  return packet;
}

// The number returned is the key for Get. After the last slot it starts again at 0 and replaces
// the oldest address. One that is no web address still takes a number, with an empty text, so an
// older address cannot show under it.
uint32_t TNewsUrlRing::Add(std::string url) {
  const uint32_t number = next_;
  next_ = (next_ + 1) % kSlots;
  slots_[number] = IsWebAddress(url) ? std::move(url) : std::string();
  return number;
}

// The range is tested while the index is signed, before the cast could turn -1 into a huge slot.
// An empty result means either a bad index or a slot without an address.
std::string TNewsUrlRing::Get(int64_t index) const {
  if (index < 0 || index >= static_cast<int64_t>(kSlots)) return {};
  return slots_[static_cast<size_t>(index)];
}

}  // namespace qerno::service
