#pragma once
// The stored layout of a quote table, which is also the format of every instrument
// list file "cfg\*.Sel". Read and written as one block; values are little-endian.
#include <cstddef>
#include <cstdint>

namespace qerno::channel {

inline constexpr int kLayoutFieldCount = 74;
inline constexpr int kLayoutCodeCount = 10001;

#pragma pack(push, 1)
struct TQuoteTableLayout {
  int32_t ColumnOfField[kLayoutFieldCount];  // grid column + 1 of each field id; -1 or 0 = not shown
  int32_t RowOfCode[kLayoutCodeCount];       // row from 1 of each code index; 0 or negative = not listed
  int32_t ColumnWidth[kLayoutFieldCount];    // pixels; 0 or negative = the grid's default
};
#pragma pack(pop)

inline constexpr size_t kLayoutSize = 40596;
inline constexpr size_t kLayoutHeaderSize = 296;
static_assert(sizeof(TQuoteTableLayout) == kLayoutSize);
static_assert(offsetof(TQuoteTableLayout, ColumnOfField) == 0);
static_assert(offsetof(TQuoteTableLayout, RowOfCode) == 296);
static_assert(offsetof(TQuoteTableLayout, ColumnWidth) == 40300);

// The older 40,332-byte form: 41 column entries, the same 10,001 rows, 41 widths.
inline constexpr size_t kOldLayoutSize = 40332;
inline constexpr size_t kOldLayoutFieldCount = 41;
inline constexpr size_t kOldLayoutHeaderSize = kOldLayoutFieldCount * 4;           // 164
inline constexpr size_t kOldLayoutRowsOffset = kOldLayoutHeaderSize;               // 164
inline constexpr size_t kOldLayoutWidthsOffset = kOldLayoutRowsOffset + 40004;     // 40,168
static_assert(kOldLayoutWidthsOffset + kOldLayoutFieldCount * 4 == kOldLayoutSize);

}  // namespace qerno::channel
