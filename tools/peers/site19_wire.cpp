/*
 * Turns the simulated site's requests, replies and quote batches into bytes and back, and converts
 * between civil dates and day-number date-times. Encoders append fields through ByteWriter in wire
 * order, and the parsers read them back at fixed offsets after checking the size once. The date
 * code rests on one pair of inverses, DateTimeFromParts and SplitDateTime, which the date number,
 * the text parser and the SYSTEMTIME encoder use. No state is shared between calls; a running
 * clock keeps its own start inside the returned function.
 */
#include "site19_wire.h"

#include <iconv.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace qerno::peers {

// Copies the bit pattern and sends the low word first: 1.0 is 0x3FF0000000000000 and goes out as
// six zero bytes, then F0 3F.
void ByteWriter::F64(double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  U32(static_cast<uint32_t>(bits));
  U32(static_cast<uint32_t>(bits >> 32));
}

// Text that fills the width gets no terminating zero, so a reader must go by the width.
void ByteWriter::FixedText(std::string_view text, size_t width) {
  for (size_t i = 0; i < width; ++i) U8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

uint16_t ReadU16(std::span<const uint8_t> bytes, size_t offset) {
  // The offset is compared first because the subtraction is unsigned and would wrap for an offset
  // past the end. A short read gives 0, which looks like a real zero, so the parsers check the
  // total size beforehand.
  if (offset > bytes.size() || bytes.size() - offset < 2) return 0;
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

uint32_t ReadU32(std::span<const uint8_t> bytes, size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return 0;
  // Widened before the shift: a uint16_t would promote to int, and a high half of 0x8000 or more
  // would not fit there.
  return static_cast<uint32_t>(ReadU16(bytes, offset)) |
         (static_cast<uint32_t>(ReadU16(bytes, offset + 2)) << 16);
}

double ReadF64(std::span<const uint8_t> bytes, size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 8) return 0;
  const uint64_t bits =
      static_cast<uint64_t>(ReadU32(bytes, offset)) | (static_cast<uint64_t>(ReadU32(bytes, offset + 4)) << 32);
  double v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::optional<UdpRequest> ParseUdpRequest(std::span<const uint8_t> d) {
  if (d.size() < kUdpRequestBytes) return std::nullopt;
  UdpRequest r;
  r.Command = ReadI16(d, 0);
  r.Session = ReadI16(d, 2);
  r.Account = ReadI32(d, 4);
  // Assigned by length, since the field may hold zero bytes that a C-string copy would stop at.
  r.Password.assign(reinterpret_cast<const char*>(d.data() + 8), 8);
  r.Param = ReadI32(d, 16);
  r.Value = ReadI32(d, 20);
  // The list counts only when all 80 bytes are there, 104 in total; a partial list is ignored and
  // Codes stays empty.
  if (d.size() >= kUdpRequestBytes + kUdpCodeListBytes) {
    for (size_t i = 0; i < kUdpCodeListEntries; ++i) r.Codes.push_back(ReadU16(d, kUdpRequestBytes + 2 * i));
  }
  return r;
}

Bytes EncodeUdpRequest(const UdpRequest& r) {
  Bytes out;
  ByteWriter w(out);
  w.I16(r.Command);
  w.I16(r.Session);
  w.I32(r.Account);
  w.FixedText(r.Password, 8);
  w.I32(r.Param);
  w.I32(r.Value);
  if (!r.Codes.empty()) {
    // Writes all 40 slots, because the parser takes only a full list. Unused slots become 0xFFFF
    // and codes past the fortieth are dropped, so a request with 3 codes parses back with 40.
    for (size_t i = 0; i < kUdpCodeListEntries; ++i) w.U16(i < r.Codes.size() ? r.Codes[i] : 0xFFFF);
  }
  return out;
}

Bytes EncodeReplyHeader(uint16_t command, uint16_t session, int32_t value, uint8_t result) {
  Bytes out;
  ByteWriter w(out);
  w.U16(command);
  w.U16(session);
  w.I32(value);
  w.U8(result);
  // Padding that brings the header to its 10 bytes.
  w.U8(0);
  return out;
}

// The data length travels in 16 bits, so the caller must split larger content. With 20 bytes of
// headers, a 1024-byte datagram leaves 1004 for data.
Bytes EncodeFileBlock(uint16_t command, uint16_t session, int32_t value, int32_t offset,
                      uint32_t totalSize, std::span<const uint8_t> data) {
  Bytes out = EncodeReplyHeader(command, session, value, 0);
  ByteWriter w(out);
  w.I32(offset);
  w.U32(totalSize);
  w.U16(static_cast<uint16_t>(data.size()));
  w.Raw(data);
  return out;
}

Bytes EncodeServerInfo(int32_t build, double codeTableDate, double serverTime) {
  Bytes out;
  ByteWriter w(out);
  w.I32(build);
  w.F64(codeTableDate);
  w.F64(serverTime);
  return out;
}

// Both limits keep a batch within 1024 bytes: 16 + 100 * 10 = 1016, and for command 111, whose
// batch time adds 8, 24 + 125 * 8 = 1024. EncodeBatch does not enforce them; the caller splits.
size_t MaxBatchItems(uint16_t command) { return command == 111 ? 125 : 100; }

Bytes EncodeBatch(uint16_t command, uint16_t session, uint16_t batchTag, int32_t sequence,
                  std::span<const QuoteItem> items, double batchTime) {
  Bytes out = EncodeReplyHeader(command, session, 0, 0);
  ByteWriter w(out);
  w.U16(batchTag);
  w.I32(sequence);
  if (command == 111) w.F64(batchTime);
  for (const QuoteItem& item : items) {
    if (command != 111) w.U16(item.Minute);
    w.U16(item.CodeIndex);
    w.U16(item.FieldId);
    w.I32(item.Value);
  }
  return out;
}

std::optional<TcpRequest> ParseTcpRequest(std::span<const uint8_t> b) {
  if (b.size() < kTcpRequestBytes) return std::nullopt;
  TcpRequest r;
  r.Type = ReadI16(b, 0);
  r.Session = ReadI16(b, 2);
  r.Account = ReadI32(b, 4);
  r.Tag.assign(reinterpret_cast<const char*>(b.data() + 8), 8);
  r.Code = ReadI32(b, 16);
  r.SubArg = ReadI32(b, 20);
  r.RangeStart = ReadI32(b, 24);
  r.RangeEnd = ReadI32(b, 28);
  return r;
}

Bytes EncodeTcpRequest(const TcpRequest& r) {
  Bytes out;
  ByteWriter w(out);
  w.I16(r.Type);
  w.I16(r.Session);
  w.I32(r.Account);
  w.FixedText(r.Tag, 8);
  w.I32(r.Code);
  w.I32(r.SubArg);
  w.I32(r.RangeStart);
  w.I32(r.RangeEnd);
  return out;
}

Bytes PackZlibReply(std::span<const uint8_t> raw) {
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(packedSize);
  // packedSize goes in as the room available and comes back as the stream's length, which is why
  // the buffer is cut to it before the trailer is appended.
  if (compress2(out.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
    return {};
  }
  out.resize(packedSize);
  ByteWriter w(out);
  w.Raw(std::string_view("ZLIB", 4));
  w.U32(0);
  w.U32(static_cast<uint32_t>(raw.size()));
  return out;
}

std::optional<Bytes> UnpackZlibReply(std::span<const uint8_t> reply, size_t maxRawSize) {
  if (reply.size() <= kZlibTrailerBytes) return std::nullopt;
  const size_t trailer = reply.size() - kZlibTrailerBytes;
  if (std::memcmp(reply.data() + trailer, "ZLIB", 4) != 0) return std::nullopt;
  const uint32_t rawSize = ReadU32(reply, trailer + 8);
  // Checked before the buffer is allocated, as the size is only what the trailer claims.
  if (rawSize > maxRawSize) return std::nullopt;
  Bytes out(rawSize);
  uLongf outSize = rawSize;
  uLong inSize = static_cast<uLong>(trailer);
  const int rc = uncompress2(out.data(), &outSize, reply.data(), &inSize);
  if ((rc != Z_OK && rc != Z_BUF_ERROR) || outSize != rawSize) return std::nullopt;
  return out;
}

namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // From March on, month lengths repeat in five-month runs of 153 days, which the integer division
  // reproduces. For 2024-03-01 doy is 0, doe 8766 and the result 19783.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

constexpr int64_t kDelphiEpochDays = -25569;  // 1899-12-30 counted from 1970-01-01

}  // namespace

// Parts are not checked: a day past the month's end runs on into the next month, which
// ParseDateTimeText relies on.
double DateTimeFromParts(int year, int month, int day, int hour, int minute, int second) {
  const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kDelphiEpochDays;
  return static_cast<double>(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

double ExchangeDateTimeNow() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  // Adds eight hours to universal time, so 16:30 UTC reads as 00:30 of the next day.
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
  // Whole seconds, as the sites' clocks read them.
  const int64_t seconds = ms / 1000 + int64_t{kExchangeZoneHour} * 3600;
  return static_cast<double>(-kDelphiEpochDays) + static_cast<double>(seconds) / 86400.0;
}

int64_t WholeSecondOf(double dateTime) {
  if (!std::isfinite(dateTime)) return 0;
  // Rounding to the millisecond first absorbs floating-point error that could put a whole second
  // just below itself. The clamp keeps the product within llround's range.
  const int64_t ms = std::llround(std::clamp(dateTime, -3.0e6, 3.0e6) * 86400000.0);
  // Rounds down for negative values too, where plain division would go toward zero: -1 ms is in
  // second -1.
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

DateTimeParts SplitDateTime(double dateTime) {
  DateTimeParts p;
  // Out-of-range or non-finite input yields the default parts, 1899-12-30 00:00:00.
  if (!std::isfinite(dateTime) || dateTime < -600000 || dateTime > 3000000) return p;
  const int64_t whole = WholeSecondOf(dateTime);
  // Floors as well, so seconds stays within 0 to 86399: -0.25 becomes day -1 at 18:00.
  const int64_t day = whole >= 0 ? whole / 86400 : -((-whole + 86399) / 86400);
  const int64_t seconds = whole - day * 86400;
  int64_t z = day + kDelphiEpochDays;
  // Civil date from days since 1970-01-01.
  const int64_t weekdayBase = (z % 7 + 7 + 4) % 7;  // 1970-01-01 was a Thursday (4)
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days so that dividing by 365 gives the year of the era. Day number 45352
  // has doe 8766, hence (8766 - 6) / 365 = 24 and 2024-03-01.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  p.Year = static_cast<int>(y + (m <= 2));
  p.Month = static_cast<int>(m);
  p.Day = static_cast<int>(d);
  p.Hour = static_cast<int>(seconds / 3600);
  p.Minute = static_cast<int>(seconds / 60 % 60);
  p.Second = static_cast<int>(seconds % 60);
  p.Weekday = static_cast<int>(weekdayBase);
  return p;
}

int32_t DateNumber(double dateTime) {
  const DateTimeParts p = SplitDateTime(dateTime);
  return p.Year * 10000 + p.Month * 100 + p.Day;
}

std::optional<double> ParseDateTimeText(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  const std::string copy(text);
  // The trailing %c matches only if text follows the seconds, making the count 7, so exactly 6
  // means nothing was left over.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return std::nullopt;
  if (y < 1980 || y > 2099 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) {
    return std::nullopt;
  }
  const double value = DateTimeFromParts(y, mo, d, h, mi, s);
  const DateTimeParts back = SplitDateTime(value);
  // Catches days the month lacks: 2023-02-31 comes back as 3 March.
  if (back.Year != y || back.Month != mo || back.Day != d) return std::nullopt;
  return value;
}

std::function<double()> RunningClockFrom(double start, double speed) {
  using Steady = std::chrono::steady_clock;
  // Taken once and captured by value, so changes to the system time do not move the clock. At
  // speed 60 a real minute advances it an hour.
  const Steady::time_point startedAt = Steady::now();
  return [start, startedAt, speed] {
    const std::chrono::duration<double> passed = Steady::now() - startedAt;
    return start + passed.count() * speed / 86400.0;
  };
}

// The year has 7 bits counted from 1980, so p.Year must be 1980 to 2107. Seconds are stored
// halved: 59 becomes 29 and reads back as 58.
uint32_t DosDateTime(const DateTimeParts& p) {
  const uint32_t date = (static_cast<uint32_t>(p.Year - 1980) << 9) | (static_cast<uint32_t>(p.Month) << 5) |
                        static_cast<uint32_t>(p.Day);
  const uint32_t time = (static_cast<uint32_t>(p.Hour) << 11) | (static_cast<uint32_t>(p.Minute) << 5) |
                        static_cast<uint32_t>(p.Second / 2);
  return (date << 16) | time;
}

Bytes EncodeSystemTime(double dateTime) {
  const DateTimeParts p = SplitDateTime(dateTime);
  Bytes out;
  ByteWriter w(out);
  w.U16(static_cast<uint16_t>(p.Year));
  w.U16(static_cast<uint16_t>(p.Month));
  // SYSTEMTIME puts the weekday, Sunday being 0, before the day of the month.
  w.U16(static_cast<uint16_t>(p.Weekday));
  w.U16(static_cast<uint16_t>(p.Day));
  w.U16(static_cast<uint16_t>(p.Hour));
  w.U16(static_cast<uint16_t>(p.Minute));
  w.U16(static_cast<uint16_t>(p.Second));
  w.U16(0);
  return out;
}

std::string ToGbk(std::string_view utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  // Without a converter the text is returned unchanged, still in UTF-8.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* dst = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    // On failure iconv leaves in at the character it could not convert, with everything before it
    // already written. That character's lead and continuation bytes are skipped together, so a
    // four-byte emoji gives one question mark, and each failed pass consumes input, so the loop
    // ends.
    if (iconv(cd, &in, &inLeft, &dst, &outLeft) == static_cast<size_t>(-1)) {
      if (outLeft == 0) break;
      // Skip one unconvertible UTF-8 character and mark it.
      size_t skip = 1;
      while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
      in += skip;
      inLeft -= skip;
      *dst++ = '?';
      --outLeft;
    }
  }
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace qerno::peers
