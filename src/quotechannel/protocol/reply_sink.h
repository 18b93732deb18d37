#pragma once
// Where a finished data request goes: the reply dispatchers implement this and register
// themselves; the request queue calls them on the GUI thread only, and never once
// AppClosing is set.
#include <cstdint>
#include <string>

#include "quotechannel/protocol/tcp_request.h"

namespace qerno::channel {

// Status of a request thread, as its reply handling left it.
inline constexpr int kRequestOk = 0;
inline constexpr int kRequestHandlerFailed = 101;
inline constexpr int kRequestEmptyReply = 104;

struct TTcpReply {
  // The request as the builder made it: its Account is the builder's marker (never the
  // login number), and its Tag carries no password bytes.
  TTcpRequest Request = EmptyTcpRequest();
  bool CompositeLeg = false;  // decided once, from the builder's tag
  std::string Data;           // inflated; for 52 in NewMode the raw 107-byte records
};

class TReplySink {
 public:
  virtual ~TReplySink() = default;

  // A queued request's non-empty reply. An exception out of it sets the thread's status to
  // kRequestHandlerFailed and is not shown.
  virtual void HandleReply(const TTcpReply& reply) = 0;

  // After a queued request ended, handled or not: the program download and the login
  // notice are finished here. `reply.Data` is empty when the request failed. Exceptions
  // are dropped.
  virtual void RequestFinished(const TTcpReply& reply, int status) {}

  // A synchronous request's non-empty reply (the login's 20202, 14000, 1000 and the
  // code-table command). Exceptions are dropped.
  virtual void DispatchTcpReply(const TTcpReply& reply) = 0;

  // Transfer progress of the synchronous path, for the main window's progress display.
  virtual void WorkBegin(int64_t expectedBytes) {}
  virtual void Work(int64_t receivedBytes) {}
  virtual void WorkEnd() {}
};

// The registered sink; null drops every reply.
void SetReplySink(TReplySink* sink);
TReplySink* ReplySink();

}  // namespace qerno::channel
