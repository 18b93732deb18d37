// The system, code-table and news replies end to end: each request asked of the simulated
// site over loopback, answered plain and packed, and found in its file or table with the
// announcement it makes.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/replies_system.h"
#include "quotechannel/protocol/sync_replies.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "quotechannel/store/sel_files.h"
#include "quotechannel/store/trading_day.h"
#include "reply_fixture.h"
#include "request_fixture.h"
#include "support/wait_events.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

// The dispatcher as the program registers it, counting the requests that ended.
class CountingDispatcher : public TReplyDispatcher {
 public:
  using TReplyDispatcher::TReplyDispatcher;
  void RequestFinished(const TTcpReply& reply, int status) override {
    TReplyDispatcher::RequestFinished(reply, status);
    statuses.push_back(status);
  }
  std::vector<int> statuses;
};

std::string AsString(const peers::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

peers::TcpRequest WireRequest(int16_t type, int32_t code = 0) {
  peers::TcpRequest request{};
  request.Type = type;
  request.Code = code;
  return request;
}

class RepliesE2eSystemTest : public RequestChannelTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    RequestChannelTest::SetUp();
    platform::SetExeFolder(folder.Path());
    QuoteTable.fill(TQuoteRecord{});
    SubscribedCodes.clear();
    CodeCount = 0;
    StoredServerInfo = {};
    SetReplySink(&dispatcher);
  }
  void TearDown() override {
    RequestChannelTest::TearDown();
    QuoteTable.fill(TQuoteRecord{});
    SubscribedCodes.clear();
    CodeCount = 0;
    ResetServerClock();
  }

  void Start(bool newMode = false) {
    peers::Site19Options options;
    options.Zlib = GetParam();
    options.NewMode = newMode;
    StartSite(options);
  }

  // Queues the request, runs it on its thread and waits for the dispatcher.
  void Ask(const TTcpRequest& request, std::span<const int32_t> codes = {}) {
    const size_t before = dispatcher.statuses.size();
    ASSERT_TRUE(SendTcpRequest(request, true, codes));
    PumpTcpRequests();
    ASSERT_TRUE(PumpEventsUntil([&] { return dispatcher.statuses.size() > before; }, 5000));
    EXPECT_EQ(dispatcher.statuses.back(), kRequestOk);
    const auto asked = site->TcpRequests();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().request.Type, request.Type);
    if (asked.back().replyBytes > 12) {
      EXPECT_EQ(asked.back().packed, GetParam());
    }
    DropRepeatedRequest = false;
  }

  qerno::test::TempFolder folder;
  RecordingPageSink pages;
  TFixedReplySettings settings;
  RecordingInfo info;
  CountingDispatcher dispatcher{pages, settings, &info};
};

TEST_P(RepliesE2eSystemTest, CodeTableSettlementsAndRankingList) {
  Start();
  // The site's clock stands still: the ranking it gave the client is the one it gives the
  // test after, whatever trades at the machine's hour.
  site->SetServerTime(peers::DateTimeFromParts(2026, 12, 14, 10, 30, 0));
  ServerInfo.CodeTableDate = 46000.0;
  Ask(MakeTcpRequest(ccCodeTable));
  const std::string table = AsString(site->CodeTableFile());
  EXPECT_EQ(folder.Read("CodeTableEx.dat"), table);
  EXPECT_EQ(folder.Read("TEMP/CodeTableEx.dat"), table);
  EXPECT_EQ(CodeCount, site->Options().CodeCount);
  EXPECT_EQ(double(StoredServerInfo.CodeTableDate), 46000.0);
  EXPECT_EQ(pages.CountMain(mcDataChanged), 1);

  Ask(MakeTcpRequest(ccPrevSettlements));
  const std::string settlements = AsString(site->BuildTcpReply(WireRequest(ccPrevSettlements), {}));
  ASSERT_GE(settlements.size(), 8u);
  for (int code : {0, 1, CodeCount - 1}) {
    if (static_cast<size_t>(code + 1) * 4 > settlements.size()) continue;
    int32_t want;
    std::memcpy(&want, settlements.data() + code * 4, 4);
    EXPECT_EQ(int32_t(QuoteTable[static_cast<size_t>(code)].PrevSettle), want) << code;
  }

  ASSERT_TRUE(SaveSelFile(kRankingListFile, TQuoteTableLayout{}));
  Ask(MakeTcpRequest(ccRankingList));
  const std::string ranking = AsString(site->BuildTcpReply(WireRequest(ccRankingList), {}));
  ASSERT_EQ(ranking.size() % sizeof(TQuoteRecord), 0u);
  ASSERT_GT(ranking.size(), 0u);
  TQuoteTableLayout layout{};
  ASSERT_TRUE(LoadSelFile(kRankingListFile, layout));
  for (size_t at = 0, row = 1; at < ranking.size(); at += sizeof(TQuoteRecord), ++row) {
    TQuoteRecord record;
    std::memcpy(&record, ranking.data() + at, sizeof record);
    EXPECT_EQ(layout.RowOfCode[record.CodeIndex], static_cast<int32_t>(row));
    EXPECT_EQ(QuoteBytesOf(record.CodeIndex), ranking.substr(at, sizeof(TQuoteRecord)));
    EXPECT_TRUE(IsSubscribed(record.CodeIndex));
  }
  EXPECT_EQ(pages.CountMain(mcShowRanking), 1);
}

TEST_P(RepliesE2eSystemTest, NewsDirectoryAndText) {
  Start();
  TUdpChannel channel;
  ASSERT_TRUE(channel.Open());
  channel.SetRemoteHost(0x7F000001);
  channel.SetRemotePort(site->UdpPort());
  UdpChannel = &channel;
  UdpChannelOpen = true;
  Ask(MakeTcpRequest(ccNewsMenu));
  // The site learns how many lines the client holds.
  EXPECT_TRUE(qerno::test::WaitUntil([&] { return site->CountOf(ccSetNewsIndex) == 1; }, 15000));
  const auto told = site->LastOf(ccSetNewsIndex);
  ASSERT_TRUE(told && told->request);
  EXPECT_EQ(told->request->Value, 2);
  UdpChannel = nullptr;
  UdpChannelOpen = false;

  const std::string directory = AsString(site->BuildTcpReply(WireRequest(ccNewsMenu), {}));
  EXPECT_EQ(folder.Read("News/Dir.txt"), directory);
  ASSERT_EQ(info.directory.size(), 2u);
  EXPECT_EQ(info.directory[0], "001 交易所公告: 模拟站点今日正常交易");
  ASSERT_EQ(info.fills.size(), 1u);
  EXPECT_EQ(info.fills[0].Lines.front(), info.directory[1]);
  EXPECT_EQ(info.categories, (std::vector<std::string>{"全部新闻", "交易所公告", "市场快讯", "其它"}));

  Ask(MakeTcpRequest(ccNewsText, 17));
  // The folder names differ only in case: the texts go into the one that exists.
  EXPECT_EQ(folder.Read("News/17.txt"), AsString(site->BuildTcpReply(WireRequest(ccNewsText, 17), {})));
  ASSERT_EQ(info.shownNews.size(), 1u);
  EXPECT_EQ(info.shownNews[0].first, 17);
}

TEST_P(RepliesE2eSystemTest, DownloadAndLoginNotice) {
  Start();
  Ask(MakeTcpRequest(ccDownload));
  EXPECT_EQ(folder.Read("Qnsetup.exe"), AsString(site->BuildTcpReply(WireRequest(ccDownload), {})));
  EXPECT_EQ(info.downloadWindowClosed, 1);
  ASSERT_EQ(info.messages.size(), 1u);
  EXPECT_NE(info.messages[0].second.find("Qnsetup.exe"), std::string::npos);

  CurrentSiteName = "模拟";
  Ask(MakeTcpRequest(ccLoginNotice));
  EXPECT_EQ(folder.Read("模拟/登录通知.TXT"), platform::Utf8ToGbk(site->Options().LoginNotice));
  ASSERT_EQ(info.notifies.size(), 1u);
  EXPECT_EQ(info.notifies[0].text, site->Options().LoginNotice);
  EXPECT_EQ(info.notifies[0].title, "登录通知");
  // The daily log says what became of the notice, not that its type went unhandled.
  const std::string log = DailyLogText(folder.Path());
  EXPECT_EQ(log.find("type not handled"), std::string::npos) << log;
  EXPECT_NE(log.find("reply 151 code 0 (" + std::to_string(folder.Read("模拟/登录通知.TXT").size()) +
                     " bytes): login notice saved"),
            std::string::npos)
      << log;
}

TEST_P(RepliesE2eSystemTest, QuoteListInNewMode) {
  Start(true);
  const std::vector<int32_t> codes = {1, 2, 40};
  Ask(MakeTcpRequest(ccQuoteListRequest), codes);
  const std::string records = AsString(site->BuildTcpReply(WireRequest(ccQuoteListRequest), codes));
  ASSERT_EQ(records.size(), codes.size() * sizeof(TQuoteRecord));
  for (size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(QuoteBytesOf(codes[i]), records.substr(i * sizeof(TQuoteRecord), sizeof(TQuoteRecord)));
  }
  EXPECT_EQ(pages.CountPage(kPageRepaint), 1);
}

TEST_P(RepliesE2eSystemTest, SynchronousPortTimeAndCodeTable) {
  Start();
  TUdpChannel channel;
  UdpChannel = &channel;
  ASSERT_TRUE(SendTcpRequest(MakeTcpRequest(ccPollingPort), false));
  EXPECT_EQ(SiteUdpPort, site->UdpPort());
  EXPECT_EQ(channel.Remote().port, site->UdpPort());
  UdpChannel = nullptr;

  ASSERT_TRUE(SendTcpRequest(MakeTcpRequest(ccServerTime), false));
  EXPECT_TRUE(LastSyncReplyStored);
  // The trading date the login keeps too: the market-wide day of the server's time (after
  // midnight the day before's, at a weekend Friday's).
  EXPECT_TRUE(ServerClockSet());
  EXPECT_EQ(TradingDateNumber, TradingDayOfCode(-1, ServerNow()));
  EXPECT_NE(SeriesRequestState[9999].Position, 0);

  ASSERT_TRUE(SendTcpRequest(MakeTcpRequest(ccCodeTable), false));
  EXPECT_EQ(folder.Read("CodeTableEx.dat"), AsString(site->CodeTableFile()));
  EXPECT_EQ(pages.CountMain(mcDataChanged), 0);  // the login goes on with its own steps
}

TEST_P(RepliesE2eSystemTest, EmptyRepliesChangeNothing) {
  Start();
  ASSERT_TRUE(SaveSelFile(kRankingListFile, TQuoteTableLayout{}));
  // Nothing at all, or a packed reply of nothing (a trailer saying RawSize 0).
  for (peers::TcpFault fault : {peers::TcpFault::kCloseEmpty, peers::TcpFault::kEmptyPacked}) {
    site->SetTcpFault(fault);
    for (int16_t type : {ccRankingList, ccNewsMenu, ccCodeTable, ccDownload, ccLoginNotice}) {
      const size_t before = dispatcher.statuses.size();
      ASSERT_TRUE(SendTcpRequest(MakeTcpRequest(type), true));
      PumpTcpRequests();
      ASSERT_TRUE(PumpEventsUntil([&] { return dispatcher.statuses.size() > before; }, 5000));
      DropRepeatedRequest = false;
    }
    ASSERT_FALSE(SendTcpRequest(MakeTcpRequest(ccCodeTable), false) && LastSyncReplyStored);
  }
  EXPECT_TRUE(pages.mainCommands.empty());
  EXPECT_TRUE(info.fills.empty());
  EXPECT_TRUE(info.notifies.empty());
  EXPECT_EQ(info.messages.size(), 2u);  // the download failed, twice
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "CodeTableEx.dat"));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "News"));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Qnsetup.exe"));
}

INSTANTIATE_TEST_SUITE_P(PlainAndPacked, RepliesE2eSystemTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("Zlib") : std::string("Plain"); });

}  // namespace
}  // namespace qerno::channel::test
