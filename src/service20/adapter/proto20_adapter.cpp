/*
 * Translates between a main window that speaks protocol 1.9 and a 2.0 data centre reached through
 * hooks. Request splits incoming bytes into command packets and data requests; their answers, like
 * ticks, news and file notices, are put into 1.9 form and leave through Emit. The old-code map
 * serves both directions: 1.9 indexes become market and code index on the way in, packed code ids
 * become indexes on the way out. Hooks may be unset, so their callers test them first, and until
 * OnData19 is set nothing is delivered.
 */
#include "service20/adapter/proto20_adapter.h"

#include <cstring>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "service20/le_bytes.h"
#include "service20/market_times.h"

namespace qerno::service {
namespace {

constexpr size_t kRegistrationCodes = 24;  // the code indexes of a 1.9 registration start here

}  // namespace

TProto20Adapter::TProto20Adapter(std::filesystem::path programDir, TDataCentreHooks hooks)
    : programDir_(std::move(programDir)), hooks_(std::move(hooks)) {
  LoadOldCodeMap();
  LoadNewsServer();
}

void TProto20Adapter::LoadOldCodeMap() { codes_.Load(platform::PathBelow(programDir_, "OldCodeToNewCode.dat")); }

void TProto20Adapter::LoadNewsServer() {
  const platform::MemIniFile ini(platform::PathBelow(programDir_, "NetCfg.dat"));
  newsIp_ = ini.ReadString("NewsInfo", "IP", kDefaultNewsServerIp);
  const int port = ini.ReadInteger("NewsInfo", "Port", kDefaultNewsServerPort);
  // The range is checked before narrowing: 70000 would otherwise wrap to port 4464 instead of
  // giving the default.
  newsPort_ = port >= 1 && port <= 0xFFFF ? static_cast<uint16_t>(port) : kDefaultNewsServerPort;
}

bool TProto20Adapter::Start() { return hooks_.Login && hooks_.Login(); }

platform::TExceptionDaysPtr TProto20Adapter::ExceptionDaysOf(int oldIndex) const {
  if (!hooks_.ExceptionDays) return nullptr;
  const auto record = oldIndex >= 0 ? codes_.Record(oldIndex) : std::nullopt;
  // An index without a record still reaches the hook, with both halves kNoOldCode, so the hook
  // decides what an unknown instrument gets.
  if (!record) return hooks_.ExceptionDays(kNoOldCode, kNoOldCode);
  return hooks_.ExceptionDays(record->market, record->codeIndex);
}

void TProto20Adapter::Emit(uint16_t kind, const void* data, size_t len) {
  if (!OnData19) return;
  // The receiver is the main window: a failure there must not unwind into the data centre.
  try {
    OnData19(kind, data, 0, len);
  } catch (...) {
  }
}

void TProto20Adapter::Request(int kind, const void* data, size_t len) {
  if (data == nullptr) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (kind == channel::kProto20CommandPacket) {
    RequestCommand({bytes, len});
  } else if (kind == channel::kProto20DataRequest && len >= sizeof(channel::TTcpRequest)) {
    channel::TTcpRequest request;
    // Copied out because the caller's bytes need not be aligned for the struct. Bytes beyond its
    // size are ignored, and a shorter request is dropped without an answer.
    std::memcpy(&request, bytes, sizeof request);
    RequestData(request);
  }
}

int TProto20Adapter::RequestCommand(std::span<const uint8_t> packet) {
  if (packet.size() < 4) return 0;
  const uint16_t command = U16(packet, 0);
  if (command == channel::ccServerInfo) {
    // The value is the four bytes at offset 20, hence the 24-byte minimum; a shorter packet is
    // answered as if it held 0.
    SendServerInfoFor(packet.size() >= 24 ? static_cast<int32_t>(U32(packet, 20)) : 0);
    return 0;
  }
  if (command != 54 || packet.size() < kRegistrationCodes) return 0;
  bool first = true;
  int last = -1;
  // An odd byte at the end is not read as half an index.
  for (size_t at = kRegistrationCodes; at + 2 <= packet.size(); at += 2) {
    const uint16_t index = U16(packet, at);
    // An index equal to the one before ends the list: 5, 9, 9, 12 registers 5 and 9 only. 0xFFFF
    // ends it only while nothing has been registered yet. Starting last at -1 keeps the first
    // index from matching.
    if (index == last || (first && index == 0xFFFF)) break;
    last = index;
    const auto record = codes_.Record(index);
    if (!record) continue;
    const uint32_t id = (static_cast<uint32_t>(record->codeIndex) << 16) | record->market;
    // The flag is true only for the first index that has a record, not the first in the packet, so
    // unmapped indexes ahead of it do not use it up.
    if (hooks_.SetSubscriberCodes) hooks_.SetSubscriberCodes(id, first);
    first = false;
  }
  // No index had a record, so SetSubscriberCodes was never called and the registration amounts to
  // an empty list.
  if (first && hooks_.ReleaseAllCodes) hooks_.ReleaseAllCodes();
  // A registration is answered with the whole records of the instruments, as a 1.9 site
  // answers command 54 with its quote list: the main window takes them as the list's
  // refresh. The service pushes only records that change, and a list it holds already it
  // does not even send, so an instrument quiet for a minute would otherwise be registered
  // again at every turn of the main window's timer. While the session is between servers
  // nothing is answered, so that the main window asks again.
  const int sent = hooks_.SendRegistration ? hooks_.SendRegistration() : kRegistrationNotReady;
  if (sent != kRegistrationNotReady) AllPrices();
  return 1;
}

void TProto20Adapter::SendServerInfo() { SendServerInfoFor(0); }

void TProto20Adapter::SendServerInfoFor(int32_t requestValue) {
  const TDateTime written = hooks_.CodeTableWritten ? hooks_.CodeTableWritten() : 0;
  const TDateTime server = hooks_.ServerTime ? hooks_.ServerTime() : 0;
  const TDatagram packet = BuildServerInfoPacket(requestValue, written, server);
  Emit(channel::kProto19Datagram, packet.data(), packet.size());
}

void TProto20Adapter::NoAnswer(const channel::TTcpRequest& request) {
  // The request alone: the main window's page that waits for it asks again.
  Emit(channel::kProto19DataReply, &request, sizeof request);
}

// True means the request could be translated, not that data follows: a history request that fails
// to go out still returns true after NoAnswer.
bool TProto20Adapter::RequestData(const channel::TTcpRequest& request) {
  const uint32_t today = hooks_.Today ? hooks_.Today() : 0;
  const auto ask = TranslateDataRequest(request, codes_, hooks_.MarketDay, today);
  if (!ask) {
    NoAnswer(request);
    return false;
  }
  if (ask->kindRequest) {
    if (hooks_.RequestKind) hooks_.RequestKind(*ask, request);
    return true;
  }
  // Clearing comes before asking, since RequestHistory may answer from the cache.
  if (ask->clearFirst && hooks_.ClearHistoryCache) hooks_.ClearHistoryCache(*ask);
  const uint8_t result = hooks_.RequestHistory ? hooks_.RequestHistory(*ask, request) : 0;
  if (result == kHistoryFromCache) {
    HistoryReply(*ask, request);
  } else if (result != kHistorySent && result != kHistoryNarrowed) {
    // Nothing went out, so no reply will come for it.
    NoAnswer(request);
  }
  return true;
}

// Seconds to add to go from the market's zone to the shown one: shown 8 and market -5 give 13 *
// 3600 = 46800. Without a MarketZoneHour hook the shift is 0.
int64_t TProto20Adapter::ZoneShift(uint16_t market, uint16_t codeIndex) const {
  const int local = hooks_.ShownZoneHours ? hooks_.ShownZoneHours() : kExchangeZoneHour;
  const int zone = hooks_.MarketZoneHour ? hooks_.MarketZoneHour(market, codeIndex) : local;
  return (static_cast<int64_t>(local) - zone) * 3600;
}

// Both an empty stream and a failed conversion end in NoAnswer, so the waiting page is not left
// without a reply.
void TProto20Adapter::HistoryReply(const THistoryAsk& ask, const channel::TTcpRequest& request) {
  const std::string stream = hooks_.ReadHistory ? hooks_.ReadHistory(ask, request) : std::string();
  if (stream.empty()) {
    NoAnswer(request);
    return;
  }
  std::string reply;
  if (ask.period == kPeriodNewsList) {
    reply = ProcessNewsList(request, stream, platform::PathBelow(programDir_, "News\\NewsURL.ini"));
  } else {
    const auto tradingDayAt = [this, &ask](uint32_t seconds) {
      return hooks_.TradingDayAt ? hooks_.TradingDayAt(ask.market, ask.codeIndex, seconds) : TradingDayOfSec(nullptr, seconds);
    };
    reply = ConvertHistoryReply(ask.period, request, stream, ZoneShift(ask.market, ask.codeIndex), tradingDayAt);
  }
  if (reply.empty()) {
    NoAnswer(request);
    return;
  }
  Emit(channel::kProto19DataReply, reply.data(), reply.size());
}

void TProto20Adapter::RealTicks(std::span<const TRealItem> items) {
  const int local = hooks_.ShownZoneHours ? hooks_.ShownZoneHours() : kExchangeZoneHour;
  // Emit runs the receiver inside this call, and the receiver may hand in ticks again. Reusing
  // batches_ then would overwrite the packets the outer loop is still sending.
  if (buildingBatches_) {
    // Ticks handed in while this road's batches are out: storage of their own.
    for (const TDatagram& batch : BuildQuoteBatches(items, codes_, local, hooks_.MarketZoneHour, batchSequence_)) {
      Emit(channel::kProto19Datagram, batch.data(), batch.size());
    }
    return;
  }
  struct TBuilding {
    bool& flag;
    explicit TBuilding(bool& f) : flag(f) { flag = true; }
    // Reset in a destructor, so an exception while building cannot leave the flag set and keep
    // later calls off the reused storage.
    ~TBuilding() { flag = false; }
  } building(buildingBatches_);
  const size_t count =
      BuildQuoteBatchesInto(items, codes_, local, hooks_.MarketZoneHour, batchSequence_, batches_, oldIndexes_);
  // The loop stops at count rather than batches_.size(), because the kept vector may be longer
  // than this call's output.
  for (size_t b = 0; b < count; ++b) Emit(channel::kProto19Datagram, batches_[b].data(), batches_[b].size());
}

void TProto20Adapter::AllPrices() {
  if (!OnData19 || !hooks_.RegisteredCodes || !hooks_.GetPrice) return;
  std::vector<TIndexedPrice> prices;
  for (const uint32_t id : hooks_.RegisteredCodes()) {
    const int oldIndex = codes_.OldIndexOf(id);
    if (oldIndex < 0) continue;
    const auto price = hooks_.GetPrice(id);
    if (!price) continue;
    // The narrowing loses nothing: the map holds at most kCodeSlots records, so an index it
    // returns fits 16 bits. When two records name the same instrument, the price goes out under
    // the later index.
    prices.push_back({static_cast<uint16_t>(oldIndex), *price});
  }
  for (const TDatagram& packet : BuildQuoteRecordPackets(prices)) {
    Emit(channel::kProto19Datagram, packet.data(), packet.size());
  }
}

void TProto20Adapter::NewsArrived(int eventCode, std::span<const uint8_t> payload) {
  const auto news = eventCode == kQeNewsPush ? DecodeNewsPush(payload)
                    : eventCode == kQeNews   ? DecodeNewsNotice(payload)
                                             : std::nullopt;
  if (!news) return;
  // The URL stays in newsUrls_ and the line sent carries only its number, which GetNewsURL can
  // look up later.
  const uint32_t number = newsUrls_.Add(news->url);
  const TDatagram packet = BuildNewsPacket(NewsLineText(number, news->kind, news->title, news->time));
  Emit(channel::kProto19Datagram, packet.data(), packet.size());
}

std::string TProto20Adapter::GetNewsURL(int index) const { return newsUrls_.Get(index); }

void TProto20Adapter::CodeTableFileChanged(int code) {
  // Load swaps the new map in under its own lock, so a lookup running meanwhile sees the old table
  // or the new one, never a mix.
  if (code == kOldCodeMapUpdated) LoadOldCodeMap();
  if (code == kCodeTableExUpdated) Emit(channel::kProto19CodeTableNotice, nullptr, 0);
}

}  // namespace qerno::service
