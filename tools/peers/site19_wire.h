#pragma once
// Byte-level encoding and decoding of the protocol 1.9 formats the simulated site speaks.
// Written field by field in little-endian order (the length prefix and code list of the
// length-first TCP framing in network order) and deliberately independent of the client's
// packed records, so that a layout fault on either side shows up in the loopback tests.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::peers {

using Bytes = std::vector<uint8_t>;

inline constexpr size_t kUdpRequestBytes = 24;
inline constexpr size_t kUdpCodeListEntries = 40;
inline constexpr size_t kUdpCodeListBytes = 80;
inline constexpr size_t kReplyHeaderBytes = 10;
inline constexpr size_t kMaxDatagramBytes = 1024;
inline constexpr size_t kServerInfoBlockHeaderBytes = 10;
inline constexpr size_t kTcpRequestBytes = 32;
inline constexpr size_t kZlibTrailerBytes = 12;
inline constexpr size_t kServerInfoBytes = 20;
inline constexpr size_t kQuoteRecordBytes = 107;
inline constexpr size_t kDepthRecordBytes = 122;
inline constexpr size_t kCodeRecordBytes = 32;
inline constexpr size_t kBarBytes = 40;
inline constexpr size_t kTickRecordBytes = 22;   // tick files and tick replies
inline constexpr size_t kTradeRecordBytes = 20;  // trade and minute-trade replies

// Appends little-endian values to a byte vector.
class ByteWriter {
 public:
  explicit ByteWriter(Bytes& out) : out_(out) {}
  void U8(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void U32BigEndian(uint32_t v) {
    U8(static_cast<uint8_t>(v >> 24));
    U8(static_cast<uint8_t>(v >> 16));
    U8(static_cast<uint8_t>(v >> 8));
    U8(static_cast<uint8_t>(v));
  }
  void F64(double v);
  void Raw(std::span<const uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  void Raw(std::string_view bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  // Text cut or zero-padded to exactly `width` bytes.
  void FixedText(std::string_view text, size_t width);

 private:
  Bytes& out_;
};

uint16_t ReadU16(std::span<const uint8_t> bytes, size_t offset);
uint32_t ReadU32(std::span<const uint8_t> bytes, size_t offset);
inline int32_t ReadI32(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<int32_t>(ReadU32(bytes, offset));
}
inline int16_t ReadI16(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<int16_t>(ReadU16(bytes, offset));
}
double ReadF64(std::span<const uint8_t> bytes, size_t offset);

// A client datagram: the 24 fixed bytes and, for the list commands, the 40 codes.
struct UdpRequest {
  int16_t Command = 0;
  int16_t Session = 0;
  int32_t Account = 0;
  std::string Password;  // the 8 bytes as sent, zero bytes included
  int32_t Param = 0;
  int32_t Value = 0;
  std::vector<uint16_t> Codes;  // empty unless 80 list bytes followed the request
};
// nullopt when the datagram is shorter than 24 bytes.
std::optional<UdpRequest> ParseUdpRequest(std::span<const uint8_t> datagram);
// The client's side of the same format, for tests that play the client.
Bytes EncodeUdpRequest(const UdpRequest& request);

// The 10-byte header at the front of every datagram of the site.
Bytes EncodeReplyHeader(uint16_t command, uint16_t session, int32_t value, uint8_t result);

// A server-information (or any pushed file) block: header, block header, data.
Bytes EncodeFileBlock(uint16_t command, uint16_t session, int32_t value, int32_t offset,
                      uint32_t totalSize, std::span<const uint8_t> data);

// The 20-byte server information: build number, code-table date, server time.
Bytes EncodeServerInfo(int32_t build, double codeTableDate, double serverTime);

struct QuoteItem {
  uint16_t Minute = 0;
  uint16_t CodeIndex = 0;
  uint16_t FieldId = 0;
  int32_t Value = 0;
};
// A live batch. Command 1 and 10 carry 10-byte items; command 111 carries the batch time
// and 8-byte items without a minute.
Bytes EncodeBatch(uint16_t command, uint16_t session, uint16_t batchTag, int32_t sequence,
                  std::span<const QuoteItem> items, double batchTime = 0);
// Most items one datagram of the command holds.
size_t MaxBatchItems(uint16_t command);

struct TcpRequest {
  int16_t Type = 0;
  int16_t Session = 0;
  int32_t Account = 0;
  std::string Tag;  // the 8 bytes as sent
  int32_t Code = 0;
  int32_t SubArg = 0;
  int32_t RangeStart = 0;
  int32_t RangeEnd = 0;
  bool WantsZlib() const { return Tag.size() == 8 && Tag.compare(4, 4, "ZLIB") == 0; }
};
std::optional<TcpRequest> ParseTcpRequest(std::span<const uint8_t> bytes);
Bytes EncodeTcpRequest(const TcpRequest& request);

// One zlib stream of `raw` followed by the 12-byte trailer ("ZLIB", reserved, raw size).
Bytes PackZlibReply(std::span<const uint8_t> raw);
// The reverse, for tests: nullopt when the trailer or the stream does not check out.
std::optional<Bytes> UnpackZlibReply(std::span<const uint8_t> reply, size_t maxRawSize);

// The 16-byte SYSTEMTIME of a local date-time given as a TDateTime.
Bytes EncodeSystemTime(double dateTime);

// The hours east of universal time that the exchanges served keep all year (China's time).
inline constexpr int kExchangeZoneHour = 8;
// TDateTime (days since 1899-12-30, fraction = time of day) of the exchange's wall clock now:
// a site in China keeps China's time, whatever the zone of the machine the peer runs on.
double ExchangeDateTimeNow();
double DateTimeFromParts(int year, int month, int day, int hour, int minute, int second);
struct DateTimeParts {
  int Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0, Weekday = 6;
};
DateTimeParts SplitDateTime(double dateTime);
// Whole seconds since 1899-12-30 of a TDateTime: the second the moment falls in, read to the
// millisecond as a 2.0 service stamps its pushes. The one rounding of the simulated sites: a
// trade at mm:59.6 is of mm:59 in the day's records, its push and its minute alike.
int64_t WholeSecondOf(double dateTime);
int32_t DateNumber(double dateTime);  // YYYYMMDD
// "YYYY-MM-DD hh:mm:ss" (the exchange's wall clock) as a TDateTime; nullopt for any other text or for a
// date that does not exist (31 February).
std::optional<double> ParseDateTimeText(std::string_view text);
// A clock that reads `start` (a TDateTime of the exchange's wall clock) now and runs on with the machine's steady
// clock, so a site can trade at an hour of its own while time passes as it does (`speed`
// times as fast: a benchmark's week in minutes).
std::function<double()> RunningClockFrom(double start, double speed = 1);
uint32_t DosDateTime(const DateTimeParts& parts);
inline uint16_t TradeMinuteOf(int hour, int minute) {
  return static_cast<uint16_t>(((hour + 19) % 24) * 60 + minute);
}

// UTF-8 to GBK (the byte form of every name on the wire); unconvertible text becomes '?'.
std::string ToGbk(std::string_view utf8);

// The site's news: a line per item, its three-digit number first. The directory request
// (TCP 100) and the first block of headlines (UDP 103) give the same lines.
inline constexpr std::string_view kNewsLines =
    "001 交易所公告: 模拟站点今日正常交易\r\n002 市场快讯: 行情由模拟站点生成\r\n";

}  // namespace qerno::peers
