// What of a text from a peer or a file is shown: all of a readable one, the beginning of a
// long one with a mark where it was cut, never half a character.
#include "platform/shown_text.h"

#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <string>

#include "platform/text_codec.h"
#include "platform/text_runs.h"
#include "support/word_runs.h"

namespace qerno::platform {
namespace {

std::string Lines(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += "第" + std::to_string(i) + "行\r\n";
  return text;
}

// Lines of 100 characters, the line feed included.
std::string HanLines(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    for (int k = 0; k < 99; ++k) text += "汉";
    text += "\n";
  }
  return text;
}

TEST(ShownText, ALongTextIsCutToItsBeginningWithAMark) {
  std::string wide;
  while (wide.size() < kMaxShownChars) wide += wide.size() % 100 == 99 ? '\n' : 'x';
  const std::string han = HanLines(kMaxShownChars / 100) + "汉汉汉";
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"", ""},
      {"委托失败-资金不足", "委托失败-资金不足"},
      {wide, wide},
      {wide + "y", wide + std::string(kCutMark)},
      // A cut of characters keeps a line break it ends on.
      {wide.substr(1) + "\ny", wide.substr(1) + "\n" + std::string(kCutMark)},
      // Cut between characters: each of three bytes.
      {han, HanLines(kMaxShownChars / 100) + std::string(kCutMark)},
      {Lines(kMaxShownLines), Lines(kMaxShownLines)},
      // The line too many goes, with the break before it.
      {Lines(kMaxShownLines) + "多余", Lines(kMaxShownLines).substr(0, Lines(kMaxShownLines).size() - 2) +
                                           std::string(kCutMark)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const std::string shown = ShownText(c.text);
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(IsValidUtf8(shown));
    // Cut once is cut for good: a text shown again (a box's text kept) is not cut anew.
    EXPECT_EQ(ShownText(shown), shown);
  }
  // Bytes that are no UTF-8 are cut within the bound all the same: each is the U+FFFD a
  // widget reads of it.
  for (const char* bytes : {"\xff", "\x80", "\xE2\x80"}) {
    std::string text;
    while (text.size() < (size_t{1} << 20)) text += bytes;
    EXPECT_LE(QString::fromUtf8(ShownText(text)).size(), static_cast<qsizetype>(kMaxShownChars + 2));
  }
}

// A line longer than the bound of a line ends where a word begins, and the line end put in
// is a line of the text shown, as the text shown again counts it.
TEST(ShownText, ALineEndPutInCountsAsALine) {
  std::string han;
  for (int i = 0; i < 1000; ++i) han += "汉";
  const std::string whole = ShownText(han, kMaxShownChars, 10);
  const std::string lineBreak = "\u2028";
  ASSERT_NE(whole.find(lineBreak), std::string::npos);
  const std::string first = whole.substr(0, whole.find(lineBreak));
  EXPECT_GE(first.size() / 3, kLineEndFrom);
  EXPECT_LE(first.size() / 3, kMaxLineChars);
  // One line shown: the first, with the mark.
  const std::string one = ShownText(han, kMaxShownChars, 1);
  EXPECT_EQ(one, first + std::string(kCutMark));
  EXPECT_EQ(ShownText(one, kMaxShownChars, 1), one);
  EXPECT_EQ(ShownText(whole, kMaxShownChars, 10), whole);
}

// A widget breaks a line at more than LF: a forged notice of CRs alone made a box thousands
// of pixels tall. Every break Qt takes counts, and a CR LF pair counts once.
TEST(ShownText, EveryLineBreakAWidgetTakesCounts) {
  const struct {
    const char* what;
    std::string lineBreak;
  } breaks[] = {
      {"LF", "\n"},        {"CR", "\r"},   {"CR LF", "\r\n"},         {"VT", "\v"},
      {"FF", "\f"},        {"NEL", "\u0085"}, {"line separator", "\u2028"}, {"paragraph separator", "\u2029"},
      {"frame start", "\uFDD0"}, {"frame end", "\uFDD1"},
  };
  for (const auto& b : breaks) {
    SCOPED_TRACE(b.what);
    // Lines of a word each (a frame's edge ends no word).
    std::string lines;
    for (size_t i = 0; i < 3000; ++i) lines += "x " + b.lineBreak;
    const std::string shown = ShownText(lines);
    // The lines a reader reads, without the break that opened the line too many.
    std::string expected;
    for (size_t i = 0; i < kMaxShownLines; ++i) expected += "x " + b.lineBreak;
    expected.resize(expected.size() - b.lineBreak.size());
    EXPECT_EQ(shown, expected + std::string(kCutMark));
    EXPECT_FALSE(ShownWhole(lines));
    EXPECT_EQ(ShownText(shown), shown);
    // As many lines as are shown pass whole.
    const std::string whole = lines.substr(0, kMaxShownLines * (2 + b.lineBreak.size()));
    EXPECT_EQ(ShownText(whole), whole);
    EXPECT_TRUE(ShownWhole(whole));
  }
  // Other controls break nothing.
  std::string controls;
  for (int i = 0; i < 100; ++i) controls += "\x1e\x1e ";
  EXPECT_EQ(ShownText(controls, kMaxShownChars * 2), controls);
}

// Runs that cost a widget's layout out of all proportion are cut wherever text from
// outside is shown: 4,000 combining marks on one letter held a label a third of a second.
TEST(ShownText, RunsOfMarksAndBidirectionalControlsAreCut) {
  std::string marks = "a";
  for (int i = 0; i < 3000; ++i) marks += "\u0301";
  std::string kept = "a";
  for (size_t i = 0; i < kMaxMarksABase; ++i) kept += "\u0301";
  EXPECT_EQ(ShownText(marks + "b"), kept + "b");
  EXPECT_FALSE(ShownWhole(marks));
  std::string embeddings;
  for (int i = 0; i < 500; ++i) embeddings += "\u202Bx";
  const std::string shown = ShownText(embeddings);
  size_t count = 0;
  for (size_t at = shown.find("\u202B"); at != std::string::npos; at = shown.find("\u202B", at + 1)) ++count;
  EXPECT_EQ(count, kMaxBidiControls);
  EXPECT_EQ(ShownText(shown), shown);
  // A letter with its few marks stands as it is.
  EXPECT_TRUE(ShownWhole("e\u0301\u0302 \u0627\u0644\u200F"));
}

// A word of too many runs gets its break on the shown text's road too, the break counting
// as two characters; a break with no room after it ends the text, and cut again it stays.
TEST(ShownText, AWordOfManyRunsGetsBreaksWithinTheBound) {
  std::string word;
  for (int i = 0; i < 200; ++i) word += "aא";
  const std::string breakMark(kWordBreakUtf8);
  // The runs of the bound but its last, letters of one byte and two in turn, then the break.
  const size_t runs = kMaxRunsAWord - 1;
  std::string first;
  for (size_t i = 0; i < runs; ++i) first += i % 2 == 0 ? "a" : "א";
  const std::string next = runs % 2 == 0 ? "a" : "א";
  EXPECT_EQ(ShownText(word, 1000), BoundedRuns(std::string_view(word)));
  EXPECT_TRUE(ShownText(word, 1000).starts_with(first + breakMark + next));
  EXPECT_FALSE(ShownWhole(word, 1000));
  const std::string cutMark(kCutMark);
  const std::string shownAt[] = {first + cutMark, first + breakMark.substr(0, 3) + cutMark, first + breakMark + cutMark,
                                 first + breakMark + next + cutMark};
  for (size_t chars = runs; chars <= runs + 3; ++chars) {
    SCOPED_TRACE(chars);
    const std::string shown = ShownText(word, chars);
    EXPECT_EQ(shown, shownAt[chars - runs]);
    EXPECT_EQ(ShownText(shown, chars), shown);
  }
}

// A cut of lines ends the last word kept with the mark, which a text shown again reads as
// part of that word: a word at the bound of characters takes its break before or within
// the mark, and cut again the text stays as it is.
TEST(ShownText, TheMarkAfterACutOfLinesCountsInTheWordItEnds) {
  const std::string dot(kCutMark.substr(0, 3));
  const std::string breakMark(kWordBreakUtf8);
  const struct {
    size_t length;
    std::string mark;
  } cases[] = {
      {kMaxWordLength - 2, dot + dot},
      {kMaxWordLength - 1, dot + breakMark + dot},
      {kMaxWordLength, breakMark + dot + dot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string word(c.length, 'x');
    const std::string shown = ShownText(word + "\n" + word, 1000, 1);
    EXPECT_EQ(shown, word + c.mark);
    EXPECT_EQ(ShownText(shown, 1000, 1), shown);
    EXPECT_LE(test::LongestWord(QString::fromUtf8(shown)), static_cast<qsizetype>(kMaxWordLength));
  }
}

// A byte that starts no sound character reads as U+FFFD in a widget, a sign between the
// letters around it that makes a run of its own: the cut counts it as one. A stray byte
// between each letter and the next made words of half as many runs again as the cut counted.
TEST(ShownText, AByteOfNoCharacterCountsAsTheCharacterAWidgetReads) {
  const struct {
    const char* what;
    std::string between;
  } bytes[] = {
      {"a stray byte", "\x90"},
      {"an overlong mark", "\xE0\x8C\x81"},
      {"a surrogate", "\xED\xA0\x80"},
      {"a lead byte alone", "\xE2"},
  };
  for (const auto& b : bytes) {
    SCOPED_TRACE(b.what);
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "a" + b.between + "א";
    EXPECT_LE(test::MostRunsInAWord(QString::fromUtf8(ShownText(text, text.size(), 10))), static_cast<qsizetype>(kMaxRunsAWord));
    EXPECT_LE(test::MostRunsInAWord(QString::fromUtf8(BoundedRuns(std::string_view(text)))), static_cast<qsizetype>(kMaxRunsAWord));
  }
}

// A control left out takes the stray bytes after it along: the bytes on its two sides of
// a malformed text never join into one more control past the bound.
TEST(ShownText, ACharacterLeftOutJoinsNoBytesIntoANewOne) {
  std::string text;
  for (size_t i = 0; i < kMaxBidiControls; ++i) text += "\u202Bx";
  for (int i = 0; i < 200; ++i) text += "\xE2\x80" "\u202E" "\xAE";
  const auto overrides = [](const std::string& utf8) {
    const QString shown = QString::fromUtf8(utf8);
    return std::count_if(shown.begin(), shown.end(), [](QChar c) { return IsBidiControl(c.unicode()); });
  };
  EXPECT_EQ(overrides(ShownText(text, 100000, 10)), static_cast<qsizetype>(kMaxBidiControls));
  EXPECT_EQ(overrides(BoundedRuns(std::string_view(text))), static_cast<qsizetype>(kMaxBidiControls));
}

}  // namespace
}  // namespace qerno::platform
