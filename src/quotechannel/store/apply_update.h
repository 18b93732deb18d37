#pragma once
// Live updates: one field of one code at a time, written into the code's quote
// and depth records together with the upkeep those records carry (last-trade
// volume and its split, open-interest change, open/high/low fills).

#include <cstdint>

#include "quotechannel/store/quote_records.h"

namespace qerno::channel {

// Writes one item into QuoteTable and DepthTable and stamps the depth record's
// UpdateTime. An item whose code index lies outside 0..10000 (the wire index is
// 16-bit) is dropped whole. A volume item notes its trading day (volume_day.h): one of
// a later day than the quote's total starts the count again, all of its total traded.
// GUI thread only.
void ApplyQuoteUpdate(const TQuoteUpdateItem& item);

// Where the code's last price lies between its best bid and ask: 1 nearer the
// ask, -1 nearer the bid, 0 midway (and for a code index outside 0..10000).
int TickDirection(int codeIndex);

// The stamp of the local clock now (seconds since 1900), as ApplyQuoteUpdate
// writes it; inside an UpdateStampBatch, the stamp taken when the batch began.
uint32_t UpdateTimeNow();

// The items of one datagram arrive in the same instant, so while an object of
// this class lives, ApplyQuoteUpdate stamps every item with the time read once
// when it was made instead of reading the local clock per item (that read costs
// several times the update itself). Batches nest; the outermost one's stamp
// holds. GUI thread only, like ApplyQuoteUpdate.
class UpdateStampBatch {
 public:
  UpdateStampBatch();
  ~UpdateStampBatch();
  UpdateStampBatch(const UpdateStampBatch&) = delete;
  UpdateStampBatch& operator=(const UpdateStampBatch&) = delete;
};

}  // namespace qerno::channel
