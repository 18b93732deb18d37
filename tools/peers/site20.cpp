#include "site20.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/atomic_file.h"
#include "platform/base64.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "service20/le_bytes.h"
#include "service20/market_code.h"
#include "service20/price_tables.h"

namespace qerno::peers {
namespace {

constexpr int kDayBars = 120;
constexpr uint16_t kCommandTicks = 103;
constexpr uint8_t kPeriodMin1 = 2;
constexpr uint8_t kPeriodMin5 = 3;
constexpr uint8_t kPeriodDay = 4;
// Field types of the service's real-time items.
constexpr uint8_t kFieldPrevClose = 4;
constexpr uint8_t kFieldOpen = 5;
constexpr uint8_t kFieldHigh = 7;
constexpr uint8_t kFieldLow = 8;
constexpr uint8_t kFieldLast = 9;
constexpr uint8_t kFieldVolume = 10;

// Local wall-clock seconds since 1900 now.
uint32_t NowSec1900() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<uint32_t>(static_cast<int64_t>(now) + local.tm_gmtoff + 2208988800LL);
}

// Seconds since 1900 (local) of a yyyymmdd day.
uint32_t DaySec1900(int32_t number) {
  std::tm day{};
  day.tm_year = number / 10000 - 1900;
  day.tm_mon = number / 100 % 100 - 1;
  day.tm_mday = number % 100;
  const int64_t days = static_cast<int64_t>(timegm(&day)) / 86400 + 25567;  // 1900-01-01 to 1970-01-01
  return static_cast<uint32_t>(days * 86400);
}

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

service::TPriceRecord PriceRecord(uint16_t instrument, const LiveQuote& quote) {
  service::TPriceRecord record{};
  record.Time = NowSec1900();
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

service::TRealItem Tick(uint16_t instrument, uint8_t field, int32_t value) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return service::TRealItem{service::MakeCodeId(SimulatedSite20::kMarket, instrument), static_cast<uint8_t>(local.tm_hour),
                            static_cast<uint8_t>(local.tm_min), static_cast<uint8_t>(local.tm_sec), field, value};
}

}  // namespace

SimulatedSite20::SimulatedSite20(int instruments) : instruments_(instruments), market_(instruments) {}

SimulatedSite20::~SimulatedSite20() { Stop(); }

bool SimulatedSite20::Start() {
  QuoteScript quote;
  quote.markets = {kMarket};
  quote.afterRegistration = [this](const std::vector<uint32_t>& ids) { return PricesOf(ids); };
  quote_.SetScript(quote);
  data_.SetHandler([this](const DataRequest20& request) { return Answer(request); });
  if (!quote_.Start() || !data_.Start()) return false;
  relay_ = std::make_unique<PortRelay20>(quote_.Port(), data_.Port());
  if (!relay_->Start()) return false;
  LoginScript login;
  login.servers = {{"模拟行情", 0, 0x0100007F, relay_->Port()}};
  login_.SetScript(login);
  return login_.Start();
}

void SimulatedSite20::Stop() {
  ticking_ = false;
  if (ticker_.joinable()) ticker_.join();
  login_.Stop();
  if (relay_) relay_->Stop();
  quote_.Stop();
  data_.Stop();
}

std::vector<std::vector<uint8_t>> SimulatedSite20::PricesOf(const std::vector<uint32_t>& ids) {
  std::vector<service::TPriceRecord> records;
  {
    std::lock_guard lock(marketMutex_);
    for (const uint32_t id : ids) {
      const uint16_t instrument = service::CodeIdIndex(id);
      if (service::CodeIdMarket(id) != kMarket || instrument >= instruments_) continue;
      records.push_back(PriceRecord(instrument, market_.Quote(instrument, LocalDateTimeNow())));
    }
  }
  if (records.empty()) return {};
  return {PricePayload(records)};
}

DataReply20 SimulatedSite20::Answer(const DataRequest20& request) {
  DataReply20 reply;
  const bool bars = request.kind == kPeriodDay || request.kind == kPeriodMin1 || request.kind == kPeriodMin5;
  if (request.market != kMarket || !bars) return reply;
  std::lock_guard lock(marketMutex_);
  // The day bars of the 1.9 site, with the service's times: seconds since 1900 of the day,
  // or of the end of each minute span up to now for the minute periods.
  reply.data = market_.DayBars(request.codeIndex, LocalDateTimeNow(), kDayBars);
  const size_t count = reply.data.size() / kBarBytes;
  const uint32_t span = request.kind == kPeriodMin1 ? 60 : 300;
  const uint32_t last = NowSec1900() / span * span;
  for (size_t i = 0; i < count; ++i) {
    uint8_t* bar = reply.data.data() + i * kBarBytes;
    int32_t day = 0;
    std::memcpy(&day, bar, 4);
    const uint32_t seconds =
        request.kind == kPeriodDay ? DaySec1900(day) : last - static_cast<uint32_t>(count - 1 - i) * span;
    std::memcpy(bar, &seconds, 4);
  }
  return reply;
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
    char old[10] = {};
    std::memcpy(old + 2, &kMarket, 2);
    std::memcpy(old + 4, &i, 2);
    oldCodes.append(old, sizeof old);
  }
  codes.SetMarketCodes(record, list);
  try {
    codes.SaveToFile(1);
  } catch (const std::exception&) {
    return false;
  }
  if (!platform::WriteFileAtomic(folder / "OldCodeToNewCode.dat", oldCodes)) return false;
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
  return instrument < instruments_ ? market_.Quote(instrument, LocalDateTimeNow()) : LiveQuote{};
}

bool SimulatedSite20::PushLastPrice(uint16_t instrument, int32_t price) {
  {
    std::lock_guard lock(marketMutex_);
    if (instrument < instruments_) market_.SetLast(instrument, price, LocalDateTimeNow());
  }
  const service::TRealItem item = Tick(instrument, kFieldLast, price);
  return quote_.Push(TickPayload(std::span(&item, 1)));
}

void SimulatedSite20::StartLiveTicks(int intervalMs) {
  if (ticking_.exchange(true)) return;
  ticker_ = std::thread([this, intervalMs] {
    while (ticking_.load()) {
      std::vector<service::TRealItem> items;
      // The book moves as well: a quote server sends the changed price records, whose
      // bid and ask no tick item carries.
      std::vector<service::TPriceRecord> records;
      {
        std::lock_guard lock(marketMutex_);
        for (int code = 0; code < instruments_; ++code) {
          std::vector<QuoteItem> moved;
          const double now = LocalDateTimeNow();
          market_.Step(code, now, moved);
          // Outside its session an instrument does not trade and nothing changes.
          if (moved.empty()) continue;
          const LiveQuote& quote = market_.Quote(code, now);
          const auto instrument = static_cast<uint16_t>(code);
          records.push_back(PriceRecord(instrument, quote));
          for (const auto& [field, value] : {std::pair{kFieldPrevClose, quote.PrevClose}, {kFieldOpen, quote.Open},
                                             {kFieldHigh, quote.High}, {kFieldLow, quote.Low},
                                             {kFieldLast, quote.Last}, {kFieldVolume, quote.Volume}}) {
            items.push_back(Tick(instrument, field, value));
          }
        }
      }
      if (!records.empty()) quote_.Push(PricePayload(records));
      if (!items.empty()) quote_.Push(TickPayload(items));
      std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
  });
}

}  // namespace qerno::peers
