#pragma once
// Instrument search by code or by the pinyin initials of the instrument's name.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::channel {

// One fixed search entry (UTF-8 texts).
struct TCode {
  std::string Code;
  std::string Name;
};

inline constexpr int kWizardEntryCount = 50;
// Searched before the code table when asked; filled by the page loaders.
extern std::array<TCode, kWizardEntryCount> WizardEntries;

// 94 x 94 bytes, one per GBK character with lead and trail byte in 0xA1..0xFE.
inline constexpr size_t kPinyinTableSize = 94 * 94;
// The table built into the program.
std::span<const uint8_t> PinyinInitialTable();

// The initials of a GBK text: every character with both bytes in 0xA1..0xFE becomes its
// table entry, every other byte is kept (a space is dropped); ASCII letters upper-cased.
// A table shorter than kPinyinTableSize counts as all zero.
std::string PinyinInitials(std::string_view gbk);
std::string PinyinInitials(std::string_view gbk, std::span<const uint8_t> table);

// Fills `list` (cleared first; nothing when null) with lines "code padded or cut to 8
// bytes" + name, in UTF-8, best matches first: exact code matches, then matches of the
// typed text at position 1 of the code or the initials, then position 2, and so on up
// to 10. The fixed entries come first when `includeFixed` is set, then code slots
// 0..9999. Candidates are taken while the list holds no more than `limit` lines, so it
// may end with limit + 1. An empty typed text takes every candidate with a code.
void SearchCodes(std::string_view typed, std::vector<std::string>* list, bool includeFixed,
                 int limit);

}  // namespace qerno::channel
