/*
 * Turns the raw bytes of three kinds of TCP reply into program state: the site's UDP port, the
 * server clock with the trading day, and the code table. DispatchTcpReply picks the handler by the
 * request's type, not by anything in the reply. Each handler refuses a reply that is too short
 * before it changes anything, and the outcome is both returned and kept in LastSyncReplyStored.
 */
#include "quotechannel/protocol/sync_replies.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "quotechannel/store/code_table.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::channel {

bool LastSyncReplyStored = false;

namespace {

// Copies the bytes because the offset may be unaligned, and takes them in the machine's own byte
// order. The caller must have checked the length.
uint16_t ReadU16(std::string_view bytes, size_t offset) {
  uint16_t value;
  std::memcpy(&value, bytes.data() + offset, sizeof(value));
  return value;
}

}  // namespace

bool StoreUdpPortReply(std::string_view reply) {
  if (reply.size() < 2) return false;
  const uint16_t port = ReadU16(reply, 0);
  if (port == 0) return false;  // no datagram can go to port 0
  SiteUdpPort = port;
  // An existing channel switches at once; without one the port is only kept in SiteUdpPort.
  if (UdpChannel) UdpChannel->SetRemotePort(port);
  return true;
}

bool StoreServerTimeReply(std::string_view reply) {
  if (reply.size() < kSystemTimeBytes) return false;
  // SYSTEMTIME: year, month, weekday, day, hour, minute, second, milliseconds.
  const int year = ReadU16(reply, 0), month = ReadU16(reply, 2), day = ReadU16(reply, 6);
  const int hour = ReadU16(reply, 8), minute = ReadU16(reply, 10), second = ReadU16(reply, 12);
  const int millisecond = ReadU16(reply, 14);
  platform::TDateTime date = 0, time = 0;
  // Month 13 or hour 25 ends here or on the next line, before the clock is touched.
  if (!platform::TryEncodeDate(year, month, day, date)) return false;
  if (!platform::TryEncodeTime(hour, minute, second, millisecond, time)) return false;
  // The program's clock follows the server; the computer's clock is left alone.
  if (!FollowServerDay(date + time)) return false;
  // Counted in days: 1.0 goes back 24 hours, 0.1 only 2 hours 24 minutes, so a slow link has less
  // to catch up on.
  const double back = GprsMode ? 0.1 : 1.0;
  const auto resume = static_cast<int32_t>(platform::DateTimeToDos(TradingDate() - back));
  for (int code = 0; code < kMaxCodeIndex; ++code) SeriesRequestState[static_cast<size_t>(code)].Position = resume;
  return true;
}

bool StoreCodeTableReply(std::string_view reply) {
  if (reply.empty()) return false;
  std::error_code ignored;
  // A failure here does not throw; if the folder is missing, the write below fails and the reply
  // is refused.
  std::filesystem::create_directories(platform::AppPath("TEMP"), ignored);
  if (!platform::WriteFileAtomic(platform::AppPath("TEMP\\CodeTableEx.dat"), reply)) return false;
  // Replaced only after the TEMP copy was written. If either write fails, LoadCodeTable is not
  // called.
  if (!platform::WriteFileAtomic(platform::AppPath("CodeTableEx.dat"), reply)) return false;
  LoadCodeTable();
  return true;
}

bool DispatchTcpReply(const TTcpRequest& request, std::string_view reply) {
  bool stored = false;
  try {
    switch (request.Type) {
      case kRequestUdpPort: stored = StoreUdpPortReply(reply); break;
      case kRequestServerTime: stored = StoreServerTimeReply(reply); break;
      case kRequestCodeTable: stored = StoreCodeTableReply(reply); break;
      default: break;
    }
  } catch (const std::exception&) {
    // State a handler changed before it threw is not rolled back.
    stored = false;
  }
  // Set for unknown request types too, so an earlier success does not linger.
  LastSyncReplyStored = stored;
  return stored;
}

bool DispatchTcpReply(const TTcpReply& reply) { return DispatchTcpReply(reply.Request, reply.Data); }

}  // namespace qerno::channel
