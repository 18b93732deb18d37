#pragma once
// The work a cut text or a rebuilt page leaves Qt's layout: the runs and the characters of
// its longest word, the characters of its longest line and its longest run of characters
// of no width. Qt lays out a word that wraps again for every line it fills, item by item
// and cluster by cluster, so its time grows with the square of those counts, and a line's
// with the square of its glyphs of no width in a row; a target fails a text whose word,
// line or run holds more than the cut allows. Words are found where Qt's layout ends them:
// the paragraph is laid out in lines of no width, each of which then holds one word and the
// blanks after it. A run begins at a change of script (common signs and marks take their
// neighbours'), of direction (a number after right-to-left letters, Arabic digits), at
// signs after letters of a direction, at a bidirectional control and where the format
// changes. A line is what Qt's paragraph holds between its line separators, every
// character counted whatever it is.
#include <QChar>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/text_runs.h"

namespace qerno::fuzz {

// Words are found by laying text out, which takes the fonts of a GUI application: made once,
// offscreen, unless the program has one.
inline void LayoutApplication() {
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() != nullptr) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(argc, argv);
}

struct TWordCost {
  size_t runs = 0;       // the most runs of one word
  size_t length = 0;     // the most characters of one word, as the cut counts them
  size_t lineChars = 0;  // the most characters of one line
  size_t zeroWidth = 0;  // the most characters of no width in a row
  bool markOnNoWidth = false;  // a mark rides on a character of no width
};

// Of a paragraph's text: its longest line, every character counted, and its characters of
// no width.
inline void CountLines(const QString& text, TWordCost& most) {
  size_t line = 0;
  size_t zeroWidth = 0;
  bool baseOfNoWidth = false;
  for (qsizetype at = 0; at < text.size(); ++at) {
    char32_t c = text[at].unicode();
    if (QChar::isHighSurrogate(c) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[at].unicode(), text[at + 1].unicode());
      ++at;
    }
    if (c == QChar::LineSeparator) {
      line = 0;
      zeroWidth = 0;
      baseOfNoWidth = false;
      continue;
    }
    most.lineChars = std::max(most.lineChars, ++line);
    if (platform::IsCombiningMark(c)) {
      most.markOnNoWidth = most.markOnNoWidth || baseOfNoWidth;
      continue;
    }
    baseOfNoWidth = platform::IsOfNoWidth(c);
    zeroWidth = baseOfNoWidth ? zeroWidth + 1 : 0;
    most.zeroWidth = std::max(most.zeroWidth, zeroWidth);
  }
}

// The words of a block as its layout ends them: where each line of no width starts.
inline std::vector<qsizetype> WordStarts(QTextLayout& layout) {
  QTextOption option = layout.textOption();
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  std::vector<qsizetype> starts;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(0.5);
    starts.push_back(line.textStart());
  }
  layout.endLayout();
  return starts;
}

// The most runs and characters of one word of a block of a document; formatStarts holds
// where its formats change (sorted), empty for a plain text.
inline TWordCost MostInAWord(const QTextBlock& block, const std::vector<qsizetype>& formatStarts = {}) {
  enum { kNone, kLeft, kRight, kNumber };
  const QString text = block.text();
  const std::vector<qsizetype> starts = WordStarts(*block.layout());
  TWordCost most;
  size_t runs = 0;
  size_t length = 0;
  int script = -1;
  int direction = kNone;
  int strong = kNone;
  bool signs = false;
  bool formatBegins = false;  // a format begins at the character, or at the break just before it
  // Signs at the end of the word before, after letters of this direction: their run is the
  // word before's, when the letters after them take another.
  int signsAfter = kNone;
  size_t runsBefore = 0;
  auto word = starts.begin();
  auto format = formatStarts.begin();
  for (qsizetype at = 0; at < text.size(); ++at) {
    if (word != starts.end() && *word <= at) {
      while (word != starts.end() && *word <= at) ++word;
      signsAfter = signs ? direction : kNone;
      runsBefore = runs;
      runs = 0;
      length = 0;
      script = -1;
      direction = kNone;
      signs = false;
    }
    char32_t c = text[at].unicode();
    const qsizetype start = at;
    if (QChar::isHighSurrogate(c) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[at].unicode(), text[at + 1].unicode());
      ++at;
    }
    while (format != formatStarts.end() && *format <= start) {
      formatBegins = formatBegins || *format == start;
      ++format;
    }
    // The break put in is no run of a word, nor its characters (where a format begins with
    // it, the format's run begins after it); nor is a blank after the word. Any other
    // character of no width but a bidirectional control is a sign, no character of the
    // word, as the cut counts it.
    const bool breakJoiner = c == platform::kBreakJoiner && start > 0 && text[start - 1] == QChar(platform::kBreakSpace);
    if (breakJoiner) continue;
    if (platform::IsOfNoWidth(c) && !platform::IsBidiControl(c)) {
      if (direction != kNone) signs = true;
      continue;
    }
    bool begins = runs == 0 || platform::IsBidiControl(c) || formatBegins;
    formatBegins = false;
    if (c != U'\r' && QChar::isSpace(c) && QChar::decompositionTag(c) != QChar::NoBreak) continue;
    const QChar::Category category = QChar::category(c);
    const bool mark = category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
    if (!mark) most.length = std::max(most.length, ++length);
    const QChar::Script s = QChar::script(c);
    if (s != QChar::Script_Common && s != QChar::Script_Inherited) {
      begins = begins || (script >= 0 && s != script);
      script = s;
    }
    int d = kNone;
    switch (QChar::direction(c)) {
      case QChar::DirL: d = kLeft; break;
      case QChar::DirR:
      case QChar::DirAL: d = kRight; break;
      case QChar::DirAN: d = kNumber; break;
      case QChar::DirEN: d = strong == kRight ? kNumber : kNone; break;
      default: break;
    }
    // A paragraph starts its directions anew where the cut starts them.
    if (c == U'\n' || c == 0x2028 || c == 0x2029) strong = kNone;
    size_t begun = 0;
    if (d != kNone) {
      if (direction != kNone && d != direction) {
        begins = true;
        // Signs between two directions make a run of their own.
        begun = signs ? 1 : 0;
      }
      if (signsAfter != kNone && d != signsAfter) most.runs = std::max(most.runs, runsBefore + 1);
      signsAfter = kNone;
      direction = d;
      signs = false;
      if (d != kNumber) strong = d;
    } else if (direction != kNone && s == QChar::Script_Common) {
      signs = true;
    }
    if (begins) ++begun;
    runs += begun;
    most.runs = std::max(most.runs, runs);
  }
  return most;
}

// Where the formats of a block change: where each of its fragments starts.
inline std::vector<qsizetype> FormatStarts(const QTextBlock& block) {
  std::vector<qsizetype> starts;
  for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) starts.push_back(it.fragment().position() - block.position());
  return starts;
}

// The same of every paragraph of a document, with its formats.
inline TWordCost MostInAWord(const QTextDocument& document) {
  TWordCost most;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const TWordCost cost = MostInAWord(block, FormatStarts(block));
    most.runs = std::max(most.runs, cost.runs);
    most.length = std::max(most.length, cost.length);
    CountLines(block.text(), most);
  }
  return most;
}

// The lines alone of a plain text as a text box holds it (no layout: quick even for a text
// that would hold Qt's layout for seconds).
inline TWordCost MostInALine(const QString& text) {
  QTextDocument document;
  document.setPlainText(text);
  TWordCost most;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) CountLines(block.text(), most);
  return most;
}

// Of a plain text as a text box holds it: a paragraph of each line.
inline TWordCost MostInAWord(const QString& text) {
  QTextDocument document;
  document.setPlainText(text);
  return MostInAWord(document);
}

// Whether no word or line of the text costs its layout more than the cut allows (a run of
// no width may end in the two halves of a break put in).
inline bool WordsWithinBounds(const TWordCost& cost) {
  return cost.runs <= platform::kMaxRunsAWord && cost.length <= platform::kMaxWordLength &&
         cost.lineChars <= platform::kMaxLineChars && cost.zeroWidth <= platform::kMaxZeroWidthRun + 2 &&
         !cost.markOnNoWidth;
}

}  // namespace qerno::fuzz
