// The data centre's history requests: answering from the cache, narrowing requests to what
// the cache lacks, storing replies and reading the answer back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/atomic_file.h"
#include "service20/bar_merge.h"
#include "service20/data_center.h"
#include "service20/le_bytes.h"
#include "service20/sec1900_clock.h"

namespace qerno::service {
namespace {

constexpr uint32_t kCompleteDay = kCompleteDaySeconds;
constexpr int32_t kNarrowMin = 100;
constexpr int32_t kNarrowMax = 200;
constexpr uint32_t kFreshSeconds = 60;
// A span heard only in part is asked for this long after its end, at most so many times,
// this far apart, while the service's reply does not reach it.
constexpr uint32_t kPartSpanSettleSeconds = 2;
constexpr uint32_t kPartSpanAgainSeconds = 10;
constexpr uint8_t kPartSpanAsks = 3;
// The instruments whose newest bars' readers are kept (a chart's, a list's) at most.
constexpr size_t kMostWatched = 64;
constexpr uint32_t kDaySeconds = 86400;
// How far back the last minute a market traded is looked for: a weekend and a day.
constexpr uint32_t kTradedLookBackSeconds = 4 * kDaySeconds;
// A count of records after an index that takes in every one there is.
constexpr int32_t kEveryRecordAfter = std::numeric_limits<int32_t>::max();

uint8_t CachePeriod(uint8_t period) { return period == hpTickBars ? static_cast<uint8_t>(hpTicks) : period; }

THistoryRequest Normalised(const THistoryRequest& request) {
  THistoryRequest copy = request;
  copy.Period = CachePeriod(copy.Period);
  if (copy.N == 0) copy.N = 1;
  return copy;
}

bool AsksNewest(const THistoryRange& range) {
  return range.Kind < rkPeriod && range.First == -1 && range.Second == -1;
}

// The instrument's trading day of a time, as its market counts days: only a market that
// trades at night opens the next day in the evening.
TTradingDayFn TradingDayOf(const TMarTradeList& times, const THistoryRequest& request) {
  return [&times, market = request.Market, key = request.CodeIndex](uint32_t seconds) {
    return times.TradingDayAt(market, key, seconds);
  };
}

// The trading day of a time, as the cache keeps the instrument's days.
auto DayStartOf(const TMarTradeList& times, const THistoryRequest& request) {
  return [tradingDay = TradingDayOf(times, request)](uint32_t seconds) { return CacheTradingDay(seconds, tradingDay); };
}

// Records a range asks for: Second x N, with a negative count meaning "all there are".
int64_t WantedRecords(const THistoryRange& range, int32_t n) {
  if (range.Second < 0) return -1;
  return int64_t{range.Second} * std::max(n, 1);
}

// The catch-up spans of a period: minutes for minute records and 1-minute bars, 5 minutes
// for 5-minute bars; 0 for the periods that are never caught up.
uint32_t CatchUpSpan(uint8_t period) {
  return period == hpMinutes || period == hpMin1 ? 60 : period == hpMin5 ? 300 : 0;
}

TKBar BarAt(const std::vector<uint8_t>& stream, size_t index) {
  TKBar bar;
  std::memcpy(&bar, stream.data() + index * sizeof(TKBar), sizeof bar);
  return bar;
}

void PutBar(std::vector<uint8_t>& stream, size_t index, const TKBar& bar) {
  std::memcpy(stream.data() + index * sizeof(TKBar), &bar, sizeof bar);
}

const TCacheBlock* BlockHolding(const std::vector<TCacheBlock>& blocks, int64_t index) {
  for (const TCacheBlock& block : blocks) {
    if (index >= block.first && index < block.End()) return &block;
  }
  return nullptr;
}

}  // namespace

std::optional<TDataServer> TQDataCenter::MarketServer(uint16_t market) const {
  return session_->DataServerFor(market, false);
}

std::optional<std::string> TQDataCenter::CodeText(uint16_t market, uint16_t codeIndex) {
  const auto code = codes_.GetCode(market, codeIndex);
  if (!code) return std::nullopt;
  return CacheCodeName(std::span<const char>(code->Code, sizeof code->Code));
}

void TQDataCenter::SetPeriodState(uint32_t codeId, uint8_t period, uint8_t state) {
  if (period < kCachedPeriods) side_->SetPeriodState(codeId, period, state);
}

uint8_t TQDataCenter::Send(TRequesterId requester, const THistoryRequest& request, const THistoryRange& range) {
  const uint8_t result = session_->RequestData(requester, request, range);
  if (result != 1) {
    // Nothing went out, so no reply will complete the period: it may be asked again.
    const uint32_t codeId = MakeCodeId(request.Market, request.CodeIndex);
    if (side_->PeriodState(codeId, CachePeriod(request.Period)) == 1) SetPeriodState(codeId, CachePeriod(request.Period), 0);
  }
  return result;
}

uint32_t TQDataCenter::TradedUpTo(const THistoryRequest& request) const {
  if (request.Market == kCompositeMarket) return 0;
  const auto item = times_.FindItem(request.Market, request.CodeIndex);
  if (!item) return 0;
  const uint32_t now = times_.MarketNow(request.Market, request.CodeIndex);
  const uint32_t today = times_.TradingDayAt(request.Market, request.CodeIndex, now);
  // Back from now to the last minute that traded: past the close, a break, the evening
  // before a night's auction, or a weekend (a day-only market's Friday, seen on Monday
  // before its open, is still its day). The running day's minutes lie on its date at the
  // latest, so the walk starts there when now is past it: a holiday of any length keeps the
  // day before it running.
  if (today < kDaySeconds) return 0;
  const uint32_t from = std::min(Sec1900FloorMinute(now), today + kDaySeconds - 60);
  for (uint32_t minute = from; minute >= 60 && from - minute <= kTradedLookBackSeconds; minute -= 60) {
    if (item->IsTradingTime(minute)) {
      return times_.TradingDayAt(request.Market, request.CodeIndex, minute) == today ? minute : 0;
    }
  }
  return 0;
}

void TQDataCenter::ClearHistoryCache(const THistoryRequest& request) {
  if (request.N != 1) return;
  const auto code = CodeText(request.Market, request.CodeIndex);
  if (!code) return;
  THistoryCacheIndex index;
  if (cache_.LoadCacheIndex(request.Market, *code, index, false, 0, 0) != THistoryCache::LoadResult::kLoaded) return;
  const uint8_t period = CachePeriod(request.Period);
  SetPeriodState(MakeCodeId(request.Market, request.CodeIndex), period, 0);
  cache_.ClearPeriod(index, request.Market, *code, period);
}

uint8_t TQDataCenter::RequestHistory(TRequesterId requester, const THistoryRequest& asked, bool clear,
                                     const THistoryRange& askedRange) {
  const THistoryRequest request = Normalised(asked);
  THistoryRange range = askedRange;
  const uint8_t period = request.Period;
  const auto dayStart = DayStartOf(times_, request);
  const uint32_t codeId = MakeCodeId(request.Market, request.CodeIndex);
  if (period != hpKind && !codes_.IsMarketEnabled(request.Market)) return 255;
  const bool cacheable = IsCacheable(request, range);
  std::optional<std::string> code;
  if (period != hpKind) {
    if (!codes_.GetMarket(request.Market) || !side_->RegisterForHistory(requester, codeId)) return 255;
    code = CodeText(request.Market, request.CodeIndex);
    // A code text that is no plain file name is never cached.
    if (!code && cacheable) return 255;
  }
  if (offline_) {
    THistoryCacheIndex index;
    if (!code || period >= kCachedPeriods) return 1;
    const auto loaded = cache_.LoadCacheIndex(request.Market, *code, index, false, 0, 0);
    return loaded == THistoryCache::LoadResult::kLoaded && !index.periods[period].empty() ? 3 : 1;
  }
  side_->SendRegistration(requester);
  if (clear || AsksNewest(range)) ClearHistoryCache(request);
  if (!cacheable) return Send(requester, request, range);

  if (range.Kind == rkDays && range.First != -1) range.First = static_cast<int32_t>(dayStart(static_cast<uint32_t>(range.First)));
  const auto server = MarketServer(request.Market);
  THistoryCacheIndex index;
  const auto loaded = cache_.LoadCacheIndex(request.Market, *code, index, server.has_value(),
                                            server ? server->ip : 0, server ? server->port : 0);
  if (loaded != THistoryCache::LoadResult::kLoaded) {
    const uint32_t today = times_.MarketTradingDay(request.Market, request.CodeIndex);
    const bool forToday = range.First == -1 || (range.Kind == rkDays && dayStart(static_cast<uint32_t>(range.First)) == today);
    SetPeriodState(codeId, period, forToday ? 1 : 0);
    return Send(requester, request, range);
  }
  return DecideFromCache(requester, request, range, index, *code);
}

uint8_t TQDataCenter::DecideFromCache(TRequesterId requester, const THistoryRequest& request,
                                      const THistoryRange& range, THistoryCacheIndex& index,
                                      const std::string& code) {
  const uint8_t period = request.Period;
  const auto dayStart = DayStartOf(times_, request);
  const uint32_t codeId = MakeCodeId(request.Market, request.CodeIndex);
  const auto& blocks = index.periods[period];
  if (blocks.empty()) return Send(requester, request, range);
  const auto price = prices_.GetPrice(request.Market, request.CodeIndex);
  const uint32_t priceTime = price ? price->Time : 0;
  uint8_t state = side_->PeriodState(codeId, period);
  // A price that stopped more than a minute before the last minute the market traded, and
  // a state of "complete" set before that too, leave what the cache and the registration
  // hold of the running day short of it: the trades since were never heard (a program left
  // running while its link was down, or a machine asleep through the close). The state
  // holds no more, and the day is read up to that minute; once read, it holds again. A
  // request on its way that went out before that minute cannot bring it either, so it holds
  // off no new one. Only a state set and a request of days look at it (a scroll back never
  // does).
  const uint32_t tradedUpTo = state != 0 || range.Kind == rkDays ? TradedUpTo(request) : 0;
  if (state != 0 && tradedUpTo > std::max(priceTime, side_->PeriodStateTime(codeId, period)) + kFreshSeconds) {
    state = 0;
    SetPeriodState(codeId, period, 0);
  }
  // What the day must reach: the price, or the market's last minute unless a state of
  // "complete" was set after it.
  const uint32_t heardUpTo = state == 2 ? priceTime : std::max(priceTime, tradedUpTo);
  const int64_t wanted = WantedRecords(range, request.N);
  // Asks for records the cache lacks, at least 100 and at most 200 of them, those before
  // index `end`: a range of kind 1 names the records before its first index (its text runs
  // from first - S to first). The range counts in units of N, as the request's own does.
  auto narrowed = [&](int64_t end, int64_t count, uint8_t onSent) {
    const int64_t records = std::clamp<int64_t>(count, kNarrowMin, kNarrowMax);
    const int64_t n = std::max(int32_t{request.N}, 1);
    THistoryRange part{rkForward, static_cast<int32_t>(end), static_cast<int32_t>((records + n - 1) / n)};
    const uint8_t result = Send(requester, request, part);
    return result == 1 ? onSent : result;
  };

  switch (range.Kind) {
    case rkDays: {
      const uint32_t today = times_.MarketTradingDay(request.Market, request.CodeIndex);
      const uint32_t day = range.First == -1 ? today : static_cast<uint32_t>(range.First);
      size_t at = blocks.size();
      for (size_t i = 0; i < blocks.size(); ++i) {
        if (dayStart(blocks[i].firstTime) == day || dayStart(blocks[i].lastTime) == day) at = i;
      }
      if (at == blocks.size() || blocks[at].firstTime != day) {
        if (day == today && state == 0) SetPeriodState(codeId, period, 1);
        return Send(requester, request, range);
      }
      const TCacheBlock& onDay = blocks[at];
      // The days before the requested one that the cache holds back to back with it; the
      // request is narrowed to the days before them.
      const int64_t daysBefore = std::max(int32_t{range.Second}, 0);
      size_t oldest = at;
      while (oldest > 0 && static_cast<int64_t>(at - oldest) < daysBefore && blocks[oldest - 1].End() == blocks[oldest].first) {
        --oldest;
      }
      const int64_t missingDays = daysBefore - static_cast<int64_t>(at - oldest);
      auto sendMissingDays = [&] {
        const uint32_t oldestDay = dayStart(blocks[oldest].firstTime);
        const uint32_t firstMissing = oldestDay >= 86400 ? oldestDay - 86400 : 0;
        const int64_t count = missingDays + (times_.IsTradingDay(request.Market, request.CodeIndex, firstMissing) ? 0 : 1);
        const uint8_t result =
            Send(requester, request, {rkDays, static_cast<int32_t>(firstMissing), static_cast<int32_t>(count)});
        return result == 1 ? uint8_t{2} : result;
      };
      if (day != today) {
        if (onDay.lastTime != day + kCompleteDay) {
          // A day followed by a cached block without a gap has all its records.
          if (at + 1 < blocks.size() && blocks[at + 1].first == onDay.End()) {
            index.periods[period][at].lastTime = day + kCompleteDay;
            cache_.SaveCacheIndex(request.Market, code, index);
          } else {
            return Send(requester, request, range);
          }
        }
        return missingDays > 0 ? sendMissingDays() : 3;
      }
      if (state == 1) return 1;  // a request for today is on its way
      if (state == 2 && missingDays > 0) return sendMissingDays();
      // Trades the live quotes never brought (a quote link that was down) past the cached
      // ticks: the ticks after the block are asked for, however fresh the price says it is.
      // So is a span the registration heard only in part, once it is over, while the cache
      // ends before it.
      const bool missedPast =
          (period == hpTicks && TradesMissedPast(request, code, onDay)) || PartSpanToAsk(request, &onDay) != 0;
      if (!missedPast && state == 0 && heardUpTo == onDay.lastTime) {
        SetPeriodState(codeId, period, 2);
        return 3;
      }
      if (!missedPast && heardUpTo <= onDay.lastTime + kFreshSeconds) {
        if (state == 2) return 3;
        SetPeriodState(codeId, period, 1);
        return Send(requester, request, range);
      }
      // The price (or the market's last minute) is newer than the cached day by more than a
      // minute: only the records after the block are asked for, a minute record for each
      // minute missing. Ticks come many to a minute: every one after the block is asked
      // for, or the day would lack the trades of the time between the block's last tick and
      // the live ones the instrument's registration holds.
      const uint32_t missing =
          heardUpTo > onDay.lastTime ? std::min((heardUpTo - onDay.lastTime) / 60, kDaySeconds / 60) : 0;
      if (state == 0) SetPeriodState(codeId, period, 1);
      if (missing == 0 && !missedPast) return 3;
      const int32_t count = period == hpTicks ? kEveryRecordAfter : static_cast<int32_t>(std::max(missing, 1u));
      const uint8_t result = Send(requester, request, {rkBack, static_cast<int32_t>(onDay.End()), count});
      return result == 1 ? uint8_t{2} : result;
    }
    case rkForward: {
      const TCacheBlock* block = BlockHolding(blocks, range.First);
      if (block == nullptr) return Send(requester, request, range);
      int64_t cached = int64_t{block->End()} - range.First;
      if (period == hpTicks || period == hpMinutes) {
        // Blocks that follow without a gap hold the rest as well.
        for (const TCacheBlock* next = block + 1; next < blocks.data() + blocks.size() && next[-1].End() == next->first;
             ++next) {
          cached += next->count;
          block = next;
        }
      }
      if (wanted < 0 || cached >= wanted) return 3;
      // The records after the cached part.
      const int64_t missing = std::clamp<int64_t>(wanted - cached, kNarrowMin, kNarrowMax);
      return narrowed(int64_t{block->End()} + missing, missing, 2);
    }
    default: {  // rkBack
      if (range.First == -1) {
        const TCacheBlock& newest = blocks.back();
        const int64_t have = int64_t{newest.count} + side_->IntradayCount(codeId, period);
        // The registration's bar of a span it heard only in part is no whole one: once the
        // span is over, the service's is asked for while the cache ends before it.
        const bool partMissing = PartSpanToAsk(request, &newest) != 0;
        if (state == 2 && !partMissing) {
          if (wanted < 0 || have >= wanted) return 3;
          if (newest.first == 0) return 3;  // nothing older exists
          const int64_t before = blocks.size() > 1 ? int64_t{newest.first} - blocks[blocks.size() - 2].End()
                                                   : int64_t{newest.first};
          const int64_t count = std::min<int64_t>({std::max<int64_t>(wanted - have, kNarrowMin), kNarrowMax, before});
          return narrowed(newest.first, count, 2);
        }
        if (price && price->Status == 5 && newest.lastTime == priceTime && !partMissing) {
          SetPeriodState(codeId, period, 2);
          return 3;
        }
        SetPeriodState(codeId, period, 1);
        return Send(requester, request, range);
      }
      const TCacheBlock* block = BlockHolding(blocks, range.First);
      if (block == nullptr || block->first == static_cast<uint32_t>(range.First)) return Send(requester, request, range);
      if (block->first > 0 && (wanted < 0 || int64_t{range.First} - wanted < block->first)) {
        return narrowed(block->first, std::min<int64_t>(kNarrowMax, block->first), 2);
      }
      return 3;
    }
  }
}

bool TQDataCenter::TradesMissedPast(const THistoryRequest& request, const std::string& code, const TCacheBlock& block) {
  const auto it = tradeGaps_.find(MakeCodeId(request.Market, request.CodeIndex));
  if (it == tradeGaps_.end() || it->second.missedTo == 0) return false;
  TTradeGap& gap = it->second;
  if (gap.day != times_.MarketTradingDay(request.Market, request.CodeIndex)) {
    tradeGaps_.erase(it);
    return false;
  }
  // The ticks cached reach the gap when the day's total of their last reaches the total
  // the missed trades lie below.
  std::vector<uint8_t> last;
  if (block.count == 0 || !cache_.ReadRecords(request.Market, code, hpTicks, block.End() - 1, 1, last) ||
      last.size() < sizeof(TIntradayTick)) {
    return true;
  }
  if (U32(last, offsetof(TIntradayTick, Volume)) < gap.missedTo) return true;
  gap.missedTo = 0;
  if (!gap.open) tradeGaps_.erase(it);
  return false;
}

uint32_t TQDataCenter::PartSpanToAsk(const THistoryRequest& request, const TCacheBlock* block) const {
  if (request.Period != hpMin1 && request.Period != hpMin5) return 0;
  const uint32_t end = side_->PartlyHeardSpanEnd(MakeCodeId(request.Market, request.CodeIndex), request.Period);
  if (end == 0 || times_.MarketNow(request.Market, request.CodeIndex) < end) return 0;
  return block == nullptr || block->lastTime < end ? end : 0;
}

void TQDataCenter::NoteNewestReader(TRequesterId requester, const THistoryRequest& request, const THistoryRange& range) {
  TPartSpanWatch& watch = partSpans_[{MakeCodeId(request.Market, request.CodeIndex), request.Period}];
  watch.readAt = ++readSerial_;
  // A reader's newest request stands for its earlier ones.
  std::erase_if(watch.readers, [&](const TPartSpanReader& reader) { return reader.requester == requester; });
  watch.readers.push_back({requester, request, range});
  if (partSpans_.size() <= kMostWatched) return;
  auto oldest = partSpans_.begin();
  for (auto it = partSpans_.begin(); it != partSpans_.end(); ++it) {
    if (it->second.readAt < oldest->second.readAt) oldest = it;
  }
  partSpans_.erase(oldest);
}

void TQDataCenter::AskForPartSpans() {
  if (partSpans_.empty() || !online_) return;
  // Live items come many times a second; the spans are looked at once a second of the
  // market's clock, the first market's serving for all.
  const uint32_t first = partSpans_.begin()->first.first;
  const uint32_t second = times_.MarketNow(CodeIdMarket(first), CodeIdIndex(first));
  if (second == partSpansCheckedAt_) return;
  partSpansCheckedAt_ = second;
  std::vector<TPartSpanReader> asks;
  for (auto it = partSpans_.begin(); it != partSpans_.end();) {
    const auto [codeId, period] = it->first;
    TPartSpanWatch& watch = it->second;
    std::erase_if(watch.readers, [&](const TPartSpanReader& reader) { return !HasSubscriber(reader.requester); });
    if (watch.readers.empty()) {
      it = partSpans_.erase(it);
      continue;
    }
    ++it;
    // A later span heard in part, or a day begun anew, starts the asks again.
    if (const uint32_t spanEnd = side_->PartlyHeardSpanEnd(codeId, period); spanEnd != watch.spanEnd) {
      watch.spanEnd = spanEnd;
      watch.asks = 0;
    }
    if (watch.spanEnd == 0 || watch.asks >= kPartSpanAsks) continue;
    // The service lists a span once its own clock is past it: a moment after its end, and
    // again a while later if it was not yet listed.
    const uint32_t now = times_.MarketNow(CodeIdMarket(codeId), CodeIdIndex(codeId));
    const uint32_t due = watch.asks == 0 ? watch.spanEnd + kPartSpanSettleSeconds : watch.askedAt + kPartSpanAgainSeconds;
    if (now < due) continue;
    ++watch.asks;
    watch.askedAt = now;
    asks.insert(asks.end(), watch.readers.begin(), watch.readers.end());
  }
  // Outside the walk: a request may change the watches. One whose cache already reaches the
  // span is answered from it, and asks the service nothing.
  for (const TPartSpanReader& reader : asks) RequestHistory(reader.requester, reader.request, false, reader.range);
}

void TQDataCenter::AddTodaysBars(const THistoryRequest& request, std::vector<uint8_t>& stream, size_t from) {
  const size_t count = (stream.size() - from) / sizeof(TKBar);
  if (count == 0) return;
  stream.resize(from + count * sizeof(TKBar));  // whole bars only
  // The reply's last bar and today's bars of the intraday record become the bars of their
  // spans; the reply's bars before stay as they came.
  const size_t lastAt = from + (count - 1) * sizeof(TKBar);
  std::vector<uint8_t> tail(stream.begin() + static_cast<std::ptrdiff_t>(lastAt), stream.end());
  side_->ReadIntraday(request, tail, BarAt(tail, 0).Time);
  std::vector<TKBar> bars(tail.size() / sizeof(TKBar));
  std::memcpy(bars.data(), tail.data(), bars.size() * sizeof(TKBar));
  size_t merged = bars.size();
  // One span a bar here: the bars are merged N at a time below, with the rest of the reply.
  if (!MergeBars(request.Period - 2, 1, bars, merged)) merged = bars.size();
  stream.resize(lastAt);
  stream.insert(stream.end(), reinterpret_cast<const uint8_t*>(bars.data()),
                reinterpret_cast<const uint8_t*>(bars.data()) + merged * sizeof(TKBar));
  if (request.N <= 1) return;
  std::vector<TKBar> all((stream.size() - from) / sizeof(TKBar));
  std::memcpy(all.data(), stream.data() + from, all.size() * sizeof(TKBar));
  const auto sessions = times_.FindItem(request.Market, request.CodeIndex);
  if (MergeBarsInSessions(request.Period - 2, request.N, all, sessions.get(), merged)) {
    stream.resize(from);
    stream.insert(stream.end(), reinterpret_cast<const uint8_t*>(all.data()),
                  reinterpret_cast<const uint8_t*>(all.data()) + merged * sizeof(TKBar));
  }
}

void TQDataCenter::FollowPriceTime(const THistoryRequest& request, const TPriceRecord& price,
                                   std::vector<uint8_t>& stream) {
  const size_t count = stream.size() / sizeof(TKBar);
  if (count == 0) return;
  TKBar last = BarAt(stream, count - 1);
  if (price.Time >= last.Time) return;
  // The last bar runs ahead of the price (a span stamped with its end): it is put back to
  // the price's minute, or day, so that it never shows a time that has not come yet.
  if (request.Period >= hpDay) {
    last.Time = CacheTradingDay(price.Time, TradingDayOf(times_, request));
    PutBar(stream, count - 1, last);
    return;
  }
  if (const auto slot = times_.TradingSlot(request.Market, request.CodeIndex, price.Time)) {
    // The end of the minute the price's trade counts in, as the live bars stamp it: a
    // session's first second is its first minute's, its close its last minute's, an
    // auction's the session's first.
    last.Time = std::min(last.Time, Sec1900MinuteSpanEnd(*slot));
  } else {
    // Outside the sessions: the end of the price's minute (a time from the wire may sit at
    // the end of the range), a trading one.
    const uint32_t minuteStart = price.Time - price.Time % 60;
    last.Time = minuteStart == price.Time || minuteStart > UINT32_MAX - 60 ? minuteStart : minuteStart + 60;
    if (!times_.IsTradingTime(request.Market, request.CodeIndex, last.Time) && last.Time >= 60) last.Time -= 60;
  }
  if (count >= 2) {
    TKBar before = BarAt(stream, count - 2);
    if (before.Time == last.Time) {
      // The same minute as the bar before: one bar.
      before.Close = last.Close;
      before.High = std::max(before.High, last.High);
      before.Low = std::min(before.Low, last.Low);
      before.OpenInterest = last.OpenInterest;
      before.Volume += last.Volume;
      before.Amount += last.Amount;
      before.Average = last.Average;
      PutBar(stream, count - 2, before);
      stream.resize((count - 1) * sizeof(TKBar));
      return;
    }
  }
  PutBar(stream, count - 1, last);
}

bool TQDataCenter::CatchUp(TRequesterId requester, const THistoryRequest& request, const THistoryRange& range,
                           const TCacheBlock& block, const TPriceRecord& price) {
  const uint8_t period = CachePeriod(request.Period);
  const uint32_t span = CatchUpSpan(period);
  const uint32_t codeId = MakeCodeId(request.Market, request.CodeIndex);
  if (span == 0 || range.Kind != rkBack || request.Market == kCompositeMarket) return false;
  // The newest records of a live instrument trail its price by more than a span: the spans
  // in between are asked for at once, at most twice in a row so that a server that keeps
  // answering short cannot start an endless exchange.
  if (!times_.IsTradingTime(request.Market, request.CodeIndex, price.Time) ||
      !times_.IsTradingTime(request.Market, request.CodeIndex, block.lastTime) ||
      price.Time <= block.lastTime + span) {
    return false;
  }
  if (!side_->CountCatchUp(codeId, period)) return false;
  // The price's time comes from the server: never more than a day of spans is asked for.
  const uint32_t spans = std::min((price.Time - block.lastTime) / span, kDaySeconds / span);
  const THistoryRange rest{rkBack, static_cast<int32_t>(block.End()), static_cast<int32_t>(spans)};
  return Send(requester, request, rest) == 1;
}

void TQDataCenter::DumpFiveMinuteReply(std::span<const uint8_t> data) const {
  // The last 5-minute reply as it came, kept for looking into the server's bars.
  const std::filesystem::path folder = programDir_ / "debug";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  platform::WriteFileAtomic(folder / "test.5Min",
                            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

void TQDataCenter::TellRequester(TRequesterId requester, const THistoryReplyNotice& notice) {
  Send(requester, {.code = qeHistoryReply, .value = notice.request.Period, .notice = &notice});
}

void TQDataCenter::DeliverHistory(THistoryReplyItem& item) {
  const uint32_t codeId = MakeCodeId(item.request.Market, item.request.CodeIndex);
  const uint8_t period = CachePeriod(item.request.Period);
  THistoryReplyNotice notice;
  notice.request = item.request;
  notice.range = item.range;
  notice.result = item.result;
  notice.value = item.value;
  const bool failed = item.result != 0 || item.data.empty();
  if (!online_) {
    // The session went away meanwhile: the requesters still hear that nothing came, and a
    // period marked as asked for is free again, or every later request of the running day
    // would wait for this one.
    if (IsCacheable(item.request, item.range) && side_->PeriodState(codeId, period) == 1) {
      SetPeriodState(codeId, period, 0);
    }
    notice.result = kRequestFailed;
    for (TRequesterId requester : item.requesters) {
      notice.requester = requester;
      TellRequester(requester, notice);
    }
    return;
  }
  // The session could not get the data (a data link that failed while the quotes went on):
  // a chart that stays empty says why.
  if (item.result == kRequestFailed && OnErrorText) OnErrorText(kHistoryFailedText);
  if (IsCacheable(item.request, item.range)) {
    bool stored = false;
    std::optional<TCacheBlock> storedBlock;
    const auto code = CodeText(item.request.Market, item.request.CodeIndex);
    if (!failed && code) {
      THistoryCacheIndex index;
      const auto server = MarketServer(item.request.Market);
      if (cache_.LoadCacheIndex(item.request.Market, *code, index, server.has_value(), server ? server->ip : 0,
                                server ? server->port : 0) != THistoryCache::LoadResult::kLoaded) {
        index = THistoryCacheIndex{};
        index.serverIp = server ? server->ip : 0;
        index.serverPort = server ? server->port : 0;
      }
      // Ticks are numbered afresh by the server each day: cached ticks at the reply's
      // indexes that are older than the reply are another day's, and go.
      if (period == hpTicks && item.data.size() >= 4) {
        const uint32_t replyFirstTime = U32(item.data, 0);
        for (auto it = index.periods[hpTicks].rbegin(); it != index.periods[hpTicks].rend(); ++it) {
          if (item.value >= 0 && int64_t{it->End()} > item.value && it->lastTime < replyFirstTime) {
            cache_.ClearPeriod(index, item.request.Market, *code, hpTicks);
            break;
          }
        }
      }
      if (period == hpMin5) DumpFiveMinuteReply(item.data);
      std::string error;
      const TTradingDayFn tradingDay = TradingDayOf(times_, item.request);
      stored = cache_.StoreHistoryBlock(index, item.request.Market, *code, period, item.value, item.data, tradingDay,
                                        &error);
      if (stored && item.range.Kind == rkDays) {
        const uint32_t records = static_cast<uint32_t>(item.data.size() / HistoryRecordSize(period));
        MarkDayBlocks(index, period, static_cast<uint32_t>(item.value), records,
                      times_.MarketTradingDay(item.request.Market, item.request.CodeIndex), tradingDay);
      }
      if (stored) {
        cache_.SaveCacheIndex(item.request.Market, *code, index);
        if (const TCacheBlock* block = BlockHolding(index.periods[period], item.value)) storedBlock = *block;
        if (const auto watch = partSpans_.find({codeId, period});
            watch != partSpans_.end() && !index.periods[period].empty() &&
            index.periods[period].back().lastTime >= watch->second.spanEnd) {
          watch->second.asks = kPartSpanAsks;
        }
      } else if (!error.empty() && OnErrorText) {
        OnErrorText(error);
      }
    }
    if (stored) {
      const auto price = prices_.GetPriceById(codeId);
      const uint8_t status = price ? price->Status : 0;
      const bool settled = status == 1 || status == 2 || status == 4 || status == 5;
      if (side_->PeriodState(codeId, period) == 1) SetPeriodState(codeId, period, settled ? 2 : 0);
      notice.dataLength = static_cast<uint32_t>(item.data.size());
      if (storedBlock && price && !item.requesters.empty()) {
        notice.catchUpSent = CatchUp(item.requesters.front(), item.request, item.range, *storedBlock, *price);
      }
    } else if (item.result == 0 && item.data.empty() && item.range.Kind == rkBack && item.range.First >= 0) {
      // Nothing after the records the cache holds: the day is whole as it stands (an
      // instrument that stopped trading before the close), and is not asked for again.
      if (side_->PeriodState(codeId, period) == 1) SetPeriodState(codeId, period, 2);
      notice.result = kRequestFailed;
    } else {
      // A failed or refused reply leaves the period free to be asked again.
      if (side_->PeriodState(codeId, period) == 1) SetPeriodState(codeId, period, 0);
      if (notice.result == 0) notice.result = kRequestFailed;
    }
    for (TRequesterId requester : item.requesters) {
      notice.requester = requester;
      TellRequester(requester, notice);
    }
    return;
  }
  // Not cached: every requester gets a copy of its own, kept until that requester reads
  // it, so one reader never takes another's reply.
  const std::string key = HistoryReplyKey(item.request, item.range);
  notice.dataLength = failed ? 0 : static_cast<uint32_t>(item.data.size());
  for (TRequesterId requester : item.requesters) {
    if (!HasSubscriber(requester)) continue;
    notice.requester = requester;
    THistoryReplyNotice& kept = pendingReplies_[{requester, key}];
    kept = notice;
    if (!failed) kept.data = item.data;
    // The requester may read (and so remove) its copy while it is told: it is told with a
    // notice of its own, whose length says what the read will give.
    TellRequester(requester, notice);
  }
}

uint8_t TQDataCenter::ReadHistory(TRequesterId requester, const THistoryRequest& asked,
                                  const THistoryRange& askedRange, int32_t& firstIndex,
                                  std::vector<uint8_t>& stream) {
  firstIndex = -1;
  const bool tickBars = asked.Period == hpTickBars;
  const THistoryRequest request = Normalised(asked);
  const uint8_t period = request.Period;
  if (period != hpKind && !codes_.IsMarketEnabled(request.Market)) return 255;

  if (!IsCacheable(request, askedRange)) {
    const bool fromCache = offline_ && period < kCachedPeriods;
    if (fromCache && askedRange.Kind != rkForward && askedRange.Kind != rkBack) return 1;
    if (!fromCache) {
      const auto it = pendingReplies_.find({requester, HistoryReplyKey(request, askedRange)});
      if (it == pendingReplies_.end()) return 1;
      firstIndex = it->second.value;
      const size_t from = stream.size();
      stream.insert(stream.end(), it->second.data.begin(), it->second.data.end());
      pendingReplies_.erase(it);
      if (period >= hpMin1 && period <= hpYear && askedRange.First == -1) AddTodaysBars(request, stream, from);
      return 0;
    }
  }
  const uint32_t codeId = MakeCodeId(request.Market, request.CodeIndex);
  const auto code = CodeText(request.Market, request.CodeIndex);
  const auto price = prices_.GetPriceById(codeId);
  if (!code || !codes_.GetMarket(request.Market) || !price) return 2;

  // Today's minutes before the market opens, or before the instrument traded.
  THistoryRange range = askedRange;
  const auto dayStart = DayStartOf(times_, request);
  const uint32_t today = times_.MarketTradingDay(request.Market, request.CodeIndex);
  if (period == hpMinutes && range.Kind == rkDays && request.Market != kCompositeMarket &&
      (range.First == -1 || dayStart(static_cast<uint32_t>(range.First)) == today)) {
    if (price->Status == 3) {
      if (range.Second <= 0) return 0;
      range.First = static_cast<int32_t>(today - 86400);
      range.Second -= 1;
    } else if (price->Status == 0 || (online_ && range.Second == 0 && (price->Volume == 0 || price->Last == 0))) {
      return 1;
    }
  }

  THistoryCacheIndex index;
  const auto server = offline_ ? std::nullopt : MarketServer(request.Market);
  cache_.LoadCacheIndex(request.Market, *code, index, server.has_value(), server ? server->ip : 0,
                        server ? server->port : 0);
  const auto& blocks = index.periods[period];
  const uint32_t intraday = side_->IntradayCount(codeId, period);
  if (blocks.empty() && intraday == 0) return 1;

  const uint32_t size = HistoryRecordSize(period);
  const int64_t wanted = WantedRecords(range, request.N);
  bool holdingFound = false;
  auto read = [&](uint32_t first, uint32_t count) {
    if (firstIndex < 0) firstIndex = static_cast<int32_t>(first);
    return cache_.ReadRecords(request.Market, *code, period, first, count, stream);
  };
  auto newest = [&]() {
    if (blocks.empty()) return true;
    const TCacheBlock& block = blocks.back();
    const uint32_t count = wanted < 0 ? block.count : static_cast<uint32_t>(std::min<int64_t>(wanted, block.count));
    return read(block.End() - count, count);
  };
  bool ok = true;
  if (range.Kind == rkDays) {
    const uint32_t day = range.First == -1 ? times_.MarketTradingDay(request.Market, request.CodeIndex)
                                           : dayStart(static_cast<uint32_t>(range.First));
    size_t last = blocks.size();
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (dayStart(blocks[i].firstTime) == day || dayStart(blocks[i].lastTime) == day) last = i;
    }
    // A day without records yet shows the last one before it, until the day has begun: a
    // night that opened today's trading day leaves the day before behind (its records are
    // today's, in the instrument's registration).
    const bool begun = day == today && times_.IsTradingDay(request.Market, request.CodeIndex, day) &&
                       times_.HasSessionBegun(request.Market, request.CodeIndex, times_.MarketNow(request.Market, request.CodeIndex));
    if (last == blocks.size() && !begun) {
      for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].firstTime < day) last = i;
      }
    }
    if (last < blocks.size()) {
      size_t from = last;
      const int64_t before = std::max(int32_t{range.Second}, 0);
      while (from > 0 && static_cast<int64_t>(last - from) < before && blocks[from - 1].End() == blocks[from].first) --from;
      for (size_t i = from; i <= last && ok; ++i) ok = read(blocks[i].first, blocks[i].count);
    }
  } else if (const TCacheBlock* block = BlockHolding(blocks, range.First); block != nullptr) {
    holdingFound = range.Kind == rkBack;
    if (range.Kind == rkForward) {
      const int64_t available = int64_t{block->End()} - range.First;
      const int64_t count = wanted < 0 ? available : std::min(wanted, available);
      ok = read(static_cast<uint32_t>(range.First), static_cast<uint32_t>(count));
    } else {
      const int64_t from = wanted < 0 ? block->first : std::max<int64_t>(block->first, int64_t{range.First} - wanted);
      ok = read(static_cast<uint32_t>(from), static_cast<uint32_t>(range.First - from));
    }
  } else {
    ok = newest();
  }
  if (!ok) return 4;

  if (intraday != 0 && !holdingFound) {
    const uint32_t lastTime = stream.size() >= size ? U32(stream, stream.size() - size) : 0;
    const size_t before = stream.size();
    side_->ReadIntraday(request, stream, lastTime);
    // A day's records are of that trading day only: the registration holds the records
    // since it began, which may be the day before's too.
    if (range.Kind == rkDays && (period == hpMinutes || period == hpTicks)) {
      const uint32_t day = range.First == -1 ? today : dayStart(static_cast<uint32_t>(range.First));
      size_t kept = before;
      for (size_t at = before; at + size <= stream.size(); at += size) {
        if (times_.TradingDayAt(request.Market, request.CodeIndex, U32(stream, at)) != day) continue;
        if (kept != at) std::memmove(stream.data() + kept, stream.data() + at, size);
        kept += size;
      }
      stream.resize(kept);
    }
  }
  // A read of the newest bars gives those the registration heard, which may be short of
  // a span it heard only in part: its reader asks again once such a span is over.
  const bool newestRead = (range.Kind == rkBack && range.First == -1) ||
                          (range.Kind == rkDays && (range.First == -1 || dayStart(static_cast<uint32_t>(range.First)) == today));
  if (online_ && newestRead && (period == hpMin1 || period == hpMin5)) NoteNewestReader(requester, request, range);
  if (period == hpTicks && range.Kind == rkDays && stream.size() >= size) {
    // Only the ticks of the last days asked for.
    const uint32_t lastDay = dayStart(U32(stream, stream.size() - size));
    const uint32_t days = static_cast<uint32_t>(std::max(int32_t{range.Second}, 1)) - 1;
    const uint32_t firstDay = lastDay >= days * 86400u ? lastDay - days * 86400u : 0;
    size_t keepFrom = 0;
    while (keepFrom + size <= stream.size() && dayStart(U32(stream, keepFrom)) < firstDay) keepFrom += size;
    stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(keepFrom));
  } else if (period == hpTicks && range.Kind != rkDays && wanted >= 0) {
    const uint64_t keep = static_cast<uint64_t>(wanted) * size;
    if (stream.size() > keep) stream.erase(stream.begin(), stream.end() - static_cast<std::ptrdiff_t>(keep));
  }
  if (period >= hpMin1 && period <= hpYear && request.N > 1 && stream.size() >= sizeof(TKBar)) {
    std::vector<TKBar> bars(stream.size() / sizeof(TKBar));
    std::memcpy(bars.data(), stream.data(), bars.size() * sizeof(TKBar));
    size_t merged = bars.size();
    const auto sessions = times_.FindItem(request.Market, request.CodeIndex);
    if (MergeBarsInSessions(period - 2, request.N, bars, sessions.get(), merged)) {
      stream.assign(reinterpret_cast<const uint8_t*>(bars.data()),
                    reinterpret_cast<const uint8_t*>(bars.data()) + merged * sizeof(TKBar));
    }
  }
  if (price->Time != 0 && period >= hpMin1 && period <= hpYear) FollowPriceTime(request, *price, stream);
  if (tickBars) {
    std::string ticks(stream.begin(), stream.end());
    TicksToBars(ticks, request.N);
    stream.assign(ticks.begin(), ticks.end());
  }
  return 0;
}

}  // namespace qerno::service
