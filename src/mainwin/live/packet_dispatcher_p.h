#pragma once
// The state of one datagram while the dispatcher handles it.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "mainwin/live/packet_dispatcher.h"
#include "quotechannel/protocol/udp_protocol.h"

namespace qerno::mainwin {

struct TPacketDispatcher::TContext {
  // The datagram, zero beyond its length; owned by this call.
  std::array<uint8_t, channel::kMaxDatagramBytes> buffer{};
  size_t length = 0;
  channel::TUdpReplyHeader header{};
  // Sent as mcStatusText at the end unless a path ends early.
  std::string status;
  bool sendStatus = true;
  // The status of a last-price item is made once, at the end of the batch, from the last
  // such item, unless another status text came after it.
  bool statusIsPrice = false;
  int priceCode = 0;
  int32_t priceValue = 0;
  // The trading minute of the local clock, read once per batch when an item needs it.
  int clockMinute = -1;
  // The last item minute the server-minute check refused, and the trading minute then.
  int refusedMinute = -1;
  int refusedAtMinute = -1;

  std::span<const uint8_t> Data() const { return std::span<const uint8_t>(buffer.data(), length); }
};

}  // namespace qerno::mainwin
