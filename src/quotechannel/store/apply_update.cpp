#include "quotechannel/store/apply_update.h"


#include "platform/clock.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::channel {
namespace {

int TickDirectionOf(const TQuoteRecord& q) {
  const int64_t towardBid = int64_t{q.Last} - q.BidPrice1;
  const int64_t towardAsk = int64_t{q.AskPrice1} - q.Last;
  return towardBid > towardAsk ? 1 : towardBid == towardAsk ? 0 : -1;
}

void ApplyVolume(TQuoteRecord& q, int32_t v) {
  const int32_t old = q.Volume;
  if (v == old) return;
  const int64_t increase = int64_t{v} - old;
  // The record keeps only the low 16 bits of the increase ...
  q.LastVolume = static_cast<uint16_t>(increase);
  if (increase < 0) {
    q.LastVolume = 0;
  } else {
    // ... but the directional totals get all of it, so a jump above 65,535 lots
    // is not lost from them.
    switch (TickDirectionOf(q)) {
      case 1:
        q.InnerVolume = SaturateInt32(q.InnerVolume + increase);
        break;
      case -1:
        q.OuterVolume = SaturateInt32(q.OuterVolume + increase);
        break;
      default:
        q.InnerVolume = SaturateInt32(q.InnerVolume + increase / 2);
        q.OuterVolume = SaturateInt32(q.OuterVolume + increase / 2);
        break;
    }
  }
  q.Volume = v;
  if (v == 0) {
    q.InnerVolume = 0;
    q.OuterVolume = 0;
  }
}

void ApplyLast(TQuoteRecord& q, int32_t v, uint8_t kind) {
  if (q.PrevSettle == 0) {
    if (q.PrevClose != 0) {
      q.PrevSettle = q.PrevClose;
    } else {
      q.PrevSettle = v;
      q.PrevClose = v;
    }
  }
  q.Last = v;
  if (q.Open == 0) q.Open = v;
  if (q.PrevSettle == 0) q.PrevSettle = v;
  // Kinds up to 10 get their high and low extremes from the server's own items.
  if (v > q.High && kind > 10) q.High = v;
  if (q.Low == 0) {
    q.Low = v;
  } else if (v < q.Low && kind > 10) {
    q.Low = v;
  }
}

int batchDepth = 0;
uint32_t batchStamp = 0;

uint32_t ReadClockStamp() {
  const platform::LocalDateTime now = platform::LocalNow();
  return UpdateTimeOf(now.year, now.month, now.day, now.hour, now.minute, now.second);
}

}  // namespace

UpdateStampBatch::UpdateStampBatch() {
  if (batchDepth++ == 0) batchStamp = ReadClockStamp();
}

UpdateStampBatch::~UpdateStampBatch() { --batchDepth; }

uint32_t UpdateTimeNow() { return batchDepth > 0 ? batchStamp : ReadClockStamp(); }

int TickDirection(int codeIndex) {
  if (!IsValidCodeIndex(codeIndex)) return 0;
  return TickDirectionOf(QuoteTable[codeIndex]);
}

void ApplyQuoteUpdate(const TQuoteUpdateItem& item) {
  const int codeIndex = item.CodeIndex;
  if (!IsValidCodeIndex(codeIndex)) return;
  TQuoteRecord& q = QuoteTable[codeIndex];
  TDepthRecord& d = DepthTable[codeIndex];
  const TCodeEntry& e = CodeTable[codeIndex];
  const int32_t v = item.Value;

  d.UpdateTime = UpdateTimeNow();

  const int f = item.FieldId;
  switch (f) {
    case kFieldPrevClose:
      // An unset or non-positive previous close is never replaced by an update.
      if (q.PrevClose > 0) {
        q.PrevClose = v;
        if (e.Kind >= 10 && CurrentTradeMinute < e.CloseMinute) q.PrevSettle = q.PrevClose;
      }
      break;
    case kFieldHigh:
      if (v > 0) q.High = v;
      break;
    case kFieldVolume:
      ApplyVolume(q, v);
      break;
    case kFieldOpenInterest:
      // A zero from the server after a real open interest is a glitch, not a reset.
      if (v == 0 && q.OpenInterest > 1000) break;
      q.LastOIChange = static_cast<int16_t>(static_cast<uint16_t>(int64_t{v} - q.OpenInterest));
      q.OpenInterest = v;
      break;
    case kFieldLast:
      ApplyLast(q, v, e.Kind);
      break;
    case kFieldRefPrice:
      d.RefPrice = v;
      break;
    default:
      if (IsDepthField(f)) {
        WriteDepthField(d, f, v);
      } else if ((f >= kFieldOpen && f <= kFieldOuterVolume) || f == kFieldPrevOpenInterest) {
        WriteQuoteField(q, f, v);  // 1, 4..16, 18, 21..24, 35
      }
      break;
  }
}

}  // namespace qerno::channel
