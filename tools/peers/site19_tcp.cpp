/*
 * Serves one TCP connection of the simulated site. It reads a fixed-size request, for one type
 * also a list of codes, builds the answer from the simulated market, damages it where the script
 * asks for a fault, and sends it. The shared state's mutex is taken separately for choosing the
 * fault, building the reply and logging the request, and it is not held during a socket wait.
 * Those waits also poll the wake descriptor, so stopping the site ends them early.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>

#include "site19_p.h"

namespace qerno::peers {

using namespace detail19;

namespace {

// The range rules of the history requests: a negative start counts back from the end of
// the server's file, the end is a length; 0..0 is the whole file.
Bytes SliceRange(const Bytes& all, int32_t rangeStart, int32_t rangeEnd) {
  // Offsets are bytes, not records. In a 100-byte file, start -30 with end 10 gives bytes 70 to
  // 79, and start -200 is held at byte 0.
  if (rangeStart == 0 && rangeEnd == 0) return all;
  const int64_t size = static_cast<int64_t>(all.size());
  int64_t from = rangeStart < 0 ? std::max<int64_t>(0, size + rangeStart) : std::min<int64_t>(size, rangeStart);
  // An end of zero or less means up to the end of the file: the length becomes the whole size and
  // the next line cuts it there.
  const int64_t length = rangeEnd > 0 ? rangeEnd : size;
  const int64_t to = std::min(size, from + length);
  // Reached when the start lies at or past the end, or when the file is empty.
  if (from >= to) return {};
  return Bytes(all.begin() + from, all.begin() + to);
}

// The day's volume by price (16-byte records: price, volume, open-interest change, volume
// nearer the bid), lowest price first, from the minute records.
Bytes PriceStatistics(const Bytes& trades) {
  struct Row {
    int32_t volume = 0, oiChange = 0, bidVolume = 0;
  };
  // The map is ordered by its key, which is what puts the lowest price first in the output.
  std::map<int32_t, Row> rows;
  int32_t lastVolume = 0, lastOi = 0;
  for (size_t at = 0; at + kTradeRecordBytes <= trades.size(); at += kTradeRecordBytes) {
    const int32_t volume = ReadI32(trades, at + 2);
    const int32_t oi = ReadI32(trades, at + 6);
    const int32_t price = ReadI32(trades, at + 10);
    // The volume in a minute record is a running total, so the trade of one minute is the step
    // from the record before: 100 followed by 130 gives 30. A total that falls counts as no trade.
    const int32_t traded = std::max(0, volume - lastVolume);
    Row& row = rows[price];
    row.volume += traded;
    // The first record has no earlier open interest to compare with, so it adds no change. Later
    // changes are held within the volume traded: a rise of 50 on 30 traded counts as 30.
    if (at != 0) row.oiChange += std::clamp(oi - lastOi, -traded, traded);
    row.bidVolume += traded / 2;
    lastVolume = volume;
    lastOi = oi;
  }
  Bytes out;
  ByteWriter w(out);
  for (const auto& [price, row] : rows) {
    w.I32(price);
    w.I32(row.volume);
    w.I32(row.oiChange);
    w.I32(row.bidVolume);
  }
  return out;
}

// Reads exactly `size` bytes within the deadline; false on close, error, time-out or stop.
bool ReadExactly(int fd, int wake, uint8_t* out, size_t size, Clock::time_point deadline) {
  size_t got = 0;
  while (got < size) {
    // The deadline is a fixed point in time, so a client that sends byte by byte does not extend
    // it. Less than a whole millisecond left rounds down to 0 and ends the read.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int rc = poll(fds, 2, static_cast<int>(std::min<int64_t>(left, 1000)));
    if (rc < 0 && errno != EINTR) return false;
    // Looked at before the data, so a stop wins over bytes that are waiting. The eventfd is not
    // read here and so stays readable for the other threads that poll it.
    if (fds[1].revents) return false;
    if (rc <= 0 || !fds[0].revents) continue;
    const ssize_t n = recv(fd, out + got, size - got, 0);
    // The peer closed before the full size arrived; a partial request is given up.
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

// Writes all bytes; false when the peer went away or the site stops.
bool WriteAll(int fd, int wake, const uint8_t* data, size_t size, const std::atomic<bool>& stopping) {
  size_t sent = 0;
  while (sent < size) {
    if (stopping) return false;
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
    // The second is no time-out for the client; it only bounds how long the loop goes without
    // looking at the stop flag again.
    const int rc = poll(fds, 2, 1000);
    if (rc < 0 && errno != EINTR) return false;
    if (fds[1].revents) return false;
    if (rc <= 0 || !fds[0].revents) continue;
    if (fds[0].revents & (POLLERR | POLLHUP)) return false;
    // send may take only part of the bytes, and the loop goes on from there. Without MSG_NOSIGNAL
    // a peer that has closed could end the whole process with SIGPIPE.
    const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Waits until the client closes or the site stops.
void WaitForCloseOrStop(int fd, int wake) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int rc = poll(fds, 2, 1000);
    if (rc < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    if (rc > 0 && fds[0].revents) {
      // What the client still sends is read and thrown away. Left in the socket, it would make
      // every later poll return at once and the loop spin.
      uint8_t scratch[256];
      const ssize_t n = recv(fd, scratch, sizeof scratch, 0);
      if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) return;
    }
  }
}

}  // namespace

// Runs on blocking waits, one request per connection. One deadline covers both the header and the
// code list. Every path out shuts the socket down but leaves the descriptor open, so closing it is
// not done here.
void SimulatedSite19::ServeConnection(int fd) {
  State& s = *state_;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options_.TcpReadTimeoutMs);
  uint8_t header[kTcpRequestBytes];
  if (!ReadExactly(fd, s.wake, header, sizeof header, deadline)) {
    shutdown(fd, SHUT_RDWR);
    return;
  }
  ReceivedTcpRequest seen;
  seen.request = *ParseTcpRequest(header);
  // In NewMode request 52 is followed by its codes, one 32-bit number in network order
  // each, as many as the header's RangeEnd says (capped: the count comes from outside).
  if (options_.NewMode && seen.request.Type == 52 && seen.request.RangeEnd > 0) {
    // A claimed count of 20,000 is read as 10,001 codes, which keeps the buffer at 40,004 bytes at
    // most.
    const size_t count = std::min<size_t>(static_cast<size_t>(seen.request.RangeEnd), kMaxRequestCodes);
    std::vector<uint8_t> list(count * 4);
    if (!ReadExactly(fd, s.wake, list.data(), list.size(), deadline)) {
      shutdown(fd, SHUT_RDWR);
      return;
    }
    for (size_t i = 0; i < count; ++i) {
      // Each byte is widened to unsigned before its shift, so a high first byte does not run into
      // the sign bit of an int. The bytes 0, 0, 1, 2 give code 258.
      seen.codes.push_back(static_cast<int32_t>((static_cast<uint32_t>(list[4 * i]) << 24) |
                                                (static_cast<uint32_t>(list[4 * i + 1]) << 16) |
                                                (static_cast<uint32_t>(list[4 * i + 2]) << 8) | list[4 * i + 3]));
    }
  }

  TcpFault fault;
  bool zlib;
  {
    std::lock_guard lock(s.mutex);
    // A negative fault type matches every request. The fault is copied here, so clearing it in the
    // shared state below does not change what this request gets.
    fault = (s.tcpFaultType < 0 || s.tcpFaultType == seen.request.Type) ? s.tcpFault : TcpFault::kNone;
    // A count of 2 covers two matching requests and switches the fault off at the second, which
    // still suffers it. A count of -1 is not counted down, so the fault stays.
    if (fault != TcpFault::kNone && s.tcpFaultCount > 0 && --s.tcpFaultCount == 0) s.tcpFault = TcpFault::kNone;
    // A lost reply overrides the fault chosen above, though a matching request has by then used up
    // one of the fault's count.
    if (DropScripted(s, s.tcpRepliesToDrop, seen.request.Type)) fault = TcpFault::kCloseEmpty;
    zlib = options_.Zlib;
  }
  // This call locks the state's mutex itself. The block above must have released it first, because
  // std::mutex is not recursive and the thread would block itself.
  Bytes reply = BuildTcpReply(seen.request, seen.codes);
  if (fault == TcpFault::kEmptyPacked) reply.clear();
  // The size is taken before packing and before the length prefix, so the log shows the plain
  // reply's size.
  seen.replyBytes = reply.size();

  const bool corrupt = fault == TcpFault::kCorruptZlib || fault == TcpFault::kOversizedRawSize;
  // The faults that concern packing pack the reply even if the client did not ask for zlib;
  // otherwise there would be no stream to damage.
  if (fault == TcpFault::kEmptyPacked) {
    reply = PackZlibReply(reply);
    seen.packed = true;
  } else if (!reply.empty() && ((zlib && seen.request.WantsZlib()) || corrupt)) {
    reply = PackZlibReply(reply);
    seen.packed = true;
    // The size test leaves at least three bytes between the stream header and the trailer, so the
    // damage always changes something.
    if (fault == TcpFault::kCorruptZlib && reply.size() > kZlibTrailerBytes + 4) {
      // Damage the deflate data behind the two-byte stream header; the trailer stays.
      for (size_t i = 2; i < reply.size() - kZlibTrailerBytes; ++i) reply[i] ^= 0x5A;
    }
    if (fault == TcpFault::kOversizedRawSize) {
      // Overwrites the last four bytes of the trailer. Read low byte first they now say
      // 4,294,967,280, while the packed data itself stays intact.
      const size_t at = reply.size() - 4;
      reply[at] = 0xF0;
      reply[at + 1] = 0xFF;
      reply[at + 2] = 0xFF;
      reply[at + 3] = 0xFF;
    }
  }
  {
    // Logged before the first reply byte goes out, so a test that has received its reply already
    // finds the request in the log.
    std::lock_guard lock(s.mutex);
    Keep(s.tcpRequests, seen);
  }

  switch (fault) {
    case TcpFault::kCloseEmpty:
      shutdown(fd, SHUT_RDWR);
      return;
    case TcpFault::kStall:
      WaitForCloseOrStop(fd, s.wake);
      shutdown(fd, SHUT_RDWR);
      return;
    default:
      break;
  }

  Bytes framed;
  // The two length faults touch only this prefix, so outside NewMode they have no effect. With the
  // short one, a 500-byte reply announces 600 and the connection ends 100 bytes early.
  if (options_.NewMode) {
    ByteWriter w(framed);
    uint32_t length = static_cast<uint32_t>(reply.size());
    if (fault == TcpFault::kOversizedLength) length = 0x7FFFFFF0u;
    if (fault == TcpFault::kShortLength) length += 100;
    w.U32BigEndian(length);
  }
  framed.insert(framed.end(), reply.begin(), reply.end());

  if (fault == TcpFault::kTrickle) {
    // Each byte is followed by a wait of one interval, so the time for a reply grows with its
    // length, prefix included.
    for (size_t i = 0; i < framed.size() && !s.stopping; ++i) {
      if (!WriteAll(fd, s.wake, &framed[i], 1, s.stopping)) break;
      pollfd fds[2] = {{fd, POLLIN, 0}, {s.wake, POLLIN, 0}};
      // Also notices a client that gave up and closed.
      if (poll(fds, 2, options_.TrickleIntervalMs) > 0) {
        if (fds[1].revents) break;
        uint8_t scratch[64];
        // A result of 0 means the client closed. Anything else it sent is read and ignored, and
        // the trickle goes on.
        if (recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) == 0) break;
      }
    }
  } else {
    // The result is not needed: whether or not all bytes went out, the shutdown below comes next.
    WriteAll(fd, s.wake, framed.data(), framed.size(), s.stopping);
  }
  // Close-delimited replies end with the close; the length-first ones close as well.
  shutdown(fd, SHUT_WR);
  {
    // Give the client a moment to read before the socket goes; a client that closes first
    // ends this at once.
    pollfd fds[2] = {{fd, POLLIN, 0}, {s.wake, POLLIN, 0}};
    poll(fds, 2, 200);
  }
}

// One lock and one clock reading cover the whole reply, so all its records show the same moment.
// An empty result is a normal answer: ServeConnection then sends a length of 0 in NewMode, or just
// closes.
Bytes SimulatedSite19::BuildTcpReply(const TcpRequest& r, std::span<const int32_t> codes) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  const double now = ServerNowLocked(s);
  const int code = r.Code;
  switch (r.Type) {
    case 20202: {
      Bytes out;
      ByteWriter(out).U16(options_.AdvertisedUdpPort != 0 ? options_.AdvertisedUdpPort : s.udpPort);
      return out;
    }
    case 14000:
      return EncodeSystemTime(now);
    case 1000:
      return s.market.CodeTableFile();
    case 151: {
      const std::string text = ToGbk(options_.LoginNotice);
      return Bytes(text.begin(), text.end());
    }
    // In NewMode the request's codes replace the subscriptions, which the live UDP push also draws
    // from. Otherwise the request is answered from the list subscribed last.
    case 52: {
      std::vector<uint16_t> list;
      if (options_.NewMode) {
        for (int32_t c : codes) {
          // Checked before the cast, which would otherwise turn 70000 into 4464, a different code.
          if (c >= 0 && c <= 10000) list.push_back(static_cast<uint16_t>(c));
        }
        s.subscriptions = list;
      } else {
        list = s.subscriptions;
      }
      Bytes out;
      for (uint16_t c : list) {
        if (!s.market.Valid(c)) continue;
        const Bytes record = s.market.QuoteRecord(c, now);
        out.insert(out.end(), record.begin(), record.end());
      }
      return out;
    }
    case 53:
      return s.market.PrevSettlements(now);
    case 55: {
      // The ten busiest instruments.
      std::vector<int> order;
      for (int c = 0; c < s.market.Count(); ++c) {
        if (s.market.Valid(c)) order.push_back(c);
      }
      // The middle iterator is held to the list's size, since with fewer than ten instruments it
      // would point past the end.
      std::partial_sort(order.begin(), order.begin() + std::min<size_t>(10, order.size()), order.end(),
                        [&](int a, int b) { return s.market.Quote(a, now).Volume > s.market.Quote(b, now).Volume; });
      order.resize(std::min<size_t>(10, order.size()));
      Bytes out;
      for (int c : order) {
        const Bytes record = s.market.QuoteRecord(c, now);
        out.insert(out.end(), record.begin(), record.end());
      }
      return out;
    }
    case 14: {
      // The market day's ticks so far.
      const Bytes all = s.market.Ticks(code, now, INT32_MAX);
      if (r.SubArg == 2) {
        // Full download: the client says how many bytes it holds already.
        return SliceRange(all, std::max(0, r.RangeStart), r.RangeEnd > 0 ? r.RangeEnd : 0);
      }
      if (r.SubArg == 0 && r.RangeStart != 0) {
        // Resumed: the ticks after the client's last key.
        Bytes out;
        const uint32_t after = static_cast<uint32_t>(r.RangeStart);
        // Here the limit is a number of ticks, not of bytes.
        const size_t limit = r.RangeEnd > 0 ? static_cast<size_t>(r.RangeEnd) : SIZE_MAX;
        for (size_t at = 0; at + kTickRecordBytes <= all.size(); at += kTickRecordBytes) {
          if (ReadU32(all, at) <= after) continue;
          if (out.size() / kTickRecordBytes >= limit) break;
          out.insert(out.end(), all.begin() + static_cast<std::ptrdiff_t>(at),
                     all.begin() + static_cast<std::ptrdiff_t>(at + kTickRecordBytes));
        }
        return out;
      }
      // Without a resume key, RangeEnd asks for that many of the newest ticks: 100 returns the
      // last 100 records, or everything if there are fewer.
      if (r.RangeEnd > 0 && static_cast<size_t>(r.RangeEnd) * kTickRecordBytes < all.size()) {
        return Bytes(all.end() - static_cast<std::ptrdiff_t>(static_cast<size_t>(r.RangeEnd) * kTickRecordBytes),
                     all.end());
      }
      return all;
    }
    case 15:
      return SliceRange(s.market.TradeRecords(code, now), r.RangeStart, r.RangeEnd);
    case 16:
      return SliceRange(s.market.Trades(code, now), r.RangeStart, r.RangeEnd);
    case 19: {
      // The date of the trades, then the records newest first.
      const Bytes trades = s.market.Trades(code, now);
      if (trades.empty()) return {};
      Bytes out;
      ByteWriter(out).I32(DateNumber(s.market.MarketDay(code, now)));
      // The index marks the end of the record to copy, so it stops at 0 and the unsigned value
      // never wraps below it.
      for (size_t at = trades.size(); at >= kTradeRecordBytes; at -= kTradeRecordBytes) {
        out.insert(out.end(), trades.begin() + static_cast<std::ptrdiff_t>(at - kTradeRecordBytes),
                   trades.begin() + static_cast<std::ptrdiff_t>(at));
      }
      return out;
    }
    case 60:
      return PriceStatistics(s.market.Trades(code, now));
    case 18: {
      // The period in 2-second steps; whole minutes per bar.
      const int minutes = std::clamp(r.SubArg / 30, 1, 240);
      // RangeEnd is in bytes here and is turned into whole bars, at most 3,000. Less than one
      // bar's bytes gives 0, which the call below raises to 1.
      const int count = r.RangeEnd > 0 ? std::min(r.RangeEnd / static_cast<int>(kBarBytes), 3000) : 600;
      return s.market.MinuteBars(code, now, minutes, std::max(count, 1));
    }
    case 20:
      return SliceRange(s.market.MinuteBars(code, now, 1, 3000), r.RangeStart, r.RangeEnd);
    case 21:
      return SliceRange(s.market.DayBars(code, now, 600), r.RangeStart, r.RangeEnd);
    case 22:
      return SliceRange(s.market.MinuteBars(code, now, 5, 3000), r.RangeStart, r.RangeEnd);
    case 100: {
      const std::string text = ToGbk(kNewsLines);
      return Bytes(text.begin(), text.end());
    }
    case 150: {
      // A stand-in setup program: a fixed header and a byte pattern, 64 KiB in all.
      Bytes out(64 * 1024);
      // Each byte depends only on its position (byte 2 is 69, byte 3 is 100), so a download can be
      // checked without a stored copy.
      for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>((i * 31 + 7) & 0xFF);
      out[0] = 'M';
      out[1] = 'Z';
      return out;
    }
    case 101: {
      const std::string text = ToGbk("本条新闻由模拟站点生成，编号 " + std::to_string(code) + "。\r\n");
      return Bytes(text.begin(), text.end());
    }
    default:
      return {};
  }
}

}  // namespace qerno::peers
