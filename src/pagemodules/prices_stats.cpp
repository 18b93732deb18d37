#include "pagemodules/prices_stats.h"

#include <algorithm>
#include <cstring>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/kline_periods.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/volume_day.h"

namespace qerno::pagemodules {

namespace {

constexpr int16_t kStatsRequestType = 60;
constexpr int16_t kTradeRequestType = 15;
constexpr int32_t kStatsAccount = 60'606'060;
constexpr char kStatsTag[] = "60606060";
// A day's statistics hold one record per price traded; a file far beyond that is not one.
constexpr size_t kMaxStatsFileBytes = 16u << 20;

}  // namespace

channel::TTcpRequest PriceStatsRequest(int32_t codeIndex, bool proto20) {
  channel::TTcpRequest request = channel::EmptyTcpRequest();
  request.Code = codeIndex;
  if (proto20) {
    request.Type = kTradeRequestType;
    request.Account = kStatsAccount;
    std::memcpy(request.Tag, kStatsTag, sizeof request.Tag);
  } else {
    request.Type = kStatsRequestType;
    request.Account = codeIndex;
  }
  return request;
}

TPricesStats::TPricesStats(mainwin::TPageSystem* pages) : TBaseGraph(mainwin::kKindPricesStats, pages) {
  Layout.Hint = "双击重新请求数据";
}

void TPricesStats::SetCodeIndex(int64_t codeIndex) {
  // The instrument is checked before anything is stored or asked for it.
  const int32_t code = ModuleCodeOf(codeIndex);
  if (code != CodeIndex()) {
    Records.clear();
    OIReference = 0;
    TBaseGraph::SetCodeIndex(code);
    SendRequest();
    return;
  }
  // The same instrument again (its page shown anew) asks once more while nothing came,
  // as after a code taken while logged out.
  TBaseGraph::SetCodeIndex(code);
  if (Records.empty()) SendRequest();
}

void TPricesStats::SendRequest() {
  if (channel::SessionId <= 0 || !HasCode() || TakingLayoutCode()) return;
  channel::SendTcpRequest(PriceStatsRequest(CodeIndex(), channel::Run20ServerCAP), true);
}

void TPricesStats::RequestStats() {
  Records.clear();
  SendRequest();
  Repaint();
}

std::optional<std::filesystem::path> TPricesStats::StatsFile() const {
  if (!HasCode()) return std::nullopt;
  const auto site = channel::SiteFolderPrefix(channel::CurrentSiteName);
  const auto code = channel::CodeFileComponent(CodeIndex());
  if (!site || !code) return std::nullopt;
  // The statistics of the instrument's running trading day, as the reply files them.
  return platform::AppPath(*site + std::to_string(channel::TradingDayOfCode(CodeIndex())) + "\\" + *code + ".prs");
}

void TPricesStats::LoadStatsFile() {
  Records.clear();
  const auto file = StatsFile();
  const auto bytes = file ? platform::ReadWholeFile(*file, kMaxStatsFileBytes) : std::nullopt;
  if (bytes && !bytes->empty() && bytes->size() % sizeof(TPriceStatRecord) == 0) {
    const size_t count = bytes->size() / sizeof(TPriceStatRecord);
    TPriceStatRecord record{};
    for (size_t i = 0; i < count; ++i) {
      std::memcpy(&record, bytes->data() + i * sizeof record, sizeof record);
      if (record.Price > 0) Records.push_back(record);
    }
    OIReference = record.OIChange;
  }
  Sort();
  Repaint();
}

void TPricesStats::ApplyVolumeUpdate(const TQuoteUpdateItem& item) {
  if (!HasCode() || item.CodeIndex != CodeIndex() || item.FieldId != channel::kFieldVolume) return;
  // The quote table still holds the values before this item.
  const channel::TQuoteRecord& q = channel::QuoteTable[static_cast<size_t>(CodeIndex())];
  // A total of a later trading day than the quote's counts that day from 0: the finished
  // day's statistics go, and all of the total is the new day's first trade. Otherwise the
  // trade is what the total adds above the highest the day has heard: a late or repeated
  // total is no trade, and nothing is taken off a price.
  const bool newCount = channel::StartsNewVolumeCount(item);
  if (newCount) Records.clear();
  const int64_t volume = channel::TradedLots(item);
  if (volume <= 0) {
    if (newCount) Repaint();
    return;
  }
  const int side = channel::CompareInt3(int64_t{q.Last} - q.BidPrice1, int64_t{q.AskPrice1} - q.Last);
  const int32_t change = channel::SaturateInt32(int64_t{q.OpenInterest} - OIReference);
  channel::AccumulatePriceVolume(Records, q.Last, channel::SaturateInt32(volume), side, change);
  OIReference = q.OpenInterest;
  Sort();
  Repaint();
}

TStatsSummary TPricesStats::Summary() const {
  TStatsSummary s;
  for (const TPriceStatRecord& r : Records) {
    if (r.Price <= 0) continue;
    s.V += std::max(0, r.Volume);
    s.C += r.OIChange;
    s.B += r.Share;
    s.M = std::max<int64_t>(s.M, r.Volume);
  }
  return s;
}

void TPricesStats::Sort() {
  std::stable_sort(Records.begin(), Records.end(),
                   [](const TPriceStatRecord& a, const TPriceStatRecord& b) { return a.Price > b.Price; });
}

void TPricesStats::ModuleCommand(int command, const TQuoteUpdateItem& item) {
  if (command == mainwin::pcFileArrived) {
    LoadStatsFile();
  } else if (command == mainwin::pcBeforeQuote) {
    ApplyVolumeUpdate(item);
  }
}

}  // namespace qerno::pagemodules
