// Requests a page waits for, their replies lost on the way: asked again on the quotes' one
// rule until answered, one attempt at a time, and given up when the page moved on or the
// session ended. Against the simulated site on loopback, with the tick count in the test's
// hand.
#include "quotechannel/protocol/awaited_requests.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "quotechannel/protocol/request_fixture.h"
#include "support/recording_proto20_link.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

TTcpRequest Bars(int16_t type, int32_t code, const char* tag = "", int32_t kind = 0, int32_t block = 1) {
  TTcpRequest request = MakeTcpRequest(type, code);
  request.SubArg = kind;
  request.RangeStart = -4800 * block;
  request.RangeEnd = 4800;
  std::memcpy(request.Tag, tag, std::min(std::strlen(tag), sizeof request.Tag));
  return request;
}

class AwaitedRequestsTest : public RequestChannelTest {
 protected:
  void SetUp() override {
    RequestChannelTest::SetUp();
    platform::SetTickCountForTest([this] { return ticks_; });
    CurrentSiteName = "模拟站点";
  }
  void TearDown() override {
    RequestChannelTest::TearDown();
    platform::SetTickCountForTest({});
  }
  int AskedOfTheSite(int16_t type) const {
    const auto seen = site->TcpRequests();
    return static_cast<int>(
        std::count_if(seen.begin(), seen.end(), [&](const auto& r) { return r.request.Type == type; }));
  }

  uint32_t ticks_ = 1'000'000;
};

TEST(AskAgainRule, SoonThenTwiceAsLongUpToTheCap) {
  const struct {
    uint32_t unanswered, cap, wait;
  } cases[] = {{0, 60'000, 2'000},  {1, 60'000, 2'000},  {2, 60'000, 4'000},   {5, 60'000, 32'000},
               {6, 60'000, 60'000}, {40, 60'000, 60'000}, {3, 5'000, 5'000}, {1, 1'000, 1'000}};
  for (const auto& c : cases) {
    EXPECT_EQ(AskAgainWaitMs(c.unanswered, c.cap), c.wait) << c.unanswered << " unanswered, cap " << c.cap;
  }
}

// A day-bar reply lost three times: the request goes again 2, 4 and 8 seconds after each
// loss, never sooner, and the fourth reply is taken once; answered, it is asked no more.
TEST_F(AwaitedRequestsTest, ALostReplyIsAskedAgainOnAGrowingWaitUntilItComes) {
  StartSite();
  site->DropTcpReplies(ccDayBars, 3);
  ASSERT_TRUE(SendTcpRequest(Bars(ccDayBars, 5), true));
  ASSERT_TRUE(RunOne());
  EXPECT_EQ(sink.finished.back().status, kRequestEmptyReply);
  EXPECT_TRUE(AwaitedRequestUnanswered());
  for (const uint32_t wait : {2'000u, 4'000u, 8'000u}) {
    SCOPED_TRACE(wait);
    ticks_ += wait - 1;
    PumpTcpRequests();
    EXPECT_TRUE(PendingRequests.empty()) << "asked again before its wait ran out";
    EXPECT_EQ(RunningRequestThreadCount(), 0u);
    ticks_ += 1;
    ASSERT_TRUE(RunOne());
  }
  EXPECT_EQ(site->DroppedReplies(), 3);
  EXPECT_EQ(AskedOfTheSite(ccDayBars), 4);
  ASSERT_EQ(sink.handled.size(), 1u);
  EXPECT_EQ(sink.handled[0].Data.size(), 4800u);
  EXPECT_EQ(AwaitedRequestCount(), 0u);
  EXPECT_FALSE(AwaitedRequestUnanswered());
  EXPECT_GT(AwaitedAsksAgain(), 0u);
  ticks_ += 600'000;
  PumpTcpRequests();
  EXPECT_TRUE(PendingRequests.empty());
}

// One attempt at a time: while one runs, however long, nothing goes beside it, so no answer
// comes twice for one ask; the wait counts from its end. A request asked again waits in the
// queue once, and a full queue loses none of the others for it.
TEST_F(AwaitedRequestsTest, OnlyAnAttemptThatEndedUnansweredIsAskedAgain) {
  StartSite();
  site->SetTcpFault(peers::TcpFault::kStall, ccMinuteKLines);
  ASSERT_TRUE(SendTcpRequest(Bars(ccMinuteKLines, 6), true));
  PumpTcpRequests();
  ASSERT_TRUE(PumpEventsUntil([&] { return AskedOfTheSite(ccMinuteKLines) == 1; }, 5000));
  ticks_ += 30'000;
  PumpTcpRequests();
  EXPECT_TRUE(PendingRequests.empty()) << "asked again beside the attempt that runs";
  // The read time-out ends the attempt unanswered.
  ASSERT_TRUE(PumpEventsUntil([&] { return !sink.finished.empty(); }, 15000));
  site->SetTcpFault(peers::TcpFault::kNone);
  ticks_ += 1'999;
  PumpTcpRequests();
  EXPECT_TRUE(PendingRequests.empty());

  // Its wait ran out while the queue is full: it waits, and pushes nothing out.
  for (int code = 100; code < 111; ++code) SendTcpRequest(MakeTcpRequest(ccPriceStats, code), true);
  ASSERT_EQ(PendingRequests.size(), kMaxPendingRequests);
  ticks_ += 1;
  EXPECT_EQ(AskAwaitedRequestsAgain(ticks_), 0u);
  EXPECT_EQ(PendingRequests.front().Request.Code, 100);

  PendingRequests.clear();
  EXPECT_EQ(AskAwaitedRequestsAgain(ticks_), 1u);
  EXPECT_EQ(AskAwaitedRequestsAgain(ticks_ + 60'000), 0u) << "queued twice";
  ASSERT_EQ(PendingRequests.size(), 1u);
  EXPECT_TRUE(PendingRequests.front().Request == Bars(ccMinuteKLines, 6));
  ASSERT_TRUE(RunOne());
  EXPECT_EQ(sink.handled.size(), 1u);
  EXPECT_EQ(AwaitedRequestCount(), 0u);
}

// What a page gives up is asked no more: a request of the kind for another instrument or
// another period (the page moved on), the chart's bars started again, the session's end,
// another site. What the page still waits for stays: an older block of the same bars,
// another kind, the other leg of a composite. A request no page waits for is never followed.
TEST_F(AwaitedRequestsTest, WhatThePageGaveUpIsAskedNoMore) {
  const TTcpRequest awaited = Bars(ccDayBars, 5);
  struct Case {
    const char* what;
    TTcpRequest asked;
    std::function<void()> then;
    size_t askedAgain;
  };
  const Case cases[] = {
      {"the page moved on to another instrument", awaited, [] { QueueTcpRequestReplacing(Bars(ccDayBars, 7)); }, 0},
      {"the page moved on to another period",
       awaited,
       [] { QueueTcpRequestReplacing(Bars(ccDayBars, 5, "", 1)); },
       0},
      {"the page asks for an older block of the bars",
       awaited,
       [] {
         NoteRequestAsked(Bars(ccDayBars, 5, "", 0, 2));
         NoteRequestEnded(Bars(ccDayBars, 5, "", 0, 2), false);
       },
       2},
      {"the chart starts its bars again",
       awaited,
       [] { RemovePendingRequests([](const TTcpRequest& r) { return r.Type == ccDayBars; }); },
       0},
      {"the session ended", awaited, [] { DropPendingRequests(); }, 0},
      {"another site was chosen", awaited, [] { CurrentSiteName = "另一站点"; }, 0},
      {"another kind for another instrument", awaited, [] { QueueTcpRequestReplacing(Bars(ccMinuteKLines, 7)); }, 1},
      {"the other leg of a composite",
       Bars(ccDayBars, 20, "TLA0812 "),
       [] {
         NoteRequestAsked(Bars(ccDayBars, 30, "TLB0812 "));
         NoteRequestEnded(Bars(ccDayBars, 30, "TLB0812 "), false);
       },
       2},
      {"the login notice", MakeTcpRequest(ccLoginNotice, 0), [] {}, 0},
      {"the quote list", MakeTcpRequest(ccQuoteListRequest, 0), [] {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurrentSiteName = "模拟站点";
    NoteRequestAsked(c.asked);
    NoteRequestEnded(c.asked, false);
    c.then();
    PendingRequests.clear();
    ticks_ += 60'000;
    EXPECT_EQ(AskAwaitedRequestsAgain(ticks_), c.askedAgain);
    ForgetAwaitedRequests();
    PendingRequests.clear();
  }
}

// Under protocol 2.0 the adapter takes the request and answers it later, with the request
// alone when the service had nothing: asked again as a lost reply is. An attempt that never
// tells its end counts as unanswered once the attempt limit passed.
TEST_F(AwaitedRequestsTest, TheServicesRequestsAreAskedAgainAsTheSitesAre) {
  RecordingProto20Link link;
  Run20ServerCAP = true;
  const TTcpRequest request = Bars(ccDayBars, 3);
  ASSERT_TRUE(SendTcpRequest(request, true));
  PumpTcpRequests();
  ASSERT_EQ(link.calls.size(), 1u);
  ticks_ += kAwaitedAttemptLimitMs - 1;
  PumpTcpRequests();
  EXPECT_EQ(link.calls.size(), 1u) << "asked again while the service may still answer";
  ticks_ += 1;
  PumpTcpRequests();
  PumpTcpRequests();
  ASSERT_EQ(link.calls.size(), 2u);

  NoteRequestEnded(request, false);  // the request alone: the service had nothing
  ticks_ += 3'999;
  PumpTcpRequests();
  EXPECT_EQ(link.calls.size(), 2u);
  ticks_ += 1;
  PumpTcpRequests();
  PumpTcpRequests();
  ASSERT_EQ(link.calls.size(), 3u);
  TTcpRequest sent;
  std::memcpy(&sent, link.calls.back().bytes.data(), sizeof sent);
  EXPECT_TRUE(sent == request);
  NoteRequestEnded(request, true);
  EXPECT_EQ(AwaitedRequestCount(), 0u);
  Run20ServerCAP = false;
}

}  // namespace
}  // namespace qerno::channel::test
