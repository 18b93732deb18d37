#pragma once
// Whole-file reads and crash-safe whole-file writes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qerno::platform {

inline constexpr size_t kDefaultMaxFileBytes = size_t{256} << 20;

// Writes the bytes to a temporary file in the same folder, flushes it to disk and renames
// it over path, so readers see the old file or the new one, never a part. Creates the
// folder when missing; keeps an existing file's permission bits. false on any failure (the
// old file is then untouched and no temporary file is left).
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes);
// The same, giving the file `mode` when one is set whatever mode it had; the new bytes are
// never readable under a wider mode.
bool WriteFileAtomicWithMode(const std::filesystem::path& path, std::string_view bytes,
                             std::optional<std::filesystem::perms> mode);

// Whether a file name is one WriteFileAtomic gives its temporary file: "." + the target's
// name + ".tmp." + six letters or digits.
bool IsAtomicTemporaryName(std::string_view fileName);

// Removes the temporary files that saves killed between write and rename left behind:
// regular files of WriteFileAtomic's naming, owned by this user and last written at least
// minAge ago (a save in progress is seconds old), in folder and its subfolders down to
// maxDepth levels; only those of the file named `target` when one is given. Links are
// neither followed nor removed. Returns how many were removed.
size_t RemoveStaleTemporaryFiles(const std::filesystem::path& folder, std::chrono::seconds minAge,
                                 int maxDepth, std::string_view target = {});

// The whole file; nullopt when it is missing, unreadable, not a regular file or larger
// than maxBytes.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path,
                                         size_t maxBytes = kDefaultMaxFileBytes);

// What a read of a file that the program later writes back found. A file that is there
// but was refused (larger than the reader takes, unreadable, not a regular file, a dangling
// link) holds data nobody has read: it is kept, never replaced by what was read without it.
enum class FileReadOutcome : uint8_t { kRead, kMissing, kRefused };
struct WholeFileRead {
  FileReadOutcome outcome = FileReadOutcome::kMissing;
  std::string bytes;  // the whole file when read, else empty
  bool Read() const { return outcome == FileReadOutcome::kRead; }
  bool Refused() const { return outcome == FileReadOutcome::kRefused; }
};
WholeFileRead ReadWholeFileOrRefuse(const std::filesystem::path& path, size_t maxBytes = kDefaultMaxFileBytes);

// What tells one version of a file from another without reading it: which file it is,
// its size and its last write (a file that WriteFileAtomic replaced is another file).
struct TFileStamp {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = 0;
  int64_t ModifiedNs = 0;
  bool operator==(const TFileStamp&) const = default;
};
// The stamp of what is at path (links followed); nullopt when nothing is there.
std::optional<TFileStamp> FileStampOf(const std::filesystem::path& path);

// Whether something is at path that ReadWholeFile(path, maxBytes) would not read whole: the
// check a writer makes before it replaces a file it may never have read. Looks, never reads.
bool IsRefusedFile(const std::filesystem::path& path, size_t maxBytes = kDefaultMaxFileBytes);

}  // namespace qerno::platform
