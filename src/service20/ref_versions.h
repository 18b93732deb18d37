#pragma once
// Which version of each reference file from the service the client already holds, so the
// login can ask only for newer ones. Kept in "Data\basever.dat".

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qerno::service {

#pragma pack(push, 1)
// One record of "Data\basever.dat".
struct TBaseVersionRecord {
  uint16_t Market;
  char Code[8];  // NUL-padded; a code of 8 bytes has no NUL
  uint16_t Kind;
  uint16_t Zero;
  int32_t Version;
};
#pragma pack(pop)
static_assert(sizeof(TBaseVersionRecord) == 18);
static_assert(offsetof(TBaseVersionRecord, Code) == 2);
static_assert(offsetof(TBaseVersionRecord, Kind) == 10);
static_assert(offsetof(TBaseVersionRecord, Zero) == 12);
static_assert(offsetof(TBaseVersionRecord, Version) == 14);

// Code texts are the bytes of the service's code field (GBK); only their first 8 bytes
// count, cut so that no double-byte character is split.
class TBaseLoader {
 public:
  // The code text under which a market's description file is versioned.
  static constexpr std::string_view kMarketFileCode = "FFFFFFFF";

  TBaseLoader() = default;
  explicit TBaseLoader(const std::filesystem::path& fileName);

  // Replaces the table with the records of the file. A missing file, or one whose size is
  // 0 or not a whole number of records, leaves the table empty.
  void Load(const std::filesystem::path& fileName);
  // Replaces the file with the table. Nothing is written for an empty table or a name
  // without a file part; false when that is why, or when the write failed.
  bool Save(const std::filesystem::path& fileName) const;

  // -1 when there is no entry.
  int32_t GetVersion(uint16_t market, std::string_view code, uint16_t kind) const;
  void SetVersion(uint16_t market, std::string_view code, int32_t version, uint16_t kind);

  size_t Count() const { return entries_.size(); }

 private:
  struct Entry {
    uint16_t market;
    uint16_t kind;
    std::string code;
    int32_t version;
  };
  static std::string MakeKey(uint16_t market, uint16_t kind, std::string_view code);

  std::vector<Entry> entries_;  // file order
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace qerno::service
