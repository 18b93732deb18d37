#pragma once
// "OldCodeToNewCode.dat": which 2.0 instrument (market, code index in the market) each
// protocol 1.9 code index stands for, and the reverse lookup the adapter asks for every
// tick. The login server may replace the file at any time, so lookups and reloads share
// one lock.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "service20/price_tables.h"

namespace qerno::service {

inline constexpr size_t kOldCodeRecordBytes = 10;
inline constexpr uint16_t kNoOldCode = 0xFFFF;

struct TOldCodeRecord {
  uint16_t market = kNoOldCode;
  uint16_t codeIndex = kNoOldCode;
};

class TOldCodeMap {
 public:
  // Replaces the map with the file's records. A missing or unreadable file, or one whose
  // size is 0 or no multiple of 10, leaves the map empty. Only as many records as the 1.9
  // code table has slots are kept: a later one names no index the main window could show.
  void Load(const std::filesystem::path& file);
  // The same over the file's bytes.
  void LoadBytes(const uint8_t* bytes, size_t size);

  size_t Count() const;
  // The record of a protocol 1.9 code index; nullopt unless 0 <= index < Count().
  std::optional<TOldCodeRecord> Record(int64_t index) const;
  // The protocol 1.9 code index of a packed 2.0 code id; -1 when none.
  int OldIndexOf(uint32_t codeId) const;
  // The same for every item of a batch, under one lock.
  std::vector<int> OldIndexesOf(std::span<const TRealItem> items) const;
  // The same into a vector of the caller's, whose storage a live road keeps between batches.
  void OldIndexesOf(std::span<const TRealItem> items, std::vector<int>& out) const;

 private:
  // Code id -> 1.9 index or kNoOldCode, in open addressing: every tick of the live road
  // looks here, and a probe into one flat array costs a fraction of a node-based map's.
  struct TSlot {
    uint32_t codeId;
    uint32_t oldIndex;  // kEmptySlot when no code id is stored here
  };
  static constexpr uint32_t kEmptySlot = UINT32_MAX;
  int FindLocked(uint32_t codeId) const;

  mutable std::mutex lock_;
  std::vector<TOldCodeRecord> records_;
  std::vector<TSlot> slots_;  // a power of two long, at most half full; empty when no records
  unsigned slotShift_ = 32;   // 32 minus the log2 of slots_.size()
};

}  // namespace qerno::service
