#pragma once
// The quote table image "AllPrices.dat", and the quote and depth files the server sends.
#include <array>
#include <filesystem>
#include <string_view>

#include "quotechannel/store/quote_records.h"

namespace qerno::channel {

using TQuoteTable = std::array<TQuoteRecord, kCodeSlots>;

// Replaces "AllPrices.dat" with the records 0..CodeCount-1 of QuoteTable; false when it
// could not be written (callers at shut-down ignore that).
bool SaveAllPrices();
// Reads "AllPrices.dat" into `table` (records placed by position) for work without a
// connection; nothing happens when the file is missing. Read into QuoteTable, its totals
// count the trading day the file was written in (volume_day.h).
void LoadAllPrices(TQuoteTable& table);
// Apply a received quote or depth file. With `compositeFlag` set the composite slots
// keep their computed values. A quote record's totals count the trading day of now.
void LoadQuoteFile(const std::filesystem::path& file, bool compositeFlag);
void LoadDepthFile(const std::filesystem::path& file, bool compositeFlag);
// The same for the bytes of such a file (its whole records).
void ApplyQuoteRecords(std::string_view bytes, bool compositeFlag);
void ApplyDepthRecords(std::string_view bytes, bool compositeFlag);
// Status 'X' in the records 0..CodeCount-1.
void MarkQuotesStale();

}  // namespace qerno::channel
