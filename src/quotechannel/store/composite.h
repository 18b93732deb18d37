#pragma once
// Composite (arbitrage) instruments: one "MCODE\<name>.COD" file each, placed into the
// code slots 812..835, with a price computed from the prices of their two legs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "quotechannel/store/quote_records.h"

namespace qerno::charts {
class TMDParser;
}

namespace qerno::channel {

inline constexpr int kCompositeSlotCount = kLastCompositeIndex - kFirstCompositeIndex + 1;  // 24
inline constexpr size_t kCompositeExpressionBytes = 2001;

#pragma pack(push, 1)
struct TCompositeCode {
  int32_t LegA;  // code index of leg A; not usable outside 1..10000
  int32_t LegB;
  char Expression[kCompositeExpressionBytes];  // GBK, zero-terminated when shorter
  char Name[8];
  uint8_t Unused;
  int32_t Decimals;  // 0 = not fixed yet
};
#pragma pack(pop)
static_assert(sizeof(TCompositeCode) == 2022);
static_assert(offsetof(TCompositeCode, LegB) == 4);
static_assert(offsetof(TCompositeCode, Expression) == 8);
static_assert(offsetof(TCompositeCode, Name) == 2009);
static_assert(offsetof(TCompositeCode, Decimals) == 2018);

// Record n describes code index 812 + n; zero beyond the loaded ones.
extern std::array<TCompositeCode, kCompositeSlotCount> CompositeCodes;

// Whether a leg code index can address the code and quote tables.
bool IsUsableLeg(int32_t leg);

// Fills CompositeCodes and the code slots 812.. from the sorted "MCODE\*.COD" files (at
// most 24). Returns the number loaded.
int LoadCompositeCodes();

// The composite's price in its own decimals from the prices of its legs; 0 when it can't
// be computed (not a composite, no expression, a parse or evaluation failure, a result
// that is not finite or does not fit in 32 bits).
int32_t EvalCompositePrice(charts::TMDParser& parser, int codeIndex, int32_t priceA, int32_t priceB);

// Forgets the decimal counts decided during the run (tests start from a clean state).
void ResetCompositeDecimals();

}  // namespace qerno::channel
