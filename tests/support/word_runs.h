#pragma once
// What a text's longest word costs Qt's layout: its runs and its characters. Qt lays out a
// word that wraps again for every line it fills, item by item and cluster by cluster, so the
// work grows with the square of those counts. A word is what lies between two places where
// Qt's layout ends a line: the paragraph is laid out in lines of no width, each of which then
// holds one word and the blanks after it. Its runs are the glyph runs Qt lays it out in, one
// for each change of script, direction, format or font inside it.
#include <QFont>
#include <QList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <utility>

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

// The words of a paragraph of a document as its layout ends them ([start, end) each), without
// the break put in around them and the blanks and line ends after them.
inline QList<std::pair<qsizetype, qsizetype>> WordsOfBlock(const QTextBlock& block) {
  QTextLayout& layout = *block.layout();
  QTextOption option = layout.textOption();
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  QList<qsizetype> starts;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(0.5);
    starts.append(line.textStart());
  }
  layout.endLayout();
  const QString text = block.text();
  starts.append(text.size());
  const auto edge = [](QChar c) {
    return c == QChar(platform::kBreakSpace) || c == QChar::LineSeparator ||
           (c != u'\r' && c.isSpace() && c.decompositionTag() != QChar::NoBreak);
  };
  QList<std::pair<qsizetype, qsizetype>> words;
  for (qsizetype i = 0; i + 1 < starts.size(); ++i) {
    qsizetype start = starts[i];
    qsizetype end = starts[i + 1];
    if (start < end && text[start] == QChar(platform::kBreakJoiner) && start > 0 &&
        text[start - 1] == QChar(platform::kBreakSpace)) {
      ++start;
    }
    while (end > start && edge(text[end - 1])) --end;
    words.append({start, end});
  }
  return words;
}

// The most runs of one word of a paragraph, when it is more than the cut's bound; else at
// most the bound. A word of no more characters than the bound is not laid out on its own:
// it has no more runs than characters.
inline qsizetype MostRunsInABlock(const QTextBlock& block) {
  const qsizetype least = static_cast<qsizetype>(platform::kMaxRunsAWord) + 1;
  const QString text = block.text();
  const QList<QTextLayout::FormatRange> formats = block.textFormats();
  qsizetype most = 0;
  for (const auto& [start, end] : WordsOfBlock(block)) {
    if (end - start < least) continue;
    QList<QTextLayout::FormatRange> inside;
    for (const QTextLayout::FormatRange& range : formats) {
      const qsizetype from = std::max<qsizetype>(range.start, start);
      const qsizetype to = std::min<qsizetype>(range.start + range.length, end);
      if (from < to) inside.append({static_cast<int>(from - start), static_cast<int>(to - from), range.format});
    }
    most = std::max(most, RunsOfWord(text.sliced(start, end - start), inside));
  }
  return most;
}

// The most characters of one word of a paragraph, its marks and zero width spaces aside (a
// mark rides on the character before it).
inline qsizetype LongestWordOfBlock(const QTextBlock& block) {
  const QString text = block.text();
  qsizetype most = 0;
  for (const auto& [start, end] : WordsOfBlock(block)) {
    qsizetype length = 0;
    for (qsizetype i = start; i < end; ++i) {
      const QChar c = text[i];
      if (c.isMark() || c.isLowSurrogate() || c == QChar(platform::kBreakSpace)) continue;
      ++length;
    }
    most = std::max(most, length);
  }
  return most;
}

template <typename TMeasure>
qsizetype MostOfDocument(const QTextDocument& document, TMeasure measure) {
  qsizetype most = 0;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) most = std::max(most, measure(block));
  return most;
}

// Of a plain text as a text box holds it (a paragraph of each line).
inline qsizetype MostRunsInAWord(const QString& text) {
  QTextDocument document;
  document.setPlainText(text);
  return MostOfDocument(document, MostRunsInABlock);
}
inline qsizetype LongestWord(const QString& text) {
  QTextDocument document;
  document.setPlainText(text);
  return MostOfDocument(document, LongestWordOfBlock);
}

// Of every paragraph of a rich text.
inline qsizetype MostRunsInAWordOfHtml(const QString& html) {
  QTextDocument document;
  document.setHtml(html);
  return MostOfDocument(document, MostRunsInABlock);
}
inline qsizetype LongestWordOfHtml(const QString& html) {
  QTextDocument document;
  document.setHtml(html);
  return MostOfDocument(document, LongestWordOfBlock);
}

}  // namespace qerno::test
