/*
 * Feeds replies to TReplyDispatcher and checks what they leave behind: quote and session globals,
 * files in the temporary program folder, log text and the calls recorded by the sink and info
 * objects. Replies enter by HandleReply, HandleDataReply and DispatchTcpReply, while
 * RequestFinished settles downloads and login notices once a request has ended. The first two
 * tests need no dispatcher and check the plain functions RequestFieldsUsable and ReplyHandlerOf.
 * The others build on ReplyFixture, which resets the shared globals around each test.
 */
#include "quotechannel/protocol/reply_dispatch.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "quotechannel/protocol/replies_system.h"
#include "quotechannel/protocol/sync_replies.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "quotechannel/store/trading_day.h"
#include "reply_fixture.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

// SubArg is set after MakeTcpRequest and may be left at 0. For day bars and minute K-lines it is
// the period kind.
TTcpRequest Request(int16_t type, int32_t code, int32_t subArg = 0) {
  TTcpRequest request = MakeTcpRequest(type, code);
  request.SubArg = subArg;
  return request;
}

TEST(RequestFields, CodeAndPeriodKindAreCheckedBeforeAnyTable) {
  struct Case {
    TTcpRequest request;
    bool usable;
  };
  // A leg's tag carries the composite's number: 812 and 835 are the accepted ends, 811 and 836 lie
  // one step outside. Code 3 and the period kind are valid in all five legs, so the tag alone
  // decides.
  TTcpRequest leg = Request(ccDayBars, 3, 0);
  SetCompositeLegTag(leg, 'A', 812);
  TTcpRequest lastLeg = Request(ccMinuteKLines, 3, 7);
  SetCompositeLegTag(lastLeg, 'B', 835);
  TTcpRequest outsideLeg = Request(ccDayBars, 3, 0);
  SetCompositeLegTag(outsideLeg, 'A', 836);
  TTcpRequest belowLeg = Request(ccDayBars, 3, 0);
  SetCompositeLegTag(belowLeg, 'B', 811);
  TTcpRequest garbledLeg = Request(ccDayBars, 3, 0);
  // A letter stands where a digit of the number belongs. The copy takes 8 bytes, which leaves out
  // the literal's terminating zero.
  std::memcpy(garbledLeg.Tag, "TLA08x2 ", 8);
  // Codes from 0 to 10000 pass, and period kinds from 0 to 7. 65536 + 5 would become the valid
  // code 5 if it were cut to 16 bits before the check, so it has to be refused at full width.
  const Case cases[] = {
      {Request(ccTickFile, 0), true},
      {Request(ccTradeData, 10000), true},
      {Request(ccMinuteTradeData, 10001), false},
      {Request(ccPeriodBars, -1), false},
      {Request(ccPriceStats, INT32_MIN), false},
      {Request(ccComparisonData, 65536 + 5), false},
      {Request(ccDayBars, 5, 7), true},
      {Request(ccDayBars, 5, 8), false},
      {Request(ccMinuteKLines, 5, -1), false},
      {Request(ccMinuteBars, 5, 20170101), true},  // SubArg of other types is no period kind
      {leg, true},
      {lastLeg, true},
      {outsideLeg, false},
      {belowLeg, false},
      {garbledLeg, false},
      {Request(ccNewsText, 99999999), true},  // a news number, not a code index
      {Request(ccRankingList, -5), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RequestFieldsUsable(c.request), c.usable)
        << c.request.Type << " code " << c.request.Code << " sub " << c.request.SubArg << " tag "
        << std::string(c.request.Tag, 8);
  }
}

TEST(ReplyHandlers, EachPathKnowsItsTypes) {
  for (int16_t type : {ccTickFile, ccTradeData, ccMinuteTradeData, ccPeriodBars, ccMinuteBars, ccComparisonData,
                       ccDayBars, ccMinuteKLines, ccQuoteListRequest, ccPrevSettlements, ccRankingList, ccPriceStats,
                       ccNewsMenu, ccNewsText, ccDownload, ccCodeTable}) {
    EXPECT_NE(ReplyHandlerOf(type), nullptr) << type;
  }
  // A null handler marks a type as foreign to the data path. The login notice and the polling port
  // are still served, by RequestFinished and DispatchTcpReply.
  for (int16_t type : {ccTickIndex, ccLoginNotice, ccServerTime, ccPollingPort, int16_t{0}, int16_t{-1}, int16_t{999}}) {
    EXPECT_EQ(ReplyHandlerOf(type), nullptr) << type;
  }
}

// TEST_F takes the suite's name from the class, so the dispatcher's tests get a suite of their
// own.
class ReplyDispatchTest : public ReplyFixture {};

TEST_F(ReplyDispatchTest, IgnoredRepliesChangeNothingAndAreLogged) {
  CodeCount = 10;
  // The fixture leaves StoredServerInfo at 0, so the check after the loop would show if an ignored
  // code table had still copied this date over.
  ServerInfo.CodeTableDate = 46000.0;
  struct Case {
    TTcpRequest request;
    std::string reply;
    std::string logged;
  };
  // Ten codes at four bytes each, the right length for a settlement list. Bytes of 1 make the
  // nonzero price 0x01010101, which would show in QuoteTable if such a reply were applied.
  const std::string settlements(40, '\x01');
  const Case cases[] = {
      {Request(999, 0), settlements, "type not handled"},
      {Request(ccLoginNotice, 0), "notice", "type not handled"},
      {Request(ccServerTime, 0), settlements, "type not handled"},
      {Request(ccPrevSettlements, 0), "", "empty reply"},
      {Request(ccCodeTable, 0), "", "empty reply"},
      {Request(ccPriceStats, 10001), "stats", "request fields out of range"},
      {Request(ccDayBars, 1, 9), std::string(40, '\0'), "request fields out of range"},
  };
  for (const auto& c : cases) {
    TTcpReply reply;
    reply.Request = c.request;
    reply.Data = c.reply;
    dispatcher.HandleReply(reply);
    dispatcher.HandleDataReply(c.request, c.reply);
    EXPECT_NE(DailyLogText(folder.Path()).find("reply " + std::to_string(c.request.Type)), std::string::npos)
        << c.request.Type;
    EXPECT_NE(DailyLogText(folder.Path()).find(c.logged), std::string::npos) << c.request.Type;
  }
  EXPECT_EQ(int32_t(QuoteTable[0].PrevSettle), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "CodeTableEx.dat"));
  EXPECT_EQ(double(StoredServerInfo.CodeTableDate), 0.0);
  EXPECT_TRUE(sink.mainCommands.empty());
  EXPECT_TRUE(sink.pageCommands.empty());
  EXPECT_TRUE(info.notifies.empty());
}

TEST_F(ReplyDispatchTest, OversizedReplyIsIgnored) {
  CodeCount = 10;
  // One byte over the limit is enough to be refused. The filling is nonzero so that a settlement
  // taken from it could not pass for the cleared table's 0.
  std::string huge(kMaxReplyBytes + 1, '\x01');
  dispatcher.HandleDataReply(Request(ccPrevSettlements, 0), huge);
  EXPECT_EQ(int32_t(QuoteTable[0].PrevSettle), 0);
  EXPECT_NE(DailyLogText(folder.Path()).find("oversized reply"), std::string::npos);
}

TEST_F(ReplyDispatchTest, AdapterPathHandlesTheSameTypes) {
  CodeCount = 2;
  // Settlements are 32-bit little-endian numbers in code order from index 0. The length 8 is
  // passed because the literal holds zero bytes, at which a plain C string would end.
  dispatcher.HandleDataReply(Request(ccPrevSettlements, 0), std::string("\x05\0\0\0\x06\0\0\0", 8));
  EXPECT_EQ(int32_t(QuoteTable[0].PrevSettle), 5);
  EXPECT_EQ(int32_t(QuoteTable[1].PrevSettle), 6);
  dispatcher.HandleDataReply(Request(ccCodeTable, 0), std::string(16, '\0'));
  EXPECT_EQ(sink.CountMain(mcDataChanged), 1);
  dispatcher.HandleDataReply(Request(ccCodeTable, 0), "");  // an empty reply does nothing
  EXPECT_EQ(sink.CountMain(mcDataChanged), 1);
}

TEST_F(ReplyDispatchTest, SynchronousPathStoresItsThreeTypes) {
  TUdpChannel channel;
  // UdpChannel points at a local object. It is set back to null below while that object still
  // lives, because TearDown runs after the locals of the test body are gone.
  UdpChannel = &channel;
  SiteUdpPort = 1324;
  TTcpReply reply;
  reply.Request = Request(ccPollingPort, 0);
  // The port is a 16-bit little-endian number: bytes 39 30 are 0x3039, which is 12345.
  reply.Data = std::string("\x39\x30", 2);
  dispatcher.DispatchTcpReply(reply);
  EXPECT_EQ(SiteUdpPort, 12345);
  EXPECT_TRUE(LastSyncReplyStored);
  reply.Data = std::string("\0\0", 2);  // port 0: the port in use stays
  dispatcher.DispatchTcpReply(reply);
  EXPECT_EQ(SiteUdpPort, 12345);
  EXPECT_EQ(channel.Remote().port, 12345);
  // The flag speaks of the latest reply alone: the refused port turns it back to false although
  // the earlier one was stored.
  EXPECT_FALSE(LastSyncReplyStored);
  UdpChannel = nullptr;

  // Another type on the synchronous path goes the thread path's way.
  CodeCount = 1;
  reply.Request = Request(ccPrevSettlements, 0);
  reply.Data = std::string("\x07\0\0\0", 4);
  dispatcher.DispatchTcpReply(reply);
  EXPECT_EQ(int32_t(QuoteTable[0].PrevSettle), 7);
  ResetServerClock();
}

// A deflate stream of nothing and a trailer whose RawSize is 0, as a server packs an empty
// reply; the sender leaves it as it came.
const std::string kEmptyPacked("\x78\x9C\x03\x00\x00\x00\x00\x01ZLIB\0\0\0\0\0\0\0\0", 20);

TEST_F(ReplyDispatchTest, PackedNothingIsAnEmptyReplyOnEveryPath) {
  CurrentSiteName = "site";
  SeriesRequestState[5].Ready = 0;
  TTcpReply reply;
  reply.Data = kEmptyPacked;
  for (int16_t type : {ccCodeTable, ccNewsMenu, ccNewsText, ccTickFile}) {
    reply.Request = Request(type, 5);
    // Emptiness has to be judged after unpacking: the 20 packed bytes are not empty themselves,
    // yet none of the three paths may write a file or send the window a command.
    dispatcher.HandleReply(reply);
    dispatcher.HandleDataReply(reply.Request, reply.Data);
    dispatcher.DispatchTcpReply(reply);
  }
  EXPECT_EQ(SeriesRequestState[5].Ready, 1);  // the tick series may be asked for again
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "CodeTableEx.dat"));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "News"));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "news"));
  EXPECT_TRUE(sink.mainCommands.empty());
  EXPECT_TRUE(info.fills.empty());

  reply.Request = Request(ccDownload, 0);
  // kRequestOk says that the transfer succeeded, but unpacking yields nothing, so the user gets
  // the failure text and no program file is written.
  dispatcher.RequestFinished(reply, kRequestOk);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Qnsetup.exe"));
  ASSERT_EQ(info.messages.size(), 1u);
  EXPECT_EQ(info.messages[0].second, kDownloadFailedText);
  reply.Request = Request(ccLoginNotice, 0);
  dispatcher.RequestFinished(reply, kRequestOk);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "site"));
  EXPECT_TRUE(info.notifies.empty());
}

TEST_F(ReplyDispatchTest, LoginNoticeOnlyAfterASuccessfulThread) {
  CurrentSiteName = "site";
  TTcpReply reply;
  reply.Request = Request(ccLoginNotice, 0);
  reply.Data = "Http://notice.example/today";
  dispatcher.HandleReply(reply);  // not a thread-path reply
  EXPECT_TRUE(info.openedUrls.empty());
  dispatcher.RequestFinished(reply, kRequestHandlerFailed);
  EXPECT_TRUE(info.openedUrls.empty());
  dispatcher.RequestFinished(reply, kRequestOk);
  // The scheme is put in lower case for opening, while the saved notice keeps the reply's bytes as
  // they were received.
  EXPECT_EQ(info.openedUrls, std::vector<std::string>{"http://notice.example/today"});
  EXPECT_EQ(folder.Read("site/登录通知.TXT"), reply.Data);
}

}  // namespace
}  // namespace qerno::channel::test
