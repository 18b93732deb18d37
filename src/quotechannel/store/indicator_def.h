#pragma once
// One indicator definition as "SysFunc.Dat" holds it: 256 of these back to back, with no
// header. Integers are little-endian; texts are GBK, NUL-terminated within their field
// (read them with platform::FixedField, which stops at the field's end when it is full).
#include <array>
#include <cstddef>
#include <cstdint>

namespace qerno::channel {

#pragma pack(push, 1)
// How one formula variable (X, Y, A, B, C, D in that order) is obtained at each bar.
struct TIndicatorSlot {
  int32_t Func;
  int32_t Field;
  int32_t Count;
};

struct TIndicatorDef {
  char Name[40];          // empty = a free entry
  char Description[256];
  char Formula[256];      // a leading ':' names a line the chart computes itself
  TIndicatorSlot Slots[6];
};
#pragma pack(pop)

static_assert(sizeof(TIndicatorSlot) == 12);
static_assert(offsetof(TIndicatorSlot, Field) == 4);
static_assert(offsetof(TIndicatorSlot, Count) == 8);
static_assert(sizeof(TIndicatorDef) == 624);
static_assert(offsetof(TIndicatorDef, Description) == 40);
static_assert(offsetof(TIndicatorDef, Formula) == 296);
static_assert(offsetof(TIndicatorDef, Slots) == 552);

inline constexpr int kIndicatorCount = 256;
inline constexpr size_t kIndicatorTableSize = kIndicatorCount * sizeof(TIndicatorDef);  // 159,744
static_assert(kIndicatorTableSize == 159744);

// Entry i is function number i + 100 in the editor and in Func and Field codes.
using TIndicatorTable = std::array<TIndicatorDef, kIndicatorCount>;

// The indicator table of the running program: loaded from "SysFunc.Dat" when the store
// starts, written back when it ends (program_files.h).
extern TIndicatorTable IndicatorDefs;

}  // namespace qerno::channel
