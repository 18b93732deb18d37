// The news query of a news tab set against a text-port peer on loopback: an answer, a
// silent site, a flood, a refused type; and the headline lists that take the answer.
#include "mainwin/menus/news_tab_query.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "line_peer.h"
#include "mainwin/menus/news_filters.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/pages/page_model.h"
#include "platform/tcp_client.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/session_globals.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

using Lines = std::vector<std::string>;

// Port() is read when the target is built, so each test starts its peer before using this. The
// deadline is four times the timeout: the default 2000 gives 8000 ms, 300 gives 1200 ms.
TNewsQueryTarget TargetOf(const peers::LinePeer& peer, int timeoutMs = 2000) {
  TNewsQueryTarget target;
  target.host = "127.0.0.1";
  target.port = peer.Port();
  target.timeoutMs = timeoutMs;
  target.deadlineMs = 4 * timeoutMs;
  return target;
}

// Peers compare and send raw bytes, so text crossing the wire is converted here; the query results
// are compared as plain UTF-8.
std::string Gbk(const std::string& utf8) { return platform::Utf8ToGbk(utf8); }

TEST(NewsTypeQuery, TheSiteAnswersWithHeadlinesUpToAnEndLine) {
  struct Case {
    std::string reply;  // UTF-8; converted to GBK on the wire
    TNewsQueryEnd end;
    Lines lines;
  };
  // An end line is dropped from the result and so is whatever follows it. Success, failure and
  // blank lines all report kEndLine, so that value alone does not say whether the site accepted
  // the request. The second case also covers bare "\n" line ends.
  const Case cases[] = {
      {"001 铜价上涨\r\n002 大豆回落\r\n操作成功\r\n003 不再读\r\n", TNewsQueryEnd::kEndLine,
       {"001 铜价上涨", "002 大豆回落"}},
      {"001 只有一条\n操作失败\n", TNewsQueryEnd::kEndLine, {"001 只有一条"}},
      {"001 空行结束\r\n\r\n002 不再读\r\n", TNewsQueryEnd::kEndLine, {"001 空行结束"}},
      // No end line: what arrived before the site closed.
      {"001 没有结束行\r\n", TNewsQueryEnd::kClosed, {"001 没有结束行"}},
  };
  for (const Case& c : cases) {
    peers::LinePeer peer;
    peer.SetReply([&](const std::string&) { return Gbk(c.reply); });
    ASSERT_TRUE(peer.Start());
    platform::TcpClient client;
    const TNewsQueryResult result = QueryNewsType(client, TargetOf(peer), "期货");
    EXPECT_EQ(result.end, c.end) << c.reply;
    EXPECT_EQ(result.lines, c.lines) << c.reply;
    EXPECT_TRUE(result.Connected());
    // Exactly one line went out, the type converted to GBK and closed by its own separator.
    EXPECT_EQ(peer.Lines(), Lines{Gbk("163|期货|")});
  }
}

TEST(NewsTypeQuery, ASilentSiteTimesOutAndAFloodIsCut) {
  {
    peers::LinePeer silent;
    silent.SetStall(true);
    ASSERT_TRUE(silent.Start());
    platform::TcpClient client;
    // The peer accepts the request but never replies, so only the 300 ms timeout or the 1200 ms
    // deadline can end this query.
    const TNewsQueryResult result = QueryNewsType(client, TargetOf(silent, 300), "期货");
    EXPECT_EQ(result.end, TNewsQueryEnd::kTimedOut);
    EXPECT_TRUE(result.lines.empty());
  }
  {
    peers::LinePeer flood;
    flood.SetReply([](const std::string&) {
      std::string bytes;
      // About 94 KB of complete headlines without an end line: the line limit has to cut the
      // answer, and the lines read up to it are kept.
      for (int i = 0; i < 5000; ++i) bytes += "001 headline " + std::to_string(i) + "\r\n";
      return bytes;
    });
    ASSERT_TRUE(flood.Start());
    platform::TcpClient client;
    const TNewsQueryResult result = QueryNewsType(client, TargetOf(flood), "期货");
    EXPECT_EQ(result.end, TNewsQueryEnd::kFlooded);
    EXPECT_EQ(result.lines.size(), kMaxNewsQueryLines);
  }
  {
    peers::LinePeer longLine;
    // One MiB without a line break never completes a line, so a limit on the number of lines could
    // not stop it. The unfinished text is not handed out as a headline.
    longLine.SetReply([](const std::string&) { return std::string(1 << 20, 'x'); });
    ASSERT_TRUE(longLine.Start());
    platform::TcpClient client;
    const TNewsQueryResult result = QueryNewsType(client, TargetOf(longLine), "期货");
    EXPECT_EQ(result.end, TNewsQueryEnd::kFlooded);
    EXPECT_TRUE(result.lines.empty());
  }
}

// The type is pasted into a line split by "|": "期货|1" would add a field, the text after "\r\n"
// would become a second request, and "a\n" would end the line early.
TEST(NewsTypeQuery, ATypeThatWouldAddFieldsOrLinesIsNotSent) {
  peers::LinePeer peer;
  ASSERT_TRUE(peer.Start());
  for (const char* type : {"期货|1", "期货\r\n15000|x", "a\n"}) {
    platform::TcpClient client;
    const TNewsQueryResult result = QueryNewsType(client, TargetOf(peer), type);
    EXPECT_EQ(result.end, TNewsQueryEnd::kRefused) << type;
    EXPECT_FALSE(result.Connected());
  }
  // The peer is listening, so zero connections shows that the type is checked before connecting,
  // not merely before sending.
  EXPECT_EQ(peer.Connections(), 0);
  // The line is built in UTF-8; the conversion to GBK comes later, on sending.
  EXPECT_EQ(NewsTypeQueryLine("期货"), "163|期货|");
}

struct NullBar : INewsBar {
  std::vector<std::string> TypeItems() const override { return {}; }
  int TypeIndex() const override { return -1; }
  void SelectType(int) override {}
  std::string Keyword() const override { return {}; }
  void SetKeyword(const std::string&) override {}
};

// One panel holds a tab set and two news lists, so a test can see that a click reaches both lists.
class NewsTabSet : public ::testing::Test {
 protected:
  void SetUp() override {
    // A click sends a query only while the session number is not zero.
    channel::SessionId = 1;
    TMyPanel& page = pages_.AddPage("资讯");
    panel_ = &page.AddPanel();
    tabs_ = &panel_->Add(CreateLayoutModule(kKindTabSet, pages_));
    tabs_->Layout.Settings.SetInteger("TabType", kNewsTabType);
    // The number and dot before a name are not part of the type sent: "1.期货" asks for "期货".
    tabs_->Layout.Tabs = {"1.期货", "2.全部", "3"};
    first_ = &panel_->AddPlaceholder(kKindNewsList);
    second_ = &panel_->AddPlaceholder(kKindNewsList);
    // Both lists start with an old headline, which tells an untouched list from one that was
    // cleared or refilled.
    first_->Headlines = second_->Headlines = {"旧新闻"};
    filters_.QueryAnswered = [this](const TNewsQueryResult& result) { answers_.push_back(result); };
    filters_.RequestAllNews = [this] { ++allNewsRequests_; };
  }
  // The session number is a global and would otherwise carry over into the next test.
  void TearDown() override { channel::SessionId = 0; }
  // The index is set first because TabClick is given only the module. A failed ASSERT here leaves
  // this helper, not the calling test.
  void Click(int index) {
    tabs_->Layout.TabIndex = index;
    ASSERT_TRUE(filters_.TabClick(*tabs_));
  }

  test::TempFolder folder_;
  TPageSystem pages_;
  NullBar bar_;
  // Declared after the pages, bar and folder because it is constructed from them.
  TNewsFilters filters_{pages_, bar_, folder_.Path()};
  TMyPanel* panel_ = nullptr;
  TLayoutModule* tabs_ = nullptr;
  TPlaceholderModule* first_ = nullptr;
  TPlaceholderModule* second_ = nullptr;
  std::vector<TNewsQueryResult> answers_;
  int allNewsRequests_ = 0;
};

TEST_F(NewsTabSet, TheAnswerFillsEveryListOfThePanelWithoutHoldingTheWindow) {
  peers::LinePeer peer;
  peer.SetReply([](const std::string&) { return Gbk("001 铜价上涨\r\n002 大豆回落\r\n操作成功\r\n"); });
  ASSERT_TRUE(peer.Start());
  filters_.QueryTarget = [&] { return TargetOf(peer); };
  Click(0);
  // The click returns before the site answers; the lists change once it has.
  EXPECT_EQ(first_->Headlines, Lines{"旧新闻"});
  // The answer arrives through the event loop, so the test must pump events; 15000 ms leaves room
  // beyond the target's 8000 ms deadline.
  ASSERT_TRUE(test::WaitEvents([&] { return !answers_.empty(); }, 15000));
  EXPECT_EQ(peer.Lines(), Lines{Gbk("163|期货|")});
  // Cleared, then each line inserted as a live headline.
  EXPECT_EQ(first_->Headlines, (Lines{"001 铜价上涨", "002 大豆回落"}));
  EXPECT_EQ(second_->Headlines, first_->Headlines);

  // "全部" asks for the whole directory instead and sends nothing.
  Click(1);
  EXPECT_EQ(allNewsRequests_, 1);
  // Still the one connection of the first click.
  EXPECT_EQ(peer.Connections(), 1);
}

// A click without a session starts no query, while an unreachable site is reported through
// QueryAnswered; neither clears the old headlines.
TEST_F(NewsTabSet, NoSessionOrNoSiteLeavesTheListsAsTheyWere) {
  peers::LinePeer peer;
  ASSERT_TRUE(peer.Start());
  filters_.QueryTarget = [&] { return TargetOf(peer); };
  channel::SessionId = 0;
  Click(0);
  // Checked right after the click, as no answer would ever come to wait for.
  EXPECT_FALSE(filters_.Queries().Busy());

  channel::SessionId = 1;
  peer.Stop();  // nobody listens any more
  Click(0);
  ASSERT_TRUE(test::WaitEvents([&] { return !answers_.empty(); }, 15000));
  EXPECT_EQ(answers_.back().end, TNewsQueryEnd::kNotConnected);
  EXPECT_EQ(first_->Headlines, Lines{"旧新闻"});
}

TEST_F(NewsTabSet, APageGoneOrAFilterGoneBeforeTheAnswerIsNotTouched) {
  peers::LinePeer silent;
  silent.SetStall(true);
  ASSERT_TRUE(silent.Start());
  filters_.QueryTarget = [&] { return TargetOf(silent, 200); };
  Click(0);
  // The page is rebuilt while the site keeps silent: the answer finds no panel.
  pages_.FindPage("资讯")->Clear();
  // The answer is still reported although its panel is gone; first_, second_ and tabs_ are not
  // used after the Clear().
  ASSERT_TRUE(test::WaitEvents([&] { return !answers_.empty(); }, 15000));
  EXPECT_EQ(answers_.back().end, TNewsQueryEnd::kTimedOut);

  // Filters destroyed with a query on its way: no answer after them, no thread left.
  {
    TNewsFilters shortLived(pages_, bar_, folder_.Path());
    // With 5000 ms against a silent peer the query is still running when the scope ends.
    shortLived.QueryTarget = [&] { return TargetOf(silent, 5000); };
    TMyPanel& page = *pages_.FindPage("资讯");
    TMyPanel& panel = page.AddPanel();
    auto& tabs = panel.Add(CreateLayoutModule(kKindTabSet, pages_));
    tabs.Layout.Settings.SetInteger("TabType", kNewsTabType);
    tabs.Layout.Tabs = {"1.期货"};
    tabs.Layout.TabIndex = 0;
    panel.AddPlaceholder(kKindNewsList);
    shortLived.QueryAnswered = [](const TNewsQueryResult&) { ADD_FAILURE() << "answered after going"; };
    shortLived.TabClick(tabs);
    // Without a query under way here, the destruction below would prove nothing.
    EXPECT_TRUE(shortLived.Queries().Busy());
  }
  // Nothing is answered after the filters went (it would fail the test).
  test::NothingHappensWithin(100);
}

}  // namespace
}  // namespace qerno::mainwin
