#pragma once
// The instruments registered for real-time data, at most 80 shared by every subscriber of
// the data centre through reference counts, and for each the intraday record built from the
// pushed ticks: today's ticks, a minute record per minute, 1-minute and 5-minute bars. The
// data centre owns one TRegistrations and forwards its calls; everything here runs on the
// GUI thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/volume_count.h"
#include "service20/history_records.h"
#include "service20/market_code.h"
#include "service20/market_times.h"
#include "service20/price_tables.h"

namespace qerno::service {

class TGeneralComm;

inline constexpr size_t kMaxRegistrations = 80;
inline constexpr size_t kDayMinutes = 1440;
inline constexpr size_t kDayFiveMinutes = 288;
inline constexpr size_t kHistoryPeriods = 10;
// The ticks of a day one record keeps, the newest: a day of one a second, what a report
// shows, and more than a real day of two a second holds. A stream of more (a service gone
// wrong, a benchmark's) lets the oldest go a few thousand at a time, rather than taking
// memory without end until the day changes.
inline constexpr size_t kMaxDayTicks = kDayMinutes * 60;
// The ticks of one second of the market one record keeps apart. A service pushes an
// instrument's quote a few times a second at most (the exchanges' snapshots: two a second
// for futures, one in three seconds for stocks); a stream of more trades in a second (a
// service gone wrong, a benchmark's) has those past this many join the second's last tick,
// so that a record's memory follows the market's clock rather than the stream's rate. The
// joined tick holds the newest trade's day volume, so the lots of every trade still count.
inline constexpr size_t kMaxTicksPerSecond = 16;

struct TIntradayRecord {
  uint32_t codeId = 0;
  int32_t refCount = 0;  // subscribers holding the instrument
  std::array<uint8_t, kHistoryPeriods> periodStates{};  // 0 nothing asked, 1 asked, 2 complete
  std::array<uint32_t, kHistoryPeriods> periodDays{};   // the trading day each state was set in
  std::array<uint32_t, kHistoryPeriods> periodTimes{};  // the market's time it was set at
  uint8_t resetFlag = 0;  // a new day or a last price of 0, until the next tick in session
  uint16_t barIndex = 0;     // current 1-minute bar, 0..1439
  uint16_t minuteIndex = 0;  // current minute record, 0..1439
  uint16_t bar5Index = 0;    // current 5-minute bar, 0..287
  std::array<uint8_t, kHistoryPeriods> reRequests{};
  double created = 0;  // date-time
  // The trading day (midnight) of the volume total the bars count on from, and the highest
  // total heard that day: a trade counts only above it (platform/volume_count.h), so a late
  // or repeated total adds nothing, and a total of a new trading day (the night's auction)
  // starts again from 0. volumeDay 0 before any.
  uint32_t volumeDay = 0;
  uint32_t volumeHeard = 0;
  // The trading day (midnight) of the ticks; 0 before the first.
  uint32_t ticksDay = 0;
  std::vector<TIntradayTick> ticks;  // oldest first, of one trading day, at most kMaxDayTicks and an eighth
  std::array<TIntradayMinute, kDayMinutes> minutes{};
  std::array<TKBar, kDayMinutes> bars1{};
  std::array<TKBar, kDayFiveMinutes> bars5{};
  // The ends of the latest 1- and 5-minute spans whose bars, and those before them, may be
  // short or hold another span's lots: the span the registration began in (its bar holds
  // only the trades heard since), and the current span when a total came late (its trade's
  // lots went to the later trade's bar) or only with a price record (its trades are in no
  // bar). Once the span is over the service's bars stand, never these. 0 for none, or when
  // the day began anew.
  uint32_t partBar1End = 0;
  uint32_t partBar5End = 0;
  // The same, for a total that came late only: those bars may hold more lots than their
  // spans traded, so the service's bar of such a span stands over this one whatever the
  // two counted.
  uint32_t lateBar1End = 0;
  uint32_t lateBar5End = 0;
};

// Ticks of the record at or after `from`, oldest first. A copy: readers of history replies
// share the record, so one reader's read never takes ticks from another.
std::vector<TIntradayTick> TicksFrom(const TIntradayRecord& record, uint32_t from);

// A subscriber of the data centre, by identity only; the name is its kind for messages.
struct TSubscriberRef {
  const void* id = nullptr;
  std::string name;
};

// The limits of 80 instruments could not be kept; what() is the message for the user. The
// registrations are as they were before the call.
class TRegistrationLimit : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TRegistrations {
 public:
  // What the registrations need of the session: the registration send (false while the
  // session is not ready) and whether the program works offline. The markets' clocks are
  // the service's already (TMarTradeList::MarketNow).
  struct Session {
    std::function<bool(std::span<const uint32_t> ids)> registerCodes;
    std::function<bool()> offline;
  };
  // The data centre itself registers for its own needs without a subscriber entry.
  static constexpr const void* kDataCentre = nullptr;

  // Logs go below programDir ("debug/seterror.log", "Debug/Error.log").
  TRegistrations(TCodeHandler& codes, TMarTradeList& times, TQuotePrices& prices,
                 std::filesystem::path programDir, Session session);
  TRegistrations(const TRegistrations&) = delete;
  TRegistrations& operator=(const TRegistrations&) = delete;

  // Registers one instrument for one subscriber (clearFirst releases its earlier ones
  // first). Throws TRegistrationLimit when the 81st instrument cannot evict one that only
  // this subscriber holds. An instrument the cleared list held and the new one names again
  // keeps its record: the list that replaces the last mostly names the same instruments, and
  // a record built again from the price would lose the day's ticks and bars.
  void SetSubscriberCodes(uint32_t codeId, const TSubscriberRef& subscriber, bool clearFirst);
  // Results of SendRegistration.
  enum TSendResult : uint8_t { srSent = 0, srNothingRegistered = 1, srNotReady = 5 };
  // Sends every registered instrument, in the order of use, to the quote servers. While the
  // session reconnects (not ready, not offline) the result is srNotReady: a failure the
  // caller answers, never an exception out of a reconnect.
  TSendResult SendRegistration(const TSubscriberRef& subscriber);
  void ReleaseAllCodes(const void* subscriber);

  // The instrument's record, or nullptr; valid until the registrations next change.
  TIntradayRecord* FindRegistration(uint32_t codeId);
  // Code ids of the registration list, least recently registered first.
  std::vector<uint32_t> RegisteredIds() const;
  // The subscriber's code ids, oldest first; empty for an unknown subscriber.
  std::vector<uint32_t> SubscriberCodes(const void* subscriber) const;
  bool HasSubscriber(const void* subscriber) const;

  // Applies a batch of items (times: one per item, or empty) to the registered
  // instruments' intraday records and the price tables. The batch keeps only the applied
  // items, with field types 56 and 103 delivered as 45; returns their number.
  size_t UpdateIntraday(std::vector<TRealItem>& items, std::span<const uint32_t> times);
  void ResetIntraday(TIntradayRecord& record);
  // A pushed price record replaced the instrument's: its current bars and minute follow it.
  void RefreshFromPrice(const TPriceRecord& record);

 private:
  struct Subscriber {
    const void* id = nullptr;
    std::string name;
    double added = 0;
    std::vector<uint32_t> codes;
  };
  Subscriber* FindSubscriber(const void* id);
  const Subscriber* FindSubscriber(const void* id) const;
  std::vector<std::unique_ptr<TIntradayRecord>>::iterator FindEntry(uint32_t codeId);
  // keepRecord: a record no subscriber holds any more waits in released_ instead of going.
  void Release(uint32_t codeId, bool keepRecord = false);
  // A new record of the instrument, or nullptr when it cannot be registered.
  std::unique_ptr<TIntradayRecord> NewRecord(uint32_t codeId);
  void UndoRegistration(Subscriber* subscriber, uint32_t codeId, bool dropCode);
  std::string CodeName(uint32_t codeId);
  // The time whose slots an item of time t trades into: its own inside a session, the
  // session's first second for its opening auction, the last second before the close for
  // the minute a session closes in; nullopt outside the sessions. Composites trade at their
  // own times.
  std::optional<uint32_t> TradingSlot(uint32_t codeId, uint32_t t) const;
  // Whether two slots lie in one session of one trading day, so that a bar of the later may
  // start at the price of the earlier.
  bool OneSession(uint32_t codeId, uint32_t from, uint32_t to) const;
  // Whether a slot lies in a session before the one the record's current slots are of (an
  // item or record of the finished day that came after the night opened them): the bars it
  // belonged to are gone, and it moves the price only.
  bool BeforeCurrentSession(const TIntradayRecord& record, uint32_t slot) const;
  // How a volume item of time `t` counts by the one rule of counting, and the lots it
  // trades; the record then holds the item's day and the highest total heard of it.
  struct TVolumeItemCount {
    platform::TVolumeCount count = platform::TVolumeCount::kDayUnknown;
    int64_t lots = 0;
    bool raises = false;  // a total above the highest heard, or one of a new or unknown day
  };
  TVolumeItemCount CountVolume(TIntradayRecord& record, const TRealItem& item, const TPriceRecord& before,
                               uint32_t t);
  // `time` the item's own, `slot` the time whose slots it trades into (TradingSlot), `lots`
  // what a volume item traded (CountVolume).
  void ApplyToRecord(TIntradayRecord& record, const TRealItem& item, const TPriceRecord& before, uint32_t time,
                     uint32_t slot, int64_t lots);

  TCodeHandler& codes_;
  TMarTradeList& times_;
  TQuotePrices& prices_;
  std::filesystem::path programDir_;
  Session session_;
  std::vector<std::unique_ptr<TIntradayRecord>> list_;  // order of use
  // The records a cleared list let go, until the list that replaces it is sent or an item
  // is applied: a record that missed items is not taken back.
  std::vector<std::unique_ptr<TIntradayRecord>> released_;
  std::vector<Subscriber> subscribers_;                 // order of arrival
};

// The session's side of the registrations: its market clock offsets, its registration send
// and its offline flag. The session must outlive the registrations.
TRegistrations::Session RegistrationSessionOf(TGeneralComm& comm);

}  // namespace qerno::service
