/*
 * Turns history requests into network exchanges over a fixed set of slots and hands the answers
 * back through a queue. RequestData joins a matching pending record or takes a slot, which then
 * connects, sends and waits, driven by the pool's handlers and the ticker. The reply or failure
 * becomes one queue item, and the slot then idles for reuse or is freed. Slots, pending records
 * and the queue share one lock. Functions that queue items call FlushNotifications last, because
 * it releases that lock for a while.
 */
#include "service20/data_requests.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/market_clock.h"
#include "service20/frame.h"
#include "service20/le_bytes.h"
#include "service20/market_code.h"
#include "service20/service_utils.h"

namespace qerno::service {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kCmdHistoryReply = 102;
constexpr uint16_t kCmdDataRequest = 110;
// 12 bytes of fixed fields plus the 17-byte user field: 12 + 17 = 29, so the text starts right
// behind the user.
constexpr size_t kRequestHead = 29;
constexpr size_t kUserField = 17;
constexpr size_t kReplyHead = 13;
// Identical requests asked within this time of the market's clock share one reply. Not of
// the program's clock, which stands while the PC sleeps: a request asked after a night
// asleep would take the reply to one asked before it.
constexpr int64_t kJoinWindowMs = 2000;
// Lies outside the counting range, which ends at kIdleClosesAt, so it can't be mistaken for a real
// count.
constexpr uint8_t kIdleNotCounting = 255;
constexpr uint8_t kIdleClosesAt = 3;
constexpr int64_t kMaxUnsigned32 = 0xFFFFFFFFll;

// A slot goes from kFree to kTaken, kConnecting, kSent and kIdle. A reused slot jumps from kIdle
// straight to kSent. Only kConnecting and kSent are subject to the deadline, and only kIdle to the
// idle count.
enum SlotState : uint8_t {
  kFree = 0,
  kTaken = 1,
  kConnecting = 2,
  kSent = 3,
  kIdle = 4,
};

int64_t Clamp32(int64_t value) { return std::clamp<int64_t>(value, 0, kMaxUnsigned32); }

// -1 is "the newest record"; as the servers read the range, it is the largest index.
int64_t AsIndex(int32_t value) { return static_cast<int64_t>(static_cast<uint32_t>(value)); }

// The expanded format must fit 31 characters and a NUL, since strftime leaves the buffer
// unspecified when it doesn't. localtime_r fills a local struct, so concurrent callers share
// nothing.
std::string LocalStamp(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

}  // namespace

std::string DataRequestText(const THistoryRequest& request, const THistoryRange& range) {
  char text[96];
  if (request.Period == hpBaseInfo) {
    // The widths are minimums: market 1, code index 2, First 3 and Second 4 give
    // "00010002000300000004", while a First above FFFF makes the text longer.
    std::snprintf(text, sizeof text, "%04X%04X%04X%08X", request.Market, request.CodeIndex,
                  static_cast<uint32_t>(range.First), static_cast<uint32_t>(range.Second));
    return text;
  }
  const int64_t n = request.N;
  const int64_t s = n * range.Second;
  const int64_t first = AsIndex(range.First);
  const char* name = "his";
  int64_t low = 0;
  int64_t high = 0;
  switch (range.Kind) {
    case rkDays:
      name = "new";
      low = AsIndex(range.Second);
      high = first;
      break;
    case rkForward:
      // With N 5, Second 100 and First 1000, s is 500 and the range is 500-1000. With First 300
      // the low end stops at 0. First -1 counts back from the largest index instead:
      // 4294966795-4294967295.
      low = range.First == -1 ? first - s : std::max<int64_t>(0, int64_t{range.First} - s);
      high = first;
      break;
    case rkBack:
      if (range.First == -1) {
        low = first - s;
        high = first;
      } else {
        // With First 1000 and s 500 the range is 1000-1500. If the sum passes 32 bits or falls
        // below First, the low end becomes 0 and the high end is left to Clamp32.
        high = first + s;
        low = high < first || high > kMaxUnsigned32 ? 0 : first;
      }
      break;
    default:
      name = "period";
      low = first;
      high = AsIndex(range.Second);
      break;
  }
  std::snprintf(text, sizeof text, "reqkind=%s,reqoffset=%" PRId64 "-%" PRId64 ",klinetimes=1", name,
                Clamp32(low), Clamp32(high));
  return text;
}

std::vector<uint8_t> BuildDataRequest(const THistoryRequest& request, const THistoryRange& range,
                                      uint32_t ticket, std::string_view user) {
  // A user of 16 bytes still leaves one zero byte of the 17 as its terminator, so 17 is already
  // too long.
  if (user.size() >= kUserField) return {};
  const std::string text = DataRequestText(request, range);
  std::vector<uint8_t> out(kRequestHead + text.size(), 0);
  Put16(out, 0, kCmdDataRequest);
  // The test ignores the top bit, but a period that passes it is sent with that bit intact. Any
  // other period goes out as hpBaseInfo.
  out[3] = (request.Period & 0x7F) <= hpKind ? request.Period : static_cast<uint8_t>(hpBaseInfo);
  Put16(out, 4, request.Market);
  Put16(out, 6, request.CodeIndex);
  Put32(out, 8, ticket);
  std::memcpy(out.data() + 12, user.data(), user.size());
  std::memcpy(out.data() + kRequestHead, text.data(), text.size());
  return out;
}

// One question and everyone waiting for its answer. It is listed in pending_ and held by the slot
// that carries it; a slot without one has nobody left to answer.
struct TDataRequests::Pending {
  int64_t created = 0;  // platform::MonotonicMs()
  THistoryRequest request{};
  THistoryRange range{};
  std::vector<TRequesterId> requesters;
};

struct TDataRequests::Slot {
  uint8_t number = 0;
  uint8_t state = kFree;
  uint8_t poolIndex = 0;  // 0: no connection
  uint8_t attempts = 0;   // connects started
  uint8_t idleTicks = kIdleNotCounting;
  Clock::time_point deadline{};
  TRequesterId owner = kNoRequester;
  THistoryRequest request{};
  THistoryRange range{};
  TDataServer server;
  std::shared_ptr<Pending> pending;
};

// One slot more than kSlots is made so that a slot's number equals its index; loops start at 1.
// The handlers capture this, which is why the object can be neither copied nor moved.
TDataRequests::TDataRequests(TCoolTCP& pool, Hooks hooks, std::filesystem::path programDir)
    : pool_(pool), hooks_(std::move(hooks)), programDir_(std::move(programDir)), slots_(kSlots + 1) {
  for (int i = 0; i <= kSlots; ++i) slots_[static_cast<size_t>(i)].number = static_cast<uint8_t>(i);
  pool_.OnConnOver = [this](TCoolTCP*, uint8_t index, TResultCode code) { DataConnOver(index, code); };
  pool_.OnRecvOver = [this](TCoolTCP*, uint8_t index, uint8_t, TResultCode code, const uint8_t* data,
                            uint32_t length, double) { DataRecvOver(index, code, data, length); };
  pool_.OnDisconn = [this](TCoolTCP*, uint8_t index) { DataDisconn(index); };
}

TDataRequests::~TDataRequests() {
  ticker_.Stop();
  // The pool's thread calls into this object: it stops before this object goes.
  if (pool_.Started()) pool_.Stop();
}

void TDataRequests::SetTimings(std::chrono::milliseconds tick, std::chrono::milliseconds replyTimeout) {
  // Stopped before the lock is taken, because Tick takes the same lock. The next RequestData
  // starts the ticker again with the new period.
  ticker_.Stop();
  std::lock_guard guard(lock_);
  tick_ = std::max(tick, std::chrono::milliseconds(1));
  replyTimeout_ = std::max(replyTimeout, std::chrono::milliseconds(1));
}

void TDataRequests::EnsureTicker() {
  if (ticker_.Running()) return;
  std::chrono::milliseconds period;
  {
    std::lock_guard guard(lock_);
    period = tick_;
  }
  ticker_.Start(period, [this](bool) { Tick(); });
}

TDataRequests::Slot* TDataRequests::SlotOfPoolIndex(uint8_t poolIndex) {
  // Slots without a connection all carry 0, so searching for 0 would match an unrelated one.
  if (poolIndex == 0) return nullptr;
  for (int i = 1; i <= kSlots; ++i) {
    Slot& slot = slots_[static_cast<size_t>(i)];
    if (slot.state != kFree && slot.poolIndex == poolIndex) return &slot;
  }
  return nullptr;
}

uint8_t TDataRequests::RequestData(TRequesterId owner, const THistoryRequest& request,
                                   const THistoryRange& range) {
  if (!hooks_.ready || !hooks_.ready()) return kRequestFailed;
  // No reply could ever come for a range the servers do not know.
  if (range.Kind > rkPeriod) return kRequestFailed;
  const std::string user = hooks_.user ? hooks_.user() : std::string();
  if (user.size() >= kUserField) return kRequestFailed;
  // Must come before the lock below: EnsureTicker takes lock_ itself, and the mutex isn't
  // recursive.
  EnsureTicker();

  std::unique_lock lock(lock_);
  const std::optional<TDataServer> server =
      hooks_.findServer ? hooks_.findServer(request.Market, request.Period == hpKind) : std::nullopt;
  bool joined = false;
  // Joining is tried before the server result is looked at, so an identical request can still
  // share a pending reply when no server is found now.
  std::shared_ptr<Pending> record = JoinPendingRequest(owner, request, range, joined);
  if (joined) return 1;
  if (!server) {
    // The record was just listed by JoinPendingRequest. Left there, it would attract identical
    // requests that no slot would ever answer.
    DropPending(record);
    return kRequestFailed;
  }
  bool reused = false;
  const int number = AllocRequestSlot(*server, reused);
  if (number < 0) {
    DropPending(record);
    return kRequestFailed;
  }
  Slot& slot = slots_[static_cast<size_t>(number)];
  slot.request = request;
  slot.range = range;
  slot.owner = owner;
  slot.attempts = 0;
  // Set before anything is sent: RetryOrFail reconnects, and FailSlot queues a reply, only for a
  // slot that has a pending record.
  slot.pending = record;
  // An idle slot was matched by address and port alone, so this also brings in the current ticket.
  slot.server = *server;
  if (reused) {
    // If the reused link and all reconnects fail, the call still returns 1 and result 5 arrives
    // through the queue.
    if (!SendRequest(slot)) RetryOrFail(slot);
  } else {
    slot.state = kConnecting;
    while (slot.state == kConnecting && slot.poolIndex == 0 && slot.attempts < kMaxConnects) {
      if (!StartConnect(slot)) continue;
    }
    if (slot.poolIndex == 0) {
      // Nothing was started: the caller hears it now, and nobody waits for a reply.
      DropPending(record);
      FreeSlot(slot, false);
      return kRequestFailed;
    }
  }
  FlushNotifications(lock);
  return 1;
}

std::shared_ptr<TDataRequests::Pending> TDataRequests::JoinPendingRequest(TRequesterId owner,
                                                                          const THistoryRequest& request,
                                                                          const THistoryRange& range,
                                                                          bool& joined) {
  const int64_t now = platform::MonotonicMs();
  for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
    Pending& record = **it;
    // The window runs from the record's creation and joining doesn't extend it: a record made at
    // 10000 takes requests up to 11999, and one at 12000 starts its own.
    if (now - record.created >= kJoinWindowMs) continue;
    if (std::memcmp(&record.request, &request, sizeof request) != 0) continue;
    if (std::memcmp(&record.range, &range, sizeof range) != 0) continue;
    // A full record is left to its own requesters; this one starts another.
    if (record.requesters.size() >= kMaxRequesters) break;
    record.requesters.push_back(owner);
    joined = true;
    // Turns the reverse position into an index from the front: with three records, the newest
    // gives 3 - 0 - 1 = 2.
    const auto position = static_cast<size_t>(pending_.rend() - it - 1);
    const std::time_t created = std::time(nullptr);
    std::tm parts{};
    localtime_r(&created, &parts);
    char line[160];
    std::snprintf(line, sizeof line, "Lst[%zu]=%s/%u/%d/%u/%d/%d/%04d%02d%02d%02d%02d%02d000", position,
                  CodeIdToHex(MakeCodeId(request.Market, request.CodeIndex)).c_str(), request.Period,
                  request.N, range.Kind, range.First, range.Second, parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    const auto folder = programDir_ / "debug";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    AppendTextLine(folder / ("NeedHis" + LocalStamp("%Y%m%d") + ".log"), line, true, &logLock_);
    return *it;
  }
  auto record = std::make_shared<Pending>();
  record->created = now;
  record->request = request;
  record->range = range;
  record->requesters.push_back(owner);
  pending_.push_back(record);
  return record;
}

// Pass a pointer held outside pending_, not a reference to one of its elements: std::remove shifts
// elements while it still compares with the argument.
void TDataRequests::DropPending(const std::shared_ptr<Pending>& record) {
  pending_.erase(std::remove(pending_.begin(), pending_.end(), record), pending_.end());
}

int TDataRequests::AllocRequestSlot(const TDataServer& server, bool& reused) {
  int firstFree = -1;
  // The whole table is searched for an idle connection to this server before the first free slot
  // is used. Idle connections to other servers aren't evicted, so -1 is possible while some slots
  // only idle.
  for (int i = 1; i <= kSlots; ++i) {
    Slot& slot = slots_[static_cast<size_t>(i)];
    if (slot.state == kIdle && slot.server.ip == server.ip && slot.server.port == server.port) {
      // Under the one lock, so the idle close of the ticker cannot take it away meanwhile.
      slot.idleTicks = kIdleNotCounting;
      slot.state = kSent;
      reused = true;
      return i;
    }
    if (slot.state == kFree && firstFree < 0) firstFree = i;
  }
  if (firstFree < 0) return -1;
  Slot& slot = slots_[static_cast<size_t>(firstFree)];
  slot.idleTicks = kIdleNotCounting;
  slot.state = kTaken;
  reused = false;
  return firstFree;
}

bool TDataRequests::StartConnect(Slot& slot) {
  ++slot.attempts;
  slot.state = kConnecting;
  // Each connect and each send renews the deadline, so a request with retries can outlast a single
  // reply time-out.
  slot.deadline = Clock::now() + replyTimeout_;
  // The server is looked up again for every attempt: the one the slot had may have left
  // the session's tables since. (The session's lock is only ever taken after this one.)
  if (slot.attempts > 1 && hooks_.findServer) {
    const auto server = hooks_.findServer(slot.request.Market, slot.request.Period == hpKind);
    if (!server) return false;
    slot.server = *server;
  }
  uint8_t index = 0;
  // lock_ is held here, so a handler on the pool's thread waits until poolIndex is stored and then
  // finds the slot. Connect must not call a handler on this thread, which would lock the mutex
  // twice.
  if (pool_.Connect(slot.server.ip, slot.server.port, true, true, nullptr, index) != kOk) return false;
  slot.poolIndex = index;
  return true;
}

bool TDataRequests::SendRequest(Slot& slot) {
  const std::string user = hooks_.user ? hooks_.user() : std::string();
  const std::vector<uint8_t> payload = BuildDataRequest(slot.request, slot.range, slot.server.ticket, user);
  // The user is read afresh for each send and may no longer fit, although RequestData checked it.
  // The caller treats this like a failed send.
  if (payload.empty()) return false;
  slot.state = kSent;
  slot.deadline = Clock::now() + replyTimeout_;
  // Written before the send, so a failed send is logged too and a retry adds another line.
  if (slot.request.Period == hpKind) {
    char line[200];
    std::snprintf(line, sizeof line, "[NewsKind|BaseTime|iParam|Condi]:%u\t%u\t%d\t", MakeCodeId(slot.request.Market, slot.request.CodeIndex),
                  static_cast<uint32_t>(slot.range.First), slot.range.Second);
    const auto folder = programDir_ / "debug";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    AppendTextLine(folder / "acmlog.log", std::string(line) + DataRequestText(slot.request, slot.range), true,
                   &logLock_);
  }
  return pool_.Send(slot.poolIndex, payload.data(), static_cast<uint32_t>(payload.size()), fkDataRequest) == kOk;
}

void TDataRequests::RetryOrFail(Slot& slot) {
  // Zeroing the index detaches the slot from its old connection, so a late event for that one no
  // longer finds it.
  if (slot.poolIndex != 0) {
    pool_.CloseConn(slot.poolIndex);
    slot.poolIndex = 0;
  }
  if (slot.pending) {
    // Returns once a connect has started; DataConnOver carries on from there. Attempts that fail
    // at once are used up here, up to kMaxConnects in total.
    while (slot.attempts < kMaxConnects && slot.state != kFree) {
      if (StartConnect(slot)) return;
    }
  }
  FailSlot(slot);
}

void TDataRequests::FailSlot(Slot& slot) {
  if (slot.pending) QueueHistoryReply(slot, kRequestFailed, 0, nullptr, 0);
  FreeSlot(slot, true);
}

void TDataRequests::FreeSlot(Slot& slot, bool closeConnection) {
  if (closeConnection && slot.poolIndex != 0) pool_.CloseConn(slot.poolIndex);
  const uint8_t number = slot.number;
  // Resetting the whole slot also drops its hold on the pending record, so a reply still owed must
  // be queued first, as FailSlot does.
  slot = Slot{};
  slot.number = number;
}

void TDataRequests::QueueHistoryReply(Slot& slot, uint8_t result, int32_t value, const uint8_t* data,
                                      uint32_t length) {
  THistoryReplyItem item;
  if (length != 0 && data != nullptr) item.data.assign(data, data + length);
  item.value = value;
  item.result = result;
  item.request = slot.request;
  item.range = slot.range;
  // The record leaves pending_ together with its list of requesters, under the lock, so nobody can
  // join after the list was copied and miss the reply.
  if (slot.pending) {
    item.requesters = slot.pending->requesters;
    DropPending(slot.pending);
    slot.pending.reset();
  } else {
    item.requesters.push_back(slot.owner);
  }
  replies_.push_back(std::move(item));
  ++unnotified_;
}

void TDataRequests::FlushNotifications(std::unique_lock<std::mutex>& lock) {
  // The count is taken and zeroed before unlocking, so another thread can't announce the same
  // items again. With the lock released, the hook may call PopHistoryReply directly, but slots can
  // change meanwhile.
  const int count = std::exchange(unnotified_, 0);
  if (count == 0) return;
  lock.unlock();
  for (int i = 0; i < count; ++i) {
    if (hooks_.replyQueued) hooks_.replyQueued();
  }
  lock.lock();
}

bool TDataRequests::PopHistoryReply(THistoryReplyItem& item) {
  std::lock_guard guard(lock_);
  if (replies_.empty()) return false;
  item = std::move(replies_.front());
  replies_.pop_front();
  return true;
}

void TDataRequests::ClearRequestSlots() {
  std::unique_lock lock(lock_);
  for (int i = 1; i <= kSlots; ++i) {
    Slot& slot = slots_[static_cast<size_t>(i)];
    if (slot.state == kFree) continue;
    // An idle slot has no pending record, so it is closed without a reply item.
    FailSlot(slot);
  }
  FlushNotifications(lock);
}

void TDataRequests::Tick() {
  std::unique_lock lock(lock_);
  const auto now = Clock::now();
  for (int i = 1; i <= kSlots; ++i) {
    Slot& slot = slots_[static_cast<size_t>(i)];
    if (slot.state == kIdle) {
      // A reply sets the count to 0, so ticks make it 1, 2 and 3, and the third closes. At 5 s a
      // tick, that is 10 to 15 s after the reply.
      slot.idleTicks = slot.idleTicks == kIdleNotCounting ? 1 : static_cast<uint8_t>(slot.idleTicks + 1);
      if (slot.idleTicks >= kIdleClosesAt) FreeSlot(slot, true);
    } else if ((slot.state == kConnecting || slot.state == kSent) && now >= slot.deadline) {
      // A server that never answers gives its requesters result 5 and its slot back.
      FailSlot(slot);
    }
  }
  FlushNotifications(lock);
}

void TDataRequests::DataConnOver(uint8_t poolIndex, TResultCode errCode) {
  std::unique_lock lock(lock_);
  Slot* slot = SlotOfPoolIndex(poolIndex);
  if (slot == nullptr) {
    // The slot was freed while the connect was under way, so no slot owns this connection and it
    // would otherwise stay open.
    if (errCode == kOk) pool_.CloseConn(poolIndex);
    return;
  }
  if (errCode != kOk) {
    slot->poolIndex = 0;  // the pool releases it
    RetryOrFail(*slot);
  } else if (!SendRequest(*slot)) {
    RetryOrFail(*slot);
  }
  FlushNotifications(lock);
}

void TDataRequests::DataRecvOver(uint8_t poolIndex, TResultCode errCode, const uint8_t* data, uint32_t length) {
  std::unique_lock lock(lock_);
  Slot* slot = SlotOfPoolIndex(poolIndex);
  if (slot == nullptr || !slot->pending) {
    // An idle connection that reports an error just gives up its slot; other data arriving without
    // a waiting request is ignored.
    if (slot != nullptr && errCode != kOk) FreeSlot(*slot, false);
    return;
  }
  if (errCode != kOk || data == nullptr || length == 0) {
    // After an error the index is forgotten, so the slot doesn't close that connection again. An
    // empty but successful receive keeps it, and RetryOrFail or FailSlot then closes it.
    slot->poolIndex = errCode != kOk ? 0 : slot->poolIndex;
    // A request not sent yet fails here: freed in silence, its requesters would never hear
    // and its record would take later identical requests in.
    if (slot->state == kSent) {
      RetryOrFail(*slot);
    } else {
      FailSlot(*slot);
    }
    FlushNotifications(lock);
    return;
  }
  if (slot->state != kSent) return;  // answered already
  const std::span<const uint8_t> reply(data, length);
  const uint16_t command = length >= 2 ? U16(reply, 0) : 0;
  if (length < kReplyHead || (command != kCmdHistoryReply && command != kCmdDataRequest)) {
    // A reply too short for its head, or not a reply at all: its requesters hear result 5.
    FailSlot(*slot);
    FlushNotifications(lock);
    return;
  }
  const int32_t value = static_cast<int32_t>(U32(reply, 9));
  // Byte 4 holds the result, bytes 9 to 12 the value, and the data starts at 13: a reply of 113
  // bytes yields 100, one of exactly 13 yields an empty item.
  QueueHistoryReply(*slot, data[4], value, data + kReplyHead, length - static_cast<uint32_t>(kReplyHead));
  slot->state = kIdle;
  slot->idleTicks = 0;
  FlushNotifications(lock);
}

void TDataRequests::DataDisconn(uint8_t poolIndex) {
  std::unique_lock lock(lock_);
  Slot* slot = SlotOfPoolIndex(poolIndex);
  if (slot == nullptr) return;
  // Cleared first, so the paths below don't close a link that is already gone.
  slot->poolIndex = 0;
  // A request already sent is tried again, one still waiting to be sent fails, and an idle slot is
  // freed silently.
  if (slot->state == kSent && slot->pending) {
    RetryOrFail(*slot);
  } else if (slot->pending) {
    FailSlot(*slot);
  } else {
    FreeSlot(*slot, false);
  }
  FlushNotifications(lock);
}

// Idle slots count as busy too, since they still occupy a slot and a connection.
int TDataRequests::BusySlots() const {
  std::lock_guard guard(lock_);
  int busy = 0;
  for (int i = 1; i <= kSlots; ++i) busy += slots_[static_cast<size_t>(i)].state != kFree ? 1 : 0;
  return busy;
}

int TDataRequests::IdleSlots() const {
  std::lock_guard guard(lock_);
  int idle = 0;
  for (int i = 1; i <= kSlots; ++i) idle += slots_[static_cast<size_t>(i)].state == kIdle ? 1 : 0;
  return idle;
}

size_t TDataRequests::PendingRecords() const {
  std::lock_guard guard(lock_);
  return pending_.size();
}

size_t TDataRequests::QueuedReplies() const {
  std::lock_guard guard(lock_);
  return replies_.size();
}

}  // namespace qerno::service
