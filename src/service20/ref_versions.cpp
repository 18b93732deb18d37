/*
 * Keeps a version number for each market, kind and code, loaded from and saved to a file of
 * fixed-size records. entries_ holds the records in file order and index_ maps a key to a position
 * in it. Entries are only appended, or cleared together with the index, so stored positions stay
 * valid.
 */
#include "service20/ref_versions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/text_codec.h"

namespace qerno::service {
namespace {

constexpr size_t kCodeBytes = 8;
// Far beyond any real table (a few hundred files); bounds what a damaged file can cost.
constexpr size_t kMaxFileBytes = 16u * 1024 * 1024;

std::string_view CutCode(std::string_view code) {
  return platform::CutGbk(code, kCodeBytes);
}

}  // namespace

TBaseLoader::TBaseLoader(const std::filesystem::path& fileName) { Load(fileName); }

// Fixed-width hex keeps the numbers from running into the code: market 1, kind 26 and code 600000
// give "0001001A600000". The code is cut here too, so look-ups agree with what is stored.
std::string TBaseLoader::MakeKey(uint16_t market, uint16_t kind, std::string_view code) {
  // Eight digits and the terminating zero.
  char prefix[9];
  std::snprintf(prefix, sizeof prefix, "%04X%04X", static_cast<unsigned>(market),
                static_cast<unsigned>(kind));
  std::string key(prefix, 8);
  key.append(CutCode(code));
  return key;
}

void TBaseLoader::Load(const std::filesystem::path& fileName) {
  entries_.clear();
  index_.clear();
  std::error_code ec;
  if (fileName.empty() || !std::filesystem::is_regular_file(fileName, ec)) return;
  auto bytes = platform::ReadWholeFile(fileName, kMaxFileBytes);
  // A size that is not a whole number of records rejects the file entirely, and the table stays
  // empty.
  if (!bytes || bytes->empty() || bytes->size() % sizeof(TBaseVersionRecord) != 0) return;
  const size_t count = bytes->size() / sizeof(TBaseVersionRecord);
  entries_.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    TBaseVersionRecord record;
    std::memcpy(&record, bytes->data() + i * sizeof record, sizeof record);
    std::string code = platform::FixedField(record.Code, sizeof record.Code);
    code = std::string(CutCode(code));
    std::string key = MakeKey(record.Market, record.Kind, code);
    // A repeated key keeps its first record, the one every look-up would find.
    if (index_.contains(key)) continue;
    // The current size is the position the next push_back fills, so the two lines must stay
    // together.
    index_.emplace(std::move(key), entries_.size());
    entries_.push_back({record.Market, record.Kind, std::move(code), record.Version});
  }
}

bool TBaseLoader::Save(const std::filesystem::path& fileName) const {
  // An empty table is not written, so it leaves an existing file as it was.
  if (entries_.empty() || !fileName.has_filename()) return false;
  std::string image(entries_.size() * sizeof(TBaseVersionRecord), '\0');
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    // Zeroed so that codes shorter than 8 bytes are padded with zeros.
    TBaseVersionRecord record{};
    record.Market = entry.market;
    record.Kind = entry.kind;
    std::memcpy(record.Code, entry.code.data(), std::min(entry.code.size(), kCodeBytes));
    record.Version = entry.version;
    std::memcpy(image.data() + i * sizeof record, &record, sizeof record);
  }
  std::error_code ec;
  if (fileName.has_parent_path()) std::filesystem::create_directories(fileName.parent_path(), ec);
  return platform::WriteFileAtomic(fileName, image);
}

// Returns -1 for an unknown key, which a stored version of -1 would look like.
int32_t TBaseLoader::GetVersion(uint16_t market, std::string_view code, uint16_t kind) const {
  auto it = index_.find(MakeKey(market, kind, code));
  return it == index_.end() ? -1 : entries_[it->second].version;
}

void TBaseLoader::SetVersion(uint16_t market, std::string_view code, int32_t version,
                             uint16_t kind) {
  std::string key = MakeKey(market, kind, code);
  auto it = index_.find(key);
  if (it != index_.end()) {
    entries_[it->second].version = version;
    return;
  }
  index_.emplace(std::move(key), entries_.size());
  // Stores the cut code, so Save writes the same code the key was made from.
  entries_.push_back({market, kind, std::string(CutCode(code)), version});
}

}  // namespace qerno::service
