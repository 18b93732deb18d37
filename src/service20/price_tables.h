#pragma once
// The latest real-time state of every instrument of the 2.0 service: one price record and
// one settlement record per instrument, per market. The quote link's receive thread and the
// GUI thread both change and read these tables, so every operation holds the one lock and
// readers get copies: a reader never sees a record half written, and a resize never frees
// a table under a reader.

#include <cstddef>
#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "service20/market_code.h"
#include "service20/xml_tag.h"

namespace qerno::service {

#pragma pack(push, 1)
// The 12-byte real-time item of the quote links.
struct TRealItem {
  uint32_t CodeId;  // market in the low word, code index in the high word
  uint8_t Hour;
  uint8_t Minute;
  uint8_t Second;
  uint8_t FieldType;
  int32_t Value;
};

// One instrument's latest state; the record of the price pushes and of "AllPriceTable.dat".
// Prices are integers scaled by the instrument's price decimals.
struct TPriceRecord {
  uint32_t Time;  // seconds since 1900 of the last applied item
  uint16_t Market;
  uint16_t CodeIndex;
  uint8_t Status;  // trading status 0..8
  int32_t Open, High, Low, PrevClose, Last;
  uint32_t Volume;
  int32_t Amount, OpenInterest, Settlement, PrevSettlement;
  int32_t Bid1, BidVol1, Bid2, BidVol2, Bid3, BidVol3;
  int32_t Ask1, AskVol1, Ask2, AskVol2, Ask3, AskVol3;
  int32_t BuyVolume, SellVolume;
  uint16_t LastVolume;
  int16_t OpenInterestChange;
  int32_t PrevOpenInterest;
  int32_t Bid4, BidVol4, Bid5, BidVol5;
  int32_t Ask4, AskVol4, Ask5, AskVol5;
  uint8_t Reserved145[8];
  int32_t Value103;
  uint8_t Reserved157[4];
};

struct TSettlementRecord {
  uint16_t Market;
  char Code[9];  // NUL-padded
  int32_t Values[6];
};
#pragma pack(pop)
static_assert(sizeof(TRealItem) == 12);
static_assert(sizeof(TPriceRecord) == 161);
static_assert(offsetof(TPriceRecord, Open) == 9);
static_assert(offsetof(TPriceRecord, Volume) == 29);
static_assert(offsetof(TPriceRecord, Bid1) == 49);
static_assert(offsetof(TPriceRecord, Ask1) == 73);
static_assert(offsetof(TPriceRecord, BuyVolume) == 97);
static_assert(offsetof(TPriceRecord, LastVolume) == 105);
static_assert(offsetof(TPriceRecord, PrevOpenInterest) == 109);
static_assert(offsetof(TPriceRecord, Ask4) == 129);
static_assert(offsetof(TPriceRecord, Value103) == 153);
static_assert(sizeof(TSettlementRecord) == 35);

// Field types of TRealItem that this client applies (the others are carried but ignored).
enum TPriceFieldType : uint8_t {
  ftPrevClose = 4,
  ftOpen = 5,
  ftPrevSettlement = 6,
  ftHigh = 7,
  ftLow = 8,
  ftLast = 9,
  ftVolume = 10,
  ftOpenInterest = 11,
  ftStatus = 54,
  ftValue103 = 103,
};

// Whole 12-byte items of a byte run; a trailing partial item is dropped.
std::vector<TRealItem> DecodeRealItems(std::span<const uint8_t> bytes);
// Whole 161-byte records of a byte run; a trailing partial record is dropped.
std::vector<TPriceRecord> DecodePriceRecords(std::span<const uint8_t> bytes);
// Whole 35-byte records of a byte run; a trailing partial record is dropped.
std::vector<TSettlementRecord> DecodeSettlementRecords(std::span<const uint8_t> bytes);

// 1 when the last price is nearer the ask, -1 nearer the bid, 0 midway.
int BuyOrSell(const TPriceRecord& record);
// Applies one item to a record (the rules of the price fields); false when the field type
// is one the tables ignore.
bool ApplyItemTo(TPriceRecord& record, const TRealItem& item);

// Captions of the price fields, 0..200, from the INI file "PriceTitle.dat" section
// [Titles] ("n=caption", GBK like the program's other INI files): only keys 0..59, 62..92
// and 200 count; captions in UTF-8. A missing file gives empty captions.
inline constexpr size_t kPriceFieldCaptions = 201;
std::array<std::string, kPriceFieldCaptions> LoadPriceTitles(const std::filesystem::path& file);

class TQuotePrices {
 public:
  // Market description files are read below programDir.
  explicit TQuotePrices(TCodeHandler& codes, std::filesystem::path programDir = {});

  // Sizes the tables of one market (or every market for -1) from the code table: enabled
  // markets with codes get one record per code; existing price records keep their contents
  // and settlement records are zeroed. A market the code table does not hold is ignored.
  // For all markets the description files of markets 5, 6 and 50 are then read.
  void ResizeMarket(int market);

  // Reads a market's description file ("Data/M" + market + "/m" + market + "0000.dat",
  // the market as 4 hexadecimal digits, GBK text) into its tree. Nothing for a market the
  // code table does not hold, nor when the file is missing or empty; a file whose root tag
  // is not "root" leaves an empty tree.
  void LoadMarketFile(uint16_t market);
  // A copy of the market's tree; nullopt when none was made.
  std::optional<TXMLTag> MarketTree(uint16_t market) const;

  size_t MarketTables() const;
  size_t TableSize(uint16_t market) const;
  std::optional<TPriceRecord> GetPrice(int market, int codeIndex) const;
  std::optional<TPriceRecord> GetPriceById(uint32_t codeId) const {
    return GetPrice(CodeIdMarket(codeId), CodeIdIndex(codeId));
  }
  // The record after the item, or nullopt when the instrument has none.
  std::optional<TPriceRecord> ApplyItem(const TRealItem& item);
  // The same, and the record's time becomes the item's time (seconds since 1900).
  std::optional<TPriceRecord> ApplyItemAt(const TRealItem& item, uint32_t time);
  // Applies a batch of items under one hold of the lock, with no copies; times holds one
  // time (seconds since 1900) per item to stamp the records with, or is empty. Returns the
  // number of items whose instrument has a record.
  size_t ApplyItems(std::span<const TRealItem> items, std::span<const uint32_t> times = {});

  // A batch of changes made under one hold of the lock: readers see every record as it was
  // before the batch or as the batch left it, never half written. What runs inside must not
  // call the tables again (the lock is held).
  class TEditor {
   public:
    // The instrument's record, or nullptr.
    TPriceRecord* Find(uint32_t codeId) { return owner_.FindLocked(CodeIdMarket(codeId), CodeIdIndex(codeId)); }
    // ApplyItemTo, noting that live data arrived.
    bool Apply(TPriceRecord& record, const TRealItem& item) {
      const bool applied = ApplyItemTo(record, item);
      if (applied) owner_.receivedLive_ = true;
      return applied;
    }

   private:
    friend class TQuotePrices;
    explicit TEditor(TQuotePrices& owner) : owner_(owner) {}
    TQuotePrices& owner_;
  };
  template <typename Fn>
  void Edit(Fn&& fn) {
    std::lock_guard guard(lock_);
    TEditor editor(*this);
    fn(editor);
  }

  // Replaces whole records (the price pushes of the quote servers), each placed by its own
  // market and code index; records for instruments without one are skipped. Returns the
  // number placed.
  size_t ReplaceRecords(std::span<const TPriceRecord> records);
  // Stores a settlement record when it changed; the items that report the change (empty
  // when nothing changed or the instrument is unknown).
  std::vector<TRealItem> UpdateSettlement(const TSettlementRecord& record);

  // True once an item or record from a server was applied in this run.
  bool ReceivedLive() const;
  // Writes the tables to the file through a temporary file and a rename, so a failed or
  // cut write leaves the previous snapshot whole. Refuses (false, nothing written) until
  // live data arrived in this run: tables of zeros must not replace a good snapshot.
  bool SaveAll(const std::filesystem::path& file) const;
  // Reads a snapshot into the tables as they are sized: records beyond a table's size are
  // skipped. False when the file cannot be read or its header is short or inconsistent.
  bool LoadAll(const std::filesystem::path& file);

 private:
  void ResizeLocked(uint16_t market, const TMarketRecord57* record);
  // Inline: the editor finds a record for every item of a batch.
  TPriceRecord* FindLocked(int market, int codeIndex) {
    if (market < 0 || codeIndex < 0 || static_cast<size_t>(market) >= prices_.size()) return nullptr;
    auto& table = prices_[static_cast<size_t>(market)];
    if (static_cast<size_t>(codeIndex) >= table.size()) return nullptr;
    return &table[static_cast<size_t>(codeIndex)];
  }

  TCodeHandler& codes_;
  std::filesystem::path programDir_;
  mutable std::mutex xmlLock_;  // the trees
  std::vector<std::optional<TXMLTag>> trees_;
  mutable std::mutex lock_;
  std::vector<std::vector<TPriceRecord>> prices_;
  std::vector<std::vector<TSettlementRecord>> settlements_;
  bool receivedLive_ = false;
};

}  // namespace qerno::service
