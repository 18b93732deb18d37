#pragma once
// The code table rebuilt from the server's "CodeTableEx.dat" with the user's names from
// "namechange.ini", the raw "CodeType.dat", and the look-ups by code, trade code and name.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qerno::channel {

inline constexpr size_t kCodeFileRecordBytes = 32;
inline constexpr size_t kCodeFileMaxBytes = 320'032;   // 10,001 records
inline constexpr size_t kCodeKindBufferBytes = 3'618;
inline constexpr size_t kMaxDisplayNameBytes = 250;

// The bytes of "CodeType.dat", kept for the code-table replies; not interpreted here.
extern std::array<uint8_t, kCodeKindBufferBytes> CodeKindBuffer;
extern size_t CodeKindBytes;

// Rebuilds CodeTable, CodeCount, the code-kind buffer and the composites.
void LoadCodeTable();

// First slot 0..CodeCount-1 whose code (up to its first NUL, at most 6 bytes) equals
// `code` exactly; -1 when none. Texts are UTF-8, compared in their GBK form.
int FindCodeIndex(std::string_view code);
// First slot whose trimmed trade code equals the trimmed text.
int FindCodeByTradeCode(std::string_view text);
// First slot whose trimmed name equals the name as given.
int FindCodeByName(std::string_view name);

// "IF701" -> "IF2701" (a three-digit year-and-month gets the tens digit of today's year);
// anything else unchanged.
std::string WidenContractCode(std::string_view code);

}  // namespace qerno::channel
