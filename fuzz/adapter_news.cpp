// What the adapter rebuilds from the service's bytes: pushed news (104) and news notices
// (131) with their counted title and address, and history streams turned into protocol 1.9
// replies. Whatever the bytes, the decoders stay inside them, a line never outgrows its
// datagram, and a reply holds only whole records.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "service20/adapter/to19_history.h"
#include "service20/adapter/to19_packets.h"
#include "service20/market_times.h"
#include "quotechannel/store/kline_records.h"

using namespace qerno;
using namespace qerno::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> p(data, size);
  for (const auto& news : {DecodeNewsPush(p), DecodeNewsNotice(p)}) {
    if (!news) continue;
    if (news->title.size() + news->url.size() + 22 > size) std::abort();
    const TDatagram packet = BuildNewsPacket(NewsLineText(999, news->kind, news->title, news->time));
    if (packet.size() != kNewsPacketBytes) std::abort();
  }
  if (size < 1) return 0;
  // The first byte picks the period; the rest is the stream.
  channel::TTcpRequest request{};
  request.RangeEnd = size > 4 ? static_cast<int32_t>(data[1] | (data[2] << 8)) : 0;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  const uint8_t period = data[0] % 5;
  // A market-wide day (no instrument's hours): every time of the day is one.
  const auto tradingDayAt = [](uint32_t seconds) { return TradingDayOfSec(nullptr, seconds); };
  const std::string reply =
      ConvertHistoryReply(period, request, stream, static_cast<int64_t>(data[0]) * 3600 - 500000, tradingDayAt);
  if (!reply.empty()) {
    const size_t record = period <= 1 ? sizeof(channel::TTickRecord) : kBar20Bytes;
    if (reply.size() < 32 || (reply.size() - 32) % record != 0) std::abort();
  }
  return 0;
}
