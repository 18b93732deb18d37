#pragma once
// Whole-file reads and crash-safe whole-file writes.
#include <cstddef>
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

// The whole file; nullopt when it is missing, unreadable, not a regular file or larger
// than maxBytes.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path,
                                         size_t maxBytes = kDefaultMaxFileBytes);

}  // namespace qerno::platform
