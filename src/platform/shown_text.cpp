#include "platform/shown_text.h"

#include "platform/text_runs.h"

namespace qerno::platform {

namespace {

// The text as it is shown: its beginning up to the bounds, with runs of marks and
// bidirectional controls cut and words of many runs or characters broken (text_runs.h); cut tells
// whether it is not the text as it stands.
std::string Shown(std::string_view text, size_t maxChars, size_t maxLines, bool& cut) {
  TTextRuns runs;
  std::string shown;
  size_t chars = 0;
  size_t lines = 1;
  size_t lineBreak = 0;  // where in shown the last break began
  cut = false;
  const auto full = [&] { return chars == maxChars; };
  for (size_t at = 0; at < text.size();) {
    // A byte that starts no sound character is one character, the U+FFFD a widget reads of
    // it: a malformed text is counted and cut as safely as a sound one.
    size_t length = 0;
    const char32_t c = Utf8CharAt(text, at, length);
    // CR LF is one break: the LF belongs to the line the CR ended.
    const bool secondHalf = c == U'\n' && at > 0 && text[at - 1] == '\r';
    if (full() || (lines > maxLines && !secondHalf)) {
      // The line break that opened the line too many goes too (a cut of characters keeps
      // them all: cut again, the text stays as it is).
      if (chars < maxChars) shown.resize(lineBreak);
      shown += kCutMark;
      cut = true;
      return shown;
    }
    if (!runs.Keep(c)) {
      cut = true;
      at = PastStrayBytes(text, at + length);
      continue;
    }
    if (runs.BreakFirst()) {
      // The break's characters count as characters: with no room left for the character
      // after them, the text is cut there (cut again, it stays as it is).
      cut = true;
      for (size_t i = 0; i < kWordBreakUtf8.size(); i += 3) {  // three bytes each
        shown += kWordBreakUtf8.substr(i, 3);
        ++chars;
        if (full()) {
          shown += kCutMark;
          return shown;
        }
      }
    }
    shown += text.substr(at, length);
    ++chars;
    if (IsShownLineBreak(c) && !secondHalf) {
      lineBreak = shown.size() - length;
      ++lines;
    }
    at += length;
  }
  return shown;
}

}  // namespace

std::string ShownText(std::string_view text, size_t maxChars, size_t maxLines) {
  bool cut = false;
  return Shown(text, maxChars, maxLines, cut);
}

bool ShownWhole(std::string_view text, size_t maxChars, size_t maxLines) {
  bool cut = false;
  Shown(text, maxChars, maxLines, cut);
  return !cut;
}

}  // namespace qerno::platform
