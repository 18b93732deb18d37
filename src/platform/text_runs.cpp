#include "platform/text_runs.h"

#include <QChar>
#include <algorithm>

namespace qerno::platform {

char32_t Utf8CharAt(std::string_view text, size_t at, size_t& length) {
  const auto byte = static_cast<unsigned char>(text[at]);
  length = 1;
  if (byte < 0x80) return byte;
  // Lead bytes of a form that can be sound: C2-DF, E0-EF, F0-F4.
  const size_t size = byte >= 0xC2 && byte <= 0xDF ? 2 : byte >= 0xE0 && byte <= 0xEF ? 3 : byte >= 0xF0 && byte <= 0xF4 ? 4 : 0;
  if (size == 0 || at + size > text.size()) return 0xFFFD;
  char32_t c = byte & (0xFF >> (size + 1));
  for (size_t i = 1; i < size; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    c = c << 6 | (next & 0x3F);
  }
  const char32_t least = size == 2 ? 0x80 : size == 3 ? 0x800 : 0x10000;
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
  length = size;
  return c;
}

bool IsBidiControl(char32_t c) {
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

namespace {

// Where a widget always ends a line: a line feed (a text box makes a paragraph of each
// line, a label and a painted text a line separator of it) and the line and paragraph
// separators.
bool IsParagraphEnd(char32_t c) { return c == U'\n' || c == 0x2028 || c == 0x2029; }

// A blank Qt's layout ends a word at, whatever its neighbours: it breaks a line after every
// white space but the ones that keep their neighbours together (no-break space, figure
// space, narrow no-break space). Not CR, which widgets read differently (a text document
// makes a paragraph of it, a painted text a blank): the cut counts on over it.
bool IsBreakingBlank(char32_t c) {
  return c != U'\r' && QChar::isSpace(c) && QChar::decompositionTag(c) != QChar::NoBreak;
}

// A Han ideograph, of the line-breaking class that breaks before and after it: between two
// of them a line always breaks. (The iteration marks and radicals are not of it, and the
// search for one stays with the blocks of ideographs.)
bool IsIdeograph(char32_t c) {
  const bool block = (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
                     (c >= 0x20000 && c <= 0x3134F);
  return block && QChar::script(c) == QChar::Script_Han && QChar::category(c) == QChar::Letter_Other;
}

enum : uint8_t { kNoDirection, kLeftToRight, kRightToLeft, kNumber };

// The direction a character gives its run: a letter's own, a number's where it lies at
// another level than the letters before it (after right-to-left ones, or Arabic digits
// anywhere); none for neutrals, which take their neighbours'.
uint8_t DirectionOf(char32_t c, uint8_t strong) {
  switch (QChar::direction(c)) {
    case QChar::DirL:
      return kLeftToRight;
    case QChar::DirR:
    case QChar::DirAL:
      return kRightToLeft;
    case QChar::DirAN:
      return kNumber;
    case QChar::DirEN:
      return strong == kRightToLeft ? kNumber : kNoDirection;
    default:
      return kNoDirection;
  }
}

}  // namespace

bool IsCombiningMark(char32_t c) {
  const QChar::Category category = QChar::category(c);
  return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
}

bool IsOfNoWidth(char32_t c) { return QChar::category(c) == QChar::Other_Format; }

namespace {

bool IsLineEnd(char32_t c, bool lineBreaksEndWords) { return lineBreaksEndWords && IsParagraphEnd(c); }

}  // namespace

bool TTextRuns::Admits(char32_t c) const {
  if (IsBidiControl(c) && bidiLeft_ == 0) return false;
  if (IsCombiningMark(c)) return !baseOfNoWidth_ && marks_ < kMaxMarksABase;
  if (!IsOfNoWidth(c)) return true;
  // A break the cut put in may follow a run at its bound: a zero width space one past it,
  // and the non-joiner after it two past. A text cut again keeps what it kept.
  if (c == kBreakJoiner && afterBreakSpace_) return zeroWidth_ < kMaxZeroWidthRun + 2;
  if (c == kBreakSpace) return zeroWidth_ < kMaxZeroWidthRun + 1;
  return zeroWidth_ < kMaxZeroWidthRun;
}

bool TTextRuns::Keep(char32_t c) {
  before_ = TBefore::kNothing;
  if (!Admits(c)) return false;
  // What comes before c is decided as a text cut again would read it: the break or line
  // end put in is taken as a character of the text, then c after it.
  TTextRuns asItComes = *this;
  const bool wordBreak = asItComes.Take(c);
  // A break never parts a mark from its character: a mark that would begin the run past
  // the bound (a point of another script) is left out, as the marks past their bound are.
  if (wordBreak && IsCombiningMark(c)) return false;
  // A zero width space of the text just before makes the break's first half.
  const size_t breakChars = !wordBreak ? 0 : afterBreakSpace_ ? 1 : 2;
  // The line is measured with the break put in, as a text cut again counts it.
  const bool longLine = lineChars_ + breakChars + 1 > kMaxLineChars ||
                        (lineChars_ + breakChars >= kLineEndFrom && (wordBreak || asItComes.wordBegins_));
  if (longLine && boundLines_ && !IsLineEnd(c, lineBreaksEndWords_)) {
    before_ = TBefore::kLine;
    LineEnd();
    Take(c);
    return true;
  }
  if (!wordBreak) {
    *this = asItComes;
    return true;
  }
  before_ = breakChars == 1 ? TBefore::kWordHalf : TBefore::kWord;
  if (breakChars == 2) Take(kBreakSpace);
  Take(kBreakJoiner);
  Take(c);
  return true;
}

namespace {

// What goes before a character, by TBefore: nothing, a line end, a break, its second half.
struct TPutIn {
  std::u16string_view utf16;
  std::string_view utf8;
};
constexpr TPutIn kPutIn[] = {{}, {u"\u2028", "\xE2\x80\xA8"}, {kWordBreak, kWordBreakUtf8}, {kWordBreak.substr(1), kWordBreakUtf8.substr(3)}};

}  // namespace

std::u16string_view TTextRuns::Before() const { return kPutIn[static_cast<size_t>(before_)].utf16; }

std::string_view TTextRuns::BeforeUtf8() const { return kPutIn[static_cast<size_t>(before_)].utf8; }

bool TTextRuns::Take(char32_t c) {
  wordBegins_ = false;
  const bool bidi = IsBidiControl(c);
  if (bidi) --bidiLeft_;
  const bool mark = IsCombiningMark(c);
  const bool noWidth = !mark && IsOfNoWidth(c);
  if (mark) {
    ++marks_;
  } else {
    marks_ = 0;
    baseOfNoWidth_ = noWidth;
    zeroWidth_ = noWidth ? zeroWidth_ + 1 : 0;
  }
  const bool afterBreakSpace = afterBreakSpace_;
  afterBreakSpace_ = c == kBreakSpace;
  ++lineChars_;
  if (IsLineEnd(c, lineBreaksEndWords_)) {
    // A line separator ends a line of the paragraph, whose directions go on.
    if (c == kLineBreak) {
      LineEnd();
    } else {
      ParagraphEnd();
    }
    return false;
  }
  // The break a cut put in (a text cut again stays as it is), and a blank, end a word.
  if ((c == kBreakJoiner && afterBreakSpace) || IsBreakingBlank(c)) {
    WordEnd();
    ideograph_ = false;
    return false;
  }
  const bool ideograph = IsIdeograph(c);
  if (ideograph && ideograph_) WordEnd();
  ideograph_ = ideograph;

  // A character of no width (but a bidirectional control, which changes the level of what
  // follows) is no character of a word and ends none (Qt's layout may take it into the
  // cluster after it), and no break goes before it (a zero width space may be a break's
  // first half): it is a sign, and a format's run begins at the character after it.
  if (noWidth && !bidi) {
    if (direction_ != kNoDirection) signs_ = true;
    ideograph_ = false;
    return false;
  }
  // A run begins with the word, at a change of format, at every bidirectional control
  // (it changes the level of what follows), and where the script or the direction changes;
  // signs between two directions may make one more (they take the script of the letters
  // before them and the level of those after).
  bool begins = runs_ == 0 || formatChanged_ || bidi;
  bool signsBetween = false;
  formatChanged_ = false;
  const QChar::Script script = QChar::script(c);
  if (script != QChar::Script_Common && script != QChar::Script_Inherited) {
    begins = begins || (script_ >= 0 && script != script_);
    script_ = script;
  }
  const uint8_t direction = DirectionOf(c, strong_);
  if (direction != kNoDirection) {
    if (direction_ != kNoDirection && direction != direction_) {
      begins = true;
      signsBetween = signs_;
    }
    direction_ = direction;
    signs_ = false;
    if (direction != kNumber) strong_ = direction;
  } else if (direction_ != kNoDirection && script == QChar::Script_Common) {
    signs_ = true;
  }
  const size_t begun = !begins ? 0 : signsBetween ? 2 : 1;
  // A mark rides on the character before it: the length counts the rest, and a break never
  // parts a mark from its character for the length's sake. A break before a character after
  // signs leaves the signs' run to the word before it: the last run of the bound is left
  // for them.
  const size_t counted = mark ? 0 : 1;
  wordBegins_ = runs_ == 0 && length_ == 0 && counted == 1;
  if (runs_ + begun >= kMaxRunsAWord || length_ + counted > kMaxWordLength) return true;
  runs_ += begun;
  length_ += counted;
  return false;
}

void TTextRuns::WordEnd() {
  runs_ = 0;
  length_ = 0;
  script_ = -1;
  direction_ = kNoDirection;
  signs_ = false;
  formatChanged_ = false;
}

void TTextRuns::LineEnd() {
  WordEnd();
  ideograph_ = false;
  // What follows begins a line: no mark rides on what came before.
  lineChars_ = 0;
  marks_ = 0;
  zeroWidth_ = 0;
  baseOfNoWidth_ = false;
  afterBreakSpace_ = false;
}

void TTextRuns::ParagraphEnd() {
  LineEnd();
  strong_ = kNoDirection;
}

QString BoundedRuns(const QString& text) {
  TTextRuns runs;
  QString out;
  bool cut = false;
  for (qsizetype at = 0; at < text.size(); ++at) {
    char32_t c = text[at].unicode();
    qsizetype length = 1;
    if (QChar::isHighSurrogate(c) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[at].unicode(), text[at + 1].unicode());
      length = 2;
    }
    const bool keep = runs.Keep(c);
    if ((!keep || runs.BreakFirst()) && !cut) {
      // Copied only once something changes: most texts stand as they are.
      cut = true;
      out = text.first(at);
    }
    if (keep && cut) {
      out += QStringView(runs.Before());
      out += QStringView(text).sliced(at, length);
    }
    at += length - 1;
  }
  return cut ? out : text;
}

std::string BoundedRuns(std::string_view utf8) {
  TTextRuns runs;
  std::string out;
  bool cut = false;
  for (size_t at = 0; at < utf8.size();) {
    size_t length = 0;
    const char32_t c = Utf8CharAt(utf8, at, length);
    const bool keep = runs.Keep(c);
    if ((!keep || runs.BreakFirst()) && !cut) {
      cut = true;
      out = utf8.substr(0, at);
    }
    if (keep) {
      out += runs.BeforeUtf8();
      if (cut) out += utf8.substr(at, length);
      at += length;
      continue;
    }
    at = PastStrayBytes(utf8, at + length);
  }
  return cut ? out : std::string(utf8);
}

QString BoundedRuns(QStringView piece, TTextRuns& runs) {
  QString out;
  out.reserve(piece.size());
  for (qsizetype at = 0; at < piece.size(); ++at) {
    char32_t c = piece[at].unicode();
    qsizetype length = 1;
    if (QChar::isHighSurrogate(c) && at + 1 < piece.size() && piece[at + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(piece[at].unicode(), piece[at + 1].unicode());
      length = 2;
    }
    if (runs.Keep(c)) {
      out += QStringView(runs.Before());
      out += piece.sliced(at, length);
    }
    at += length - 1;
  }
  return out;
}

std::string BoundedRuns(std::string_view piece, TTextRuns& runs) {
  std::string out;
  out.reserve(piece.size());
  for (size_t at = 0; at < piece.size();) {
    size_t length = 0;
    const char32_t c = Utf8CharAt(piece, at, length);
    if (runs.Keep(c)) {
      out += runs.BeforeUtf8();
      out += piece.substr(at, length);
      at += length;
    } else {
      at = PastStrayBytes(piece, at + length);
    }
  }
  return out;
}

size_t PastStrayBytes(std::string_view text, size_t at) {
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

}  // namespace qerno::platform
