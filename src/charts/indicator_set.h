#pragma once
// Indicator sets: the ".zb" file (a count and 256 line records, 7,172 bytes) and its
// companion ".Visible" INI file (section Visible, key = line number, "1"/"0").
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::charts {

#pragma pack(push, 1)
struct TIndicatorLine {
  uint32_t Color;
  uint8_t DrawStyle;   // 0..10
  uint8_t Padding1[3];
  int32_t DefIndex;    // entry of IndicatorDefs
  uint8_t Mark;        // character drawn at each point, 0 = none
  uint8_t Padding2[3];
  int32_t P1;
  int32_t P2;
  int32_t P3;
};

inline constexpr int kMaxSetLines = 256;

struct TIndicatorSetFile {
  int32_t Count;
  TIndicatorLine Lines[kMaxSetLines];
};
#pragma pack(pop)

static_assert(sizeof(TIndicatorLine) == 28);
static_assert(offsetof(TIndicatorLine, DrawStyle) == 4);
static_assert(offsetof(TIndicatorLine, DefIndex) == 8);
static_assert(offsetof(TIndicatorLine, Mark) == 12);
static_assert(offsetof(TIndicatorLine, P1) == 16);
static_assert(offsetof(TIndicatorLine, P2) == 20);
static_assert(offsetof(TIndicatorLine, P3) == 24);
static_assert(sizeof(TIndicatorSetFile) == 7172);
static_assert(offsetof(TIndicatorSetFile, Lines) == 4);

inline constexpr size_t kIndicatorSetFileSize = sizeof(TIndicatorSetFile);

// The lines of a set file's bytes: Count is clamped to 0..256 and to the whole line
// records the bytes hold.
std::vector<TIndicatorLine> IndicatorLinesFromBytes(std::span<const std::byte> bytes);
// The 7,172 bytes of a set; nullopt for more than 256 lines. Records after Count are zero.
std::optional<std::string> IndicatorSetToBytes(std::span<const TIndicatorLine> lines);

// Reads a set file; nullopt when it is missing.
std::optional<std::vector<TIndicatorLine>> ReadIndicatorSetFile(const std::filesystem::path& file);
// Writes the 7,172 bytes (creating the folder); false for more than 256 lines or when the
// file can't be written.
bool WriteIndicatorSetFile(const std::filesystem::path& file, std::span<const TIndicatorLine> lines);

// Visibility of lines 0..count-1 from a ".Visible" file; a missing key (or file) is visible.
std::vector<bool> ReadSetVisibility(const std::filesystem::path& file, int count);
// Deletes the ".Visible" file and writes it anew, one key per line.
bool WriteSetVisibility(const std::filesystem::path& file, const std::vector<bool>& visible);

// Whether a set name may stand as a file name by itself: what platform::IsSafeComponent
// allows, without the wildcards and reserved characters of the file system the sets
// came from.
bool IsSafeSetName(std::string_view name);
// "指标\<name><extension>" below the program folder; nullopt when name + extension is
// not a safe file name (separators, "..", control characters).
std::optional<std::filesystem::path> SharedSetPath(std::string_view name, std::string_view extension);
// <folder>/<name><extension>; nullopt for an empty folder or an unsafe file name.
std::optional<std::filesystem::path> LayoutSetPath(const std::filesystem::path& folder,
                                                   std::string_view name,
                                                   std::string_view extension);

}  // namespace qerno::charts
