#pragma once
// Text files of GBK lines that the program edits a line at a time (the news favourites'
// index, the phone template's list). The lines are shown as UTF-8, but a line the program
// does not change is written back as the bytes it was read as: bytes that GBK does not
// know (another code page, a damaged line) would otherwise come back as '?'.
#include <string>
#include <string_view>
#include <vector>

namespace qerno::platform {

struct TGbkLine {
  std::string Bytes;  // as read, with its line break (the last line of a file may have none)
  std::string Text;   // UTF-8, without the line break
};

// The lines of a file, split at LF before any decoding.
std::vector<TGbkLine> SplitGbkLines(std::string_view bytes);

// The file that holds `lines` in their order: a line whose text is that of a line read is
// written as that line's bytes (each read line used once, equal texts in the order read),
// any other as GBK ending in CR LF. A read line without a line break gets CR LF when a
// line follows it.
std::string JoinGbkLines(const std::vector<std::string>& lines, const std::vector<TGbkLine>& read);

}  // namespace qerno::platform
