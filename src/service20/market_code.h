#pragma once
// The code table of all markets of the 2.0 service ("CodeTableV2.dat"): markets by number,
// instruments by code index within their market, and packed code ids.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "service20/code_kind.h"

namespace qerno::service {

#pragma pack(push, 1)
struct TMarketRecord57 {
  uint16_t Market;
  char Name[17];  // GBK
  uint8_t Carried19;
  uint8_t Carried20;
  uint16_t Carried21;
  uint16_t Carried23;
  uint16_t Carried25;
  uint16_t CodeCount;
  uint32_t ChangeCount;  // the market's code-table version, sent at every quote-server login
  uint32_t CodeOffset;   // file offset of the market's code records
  uint8_t Carried37[20];
};

struct TCodeRecord42 {
  uint16_t Market;
  uint16_t CodeIndex;
  char Name[17];  // GBK
  uint8_t Carried21[9];
  char Code[9];  // instrument code text
  uint8_t Carried39[3];
};
#pragma pack(pop)
static_assert(sizeof(TMarketRecord57) == 57);
static_assert(offsetof(TMarketRecord57, Name) == 2);
static_assert(offsetof(TMarketRecord57, Carried19) == 19);
static_assert(offsetof(TMarketRecord57, Carried21) == 21);
static_assert(offsetof(TMarketRecord57, CodeCount) == 27);
static_assert(offsetof(TMarketRecord57, ChangeCount) == 29);
static_assert(offsetof(TMarketRecord57, CodeOffset) == 33);
static_assert(offsetof(TMarketRecord57, Carried37) == 37);
static_assert(sizeof(TCodeRecord42) == 42);
static_assert(offsetof(TCodeRecord42, CodeIndex) == 2);
static_assert(offsetof(TCodeRecord42, Name) == 4);
static_assert(offsetof(TCodeRecord42, Carried21) == 21);
static_assert(offsetof(TCodeRecord42, Code) == 30);
static_assert(offsetof(TCodeRecord42, Carried39) == 39);

inline constexpr size_t kCodeTableHeaderSize = 6;
inline constexpr uint32_t kInvalidCodeId = 0xFFFFFFFF;
inline constexpr char kCodeTableFileName[] = "CodeTableV2.dat";
inline constexpr char kCodeKindFileName[] = "CodeKind.dat";
inline constexpr char kCodeTableLoadError[] = "加载代码表失败,您的代码表文件有误!";
inline constexpr char kCodeTableSaveError[] = "保存代码失败:";

// Market number in the low word, code index in the high word.
constexpr uint32_t MakeCodeId(uint16_t market, uint16_t codeIndex) {
  return (static_cast<uint32_t>(codeIndex) << 16) | market;
}
constexpr uint16_t CodeIdMarket(uint32_t id) { return static_cast<uint16_t>(id & 0xFFFF); }
constexpr uint16_t CodeIdIndex(uint32_t id) { return static_cast<uint16_t>(id >> 16); }

// Exactly 8 hexadecimal digits (market, then code index); anything else kInvalidCodeId.
uint32_t CodeIdFromHex(std::string_view text);
// Market as 4 upper-case hexadecimal digits, then the code index as 4.
std::string CodeIdToHex(uint32_t id);

// A damaged code table, or a table that could not be saved; what() is the message shown.
class TCodeTableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The session's network threads replace markets while the GUI thread looks codes up, so
// every method takes the handler's lock and look-ups return copies.
class TCodeHandler {
 public:
  // An empty name means CodeTableV2.dat in the program folder. A damaged file leaves an
  // empty table with version 0, so that the service sends the table again.
  explicit TCodeHandler(const std::filesystem::path& fileName = {}, bool changeLog = false);

  // Replaces the table with an image of the file. False, table unchanged, for an image
  // shorter than its header. Throws TCodeTableError (kCodeTableLoadError) when the image
  // names markets or codes beyond its end; the table is then empty with version 0.
  bool LoadFromBuffer(std::span<const uint8_t> image);
  // Replaces the file (the handler's own, or fileName) with the table under the given
  // version. Throws TCodeTableError (kCodeTableSaveError + the reason) on failure.
  void SaveToFile(uint32_t version, const std::filesystem::path& fileName = {});

  // The market's record with its Market field set to the slot; none for a number not
  // below the count or a market not enabled.
  std::optional<TMarketRecord57> GetMarket(uint16_t market);
  std::optional<TCodeRecord42> GetCode(uint16_t market, uint16_t codeIndex);
  std::optional<TCodeRecord42> GetCodeById(uint32_t id) {
    return GetCode(CodeIdMarket(id), CodeIdIndex(id));
  }
  // The first code record of an enabled market whose code text equals code exactly.
  std::optional<TCodeRecord42> FindCode(uint16_t market, std::string_view code) const;

  uint16_t MarketCount() const;
  bool IsMarketEnabled(uint16_t market) const;
  // Market numbers as 4 hexadecimal digits separated by ",".
  void SetViewList(std::string_view viewList);
  std::string ViewList() const;

  // Adds 1 to the market's change counter; false for a market not below the count.
  bool IncMarketChangeCount(uint16_t market);
  // Sets one market from the service, growing the table when the market is new. 0, or -1
  // when fewer code records than the record's count are given or the market number
  // cannot be held. Nothing is saved.
  int SetMarketCodes(const TMarketRecord57& record, std::span<const TCodeRecord42> codes);
  // Updates an existing, enabled market; when its code records changed the table is saved
  // with version + 1 and the result is true.
  bool UpdateMarketCodes(const TMarketRecord57& record, std::span<const TCodeRecord42> codes);

  // A changed code record from the service, for a code the table holds (as GetCode finds
  // it): copied, and the market's change counter raised. True when the record differed.
  bool ApplyCodeRecord(const TCodeRecord42& record);
  // A changed market record from the service, for a market GetMarket finds: its name and
  // the fields at offsets 19..26 and 29 are taken; the code count and offset stay. True
  // when the market exists.
  bool ApplyMarketRecord(const TMarketRecord57& record);

  uint32_t Version() const;
  bool Dirty() const;
  size_t TotalCodes() const;
  const std::filesystem::path& FileName() const { return fileName_; }
  bool ChangeLog() const { return changeLog_; }
  TKindInMarket& Kinds() { return kinds_; }

  bool ShowTraditional() const;
  void SetShowTraditional(bool on);

 private:
  struct Market {
    TMarketRecord57 record{};
    std::vector<TCodeRecord42> codes;
    bool converted = false;
  };

  bool EnabledLocked(uint16_t market) const;
  void ToBig5Locked(Market& market);
  void LoadLocked(std::span<const uint8_t> image);
  void SaveLocked(uint32_t version, const std::filesystem::path& fileName);

  mutable std::mutex lock_;
  uint32_t version_ = 0;
  std::filesystem::path fileName_;
  bool changeLog_ = false;
  bool dirty_ = false;
  std::vector<Market> markets_;
  std::unordered_set<uint16_t> viewList_;
  std::string viewText_;
  bool showTraditional_ = false;
  TKindInMarket kinds_;
};

}  // namespace qerno::service
