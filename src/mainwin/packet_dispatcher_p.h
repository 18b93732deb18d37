#pragma once
// The state of one datagram while the dispatcher handles it.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "mainwin/packet_dispatcher.h"
#include "quotechannel/udp_protocol.h"

namespace qerno::mainwin {

struct TPacketDispatcher::TContext {
  // The datagram, zero beyond its length; owned by this call.
  std::array<uint8_t, channel::kMaxDatagramBytes> buffer{};
  size_t length = 0;
  channel::TUdpReplyHeader header{};
  // Sent as mcStatusText at the end unless a path ends early.
  std::string status;
  bool sendStatus = true;

  std::span<const uint8_t> Data() const { return std::span<const uint8_t>(buffer.data(), length); }
};

}  // namespace qerno::mainwin
