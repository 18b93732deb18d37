// The waiting list, the repeat check and the protocol 2.0 routing; no request leaves the
// process here (SessionId 0 drops a threaded request after its checks).
#include <algorithm>

#include "platform/app_paths.h"
#include "quotechannel/protocol/proto20_link.h"
#include "quotechannel/protocol/request_fixture.h"
#include "support/recording_proto20_link.h"
#include "support/scripted_socks_peer.h"
#include "support/temp_folder.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

// Keeps the simulated site out of it: SetUp leaves no session, so the tests look at the waiting
// list, the last-request record and the state tables instead of at replies. A test that needs a
// session sets SessionId itself.
class RequestQueueTest : public RequestChannelTest {
 protected:
  // The base SetUp has to run first, because it sets SessionId to 1 and would undo the 0 set here.
  void SetUp() override {
    RequestChannelTest::SetUp();
    SessionId = 0;
  }
  std::vector<int32_t> PendingCodes() const {
    std::vector<int32_t> codes;
    for (const auto& pending : PendingRequests) codes.push_back(pending.Request.Code);
    return codes;
  }
};

// Builds a request whose SubArg and range are all overwritten, so arguments left out are 0
// whatever MakeTcpRequest put there.
TTcpRequest Request(int16_t type, int32_t code, int32_t subArg = 0, int32_t rangeStart = 0, int32_t rangeEnd = 0) {
  TTcpRequest request = MakeTcpRequest(type, code);
  request.SubArg = subArg;
  request.RangeStart = rangeStart;
  request.RangeEnd = rangeEnd;
  return request;
}

// The list holds eleven. Codes 0 to 11 are queued, so code 0 falls out, 1 becomes the front and 11
// the back. The request pushed out was never sent, so its K-line byte (code 0, kind 0 from SubArg)
// must go back to not requested, or it would go on looking outstanding.
TEST_F(RequestQueueTest, TwelfthRequestPushesOutTheOldestAndResetsItsState) {
  KLineRequestState[0].State[0] = kKLineRequested;
  for (int code = 0; code < 12; ++code) EXPECT_TRUE(SendTcpRequest(Request(ccDayBars, code), true));
  ASSERT_EQ(PendingRequests.size(), 11u);
  EXPECT_EQ(PendingRequests.front().Request.Code, 1);
  EXPECT_EQ(PendingRequests.back().Request.Code, 11);
  EXPECT_EQ(KLineRequestState[0].State[0], kKLineNotRequested);
}

// A waiting request counts as identical only if the whole record and its code list match. The
// second day-bars request is swallowed and the one with RangeEnd 40 is kept, giving 2; of the
// quote lists, the second {1, 2} is swallowed and {1, 3} is kept, giving 4.
TEST_F(RequestQueueTest, IdenticalRequestsWaitOnce) {
  SendTcpRequest(Request(ccDayBars, 4), true);
  SendTcpRequest(Request(ccDayBars, 4), true);
  SendTcpRequest(Request(ccDayBars, 4, 0, 0, 40), true);  // differs in RangeEnd
  EXPECT_EQ(PendingRequests.size(), 2u);
  const int32_t a[] = {1, 2};
  const int32_t b[] = {1, 3};
  SendTcpRequest(Request(ccQuoteListRequest, 0), true, a);
  SendTcpRequest(Request(ccQuoteListRequest, 0), true, a);
  SendTcpRequest(Request(ccQuoteListRequest, 0), true, b);
  EXPECT_EQ(PendingRequests.size(), 4u);
}

TEST_F(RequestQueueTest, ReplacingRemovesSameTypeForOtherCodes) {
  SendTcpRequest(Request(ccComparisonData, 3), true);
  SendTcpRequest(Request(ccComparisonData, 7, 0, -8000), true);
  SendTcpRequest(Request(ccDayBars, 3), true);
  SendTcpRequest(Request(ccComparisonData, 9), true);
  SeriesRequestState[3].Ready = 0;
  SeriesRequestState[9].Ready = 0;
  // Codes 3 and 9 go, having the same type but another code. The waiting request for code 7 stays,
  // and the new one is still added because their RangeStart differs (-8000 against 0). The day
  // bars of code 3 stay because their type differs.
  QueueTcpRequestReplacing(Request(ccComparisonData, 7));
  std::vector<std::pair<int16_t, int32_t>> left;
  for (const auto& pending : PendingRequests) left.emplace_back(pending.Request.Type, pending.Request.Code);
  EXPECT_EQ(left, (std::vector<std::pair<int16_t, int32_t>>{
                      {ccComparisonData, 7}, {ccDayBars, 3}, {ccComparisonData, 7}}));
  // The requests taken out unsent leave their series free to ask again.
  EXPECT_EQ(SeriesRequestState[3].Ready, 1);
  EXPECT_EQ(SeriesRequestState[9].Ready, 1);
}

// With the flag set, a request is a repeat when type, code, SubArg and RangeStart equal those of
// the last one; RangeEnd is ignored, so 9600 after 4800 is still dropped. News texts are exempt.
TEST_F(RequestQueueTest, RepeatCheck) {
  struct Case {
    const char* name;
    TTcpRequest next;
    bool dropFlag;
    bool dropped;
  };
  const TTcpRequest last = Request(ccDayBars, 5, 0, -4800, 4800);
  const Case cases[] = {
      {"same but RangeEnd", Request(ccDayBars, 5, 0, -4800, 9600), true, true},
      {"other RangeStart", Request(ccDayBars, 5, 0, -9600, 4800), true, false},
      {"other SubArg", Request(ccDayBars, 5, 1, -4800, 4800), true, false},
      {"flag clear", last, false, false},
      {"news text never", Request(ccNewsText, 5, 0, -4800, 4800), true, false},
  };
  for (const Case& c : cases) {
    SessionId = 1;  // news texts need a session; threads still start none (limit 0)
    RequestLimits.MaxThreads = 0;
    LastTcpRequest = last;
    // Takes over the type so that the news case matches the last request in every field, and only
    // the exemption for news texts can let it through.
    LastTcpRequest.Type = c.next.Type;
    DropRepeatedRequest = c.dropFlag;
    ExecuteTcpRequest(c.next, true);
    // The outcome is read from the bookkeeping: a dropped request leaves the flag armed and the
    // last request as it was, while one that passes clears the flag and is recorded as the last.
    if (c.dropped) {
      EXPECT_TRUE(DropRepeatedRequest) << c.name;
      EXPECT_FALSE(LastTcpRequest == c.next) << c.name;
    } else {
      EXPECT_FALSE(DropRepeatedRequest) << c.name;
      EXPECT_TRUE(LastTcpRequest == c.next) << c.name;
    }
  }
}

// The code list is part of the repeat check for quote lists. {1, 2, 4} after {1, 2, 3} passes
// although the records are equal, and becomes the remembered list; the same list once more is
// dropped, which leaves the flag set. All this works with SessionId 0, since the bookkeeping comes
// before the session check for this type.
TEST_F(RequestQueueTest, QuoteListWithOtherCodesIsNoRepeat) {
  const int32_t before[] = {1, 2, 3};
  const int32_t after[] = {1, 2, 4};
  ExecuteTcpRequest(Request(ccQuoteListRequest, 0), true, before);
  DropRepeatedRequest = true;
  ExecuteTcpRequest(Request(ccQuoteListRequest, 0), true, after);
  EXPECT_FALSE(DropRepeatedRequest);
  EXPECT_EQ(LastTcpRequestCodes, (std::vector<int32_t>{1, 2, 4}));
  DropRepeatedRequest = true;
  ExecuteTcpRequest(Request(ccQuoteListRequest, 0), true, after);
  EXPECT_TRUE(DropRepeatedRequest);
}

TEST_F(RequestQueueTest, NewsTextNeedsASessionAndClearsFavourites) {
  NewsFavouritesMode = true;
  EXPECT_FALSE(ExecuteTcpRequest(Request(ccNewsText, 12), true));
  EXPECT_TRUE(NewsFavouritesMode);  // dropped before the session check passed
  EXPECT_TRUE(LastTcpRequest == EmptyTcpRequest());
  // Day bars are dropped for lack of a session too, but only after the bookkeeping, so they still
  // end favourites mode. For news texts the session is checked first and nothing changes.
  ExecuteTcpRequest(Request(ccDayBars, 12), true);
  EXPECT_FALSE(NewsFavouritesMode);
}

// The two requests keep their state in different tables: minute K-lines in the byte of their kind
// (SubArg 4), the tick file in the Ready flag of its series. Emptying the list must release both.
TEST_F(RequestQueueTest, DroppingWithTheSessionResetsEveryWaitingRequest) {
  KLineRequestState[2].State[4] = kKLineRequested;
  SeriesRequestState[3].Ready = 0;
  SendTcpRequest(Request(ccMinuteKLines, 2, 4), true);
  SendTcpRequest(Request(ccTickFile, 3), true);
  DropPendingRequests();
  EXPECT_TRUE(PendingRequests.empty());
  EXPECT_EQ(KLineRequestState[2].State[4], kKLineNotRequested);
  EXPECT_EQ(SeriesRequestState[3].Ready, 1);
}

TEST_F(RequestQueueTest, ProtocolTwoRoutesAllButNewsToTheAdapter) {
  qerno::test::RecordingProto20Link adapter;
  Run20ServerCAP = true;
  TTcpRequest bars = Request(ccDayBars, 6, 0, -4800, 4800);
  SendTcpRequest(bars, true);
  PumpTcpRequests();
  ASSERT_EQ(adapter.calls.size(), 1u);
  EXPECT_EQ(adapter.calls[0].kind, kProto20DataRequest);
  auto encoded = EncodeTcpRequest(bars);
  EXPECT_EQ(adapter.calls[0].bytes, std::string(encoded.begin(), encoded.end()));  // as built
  // This route skips the repeat bookkeeping, so the last request stays empty. It needs no session
  // either: SessionId is 0 throughout this test.
  EXPECT_TRUE(LastTcpRequest == EmptyTcpRequest());
  EXPECT_TRUE(SendTcpRequest(Request(ccCodeTable, 0), false));
  EXPECT_EQ(adapter.calls.size(), 2u);
  ExecuteTcpRequest(Request(ccNewsText, 3), true);  // not logged in: dropped, not routed
  EXPECT_EQ(adapter.calls.size(), 2u);
}

// With an empty entry for code 7 the request is still accepted, and its end is reported through
// RequestFinished with the empty-reply status, so whoever waits for it is released. No reply
// handler runs, and the adapter is not used as a fallback.
TEST_F(RequestQueueTest, ProtocolTwoNewsWithoutAddressAsksNothing) {
  qerno::test::RecordingProto20Link adapter;
  qerno::test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  folder.Write("news/NewsURL.ini", "[NewsURL]\n7=\n");
  Run20ServerCAP = true;
  SessionId = 1;
  ASSERT_TRUE(ExecuteTcpRequest(Request(ccNewsText, 7), true));
  ASSERT_TRUE(PumpEventsUntil([&] { return !sink.finished.empty(); }, 3000));
  EXPECT_TRUE(sink.handled.empty());
  EXPECT_EQ(sink.finished[0].status, kRequestEmptyReply);
  EXPECT_TRUE(adapter.calls.empty());
}

// The ini value is trimmed and then encoded into the id: the space becomes +, the slash %2f and
// the two GBK bytes %d6%d0 in lower-case hex, while * and @ stay as they are. The bytes are
// encoded as stored, without conversion to UTF-8.
TEST_F(RequestQueueTest, ProtocolTwoNewsTextComesOverHttp) {
  using qerno::test::ScriptedPeer;
  const std::string requestLine = "GET /?id=a+b%2f%d6%d0*@ HTTP/1.1\r\n";
  const std::string body = "  news!  ";
  // The script reads exactly as many bytes as the request line has, so the comparison with
  // Received covers that line and not the headers after it.
  ScriptedPeer server({ScriptedPeer::Read(requestLine.size()),
                       ScriptedPeer::Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                           "\r\nConnection: close\r\n\r\n" + body),
                       ScriptedPeer::Stall(300), ScriptedPeer::Close()});
  qerno::test::RecordingProto20Link adapter;
  adapter.newsServerIp = "127.0.0.1";
  adapter.newsServerPort = server.Port();
  qerno::test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  folder.Write("news/NewsURL.ini", "[NewsURL]\n7= a b/\xD6\xD0*@ \n");  // GBK on disk
  Run20ServerCAP = true;
  SessionId = 1;
  ASSERT_TRUE(ExecuteTcpRequest(Request(ccNewsText, 7), true));
  ASSERT_TRUE(PumpEventsUntil([&] { return !sink.finished.empty(); }, 5000));
  EXPECT_EQ(server.Received(), requestLine);
  ASSERT_EQ(sink.handled.size(), 1u);
  // The body is 9 bytes long; the two blanks on either side are stripped before the handler sees
  // it.
  EXPECT_EQ(sink.handled[0].Data, "news!");
  EXPECT_EQ(sink.finished[0].status, kRequestOk);
  EXPECT_TRUE(adapter.calls.empty());
}

}  // namespace
}  // namespace qerno::channel::test
