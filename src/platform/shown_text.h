#pragma once
// Text from a peer or a file on screen. A widget lays out the whole of what it is given, and
// a server's line may be megabytes long: laid out in a message box or a status panel it
// holds the GUI thread for minutes, and nobody reads past the first screenful anyway. What
// is shown is cut first to what a reader reads; what the program keeps and parses is not.
#include <cstddef>
#include <string>
#include <string_view>

namespace qerno::platform {

// At most this many characters of a text are shown, in at most this many lines.
inline constexpr size_t kMaxShownChars = 4000;
inline constexpr size_t kMaxShownLines = 60;
// An article (a news text, a notice) is read whole, up to this many characters, as many
// as Qt lays out in about 50 ms: a few times the longest news article.
inline constexpr size_t kMaxShownArticleChars = 64 * 1024;
// What stands where a text was cut.
inline constexpr std::string_view kCutMark = "……";

// Whether a character ends a line where a widget shows text: a line feed, a carriage
// return (a CR LF pair is one break), the Unicode line and paragraph separators, the two
// characters Qt's text document takes for a frame's edges, and the vertical tab, form feed
// and next-line control that the Unicode line-breaking rules make breaks. A text cut by
// lines counts every one of them, or a text of CRs alone passes as one line.
constexpr bool IsShownLineBreak(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029 ||
         c == 0xFDD0 || c == 0xFDD1;
}

// The text (UTF-8) as it is shown: itself when it is short enough, else its beginning up to
// the bounds (never split inside a character) followed by kCutMark (which counts in the word
// it ends: a break may stand before or within it); runs of combining marks and
// bidirectional controls past their bounds left out, and a break opportunity put in a word
// of too many runs of script or direction or too many characters, either way
// (text_runs.h). Shown again, what is shown stays as it is.
std::string ShownText(std::string_view text, size_t maxChars = kMaxShownChars, size_t maxLines = kMaxShownLines);

// Whether ShownText leaves the text as it stands.
bool ShownWhole(std::string_view text, size_t maxChars = kMaxShownChars, size_t maxLines = kMaxShownLines);

}  // namespace qerno::platform
