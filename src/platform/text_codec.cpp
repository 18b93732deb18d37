#include "platform/text_codec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace qerno::platform {
namespace {

// One converter per direction and thread: opening one costs far more than converting a
// short name, and iconv descriptors may not be shared between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts in; at a byte sequence that cannot be converted, onError(rest, out) appends a
  // replacement and returns how many bytes to skip.
  template <typename OnError>
  std::string Run(std::string_view in, OnError onError) {
    std::string out;
    if (!Ok()) {
      out.assign(in);
      return out;
    }
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.reserve(in.size() * 3 / 2 + 8);
    char buffer[1024];
    const char* src = in.data();
    size_t left = in.size();
    while (left > 0) {
      char* dst = buffer;
      size_t room = sizeof buffer;
      size_t r = iconv(cd_, const_cast<char**>(&src), &left, &dst, &room);
      out.append(buffer, static_cast<size_t>(dst - buffer));
      if (r != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (a sequence cut off by the end of the input).
      size_t skip = onError(std::string_view(src, left), out);
      if (skip == 0 || skip > left) skip = left < 1 ? left : 1;
      src += skip;
      left -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buffer;
    size_t room = sizeof buffer;
    iconv(cd_, nullptr, nullptr, &dst, &room);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    return out;
  }

 private:
  iconv_t cd_;
};

// Length of the UTF-8 sequence at the start of s when it is well formed, else 1.
size_t Utf8SequenceLength(std::string_view s) {
  if (s.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  unsigned char c = p[0];
  size_t n;
  uint32_t min;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    min = 0x10000;
  } else {
    return 1;
  }
  if (s.size() < n) return 1;
  uint32_t cp = c & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 1;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 1;
  return n;
}

const char kReplacementUtf8[] = "\xEF\xBF\xBD";

size_t DecodeError(std::string_view, std::string& out) {
  out += kReplacementUtf8;
  return 1;
}

size_t EncodeError(std::string_view rest, std::string& out) {
  out += '?';
  return Utf8SequenceLength(rest);
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  // Bytes below 0x80 are the same characters in both: text of those alone (codes, Latin
  // names, numbers) is its own UTF-8, without the converter's round.
  if (std::all_of(gbk.begin(), gbk.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
    return std::string(gbk);
  }
  thread_local Converter conv("UTF-8", "GB18030");
  // GB18030 reads the four-byte forms too, but has no single-byte 0x80, which the Windows
  // code page (and glibc's GBK encoder) uses for the euro sign.
  return conv.Run(gbk, [](std::string_view rest, std::string& out) -> size_t {
    if (static_cast<uint8_t>(rest[0]) == 0x80) {
      out += "\xE2\x82\xAC";
      return 1;
    }
    return DecodeError(rest, out);
  });
}

std::string Utf8ToGbk(std::string_view utf8) {
  thread_local Converter conv("GBK", "UTF-8");
  return conv.Run(utf8, EncodeError);
}

std::string Big5ToUtf8(std::string_view big5) {
  thread_local Converter conv("UTF-8", "BIG5");
  return conv.Run(big5, DecodeError);
}

std::string Utf8ToBig5(std::string_view utf8) {
  thread_local Converter conv("BIG5", "UTF-8");
  return conv.Run(utf8, EncodeError);
}

bool IsGbkLeadByte(uint8_t byte) { return byte >= 0x81 && byte <= 0xFE; }

namespace {

// Bytes of the character at the start of s: 4 for a GB18030 four-byte form (lead, digit,
// lead, digit), 2 for a double-byte character, else 1 (a lone lead byte at the end too).
size_t GbkCharLength(std::string_view s) {
  auto at = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  if (s.size() < 2 || !IsGbkLeadByte(at(0))) return 1;
  if (at(1) >= 0x30 && at(1) <= 0x39) {
    return s.size() >= 4 && IsGbkLeadByte(at(2)) && at(3) >= 0x30 && at(3) <= 0x39 ? 4 : 1;
  }
  return 2;
}

}  // namespace

std::string_view CutGbk(std::string_view gbk, size_t maxBytes) {
  if (gbk.size() <= maxBytes) return gbk;  // a text that fits is kept whole
  size_t i = 0;
  while (i < maxBytes) {
    size_t len = GbkCharLength(gbk.substr(i));
    if (i + len > maxBytes) break;
    i += len;
  }
  return gbk.substr(0, i);
}

std::string FixedField(const char* field, size_t width) {
  if (field == nullptr || width == 0) return {};
  const void* nul = std::memchr(field, 0, width);
  size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : width;
  return std::string(field, n);
}

void StoreFixedField(char* field, size_t width, std::string_view gbk, bool terminated) {
  if (field == nullptr || width == 0) return;
  size_t room = terminated ? width - 1 : width;
  std::string_view cut = CutGbk(gbk, room);
  if (!cut.empty()) std::memcpy(field, cut.data(), cut.size());
  std::memset(field + cut.size(), 0, width - cut.size());
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n = Utf8SequenceLength(text.substr(i));
    if (n < 2) return false;
    i += n;
  }
  return true;
}

}  // namespace qerno::platform
