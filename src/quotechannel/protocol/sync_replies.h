#pragma once
// The replies the login fetches synchronously on the GUI thread: the UDP port (20202), the
// server time (14000) and the code table (1000).
#include <cstdint>
#include <string_view>

#include "quotechannel/protocol/reply_sink.h"
#include "quotechannel/protocol/tcp_request.h"

namespace qerno::channel {

inline constexpr int16_t kRequestUdpPort = 20202;
inline constexpr int16_t kRequestServerTime = 14000;
inline constexpr int16_t kRequestCodeTable = 1000;
inline constexpr size_t kSystemTimeBytes = 16;

// Stores a synchronous reply by the request's Type. true when something was stored; a
// reply that does not fit its type, or a type not run synchronously, stores nothing.
// Errors of the handlers are dropped.
bool DispatchTcpReply(const TTcpRequest& request, std::string_view reply);
// The same for the reply sink's synchronous path.
bool DispatchTcpReply(const TTcpReply& reply);

// Whether the last synchronous reply was stored (set by DispatchTcpReply).
extern bool LastSyncReplyStored;

// The handlers, each checking the reply before it reads.
bool StoreUdpPortReply(std::string_view reply);
bool StoreServerTimeReply(std::string_view reply);
bool StoreCodeTableReply(std::string_view reply);

}  // namespace qerno::channel
