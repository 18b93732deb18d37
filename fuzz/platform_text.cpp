// Text from outside: GBK and Big5 bytes, Base64 and UTF-8 of any shape must convert without
// crashing, always give well-formed UTF-8, and cut GBK only on character boundaries; the
// text shown of it leaves Qt's layout no word of more runs or characters than the cut
// allows, as a text box lays it out.
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "word_runs_check.h"
#include "platform/base64.h"
#include "platform/shown_text.h"
#include "platform/text_codec.h"
#include "platform/text_runs.h"

namespace {

using qerno::fuzz::Check;
using qerno::fuzz::MostInAWord;
using qerno::fuzz::WordsWithinBounds;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qerno::platform;
  qerno::fuzz::LayoutApplication();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::string utf8 = GbkToUtf8(bytes);
  Check(IsValidUtf8(utf8));
  Check(IsValidUtf8(Big5ToUtf8(bytes)));
  // Whatever GBK makes of the text decodes back to well-formed UTF-8 too.
  Check(IsValidUtf8(GbkToUtf8(Utf8ToGbk(bytes))));
  Check(IsValidUtf8(GbkToUtf8(Utf8ToGbk(utf8))));

  for (size_t max : {size_t{0}, size_t{1}, size / 2, size}) {
    std::string_view cut = CutGbk(bytes, max);
    Check(cut.size() <= max || cut.size() == size);
    Check(bytes.substr(0, cut.size()) == cut);
  }

  // What is shown of a text is its beginning, within the bounds, cut between characters,
  // with overlong runs of marks, bidirectional controls and characters of no width left
  // out wherever they stand, a break put in a word of too many runs or characters, and a
  // line end in a line of too many characters.
  const std::string whole = ShownText(bytes, 2 * size + 2, size + 2);  // the breaks count as characters
  // A break of three bytes a character, or of two, at most every 31 characters; a line end
  // of three at most every kLineEndFrom.
  Check(whole.size() <= size + kWordBreakUtf8.size() * (size / (std::min(kMaxRunsAWord, kMaxWordLength) - 1) + 1) +
                            3 * (size / kLineEndFrom + 1));
  if (IsValidUtf8(bytes)) Check(IsValidUtf8(whole));
  // Read as a widget reads it, the bound of bidirectional controls holds, and Qt lays out
  // no word of more runs or characters than the bounds: the work of its layout stays linear.
  const QString read = QString::fromUtf8(whole);
  Check(std::count_if(read.begin(), read.end(), [](QChar c) { return IsBidiControl(c.unicode()); }) <=
        static_cast<qsizetype>(kMaxBidiControls));
  Check(WordsWithinBounds(MostInAWord(read)));
  // The text a peer's GBK bytes make, and the same text as a widget holds it, alike.
  const std::string converted = BoundedRuns(std::string_view(utf8));
  Check(WordsWithinBounds(MostInAWord(QString::fromUtf8(converted))));
  Check(BoundedRuns(std::string_view(converted)) == converted);
  Check(BoundedRuns(QString::fromUtf8(utf8)) == QString::fromUtf8(converted));
  for (size_t chars : {size_t{0}, size_t{1}, size / 3, kMaxShownChars}) {
    const std::string shown = ShownText(bytes, chars, 3);
    if (IsValidUtf8(bytes)) Check(IsValidUtf8(shown));
    // Cut once is cut for good.
    Check(ShownText(shown, chars, 3) == shown);
    if (shown == whole) continue;
    // The whole text's beginning, then the mark, which counts in the word and the line it
    // ends: a break or a line end may stand before or within it.
    const std::string_view dot = kCutMark.substr(0, 3);
    std::string_view kept(shown);
    size_t dots = 0;
    for (bool more = true; more;) {
      const bool isDot = kept.ends_with(dot);
      more = isDot || kept.ends_with(kWordBreakUtf8.substr(0, 3)) || kept.ends_with(kWordBreakUtf8.substr(3)) ||
             kept.ends_with("\xE2\x80\xA8");
      if (more) kept.remove_suffix(3);
      dots += isDot ? 1 : 0;
    }
    Check(shown.ends_with(dot) && dots >= kCutMark.size() / dot.size());
    Check(std::string_view(whole).starts_with(kept));
  }

  if (auto decoded = Base64Decode(bytes)) {
    Check(Base64Decode(Base64Encode(*decoded)) == decoded);
    Check(Base64Decode(Base64Encode(*decoded, false)) == decoded);
  }
  std::string encoded = Base64Encode(bytes);
  Check(Base64Decode(encoded) == std::string(bytes));
  return 0;
}
