#include "site20.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/atomic_file.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "service20/le_bytes.h"
#include "service20/market_code.h"
#include "service20/market_times.h"
#include "service20/price_tables.h"
#include "service20/sec1900_clock.h"
#include "site20_history.h"

namespace qerno::peers {
namespace {

constexpr uint16_t kCommandTicks = 103;
// The market and index of an old-code record that names no instrument.
constexpr uint16_t kNoOldCode = 0xFFFF;
// Field types of the service's real-time items.
constexpr uint8_t kFieldPrevClose = 4;
constexpr uint8_t kFieldOpen = 5;
constexpr uint8_t kFieldHigh = 7;
constexpr uint8_t kFieldLow = 8;
constexpr uint8_t kFieldLast = 9;
constexpr uint8_t kFieldVolume = 10;
constexpr uint8_t kFieldOpenInterest = 11;
constexpr uint8_t kFieldAmount = 12;
constexpr uint8_t kFieldSettlement = 13;  // the day's average while it trades
constexpr uint8_t kFieldBid1 = 14;
constexpr uint8_t kFieldBidVolume1 = 15;
constexpr uint8_t kFieldAsk1 = 16;
constexpr uint8_t kFieldAskVolume1 = 17;

// Local wall-clock seconds since 1900 of a date-time of the service's clock.
uint32_t Sec1900Of(double now) { return service::DateTimeToSec1900(now); }

std::vector<uint8_t> TickPayload(std::span<const service::TRealItem> items) {
  std::vector<uint8_t> payload;
  service::Append16(payload, kCommandTicks);
  payload.push_back(0);
  const auto* bytes = reinterpret_cast<const uint8_t*>(items.data());
  payload.insert(payload.end(), bytes, bytes + items.size_bytes());
  return payload;
}

// Command 101 unpacked: the whole price records of the instruments, as a quote server answers
// a registration, so that the client knows each one's previous close before the first tick.
constexpr uint16_t kCommandPrices = 101;
constexpr uint8_t kStatusTrading = 1;

// The record of a quote whose last change came at `time`.
service::TPriceRecord PriceRecord(uint16_t instrument, const LiveQuote& quote, double time) {
  service::TPriceRecord record{};
  record.Time = Sec1900Of(time);
  record.Market = SimulatedSite20::kMarket;
  record.CodeIndex = instrument;
  record.Status = kStatusTrading;
  record.Open = quote.Open;
  record.High = quote.High;
  record.Low = quote.Low;
  record.PrevClose = quote.PrevClose;
  record.Last = quote.Last;
  record.Volume = static_cast<uint32_t>(quote.Volume);
  record.Amount = quote.Amount;
  record.OpenInterest = quote.OpenInterest;
  record.Settlement = quote.Settle;
  record.PrevSettlement = quote.PrevSettle;
  record.Bid1 = quote.Bid[0];
  record.BidVol1 = quote.BidVolume[0];
  record.Ask1 = quote.Ask[0];
  record.AskVol1 = quote.AskVolume[0];
  record.PrevOpenInterest = quote.PrevOpenInterest;
  return record;
}

std::vector<uint8_t> PricePayload(std::span<const service::TPriceRecord> records) {
  std::vector<uint8_t> payload;
  service::Append16(payload, kCommandPrices);
  payload.push_back(0);
  const auto* bytes = reinterpret_cast<const uint8_t*>(records.data());
  payload.insert(payload.end(), bytes, bytes + records.size_bytes());
  return payload;
}

service::TRealItem Tick(uint16_t instrument, uint8_t field, int32_t value, double now) {
  const uint32_t ofDay = Sec1900Of(now) % 86400;
  return service::TRealItem{service::MakeCodeId(SimulatedSite20::kMarket, instrument), static_cast<uint8_t>(ofDay / 3600),
                            static_cast<uint8_t>(ofDay / 60 % 60), static_cast<uint8_t>(ofDay % 60), field, value};
}

// "MarTimes.dat" of the market: its sessions as the instruments of its first slot trade
// them, and an item of its own for each instrument that trades at other hours, each with
// the exchange's holidays. Sessions are minutes of the clock's day and never cross midnight:
// a night that runs past it is two, and they are stored in the order of the clock's day.
std::string TradingSessions(const SiteMarket& market, int instruments, int zoneHour) {
  auto clockMinute = [](int tradeMinute) { return static_cast<uint16_t>((tradeMinute + 300) % 1440); };
  auto itemOf = [&](const Instrument& in, uint16_t key) {
    service::TMarTimesItem item{};
    item.Market = SimulatedSite20::kMarket;
    item.Key = key;
    std::vector<service::TSessionTimes> sessions;
    for (const SessionSpan& span : SessionSpans(in)) {
      const uint16_t start = clockMinute(span.Start), end = clockMinute(span.End);
      if (start < end) {
        sessions.push_back({start, end});
      } else {
        sessions.push_back({start, service::kMinutesPerDay - 1});
        if (end > 0) sessions.push_back({0, end});
      }
    }
    std::sort(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) { return a.Start < b.Start; });
    for (size_t i = 0; i < sessions.size() && i < service::kSessionCount; ++i) item.Sessions[i] = sessions[i];
    item.ZoneHour = static_cast<int8_t>(zoneHour);
    return item;
  };
  auto sameHours = [](const Instrument& a, const Instrument& b) {
    return a.OpenMinute == b.OpenMinute && a.BreakStartMinute == b.BreakStartMinute &&
           a.BreakEndMinute == b.BreakEndMinute && a.CloseMinute == b.CloseMinute &&
           a.NightCloseMinute == b.NightCloseMinute;
  };
  // Slot 0 is no instrument: the market's hours are those of its first listed one.
  int first = 0;
  while (first + 1 < instruments && !market.Valid(first)) ++first;
  const Instrument& whole = market.At(first);
  std::vector<service::TMarTimesItem> items{itemOf(whole, service::kWholeMarketKey)};
  for (int i = first + 1; i < instruments; ++i) {
    if (market.Valid(i) && !sameHours(market.At(i), whole)) items.push_back(itemOf(market.At(i), static_cast<uint16_t>(i)));
  }
  // Every item lists the holidays, each the start of its day in seconds since 1900.
  std::vector<uint32_t> holidays;
  for (const int32_t day : market.Calendar().Holidays()) {
    platform::TDateTime date = 0;
    if (platform::NumberToDate(day, date)) holidays.push_back(service::DateTimeToDaySec1900(date));
  }
  for (service::TMarTimesItem& item : items) item.ExceptionDayCount = static_cast<uint16_t>(holidays.size());
  std::string image(service::kMarTimesHeaderSize, '\0');
  const auto count = static_cast<uint16_t>(items.size());
  std::memcpy(image.data(), &count, sizeof count);
  image.append(reinterpret_cast<const char*>(items.data()), items.size() * sizeof(service::TMarTimesItem));
  for (size_t i = 0; i < items.size(); ++i) {
    image.append(reinterpret_cast<const char*>(holidays.data()), holidays.size() * sizeof(uint32_t));
  }
  return image;
}

}  // namespace

SimulatedSite20::SimulatedSite20(int instruments)
    : instruments_(instruments), zoneHour_(kExchangeZoneHour), market_(instruments) {
  // A service's markets keep their exchanges' holidays.
  market_.SetCalendar(ExchangeCalendar());
}

void SimulatedSite20::SetClock(std::function<double()> now) {
  clock_ = std::move(now);
}

double SimulatedSite20::Now() const { return clock_ ? clock_() : ExchangeDateTimeNow(); }

SimulatedSite20::~SimulatedSite20() { Stop(); }

bool SimulatedSite20::Start(uint16_t loginPort, uint16_t quotePort) {
  QuoteScript quote;
  quote.markets = {kMarket};
  // The quote server reports its clock (in universal time) at its login and to every
  // keep-alive.
  quote.clock = [this] {
    return static_cast<uint32_t>(int64_t{Sec1900Of(quoteClock_ ? quoteClock_() : Now())} - int64_t{zoneHour_} * 3600);
  };
  quote.afterRegistration = [this](const std::vector<uint32_t>& ids) { return PricesOf(ids); };
  quote_.SetScript(quote);
  data_.SetHandler([this](const DataRequest20& request) { return Answer(request); });
  if (!quote_.Start() || !data_.Start()) return false;
  relay_ = std::make_unique<PortRelay20>(quote_.Port(), data_.Port());
  if (!relay_->Start(quotePort)) return false;
  LoginScript login;
  login.servers = {{"模拟行情", 0, 0x0100007F, listedQuotePort_ != 0 ? listedQuotePort_ : relay_->Port()}};
  login.delayMs = loginDelayMs_;
  login_.SetScript(login);
  return login_.Start(loginPort);
}

void SimulatedSite20::Stop() {
  StopLiveTicks();
  login_.Stop();
  if (relay_) relay_->Stop();
  quote_.Stop();
  data_.Stop();
  // A service that went down holds no registration when it is back: its clients register
  // again after their new logins.
  std::lock_guard lock(marketMutex_);
  registered_.clear();
}

std::vector<std::vector<uint8_t>> SimulatedSite20::PricesOf(const std::vector<uint32_t>& ids) {
  std::vector<service::TPriceRecord> records;
  {
    std::lock_guard lock(marketMutex_);
    // A registration names every instrument the client holds. The quote server sends this
    // answer before it lets go of its link, so the ticks of these instruments follow it.
    registered_.clear();
    for (const uint32_t id : ids) {
      const uint16_t instrument = service::CodeIdIndex(id);
      if (service::CodeIdMarket(id) != kMarket || instrument >= instruments_) continue;
      registered_.insert(instrument);
      // Each record as it stands, with the time of its last trade: the time of what it
      // holds, not of the answer.
      const double now = Now();
      records.push_back(PriceRecord(instrument, market_.Quote(instrument, now), market_.QuoteTime(instrument, now)));
    }
  }
  if (records.empty()) return {};
  return {PricePayload(records)};
}

DataReply20 SimulatedSite20::Answer(const DataRequest20& request) {
  std::lock_guard lock(marketMutex_);
  return AnswerHistory(market_, kMarket, request, Now());
}

bool SimulatedSite20::WriteProgramFolder(const std::filesystem::path& folder, const std::string& user,
                                         const std::string& password) const {
  const Bytes table19 = market_.CodeTableFile();
  if (!platform::WriteFileAtomic(folder / "CodeTableEx.dat",
                                 std::string(reinterpret_cast<const char*>(table19.data()), table19.size()))) {
    return false;
  }
  service::TCodeHandler codes(folder / service::kCodeTableFileName);
  service::TMarketRecord57 record{};
  record.Market = kMarket;
  platform::StoreFixedField(record.Name, sizeof record.Name, platform::Utf8ToGbk("模拟期货"));
  record.CodeCount = static_cast<uint16_t>(instruments_);
  std::vector<service::TCodeRecord42> list(static_cast<size_t>(instruments_));
  std::string oldCodes;
  for (uint16_t i = 0; i < instruments_; ++i) {
    list[i].Market = kMarket;
    list[i].CodeIndex = i;
    platform::StoreFixedField(list[i].Code, sizeof list[i].Code, market_.At(i).Code);
    platform::StoreFixedField(list[i].Name, sizeof list[i].Name, market_.At(i).NameGbk);
    // An empty slot (slot 0, as on a 1.9 site) stands for no instrument of the service.
    const uint16_t market = market_.Valid(i) ? kMarket : kNoOldCode;
    const uint16_t index = market_.Valid(i) ? i : kNoOldCode;
    char old[10] = {};
    std::memcpy(old + 2, &market, 2);
    std::memcpy(old + 4, &index, 2);
    oldCodes.append(old, sizeof old);
  }
  codes.SetMarketCodes(record, list);
  try {
    codes.SaveToFile(1);
  } catch (const std::exception&) {
    return false;
  }
  if (!platform::WriteFileAtomic(folder / "OldCodeToNewCode.dat", oldCodes)) return false;
  if (!platform::WriteFileAtomic(folder / "MarTimes.dat", TradingSessions(market_, instruments_, zoneHour_))) return false;
  platform::IniFile net(folder / "NetCFG.Dat",
                        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return net.WriteInteger("Sites", "SitesNum", 1) && net.WriteInteger("Sites", "LastSite", 0) &&
         net.WriteString("Sites", "SiteName0", "模拟2.0站点") && net.WriteString("Sites", "SiteIP0", "127.0.0.1") &&
         net.WriteInteger("Sites", "SitePort0", login_.Port()) && net.WriteBool("Sites", "SaveUser", true) &&
         net.WriteString("Sites", "SiteUser0", user) &&
         net.WriteString("Sites", "SiteCheck0", platform::Base64Encode(platform::Utf8ToGbk(password))) &&
         net.WriteString("Sites", "SiteGroup0", "qerno") && net.WriteString("Mars", "ViewLists", "0006");
}

LiveQuote SimulatedSite20::QuoteOf(uint16_t instrument) {
  std::lock_guard lock(marketMutex_);
  return instrument < instruments_ ? market_.Quote(instrument, Now()) : LiveQuote{};
}

bool SimulatedSite20::PushLastPrice(uint16_t instrument, int32_t price) {
  {
    std::lock_guard lock(marketMutex_);
    if (instrument < instruments_) market_.SetLast(instrument, price, Now());
  }
  const service::TRealItem item = Tick(instrument, kFieldLast, price, Now());
  return quote_.Push(TickPayload(std::span(&item, 1)));
}

service::TRealItem SimulatedSite20::ItemNow(uint16_t instrument, uint8_t field, int32_t value) const {
  return Tick(instrument, field, value, Now());
}

bool SimulatedSite20::PushItems(std::span<const service::TRealItem> items) { return quote_.Push(TickPayload(items)); }

bool SimulatedSite20::PushPriceRecord(const service::TPriceRecord& record) {
  return quote_.Push(PricePayload(std::span(&record, 1)));
}

void SimulatedSite20::StopLiveTicks() {
  ticking_ = false;
  if (ticker_.joinable()) ticker_.join();
  streaming_ = false;
  if (streamer_.joinable()) streamer_.join();
}

bool SimulatedSite20::StepLocked(int code, double now, std::vector<service::TRealItem>& items,
                                 std::vector<service::TPriceRecord>& records) {
  std::vector<QuoteItem> moved;
  market_.Step(code, now, moved);
  // Outside its session an instrument does not trade and nothing changes; the client
  // hears only of the instruments it registered.
  const auto instrument = static_cast<uint16_t>(code);
  if (moved.empty() || !registered_.contains(instrument)) return false;
  const LiveQuote& quote = market_.Quote(code, now);
  records.push_back(PriceRecord(instrument, quote, now));
  // The trade's book and day first, its price and volume last: a client counts a trade
  // when the volume grows, and reads what it then holds.
  for (const auto& [field, value] :
       {std::pair{kFieldPrevClose, quote.PrevClose}, {kFieldOpen, quote.Open}, {kFieldHigh, quote.High},
        {kFieldLow, quote.Low}, {kFieldBid1, quote.Bid[0]}, {kFieldAsk1, quote.Ask[0]},
        {kFieldBidVolume1, quote.BidVolume[0]}, {kFieldAskVolume1, quote.AskVolume[0]},
        {kFieldOpenInterest, quote.OpenInterest}, {kFieldAmount, quote.Amount},
        {kFieldSettlement, quote.Settle}, {kFieldLast, quote.Last}, {kFieldVolume, quote.Volume}}) {
    items.push_back(Tick(instrument, field, value, now));
  }
  return true;
}

void SimulatedSite20::PushStep(const std::vector<service::TRealItem>& items,
                               const std::vector<service::TPriceRecord>& records) {
  // The book moves as well: a quote server sends the changed price records, whose bid and
  // ask no tick item carries. They follow the ticks, as a server's do, so a trade reaches
  // the client as a trade before the record that already holds it.
  if (!items.empty() && quote_.Push(TickPayload(items))) itemsPushed_ += items.size();
  if (!records.empty()) quote_.Push(PricePayload(records));
}

void SimulatedSite20::StartLiveTicks(int intervalMs) {
  if (ticking_.exchange(true)) return;
  ticker_ = std::thread([this, intervalMs] {
    while (ticking_.load()) {
      std::vector<service::TRealItem> items;
      std::vector<service::TPriceRecord> records;
      {
        std::lock_guard lock(marketMutex_);
        const double now = Now();
        for (int code = 0; code < instruments_; ++code) StepLocked(code, now, items, records);
      }
      PushStep(items, records);
      std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
  });
}

void SimulatedSite20::SetLiveTradesOnly(bool on) {
  std::lock_guard lock(marketMutex_);
  market_.SetEveryStepTrades(on);
}

void SimulatedSite20::SetLiveRate(int itemsPerSecond) {
  liveRate_ = std::max(0, itemsPerSecond);
  if (liveRate_.load() == 0 || streaming_.exchange(true)) return;
  streamer_ = std::thread([this] {
    using Clock = std::chrono::steady_clock;
    // As many steps as the rate allows since the last round: two of every three go to the
    // registered instruments in turn, the third across the whole code table, as a busy
    // market's stream reaches a client (the 1.9 site's stream is spread alike). A round
    // that fell behind (the machine was busy) catches up by at most a fiftieth of a second
    // of items, so the stream stays at its rate rather than bursting.
    constexpr size_t kItemsPerStep = 13;
    double budget = 0;
    size_t next = 0, nextAny = 0;
    uint64_t picks = 0;
    Clock::time_point last = Clock::now();
    while (streaming_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const Clock::time_point now = Clock::now();
      const double rate = liveRate_.load();
      budget = std::min(budget + std::chrono::duration<double>(now - last).count() * rate, rate / 50 + kItemsPerStep);
      last = now;
      if (rate <= 0) {
        budget = 0;
        continue;
      }
      std::vector<service::TRealItem> items;
      std::vector<service::TPriceRecord> records;
      {
        std::lock_guard lock(marketMutex_);
        const std::vector<uint16_t> codes(registered_.begin(), registered_.end());
        const double at = Now();
        // Bounded: instruments outside their session step without a trade.
        for (size_t tries = 0; budget >= kItemsPerStep && !codes.empty() && tries < 4 * codes.size() + 256; ++tries) {
          // Picked in turn, not by what traded: a closed instrument yields its pick.
          const bool anyCode = picks++ % 3 == 2 && instruments_ > 0;
          const auto code = anyCode ? static_cast<uint16_t>(nextAny++ % static_cast<size_t>(instruments_))
                                    : codes[next++ % codes.size()];
          const size_t before = items.size();
          if (StepLocked(code, at, items, records)) {
            // A step is a trade of some dozen items; instruments of some kinds carry fewer.
            budget -= static_cast<double>(std::max<size_t>(items.size() - before, 1));
          }
        }
      }
      PushStep(items, records);
    }
  });
}

}  // namespace qerno::peers
