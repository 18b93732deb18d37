#include "service20/adapter/old_code_map.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "quotechannel/store/quote_records.h"

namespace qerno::service {

void TOldCodeMap::Load(const std::filesystem::path& file) {
  std::string bytes;
  std::ifstream in(file, std::ios::binary);
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) bytes.clear();
  LoadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void TOldCodeMap::LoadBytes(const uint8_t* bytes, size_t size) {
  std::vector<TOldCodeRecord> records;
  std::unordered_map<uint32_t, uint16_t> index;
  if (bytes != nullptr && size != 0 && size % kOldCodeRecordBytes == 0) {
    const size_t count = std::min<size_t>(size / kOldCodeRecordBytes, channel::kCodeSlots);
    records.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      TOldCodeRecord record;
      std::memcpy(&record.market, bytes + i * kOldCodeRecordBytes + 2, 2);
      std::memcpy(&record.codeIndex, bytes + i * kOldCodeRecordBytes + 4, 2);
      records.push_back(record);
      const uint32_t id = (static_cast<uint32_t>(record.codeIndex) << 16) | record.market;
      const bool none = record.market == kNoOldCode || record.codeIndex == kNoOldCode;
      index[id] = none ? kNoOldCode : static_cast<uint16_t>(i);
    }
  }
  std::lock_guard guard(lock_);
  records_ = std::move(records);
  index_ = std::move(index);
}

size_t TOldCodeMap::Count() const {
  std::lock_guard guard(lock_);
  return records_.size();
}

std::optional<TOldCodeRecord> TOldCodeMap::Record(int64_t index) const {
  std::lock_guard guard(lock_);
  if (index < 0 || static_cast<uint64_t>(index) >= records_.size()) return std::nullopt;
  return records_[static_cast<size_t>(index)];
}

int TOldCodeMap::OldIndexOf(uint32_t codeId) const {
  std::lock_guard guard(lock_);
  const auto found = index_.find(codeId);
  if (found == index_.end() || found->second == kNoOldCode) return -1;
  return found->second;
}

std::vector<int> TOldCodeMap::OldIndexesOf(std::span<const TRealItem> items) const {
  std::vector<int> out(items.size(), -1);
  std::lock_guard guard(lock_);
  for (size_t i = 0; i < items.size(); ++i) {
    const auto found = index_.find(items[i].CodeId);
    if (found != index_.end() && found->second != kNoOldCode) out[i] = found->second;
  }
  return out;
}

}  // namespace qerno::service
