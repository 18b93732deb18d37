/*
 * Turns what the quote session reports into updated price tables, intraday records and events for
 * subscribers. The session's callbacks only append to a locked queue and wake the GUI side;
 * ProcessNotifications later takes entries off one by one and Dispatch fetches the payload from
 * the session, applies it and sends the result on. Live data passes through the gap tracking
 * first, then the intraday side, then the subscribers. StartDataSide and StopDataSide build and
 * free the objects this work refers to, and the data centre must go before the tables it holds by
 * reference.
 */
#include "service20/data_center.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/ini_file.h"
#include "service20/intraday_records.h"
#include "service20/le_bytes.h"
#include "service20/registrations_side.h"

namespace qerno::service {
namespace {

constexpr uint16_t kMarketFileAll = 0xFFFF;
constexpr size_t kQueueItemMarketEnd = 5;  // the market is the 16-bit value at byte 3

// Filters codes before they reach the queue: PostNotification drops one that is not listed here,
// so a new case in Dispatch also needs its code in this list.
bool KnownNotifyCode(TCommNotifyCode code) {
  switch (code) {
    case cnRealItem:
    case cnCodeTableChanged:
    case cnHistoryReply:
    case cnLinkError:
    case cnCodeTableUpdating:
    case cnMarketFileUpdated:
    case cnNoticeReady:
    case cnKindReply:
    case cnBaseInfoUpdated:
    case cnOldCodeMapUpdated:
    case cnCodeTableExUpdated:
    case cnLoginServerConnected:
    case cnFileRefused:
      return true;
  }
  return code == 4;  // the server time: known, nothing to do
}

}  // namespace

// The order of the steps matters: the settings are read before the session exists because the
// session is given the view list, and the registrations come after it because they are built on
// it. The cache path uses the member programDir_, since the parameter has been moved from by then.
TQDataCenter::TQDataCenter(TCodeHandler& codes, TQuotePrices& prices, TMarTradeList& times,
                           std::filesystem::path programDir)
    : codes_(codes),
      prices_(prices),
      times_(times),
      programDir_(std::move(programDir)),
      cache_(programDir_ / "Data") {
  // With an error_code the call reports a folder it cannot make through that object instead of an
  // exception, so construction goes on.
  std::error_code ignored;
  std::filesystem::create_directories(programDir_ / "Data", ignored);
  ReadSettings();
  session_ = std::make_unique<TGeneralComm>(codes_, times_, programDir_);
  // Both callbacks capture this and run on the session's threads, so they do nothing but queue an
  // entry.
  session_->OnNotify = [this](TCommNotifyCode code, int64_t value) { PostNotification(code, value); };
  session_->OnServerLost = [this](int64_t server) { Post({.serverLost = true, .value = server}); };
  session_->SetPriceTables(&prices_);
  session_->SetMarketList(viewLists_);
  // The markets' clocks are the service's: each market's server says how far it stands
  // from the local clock.
  times_.SetTimeOffsets([session = session_.get()](uint16_t market) { return session->MarketTimeOffset(market); });
  registrations_ = std::make_unique<TRegistrations>(codes_, times_, prices_, programDir_,
                                                    RegistrationSessionOf(*session_));
  ownSide_ = std::make_unique<TRegistrationsSide>(*registrations_, codes_, times_, prices_, programDir_);
  side_ = ownSide_.get();
}

// Frees in order of dependence: ownSide_ refers to the registrations, which work through the
// session. The time offset hook holds a bare session pointer, so it is cleared before the session
// goes.
TQDataCenter::~TQDataCenter() {
  online_ = false;
  ownSide_.reset();
  registrations_.reset();
  // The session's threads post here until they are joined.
  times_.SetTimeOffsets(nullptr);
  // The explicit reset is needed: the queue, its lock and wake_ are declared after session_, so by
  // default they would be destroyed first, while the session's threads could still post to them.
  session_.reset();
  WriteSettings();
}

void TQDataCenter::ReadSettings() {
  const platform::IniFile netCfg(programDir_ / "NetCFG.Dat");
  loginServerIP_ = netCfg.ReadString("Sites", "LastSiteIP", "");
  const int port = netCfg.ReadInteger("Sites", "LastSitePort", 0);
  // The range is checked before narrowing: a stored 70000 becomes 0 here, where a plain cast would
  // give 4464.
  loginServerPort_ = port > 0 && port <= 0xFFFF ? static_cast<uint16_t>(port) : 0;
  viewLists_ = netCfg.ReadString("Mars", "ViewLists", "");
  codes_.SetViewList(viewLists_);
}

// Only the login server's address is written; the view list is read from the same file but not put
// back.
void TQDataCenter::WriteSettings() {
  platform::IniFile netCfg(programDir_ / "NetCFG.Dat");
  netCfg.WriteString("Sites", "LastSiteIP", loginServerIP_);
  netCfg.WriteInteger("Sites", "LastSitePort", loginServerPort_);
}

void TQDataCenter::SetWake(WakeFn wake) {
  // Post copies wake_ on other threads, so it is replaced under the same lock.
  std::lock_guard guard(queueLock_);
  wake_ = std::move(wake);
}

void TQDataCenter::PostNotification(TCommNotifyCode code, int64_t value) {
  if (KnownNotifyCode(code)) Post({.code = code, .value = value});
}

// The entry is queued before the wake, so the turn it causes finds it. The callback is copied
// under the lock but called after it is released, because a callback that calls Pending would
// otherwise lock the mutex a second time.
void TQDataCenter::Post(const Queued& entry) {
  WakeFn wake;
  {
    std::lock_guard guard(queueLock_);
    notifications_.push_back(entry);
    wake = wake_;
  }
  if (wake) wake();
}

size_t TQDataCenter::ProcessNotifications(std::optional<std::chrono::nanoseconds> budget) {
  const auto end = budget ? std::chrono::steady_clock::now() + *budget : std::chrono::steady_clock::time_point::max();
  size_t handled = 0;
  for (;;) {
    // The budget is looked at only between entries and after the first one. With 10 ms and entries
    // of 6 ms each, the second begins at 6 ms and the call returns 2 at 12 ms; a budget of zero
    // still handles one.
    if (handled > 0 && budget && std::chrono::steady_clock::now() >= end) return handled;
    Queued next;
    {
      // The lock covers only the removal, so handlers may post new entries and the session's
      // threads are not held up by the work.
      std::lock_guard guard(queueLock_);
      if (notifications_.empty()) return handled;
      next = notifications_.front();
      notifications_.pop_front();
    }
    if (next.serverLost) {
      ServerLost(next.value);
    } else {
      Dispatch(next.code, next.value);
    }
    ++handled;
  }
}

bool TQDataCenter::Pending() {
  std::lock_guard guard(queueLock_);
  return !notifications_.empty();
}

TRequesterId TQDataCenter::AddSubscriber(IQDataSubscriber& subscriber) {
  const TRequesterId id = nextId_++;
  // Only the address is kept, so a subscriber must be removed before it is destroyed.
  subscribers_[id] = &subscriber;
  return id;
}

void TQDataCenter::RemoveSubscriber(TRequesterId id) {
  subscribers_.erase(id);
  // Replies this requester has not read yet go with it; the first half of their key is the
  // requester's id.
  std::erase_if(pendingReplies_, [id](const auto& entry) { return entry.first.first == id; });
}

bool TQDataCenter::HasSubscriber(TRequesterId id) const { return subscribers_.contains(id); }

void TQDataCenter::SetMainForm(IQDataSubscriber* mainForm) { mainForm_ = mainForm; }

// The caller keeps ownership of the side it sets and must set another, or nullptr, before
// destroying it.
void TQDataCenter::SetIntradaySide(IIntradaySide* side) { side_ = side != nullptr ? side : ownSide_.get(); }

IIntradaySide& TQDataCenter::Intraday() { return *side_; }

void TQDataCenter::Send(TRequesterId to, const TQDataEvent& event) {
  const auto it = subscribers_.find(to);
  // An id that is no longer registered is passed over silently, which is what lets SendAll work
  // from a copied list.
  if (it != subscribers_.end()) it->second->DataArrive(to, event);
}

void TQDataCenter::SendAll(const TQDataEvent& event) {
  // A subscriber may remove itself while it is told: walk a copy of the ids.
  std::vector<TRequesterId> ids;
  ids.reserve(subscribers_.size());
  for (const auto& [id, subscriber] : subscribers_) ids.push_back(id);
  // A subscriber removed by an earlier one's handler is skipped by the lookup in Send; one added
  // meanwhile does not get this event.
  for (TRequesterId id : ids) Send(id, event);
}

void TQDataCenter::SendMainForm(const TQDataEvent& event) {
  if (mainForm_ != nullptr) mainForm_->DataArrive(kNoRequester, event);
}

bool TQDataCenter::Login(const TGeneralComm::LoginWindowFn& runLoginWindow) {
  if (session_->State() != stIdle) {
    online_ = false;
    return false;
  }
  bool chosenOnline = false;
  session_->BeginLogin(chosenOnline, runLoginWindow);
  // An offline session counts as online here: online_ and offline_ are then both true, and Login
  // returns true.
  SetOnline(session_->State() == stReady || session_->Offline(), session_->Offline());
  return online_;
}

void TQDataCenter::SetOnline(bool online, bool offline) {
  online_ = online;
  offline_ = offline;
  // Once set this stays set, so a later loss of the link does not stop StopDataSide from saving
  // the prices.
  if (online && !offline) wasOnline_ = true;
}

std::optional<int64_t> TQDataCenter::KeptNotice(int slot) const {
  // An empty result means either a slot outside 0 to 2 or a slot with no notice kept.
  if (slot < 0 || slot >= static_cast<int>(notices_.size())) return std::nullopt;
  return notices_[static_cast<size_t>(slot)];
}

void TQDataCenter::ServerLost(int64_t value) {
  SendMainForm({.code = qeLinkStatus, .size = value, .value = lsServerLost});
}

// Runs on the GUI thread for one queue entry. The entry holds just a code and a number; real-time
// items, history replies and kind replies are fetched from the session's own stores, and a fetch
// that finds nothing is tolerated.
void TQDataCenter::Dispatch(TCommNotifyCode code, int64_t value) {
  SendMainForm({.code = qeTraffic, .size = session_->ReceivedKB(), .value = session_->SentKB()});
  switch (code) {
    case cnRealItem: {
      TRealQueueItem item;
      if (session_->PopRealItem(item)) DispatchRealItem(item);
      break;
    }
    case cnCodeTableChanged:
      // The tables are resized before the main form is told, so its handler already sees them in
      // their new size.
      prices_.ResizeMarket(-1);
      SendMainForm({.code = qeCodeTableChanged, .value = value});
      break;
    case cnHistoryReply: {
      THistoryReplyItem item;
      int64_t result = 0;
      if (session_->PopHistoryReply(item)) {
        result = item.result;
        DeliverHistory(item);
      }
      // The main form is told after the requesters, and also when there was no reply to take; the
      // result is then 0.
      SendMainForm({.code = qeLinkStatus, .size = result, .value = lsHistoryReplyHandled});
      break;
    }
    case cnLinkError:
      // Only the value 0 makes the online flags follow the session again; other values are
      // reported and leave the flags alone.
      if (value == 0) SetOnline(session_->State() == stReady || session_->Offline(), session_->Offline());
      SendMainForm({.code = qeLinkStatus, .size = value, .value = lsLinkError});
      break;
    case cnCodeTableUpdating:
      SendMainForm({.code = qeCodeTableUpdating, .value = value});
      break;
    case cnMarketFileUpdated:
      // 0xFFFF stands for the three markets in the loop, not a market of its own. Other values
      // must fit 16 bits: 65536 is ignored, where narrowing would turn it into market 0.
      if (value == kMarketFileAll) {
        for (uint16_t market : {uint16_t{5}, uint16_t{6}, uint16_t{50}}) prices_.LoadMarketFile(market);
      } else if (value >= 0 && value < kMarketFileAll) {
        prices_.LoadMarketFile(static_cast<uint16_t>(value));
      }
      break;
    case cnNoticeReady:
      if (mainForm_ != nullptr) {
        SendMainForm({.code = qeNotice, .value = value});
      } else {
        // The low byte picks the slot: 0x0301 goes to slot 1, 0x0005 to slot 2. A later notice for
        // a slot replaces the earlier one.
        const int64_t audience = value & 0xFF;
        notices_[static_cast<size_t>(audience < 2 ? audience : 2)] = value;
      }
      break;
    case cnKindReply:
      DeliverKindReply(value);
      break;
    case cnBaseInfoUpdated:
      SendMainForm({.code = qeBaseInfoChanged, .value = value});
      break;
    case cnOldCodeMapUpdated:
    case cnCodeTableExUpdated:
      if (OnCodeTableFile) OnCodeTableFile(code);
      break;
    case cnLoginServerConnected:
      // Remembered here and written to the settings file by the destructor.
      loginServerIP_ = session_->LoginServerIP();
      loginServerPort_ = session_->LoginServerPort();
      break;
    case cnFileRefused:
      if (OnErrorText) OnErrorText(FileRefusedText(value));
      break;
  }
}

void TQDataCenter::DispatchRealItem(const TRealQueueItem& item) {
  // The span points into the item, so handlers and subscribers must copy what they want to keep.
  const std::span<const uint8_t> data(item.data);
  switch (item.kind) {
    case 0:
      ApplyTicks(data, item.times, 0);
      break;
    case 1:
      ApplyPriceRecords(data);
      break;
    case 6:
      if (online_) SendAll({.code = qeNewsPush, .size = static_cast<int64_t>(data.size()), .data = data});
      break;
    case 7:
    case 8:
      // The length is tested first because U16 reads bytes 3 and 4. This kind depends on the
      // market being enabled, not on online_ as the news kinds do.
      if (data.size() >= kQueueItemMarketEnd && codes_.IsMarketEnabled(U16(data, 3))) {
        SendAll({.code = qeQueueKind7, .size = item.kind == 7 ? 1 : 0, .data = data});
      }
      break;
    case 12:
      if (online_) SendAll({.code = qeNews, .size = static_cast<int64_t>(data.size()), .data = data});
      break;
    case kQuoteLinkLostItem:
      OpenTradeGaps(data);
      break;
    default:
      break;
  }
}

// The argument is a packed list of 16-bit market numbers. Gaps of instruments no longer registered
// are dropped first; then each registered instrument of a listed market that has a price record
// gets its volume and trading day noted as the point from which trades may be missing.
void TQDataCenter::OpenTradeGaps(std::span<const uint8_t> markets) {
  const std::vector<uint32_t> registered = registrations_->RegisteredIds();
  std::erase_if(tradeGaps_, [&](const auto& entry) {
    return std::find(registered.begin(), registered.end(), entry.first) == registered.end();
  });
  for (const uint32_t id : registered) {
    bool served = false;
    // Written as at + 2 <= size so that an empty list does not wrap the unsigned size and an odd
    // last byte is left unread.
    for (size_t at = 0; at + 2 <= markets.size() && !served; at += 2) served = U16(markets, at) == CodeIdMarket(id);
    const auto price = prices_.GetPriceById(id);
    if (!served || !price) continue;
    // An existing entry is reused, so missedTo from an earlier gap survives a second loss of the
    // link.
    TTradeGap& gap = tradeGaps_[id];
    gap.heard = price->Volume;
    gap.day = times_.MarketTradingDay(CodeIdMarket(id), CodeIdIndex(id));
    gap.open = true;
  }
}

void TQDataCenter::NoteTotalHeard(uint32_t codeId, uint32_t total) {
  const auto it = tradeGaps_.find(codeId);
  if (it == tradeGaps_.end() || !it->second.open) return;
  TTradeGap& gap = it->second;
  const uint32_t day = times_.MarketTradingDay(CodeIdMarket(codeId), CodeIdIndex(codeId));
  // With 1000 heard at the loss, a total of 1000 on the same day leaves the gap open, while 1200
  // closes it with missedTo at least 1200. On another trading day even a total of 50 closes it, as
  // totals of different days cannot be compared.
  if (day == gap.day && total <= gap.heard) return;
  // The first total since the link went: the trades before its own, from the total heard
  // then, never came as items. Which of its lots are its own trade's, nothing tells.
  gap.open = false;
  gap.day = day;
  gap.missedTo = std::max(gap.missedTo, total);
  SendAll({.code = qeTradesMissed, .size = total, .value = codeId});
}

void TQDataCenter::ApplyTicks(std::span<const uint8_t> items, std::span<const uint8_t> times, int64_t) {
  // A batch whose length is not a whole number of items is dropped entirely, not cut to fit.
  if (!online_ || items.empty() || items.size() % sizeof(TRealItem) != 0) return;
  std::vector<TRealItem> batch = DecodeRealItems(items);
  if (!tradeGaps_.empty()) {
    for (const TRealItem& item : batch) {
      // This runs before the intraday update, so subscribers hear of missed trades before the
      // ticks that reveal them. The test for a positive value keeps the cast to unsigned from
      // wrapping.
      if (item.FieldType == ftVolume && item.Value > 0) NoteTotalHeard(item.CodeId, static_cast<uint32_t>(item.Value));
    }
  }
  // Times count only when there is one for every item.
  std::vector<uint32_t> stamps;
  // Three items need exactly 12 bytes of times; with any other length the batch goes on without
  // stamps.
  if (times.size() == batch.size() * 4) {
    stamps.reserve(batch.size());
    for (size_t at = 0; at < times.size(); at += 4) stamps.push_back(U32(times, at));
  }
  const size_t applied = side_->UpdateIntraday(batch, stamps);
  // Live items come while the markets trade: the turn for the spans heard only in part.
  AskForPartSpans();
  if (applied == 0) return;
  // UpdateIntraday has already removed the items it could not apply; taking the smaller number
  // makes sure resize never adds blank items.
  batch.resize(std::min(applied, batch.size()));
  SendAll({.code = qeRealTicks, .size = static_cast<int64_t>(batch.size() * sizeof(TRealItem)), .ticks = batch});
}

void TQDataCenter::ApplyPriceRecords(std::span<const uint8_t> records) {
  size_t changed = 0;
  for (TPriceRecord& record : DecodePriceRecords(records)) {
    // The record's time enters the tables here, as an item's does in the intraday records:
    // never past the market's clock. An instrument registered later dates its volume by it.
    record.Time = times_.StampNotPastTheClock(record.Market, record.CodeIndex, record.Time);
    const auto held = prices_.GetPrice(record.Market, record.CodeIndex);
    // The comparison comes after the time has been limited, so a record that differs from the held
    // one only by a time past the clock can count as unchanged. Unknown instruments are skipped
    // too.
    if (!held || std::memcmp(&*held, &record, sizeof record) == 0) continue;
    if (prices_.ReplaceRecords(std::span(&record, 1)) == 0) continue;
    if (online_ && record.Volume > 0) NoteTotalHeard(MakeCodeId(record.Market, record.CodeIndex), record.Volume);
    ++changed;
    side_->RefreshFromPrice(record);
  }
  // One event covers the whole batch, and it is sent only if at least one record really changed.
  if (changed > 0) SendAll({.code = qeAllPrices});
  AskForPartSpans();
}

bool TQDataCenter::AddKindRequest(TRequesterId requester, const std::string& key, int64_t server) {
  return session_->AddKindRequest(key, server, requester) != 0;
}

void TQDataCenter::DeliverKindReply(int64_t number) {
  TKindReply reply;
  TRequesterId requester = kNoRequester;
  // The request is taken out of the session before the subscriber is looked up, so a reply for a
  // requester that has left is used up and dropped.
  if (!session_->TakeKindRequest(number, reply, requester) || !HasSubscriber(requester)) return;
  // A reply whose first flag (the byte at 3) is 0 carries its values in the other order.
  if (reply.tag == 0) std::reverse(reply.values.begin(), reply.values.end());
  // The event points at the local reply, which ends with this call.
  Send(requester, {.code = qeKindReply, .size = static_cast<int64_t>(reply.values.size()), .kindReply = &reply});
}

uint8_t TQDataCenter::RequestKind(TRequesterId requester, const THistoryRequest& request,
                                  const THistoryRange& range) {
  return session_->RequestData(requester, request, range);
}

// Each object is made after those it refers to: the prices take the code table, and the data
// centre takes codes, prices and times by reference.
std::unique_ptr<TDataSide> StartDataSide(const std::filesystem::path& programDir) {
  auto side = std::make_unique<TDataSide>();
  side->programDir = programDir;
  side->codes = std::make_unique<TCodeHandler>(programDir / kCodeTableFileName);
  side->priceTitles = LoadPriceTitles(programDir / "PriceTitle.dat");
  side->prices = std::make_unique<TQuotePrices>(*side->codes, programDir);
  side->prices->ResizeMarket(-1);
  side->times = std::make_unique<TMarTradeList>(programDir / "MarTimes.dat");
  side->center = std::make_unique<TQDataCenter>(*side->codes, *side->prices, *side->times, programDir);
  return side;
}

void StopDataSide(std::unique_ptr<TDataSide> side) {
  if (!side) return;
  // Only a run that was online has prices worth keeping; SaveAll itself also waits for
  // live data and replaces the file whole.
  if (side->center && side->center->WasOnline() && !side->center->Offline() && side->prices) {
    side->prices->SaveAll(side->programDir / "AllPriceTable.dat");
  }
  // The data centre goes first because its destructor still uses the trading times, and the prices
  // go before the code table they were built on.
  side->center.reset();
  side->prices.reset();
  side->codes.reset();
  side->times.reset();
}

}  // namespace qerno::service
