#pragma once
// How many runs Qt makes of one word of a text: the work of its layout grows with the square
// of that count for a word that wraps. A word is a stretch between two places where Qt may
// break a line (QTextBoundaryFinder); its runs are the glyph runs Qt lays it out in, one for
// each change of script, direction, format or font inside it.
#include <QFont>
#include <QList>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

#include "platform/text_runs.h"

namespace qerno::test {

// The glyph runs of one word laid out on its own, with its formats, in a font that has the
// letters of most scripts: a run then ends where Qt's item does, not where a sign takes
// another font (which costs Qt nothing much).
inline qsizetype RunsOfWord(const QString& word, const QList<QTextLayout::FormatRange>& formats) {
  QTextLayout layout(word, QFont("Noto Sans CJK SC"));
  layout.setFormats(formats);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  while (layout.createLine().isValid()) {
  }
  layout.endLayout();
  qsizetype runs = 0;
  // Each line apart: the layout's own list joins the runs of one font.
  for (int i = 0; i < layout.lineCount(); ++i) runs += layout.lineAt(i).glyphRuns().size();
  return runs;
}

// The most runs of one word of a paragraph, its formats given as Qt keeps them, when it is
// more than the cut's bound; else at most the bound. A word of no more characters than the
// bound is not laid out: it has no more runs than characters.
inline qsizetype MostRunsInAWord(const QString& text, const QList<QTextLayout::FormatRange>& formats = {}) {
  const qsizetype least = static_cast<qsizetype>(platform::kMaxRunsAWord) + 1;
  // Qt's layout breaks Korean at blanks only, taking Hangul for letters; the boundary finder,
  // which does not, is given letters in its place.
  QString letters = text;
  for (QChar& c : letters) {
    if (c.script() == QChar::Script_Hangul) c = u'a';
  }
  QTextBoundaryFinder words(QTextBoundaryFinder::Line, letters);
  qsizetype most = 0;
  qsizetype start = 0;
  qsizetype next = words.toNextBoundary();
  while (next >= 0) {
    // A widget also ends a line at a line feed or a separator, which Qt's line breaking
    // misses after a number.
    qsizetype end = next;
    for (qsizetype i = start; i < next; ++i) {
      if (text[i] == u'\n' || text[i] == QChar(0x2028) || text[i] == QChar(0x2029)) {
        end = i + 1;
        break;
      }
    }
    if (end == next) next = words.toNextBoundary();
    // A break opportunity put in or the line's end is where the word ends, not a run of it.
    qsizetype last = end;
    while (last > start && (text[last - 1] == QChar(0x200B) || text[last - 1] == u'\n' || text[last - 1] == QChar(0x2028) ||
                            text[last - 1] == QChar(0x2029))) {
      --last;
    }
    if (last - start >= least) {
      QList<QTextLayout::FormatRange> inside;
      for (const QTextLayout::FormatRange& range : formats) {
        const qsizetype from = std::max<qsizetype>(range.start, start);
        const qsizetype to = std::min<qsizetype>(range.start + range.length, last);
        if (from < to) inside.append({static_cast<int>(from - start), static_cast<int>(to - from), range.format});
      }
      most = std::max(most, RunsOfWord(text.sliced(start, last - start), inside));
    }
    start = end;
  }
  return most;
}

// The same of every paragraph of a rich text.
inline qsizetype MostRunsInAWordOfHtml(const QString& html) {
  QTextDocument document;
  document.setHtml(html);
  qsizetype most = 0;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    most = std::max(most, MostRunsInAWord(block.text(), block.textFormats()));
  }
  return most;
}

}  // namespace qerno::test
