#pragma once
// Block and buffer file I/O of the store: fixed records read from and written to files
// of the program folder. Short or missing files are normal: callers zero their records
// first and keep what was not read.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace qerno::channel {

// Reads up to buffer.size() bytes at `offset` (a negative offset counts from the end of
// the file) into the start of `buffer`; bytes past the end of the file are not touched,
// nor is anything when the position lies before the start of the file. Other writers
// may have the file open. Returns the file's size, 0 when it is missing.
int64_t ReadFileBlock(const std::filesystem::path& file, int64_t offset,
                      std::span<std::byte> buffer);

// Creates the file's folder when missing and replaces the file by `offset` zero bytes
// followed by `bytes` (written to a temporary file and renamed, so a crash never leaves
// half a file). A negative or absurd offset is refused before the file is touched.
bool WriteFileBlock(const std::filesystem::path& file, int64_t offset,
                    std::span<const std::byte> bytes);

// Reads the first bytes of the file into `buffer`. nullopt when the file is missing,
// else the number of bytes read (fewer than buffer.size() for a short file).
std::optional<size_t> ReadBufferFromFile(const std::filesystem::path& file,
                                         std::span<std::byte> buffer);

struct TWriteOutcome {
  bool Written = false;        // the file now holds exactly the bytes
  bool ExistedBefore = false;  // the file was there before the write
};
// Creates or replaces the file with `bytes`.
TWriteOutcome WriteBufferToFile(const std::filesystem::path& file,
                                std::span<const std::byte> bytes);

int64_t FileSizeOf(const std::filesystem::path& file);      // -1 when missing
int32_t FileSize32(const std::filesystem::path& file);      // 0 when missing or unreadable
int64_t FileSizeOrZero(const std::filesystem::path& file);  // 0 when missing

// Byte views of a plain record, for the block functions above.
template <typename T>
std::span<std::byte> RecordBytes(T& record) {
  return std::as_writable_bytes(std::span<T, 1>(&record, 1));
}
template <typename T>
std::span<const std::byte> RecordBytes(const T& record) {
  return std::as_bytes(std::span<const T, 1>(&record, 1));
}

}  // namespace qerno::channel
