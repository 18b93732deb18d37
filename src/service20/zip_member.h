#pragma once
// Reads the first member of a zip archive held in memory, for the reference files and
// notices the service sends. The member's size is capped: a few kilobytes of archive can
// claim gigabytes of output, and the size in the archive's directory is the sender's word,
// so the reader stops at the cap whatever the directory says.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qerno::service {

// Larger than any reference file of the service (the code table is the largest, a few MB).
inline constexpr size_t kMaxZipMember = 64u * 1024 * 1024;

enum class TZipResult : uint8_t {
  zrOk = 0,
  zrNotArchive,   // no readable central directory
  zrNoMember,     // an archive without members
  zrTooLarge,     // the member is larger than the cap
  zrDamaged,      // inflating failed or gave another size than the directory claims
};

// Member 0 into out (cleared first). Bytes after the archive's end record (the two bytes
// some senders append) do not matter: the end record is found by its signature.
TZipResult ReadFirstZipMember(std::span<const uint8_t> archive, std::vector<uint8_t>& out,
                              size_t maxSize = kMaxZipMember);

}  // namespace qerno::service
