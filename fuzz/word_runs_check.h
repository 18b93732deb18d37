#pragma once
// The work a cut text or a rebuilt page leaves Qt's layout: the runs of its longest word.
// Qt lays out a word that wraps again for every line it fills, item by item, so its time
// grows with the square of that count; a target fails a text whose word has more runs
// than the cut allows. Words are found as Qt finds them (QTextBoundaryFinder's line
// breaks); a run begins at a change of script (common signs and marks take their
// neighbours'), of direction (a number after right-to-left letters, Arabic digits), at a
// bidirectional control and where the format changes.
#include <QChar>
#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/text_runs.h"

namespace qerno::fuzz {

// The most runs of one word of a paragraph of text; formatStarts holds where its formats
// change (sorted), empty for a plain text.
inline size_t MostRunsInAWord(const QString& text, const std::vector<qsizetype>& formatStarts = {}) {
  enum { kNone, kLeft, kRight, kNumber };
  // Qt's layout breaks Korean at blanks only, taking Hangul for letters; the boundary finder,
  // which does not, is given letters in its place.
  QString letters = text;
  for (QChar& c : letters) {
    if (c.script() == QChar::Script_Hangul) c = u'a';
  }
  QTextBoundaryFinder words(QTextBoundaryFinder::Line, letters);
  size_t most = 0;
  size_t runs = 0;
  int script = -1;
  int direction = kNone;
  int strong = kNone;
  qsizetype wordEnd = words.toNextBoundary();
  auto format = formatStarts.begin();
  for (qsizetype at = 0; at < text.size(); ++at) {
    // A widget ends a line at a line feed or a separator whatever Qt's line breaking says
    // of it (after a number it finds no break there).
    const bool afterLineEnd = at > 0 && (text[at - 1] == u'\n' || text[at - 1] == QChar(0x2028) || text[at - 1] == QChar(0x2029));
    if (at == wordEnd || afterLineEnd) {
      while (wordEnd >= 0 && wordEnd <= at) wordEnd = words.toNextBoundary();
      runs = 0;
      script = -1;
      direction = kNone;
    }
    char32_t c = text[at].unicode();
    const qsizetype start = at;
    if (QChar::isHighSurrogate(c) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[at].unicode(), text[at + 1].unicode());
      ++at;
    }
    bool begins = runs == 0 || platform::IsBidiControl(c);
    while (format != formatStarts.end() && *format <= start) {
      begins = begins || *format == start;
      ++format;
    }
    // The break put in ends a word; it is no run of it (where a format begins with it, the
    // format's run begins after it).
    if (c == platform::kWordBreak) continue;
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
    if (d != kNone) {
      begins = begins || (direction != kNone && d != direction);
      direction = d;
      if (d != kNumber) strong = d;
    }
    if (begins) most = std::max(most, ++runs);
  }
  return most;
}

}  // namespace qerno::fuzz
