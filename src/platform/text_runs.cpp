#include "platform/text_runs.h"

#include <QChar>

namespace qerno::platform {

char32_t Utf8CharAt(std::string_view text, size_t at, size_t& length) {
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

bool IsBidiControl(char32_t c) {
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool TTextRuns::Keep(char32_t c) {
  if (IsBidiControl(c)) {
    if (bidiLeft_ == 0) return false;
    --bidiLeft_;
  }
  const QChar::Category category = QChar::category(c);
  if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing) {
    if (marks_ == kMaxMarksABase) return false;
    ++marks_;
  } else {
    marks_ = 0;
  }
  return true;
}

QString BoundedRuns(const QString& text) {
  TTextRuns runs;
  QString out;
  bool cut = false;
  for (qsizetype at = 0; at < text.size(); ++at) {
    char32_t c = text[at].unicode();
    qsizetype length = 1;
    if (QChar::isHighSurrogate(c) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[at].unicode(), text[at + 1].unicode());
      length = 2;
    }
    if (runs.Keep(c)) {
      // Copied only once something is cut: most texts stand as they are.
      if (cut) out += QStringView(text).sliced(at, length);
    } else if (!cut) {
      cut = true;
      out = text.first(at);
    }
    at += length - 1;
  }
  return cut ? out : text;
}

std::string BoundedRuns(std::string_view utf8) {
  TTextRuns runs;
  std::string out;
  bool cut = false;
  for (size_t at = 0; at < utf8.size();) {
    size_t length = 0;
    const char32_t c = Utf8CharAt(utf8, at, length);
    if (runs.Keep(c)) {
      if (cut) out += utf8.substr(at, length);
      at += length;
      continue;
    }
    if (!cut) {
      cut = true;
      out = utf8.substr(0, at);
    }
    at = PastStrayBytes(utf8, at + length);
  }
  return cut ? out : std::string(utf8);
}

size_t PastStrayBytes(std::string_view text, size_t at) {
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

}  // namespace qerno::platform
