#pragma once
// Runs of text that cost a widget's layout out of all proportion to their length: combining
// marks after one character (Qt shapes each run as one cluster, in time growing with the
// square of its length: 4,000 marks hold a label 0.3 s, 65,000 a page 6 s, at every paint),
// bidirectional controls (each embedding or isolate opens a level of the bidirectional
// algorithm: 21,000 held a page 22 s), and changes of script or direction inside one word
// (Qt lays out a word that wraps again for every line it fills, item by item, and a word
// makes a new item wherever its script, its direction or its format changes: "aא" 32,000
// times laid out in 24 s, Greek and Cyrillic letters in turn 10 s). Text from outside is
// cut to at most kMaxMarksABase marks after one character and kMaxBidiControls controls in
// all, and a word gets a break opportunity (kWordBreak) before its run kMaxRunsAWord + 1;
// what is cut goes, and the rest stands as it was.
#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qerno::platform {

inline constexpr size_t kMaxMarksABase = 8;
inline constexpr size_t kMaxBidiControls = 64;
// Runs of one script and direction (and, in a page, one format) between two places where
// a line may surely break. A word of real text changes script a few times at most;
// 128 keeps a 64 K text of such words within a tenth of a second of layout.
inline constexpr size_t kMaxRunsAWord = 128;
// The break opportunity put in: the zero width space, after which a line may always break
// and which shows nothing.
inline constexpr char32_t kWordBreak = 0x200B;
inline constexpr std::string_view kWordBreakUtf8 = "\xE2\x80\x8B";

// Counts a text's characters one by one and says which to keep, and where a break goes;
// one counter for one text (a page counts its bidirectional controls over all its text).
class TTextRuns {
 public:
  // Whether a line break in the text ends a word (plain text); a page's line breaks are
  // blanks and its paragraphs end at its blocks (ParagraphEnd).
  explicit TTextRuns(bool lineBreaksEndWords = true) : lineBreaksEndWords_(lineBreaksEndWords) {}

  // Whether c is kept; when it is and BreakFirst() then holds, kWordBreak goes before it.
  bool Keep(char32_t c);
  bool BreakFirst() const { return breakFirst_; }
  // A change of format before the next character (an element of a page starts or ends):
  // Qt makes a new item of it as of a change of script.
  void FormatChange() { formatChanged_ = true; }
  // A paragraph ends (a block of a page): a word ends, and the direction starts anew.
  void ParagraphEnd();

 private:
  void WordEnd();

  bool lineBreaksEndWords_;
  size_t marks_ = 0;
  size_t bidiLeft_ = kMaxBidiControls;
  size_t runs_ = 0;         // runs of the word so far
  int script_ = -1;         // of the last character of a script; -1: none yet
  uint8_t direction_ = 0;   // of the last character of a direction; 0: none yet
  uint8_t strong_ = 0;      // the last strong direction of the paragraph, for numbers
  bool signs_ = false;      // common signs since the last character of a direction
  bool ideograph_ = false;  // the last character was an ideograph
  bool formatChanged_ = false;
  bool breakFirst_ = false;
};

// The character of UTF-8 that starts at `at` (at < text.size()) and how many bytes it
// takes; a byte that starts no sound character is one byte long and reads as U+FFFD, as a
// widget reads it.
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

// One piece of a text with its runs cut, counted on from the pieces before it by `runs`:
// a text shown in pieces of formats of their own (links among plain text) tells runs of
// each change of piece (FormatChange), as links side by side make one word of many runs.
QString BoundedRuns(QStringView piece, TTextRuns& runs);
std::string BoundedRuns(std::string_view piece, TTextRuns& runs);

}  // namespace qerno::platform
