// The news text: where a news number's text is read from, the text as plain text with its
// web addresses as links, and which links may be opened.
#include "pagemodules/news_memo.h"

#include <gtest/gtest.h>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "platform/text_runs.h"
#include "quotechannel/protocol/request_queue.h"
#include "support/temp_folder.h"

namespace qerno::pagemodules {
namespace {

// The text without the breaks and line ends the cut puts in.
std::string WithoutBreaks(std::string text) {
  for (const std::string_view put : {platform::kWordBreakUtf8, std::string_view("\u2028")}) {
    for (size_t at = text.find(put); at != std::string::npos; at = text.find(put, at)) text.erase(at, put.size());
  }
  return text;
}

TEST(NewsLinksTest, OnlyWebAddressesBecomeLinks) {
  struct Case {
    std::string text;
    std::vector<TTextRun> runs;
  };
  const Case cases[] = {
      {"详见 http://news.example.com/a?id=1。谢谢",
       {{"详见 ", false}, {"http://news.example.com/a?id=1", true}, {"。谢谢", false}}},
      {"(HTTPS://Example.com/x).", {{"(", false}, {"HTTPS://Example.com/x", true}, {").", false}}},
      {"http://a.cn\nhttps://b.cn", {{"http://a.cn", true}, {"\n", false}, {"https://b.cn", true}}},
      // What the shell would run stays text.
      {"file:///C:/Windows/x.exe \\\\host\\share\\x.exe C:\\x.exe", {{"file:///C:/Windows/x.exe \\\\host\\share\\x.exe C:\\x.exe", false}}},
      {"<a href=\"file:///x.exe\">点击</a>", {{"<a href=\"file:///x.exe\">点击</a>", false}}},
      {"http:// 空", {{"http:// 空", false}}},
      // An address ends at a backslash or a quote.
      {"http://a.cn\\..\\x.exe", {{"http://a.cn", true}, {"\\..\\x.exe", false}}},
      // Nothing is shown as a link that a click would not open: no host, or too long.
      {"见 http:///etc/passwd 与 https://?q=1", {{"见 http:///etc/passwd 与 https://?q=1", false}}},
      {"https:///x http://a.cn", {{"https:///x ", false}, {"http://a.cn", true}}},
      {"http://a.cn/" + std::string(kMaxLinkBytes, 'a'), {{"http://a.cn/" + std::string(kMaxLinkBytes, 'a'), false}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const std::vector<TTextRun> runs = SplitLinks(c.text);
    EXPECT_EQ(runs, c.runs) << c.text;
    for (const TTextRun& run : runs) EXPECT_TRUE(!run.Link || IsOpenableLink(run.Text)) << run.Text;
  }
}

TEST(NewsLinksTest, OnlyHttpAndHttpsWithAHostAreOpened) {
  struct Case {
    std::string link;
    bool opens;
  };
  const Case cases[] = {
      {"http://news.example.com/a", true},
      {"HTTPS://example.com", true},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"\\\\host\\share\\x.exe", false},
      {"C:\\x.exe", false},
      {"javascript:alert(1)", false},
      {"mailto:a@b.c", false},
      {"http://", false},
      {"http:///etc/passwd", false},
      {"http://a.cn/ x.exe", false},
      {"http://a.cn\\x.exe", false},
      {"ftp://a.cn", false},
      {"http://a.cn/" + std::string(kMaxLinkBytes, 'a'), false},
  };
  std::vector<std::string> opened;
  TNewsMemo::UrlOpener = [&](const std::string& url) { opened.push_back(url); };
  TNewsMemo memo;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    EXPECT_EQ(IsOpenableLink(c.link), c.opens) << c.link;
    EXPECT_EQ(memo.OpenURL(c.link), c.opens) << c.link;
    if (c.opens) expected.push_back(c.link);
  }
  EXPECT_EQ(opened, expected);
  TNewsMemo::UrlOpener = nullptr;
}

class NewsMemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::NewsFavouritesMode = false;
  }
  void TearDown() override { channel::NewsFavouritesMode = false; }
  qerno::test::TempFolder folder_;
};

TEST_F(NewsMemoTest, ShowsTheNewsFileAsPlainUnicodeText) {
  folder_.Write("news/12.txt", platform::Utf8ToGbk("大豆收盘上涨\r\n见 http://a.cn/x\r\n<b>不是标记</b>"));
  mainwin::TPageSystem pages;
  auto& page = pages.AddPage("新闻");
  auto& memo = page.Add(std::make_unique<TNewsMemo>());
  pages.ShowPage("新闻");
  mainwin::TQuoteUpdateItem item{};
  item.CodeIndex = 12;
  pages.BroadcastPageCommand(nullptr, mainwin::pcNewsText, item);
  EXPECT_EQ(memo.Text(), "大豆收盘上涨\n见 http://a.cn/x\n<b>不是标记</b>");
  EXPECT_EQ(memo.Title, kNewsTitle);
  ASSERT_EQ(memo.Runs().size(), 3u);
  EXPECT_TRUE(memo.Runs()[1].Link);
  EXPECT_EQ(memo.Runs()[1].Text, "http://a.cn/x");
}

TEST_F(NewsMemoTest, AMissingTextLeavesTheWaitingText) {
  TNewsMemo memo;
  int changes = 0;
  memo.OnChange = [&] { ++changes; };
  memo.ShowNews(44);
  EXPECT_EQ(memo.Text(), kNewsWaitText);
  EXPECT_EQ(changes, 1);
  // The text arrives and the page sends the command again.
  folder_.Write("news/44.txt", "abc");
  memo.ShowNews(44);
  EXPECT_EQ(memo.Text(), "abc");
}

// A news text is the server's: a run of combining marks or bidirectional controls that
// would hold every paint is cut.
TEST_F(NewsMemoTest, RunsOfMarksAndBidirectionalControlsAreCut) {
  // The file's GB18030 four-byte forms of U+0301 and U+202E.
  std::string gbk = "a";
  for (int i = 0; i < 1000; ++i) gbk += "\x81\x30\xBC\x37";
  for (int i = 0; i < 1000; ++i) gbk += "\x81\x36\xA7\x31" "b";
  TNewsMemo memo;
  memo.SetGbkText(gbk);
  std::string expected = "a";
  for (size_t i = 0; i < platform::kMaxMarksABase; ++i) expected += "\u0301";
  for (size_t i = 0; i < platform::kMaxBidiControls; ++i) expected += "\u202Eb";
  for (size_t i = platform::kMaxBidiControls; i < 1000; ++i) expected += "b";
  // The long word of b's gets its breaks besides.
  EXPECT_TRUE(WithoutBreaks(memo.Text()) == expected);  // not printed: long
}

TEST_F(NewsMemoTest, FavouritesAreReadFromTheirOwnFolderByThreeDigits) {
  folder_.Write("收藏夹/007.txt", "fav");
  folder_.Write("news/7.txt", "news");
  TNewsMemo memo;
  memo.ShowNews(7);
  EXPECT_EQ(memo.Text(), "news");
  channel::NewsFavouritesMode = true;
  memo.ShowNews(7);
  EXPECT_EQ(memo.Text(), "fav");
  EXPECT_EQ(NewsTextFile(7, true), platform::AppPath("收藏夹\\007.txt"));
}

TEST_F(NewsMemoTest, ALargeFileIsShownUpToTheLimitOnACharacterBoundary) {
  // One ASCII byte first: the limit then falls inside a double-byte character.
  std::string utf8 = "a";
  while (utf8.size() < kMaxNewsTextBytes * 2) utf8 += "铜";
  folder_.Write("news/9.txt", platform::Utf8ToGbk(utf8));
  TNewsMemo memo;
  memo.ShowNews(9);
  const size_t chars = (kMaxNewsTextBytes - 1) / 2;  // whole characters after the "a"
  // One line of them, with its line ends where words begin.
  const std::string shown = WithoutBreaks(memo.Text());
  EXPECT_GT(memo.Text().size(), shown.size());
  EXPECT_EQ(shown.size(), 1 + chars * 3);
  EXPECT_TRUE(shown == utf8.substr(0, 1 + chars * 3));  // not printed: too long
}

}  // namespace
}  // namespace qerno::pagemodules
