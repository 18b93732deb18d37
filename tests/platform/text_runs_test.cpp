// Text from outside is cut where it would cost a widget's layout out of all proportion: a
// word whose letters change script or direction thousands of times, or that is thousands of
// letters long, gets break opportunities, so that Qt lays out no word of more than
// kMaxRunsAWord runs or kMaxWordLength characters; real text, Chinese and mixed, stands as
// it is. Words are measured where Qt's layout ends them (support/word_runs.h).
#include "platform/text_runs.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <limits>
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

const QString kLine = Char(kLineBreak);

// The text without what a cut puts in (a break may take a zero width space of the text for
// its first half, so those go too).
QString WithoutBreaks(QString text) { return text.remove(Char(kBreakSpace)).remove(Char(kBreakJoiner)).remove(kLine); }

constexpr size_t kAnyLines = std::numeric_limits<size_t>::max();

// What of a text shows: all but its characters of no width and its line ends.
QString Shows(const QString& text) {
  QString shows;
  for (const char32_t c : text.toUcs4()) {
    if (!IsOfNoWidth(c) && c != kLineBreak) shows += Char(c);
  }
  return shows;
}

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
      // A mark on one shows nothing and goes.
      {"zero width spaces that take a mark", Pairs('a', 0x05D0, 60) + (Char(0x200B) + Char(0x0301) + Pairs('a', 0x05D0, 60)).repeated(250),
       Pairs('a', 0x05D0, 60) + (Char(0x200B) + Pairs('a', 0x05D0, 60)).repeated(250)},
      {"zero width spaces that take a joiner", (Char(0x200B) + Char(0x200D) + Pairs('a', 0x05D0, 60)).repeated(250), {}},
      {"zero width spaces that take a variation selector", (Char(0x200B) + Char(0xFE0F) + Pairs('a', 0x05D0, 60)).repeated(250),
       (Char(0x200B) + Pairs('a', 0x05D0, 60)).repeated(250)},
      {"zero width spaces that take a tag", (Char(0x200B) + Char(0xE0020) + Pairs('a', 0x05D0, 60)).repeated(250), {}},
      {"zero width spaces that take a spacing mark", (Char(0x200B) + Char(0x093E) + Pairs('a', 0x05D0, 60)).repeated(250),
       (Char(0x200B) + Pairs('a', 0x05D0, 60)).repeated(250)},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.what);
    // As it stands, Qt lays out one word of thousands of runs.
    EXPECT_GT(MostRunsInAWord(s.text.first(3000)), 1000);
    const QString cut = BoundedRuns(s.text);
    EXPECT_LE(MostRunsInAWord(cut), static_cast<qsizetype>(kMaxRunsAWord));
    EXPECT_LE(LongestWord(cut), static_cast<qsizetype>(kMaxWordLength));
    EXPECT_LE(test::LongestLine(cut), static_cast<qsizetype>(kMaxLineChars));
    // Nothing else changes: the breaks and line ends come in, and nothing else.
    EXPECT_TRUE(WithoutBreaks(cut) == WithoutBreaks(s.kept.isEmpty() ? s.text : s.kept));
    // Cut once is cut for good.
    EXPECT_TRUE(BoundedRuns(cut) == cut);
    // The UTF-8 road cuts alike, and so does the shown text of a long article.
    EXPECT_TRUE(BoundedRuns(s.text.toStdString()) == cut.toStdString());
    EXPECT_TRUE(ShownText(s.text.toStdString(), kMaxShownArticleChars * 2, kAnyLines) == cut.toStdString());
  }
}

// The break goes before the run past the bound and the count starts again there; a word
// ends where Qt's layout surely ends a line, and its count with it.
TEST(TextRuns, TheBreakComesBeforeTheRunPastTheBound) {
  // The last run of the bound is left for a zero width space, which takes no break before it.
  const QString word = Pairs('a', 0x05D0, 120);  // 240 runs, within a line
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
  EXPECT_TRUE(WithoutBreaks(cut) == letters);
  EXPECT_TRUE(BoundedRuns(cut) == cut);
  EXPECT_TRUE(BoundedRuns(letters.toStdString()) == cut.toStdString());
  // A mark stays with its letter: the break goes before the next letter.
  const QString marked = QString("e").repeated(bound - 1) + "e" + Char(0x0301) + Char(0x0302) + "ee";
  EXPECT_TRUE(BoundedRuns(marked) == marked.first(bound + 2) + kBreak + "ee");
  // A mark of a script of its own begins a run: one that would begin the run past the
  // bound goes, as a break before it would leave it on a base of no width, which a text cut
  // again drops.
  const QString runsToBound = Pairs('a', 0x05D0, static_cast<int>(kMaxRunsAWord) / 2 - 1) + "a";
  const QString markPast = runsToBound + Char(0x05C5) + "a" + Char(0x05D0);
  const QString markCut = BoundedRuns(markPast);
  EXPECT_TRUE(markCut == runsToBound + "a" + kBreak + Char(0x05D0));
  EXPECT_TRUE(BoundedRuns(markCut) == markCut);
  EXPECT_TRUE(BoundedRuns(markPast.toStdString()) == markCut.toStdString());
  // A break put in just before the line's length for a line end counts in the line: cut
  // again, the text does not get the line end the first cut left out.
  for (qsizetype before = static_cast<qsizetype>(kLineEndFrom) - bound - 4; before <= static_cast<qsizetype>(kLineEndFrom) - bound + 2; ++before) {
    SCOPED_TRACE(before);
    const QString nearLineEnd = QString(" ").repeated(before) + QString("W").repeated(3 * bound);
    const QString nearCut = BoundedRuns(nearLineEnd);
    EXPECT_TRUE(BoundedRuns(nearCut) == nearCut);
    EXPECT_TRUE(BoundedRuns(nearLineEnd.toStdString()) == nearCut.toStdString());
  }
  // Words of letters between blanks stay whole, however long the line: it ends where a
  // word begins.
  const QString words = (QString("W").repeated(bound) + " ").repeated(500);
  const QString lines = BoundedRuns(words);
  EXPECT_FALSE(lines.contains(kBreak));
  EXPECT_TRUE(QString(lines).remove(kLine) == words);
  EXPECT_TRUE(lines.contains(" " + kLine + "W"));
  EXPECT_FALSE(lines.contains(kLine + " "));
}

// "W" and then 32,000 times a zero width space and a mark was one word of one letter to the
// cut, and one line of 64,001 characters to Qt: 1.5 s a layout, 4.2 s in a narrow cell. With
// another character of no width the words had breaks and still shared one line. Whatever
// carries them, a mark on a character of no width goes, a run of them is cut to a few, and
// no line holds more than the bound of characters of any kind.
TEST(TextRuns, CharactersOfNoWidthAreBoundedWhateverCarriesThem) {
  const auto times = [](const QString& unit, int n) { return unit.repeated(n); };
  const struct {
    const char* what;
    QString text;
    QString kept;  // what shows of the text after the cut (its characters of no width aside)
  } shapes[] = {
      {"zero width spaces with a mark each", "W" + times(Char(0x200B) + Char(0x0301), 32000), "W" + Char(0x200B).repeated(kMaxZeroWidthRun + 1)},
      {"non-joiners with a mark each", "W" + times(Char(0x200C) + Char(0x0301), 32000), "W" + Char(0x200C).repeated(kMaxZeroWidthRun)},
      {"word joiners with a mark each", "W" + times(Char(0x2060) + Char(0x0301), 32000), "W" + Char(0x2060).repeated(kMaxZeroWidthRun)},
      {"joiners with marks", "W" + times(Char(0x200D) + Char(0x0301) + Char(0x0302), 21000), "W" + Char(0x200D).repeated(kMaxZeroWidthRun)},
      {"tags", "W" + times(Char(0xE0020), 64000), "W" + Char(0xE0020).repeated(kMaxZeroWidthRun)},
      {"breaks of the text's own", "W" + times(kBreak, 32000), "W"},
      // Letters between them: every run is cut, and the line ends.
      {"letters between", times("a" + times(Char(0x2060) + Char(0x0301), 100), 600), times("a" + Char(0x2060).repeated(kMaxZeroWidthRun), 600)},
      // What the cut takes for characters with width may still show as nothing: the line
      // ends all the same (eight marks ride on each letter, a word holds 1,152 characters).
      {"letters of eight marks each", times("e" + times(Char(0x0301), 8), 7000), times("e" + times(Char(0x0301), 8), 7000)},
      {"controls", times(Char(0x1E), 64000), times(Char(0x1E), 64000)},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.what);
    // As it stands, Qt lays it out in one line of tens of thousands of characters.
    EXPECT_GT(test::LongestLine(s.text), 60000);
    const QString cut = BoundedRuns(s.text);
    EXPECT_LE(test::LongestLine(cut), static_cast<qsizetype>(kMaxLineChars));
    EXPECT_LE(test::LongestRunOfNoWidth(cut), static_cast<qsizetype>(kMaxZeroWidthRun + 2));
    EXPECT_LE(MostRunsInAWord(cut), static_cast<qsizetype>(kMaxRunsAWord));
    EXPECT_LE(LongestWord(cut), static_cast<qsizetype>(kMaxWordLength));
    EXPECT_TRUE(Shows(cut) == Shows(s.kept));
    EXPECT_TRUE(BoundedRuns(cut) == cut);
    EXPECT_TRUE(BoundedRuns(s.text.toStdString()) == cut.toStdString());
    EXPECT_TRUE(ShownText(s.text.toStdString(), kMaxShownArticleChars * 2, kAnyLines) == cut.toStdString());
  }
  EXPECT_TRUE(BoundedRuns(shapes[0].text) == shapes[0].kept);
  // A run of no width at its bound still takes a break after it: cut again, it stays.
  const QString atBound = QString("W").repeated(kMaxWordLength) + Char(0x2060).repeated(kMaxZeroWidthRun) + Char(0x200B) + "W";
  const QString broken = BoundedRuns(atBound);
  EXPECT_TRUE(broken == atBound.first(atBound.size() - 1) + Char(kBreakJoiner) + "W");
  EXPECT_TRUE(BoundedRuns(broken) == broken);
}

// Marks and joiners of real text ride on characters with width and stand: a keycap, a
// family of joined faces, a flag of tags, accents, Devanagari with its joiner.
TEST(TextRuns, JoinersAndMarksOfRealTextStand) {
  const QString texts[] = {
      "1" + Char(0xFE0F) + Char(0x20E3),
      Char(0x1F468) + Char(0x200D) + Char(0x1F469) + Char(0x200D) + Char(0x1F467) + Char(0x200D) + Char(0x1F466),
      Char(0x1F3F4) + Char(0xE0067) + Char(0xE0062) + Char(0xE0073) + Char(0xE0063) + Char(0xE0074) + Char(0xE007F),
      "e" + Char(0x0301) + Char(0x0302) + " " + Char(0x0915) + Char(0x094D) + Char(0x200D) + Char(0x0937),
  };
  for (const QString& text : texts) EXPECT_TRUE(BoundedRuns(text) == text);
}

// Chinese text, and text of Chinese, English and numbers, is never changed; a paragraph
// longer than a line of any screen gets a line end where a word begins.
TEST(TextRuns, RealTextStandsAsItIs) {
  const QString news = QString::fromUtf8(
      "【期货日报】沪铝2701 14105 +0.5%，成交量12.3万手，持仓增加2,156手。美国10月CPI同比上涨3.2%，"
      "PMI为46.7；IF2312合约收于3500.2点（-1.25%）。LME铜报8,250美元/吨，COMEX黄金1990.5美元/盎司。"
      "See https://www.example.com/news?id=12345 for details: Shanghai Aluminium rose 0.5% to 14,105 yuan.\r\n");
  const QString texts[] = {
      QString::fromUtf8("沪铝2701 14105 +0.5%"),
      news,
      news.repeated(100),
      // A web address of a hundred characters.
      QString("https://news.example.com/futures/2023/11/15/copper-and-aluminium-rise-on-demand.html?from=quote&id=123"),
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.first(std::min<qsizetype>(text.size(), 40)).toStdString());
    EXPECT_TRUE(BoundedRuns(text) == text);
    EXPECT_TRUE(BoundedRuns(text.toStdString()) == text.toStdString());
  }
  const QString paragraphs[] = {
      // One paragraph of it tens of thousands of characters long, no line break.
      QString(news).remove("\r\n").repeated(300),
      QString("Copper 8250 Aluminium 2250 Zinc 2600 Nickel 17000 ").repeated(1000),
      QString::fromUtf8("沪铝期货成交活跃").repeated(1000),
  };
  for (const QString& text : paragraphs) {
    SCOPED_TRACE(text.first(40).toStdString());
    const QString cut = BoundedRuns(text);
    EXPECT_TRUE(BoundedRuns(text.toStdString()) == cut.toStdString());
    EXPECT_TRUE(QString(cut).remove(kLine) == text);
    // Each line but the last is long, and ends before a word: after a blank, or between
    // two ideographs.
    const QStringList lines = cut.split(kLine);
    EXPECT_GT(lines.size(), 10);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
      EXPECT_GE(lines[i].size(), static_cast<qsizetype>(kLineEndFrom));
      EXPECT_LE(lines[i].size(), static_cast<qsizetype>(kMaxLineChars));
      const QChar last = lines[i].back();
      const QChar next = lines[i + 1].front();
      EXPECT_TRUE(last.isSpace() || (last.script() == QChar::Script_Han && next.script() == QChar::Script_Han))
          << i << ": " << QString(last).toStdString() << QString(next).toStdString();
    }
  }
}

}  // namespace
}  // namespace qerno::platform
