#pragma once
// Files the site pushes in blocks inside datagrams (quote and depth lists, trade and day
// data, price statistics, the news directory, downloads). A block names where its bytes go
// (Offset) and how large the whole file is (TotalSize); the datagram is hostile until
// checked, and a file is used only once every byte of it has arrived.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quotechannel/protocol/udp_protocol.h"

namespace qerno::mainwin {

// No pushed file is larger than this (a full quote list is about 1 MB).
inline constexpr uint64_t kMaxPushedFileBytes = 32ull << 20;
// Block data that lands in a file buffer; headline blocks land in a larger one.
inline constexpr size_t kMaxFileBlockBytes = 1024;
inline constexpr size_t kMaxHeadlineBlockBytes = 4096;
// Disjoint byte ranges kept per file; a site that scatters more blocks than this over one
// file gets the rest refused until it starts the file again.
inline constexpr size_t kMaxRangesPerFile = 4096;
inline constexpr size_t kBlockDataOffset = sizeof(channel::TUdpReplyHeader) + sizeof(channel::TServerInfoBlock);

struct TBlockView {
  channel::TServerInfoBlock block;
  std::span<const uint8_t> data;  // Length bytes, all inside the datagram
};

// The block after the reply header; nullopt unless the header and all Length data bytes
// lie inside the datagram and Length is at most maxLength.
std::optional<TBlockView> DecodeBlock(std::span<const uint8_t> datagram, size_t maxLength);

enum class TBlockResult {
  kRefused,   // nothing written
  kStored,    // written; the file is not complete yet
  kComplete,  // written, every byte up to TotalSize has arrived, and the file is in place
};

// Where the blocks of each file went, so a file counts as complete only when its byte
// ranges cover it whole. A block at Offset 0 starts the file anew, so no tail of an older,
// longer file survives; a later block must agree with that TotalSize. The blocks gather in
// "<file>.part", which replaces the file in one rename once whole: until then the file keeps
// its last whole version, which a repeated first block or a block of the next version
// cannot cut or mix.
class TPushedFiles {
 public:
  TBlockResult Store(const std::filesystem::path& file, const TBlockView& view);
  // Forgets the blocks gathered for `file` (a whole list that came in one block instead):
  // a block that would have continued them is refused, as after a new first block.
  void Forget(const std::filesystem::path& file) { files_.erase(file.string()); }
  // Forgets the ranges of every file (a new session).
  void Clear() { files_.clear(); }

 private:
  struct TCoverage {
    uint64_t total = 0;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;  // [begin, end), sorted, merged
  };
  std::map<std::string, TCoverage> files_;
};

}  // namespace qerno::mainwin
