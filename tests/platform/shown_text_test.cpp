// What of a text from a peer or a file is shown: all of a readable one, the beginning of a
// long one with a mark where it was cut, never half a character.
#include "platform/shown_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text_codec.h"

namespace qerno::platform {
namespace {

std::string Lines(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += "第" + std::to_string(i) + "行\r\n";
  return text;
}

TEST(ShownText, ALongTextIsCutToItsBeginningWithAMark) {
  const std::string wide(kMaxShownChars, 'x');
  const std::string han = [] {
    std::string text;
    for (size_t i = 0; i < kMaxShownChars + 10; ++i) text += "汉";
    return text;
  }();
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"", ""},
      {"委托失败-资金不足", "委托失败-资金不足"},
      {wide, wide},
      {wide + "y", wide + std::string(kCutMark)},
      // A cut of characters keeps a line break it ends on.
      {wide.substr(1) + "\ny", wide.substr(1) + "\n" + std::string(kCutMark)},
      // Cut between characters: each of three bytes.
      {han, han.substr(0, 3 * kMaxShownChars) + std::string(kCutMark)},
      {Lines(kMaxShownLines), Lines(kMaxShownLines)},
      // The line too many goes, with the break before it.
      {Lines(kMaxShownLines) + "多余", Lines(kMaxShownLines).substr(0, Lines(kMaxShownLines).size() - 2) +
                                           std::string(kCutMark)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const std::string shown = ShownText(c.text);
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(IsValidUtf8(shown));
    // Cut once is cut for good: a text shown again (a box's text kept) is not cut anew.
    EXPECT_EQ(ShownText(shown), shown);
  }
  // Bytes that are no UTF-8 are cut within the bound all the same.
  EXPECT_LE(ShownText(std::string(size_t{1} << 20, '\xff')).size(), kMaxShownChars + kCutMark.size());
}

}  // namespace
}  // namespace qerno::platform
