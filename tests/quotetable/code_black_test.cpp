/*
 * Drives the model of an instrument's fact sheet, a strip of ten topic buttons over a text memo,
 * without a network or a window. The fake host measures text by a fixed rule and records each
 * request with its ticket, and the tests hand replies back through Reply. ShowFor asks for the
 * captions, their reply selects the first topic and asks for its text, and a click on a button
 * asks for another. Replies must carry the ticket of the newest request to reach the memo. Layout,
 * name parsing and colours are read back through the model's accessors.
 */
#include "quotetable/code_black.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "support/temp_folder.h"

namespace qerno::quotetable {
namespace {

// Six pixels per GBK byte, whatever the size.
struct FakeStrip : TCodeBlackModel::Host {
  std::vector<std::pair<TCodeBlackModel::TRequest, std::string>> requests;
  // Runs parallel to requests: both are filled in the same call, so back() on each belongs to the
  // same request.
  std::vector<uint64_t> tickets;
  int widthCalls = 0;
  int32_t TextWidth(const std::string& utf8, int32_t, bool) const override {
    // The interface makes this method const; the cast is well defined because the fixture's host
    // object is not const.
    ++const_cast<FakeStrip*>(this)->widthCalls;
    return static_cast<int32_t>(platform::Utf8ToGbk(utf8).size()) * 6;
  }
  void StartRequest(TCodeBlackModel::TRequest kind, const std::string& url, uint64_t ticket) override {
    requests.emplace_back(kind, url);
    tickets.push_back(ticket);
  }
};

using TRequest = TCodeBlackModel::TRequest;
// Only a prefix to compare with: the fake host records addresses and opens no connection.
const std::string kBase = "http://127.0.0.1:1/fs?q=";

class CodeBlackTest : public ::testing::Test {
 protected:
  // Opens the sheet of an instrument with the CAP reply given (UTF-8, sent as GBK).
  void Open(const std::string& capUtf8, int32_t width = 800) {
    // The address must be set before ShowFor, because without one no request goes out, as the last
    // test shows. The width is laid out first so that the buttons have places to click.
    model_.SetBaseUrl(kBase);
    model_.DrawCaptions(width);
    model_.ShowFor("沪铜2501");
    ASSERT_EQ(host_.requests.back(), (std::pair{TRequest::kCaptions, kBase + "CAP"}));
    model_.Reply(TRequest::kCaptions, host_.tickets.back(), platform::Utf8ToGbk(capUtf8));
  }
  FakeStrip host_;
  TCodeBlackModel model_{host_};
};

TEST_F(CodeBlackTest, TopicNamesComeFromTheCapReplyOrTheBuiltInTen) {
  struct Case {
    const char* reply;
    std::vector<std::string> firstRow, secondRow;
  };
  // An empty or HTML reply gives the built-in names, while a short list leaves the remaining
  // buttons blank. In the last case twelve names come in and the last two are dropped. A品种背景 is 9
  // GBK bytes; a cut at 8 would split 景, so 7 bytes remain.
  const Case cases[] = {
      {"", {"品种背景", "品种合约", "品种历史", "品种展望", "品种现象"}, {"品种讨论", "品种研究", "品种论坛", "品种交易", "品种内容"}},
      {"<html>error page</html>", {"品种背景", "品种合约", "品种历史", "品种展望", "品种现象"}, {"品种讨论", "品种研究", "品种论坛", "品种交易", "品种内容"}},
      {" 背景 ,合约,历史\r\n", {"背景", "合约", "历史", "", ""}, {"", "", "", "", ""}},
      // Cut to 8 bytes, never inside a character.
      {"品种背景资料,A品种背景,ABCDEFGHIJ,一,二,三,四,五,六,七,八,九",
       {"品种背景", "A品种背", "ABCDEFGH", "一", "二"}, {"三", "四", "五", "六", "七"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Open(c.reply);
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(model_.TopicName(0, k), c.firstRow[k]);
      EXPECT_EQ(model_.TopicName(1, k), c.secondRow[k]);
      EXPECT_LE(model_.TopicNameGbk(0, k).size(), 8u);
      EXPECT_TRUE(platform::IsValidUtf8(model_.TopicName(0, k)));
    }
    // The first topic is selected and its text requested.
    EXPECT_EQ(model_.TopicColor(0, 0), kTopicSelectedColor);
    EXPECT_EQ(model_.TopicColor(0, 1), kTopicNormalColor);
    EXPECT_EQ(host_.requests.back().first, TRequest::kTopic);
  }
}

TEST_F(CodeBlackTest, TopicRequestsArePercentEncodedGbk) {
  Open("背景,合约,历史");
  // The request is the instrument, a comma and the topic. Each Chinese character becomes two
  // escaped GBK bytes, 沪 for instance %BB%A6, and the digits stay as they are.
  EXPECT_EQ(host_.requests.back().second, kBase + "%BB%A6%CD%AD2501,%B1%B3%BE%B0");
  // An empty topic asks for nothing after the comma.
  const TTopicRect empty = model_.TopicRect(1, 2);
  model_.CaptionMouseUp(false, empty.Right, empty.Bottom);
  EXPECT_EQ(host_.requests.back().second, kBase + "%BB%A6%CD%AD2501,");
  // Names that would change the request stay inside their part of it.
  model_.FactSheetTitle = "a/../b?c#d e\r\nX: y:255:";
  const TTopicRect first = model_.TopicRect(0, 0);
  model_.CaptionMouseUp(false, first.Left, first.Top);
  EXPECT_EQ(host_.requests.back().second, kBase + "a%2F%2E%2E%2Fb%3Fc%23d%20e%0D%0AX,%B1%B3%BE%B0");
}

TEST_F(CodeBlackTest, StripLayoutByWidthAndANarrowStripNeverHangs) {
  struct Case {
    int32_t width, height;
  };
  // The height changes between 640 and 641 pixels. For 640 the button width is (640 - 48 - 8) / 5
  // = 116, rounded down.
  for (const Case& c : {Case{640, 50}, Case{641, 60}, Case{300, 50}}) {
    Open("背景,合约", c.width);
    EXPECT_EQ(model_.Strip().Height, c.height) << c.width;
    const int32_t title = model_.Strip().TitleWidth;
    EXPECT_EQ(title, 8 * 6);  // "沪铜2501"
    const int32_t g = (c.width - title - 8) / 5;
    EXPECT_EQ(model_.Strip().ButtonWidth, g);
    EXPECT_EQ(model_.TopicRect(0, 0).Left, title + 2);
    // Buttons stand 2 pixels apart, so the fifth starts four button widths and four gaps after the
    // first.
    EXPECT_EQ(model_.TopicRect(1, 4).Left, title + 2 + 4 * (g + 2));
    EXPECT_EQ(model_.TopicRect(1, 0).Top, model_.Strip().Middle + 2);
  }
  // Narrower than the title (a minimised window): no room, no endless shortening.
  for (int32_t width : {40, 0}) {
    // Counting the measurements turns a shortening loop without end into a limit that can be
    // checked. With 40 pixels the formula gives (40 - 48 - 8) / 5, which is negative, and the
    // width becomes 0.
    host_.widthCalls = 0;
    ASSERT_TRUE(model_.DrawCaptions(width));
    EXPECT_EQ(model_.Strip().ButtonWidth, 0);
    EXPECT_EQ(model_.Strip().ShownNames[0][0], "");
    EXPECT_LT(host_.widthCalls, 100);
  }
  // Any width from outside lays out without leaving an int: the widest at the most.
  for (int32_t width : {INT32_MAX, kMaxStripWidth + 1}) {
    ASSERT_TRUE(model_.DrawCaptions(width)) << width;
    EXPECT_EQ(model_.Strip().Width, kMaxStripWidth);
    EXPECT_LE(model_.TopicRect(1, 4).Right, kMaxStripWidth + kCaptionPen) << width;
    EXPECT_GT(model_.TopicRect(1, 4).Right, model_.TopicRect(1, 4).Left) << width;
  }
  ASSERT_TRUE(model_.DrawCaptions(INT32_MIN));
  EXPECT_EQ(model_.Strip().Width, 0);
  // A long name in a narrow button is shortened by whole characters.
  Open("品种背景,合约", 160);
  const int32_t g = model_.Strip().ButtonWidth;  // (160 - 48 - 8) / 5 = 20: three bytes fit
  EXPECT_EQ(g, 20);
  // Two characters need 4 x 6 = 24 pixels and one needs 12, so only the first fits into 20. A
  // shortened name is also not centred.
  EXPECT_EQ(model_.Strip().ShownNames[0][0], "品");
  EXPECT_FALSE(model_.Strip().Centred[0][0]);
}

TEST_F(CodeBlackTest, SelectingTopicsAndTheirReplies) {
  Open("背景,合约,历史");
  // Kept so that this request can be answered after a newer one has replaced it.
  const uint64_t first = host_.tickets.back();
  const TTopicRect second = model_.TopicRect(0, 1);
  const size_t sent = host_.requests.size();
  model_.CaptionMouseUp(true, second.Left, second.Top);  // the right button does nothing
  EXPECT_EQ(host_.requests.size(), sent);
  EXPECT_EQ(model_.TopicColor(0, 1), kTopicNormalColor);
  model_.CaptionMouseUp(false, 5000, 5);  // no topic there
  EXPECT_EQ(host_.requests.size(), sent);

  model_.CaptionMouseUp(false, second.Right, second.Bottom);  // edges count
  EXPECT_EQ(model_.TopicColor(0, 1), kTopicSelectedColor);
  EXPECT_EQ(model_.TopicColor(0, 0), kTopicNormalColor);
  EXPECT_EQ(model_.MemoText(), kFactSheetLoadingText);
  // The first topic's answer comes late: the newer request owns the memo.
  model_.Reply(TRequest::kTopic, first, platform::Utf8ToGbk("旧的"));
  EXPECT_EQ(model_.MemoText(), kFactSheetLoadingText);
  // Blanks and line breaks around the text are trimmed, those within it stay.
  model_.Reply(TRequest::kTopic, host_.tickets.back(), platform::Utf8ToGbk("\r\n  合约规格：5吨/手 \r\n"));
  EXPECT_EQ(model_.MemoText(), "合约规格：5吨/手");
  // Clicking the topic that is already selected asks again under a new ticket. A reply of nothing
  // but blanks then counts as a failure.
  model_.CaptionMouseUp(false, second.Left, second.Top);
  model_.Reply(TRequest::kTopic, host_.tickets.back(), " \r\n");
  EXPECT_EQ(model_.MemoText(), kFactSheetFailedText);
}

TEST_F(CodeBlackTest, ColoursThatAreNotNumbersAreYellowAndNoBaseUrlFailsQuietly) {
  model_.FactSheetTitle = "沪铜2501:red:";
  // Each entry is a name and a colour with a colon between. The sixth entry opens the second row,
  // and the line break before it is not part of its name.
  model_.FactSheetCaptions = "甲:abc,乙:255,丙:,丁:65535,戊:-1,\r\n己:12";
  ASSERT_TRUE(model_.DrawCaptions(700));
  EXPECT_EQ(model_.Strip().TitleColor, 0xFFFFu);
  EXPECT_EQ(model_.TopicColor(0, 0), 0xFFFFu);
  EXPECT_EQ(model_.TopicColor(0, 1), 255u);
  EXPECT_EQ(model_.TopicColor(0, 2), 0xFFFFu);
  // 65535 equals the fallback 0xFFFF, so the entries with 255 and 12 are the ones that show
  // numbers being read.
  EXPECT_EQ(model_.TopicColor(0, 3), 65535u);
  EXPECT_EQ(model_.TopicColor(1, 0), 12u);
  EXPECT_EQ(model_.TopicName(1, 0), "己");
  // The empty folder holds no settings, so reading the address gives an empty one. ShowFor then
  // falls back to the built-in names and shows the failure text at once, with no request to wait
  // for.
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  model_.ReadBaseUrl();
  EXPECT_EQ(model_.BaseUrl(), "");
  model_.ShowFor("沪铝2501");
  EXPECT_TRUE(host_.requests.empty());
  EXPECT_EQ(model_.TopicName(0, 0), "品种背景");
  EXPECT_EQ(model_.MemoText(), kFactSheetFailedText);
}

}  // namespace
}  // namespace qerno::quotetable
