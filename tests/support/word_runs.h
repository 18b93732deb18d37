#pragma once
// What a text's longest word costs Qt's layout: its runs and its characters. Qt lays out a
// word that wraps again for every line it fills, item by item and cluster by cluster, so the
// work grows with the square of those counts. Words are found where Qt's layout ends them,
// and counted as the fuzz targets count them (fuzz/word_runs_check.h, the one count of
// both): the glyph runs Qt hands out say little of its items, since it joins the runs of
// one font and splits them wherever a sign or a mark takes another.
#include <QString>
#include <QTextDocument>

#include "../../fuzz/word_runs_check.h"

namespace qerno::test {

// Of a plain text as a text box holds it (a paragraph of each line).
inline qsizetype MostRunsInAWord(const QString& text) { return static_cast<qsizetype>(fuzz::MostInAWord(text).runs); }
inline qsizetype LongestWord(const QString& text) { return static_cast<qsizetype>(fuzz::MostInAWord(text).length); }
// Its longest line, every character counted, and its longest run of characters of no width.
inline qsizetype LongestLine(const QString& text) { return static_cast<qsizetype>(fuzz::MostInALine(text).lineChars); }
inline qsizetype LongestRunOfNoWidth(const QString& text) {
  return static_cast<qsizetype>(fuzz::MostInALine(text).zeroWidth);
}

// Of every paragraph of a rich text, with its formats.
inline qsizetype MostRunsInAWordOfHtml(const QString& html) {
  QTextDocument document;
  document.setHtml(html);
  return static_cast<qsizetype>(fuzz::MostInAWord(document).runs);
}
inline qsizetype LongestLineOfHtml(const QString& html) {
  QTextDocument document;
  document.setHtml(html);
  return static_cast<qsizetype>(fuzz::MostInAWord(document).lineChars);
}
inline qsizetype LongestWordOfHtml(const QString& html) {
  QTextDocument document;
  document.setHtml(html);
  return static_cast<qsizetype>(fuzz::MostInAWord(document).length);
}

}  // namespace qerno::test
