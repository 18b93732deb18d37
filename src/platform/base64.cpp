/*
 * Converts between bytes and Base64 text. Both directions rest on one alphabet: the encoder
 * indexes it, and the decoder looks characters up in a reverse table built from it at compile
 * time. The decoder settles padding and length first, so its loop has only foreign characters left
 * to refuse.
 */
#include "platform/base64.h"

#include <array>
#include <cstdint>

namespace qerno::platform {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  // 0 is the value of 'A', so characters outside the alphabet need a mark of their own.
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr auto kDecode = MakeDecodeTable();

}  // namespace

std::string Base64Encode(std::string_view bytes, bool pad) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form 24 bits, cut into four indexes of six: "Man" becomes "TWFu".
    uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest == 1) {
    // One byte fills two characters, the second with four zero bits at its end: "M" becomes
    // "TQ==".
    uint32_t v = at(i) << 16;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    uint32_t v = at(i) << 16 | at(i + 1) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    if (pad) out += '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  // Padding, when present, must complete the last group exactly.
  size_t padding = 0;
  while (padding < text.size() && padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  std::string_view body = text.substr(0, text.size() - padding);
  if (padding > 0 && text.size() % 4 != 0) return std::nullopt;
  size_t tail = body.size() % 4;
  // A single leftover character carries six bits, too few for a byte.
  if (tail == 1) return std::nullopt;
  if (padding > 0 && padding != (4 - tail) % 4) return std::nullopt;

  std::string out;
  out.reserve(body.size() / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : body) {
    int8_t v = kDecode[static_cast<uint8_t>(ch)];
    if (v < 0) return std::nullopt;
    // Old bits may shift out at the top; at most 12 are pending at any time.
    acc = acc << 6 | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xFF);
    }
  }
  // Leftover bits of the last character are ignored, as most decoders do: senders that
  // leave them set exist, and refusing their texts would gain nothing.
  return out;
}

}  // namespace qerno::platform
