// Text from outside is cut where it would cost a widget's layout out of all proportion: a
// word whose letters change script or direction thousands of times, or that is thousands of
// letters long, gets break opportunities, so that Qt lays out no word of more than
// kMaxRunsAWord runs or kMaxWordLength characters; real text, Chinese and mixed, stands as
// it is. Words are measured where Qt's layout ends them (support/word_runs.h).
#include "platform/text_runs.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <string>

#include "platform/shown_text.h"
#include "support/word_runs.h"

namespace qerno::platform {
namespace {

using test::LongestWord;
using test::MostRunsInAWord;

QString Pairs(char32_t a, char32_t b, int times) {
  QString pair = QString::fromUcs4(&a, 1) + QString::fromUcs4(&b, 1);
  return pair.repeated(times);
}

const QString kBreak = QStringView(kWordBreak).toString();

QString Char(char32_t c) { return QString::fromUcs4(&c, 1); }

// Each shape is one word of tens of thousands of runs: Qt lays it out in seconds to tens of
// seconds. Cut, no word of it holds more than the bound, on either road of the cut.
TEST(TextRuns, AWordOfManyRunsGetsBreaks) {
  const QString embedding = QString(QChar(0x202B)) + "a" + QChar(0x05D0);
  const struct {
    const char* what;
    QString text;
    QString kept;  // the text as it stands, but for the breaks; empty: the whole text
  } shapes[] = {
      {"Latin and Hebrew letters in turn", Pairs('a', 0x05D0, 32000), {}},
      {"Hebrew letters and digits", Pairs(0x05D0, '1', 32000), {}},
      {"Latin and Greek", Pairs('a', 0x03B1, 32000), {}},
      {"Greek and Cyrillic (both in GBK)", Pairs(0x03B1, 0x0431, 32768), {}},
      {"Latin and a script no font has", Pairs('a', 0x0915, 32000), {}},
      {"Latin and Hangul, which breaks only at blanks", Pairs('a', 0xAC00, 32000), {}},
      {"Latin letters and Arabic digits", Pairs('a', 0x0661, 32000), {}},
      // The controls past their bound go as they did.
      {"embeddings before Latin and Hebrew", embedding.repeated(21000),
       embedding.repeated(kMaxBidiControls) + Pairs('a', 0x05D0, 21000 - static_cast<int>(kMaxBidiControls))},
      {"Latin and Han held together by signs", (QString("a$") + QChar(0x6F22) + "%").repeated(16000), {}},
      // A zero width space followed by what Qt's shaping takes into its cluster is no break
      // for Qt's layout, which breaks a line only between two clusters.
      {"zero width spaces that take a mark", Pairs('a', 0x05D0, 60) + (Char(0x200B) + Char(0x0301) + Pairs('a', 0x05D0, 60)).repeated(250), {}},
      {"zero width spaces that take a joiner", (Char(0x200B) + Char(0x200D) + Pairs('a', 0x05D0, 60)).repeated(250), {}},
      {"zero width spaces that take a variation selector", (Char(0x200B) + Char(0xFE0F) + Pairs('a', 0x05D0, 60)).repeated(250), {}},
      {"zero width spaces that take a tag", (Char(0x200B) + Char(0xE0020) + Pairs('a', 0x05D0, 60)).repeated(250), {}},
      {"zero width spaces that take a spacing mark", (Char(0x200B) + Char(0x093E) + Pairs('a', 0x05D0, 60)).repeated(250), {}},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.what);
    // As it stands, Qt lays out one word of thousands of runs.
    EXPECT_GT(MostRunsInAWord(s.text.first(3000)), 1000);
    const QString cut = BoundedRuns(s.text);
    EXPECT_LE(MostRunsInAWord(cut), static_cast<qsizetype>(kMaxRunsAWord));
    EXPECT_LE(LongestWord(cut), static_cast<qsizetype>(kMaxWordLength));
    // Nothing else changes: the breaks come in, and nothing else.
    EXPECT_TRUE(QString(cut).remove(kBreak) == (s.kept.isEmpty() ? s.text : s.kept));
    // Cut once is cut for good.
    EXPECT_TRUE(BoundedRuns(cut) == cut);
    // The UTF-8 road cuts alike, and so does the shown text of a long article.
    EXPECT_TRUE(BoundedRuns(s.text.toStdString()) == cut.toStdString());
    EXPECT_TRUE(ShownText(s.text.toStdString(), kMaxShownArticleChars * 2, 10) == cut.toStdString());
  }
}

// The break goes before the run past the bound and the count starts again there; a word
// ends where Qt's layout surely ends a line, and its count with it.
TEST(TextRuns, TheBreakComesBeforeTheRunPastTheBound) {
  // The last run of the bound is left for a zero width space, which takes no break before it.
  const QString word = Pairs('a', 0x05D0, 200);  // 400 runs
  const qsizetype runs = static_cast<qsizetype>(kMaxRunsAWord) - 1;
  QStringList words;
  for (qsizetype at = 0; at < word.size(); at += runs) words.append(word.mid(at, runs));
  EXPECT_EQ(BoundedRuns(word), words.join(kBreak));
  // Two halves of 24 runs: one word of 48, or two of 24 where a word ends between. The cut
  // ends a word only where Qt's layout surely does; Qt ends some where the cut does not.
  const qsizetype bound = static_cast<qsizetype>(kMaxRunsAWord);
  const QString half = Pairs('a', 0x03B1, 12);
  const struct {
    const char* what;
    QString between;
    bool cutEnds;
    bool qtEnds;
  } places[] = {
      {"line feed", "\n", true, true},
      {"line separator", Char(0x2028), true, true},
      {"paragraph separator", Char(0x2029), true, true},
      {"the break put in", kBreak, true, true},
      {"two ideographs", QString::fromUtf8("行情"), true, true},
      {"a blank", " ", true, true},
      // Qt's layout breaks a line after any blank, whatever its line breaking says of the
      // signs around it.
      {"a blank inside brackets", "( )", true, true},
      {"a tab", "\t", true, true},
      {"an ideographic space", Char(0x3000), true, true},
      {"a blank with marks after it", " " + Char(0x0301) + Char(0x0301), true, true},
      // A text document makes a paragraph of a CR, a painted text a blank: the cut, which
      // cannot tell where its text goes, counts on over it.
      {"a carriage return", "\r", false, true},
      {"a no-break space", Char(0x00A0), false, false},
      {"a narrow no-break space", Char(0x202F), false, false},
      // Qt breaks after a zero width space only where what follows begins a cluster of glyphs.
      {"a zero width space before a letter", Char(0x200B), false, true},
      {"a zero width space and a mark", Char(0x200B) + Char(0x0301), false, false},
      {"a zero width space and a joiner", Char(0x200B) + Char(0x200D), false, false},
      {"a zero width non-joiner alone", Char(0x200C), false, false},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.what);
    const QString text = half + p.between + half;
    EXPECT_EQ(BoundedRuns(text) == text, p.cutEnds);
    EXPECT_EQ(MostRunsInAWord(text) <= bound, p.qtEnds);
  }
}

// A long word gets a break before its character past the bound, a mark riding on the
// character before it: 64,000 letters in a table's narrowest cell took 31 s.
TEST(TextRuns, ALongWordGetsBreaks) {
  const qsizetype bound = static_cast<qsizetype>(kMaxWordLength);
  const QString letters = QString("W").repeated(64000);
  const QString cut = BoundedRuns(letters);
  EXPECT_GT(LongestWord(letters.first(3000)), 2000);
  EXPECT_EQ(LongestWord(cut), bound);
  EXPECT_TRUE(cut.startsWith(letters.first(bound) + kBreak + letters.first(bound) + kBreak));
  EXPECT_TRUE(QString(cut).remove(kBreak) == letters);
  EXPECT_TRUE(BoundedRuns(cut) == cut);
  EXPECT_TRUE(BoundedRuns(letters.toStdString()) == cut.toStdString());
  // A mark stays with its letter: the break goes before the next letter.
  const QString marked = QString("e").repeated(bound - 1) + "e" + Char(0x0301) + Char(0x0302) + "ee";
  EXPECT_TRUE(BoundedRuns(marked) == marked.first(bound + 2) + kBreak + "ee");
  // Words of letters between blanks stand as they are, however long the line.
  const QString words = (QString("W").repeated(bound) + " ").repeated(500);
  EXPECT_TRUE(BoundedRuns(words) == words);
}

// Chinese text, and text of Chinese, English and numbers, is never changed.
TEST(TextRuns, RealTextStandsAsItIs) {
  const QString news = QString::fromUtf8(
      "【期货日报】沪铝2701 14105 +0.5%，成交量12.3万手，持仓增加2,156手。美国10月CPI同比上涨3.2%，"
      "PMI为46.7；IF2312合约收于3500.2点（-1.25%）。LME铜报8,250美元/吨，COMEX黄金1990.5美元/盎司。"
      "See https://www.example.com/news?id=12345 for details: Shanghai Aluminium rose 0.5% to 14,105 yuan.\r\n");
  const QString texts[] = {
      QString::fromUtf8("沪铝2701 14105 +0.5%"),
      news,
      // One paragraph of it tens of thousands of characters long, no line break.
      QString(news).remove("\r\n").repeated(300),
      QString("Copper 8250 Aluminium 2250 Zinc 2600 Nickel 17000 ").repeated(1000),
      // A web address of a hundred characters.
      QString("https://news.example.com/futures/2023/11/15/copper-and-aluminium-rise-on-demand.html?from=quote&id=123"),
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.first(std::min<qsizetype>(text.size(), 40)).toStdString());
    EXPECT_TRUE(BoundedRuns(text) == text);
    EXPECT_TRUE(BoundedRuns(text.toStdString()) == text.toStdString());
  }
}

}  // namespace
}  // namespace qerno::platform
