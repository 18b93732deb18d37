#pragma once
// The kinds of instruments of every market ("CodeKind.dat"), and the simplified <->
// traditional conversion of the names of the code tables.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::service {

#pragma pack(push, 1)
struct TKindRecord88 {
  uint8_t Carried0[3];
  uint32_t Value;  // in the first kind record of market 0: the file's version
  char Name[81];   // GBK
};
#pragma pack(pop)
static_assert(sizeof(TKindRecord88) == 88);
static_assert(offsetof(TKindRecord88, Value) == 3);
static_assert(offsetof(TKindRecord88, Name) == 7);

inline constexpr size_t kKindHeaderSize = 6;
inline constexpr size_t kKindEntrySize = 3;

// A GBK name in Big5 and back, for the traditional display of the code tables. The code
// tables call nothing else for it.
std::string NameToBig5(std::string_view gbk);
std::string NameToGbk(std::string_view big5);
// Converts a NUL-padded name field in place; the result is cut to fit and NUL-padded.
void ConvertNameField(char* field, size_t width, bool toBig5);

// The session replaces the table from its network thread while others read it: every
// method locks, and the kinds are handed out as copies.
class TKindInMarket {
 public:
  // Reads the file when it exists.
  TKindInMarket(std::filesystem::path fileName, bool traditional);

  // Takes the image only when its size is exactly that of its header, entries and kinds
  // and the entries account for every kind; false (table unchanged) otherwise.
  bool LoadFromBuffer(std::span<const uint8_t> image);
  // Writes the table; with a name that name becomes the table's file, with a version it is
  // stored in market 0's first kind. True when the file was written.
  bool SaveToFile(const std::filesystem::path& fileName = {},
                  std::optional<uint32_t> version = std::nullopt);

  // The value at offset 3 of market 0's first kind; 0 (and no change) without one.
  uint32_t GetVersion() const;
  void SetVersion(uint32_t version);

  // The kinds of a market; empty for a market without kinds.
  std::vector<TKindRecord88> Kinds(uint16_t market) const;
  size_t TotalCount() const;
  std::filesystem::path FileName() const;

 private:
  mutable std::mutex lock_;
  std::filesystem::path fileName_;
  std::map<uint16_t, std::vector<TKindRecord88>> kinds_;
  size_t total_ = 0;
  bool traditional_ = false;
  bool converted_ = false;
};

}  // namespace qerno::service
