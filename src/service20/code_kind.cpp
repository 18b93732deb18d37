/*
 * Keeps the instrument kinds per market in memory and moves them to and from one file image: a
 * 6-byte header (32-bit kind count, 16-bit entry count), 3-byte entries (market, kind count) and
 * then the 88-byte records in the order of the entries. Loading builds a new map aside and swaps
 * it in under the lock; saving lays the image out again from the map. The version is no field of
 * its own but sits in the first record of market 0.
 */
#include "service20/code_kind.h"

#include <cstring>

#include "charconv/code_conversion.h"
#include "platform/atomic_file.h"
#include "platform/text_codec.h"

namespace qerno::service {
namespace {

// Far above 65,535 markets of 255 kinds each.
constexpr size_t kMaxFileBytes = 64u * 1024 * 1024;
// An entry holds its kind count in one byte, so SaveToFile refuses a longer list.
constexpr size_t kMaxKindsPerMarket = 0xFF;

}  // namespace

std::string NameToBig5(std::string_view gbk) { return charconv::GBKToBig5(gbk); }

std::string NameToGbk(std::string_view big5) { return charconv::Big5ToGBK(big5); }

void ConvertNameField(char* field, size_t width, bool toBig5) {
  const std::string name = platform::FixedField(field, width);
  const std::string converted = toBig5 ? NameToBig5(name) : NameToGbk(name);
  platform::StoreFixedField(field, width, converted);
}

// A missing or refused file leaves the table empty, but the name is kept, so a later SaveToFile
// without a name writes there.
TKindInMarket::TKindInMarket(std::filesystem::path fileName, bool traditional)
    : fileName_(std::move(fileName)), traditional_(traditional) {
  std::error_code ec;
  if (fileName_.empty() || !std::filesystem::is_regular_file(fileName_, ec)) return;
  if (auto bytes = platform::ReadWholeFile(fileName_, kMaxFileBytes)) {
    LoadFromBuffer(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  }
}

bool TKindInMarket::LoadFromBuffer(std::span<const uint8_t> image) {
  if (image.size() <= 5) return false;
  uint32_t kindCount = 0;
  uint16_t marketCount = 0;
  std::memcpy(&kindCount, image.data(), sizeof kindCount);
  std::memcpy(&marketCount, image.data() + 4, sizeof marketCount);
  // Summed in 64 bits so that a huge kind count cannot wrap round to the real size. Two markets
  // with three kinds in all need 6 + 2 * 3 + 3 * 88 = 276 bytes.
  const uint64_t expected = kKindHeaderSize + uint64_t{marketCount} * kKindEntrySize +
                            uint64_t{kindCount} * sizeof(TKindRecord88);
  if (image.size() != expected) return false;

  const uint8_t* entries = image.data() + kKindHeaderSize;
  uint64_t announced = 0;
  std::vector<bool> listed(0x10000, false);
  for (size_t i = 0; i < marketCount; ++i) {
    uint16_t market = 0;
    std::memcpy(&market, entries + i * kKindEntrySize, sizeof market);
    // A market 0xFFFF could not be written back: the entry count would not fit.
    if (market == 0xFFFF) return false;
    // A market listed twice would keep the kinds of only one of its entries.
    if (listed[market]) return false;
    listed[market] = true;
    announced += entries[i * kKindEntrySize + 2];
  }
  // The size test covers only the header's total. This ties the entries to it, so the copying
  // below uses up exactly the records that are there.
  if (announced != kindCount) return false;

  std::map<uint16_t, std::vector<TKindRecord88>> kinds;
  // The records carry no market number: the entries' order and counts alone decide whose they are.
  const uint8_t* records = entries + size_t{marketCount} * kKindEntrySize;
  for (size_t i = 0; i < marketCount; ++i) {
    uint16_t market = 0;
    std::memcpy(&market, entries + i * kKindEntrySize, sizeof market);
    const size_t count = entries[i * kKindEntrySize + 2];
    std::vector<TKindRecord88>& list = kinds[market];
    list.resize(count);
    if (count != 0) std::memcpy(list.data(), records, count * sizeof(TKindRecord88));
    records += count * sizeof(TKindRecord88);
  }
  // Locked only for the swap: readers do not wait for the parsing, and an image refused above has
  // changed nothing.
  std::lock_guard guard(lock_);
  kinds_ = std::move(kinds);
  total_ = 0;
  for (const auto& [market, list] : kinds_) total_ += list.size();
  converted_ = false;
  return true;
}

bool TKindInMarket::SaveToFile(const std::filesystem::path& fileName,
                               std::optional<uint32_t> version) {
  std::lock_guard guard(lock_);
  if (!fileName.empty()) fileName_ = fileName;
  if (fileName_.empty()) return false;
  if (traditional_ && converted_) {
    converted_ = false;
    for (auto& [market, list] : kinds_) {
      for (TKindRecord88& kind : list) ConvertNameField(kind.Name, sizeof kind.Name, false);
    }
  }
  // The version needs a kind in market 0 to be stored in; without one the file is written without
  // it.
  auto market0 = kinds_.find(0);
  if (version && market0 != kinds_.end() && !market0->second.empty()) {
    market0->second.front().Value = *version;
  }

  // Entries run from 0 to the highest market without gaps. Markets 0 and 3 give four entries, with
  // 1 and 2 announcing no kinds.
  const size_t entryCount = kinds_.empty() ? 0 : size_t{kinds_.rbegin()->first} + 1;
  uint32_t total = 0;
  for (const auto& [market, list] : kinds_) {
    if (list.size() > kMaxKindsPerMarket) return false;
    total += static_cast<uint32_t>(list.size());
  }
  std::string image(kKindHeaderSize + entryCount * kKindEntrySize, '\0');
  const uint16_t entries16 = static_cast<uint16_t>(entryCount);
  std::memcpy(image.data(), &total, sizeof total);
  std::memcpy(image.data() + 4, &entries16, sizeof entries16);
  for (size_t market = 0; market < entryCount; ++market) {
    auto it = kinds_.find(static_cast<uint16_t>(market));
    const uint16_t number = static_cast<uint16_t>(market);
    char* entry = image.data() + kKindHeaderSize + market * kKindEntrySize;
    std::memcpy(entry, &number, sizeof number);
    entry[2] = static_cast<char>(it == kinds_.end() ? 0 : it->second.size());
  }
  // The map is walked in rising market order, the order of the entries above, so the records line
  // up with their counts.
  for (const auto& [market, list] : kinds_) {
    image.append(reinterpret_cast<const char*>(list.data()), list.size() * sizeof(TKindRecord88));
  }
  total_ = total;
  return platform::WriteFileAtomic(fileName_, image);
}

uint32_t TKindInMarket::GetVersion() const {
  std::lock_guard guard(lock_);
  auto it = kinds_.find(0);
  return it == kinds_.end() || it->second.empty() ? 0 : it->second.front().Value;
}

void TKindInMarket::SetVersion(uint32_t version) {
  std::lock_guard guard(lock_);
  auto it = kinds_.find(0);
  if (it != kinds_.end() && !it->second.empty()) it->second.front().Value = version;
}

std::vector<TKindRecord88> TKindInMarket::Kinds(uint16_t market) const {
  std::lock_guard guard(lock_);
  auto it = kinds_.find(market);
  if (it == kinds_.end()) return {};
  return it->second;
}

size_t TKindInMarket::TotalCount() const {
  std::lock_guard guard(lock_);
  return total_;
}

std::filesystem::path TKindInMarket::FileName() const {
  std::lock_guard guard(lock_);
  return fileName_;
}

}  // namespace qerno::service
