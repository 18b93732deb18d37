#pragma once
// Data requests on the data pool: each request goes over a short connection of its own to
// the quote server that serves the instrument's market, identical requests made within 2 s
// are joined, an idle connection stays open for reuse until its third idle tick, and a
// request gets at most three connect attempts.
//
// Every request that is accepted (result 1) ends with exactly one reply item in the history
// queue: the server's reply, or result 5 when no connection could be made, the link was
// lost, the reply was damaged or no reply came within the reply time-out. A request that
// is not accepted (result 5) leaves nothing behind.
//
// RequestData runs on the GUI thread, the pool's handlers on its receive thread and the
// ticks on a thread of this object's own: one lock covers the slots, the pending requests
// and the queue.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service20/cool_tcp.h"
#include "service20/history_request.h"
#include "service20/keep_alive.h"

namespace qerno::service {

// The quote server a request goes to, as the session's tables hold it when asked.
struct TDataServer {
  uint32_t ip = 0;  // as carried: the first octet in the low byte
  uint16_t port = 0;
  uint32_t ticket = 0;
};

// The 29-byte head and text of a data request (command 110); empty when the user does not
// fit its 17-byte field with its NUL (more than 16 bytes).
std::vector<uint8_t> BuildDataRequest(const THistoryRequest& request, const THistoryRange& range,
                                      uint32_t ticket, std::string_view user);
// The text that follows the head: "reqkind=...,reqoffset=low-high,klinetimes=1", or the
// hexadecimal form of period 11. Computed in 64 bits and kept within 0..2^32-1, so no
// multiplier or range can overflow into another request.
std::string DataRequestText(const THistoryRequest& request, const THistoryRange& range);

class TDataRequests {
 public:
  static constexpr int kSlots = 63;
  // Requesters one pending record takes; a further identical request starts a new record.
  static constexpr size_t kMaxRequesters = 100;
  static constexpr int kMaxConnects = 3;

  struct Hooks {
    // Whether the session is ready for data requests.
    std::function<bool()> ready;
    // The server that serves a market (news: the first server with the news flag).
    std::function<std::optional<TDataServer>(uint16_t market, bool news)> findServer;
    // The user the requests carry.
    std::function<std::string()> user;
    // Called once per queued reply item, outside the lock (cnHistoryReply).
    std::function<void()> replyQueued;
  };

  // The pool must outlive this object; its OnConnOver, OnRecvOver and OnDisconn are bound
  // here. Logs go below programDir ("debug/NeedHis<date>.log", "debug/acmlog.log").
  TDataRequests(TCoolTCP& pool, Hooks hooks, std::filesystem::path programDir);
  ~TDataRequests();
  TDataRequests(const TDataRequests&) = delete;
  TDataRequests& operator=(const TDataRequests&) = delete;

  // tick: how often idle connections are counted and reply time-outs looked at (5 s);
  // an idle connection closes on its third tick. replyTimeout: the longest wait from a
  // connect attempt or a sent request to its reply (30 s).
  void SetTimings(std::chrono::milliseconds tick, std::chrono::milliseconds replyTimeout);

  // 1: sent, being connected, or joined to an identical pending request; 5: the session is
  // not ready, the range kind is unknown, the user does not fit, or no slot or server.
  uint8_t RequestData(TRequesterId owner, const THistoryRequest& request, const THistoryRange& range);
  // The oldest reply item; false when none is queued.
  bool PopHistoryReply(THistoryReplyItem& item);
  // At every login: every open exchange ends (its requesters get result 5) and every slot
  // is freed.
  void ClearRequestSlots();
  // One tick of idle counting and reply time-outs (the thread of this object calls it).
  void Tick();

  // The pool's handlers.
  void DataConnOver(uint8_t poolIndex, TResultCode errCode);
  void DataRecvOver(uint8_t poolIndex, TResultCode errCode, const uint8_t* data, uint32_t length);
  void DataDisconn(uint8_t poolIndex);

  // For tests and status: slots in use, pending records, queued replies.
  int BusySlots() const;
  int IdleSlots() const;
  size_t PendingRecords() const;
  size_t QueuedReplies() const;

 private:
  struct Pending;
  struct Slot;

  Slot* SlotOfPoolIndex(uint8_t poolIndex);
  std::shared_ptr<Pending> JoinPendingRequest(TRequesterId owner, const THistoryRequest& request,
                                              const THistoryRange& range, bool& joined);
  int AllocRequestSlot(const TDataServer& server, bool& reused);
  bool StartConnect(Slot& slot);
  bool SendRequest(Slot& slot);
  void RetryOrFail(Slot& slot);
  void FailSlot(Slot& slot);
  void FreeSlot(Slot& slot, bool closeConnection);
  void QueueHistoryReply(Slot& slot, uint8_t result, int32_t value, const uint8_t* data, uint32_t length);
  void DropPending(const std::shared_ptr<Pending>& record);
  void EnsureTicker();
  void FlushNotifications(std::unique_lock<std::mutex>& lock);

  TCoolTCP& pool_;
  Hooks hooks_;
  std::filesystem::path programDir_;
  std::chrono::milliseconds tick_{5000};
  std::chrono::milliseconds replyTimeout_{30000};

  mutable std::mutex lock_;
  std::vector<Slot> slots_;  // [0] unused
  std::deque<std::shared_ptr<Pending>> pending_;
  std::deque<THistoryReplyItem> replies_;
  int unnotified_ = 0;
  std::mutex logLock_;
  TKeepAliveThread ticker_;
};

}  // namespace qerno::service
