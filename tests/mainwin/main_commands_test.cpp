/*
 * Sends main-window commands into a TMainCommands object and checks what comes out at its edges.
 * Page commands land in placeholder modules that record them, window changes land in a recording
 * view, and outgoing datagrams are captured by a function set in the fixture, so no socket is
 * involved. The object works on process-wide channel tables and news state, so the fixture resets
 * shared state before a test and several tests put back what they changed. Some tests send a
 * sequence of commands to one object, and there the later expectations depend on what the earlier
 * commands left behind.
 */
#include "mainwin/main_commands.h"

#include <gtest/gtest.h>

#include "mainwin/main_settings.h"
#include "mainwin/news_state.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/quote_records.h"
#include "recording_view.h"

namespace qerno::mainwin {
namespace {

// Joins the arguments of a call with slashes into one string, so a single comparison checks both
// the values and their order. It starts hidden; a test sets shown to let calls through.
struct FakeOrderEntry : TOrderEntry {
  bool IsShown() const override { return shown; }
  void SetCodeAndPrices(int codeIndex, int decimals, const std::string& tradeCode, const std::string& last,
                        const std::string& bid, const std::string& ask) override {
    calls.push_back(std::to_string(codeIndex) + "/" + std::to_string(decimals) + "/" + tradeCode + "/" +
                    last + "/" + bid + "/" + ask);
  }
  void UpdateFromQuote(const TQuoteUpdateItem&) override {}
  bool shown = false;
  std::vector<std::string> calls;
};

class MainCommandsTest : public ::testing::Test {
 protected:
  // Builds one page with a grid and a chart directly on it, and a second chart inside a nested
  // panel. That split lets a test tell a command for the whole page from one for the active panel.
  void SetUp() override {
    channel::ResetSessionGlobals();
    channel::ResetBuilderState();
    channel::NewsFavouritesMode = false;
    ResetNewsState();
    // Returning true makes the send count as successful; the request is merely kept in sent_.
    commands_.SendUdp = [this](int16_t c, int32_t v, int32_t p) {
      sent_.push_back({c, v, p});
      return true;
    };
    pages_.SetMainCommandTarget(&commands_);
    TMyPanel& page = pages_.AddPage("实时报价");
    grid_ = &page.AddPlaceholder(kKindPricesGrid);
    chart_ = &page.AddPlaceholder(kKindEasyGraph);
    TMyPanel& panel = page.AddPanel();
    panelChart_ = &panel.AddPlaceholder(kKindEasyGraph);
    TPageSystem::AssignFocusOrder(panel, page);
    // The page has to be shown before a test sends page commands, because the expectations are
    // about modules on the visible page.
    pages_.ShowPage("实时报价");
  }

  struct Sent {
    int16_t command;
    int32_t value, param;
  };
  TMainSettings settings_;
  TPageSystem pages_;
  test::RecordingView view_;
  TMainCommands commands_{pages_, view_, settings_};
  std::vector<Sent> sent_;
  TPlaceholderModule* grid_ = nullptr;
  TPlaceholderModule* chart_ = nullptr;
  TPlaceholderModule* panelChart_ = nullptr;
};

TEST_F(MainCommandsTest, CodeChangeGoesToTheActivePanelThenReloadsThePage) {
  commands_.Send(mcCodeChange, 0x10000 + 77);  // only the low 16 bits are a code
  // No active panel: only pcReloadCode, to the charts of the page.
  ASSERT_EQ(chart_->Received.size(), 1u);
  EXPECT_EQ(chart_->Received[0].command, pcReloadCode);
  EXPECT_EQ(int{chart_->Received[0].item.CodeIndex}, 77);
  EXPECT_TRUE(grid_->Received.empty());

  // Moving to the next panel is how this test gets an active panel; until then ActivePanel is not
  // relied on.
  pages_.BroadcastPageCommand(nullptr, pcNextPanel, {});
  ASSERT_NE(pages_.ActivePanel, nullptr);
  // Drops whatever the panel's chart recorded so far, so the two entries expected below belong to
  // the second code change alone.
  panelChart_->Received.clear();
  commands_.Send(mcCodeChange, 5);
  ASSERT_EQ(panelChart_->Received.size(), 2u);
  // The order matters: the panel's chart learns its new code first and is then told to reload.
  EXPECT_EQ(panelChart_->Received[0].command, pcCodeChange);
  EXPECT_EQ(panelChart_->Received[1].command, pcReloadCode);
}

TEST_F(MainCommandsTest, QuoteAndFileEventsBecomePageCommandsWithTheItem) {
  // Pairs a main command with the page command it turns into and with a module that is expected to
  // receive it: the chart before a quote is stored, the grid afterwards.
  const struct {
    int mc;
    int pc;
    TPlaceholderModule* module;
  } cases[] = {
      {mcBeforeQuote, pcBeforeQuote, chart_},
      {mcAfterQuote, pcAfterQuote, grid_},
      {mcFileArrived, pcFileArrived, grid_},
  };
  for (const auto& c : cases) {
    TPlaceholderModule* m = c.module;
    m->Received.clear();
    // The fields are minute, code, field and value. The negative value shows that the sign
    // survives the trip through the message.
    const TQuoteUpdateItem item{100, 7, 20, -3};
    commands_.SendItem(c.mc, item);
    ASSERT_FALSE(m->Received.empty()) << c.mc;
    EXPECT_EQ(m->Received[0].command, c.pc);
    EXPECT_EQ(int32_t{m->Received[0].item.Value}, -3);
    EXPECT_EQ(int{m->Received[0].item.Minute}, 100);
  }
}

TEST_F(MainCommandsTest, RefreshChartsAlwaysSendsKindZeroAndNoCode) {
  // The value 1234 must vanish: it may turn up neither as the field nor as the code of the page
  // command.
  commands_.Send(mcRefreshCharts, 1234);
  ASSERT_EQ(chart_->Received.size(), 1u);
  EXPECT_EQ(chart_->Received[0].command, pcRefreshKind);
  EXPECT_EQ(int{chart_->Received[0].item.FieldId}, 0);
  EXPECT_EQ(int{chart_->Received[0].item.CodeIndex}, 0);
}

TEST_F(MainCommandsTest, OrderPanelGetsTheInstrumentInFocusOnlyWhileShown) {
  FakeOrderEntry order;
  commands_.SetOrderEntry(&order);
  channel::CurrentCodeIndex = 9;
  auto& entry = channel::CodeTable[9];
  std::memcpy(entry.TradeCode, "cu2501", 6);  // fills the field: no terminator
  entry.Decimals = 1;
  channel::QuoteTable[9].Last = 7000;
  channel::QuoteTable[9].BidPrice1 = 6990;
  channel::QuoteTable[9].AskPrice1 = 7010;
  // The value sent is ignored; the instrument comes from CurrentCodeIndex, so the result below
  // starts with 9 and not 123.
  commands_.Send(mcPricesToOrderPanel, 123);
  EXPECT_TRUE(order.calls.empty());
  order.shown = true;
  commands_.Send(mcPricesToOrderPanel, 123);
  ASSERT_EQ(order.calls.size(), 1u);
  // Prices are handed on as the stored integers: 7000 stays "7000" although the instrument has one
  // decimal, which travels separately as the second argument.
  EXPECT_EQ(order.calls[0], "9/1/cu2501/7000/6990/7010");
  channel::CurrentCodeIndex = -1;  // nothing in focus: nothing handed on
  commands_.Send(mcPricesToOrderPanel, 0);
  EXPECT_EQ(order.calls.size(), 1u);
  // The tables outlive the test, so slot 9 is emptied for the tests that follow.
  channel::CodeTable[9] = {};
  channel::QuoteTable[9] = {};
}

TEST_F(MainCommandsTest, AutoChatStartsTheClientOnlyWhenAChatControlIsVisible) {
  // The setting is stored even when no chat control is visible; just the click is held back.
  commands_.Send(mcAutoChat, 1);
  EXPECT_TRUE(view_.autoChat);
  EXPECT_EQ(view_.chatClicks, 0);
  view_.chatButtonVisible = true;
  commands_.Send(mcAutoChat, 1);
  EXPECT_EQ(view_.chatClicks, 1);
  commands_.Send(mcAutoChat, 0);
  EXPECT_EQ(view_.chatClicks, 1);
}

TEST_F(MainCommandsTest, LoggedInUnderProtocol19) {
  channel::CurrentSiteName = "上海站";
  settings_.MenuName_F10NEWS = "要闻";
  commands_.Send(mcLoggedIn);
  EXPECT_EQ(view_.shownPages, std::vector<std::string>{"实时报价"});
  EXPECT_TRUE(view_.timerEnabled);
  // The first caption is the site name with a suffix, the second the configured text unchanged.
  EXPECT_EQ(view_.menuCaptions, (std::vector<std::string>{"N121=上海站信息", "N3=要闻"}));
  EXPECT_EQ(channel::SessionId, 0);
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(view_.proto20Bound);
  EXPECT_EQ(view_.pageRefreshes, 0);
  // A later login restores the session: the page shown stays and asks for its data again.
  commands_.Send(mcLoggedIn);
  EXPECT_EQ(view_.shownPages, std::vector<std::string>{"实时报价"});
  EXPECT_EQ(view_.pageRefreshes, 1);
}

TEST_F(MainCommandsTest, LoggedInUnderProtocol20OpensTheSessionAndAsksForServerInformation) {
  // This setting selects the login path that opens a session; the test before leaves it alone and
  // expects session 0 and no request.
  settings_.Run20ServerCAP = true;
  settings_.MenuName_F11NEWS = "公司";
  channel::CurrentSiteName = "站";
  // Leftovers of an earlier session: login must clear the request minute and the list ticks, or
  // they would still describe requests made before it.
  channel::KLineRequestState[5].RequestMinute = 9;
  channel::QuoteListTicks[5] = 9;
  // Ten codes put slot 3 inside the used part of the table, where login is expected to turn its
  // status from '1' into 'X'.
  channel::CodeCount = 10;
  channel::QuoteTable[3].Status = '1';
  commands_.Send(mcLoggedIn);
  EXPECT_EQ(view_.menuCaptions.back(), "N121=公司");  // overrides the site caption
  EXPECT_EQ(channel::SessionId, 50);
  EXPECT_TRUE(channel::UdpChannelOpen);
  EXPECT_EQ(channel::QuoteTable[3].Status, 'X');
  EXPECT_EQ(int{channel::KLineRequestState[5].RequestMinute}, 0);
  EXPECT_EQ(channel::QuoteListTicks[5], 0u);
  EXPECT_TRUE(view_.proto20Bound);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].command, 998);
  EXPECT_EQ(sent_[0].value, 0);
  EXPECT_EQ(sent_[0].param, 0);
  channel::CodeCount = 0;
  channel::QuoteTable[3] = {};
}

TEST_F(MainCommandsTest, ProgressAgainstThirteenThousandBytes) {
  // The start value does not become the total: 6500 bytes still give 6500 * 100 / 13000 = 50
  // below, and 26000 give 200.
  commands_.Send(mcProgressStart, 99999);
  EXPECT_TRUE(view_.progressShown);
  commands_.Send(mcProgress, 6500);
  EXPECT_EQ(view_.progress, 50);
  EXPECT_EQ(view_.LastStatus(), "  数据传输中6500");
  commands_.Send(mcProgress, 26000);
  EXPECT_EQ(view_.progress, 200);  // larger transfers run past 100
  commands_.Send(mcProgressEnd);
  EXPECT_EQ(view_.progress, 0);
  EXPECT_FALSE(view_.progressShown);
}

TEST_F(MainCommandsTest, TickerAndStatusTexts) {
  // The carriage return and the line feed each become a space, hence two spaces between the lines.
  // An empty text, or a ticker already red, leaves the old text standing.
  commands_.SendText(mcScrollText, "第一行\r\n第二行");
  EXPECT_EQ(view_.ticker, "第一行  第二行");
  commands_.SendText(mcScrollText, "");
  EXPECT_EQ(view_.ticker, "第一行  第二行");
  view_.tickerRed = true;
  commands_.SendText(mcScrollText, "新");
  EXPECT_EQ(view_.ticker, "第一行  第二行");

  commands_.SendText(mcStatusText, "服务正常");
  EXPECT_EQ(view_.LastStatus(), "服务正常");
  // Goes to the handler directly with an empty message. Unlike the ticker, the status panel does
  // take an empty text.
  commands_.WMMainCommand(mcStatusText, {});  // nil text empties the panel
  EXPECT_EQ(view_.LastStatus(), "");
}

// The reconnect tells its states from its own work: the status bar repaints on the next
// turn of the event loop, and nothing runs events here.
TEST_F(MainCommandsTest, ReconnectStateTexts) {
  const char* texts[] = {"自动重连", "重连失败", "重连成功"};
  for (int v = 0; v < 3; ++v) {
    commands_.Send(mcReconnectState, v);
    EXPECT_EQ(view_.LastStatus(), texts[v]);
  }
  // Comparing the count, not the last text, also catches an unknown state that writes the same
  // text again.
  const size_t before = view_.statusTexts.size();
  commands_.Send(mcReconnectState, 7);
  EXPECT_EQ(view_.statusTexts.size(), before);
}

// A reconnect runs because the session is gone, and a failed one leaves the quotes where
// the link left them: the window marks the link lost and the quotes stale, once, from the
// first attempt until a reconnect or a login brings it back, which the status bar tells.
// Attempts in between change nothing.
TEST_F(MainCommandsTest, AReconnectMarksTheQuotesStaleUntilTheLinkIsBack) {
  channel::QuotesStale = false;
  struct Step {
    int command;
    int64_t value;
    // The link-lost calls the view should get during this step; an empty list means the state did
    // not change and the window is not told again.
    std::vector<bool> marked;
    bool stale;
  };
  // Covers both ways into the loss, an attempt (0) and a failure (1) arriving while the link is
  // up, and both ways out, a reconnect (2) and a login. Repeats in either state must stay silent.
  // The steps share one object, so their order is part of the test.
  const Step steps[] = {
      {mcReconnectState, 0, {true}, true},   {mcReconnectState, 1, {}, true},
      {mcReconnectState, 0, {}, true},       {mcReconnectState, 1, {}, true},
      {mcReconnectState, 2, {false}, false}, {mcReconnectState, 2, {}, false},
      {mcReconnectState, 1, {true}, true},   {mcLoggedIn, 0, {false}, false},
      {mcLoggedIn, 0, {}, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.command) + " " + std::to_string(step.value));
    // Cleared before the command so that the comparison sees this step's calls and not the
    // history.
    view_.linkLost.clear();
    commands_.Send(step.command, step.value);
    EXPECT_EQ(view_.linkLost, step.marked);
    EXPECT_EQ(channel::QuotesStale, step.stale);
    EXPECT_EQ(commands_.LinkLost(), step.stale);
  }
  // The login that ended the loss is told like a reconnect.
  EXPECT_NE(std::find(view_.statusTexts.begin(), view_.statusTexts.end(), "重连成功"), view_.statusTexts.end());
  channel::QuotesStale = false;
}

TEST_F(MainCommandsTest, HeadlinesReachEveryNewsListOfTheFormUnlessFavouritesAreShown) {
  TMyPanel& news = pages_.AddPage("新闻");
  auto& list = news.AddPlaceholder(kKindNewsList);  // on a page not shown
  commands_.SendText(mcNewsHeadline, "001 标题");
  EXPECT_EQ(list.Headlines, std::vector<std::string>{"001 标题"});
  channel::NewsFavouritesMode = true;
  // While favourites are shown the headline is dropped for the list, so its size stays at 1.
  commands_.SendText(mcNewsHeadline, "002 标题");
  EXPECT_EQ(list.Headlines.size(), 1u);
  channel::NewsFavouritesMode = false;
  NewsDirectory = {"001 a", "002 b"};
  commands_.Send(mcReloadNewsLists);
  // Reloading replaces the list's contents with the directory; the headline received earlier is
  // gone, not kept in front.
  EXPECT_EQ(list.Headlines, NewsDirectory);
}

TEST_F(MainCommandsTest, UnknownCodesAndDataChanged) {
  // Codes without a handler, negative ones included, must pass without a page command and without
  // setting DataChanged.
  commands_.Send(12345);
  commands_.Send(-7);
  EXPECT_TRUE(grid_->Received.empty());
  EXPECT_FALSE(commands_.DataChanged);
  commands_.Send(mcDataChanged);
  EXPECT_TRUE(commands_.DataChanged);
}

}  // namespace
}  // namespace qerno::mainwin
