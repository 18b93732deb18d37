#include "platform/shown_text.h"

#include "platform/text_runs.h"

namespace qerno::platform {

namespace {

// What is shown so far, counted as the text is counted when it is shown again.
class TShownSoFar {
 public:
  enum TPut { kKept, kBroken, kLeftOut, kFull };

  explicit TShownSoFar(size_t maxChars) : maxChars_(maxChars) {}

  // Appends what the cut keeps of c (its bytes), a break or a line end first where its word
  // or its line needs one; what is put in counts as characters. kFull: the bound of
  // characters was reached before c or within what is put in before it, and c is not
  // appended.
  TPut Put(char32_t c, std::string_view bytes) {
    lineBreakAt_ = std::string::npos;
    if (chars_ == maxChars_) return kFull;
    if (!runs_.Keep(c)) return kLeftOut;
    const std::string_view before = runs_.BeforeUtf8();
    if (runs_.LineBreakFirst()) lineBreakAt_ = text_.size();
    for (size_t i = 0; i < before.size(); i += 3) {  // three bytes each
      text_ += before.substr(i, 3);
      if (++chars_ == maxChars_) return kFull;
    }
    text_ += bytes;
    ++chars_;
    return before.empty() ? kKept : kBroken;
  }
  // Where the line end put in before the last character put begins; npos: none was.
  size_t LineBreakAt() const { return lineBreakAt_; }
  bool Full() const { return chars_ == maxChars_; }
  std::string& Text() { return text_; }

 private:
  TTextRuns runs_;
  std::string text_;
  size_t chars_ = 0;
  size_t maxChars_;
  size_t lineBreakAt_ = std::string::npos;
};

// The text's beginning with the cut mark after it, the mark counted as the text shown again
// counts it: as characters of the last word, which may take a break before or within the
// mark, and of the bound (cut again, the text stays as it is).
// A line end put in within the mark would make a line the text shown again counts past its
// lines: the text before the mark gives up its last characters until the mark fits the line.
std::string WithCutMark(std::string_view kept, size_t maxChars) {
  for (;;) {
    TShownSoFar shown(maxChars);
    bool lineEndInMark = false;
    for (const bool mark : {false, true}) {
      const std::string_view part = mark ? kCutMark : kept;
      for (size_t at = 0; at < part.size() && !lineEndInMark;) {
        size_t length = 0;
        const char32_t c = Utf8CharAt(part, at, length);
        const auto put = shown.Put(c, part.substr(at, length));
        if (put == TShownSoFar::kFull) return shown.Text() + std::string(kCutMark);
        lineEndInMark = mark && put == TShownSoFar::kBroken && shown.LineBreakAt() != std::string::npos;
        at += length;
      }
    }
    if (!lineEndInMark || kept.empty()) return shown.Text();
    size_t last = kept.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(kept[last]) & 0xC0) == 0x80) --last;
    kept = kept.substr(0, last);
  }
}

// The text as it is shown: its beginning up to the bounds, with runs of marks and
// bidirectional controls cut and words of many runs or characters broken (text_runs.h); cut
// tells whether it is not the text as it stands.
std::string Shown(std::string_view text, size_t maxChars, size_t maxLines, bool& cut) {
  TShownSoFar shown(maxChars);
  size_t lines = 1;
  size_t lineBreak = 0;  // where in the text shown the last break began
  cut = false;
  for (size_t at = 0; at < text.size();) {
    // A byte that starts no sound character is one character, the U+FFFD a widget reads of
    // it: a malformed text is counted and cut as safely as a sound one.
    size_t length = 0;
    const char32_t c = Utf8CharAt(text, at, length);
    // CR LF is one break: the LF belongs to the line the CR ended.
    const bool secondHalf = c == U'\n' && at > 0 && text[at - 1] == '\r';
    if (!shown.Full() && lines > maxLines && !secondHalf) {
      // The line break that opened the line too many goes too, and the mark after what is
      // left is counted as the text shown again counts it (cut again, it stays as it is).
      cut = true;
      return WithCutMark(std::string_view(shown.Text()).substr(0, lineBreak), maxChars);
    }
    switch (shown.Put(c, text.substr(at, length))) {
      case TShownSoFar::kFull:
        // A cut of characters keeps them all, and a break with no room after it ends the
        // text: cut again, the text stays as it is.
        cut = true;
        return shown.Text() + std::string(kCutMark);
      case TShownSoFar::kLeftOut:
        cut = true;
        at = PastStrayBytes(text, at + length);
        continue;
      case TShownSoFar::kBroken:
        cut = true;
        // A line end put in is a line of the text shown, as the text shown again reads it.
        if (shown.LineBreakAt() != std::string::npos) {
          if (++lines > maxLines) return WithCutMark(std::string_view(shown.Text()).substr(0, shown.LineBreakAt()), maxChars);
          lineBreak = shown.LineBreakAt();
        }
        break;
      case TShownSoFar::kKept:
        break;
    }
    if (IsShownLineBreak(c) && !secondHalf) {
      lineBreak = shown.Text().size() - length;
      ++lines;
    }
    at += length;
  }
  return shown.Text();
}

}  // namespace

std::string ShownText(std::string_view text, size_t maxChars, size_t maxLines) {
  bool cut = false;
  return Shown(text, maxChars, maxLines, cut);
}

bool ShownWhole(std::string_view text, size_t maxChars, size_t maxLines) {
  bool cut = false;
  Shown(text, maxChars, maxLines, cut);
  return !cut;
}

}  // namespace qerno::platform
