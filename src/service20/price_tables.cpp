/*
 * Holds the current price and settlement records of the instruments, one table per market, and the
 * parsed description trees of some markets. ResizeMarket sizes the tables from the code table and
 * has to run first: items, records and saved files only fill places that exist. A live item is
 * either copied straight into its field or goes through a rule that also updates the fields
 * depending on it. Live data sets a flag without which SaveAll writes nothing. One lock guards the
 * tables and that flag, another the trees.
 */
#include "service20/price_tables.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/atomic_file.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "service20/sec1900_clock.h"

namespace qerno::service {
namespace {

// Far larger than any description file; a bigger one is not read.
constexpr size_t kMaxMarketFile = size_t{16} << 20;
// The markets whose description files the service sends.
constexpr uint16_t kDescribedMarkets[] = {5, 6, 50};

// Takes whole records only; bytes left over at the end are dropped, so 25 bytes of a 10-byte type
// would give two. The bytes are copied because the buffer need not be aligned for T.
template <typename T>
std::vector<T> DecodeWhole(std::span<const uint8_t> bytes) {
  std::vector<T> out(bytes.size() / sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

// Offsets of the field types that store the item's value as it stands.
constexpr int PlainFieldOffset(int type) {
  // Every field named here must be four bytes wide, because ApplyToRecord copies exactly four. -1
  // marks a type that has a rule of its own or is unknown.
  switch (type) {
    case 4: return offsetof(TPriceRecord, PrevClose);
    case 5: return offsetof(TPriceRecord, Open);
    case 6: return offsetof(TPriceRecord, PrevSettlement);
    case 7: return offsetof(TPriceRecord, High);
    case 8: return offsetof(TPriceRecord, Low);
    case 12: return offsetof(TPriceRecord, Amount);
    case 13: return offsetof(TPriceRecord, Settlement);
    case 14: return offsetof(TPriceRecord, Bid1);
    case 15: return offsetof(TPriceRecord, BidVol1);
    case 16: return offsetof(TPriceRecord, Ask1);
    case 17: return offsetof(TPriceRecord, AskVol1);
    case 18: return offsetof(TPriceRecord, Bid2);
    case 19: return offsetof(TPriceRecord, BidVol2);
    case 20: return offsetof(TPriceRecord, Ask2);
    case 21: return offsetof(TPriceRecord, AskVol2);
    case 22: return offsetof(TPriceRecord, Bid3);
    case 23: return offsetof(TPriceRecord, BidVol3);
    case 24: return offsetof(TPriceRecord, Ask3);
    case 25: return offsetof(TPriceRecord, AskVol3);
    case 26: return offsetof(TPriceRecord, Bid4);
    case 27: return offsetof(TPriceRecord, BidVol4);
    case 28: return offsetof(TPriceRecord, Ask4);
    case 29: return offsetof(TPriceRecord, AskVol4);
    case 30: return offsetof(TPriceRecord, Bid5);
    case 31: return offsetof(TPriceRecord, BidVol5);
    case 32: return offsetof(TPriceRecord, Ask5);
    case 33: return offsetof(TPriceRecord, AskVol5);
    case 46: return offsetof(TPriceRecord, BuyVolume);
    case 47: return offsetof(TPriceRecord, SellVolume);
    case 48: return offsetof(TPriceRecord, PrevOpenInterest);
    default: return -1;
  }
}

// The same as a table: a live item looks its field type up without a chain of compares.
constexpr std::array<int16_t, 256> kPlainFieldOffsets = [] {
  std::array<int16_t, 256> offsets{};
  for (int type = 0; type < 256; ++type) offsets[static_cast<size_t>(type)] = static_cast<int16_t>(PlainFieldOffset(type));
  return offsets;
}();

// Live prices move at random: the choices they drive are selections of values, not jumps
// that a processor would mispredict (the compiler turns a plain conditional back into one).
template <typename T>
constexpr T Pick(bool pick, T value, T otherwise) {
  using U = std::make_unsigned_t<T>;
  // All ones when pick is true, else zero. With all ones, otherwise ^ (value ^ otherwise) leaves
  // value; with zero, otherwise stays. Both arguments are evaluated in either case.
  const U mask = U{0} - static_cast<U>(pick);
  return static_cast<T>(static_cast<U>(otherwise) ^ ((static_cast<U>(value) ^ static_cast<U>(otherwise)) & mask));
}

// BuyOrSell, inline and without a jump.
int SideOf(const TPriceRecord& r) {
  // The distances are taken in 64 bits, since the difference of two int32_t prices may not fit in
  // 32. With bid 100, ask 104 and last 103, a is 1 and b is 3, so the result is 1, the buying
  // side; last 101 gives -1 and last 102 gives 0.
  const int64_t a = int64_t{r.Ask1} - r.Last;
  const int64_t b = int64_t{r.Last} - r.Bid1;
  return static_cast<int>(a < b) - static_cast<int>(a > b);
}

// The first price also fills the reference prices that are still zero. A missing previous
// settlement is taken from the previous close, or both are set to this price when neither is
// known.
void ApplyLast(TPriceRecord& r, int32_t v) {
  if (r.PrevSettlement == 0) {
    if (r.PrevClose != 0) {
      r.PrevSettlement = r.PrevClose;
    } else {
      r.PrevSettlement = v;
      r.PrevClose = v;
    }
  }
  r.Last = v;
  // Zero means not set yet, here and for Low. On an empty record the prices 50, 48 and 52 leave
  // Open 50, High 52 and Low 48.
  if (r.Open == 0) r.Open = v;
  const int32_t high = r.High;
  r.High = Pick(v > high, v, high);
  const int32_t low = r.Low;
  // Without the test for zero, a positive price could never replace the initial Low. The single |
  // evaluates both sides and so adds no jump.
  r.Low = Pick((low == 0) | (v < low), v, low);
}

// v is the day's running total, not the size of one trade; the trade is its growth over the stored
// total. From 100 to 107 LastVolume becomes 7.
void ApplyVolume(TPriceRecord& r, uint32_t v) {
  const uint32_t w = r.Volume;
  if (v == 0) {
    r.LastVolume = 0;
  } else if (v > w) {
    r.LastVolume = static_cast<uint16_t>(v - w);
  }
  // A repeated total changes nothing further, so the same trade is not added to a side twice.
  if (v == w) return;
  // A smaller total is no trade: it is stored as the new base and the sides get nothing.
  if (v < w) {
    r.LastVolume = 0;
  } else {
    // Unsigned sums: the counters wrap as the servers' do, never as undefined behaviour.
    const uint32_t last = r.LastVolume;
    // Packed fields: by value, never by reference.
    auto add = [](int32_t field, uint32_t n) {
      return static_cast<int32_t>(static_cast<uint32_t>(field) + n);
    };
    // The side the last price leans to gets it all, or each side half.
    const int side = SideOf(r);
    // SideOf reads the last price, bid and ask as they stand now, so price items of a trade have
    // to be applied before its volume. A volume of 7 with the price in the middle adds 3 to each
    // side, as the halves are rounded down.
    r.BuyVolume = add(r.BuyVolume, Pick<uint32_t>(side > 0, last, Pick<uint32_t>(side == 0, last / 2, 0)));
    r.SellVolume = add(r.SellVolume, Pick<uint32_t>(side < 0, last, Pick<uint32_t>(side == 0, last / 2, 0)));
  }
  r.Volume = v;
  // A total of zero starts the count afresh, so the two sides are cleared along with it.
  if (v == 0) {
    r.BuyVolume = 0;
    r.SellVolume = 0;
  }
}

void ApplyOpenInterest(TPriceRecord& r, int32_t v) {
  // A zero on a large open interest is a gap in the feed, not a closed market.
  if (v == 0 && r.OpenInterest > 1000) return;
  // The change is measured against the value stored until now, so it must be computed before that
  // is overwritten: from 5000 to 4990 gives -10. The subtraction is unsigned because it cannot
  // overflow there.
  r.OpenInterestChange = static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<uint32_t>(v) - static_cast<uint32_t>(r.OpenInterest)));
  r.OpenInterest = v;
}

}  // namespace

std::vector<TRealItem> DecodeRealItems(std::span<const uint8_t> bytes) {
  return DecodeWhole<TRealItem>(bytes);
}

std::vector<TPriceRecord> DecodePriceRecords(std::span<const uint8_t> bytes) {
  return DecodeWhole<TPriceRecord>(bytes);
}

std::vector<TSettlementRecord> DecodeSettlementRecords(std::span<const uint8_t> bytes) {
  return DecodeWhole<TSettlementRecord>(bytes);
}

int BuyOrSell(const TPriceRecord& r) { return SideOf(r); }

namespace {

// ApplyItemTo, inline for the batches.
inline bool ApplyToRecord(TPriceRecord& record, const TRealItem& item) {
  const int offset = kPlainFieldOffsets[item.FieldType];
  if (offset >= 0) {
    // Copied as bytes because fields of the packed record may be unaligned.
    std::memcpy(reinterpret_cast<uint8_t*>(&record) + offset, &item.Value, 4);
    return true;
  }
  switch (item.FieldType) {
    case ftLast: ApplyLast(record, item.Value); return true;
    case ftVolume: ApplyVolume(record, static_cast<uint32_t>(item.Value)); return true;
    case ftOpenInterest: ApplyOpenInterest(record, item.Value); return true;
    case ftStatus: record.Status = static_cast<uint8_t>(item.Value); return true;
    case ftValue103: record.Value103 = item.Value; return true;
    // An unknown type leaves the record untouched, and the false keeps it from counting as live
    // data.
    default: return false;
  }
}

}  // namespace

bool ApplyItemTo(TPriceRecord& record, const TRealItem& item) { return ApplyToRecord(record, item); }

// Reads lines of the form number=caption into the slot of that number. Slots without a line stay
// empty, and of two lines with the same number the later one wins.
std::array<std::string, kPriceFieldCaptions> LoadPriceTitles(const std::filesystem::path& file) {
  std::array<std::string, kPriceFieldCaptions> captions;
  const platform::IniFile ini(file);
  for (const std::string& line : ini.ReadSectionValues("Titles")) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string_view key(line.data(), equals);
    int n = -1;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), n);
    // The whole key has to be a number: "12a" stops the conversion early and is skipped, as is an
    // empty key.
    if (key.empty() || error != std::errc() || end != key.data() + key.size()) continue;
    // Only these numbers are taken; the check also keeps the index below inside the array.
    if ((n >= 0 && n <= 59) || (n >= 62 && n <= 92) || n == 200) {
      captions[static_cast<size_t>(n)] = line.substr(equals + 1);
    }
  }
  return captions;
}

// Only the trees are sized here. The price tables stay empty, and every lookup in them fails,
// until ResizeMarket has run.
TQuotePrices::TQuotePrices(TCodeHandler& codes, std::filesystem::path programDir)
    : codes_(codes), programDir_(std::move(programDir)) {
  trees_.resize(codes_.MarketCount());
}

void TQuotePrices::LoadMarketFile(uint16_t market) {
  // The market is checked before anything is made for it, and the trees grow to hold it:
  // the code table may have grown since they were sized.
  if (!codes_.GetMarket(market)) return;
  std::lock_guard guard(xmlLock_);
  if (trees_.size() <= market) trees_.resize(market + 1u);
  auto& tree = trees_[market];
  // Made before the file is read, so a market whose file is absent still has an empty tree. An
  // earlier tree is kept when the file cannot be read or is empty.
  if (!tree) tree.emplace();
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(market));
  // The market goes into the path in four hex digits: market 50 is read from
  // Data/M0032/m00320000.dat.
  const auto file = programDir_ / "Data" / (std::string("M") + hex) / (std::string("m") + hex + "0000.dat");
  const auto bytes = platform::ReadWholeFile(file, kMaxMarketFile);
  if (!bytes || bytes->empty()) return;
  tree->LoadFromXML(platform::GbkToUtf8(*bytes));
  // A document with any other root element is not a description file, and nothing of it is kept.
  if (tree->name != "root") tree->Clear();
}

std::optional<TXMLTag> TQuotePrices::MarketTree(uint16_t market) const {
  std::lock_guard guard(xmlLock_);
  if (market >= trees_.size()) return std::nullopt;
  // Hands out a copy, which the caller can read after the lock is gone; nullopt when no tree was
  // made for the market.
  return trees_[market];
}

// The caller holds lock_. Records that still fit keep their prices, new ones start at zero and
// surplus ones are cut off. A code count of zero leaves the existing table as it is.
void TQuotePrices::ResizeLocked(uint16_t market, const TMarketRecord57* record) {
  if (market >= prices_.size()) {
    prices_.resize(market + 1u);
    settlements_.resize(market + 1u);
  }
  const size_t n = record ? record->CodeCount : 0;
  if (n == 0) return;
  auto& table = prices_[market];
  table.resize(n, TPriceRecord{});
  for (size_t j = 0; j < n; ++j) {
    table[j].Market = market;
    table[j].CodeIndex = static_cast<uint16_t>(j);
  }
  // Both tables always get the same length, so an index valid for one is valid for the other;
  // UpdateSettlement relies on this. Settlements are cleared even when the size did not change.
  settlements_[market].assign(n, TSettlementRecord{});
}

// A negative market means all markets, and only then are the description files loaded as well.
void TQuotePrices::ResizeMarket(int market) {
  // The code table is read before the lock: it has its own, and the two are never held
  // together.
  if (market < 0) {
    const uint16_t count = codes_.MarketCount();
    std::vector<std::optional<TMarketRecord57>> records(count);
    for (uint16_t i = 0; i < count; ++i) records[i] = codes_.GetMarket(i);
    {
      std::lock_guard guard(lock_);
      // Markets without a record get an empty table too, so that every market number below the
      // count has its place.
      if (prices_.size() < count) {
        prices_.resize(count);
        settlements_.resize(count);
      }
      for (uint16_t i = 0; i < count; ++i) {
        if (records[i]) ResizeLocked(i, &*records[i]);
      }
    }
    // Runs after the block above has released lock_, because LoadMarketFile asks the code table,
    // takes the other lock and reads from disk.
    for (const uint16_t market : kDescribedMarkets) {
      if (market < count && records[market]) LoadMarketFile(market);
    }
    return;
  }
  // A larger number would be cut to 16 bits and hit another market: 65541 would become 5.
  if (market > 0xFFFF) return;
  const auto record = codes_.GetMarket(static_cast<uint16_t>(market));
  if (!record) return;
  std::lock_guard guard(lock_);
  ResizeLocked(static_cast<uint16_t>(market), &*record);
}

size_t TQuotePrices::MarketTables() const {
  std::lock_guard guard(lock_);
  return prices_.size();
}

size_t TQuotePrices::TableSize(uint16_t market) const {
  std::lock_guard guard(lock_);
  return market < prices_.size() ? prices_[market].size() : 0;
}

std::optional<TPriceRecord> TQuotePrices::GetPrice(int market, int codeIndex) const {
  std::lock_guard guard(lock_);
  // The cast only reaches the one lookup shared with the writers; the record is read and copied
  // out under the lock.
  const TPriceRecord* r = const_cast<TQuotePrices*>(this)->FindLocked(market, codeIndex);
  if (!r) return std::nullopt;
  return *r;
}

// Returns a copy of the record after the item, also when the item's type was unknown; nullopt
// means only that the instrument has no record.
std::optional<TPriceRecord> TQuotePrices::ApplyItem(const TRealItem& item) {
  std::lock_guard guard(lock_);
  TPriceRecord* r = FindLocked(CodeIdMarket(item.CodeId), CodeIdIndex(item.CodeId));
  if (!r) return std::nullopt;
  if (ApplyItemTo(*r, item)) receivedLive_ = true;
  return *r;
}

std::optional<TPriceRecord> TQuotePrices::ApplyItemAt(const TRealItem& item, uint32_t time) {
  std::lock_guard guard(lock_);
  TPriceRecord* r = FindLocked(CodeIdMarket(item.CodeId), CodeIdIndex(item.CodeId));
  if (!r) return std::nullopt;
  if (ApplyItemTo(*r, item)) receivedLive_ = true;
  // The time is set even when the type was unknown, unlike the live flag.
  r->Time = time;
  return *r;
}

// Applies a batch under one lock, which also keeps the record pointers valid throughout. Empty
// times leave the records' times alone; otherwise the shorter span decides, so 5 items with 3
// times apply 3. The result counts the items whose record was found, whatever their type.
size_t TQuotePrices::ApplyItems(std::span<const TRealItem> items, std::span<const uint32_t> times) {
  const bool timed = !times.empty();
  const size_t count = timed ? std::min(items.size(), times.size()) : items.size();
  size_t found = 0;
  bool applied = false;
  std::lock_guard guard(lock_);
  // The markets' tables in locals: the writes into the records could otherwise be taken to
  // move them, and they would be read again at every item.
  std::vector<TPriceRecord>* const tables = prices_.data();
  const size_t markets = prices_.size();
  auto find = [tables, markets](const TRealItem& item) -> TPriceRecord* {
    const size_t market = CodeIdMarket(item.CodeId);
    const size_t index = CodeIdIndex(item.CodeId);
    if (market >= markets) return nullptr;
    std::vector<TPriceRecord>& table = tables[market];
    return index < table.size() ? table.data() + index : nullptr;
  };
  TPriceRecord* record = count > 0 ? find(items[0]) : nullptr;
  for (size_t i = 0; i < count; ++i) {
    // Ticks come for instruments at random: the next one's record is looked up and fetched
    // while this one is applied.
    TPriceRecord* next = i + 1 < count ? find(items[i + 1]) : nullptr;
    if (next != nullptr) {
      __builtin_prefetch(next, 1);
      // A record may reach into a second cache line, so its last byte is fetched as well.
      __builtin_prefetch(reinterpret_cast<const char*>(next) + sizeof(TPriceRecord) - 1, 1);
    }
    if (record != nullptr) {
      applied |= ApplyToRecord(*record, items[i]);
      if (timed) record->Time = times[i];
      ++found;
    }
    // Only a pointer was looked up ahead, so several items in a row for one instrument still build
    // on each other in order.
    record = next;
  }
  if (applied) receivedLive_ = true;
  return found;
}

// Overwrites whole records with none of the rules for single items; those without a place are
// skipped and not counted.
size_t TQuotePrices::ReplaceRecords(std::span<const TPriceRecord> records) {
  std::lock_guard guard(lock_);
  size_t placed = 0;
  for (const TPriceRecord& record : records) {
    TPriceRecord* r = FindLocked(record.Market, record.CodeIndex);
    if (!r) continue;
    *r = record;
    ++placed;
  }
  if (placed) receivedLive_ = true;
  return placed;
}

std::vector<TRealItem> TQuotePrices::UpdateSettlement(const TSettlementRecord& record) {
  // A code that fills its field has no terminating zero, so the length is bounded by the field.
  const std::string_view code(record.Code, strnlen(record.Code, sizeof record.Code));
  // Asked before lock_ is taken, since the code table has a lock of its own.
  const auto found = codes_.FindCode(record.Market, code);
  if (!found) return {};
  std::lock_guard guard(lock_);
  const TPriceRecord* price = FindLocked(record.Market, found->CodeIndex);
  if (!price) return {};
  TSettlementRecord& stored = settlements_[record.Market][found->CodeIndex];
  // Compares the whole record byte by byte; a repeat yields no items, so callers see only changes.
  if (std::memcmp(&stored, &record, sizeof record) == 0) return {};
  stored = record;
  TRealItem base{};
  base.CodeId = MakeCodeId(record.Market, found->CodeIndex);
  // The items carry the time of the instrument's price record, whose own fields are not changed
  // here.
  Sec1900ToHMS(price->Time, base.Hour, base.Minute, base.Second);
  // Types 86, 88 and 90 carry the values at offsets 15, 23 and 31; 85, 87 and 89 carry
  // those at 11, 19 and 27, so that no value of the record is lost on the way.
  static constexpr struct { uint8_t type; int value; } kItems[] = {
      {86, 1}, {85, 0}, {88, 3}, {87, 2}, {90, 5}, {89, 4}};
  std::vector<TRealItem> items;
  for (const auto& k : kItems) {
    TRealItem item = base;
    item.FieldType = k.type;
    item.Value = record.Values[k.value];
    items.push_back(item);
  }
  return items;
}

bool TQuotePrices::ReceivedLive() const {
  std::lock_guard guard(lock_);
  return receivedLive_;
}

bool TQuotePrices::SaveAll(const std::filesystem::path& file) const {
  std::string bytes;
  {
    std::lock_guard guard(lock_);
    // Without live data the file is left alone, so an earlier one is not replaced by empty or
    // merely loaded prices.
    if (!receivedLive_) return false;
    const size_t n = std::min<size_t>(prices_.size(), 0xFFFF);
    auto put16 = [&bytes](size_t v) {
      bytes.push_back(static_cast<char>(v & 0xFF));
      bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    // The file is the number of markets, one record count for each and then the records in the
    // same order, with all numbers in 16 bits. Two markets of 3 and 1 records make a header of 6
    // bytes followed by 4 records.
    put16(n);
    for (size_t i = 0; i < n; ++i) put16(std::min<size_t>(prices_[i].size(), 0xFFFF));
    for (size_t i = 0; i < n; ++i) {
      const size_t count = std::min<size_t>(prices_[i].size(), 0xFFFF);
      bytes.append(reinterpret_cast<const char*>(prices_[i].data()), count * sizeof(TPriceRecord));
    }
  }
  // Written after the lock is released, so that the disk does not hold up incoming prices.
  return platform::WriteFileAtomic(file, bytes);
}

// Fills the tables at their present size and neither grows them nor sets the live flag. False
// means an unreadable file or an incomplete header; a file short of records still returns true.
bool TQuotePrices::LoadAll(const std::filesystem::path& file) {
  const auto whole = platform::ReadWholeFile(file);
  if (!whole) return false;
  const std::string& bytes = *whole;
  auto u16 = [&bytes](size_t at) {
    return static_cast<size_t>(static_cast<uint8_t>(bytes[at]) |
                               (static_cast<uint8_t>(bytes[at + 1]) << 8));
  };
  if (bytes.size() < 2) return false;
  const size_t n = u16(0);
  if (bytes.size() < 2 + 2 * n) return false;
  std::lock_guard guard(lock_);
  size_t at = 2 + 2 * n;
  for (size_t k = 0; k < n; ++k) {
    const size_t count = u16(2 + 2 * k);
    if (k < prices_.size()) {
      const size_t fit = std::min(count, prices_[k].size());
      // A short file fills what it holds, whole records only.
      const size_t present = at < bytes.size() ? (bytes.size() - at) / sizeof(TPriceRecord) : 0;
      // The smallest of three limits counts: with 100 records announced, room for 80 and 60 left
      // in the file, 60 are taken.
      const size_t take = std::min(fit, present);
      if (take) std::memcpy(prices_[k].data(), bytes.data() + at, take * sizeof(TPriceRecord));
      // A record belongs where it is stored, whatever numbers the file gave it.
      for (size_t j = 0; j < take; ++j) {
        prices_[k][j].Market = static_cast<uint16_t>(k);
        prices_[k][j].CodeIndex = static_cast<uint16_t>(j);
      }
    }
    // Moves on by the announced count, not by what was taken, or the next market would start at
    // the wrong record. Past the end of the file, present is 0 for the markets that remain.
    at += count * sizeof(TPriceRecord);
  }
  return true;
}

}  // namespace qerno::service
