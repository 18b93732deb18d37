#pragma once
// What the adapter hands the main window: 2.0 ticks, price records, news and the server's
// clock rebuilt as the protocol 1.9 datagrams the main window already reads. Everything
// here is a pure function of its input, so the adapter's event handlers stay thin.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service20/price_tables.h"
#include "service20/sec1900_clock.h"
#include "service20/web_address.h"

namespace qerno::service {

class TOldCodeMap;

using TDatagram = std::vector<uint8_t>;

// Datagram commands and sizes.
inline constexpr uint16_t kQuoteBatchCommand = 1;
inline constexpr uint16_t kQuoteRecordCommand = 54;
inline constexpr uint16_t kDepthRecordCommand = 56;
inline constexpr uint16_t kNewsLineCommand = 102;
inline constexpr uint16_t kServerInfoCommand = 998;
inline constexpr uint16_t kServerMark = 100;
inline constexpr size_t kQuoteBatchHeader = 16;
inline constexpr size_t kMaxBatchItems = 80;
inline constexpr size_t kRecordPacketHeader = 20;
inline constexpr size_t kMaxRecordsPerPacket = 8;
inline constexpr size_t kNewsPacketBytes = 138;
inline constexpr size_t kNewsTextBytes = 128;
inline constexpr size_t kServerInfoBytes = 40;
inline constexpr int32_t kClientBuild = 1302;
// An item whose 2.0 field type has no protocol 1.9 field still goes out with this id.
inline constexpr uint16_t kUnknownField19 = 255;

uint16_t Field20To19(uint8_t fieldType);

// Trading minute of an hour and minute of the day: minutes from 05:00, a night session
// after midnight staying in its trading day.
uint16_t TradingMinuteOf(int hour, int minute);

// The market's zone hour east of UTC for a (market, code index) of a tick.
using TZoneHourFn = std::function<int(uint16_t market, uint16_t codeIndex)>;

// Quote batches (command 1) of at most 80 items for the ticks of instruments that have a
// protocol 1.9 index. The server's hour is moved from the market's zone to ours. Items
// whose time is no time of day are dropped: the server's clock fields are unchecked input.
// Each batch carries the next number of `sequence` at byte 12: the main window applies a
// batch number once only, as it guards the site's batches against replays, so batches
// numbered alike would be dropped after the first.
std::vector<TDatagram> BuildQuoteBatches(std::span<const TRealItem> items, const TOldCodeMap& codes,
                                         int localZoneHours, const TZoneHourFn& marketZoneHour,
                                         uint32_t& sequence);

// The same batches written into the first elements of `batches`, whose storage (and that
// of `oldIndexes`, the items' 1.9 indexes) the live road keeps from one call to the next
// instead of allocating it per call; elements beyond the count returned are spare.
size_t BuildQuoteBatchesInto(std::span<const TRealItem> items, const TOldCodeMap& codes, int localZoneHours,
                             const TZoneHourFn& marketZoneHour, uint32_t& sequence,
                             std::vector<TDatagram>& batches, std::vector<int>& oldIndexes);

// One instrument's price record with its protocol 1.9 index, for packets 54 and 56.
struct TIndexedPrice {
  uint16_t oldIndex = 0;
  TPriceRecord price{};
};
// Packet 54 (quote records) then packet 56 (depth records) for each run of up to 8
// instruments, in the order given.
std::vector<TDatagram> BuildQuoteRecordPackets(std::span<const TIndexedPrice> prices);

// The server-information datagram (998) answering a protocol 1.9 request whose 32-bit value
// at byte 20 is requestValue.
TDatagram BuildServerInfoPacket(int32_t requestValue, TDateTime codeTableWritten, TDateTime serverTime);

// A news item pushed by a quote server (command 104) or carried by a notice (131).
struct TNewsPush {
  uint32_t kind = 0;
  TDateTime time = 0;
  std::string title;  // GBK, as sent
  std::string url;
};
// nullopt unless the counted title and address lie inside the payload (a 131 also needs at
// least its one kind value) and the time is a real date.
std::optional<TNewsPush> DecodeNewsPush(std::span<const uint8_t> payload);    // 104
std::optional<TNewsPush> DecodeNewsNotice(std::span<const uint8_t> payload);  // 131

// The category caption of a news kind (UTF-8).
std::string NewsCategoryText(uint32_t kind);
// One line of a news list, in GBK: number, category, title padded to 61 bytes and the time
// as "mm-dd  HH:nn". A title is cut at its first NUL and never inside a double-byte
// character.
std::string NewsLineText(uint32_t number, uint32_t kind, std::string_view titleGbk, TDateTime time);
// The news datagram (102) carrying a line cut to 128 bytes at a character boundary.
TDatagram BuildNewsPacket(std::string_view lineGbk);

// The addresses of pushed news, numbered as their lines show them. The numbers go round
// modulo 1000 and a number keeps its address until the number comes round again, so the
// number on an older line never opens a newer item. Addresses that are not http or https
// are kept as none.
class TNewsUrlRing {
 public:
  static constexpr uint32_t kSlots = 1000;
  // The number of the added address.
  uint32_t Add(std::string url);
  // Empty when the index is out of range or holds none.
  std::string Get(int64_t index) const;

 private:
  std::vector<std::string> slots_ = std::vector<std::string>(kSlots);
  uint32_t next_ = 0;
};

}  // namespace qerno::service
