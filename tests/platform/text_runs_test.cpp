// Text from outside is cut where it would cost a widget's layout out of all proportion: a
// word whose letters change script or direction thousands of times gets break
// opportunities, so that Qt lays out no word of more than kMaxRunsAWord runs; real text,
// Chinese and mixed, stands as it is.
#include "platform/text_runs.h"

#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "platform/shown_text.h"
#include "support/word_runs.h"

namespace qerno::platform {
namespace {

using test::MostRunsInAWord;

QString Pairs(char32_t a, char32_t b, int times) {
  QString pair = QString::fromUcs4(&a, 1) + QString::fromUcs4(&b, 1);
  return pair.repeated(times);
}

const QString kBreak(QChar(static_cast<char16_t>(kWordBreak)));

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
      {"blanks that break nothing", (QString("a( ") + QChar(0x05D0) + ")").repeated(16000), {}},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.what);
    // As it stands, Qt lays out one word of tens of thousands of runs.
    EXPECT_GT(MostRunsInAWord(s.text.first(3000)), 1000);
    const QString cut = BoundedRuns(s.text);
    EXPECT_LE(MostRunsInAWord(cut), static_cast<qsizetype>(kMaxRunsAWord));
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
// ends where a line must break and between two ideographs, and its count with it.
TEST(TextRuns, TheBreakComesBeforeTheRunPastTheBound) {
  const QString word = Pairs('a', 0x05D0, 200);  // 400 runs
  const qsizetype bound = static_cast<qsizetype>(kMaxRunsAWord);
  EXPECT_EQ(BoundedRuns(word), word.first(bound) + kBreak + word.sliced(bound, bound) + kBreak +
                                   word.sliced(2 * bound, bound) + kBreak + word.sliced(3 * bound));
  // Two halves of 120 runs: one word of 240, or two of 120 where a word ends between.
  const QString half = Pairs('a', 0x03B1, 60);
  for (const QString& between : {QString("\n"), QString(QChar(0x2028)), QString(QChar(0x2029)), kBreak,
                                 QString::fromUtf8("行情")}) {
    SCOPED_TRACE(between.toStdString());
    const QString text = half + between + half;
    EXPECT_TRUE(BoundedRuns(text) == text);
  }
  // A blank is no sure break ("( a" may not break), nor is a carriage return (a painted
  // text makes a blank of it): a word goes on over them.
  for (const QString& between : {QString(" "), QString("\r")}) {
    EXPECT_FALSE(BoundedRuns(half + between + half + "a") == half + between + half + "a");
  }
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
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.first(std::min<qsizetype>(text.size(), 40)).toStdString());
    EXPECT_TRUE(BoundedRuns(text) == text);
    EXPECT_TRUE(BoundedRuns(text.toStdString()) == text.toStdString());
  }
}

}  // namespace
}  // namespace qerno::platform
