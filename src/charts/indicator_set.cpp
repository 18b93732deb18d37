/*
 * Converts indicator sets between line records in memory and a file image of fixed size, keeps
 * each line's visibility in a separate INI file, and builds the paths for such files. Reading and
 * writing pass through the two byte converters, which enforce the line limit. The path builders
 * vet the file name, while the readers and writers take whatever path they are given.
 */
#include "charts/indicator_set.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "quotechannel/store/file_blocks.h"

namespace qerno::charts {

namespace fs = std::filesystem;

namespace {
constexpr char kVisibleSection[] = "Visible";
}

std::vector<TIndicatorLine> IndicatorLinesFromBytes(std::span<const std::byte> bytes) {
  // Also keeps the subtraction below from wrapping around.
  if (bytes.size() < sizeof(int32_t)) return {};
  int32_t count = 0;
  std::memcpy(&count, bytes.data(), sizeof(count));
  // Only whole records count: 100 bytes hold (100 - 4) / 28 = 3 lines, so a stored count of 5
  // yields 3.
  const size_t held = std::min<size_t>((bytes.size() - sizeof(int32_t)) / sizeof(TIndicatorLine),
                                       kMaxSetLines);
  // The sign is tested before the cast, which would turn a negative count into a huge one and let
  // every held record through.
  const size_t lines = count <= 0 ? 0 : std::min<size_t>(static_cast<size_t>(count), held);
  std::vector<TIndicatorLine> out(lines);
  if (lines != 0) {
    std::memcpy(out.data(), bytes.data() + sizeof(int32_t), lines * sizeof(TIndicatorLine));
  }
  return out;
}

std::optional<std::string> IndicatorSetToBytes(std::span<const TIndicatorLine> lines) {
  // This limit keeps the copy inside the buffer: 4 + 256 * 28 is exactly 7172.
  if (lines.size() > static_cast<size_t>(kMaxSetLines)) return std::nullopt;
  std::string bytes(kIndicatorSetFileSize, '\0');
  const int32_t count = static_cast<int32_t>(lines.size());
  std::memcpy(bytes.data(), &count, sizeof(count));
  if (!lines.empty()) {
    std::memcpy(bytes.data() + sizeof(int32_t), lines.data(), lines.size() * sizeof(TIndicatorLine));
  }
  return bytes;
}

std::optional<std::vector<TIndicatorLine>> ReadIndicatorSetFile(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::string buffer(kIndicatorSetFileSize, '\0');
  const int64_t size = channel::ReadFileBlock(file, 0, std::as_writable_bytes(std::span(buffer)));
  // A negative result becomes 0 bytes, so a file that exists but gives no data reads as an empty
  // set, not as nullopt.
  const size_t got = static_cast<size_t>(std::clamp<int64_t>(size, 0, kIndicatorSetFileSize));
  return IndicatorLinesFromBytes(std::as_bytes(std::span(buffer.data(), got)));
}

bool WriteIndicatorSetFile(const fs::path& file, std::span<const TIndicatorLine> lines) {
  // Converted first, so a set that is too long leaves the file untouched.
  auto bytes = IndicatorSetToBytes(lines);
  if (!bytes) return false;
  return channel::WriteFileBlock(file, 0, std::as_bytes(std::span(*bytes)));
}

std::vector<bool> ReadSetVisibility(const fs::path& file, int count) {
  std::vector<bool> visible(static_cast<size_t>(std::max(count, 0)), true);
  std::error_code ec;
  if (visible.empty() || !fs::is_regular_file(file, ec)) return visible;
  platform::MemIniFile ini(file);
  for (size_t i = 0; i < visible.size(); ++i) {
    visible[i] = ini.ReadBool(kVisibleSection, std::to_string(i), true);
  }
  return visible;
}

bool WriteSetVisibility(const fs::path& file, const std::vector<bool>& visible) {
  std::error_code ec;
  // Without the removal, keys of lines the set no longer has would survive: cut from 5 lines to 3,
  // it would keep keys 3 and 4.
  fs::remove(file, ec);
  platform::MemIniFile ini(file);
  for (size_t i = 0; i < visible.size(); ++i) {
    ini.WriteBool(kVisibleSection, std::to_string(i), visible[i]);
  }
  return ini.UpdateFile();
}

bool IsSafeSetName(std::string_view name) {
  return platform::IsSafeComponent(name) && name.find_first_of("*?\"<>|") == std::string_view::npos;
}

std::optional<fs::path> SharedSetPath(std::string_view name, std::string_view extension) {
  const std::string component = std::string(name) + std::string(extension);
  // The joined name is checked, because an extension could bring in a separator too.
  if (!platform::IsSafeComponent(component)) return std::nullopt;
  return platform::AppPath("指标\\" + component);
}

std::optional<fs::path> LayoutSetPath(const fs::path& folder, std::string_view name,
                                      std::string_view extension) {
  const std::string component = std::string(name) + std::string(extension);
  if (folder.empty() || !platform::IsSafeComponent(component)) return std::nullopt;
  return platform::PathBelow(folder, component);
}

}  // namespace qerno::charts
