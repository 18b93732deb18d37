#include "platform/shown_text.h"

namespace qerno::platform {

namespace {

// The character that starts at `at` and how many bytes it takes; a byte that starts no
// sound UTF-8 character stands for itself.
char32_t CharAt(std::string_view text, size_t at, size_t& length) {
  const auto byte = static_cast<unsigned char>(text[at]);
  length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
  if (length == 1 || at + length > text.size()) {
    length = 1;
    return byte;
  }
  char32_t c = byte & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      length = 1;
      return byte;
    }
    c = c << 6 | (next & 0x3F);
  }
  return c;
}

// Where the text would be cut, or npos when it is shown whole.
size_t CutAt(std::string_view text, size_t maxChars, size_t maxLines, bool& cutOnLines) {
  size_t chars = 0;
  size_t lines = 1;
  size_t lineBreak = std::string_view::npos;  // where the last break began
  for (size_t at = 0; at < text.size();) {
    // A character starts at every byte but a continuation byte: a malformed text is cut
    // as safely as a sound one.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
      ++at;
      continue;
    }
    size_t length = 0;
    const char32_t c = CharAt(text, at, length);
    // CR LF is one break: the LF belongs to the line the CR ended.
    const bool secondHalf = c == U'\n' && at > 0 && text[at - 1] == '\r';
    if (chars == maxChars || (lines > maxLines && !secondHalf)) {
      cutOnLines = chars < maxChars;
      // The line break that opened the line too many goes too (a cut of characters keeps
      // them all: cut again, the text stays as it is).
      return cutOnLines ? lineBreak : at;
    }
    ++chars;
    if (IsShownLineBreak(c) && !secondHalf) {
      lineBreak = at;
      ++lines;
    }
    at += length;
  }
  return std::string_view::npos;
}

}  // namespace

std::string ShownText(std::string_view text, size_t maxChars, size_t maxLines) {
  bool cutOnLines = false;
  const size_t cut = CutAt(text, maxChars, maxLines, cutOnLines);
  if (cut == std::string_view::npos) return std::string(text);
  std::string shown(text.substr(0, cut));
  shown += kCutMark;
  return shown;
}

bool ShownWhole(std::string_view text, size_t maxChars, size_t maxLines) {
  bool cutOnLines = false;
  return CutAt(text, maxChars, maxLines, cutOnLines) == std::string_view::npos;
}

}  // namespace qerno::platform
