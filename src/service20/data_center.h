#pragma once
// The data centre: the one object through which the program uses the 2.0 quote service.
// It owns the session, takes over what the session's network threads hand on, applies
// real-time data to the price tables and the intraday records, keeps the history cache and
// passes events to its subscribers.
//
// The session's threads never call into the data centre's work: they post a notification
// (a code the session knows and a number) to a locked queue and ask the GUI thread, through
// the wake callback, to run ProcessNotifications. Everything after that runs on the GUI
// thread. A notification carries numbers only, never an address, so nothing arriving on
// the queue can make the data centre touch memory it did not hand out itself.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "service20/general_comm.h"
#include "service20/history_cache.h"
#include "service20/history_request.h"
#include "service20/market_code.h"
#include "service20/market_times.h"
#include "service20/price_tables.h"

namespace qerno::service {

class TRegistrations;

// What the user reads when a history request failed in the session.
inline constexpr char kHistoryFailedText[] = "历史数据请求失败，连接可能已经断开";

enum TQDataEventCode : uint32_t {
  qeRealTicks = 4097,
  qeHistoryReply = 4098,
  qeAllPrices = 4099,
  qeNewsPush = 4104,
  qeCodeTableChanged = 4107,
  qeCodeTableUpdating = 4108,
  qeBaseInfoChanged = 4114,
  qeTraffic = 8193,
  qeLinkStatus = 8194,
  qeQueueKind7 = 0x2000A,
  qeNotice = 0x5000C,
  qeNews = 0x5000D,
  qeKindReply = 0x60002,
  // Of this system's own: a total of the day heard after a quote link was lost may take in
  // trades no item brought (value: the code id; size: that total). Sent before the items
  // that bring it.
  qeTradesMissed = 0x70001,
};

// What qeLinkStatus reports in its value.
enum TLinkStatusKind : uint8_t {
  lsLinkError = 0,
  lsHistoryReplyHandled = 1,
  lsServerLost = 4,
};

// A reply as a requester sees it: the request and range it asked with, the reply's result
// and reference value, and (for requests that are not cached) the data.
struct THistoryReplyNotice {
  TRequesterId requester = kNoRequester;
  THistoryRequest request{};
  THistoryRange range{};
  uint32_t dataLength = 0;
  uint8_t result = 0;
  bool catchUpSent = false;
  bool pending = false;
  int32_t value = 0;
  std::vector<uint8_t> data;  // only for requests that are not cached
};

// One delivery to a subscriber. Each code fills the fields it names; spans and the notice
// are valid only during the call.
struct TQDataEvent {
  TQDataEventCode code{};
  // qeTraffic: kilobytes received; qeLinkStatus: the result or error value; qeQueueKind7:
  // 1 for item kind 7, 0 for 8; qeNewsPush, qeNews: the data's length; qeTradesMissed: the
  // day's total.
  int64_t size = 0;
  // The notification's value (qeCodeTableChanged, qeCodeTableUpdating, qeBaseInfoChanged,
  // qeNotice), the request's period (qeHistoryReply), kilobytes sent (qeTraffic), the
  // TLinkStatusKind (qeLinkStatus), the code id (qeTradesMissed).
  int64_t value = 0;
  std::span<const TRealItem> ticks = {};  // qeRealTicks
  std::span<const uint8_t> data = {};     // qeNewsPush, qeNews, qeQueueKind7, qeNotice
  const THistoryReplyNotice* notice = nullptr;  // qeHistoryReply
  const TKindReply* kindReply = nullptr;        // qeKindReply (size: the number of its values)
};

class IQDataSubscriber {
 public:
  virtual ~IQDataSubscriber() = default;
  // self: the id the data centre gave this subscriber.
  virtual void DataArrive(TRequesterId self, const TQDataEvent& event) = 0;
};

// What the data centre needs of the real-time registrations and of the intraday records of
// registered instruments. The data centre's own registrations serve unless another is set.
class IIntradaySide {
 public:
  virtual ~IIntradaySide() = default;
  // Applies a batch (times: one per item, or empty); removes the items it could not apply
  // and returns how many remain.
  virtual size_t UpdateIntraday(std::vector<TRealItem>& items, std::span<const uint32_t> times) = 0;
  // A price record from the service replaced the instrument's; refresh its intraday record.
  virtual void RefreshFromPrice(const TPriceRecord& record) = 0;
  // Registers the instrument for the requester; false when it cannot be registered.
  virtual bool RegisterForHistory(TRequesterId requester, uint32_t codeId) = 0;
  // Sends the registrations; false when the session cannot take them now.
  virtual bool SendRegistration(TRequesterId requester) = 0;
  // 0 nothing requested, 1 requested, 2 complete; 0 for an instrument not registered.
  virtual uint8_t PeriodState(uint32_t codeId, uint8_t period) const = 0;
  virtual void SetPeriodState(uint32_t codeId, uint8_t period, uint8_t state) = 0;
  // The market's time the period's state was set at (a state completed by a reply keeps
  // the time its request went out); 0 when it holds none.
  virtual uint32_t PeriodStateTime(uint32_t codeId, uint8_t period) const = 0;
  // Counts a catch-up request of the period for a registered instrument: true when it may
  // go out; after two in a row the count starts again and the answer is false. False for an
  // instrument that is not registered.
  virtual bool CountCatchUp(uint32_t codeId, uint8_t period) = 0;
  // The end of the latest 1- or 5-minute span (by period) whose bar, and those before it
  // back to an earlier one, the registration may hold short or with lots of another span:
  // the span it began in, whose bar holds only the trades heard since, or one it heard a
  // total late in or from a price record only. 0 for none, another period, a record that
  // is gone or a span of another trading day.
  virtual uint32_t PartlyHeardSpanEnd(uint32_t codeId, uint8_t period) const = 0;
  // Today's records of the period in the intraday record.
  virtual uint32_t IntradayCount(uint32_t codeId, uint8_t period) const = 0;
  // Appends today's records of the period with a time at or after fromTime; it must leave
  // the intraday record as it was, so that other readers get the same records.
  virtual void ReadIntraday(const THistoryRequest& request, std::vector<uint8_t>& stream,
                            uint32_t fromTime) = 0;
};

class TQDataCenter {
 public:
  // The program's reference files, "NetCFG.Dat" and the "Data" folder are below programDir.
  TQDataCenter(TCodeHandler& codes, TQuotePrices& prices, TMarTradeList& times,
               std::filesystem::path programDir);
  ~TQDataCenter();
  TQDataCenter(const TQDataCenter&) = delete;
  TQDataCenter& operator=(const TQDataCenter&) = delete;

  TGeneralComm& Session() { return *session_; }
  THistoryCache& Cache() { return cache_; }

  // Notifications. Post runs on any thread; the wake callback must only arrange for
  // ProcessNotifications to run on the GUI thread (it must not wait for it).
  using WakeFn = std::function<void()>;
  void SetWake(WakeFn wake);
  void PostNotification(TCommNotifyCode code, int64_t value);
  // Handles queued notifications, every one or, with a budget, those that begin within it
  // (at least one); returns how many. Every notification calls the wake; the GUI side
  // keeps one turn waiting at a time and, when a turn stopped at its budget with
  // notifications left (Pending), waits for the event loop's next turn before the next
  // one: a stream faster than its handling never holds the event loop.
  size_t ProcessNotifications(std::optional<std::chrono::nanoseconds> budget = std::nullopt);
  // Whether notifications wait to be handled.
  bool Pending();
  // One notification (what ProcessNotifications does for each).
  void Dispatch(TCommNotifyCode code, int64_t value);

  // Subscribers; the data centre never owns them. An id stays unused after removal.
  TRequesterId AddSubscriber(IQDataSubscriber& subscriber);
  void RemoveSubscriber(TRequesterId id);
  bool HasSubscriber(TRequesterId id) const;
  // The receiver of the events meant for the main form; none by default (they are dropped,
  // notices are kept in their slots).
  void SetMainForm(IQDataSubscriber* mainForm);
  // nullptr: the data centre's own registrations again.
  void SetIntradaySide(IIntradaySide* side);
  IIntradaySide& Intraday();
  // The instruments registered for real-time data and their intraday records.
  TRegistrations& Registrations() { return *registrations_; }

  // Starts the login when the session is idle; true when the session then is ready or
  // offline.
  bool Login(const TGeneralComm::LoginWindowFn& runLoginWindow);
  bool Online() const { return online_; }
  bool Offline() const { return offline_; }
  // Whether a session of this run was ready at some time (the prices are saved only then).
  bool WasOnline() const { return wasOnline_; }
  // For tests and the offline start: sets the state Login would have set.
  void SetOnline(bool online, bool offline);

  // A kind or data request passed on unchanged to the session.
  uint8_t RequestKind(TRequesterId requester, const THistoryRequest& request, const THistoryRange& range);

  // History (see the history cache): 255 market not enabled or instrument not
  // registrable; 3 answered from the cache; 1 sent; 2 part cached, the rest asked for;
  // 5 not sent.
  uint8_t RequestHistory(TRequesterId requester, const THistoryRequest& request, bool clear,
                         const THistoryRange& range);
  // 0 read; 1 nothing yet; 2 instrument, market or price record missing; 4 a data file
  // could not be read; 255 market not enabled. firstIndex: the cache index of the first
  // record returned, or -1 (for a request that is not cached: the reply's value). A reply
  // that is not cached is kept for each of its requesters until that one reads it.
  uint8_t ReadHistory(TRequesterId requester, const THistoryRequest& request, const THistoryRange& range, int32_t& firstIndex,
                      std::vector<uint8_t>& stream);
  void ClearHistoryCache(const THistoryRequest& request);
  // Stores a reply and tells its requesters (cnHistoryReply).
  void DeliverHistory(THistoryReplyItem& item);

  // Real-time hand-over (cnRealItem).
  void ApplyTicks(std::span<const uint8_t> items, std::span<const uint8_t> times, int64_t value);
  void ApplyPriceRecords(std::span<const uint8_t> records);

  // A message for the user: a cache file error, a history request that failed.
  std::function<void(const std::string&)> OnErrorText;
  std::function<void(uint16_t)> OnCodeTableFile;

  std::string LoginServerIP() const { return loginServerIP_; }
  uint16_t LoginServerPort() const { return loginServerPort_; }
  std::string ViewLists() const { return viewLists_; }
  // The last notice of each kind (0, 1, other) kept while no main form exists.
  std::optional<int64_t> KeptNotice(int slot) const;
  // A quote server was lost outside a login (value: ServerValue): qeLinkStatus to the main
  // form. The session's threads reach it through the queue.
  void ServerLost(int64_t value);
  // A kind request of the requester, bound to the quote server (ServerValue); its reply
  // reaches the requester as qeKindReply. False when the same request is pending.
  bool AddKindRequest(TRequesterId requester, const std::string& key, int64_t server);
  // cnKindReply: the reply of the session's kind request numbered `number` goes to the
  // requester that made it, when that one is still a subscriber.
  void DeliverKindReply(int64_t number);

 private:
  void ReadSettings();
  void WriteSettings();
  void Send(TRequesterId to, const TQDataEvent& event);
  void SendAll(const TQDataEvent& event);
  void SendMainForm(const TQDataEvent& event);
  void SetPeriodState(uint32_t codeId, uint8_t period, uint8_t state);
  void DispatchRealItem(const TRealQueueItem& item);
  std::optional<TDataServer> MarketServer(uint16_t market) const;
  std::optional<std::string> CodeText(uint16_t market, uint16_t codeIndex);
  uint8_t DecideFromCache(TRequesterId requester, const THistoryRequest& request,
                          const THistoryRange& range, THistoryCacheIndex& index, const std::string& code);
  uint8_t Send(TRequesterId requester, const THistoryRequest& request, const THistoryRange& range);
  // The start of the last minute of the instrument's running trading day that its sessions
  // have passed by now (0 for none): what the history must reach to hold that day.
  uint32_t TradedUpTo(const THistoryRequest& request) const;
  void TellRequester(TRequesterId requester, const THistoryReplyNotice& notice);
  // After a stored reply of the newest records: asks for the spans between the block and
  // the price; true when a request went out.
  bool CatchUp(TRequesterId requester, const THistoryRequest& request, const THistoryRange& range,
               const TCacheBlock& block, const TPriceRecord& price);
  void DumpFiveMinuteReply(std::span<const uint8_t> data) const;
  // An uncached reply of the newest bars (from `from` in the stream) with today's bars of
  // the intraday record joined to its last bar, merged N at a time.
  void AddTodaysBars(const THistoryRequest& request, std::vector<uint8_t>& stream, size_t from);
  // Puts the last bar of a read back to the price record's time when it runs ahead of it.
  void FollowPriceTime(const THistoryRequest& request, const TPriceRecord& price, std::vector<uint8_t>& stream);
  // A quote link that carried live data was lost: its markets' registered instruments may
  // trade unheard until it is back.
  void OpenTradeGaps(std::span<const uint8_t> markets);
  // A total of the day heard live (an item's, a price record's): when it is the first past
  // a lost link's and lies above the total heard then, the trades in between were missed,
  // and the subscribers hear of it (qeTradesMissed) before the total itself.
  void NoteTotalHeard(uint32_t codeId, uint32_t total);
  // The span the registration heard only in part (PartlyHeardSpanEnd) when it is over and
  // the newest cached records of the period (`block`, if any) end before it: the service's
  // bar of it is to be asked for. 0 otherwise.
  uint32_t PartSpanToAsk(const THistoryRequest& request, const TCacheBlock* block) const;
  // A read of an instrument's newest 1- or 5-minute bars: once a span the registration heard
  // only in part is over (now or later, PartlyHeardSpanEnd), the reader's request is made
  // again (AskForPartSpans), so that the reply it hears reads the service's bars.
  void NoteNewestReader(TRequesterId requester, const THistoryRequest& request, const THistoryRange& range);
  void AskForPartSpans();
  // Whether trades the live road missed lie past the last of the cached ticks of `block`;
  // a gap they reach is filled and forgotten.
  bool TradesMissedPast(const THistoryRequest& request, const std::string& code, const TCacheBlock& block);

  TCodeHandler& codes_;
  TQuotePrices& prices_;
  TMarTradeList& times_;
  std::filesystem::path programDir_;
  std::unique_ptr<TGeneralComm> session_;
  THistoryCache cache_;
  std::unique_ptr<TRegistrations> registrations_;
  std::unique_ptr<IIntradaySide> ownSide_;
  IIntradaySide* side_ = nullptr;

  // A notification of the session, or a lost quote server (ServerValue).
  struct Queued {
    bool serverLost = false;
    TCommNotifyCode code{};
    int64_t value = 0;
  };
  void Post(const Queued& entry);
  std::mutex queueLock_;
  std::deque<Queued> notifications_;
  WakeFn wake_;

  std::map<TRequesterId, IQDataSubscriber*> subscribers_;
  TRequesterId nextId_ = 1;
  IQDataSubscriber* mainForm_ = nullptr;
  // Replies to uncached requests, by requester and key, until the requester reads them.
  std::map<std::pair<TRequesterId, std::string>, THistoryReplyNotice> pendingReplies_;

  bool online_ = false;
  bool offline_ = false;
  bool wasOnline_ = false;
  std::string loginServerIP_;
  uint16_t loginServerPort_ = 0;
  std::string viewLists_;
  std::array<std::optional<int64_t>, 3> notices_;
  // Registered instruments whose live trades went unheard for a while, by code id: while
  // `open`, the link is lost or no total came since; then the gap reaches the day's total
  // `missedTo`, until cached ticks reach it.
  struct TTradeGap {
    uint32_t heard = 0;  // the day's total when the link was lost
    uint32_t day = 0;    // the trading day of the totals
    bool open = true;
    uint32_t missedTo = 0;
  };
  std::map<uint32_t, TTradeGap> tradeGaps_;
  // The newest readers of an instrument's 1- or 5-minute bars, by code id and period, and
  // the asks made for them of the span heard only in part, until a stored reply reaches it
  // or the asks run out. The least recently read go past kMostWatched.
  struct TPartSpanReader {
    TRequesterId requester = kNoRequester;
    THistoryRequest request{};
    THistoryRange range{};
  };
  struct TPartSpanWatch {
    uint32_t spanEnd = 0;
    uint8_t asks = 0;
    uint32_t askedAt = 0;  // the market's time of the last ask
    uint64_t readAt = 0;   // readSerial_ of the newest read
    std::vector<TPartSpanReader> readers;
  };
  std::map<std::pair<uint32_t, uint8_t>, TPartSpanWatch> partSpans_;
  uint64_t readSerial_ = 0;
  uint32_t partSpansCheckedAt_ = 0;
};

// The objects of the data side, made in this order at program start: the code table, the
// price tables (sized later, when the login window is first shown), the trading sessions
// and the data centre with its session.
struct TDataSide {
  std::filesystem::path programDir;
  std::unique_ptr<TCodeHandler> codes;
  std::unique_ptr<TQuotePrices> prices;
  std::unique_ptr<TMarTradeList> times;
  std::unique_ptr<TQDataCenter> center;
  std::array<std::string, kPriceFieldCaptions> priceTitles;
};

// Never touches the host's network settings: the data side needs nothing outside the
// program's folder.
std::unique_ptr<TDataSide> StartDataSide(const std::filesystem::path& programDir);
// Saves the price tables ("AllPriceTable.dat", replaced whole) only when a session of this
// run was online and live data arrived; then frees the objects in reverse order.
void StopDataSide(std::unique_ptr<TDataSide> side);

}  // namespace qerno::service
