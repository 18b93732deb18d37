#include "platform/shown_text.h"

namespace qerno::platform {

std::string ShownText(std::string_view text, size_t maxChars, size_t maxLines) {
  size_t chars = 0;
  size_t lines = 1;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // A character starts at every byte but a continuation byte: a malformed text is cut
    // as safely as a sound one.
    if ((byte & 0xC0) == 0x80) continue;
    if (chars == maxChars || lines > maxLines) {
      std::string shown(text.substr(0, at));
      // The line break that opened the line too many goes too (a cut of characters keeps
      // them all: cut again, the text stays as it is).
      if (chars < maxChars && !shown.empty() && shown.back() == '\n') shown.pop_back();
      if (chars < maxChars && !shown.empty() && shown.back() == '\r') shown.pop_back();
      shown += kCutMark;
      return shown;
    }
    ++chars;
    if (byte == '\n') ++lines;
  }
  return std::string(text);
}

}  // namespace qerno::platform
