#include "service20/adapter/old_code_map.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/atomic_file.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::service {

namespace {

constexpr size_t kMaxOldCodeFileBytes = 10 * kOldCodeRecordBytes * channel::kCodeSlots;

}  // namespace

void TOldCodeMap::Load(const std::filesystem::path& file) {
  // A plain file of at most ten records a code slot: a pipe in its place would hold the
  // start for ever, and a file of gigabytes would be read whole for a table of 10,001.
  const std::string bytes = platform::ReadWholeFile(file, kMaxOldCodeFileBytes).value_or(std::string{});
  LoadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

namespace {

// Fibonacci hashing: the code ids of one market differ in their high half only.
uint32_t SlotOf(uint32_t codeId, unsigned shift) {
  return shift >= 32 ? 0 : static_cast<uint32_t>((codeId * 0x9E3779B1u) >> shift);
}

}  // namespace

void TOldCodeMap::LoadBytes(const uint8_t* bytes, size_t size) {
  std::vector<TOldCodeRecord> records;
  std::vector<TSlot> slots;
  unsigned shift = 32;
  if (bytes != nullptr && size != 0 && size % kOldCodeRecordBytes == 0) {
    const size_t count = std::min<size_t>(size / kOldCodeRecordBytes, channel::kCodeSlots);
    records.reserve(count);
    size_t capacity = 16;
    shift = 28;
    while (capacity < 2 * count) {
      capacity *= 2;
      --shift;
    }
    slots.assign(capacity, TSlot{0, kEmptySlot});
    for (size_t i = 0; i < count; ++i) {
      TOldCodeRecord record;
      std::memcpy(&record.market, bytes + i * kOldCodeRecordBytes + 2, 2);
      std::memcpy(&record.codeIndex, bytes + i * kOldCodeRecordBytes + 4, 2);
      records.push_back(record);
      const uint32_t id = (static_cast<uint32_t>(record.codeIndex) << 16) | record.market;
      const bool none = record.market == kNoOldCode || record.codeIndex == kNoOldCode;
      // A later record of the same code id replaces the earlier one.
      for (uint32_t at = SlotOf(id, shift);; at = (at + 1) & (capacity - 1)) {
        TSlot& slot = slots[at];
        if (slot.oldIndex == kEmptySlot || slot.codeId == id) {
          slot = {id, none ? kNoOldCode : static_cast<uint32_t>(i)};
          break;
        }
      }
    }
  }
  std::lock_guard guard(lock_);
  records_ = std::move(records);
  slots_ = std::move(slots);
  slotShift_ = shift;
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

namespace {

// The probe of both lookups, over the table's place and size as the caller holds them.
// Inline: the batch lookup below runs it for every tick.
template <typename Slot>
inline int Probe(const Slot* slots, size_t mask, unsigned shift, uint32_t codeId, uint32_t empty) {
  // At most half the slots are taken, so every probe ends at an empty one.
  for (size_t at = SlotOf(codeId, shift);; at = (at + 1) & mask) {
    const Slot& slot = slots[at];
    if (slot.oldIndex == empty) return -1;
    if (slot.codeId == codeId) return slot.oldIndex == kNoOldCode ? -1 : static_cast<int>(slot.oldIndex);
  }
}

}  // namespace

int TOldCodeMap::FindLocked(uint32_t codeId) const {
  if (slots_.empty()) return -1;
  return Probe(slots_.data(), slots_.size() - 1, slotShift_, codeId, kEmptySlot);
}

int TOldCodeMap::OldIndexOf(uint32_t codeId) const {
  std::lock_guard guard(lock_);
  return FindLocked(codeId);
}

std::vector<int> TOldCodeMap::OldIndexesOf(std::span<const TRealItem> items) const {
  std::vector<int> out;
  OldIndexesOf(items, out);
  return out;
}

void TOldCodeMap::OldIndexesOf(std::span<const TRealItem> items, std::vector<int>& out) const {
  out.resize(items.size());
  std::lock_guard guard(lock_);
  if (slots_.empty()) {
    std::fill(out.begin(), out.end(), -1);
    return;
  }
  // The table's place and size in locals: the stores into `out` could otherwise be taken to
  // change them, and they would be read again at every tick.
  const TSlot* const slots = slots_.data();
  const size_t mask = slots_.size() - 1;
  const unsigned shift = slotShift_;
  int* const found = out.data();
  for (size_t i = 0; i < items.size(); ++i) found[i] = Probe(slots, mask, shift, items[i].CodeId, kEmptySlot);
}

}  // namespace qerno::service
