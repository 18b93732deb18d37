#pragma once
// Runs of text that cost a widget's layout out of all proportion to their length: combining
// marks after one character (Qt shapes each run as one cluster, in time growing with the
// square of its length: 4,000 marks hold a label 0.3 s, 65,000 a page 6 s, at every paint),
// bidirectional controls (each embedding or isolate opens a level of the bidirectional
// algorithm: 21,000 held a page 22 s), changes of script or direction inside one word, and
// long words. Qt lays out a word that wraps again for every line it fills, item by item and
// cluster by cluster, and a word makes a new item wherever its script, its direction or its
// format changes: "aא" 32,000 times laid out in 24 s, Greek and Cyrillic letters in turn 10 s,
// and 64,000 letters in a table's narrowest cell, one a line, 31 s. Text from outside is cut
// to at most kMaxMarksABase marks after one character and kMaxBidiControls controls in all,
// and a word gets a break opportunity (kWordBreak) before its run kMaxRunsAWord (the last
// run is left for the signs before the break, which Qt lays out with the word before it) and
// before its character kMaxWordLength + 1, so that Qt lays out no word of more; what is cut
// goes, and the rest stands as it was.
//
// Characters of no width escape every count of words: words of no width share one line,
// and Qt's time for a line grows with the square of the glyphs of no width in a row ("W"
// then a zero width space and a mark 32,000 times: 1.5 s a layout, a notice shown 3.8 s
// after the login; with a zero width non-joiner, breaks every 128 characters changed
// nothing). Three rules bound that, whatever a character is classed as: a mark on a base of
// no width shows nothing and goes; a run of characters of no width (format characters:
// the zero width space and joiners, the word joiner, tags, bidirectional controls) is cut
// to a few; and a line holds at most kMaxLineChars characters of any kind, a line break
// (kLineBreak) put in where a word begins once the line is long, or before the character
// past the bound. A line of real text is shorter than that on any screen; a paragraph
// longer gets a line end where a word begins.
//
// A word is what lies between two places where Qt's layout surely ends a line: a line end,
// a blank (but the ones that keep their neighbours together, and a CR, which widgets read
// differently), the break put in, and between two ideographs. A zero width space alone is
// none: Qt breaks a line only between two clusters of glyphs, and a zero width space takes
// a mark, a joiner, a variation selector or a tag after it into its own.
#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qerno::platform {

inline constexpr size_t kMaxMarksABase = 8;
inline constexpr size_t kMaxBidiControls = 64;
// Runs of one script and direction (and, in a page, one format) of a word. A word of real
// text changes script a few times at most. Each line of a word that wraps walks the runs
// left of it: 32 keeps 64 K letters of two scripts in turn in a table cell one letter wide
// under a second of layout (128 took 2 s).
inline constexpr size_t kMaxRunsAWord = 32;
// Characters of a word, its marks and format characters aside (each line of a word that
// wraps walks what is left of it: 128 keeps 64 K letters in a cell one letter wide within a
// few tenths of a second, and real words and most web addresses whole).
inline constexpr size_t kMaxWordLength = 128;
// Characters of no width in a row (format characters; marks ride on their base): a flag of
// tags holds seven. The break put in may follow them.
inline constexpr size_t kMaxZeroWidthRun = 8;
// Characters of a line, every character counted (marks, characters of no width, the breaks
// put in): Qt's time for a line of glyphs of no width grows with the square of their
// number (a non-joiner with a mark, 32,000 times in a text box: 0.5 s a layout in one line,
// 0.17 s in lines of 2,048, 0.06 s in lines of 512, 0.03 s in lines of 128). A line longer
// than kLineEndFrom gets its line end where the next word begins (a word ends within
// kMaxWordLength characters), or before the character past the bound.
inline constexpr size_t kMaxLineChars = 512;
inline constexpr size_t kLineEndFrom = kMaxLineChars - kMaxWordLength - 32;
// The break opportunity put in: a zero width space, after which a line may break, and a zero
// width non-joiner, which begins a cluster of its own whatever follows it, so that the
// break falls between two clusters. Both show nothing.
inline constexpr char32_t kBreakSpace = 0x200B;
inline constexpr char32_t kBreakJoiner = 0x200C;
inline constexpr std::u16string_view kWordBreak = u"\u200B\u200C";
inline constexpr std::string_view kWordBreakUtf8 = "\xE2\x80\x8B\xE2\x80\x8C";
// The line end put in: a line separator, which every widget takes for a line break and
// which keeps the paragraph (a page writes a <br> of it).
inline constexpr char32_t kLineBreak = 0x2028;

// Counts a text's characters one by one and says which to keep, and where a break goes;
// one counter for one text (a page counts its bidirectional controls over all its text).
class TTextRuns {
 public:
  // Whether a line break in the text ends a word (plain text); a page's line breaks are
  // blanks and its paragraphs end at its blocks (ParagraphEnd). A counter that only leaves
  // characters out (a page read before its elements are known) bounds no lines.
  enum class TLines : uint8_t { kBounded, kNotBounded };
  explicit TTextRuns(bool lineBreaksEndWords = true, TLines lines = TLines::kBounded)
      : lineBreaksEndWords_(lineBreaksEndWords), boundLines_(lines == TLines::kBounded) {}

  // Whether c is kept; when it is, Before() goes before it: a line break, a break
  // opportunity (kWordBreak, or its second half after a zero width space of the text), or
  // nothing. A stray byte of UTF-8 counts as the U+FFFD a widget reads of it.
  bool Keep(char32_t c);
  std::u16string_view Before() const;
  std::string_view BeforeUtf8() const;
  bool BreakFirst() const { return before_ != TBefore::kNothing; }
  bool LineBreakFirst() const { return before_ == TBefore::kLine; }
  // A change of format before the next character (an element of a page starts or ends):
  // Qt makes a new item of it as of a change of script.
  void FormatChange() { formatChanged_ = true; }
  // A line ends (a line separator, a page's <br>): a word ends, and the line's count starts
  // anew; the paragraph's direction goes on.
  void LineEnd();
  // A paragraph ends (a block of a page, a line feed): a line ends, and the direction
  // starts anew.
  void ParagraphEnd();
  // Whether a line break in the text ends a word and a line (a page's pre).
  void SetLineBreaksEndWords(bool endWords) { lineBreaksEndWords_ = endWords; }

 private:
  enum class TBefore : uint8_t { kNothing, kLine, kWord, kWordHalf };
  // Whether c is kept, before anything is put in before it.
  bool Admits(char32_t c) const;
  // Counts c as kept; true: a break opportunity must go before it (the counts are then
  // those of no break).
  bool Take(char32_t c);
  void WordEnd();

  bool lineBreaksEndWords_;
  bool boundLines_;
  size_t marks_ = 0;
  size_t bidiLeft_ = kMaxBidiControls;
  size_t runs_ = 0;         // runs of the word so far
  size_t length_ = 0;       // its characters but marks and format characters
  int script_ = -1;         // of the last character of a script; -1: none yet
  uint8_t direction_ = 0;   // of the last character of a direction; 0: none yet
  uint8_t strong_ = 0;      // the last strong direction of the paragraph, for numbers
  bool signs_ = false;      // common signs since the last character of a direction
  bool ideograph_ = false;  // the last character was an ideograph
  bool formatChanged_ = false;
  bool afterBreakSpace_ = false;  // the last character kept was a zero width space
  bool baseOfNoWidth_ = false;    // the last character kept but marks is of no width
  bool wordBegins_ = false;       // the character taken begins a word
  size_t zeroWidth_ = 0;          // characters of no width in a row, the last kept among them
  size_t lineChars_ = 0;          // characters of the line so far
  TBefore before_ = TBefore::kNothing;
};

// The character of UTF-8 that starts at `at` (at < text.size()) and how many bytes it
// takes; a byte that starts no sound character (a stray or a lone byte, the start of an
// overlong form, a surrogate or a character past U+10FFFF) is one byte long and reads as
// U+FFFD, as a widget reads each byte of it.
char32_t Utf8CharAt(std::string_view text, size_t at, size_t& length);

// Where the run of continuation bytes at `at` ends. A character left out takes the stray
// bytes after it along: kept, they could join the bytes before it into a character (an
// "\xE2\x80" before a control left out and an "\xAE" after it make one more override).
size_t PastStrayBytes(std::string_view text, size_t at);

// Whether c is a bidirectional control: an embedding, override, isolate or mark.
bool IsBidiControl(char32_t c);
// Whether c is a combining mark (non-spacing, spacing or enclosing): it rides on the
// character before it.
bool IsCombiningMark(char32_t c);
// Whether c is a format character, which Qt shows as nothing: the zero width space and
// joiners, the word joiner, bidirectional controls, tags, the byte order mark.
bool IsOfNoWidth(char32_t c);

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
