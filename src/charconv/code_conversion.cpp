#include "charconv/code_conversion.h"

#include "charconv/code_tables.h"

namespace qerno::charconv {

namespace {

// The row (0-based) of a key found by halving rows 1..CodePairCount, always probing
// (low + high) div 2; -1 when no key equals the code.
int FindRow(const std::array<TCodePair, CodePairCount>& table, int32_t code) {
  int low = 1;
  int high = CodePairCount;
  while (low <= high) {
    const int probe = (low + high) / 2;
    const int32_t key = table[probe - 1].Key;
    if (key == code) return probe - 1;
    if (key < code) low = probe + 1; else high = probe - 1;
  }
  return -1;
}

std::string TwoBytes(int32_t code) {
  const auto bits = static_cast<uint32_t>(code);
  return {static_cast<char>((bits >> 8) & 0xFF), static_cast<char>(bits & 0xFF)};
}

template <typename CodeLookup>
std::string ConvertText(std::string_view text, CodeLookup lookup) {
  std::string out;
  out.reserve(text.size());
  int pendingLead = -1;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (pendingLead >= 0) {
      out += lookup(pendingLead * 256 + b);
      pendingLead = -1;
    } else if (b < 0x80) {
      out += c;
    } else {
      pendingLead = b;
    }
  }
  return out;
}

}  // namespace

std::string GBKCodeToBig5(int32_t code) {
  int row = FindRow(GBKToBig5Table, code);
  if (row < 0) return TwoBytes(code);
  // The search may land anywhere in a run of one key; its first row is the preferred form.
  while (row > 0 && GBKToBig5Table[row - 1].Key == code) --row;
  return TwoBytes(GBKToBig5Table[row].Value);
}

std::string Big5CodeToGBK(int32_t code) {
  const int row = FindRow(Big5ToGBKTable, code);
  return TwoBytes(row < 0 ? code : Big5ToGBKTable[row].Value);
}

std::string GBKToBig5(std::string_view text) { return ConvertText(text, GBKCodeToBig5); }

std::string Big5ToGBK(std::string_view text) { return ConvertText(text, Big5CodeToGBK); }

}  // namespace qerno::charconv
