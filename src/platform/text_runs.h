#pragma once
// Runs of text that cost a widget's layout out of all proportion to their length: combining
// marks after one character (Qt shapes each run as one cluster, in time growing with the
// square of its length: 4,000 marks hold a label 0.3 s, 65,000 a page 6 s, at every paint)
// and bidirectional controls (each embedding or isolate opens a level of the bidirectional
// algorithm: 21,000 held a page 22 s). Text from outside is cut to at most kMaxMarksABase
// marks after one character and kMaxBidiControls controls in all; what is cut goes, and
// the rest stands as it was.
#include <QString>
#include <QStringView>
#include <cstddef>
#include <string>
#include <string_view>

namespace qerno::platform {

inline constexpr size_t kMaxMarksABase = 8;
inline constexpr size_t kMaxBidiControls = 64;

// Counts a text's characters one by one and says which to keep; one counter for one text
// (a page counts its bidirectional controls over all its text).
class TTextRuns {
 public:
  bool Keep(char32_t c);

 private:
  size_t marks_ = 0;
  size_t bidiLeft_ = kMaxBidiControls;
};

// The character of UTF-8 that starts at `at` (at < text.size()) and how many bytes it
// takes; a byte that starts no sound character stands for itself, one byte long.
char32_t Utf8CharAt(std::string_view text, size_t at, size_t& length);

// Where the run of continuation bytes at `at` ends. A character left out takes the stray
// bytes after it along: kept, they could join the bytes before it into a character (an
// "\xE2\x80" before a control left out and an "\xAE" after it make one more override).
size_t PastStrayBytes(std::string_view text, size_t at);

// Whether c is a bidirectional control: an embedding, override, isolate or mark.
bool IsBidiControl(char32_t c);

// The text with its runs cut; itself when none is too long.
QString BoundedRuns(const QString& text);
// The same of UTF-8 (bytes that are no sound UTF-8 stand as they are).
std::string BoundedRuns(std::string_view utf8);

}  // namespace qerno::platform
