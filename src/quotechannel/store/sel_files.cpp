/*
 * Loads and saves instrument lists as one block of column positions, rows and widths. A name first
 * goes through SelFilePath, and a refused one ends the call before a list file is touched. Reads
 * end in LayoutFromBytes, so callers get the current layout whichever form the file has; writes
 * use the current form, which widens an older file.
 */
#include "quotechannel/store/sel_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "quotechannel/store/file_blocks.h"
#include "quotechannel/store/history_files.h"

namespace qerno::channel {

std::optional<TQuoteTableLayout> LayoutFromBytes(std::span<const std::byte> bytes) {
  TQuoteTableLayout layout{};
  auto* out = reinterpret_cast<std::byte*>(&layout);
  if (bytes.size() >= kLayoutSize) {
    std::memcpy(out, bytes.data(), kLayoutSize);
    return layout;
  }
  if (bytes.size() < kOldLayoutSize) return std::nullopt;
  // The older form has 41 column entries, so ids 41 to 73 keep the initial zero, meaning not
  // shown, and the rows move from byte 164 to byte 296.
  std::memcpy(out, bytes.data(), kOldLayoutHeaderSize);
  std::memcpy(out + offsetof(TQuoteTableLayout, RowOfCode), bytes.data() + kOldLayoutRowsOffset,
              sizeof layout.RowOfCode);
  std::memcpy(out + offsetof(TQuoteTableLayout, ColumnWidth),
              bytes.data() + kOldLayoutWidthsOffset, kOldLayoutFieldCount * 4);
  return layout;
}

std::optional<std::filesystem::path> SelFilePath(std::string_view fileName) {
  const std::optional<std::string> safe = platform::SafeComponent(fileName);
  if (!safe) return std::nullopt;
  return platform::AppPath("cfg\\" + *safe);
}

namespace {

std::optional<TQuoteTableLayout> ReadLayoutFile(const std::filesystem::path& path) {
  std::array<std::byte, kLayoutSize> buffer{};
  const int64_t size = ReadFileBlock(path, 0, buffer);
  if (size <= 0) return std::nullopt;
  // Pass on only the bytes read: the whole zero-filled buffer would make a short file look like a
  // complete current one.
  const size_t used = size < static_cast<int64_t>(kLayoutSize) ? static_cast<size_t>(size) : kLayoutSize;
  return LayoutFromBytes(std::span<const std::byte>(buffer.data(), used));
}

}  // namespace

bool LoadSelFile(std::string_view fileName, TQuoteTableLayout& layout) {
  layout = TQuoteTableLayout{};
  const auto path = SelFilePath(fileName);
  if (!path) return false;
  const auto read = ReadLayoutFile(*path);
  if (!read) return false;
  layout = *read;
  return true;
}

bool SaveSelFile(std::string_view fileName, const TQuoteTableLayout& layout) {
  const auto path = SelFilePath(fileName);
  return path && WriteFileBlock(*path, 0, RecordBytes(layout));
}

bool SaveSelFileKeepingTail(std::string_view fileName, const TQuoteTableLayout& layout) {
  const auto path = SelFilePath(fileName);
  if (!path) return false;
  std::optional<std::string> image = ReadFileForRewrite(*path);
  if (!image) return false;
  const auto bytes = RecordBytes(layout);
  // A 40,332-byte image is replaced whole and grows to 40,596 bytes; one of 40,700 keeps its last
  // 104.
  image->replace(0, std::min(image->size(), bytes.size()), reinterpret_cast<const char*>(bytes.data()),
                 bytes.size());
  return platform::WriteFileAtomic(*path, *image);
}

bool ReplaceSelHeader(std::span<const int32_t, kLayoutFieldCount> header, std::string_view listName) {
  const auto path = SelFilePath(std::string(listName) + ".Sel");
  if (!path) return false;
  auto layout = ReadLayoutFile(*path);
  if (!layout) return false;
  // The span's fixed 74 entries match the 296 bytes copied; rows and widths stay as read.
  std::memcpy(layout->ColumnOfField, header.data(), kLayoutHeaderSize);
  return WriteFileBlock(*path, 0, RecordBytes(*layout));
}

}  // namespace qerno::channel
