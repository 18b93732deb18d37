/*
 * Gives the header's extern market-data tables their single definition, one slot per code index 0
 * to 10,000, plus the instrument count and stale flag.
 */
#include "quotechannel/store/quote_records.h"

namespace qerno::channel {

// Static storage: zero-filled before anything runs.
std::array<TCodeEntry, kCodeSlots> CodeTable{};
int32_t CodeCount = 0;
std::array<TQuoteRecord, kCodeSlots> QuoteTable{};
bool QuotesStale = false;
std::array<TDepthRecord, kCodeSlots> DepthTable{};
std::array<uint32_t, kCodeSlots> QuoteListTicks{};
std::array<uint32_t, kCodeSlots> DepthListTicks{};

}  // namespace qerno::channel
