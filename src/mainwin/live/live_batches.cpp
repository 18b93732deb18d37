// The live road of one quote batch: what TfrmMain does with each item of a batch that the
// packet dispatcher accepted, in a fixed order.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "mainwin/main_settings.h"
#include "mainwin/live/packet_dispatcher.h"
#include "mainwin/live/packet_dispatcher_p.h"
#include "mainwin/current_instrument.h"
#include "mainwin/live/server_clock.h"
#include "platform/clock.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/apply_update.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/composite.h"
#include "quotechannel/store/live_bars.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::mainwin {

namespace {

constexpr int kMaxUnsubscribedCode = 1002;
constexpr uint16_t kFirstNegativeMinute = 65000;

// Dates the 111 batch time may name: the years 1..9999.
bool IsUsableTime(double t) { return std::isfinite(t) && t >= -693593.0 && t < 2958466.0; }

bool InDay(int64_t minute) { return minute >= 0 && minute < channel::kIntradayMinuteCount; }

channel::TTickRecord LastStreamRecord() {
  channel::TTickRecord r{};
  const auto& s = channel::MinuteDataStream;
  std::memcpy(&r, s.data() + s.size() - sizeof r, sizeof r);
  return r;
}

// The stream holds the site's records of the day and the live ones after them, on one
// scale: the trading minute, as the site writes its records. The minute table's record
// of the same trade is indexed by the chart's axis, which leaves the midday break out.
void AppendToStream(channel::TTickRecord r) {
  r.AxisMinute = channel::CurrentTradeMinute;
  channel::MinuteDataStream.append(reinterpret_cast<const char*>(&r), sizeof r);
}

bool StreamHasRecord() { return channel::MinuteDataStream.size() >= sizeof(channel::TTickRecord); }

// Asks the cache for the lines an item of this code reads and writes first: its name, its
// quote record and the depth record's stamp. Only a valid index is looked at.
void PrefetchRecords(int code) {
  if (!channel::IsValidCodeIndex(code)) return;
  const auto at = static_cast<size_t>(code);
  __builtin_prefetch(channel::CodeTable[at].Name, 0);
  const auto* quote = reinterpret_cast<const char*>(&channel::QuoteTable[at]);
  __builtin_prefetch(quote, 1);
  __builtin_prefetch(quote + sizeof(channel::TQuoteRecord) - 1, 1);
  __builtin_prefetch(&channel::DepthTable[at].UpdateTime, 1);
}

}  // namespace

bool TPacketDispatcher::SequenceApplied(int32_t sequence) { return appliedSequences_.Contains(sequence); }

void TPacketDispatcher::RememberSequence(int32_t sequence) { appliedSequences_.Remember(sequence); }

void TPacketDispatcher::Batch(TContext& ctx) {
  const int command = ctx.header.Command;
  const bool timed = command == ccTimedQuoteBatch;
  const size_t headerBytes = timed ? kTimedBatchHeaderBytes : kBatchHeaderBytes;
  const size_t itemBytes = timed ? kTimedItemBytes : sizeof(TQuoteUpdateItem);
  // A batch without a whole item, or whose time is no minute, is not a batch.
  if (ctx.length < headerBytes + itemBytes) {
    ctx.sendStatus = false;
    return;
  }
  uint16_t batchTag = 0;
  int32_t sequence = 0;
  std::memcpy(&batchTag, ctx.buffer.data() + 10, sizeof batchTag);
  std::memcpy(&sequence, ctx.buffer.data() + 12, sizeof sequence);
  uint16_t batchMinute = 0;
  if (timed) {
    double batchTime = 0;
    std::memcpy(&batchTime, ctx.buffer.data() + 16, sizeof batchTime);
    if (!IsUsableTime(batchTime)) {
      ctx.sendStatus = false;
      return;
    }
    batchMinute = channel::TimeToTradeMinute(batchTime);
  }
  channel::LastReceiveTick = platform::GetTickCount();

  if (int64_t{LastBatchSequence} >= int64_t{sequence} && LastBatchSequence != sequence) {
    ctx.statusIsPrice = false;
    ctx.status = "丢包" + std::to_string(int64_t{sequence} - int64_t{LastBatchSequence});
  }

  // A batch resent or replayed in this session is acknowledged again, never applied again:
  // its volumes would count twice.
  if (!SequenceApplied(sequence)) {
    RememberSequence(sequence);
    channel::UpdateStampBatch stamp;  // one clock read for every item of the datagram
    const size_t count = (ctx.length - headerBytes) / itemBytes;  // whole items only
    auto read = [&](size_t k) {
      const uint8_t* p = ctx.buffer.data() + headerBytes + k * itemBytes;
      TQuoteUpdateItem item;  // every field is written below
      if (timed) {
        item.Minute = batchMinute;
        std::memcpy(&item.CodeIndex, p, 2);
        std::memcpy(&item.FieldId, p + 2, 2);
        std::memcpy(&item.Value, p + 4, 4);
      } else {
        std::memcpy(&item, p, offsetof(TQuoteUpdateItem, Value));
        // The value gets a store of its own (see CopyForReaders).
        std::atomic_signal_fence(std::memory_order_seq_cst);
        std::memcpy(&item.Value, p + offsetof(TQuoteUpdateItem, Value), sizeof item.Value);
      }
      return item;
    };
    for (size_t k = 0; k < count; ++k) {
      // The next item's records are fetched while this one walks the page: items name
      // instruments at random, so each would otherwise wait for memory at its code-table
      // entry and again at its quote and depth records.
      if (k + 1 < count) {
        uint16_t nextCode = 0;
        const uint8_t* next = ctx.buffer.data() + headerBytes + (k + 1) * itemBytes;
        std::memcpy(&nextCode, next + (timed ? 0 : offsetof(TQuoteUpdateItem, CodeIndex)), sizeof nextCode);
        PrefetchRecords(nextCode);
      }
      Item(ctx, read(k));  // the item's own copy: changed there, and read by everything after
    }
    // The clock follows the batch's last item as it came, read again from the datagram
    // rather than copied at every item.
    const TQuoteUpdateItem last = count > 0 ? read(count - 1) : TQuoteUpdateItem{};
    if (ctx.statusIsPrice) {
      const auto& name = channel::CodeTable[static_cast<size_t>(ctx.priceCode)].Name;
      ctx.status = platform::GbkToUtf8(channel::FixedText(name)) + ":" +
                   channel::PriceToText(ctx.priceValue, ctx.priceCode);
    }
    view_.UpdateServerClock(last);
    view_.SetDateText(channel::DateStatusText);
  }

  if (channel::SessionId > 0) {
    if (SendUdp) SendUdp(static_cast<int16_t>(command), 0, static_cast<int32_t>(static_cast<uint32_t>(
                                                            int64_t{batchTag} * 10 + int64_t{sequence})));
  } else {
    // The session ended while the batch was handled.
    if (SendUdp) SendUdp(channel::ccLogout, 0, 0);
    if (login_) login_->SetStatus("未登记");
  }
  LastBatchSequence = sequence;
}

// Inlined in the batch loop: it runs for every item.
[[gnu::always_inline]] inline void TPacketDispatcher::Item(TContext& ctx, TQuoteUpdateItem item) {
  using namespace channel;
  if (item.FieldId == 0 || item.FieldId >= kQuoteFieldCount) {
    view_.SetStatusText("收到行情" + std::to_string(item.FieldId));
    return;
  }
  // The trading minute follows the items, but never leaves the day; the clock is read
  // once per batch. An item of the current minute leaves it as it is.
  // A minute the check refused is refused again while the trading minute stays as it was:
  // the answer depends on nothing else within a batch.
  if (item.Minute != CurrentTradeMinute &&
      !(item.Minute == ctx.refusedMinute && CurrentTradeMinute == ctx.refusedAtMinute)) {
    const bool followed = FollowServerMinute(item.Minute, [&ctx] {
      if (ctx.clockMinute < 0) ctx.clockMinute = TimeToTradeMinute(ServerNow());
      return ctx.clockMinute;
    });
    if (!followed) {
      ctx.refusedMinute = item.Minute;
      ctx.refusedAtMinute = CurrentTradeMinute;
    }
  }
  const int code = item.CodeIndex;
  if (!IsValidCodeIndex(code)) return;  // before anything reads the code table
  auto& entry = CodeTable[static_cast<size_t>(code)];
  if (item.FieldId == kFieldLast && entry.Name[0] != '\0') {
    ctx.statusIsPrice = true;
    ctx.priceCode = code;
    ctx.priceValue = item.Value;
  }
  if (code > kMaxUnsubscribedCode && !(IsSubscribed && IsSubscribed(code))) return;
  // Slot 0 is no instrument on a 1.9 site and its items are dropped (before a name is made
  // up for it, which would make it look like one); where a code table places an instrument
  // there (a 2.0 service's map may), it is live like any other.
  if (code == 0 && entry.Name[0] == '\0') return;
  if (entry.Name[0] == '\0') {
    const std::string name = std::to_string(code);
    std::memcpy(entry.Name, name.c_str(), name.size() + 1);
  }
  if (item.Minute > kFirstNegativeMinute) {
    item.Minute = static_cast<uint16_t>((uint32_t{item.Minute} + 1441) % 65536);
  }
  if (TL_Show && code >= kFirstCompositeIndex && code <= kLastCompositeIndex) return;

  commands_.SendItem(mcBeforeQuote, item);
  if (item.FieldId == kFieldLast) DeriveOpenHighLow(item);
  try {
    ApplyQuoteUpdate(item);
  } catch (...) {
    ctx.status = "错误行情";
    ctx.statusIsPrice = false;
  }
  commands_.SendItem(mcAfterQuote, item);
  view_.DepthAfterQuote(item);
  if (view_.VoiceShown()) view_.QueueVoiceQuote(item);
  view_.NotifyTradeProgram(item);
  if (orderEntry_ && orderEntry_->IsShown()) orderEntry_->UpdateFromQuote(item);
  // The arrays take items of the instrument in focus or of the comparison's series alone.
  if ((ComparisonMode && ComparisonIntraday) || code == CurrentCodeIndex) FeedArrays(item);
  if (TL_Show) FeedComposites(item);
}

void TPacketDispatcher::DeriveOpenHighLow(const TQuoteUpdateItem& item) {
  using namespace channel;
  if (!IsValidCodeIndex(item.CodeIndex)) return;
  // Still the values before the update, whatever the announcements change.
  const TQuoteRecord& record = QuoteTable[item.CodeIndex];
  const int32_t open = record.Open;
  const int32_t high = record.High;
  const int32_t low = record.Low;
  const int kind = CodeTable[item.CodeIndex].Kind;
  const int32_t v = item.Value;
  auto announce = [&](int field) {
    TQuoteUpdateItem copy;
    CopyForReaders(copy, item);
    copy.FieldId = static_cast<uint16_t>(field);
    commands_.SendItem(mcAfterQuote, copy);
  };
  if (open == 0) announce(kFieldOpen);
  if (high < v && kind > 10) announce(kFieldHigh);
  if (low == 0 || (low > v && kind > 10)) announce(kFieldLow);
}

void TPacketDispatcher::FeedArrays(const TQuoteUpdateItem& item) {
  using namespace channel;
  const int code = item.CodeIndex;
  // Most items are for other instruments than the one in focus: the page's caption is
  // compared only for the rest.
  if (ComparisonMode && ComparisonIntraday && IntradayHistoryDate == 0 && pages_.CurrentCaption() == "品种对照") {
    const size_t series = std::min(ComparisonCodes.size(), ComparisonMinutes.size());
    for (size_t s = 0; s < series; ++s) {
      if (ComparisonCodes[s] != code) continue;
      const int axis = TradeMinuteToAxis(code, CurrentTradeMinute);
      if (InDay(axis)) BuildTickFromQuote(code, ComparisonMinutes[s][static_cast<size_t>(axis)]);
    }
  }
  if (code != CurrentCodeIndex || IntradayHistoryDate != 0 ||
      !(IntradayChartPage || pages_.CurrentCaption() == "当日走势")) {
    return;
  }
  FollowIntradayDay(code, item.Minute);
  const int i = TradeMinuteToAxis(code, CurrentTradeMinute);
  if (!InDay(i)) return;
  auto& minutes = IntradayMinutes;
  BuildTickFromQuote(code, minutes[static_cast<size_t>(i)]);
  // Minutes without trades since the last one carry that trade forward.
  if (i - 1 > 0 && minutes[static_cast<size_t>(i - 1)].TickVolume <= 0) {
    int j = i - 2;
    while (j > 0 && minutes[static_cast<size_t>(j)].TickVolume <= 0) --j;
    if (j > 0) {
      const auto& from = minutes[static_cast<size_t>(j)];
      for (int k = j + 1; k < i; ++k) {
        auto& to = minutes[static_cast<size_t>(k)];
        to.TickVolume = from.TickVolume;
        to.TickOI = from.TickOI;
        to.TickLast = from.TickLast;
        to.SettleOffset = from.SettleOffset;
        to.BidOffset = from.BidOffset;
        to.AskOffset = from.AskOffset;
      }
    }
  }
  if (!MinuteStreamReady) return;
  const TTickRecord& rec = minutes[static_cast<size_t>(i)];
  if (!StreamHasRecord()) {  // an empty stream has no last record: the first item appends
    AppendToStream(rec);
    return;
  }
  const TTickRecord r = LastStreamRecord();
  if (TickPriceMode == 0) {
    if (rec.TickVolume != r.TickVolume) AppendToStream(rec);
    return;
  }
  int64_t p = r.TickLast;
  if (TickPriceMode == 1) {
    int64_t d = std::abs(int64_t{r.BidOffset});
    if (d >= p) d = 0;
    if (p - d > 0) p -= d;
    if (item.FieldId == kFieldBidPrice1 && p != item.Value) AppendToStream(rec);
  } else if (TickPriceMode == 2) {
    int64_t d = std::abs(int64_t{r.AskOffset});
    if (d >= p) d = 0;
    if (p + d > 0) p += d;
    if (item.FieldId == kFieldAskPrice1 && p != item.Value) AppendToStream(rec);
  }
}

void TPacketDispatcher::FollowIntradayDay(int code, int itemMinute) {
  using namespace channel;
  // Asked once a minute of the items: the day moves on with the first item of the new one
  // (the auction's at 20:59), whatever second the clock reads when it comes.
  if (itemMinute == dayCheckedMinute_ && code == dayCheckedCode_) return;
  dayCheckedMinute_ = itemMinute;
  dayCheckedCode_ = code;
  const int32_t day = TradingDayOfItem(code, itemMinute);
  if (IntradayDay == 0 || day == IntradayDay || day <= 0) return;
  // The instrument's trading day moved on under a page left open (a night's auction, a day
  // session's open): the page shows the new day from its first trade, and asks for it; the
  // old day's minutes and trades go.
  IntradayDay = day;
  IntradayMinutes.fill(TTickRecord{});
  IntradayRecords.clear();
  ForgetMinuteStream();
  RequestIntradayForCode(code);
}

void TPacketDispatcher::FeedComposites(const TQuoteUpdateItem& item) {
  using namespace channel;
  for (int s = 0; s < kCompositeSlotCount; ++s) {
    const TCompositeCode& def = CompositeCodes[static_cast<size_t>(s)];
    // Legs that can't address the tables leave the composite undefined.
    if (!IsUsableLeg(def.LegA) || !IsUsableLeg(def.LegB)) continue;
    if (item.CodeIndex != def.LegA && item.CodeIndex != def.LegB) continue;
    const int slot = kFirstCompositeIndex + s;
    const TQuoteRecord& a = QuoteTable[static_cast<size_t>(def.LegA)];
    const TQuoteRecord& b = QuoteTable[static_cast<size_t>(def.LegB)];
    TQuoteUpdateItem copy = item;
    copy.CodeIndex = static_cast<uint16_t>(slot);
    switch (item.FieldId) {
      case kFieldBidPrice1: copy.Value = EvalCompositePrice(*parser_, slot, a.BidPrice1, b.BidPrice1); break;
      case kFieldAskPrice1: copy.Value = EvalCompositePrice(*parser_, slot, a.AskPrice1, b.AskPrice1); break;
      case kFieldLast: copy.Value = EvalCompositePrice(*parser_, slot, a.Last, b.Last); break;
      case kFieldVolume: copy.Value = SaturateInt32(int64_t{a.Volume} + b.Volume); break;
      default: copy.Value = 0; break;
    }
    if (pages_.CurrentCaption() == "当日走势" && IntradayHistoryDate == 0 && slot == CurrentCodeIndex) {
      const int axis = TradeMinuteToAxis(slot, CurrentTradeMinute);
      if (InDay(axis)) {
        auto& rec = IntradayMinutes[static_cast<size_t>(axis)];
        BuildTickFromQuote(slot, rec);
        if (MinuteStreamReady && (!StreamHasRecord() || LastStreamRecord().TickVolume != rec.TickVolume)) {
          AppendToStream(rec);
        }
      }
    }
    pages_.BroadcastPageCommand(&pages_.Form(), pcBeforeQuote, copy);
    if (copy.Value != 0) ApplyQuoteUpdate(copy);
    pages_.BroadcastPageCommand(&pages_.Form(), pcAfterQuote, copy);
  }
}

void TPacketDispatcher::RecomputeComposites() {
  using namespace channel;
  for (int s = 0; s < kCompositeSlotCount; ++s) {
    const TCompositeCode& def = CompositeCodes[static_cast<size_t>(s)];
    if (!IsUsableLeg(def.LegA) || !IsUsableLeg(def.LegB)) continue;
    const int slot = kFirstCompositeIndex + s;
    TQuoteRecord& q = QuoteTable[static_cast<size_t>(slot)];
    const TQuoteRecord& a = QuoteTable[static_cast<size_t>(def.LegA)];
    const TQuoteRecord& b = QuoteTable[static_cast<size_t>(def.LegB)];
    auto& parser = *recomputeParser_;
    if (a.BidPrice1 != 0 && b.BidPrice1 != 0) q.BidPrice1 = EvalCompositePrice(parser, slot, a.BidPrice1, b.BidPrice1);
    if (a.AskPrice1 != 0 && b.AskPrice1 != 0) q.AskPrice1 = EvalCompositePrice(parser, slot, a.AskPrice1, b.AskPrice1);
    if (a.Last != 0 && b.Last != 0) q.Last = EvalCompositePrice(parser, slot, a.Last, b.Last);
    q.Volume = SaturateInt32(int64_t{a.Volume} + b.Volume);
    if (q.PrevClose == 0) q.PrevClose = q.Last;
    if (q.PrevSettle == 0) q.PrevSettle = q.Last;
    if (q.PrevSettle != q.PrevClose) q.PrevSettle = q.PrevClose;
    if (q.High == 0) q.High = q.Last;
    if (q.Low == 0) q.Low = q.Last;
    if (q.Settle == 0) q.Settle = q.Last;
  }
}

}  // namespace qerno::mainwin
