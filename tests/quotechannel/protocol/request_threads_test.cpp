// Request threads and the synchronous runner against the simulated site on loopback.
#include <QThread>

#include <algorithm>

#include "quotechannel/protocol/request_fixture.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/volume_day.h"
#include "platform/date_time.h"
#include "support/dante_proxy.h"
#include "support/night_sessions.h"
#include "support/no_wait.h"
#include "support/wait_events.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

using peers::TcpFault;

TTcpRequest DayBars(int code) {
  TTcpRequest request = MakeTcpRequest(ccDayBars, code);
  request.SubArg = 0;
  request.RangeStart = -4800;
  request.RangeEnd = 4800;
  return request;
}

TEST_F(RequestChannelTest, QueuedRequestIsStampedPackedAndHandedToTheGuiThread) {
  StartSite();
  TTcpRequest built = DayBars(5);
  built.Account = 3;  // kept on the thread path
  ASSERT_TRUE(SendTcpRequest(built, true));
  ASSERT_TRUE(RunOne());

  ASSERT_EQ(sink.handled.size(), 1u);
  EXPECT_TRUE(sink.onGuiThread);
  const TTcpReply& reply = sink.handled[0];
  EXPECT_TRUE(reply.Request == built);  // the builder's record, without password bytes
  EXPECT_EQ(reply.Data.size(), 4800u);  // 120 bars, inflated
  EXPECT_EQ(sink.finished[0].status, kRequestOk);

  auto seen = site->TcpRequests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].request.Tag, std::string("secrZLIB"));
  EXPECT_EQ(seen[0].request.Account, 3);
  EXPECT_EQ(seen[0].request.Session, 1);
  EXPECT_TRUE(seen[0].packed);
  // Traffic counts what came over the wire, before inflating.
  EXPECT_GT(TrafficBytes.load(), 0u);
  EXPECT_LT(TrafficBytes.load(), 4800u);
  EXPECT_TRUE(PumpEventsUntil([] { return LiveRequestThreadCount == 0; }, 1000));
  EXPECT_EQ(RunningRequestThreadCount(), 0u);
  EXPECT_FALSE(TcpRequestBusy);
}

TEST_F(RequestChannelTest, QueueDrainsNewestElevenOldestFirstAndDropsARepeat) {
  StartSite();
  for (int code = 0; code < 12; ++code) SendTcpRequest(DayBars(code), true);
  for (int tick = 0; tick < 11; ++tick) ASSERT_TRUE(RunOne());
  std::vector<int32_t> served;
  for (const auto& seen : site->TcpRequests()) served.push_back(seen.request.Code);
  EXPECT_EQ(served, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

  // A refresh asks again for what was just asked: dropped once, sent the next time.
  TTcpRequest again = DayBars(11);
  again.RangeEnd = 9600;
  DropRepeatedRequest = true;
  SendTcpRequest(again, true);
  PumpTcpRequests();
  EXPECT_EQ(RunningRequestThreadCount(), 0u);
  EXPECT_TRUE(DropRepeatedRequest);  // still armed: nothing passed the check
  SendTcpRequest(again, true);
  DropRepeatedRequest = false;
  ASSERT_TRUE(RunOne());
  EXPECT_EQ(site->TcpRequests().size(), 12u);
  EXPECT_EQ(site->TcpRequests().back().request.RangeEnd, 9600);
}

TEST_F(RequestChannelTest, CompositeLegGoesWithoutPasswordOrZlib) {
  peers::Site19Options options;
  options.NewMode = true;
  StartSite(options);
  TTcpRequest built = MakeTcpRequest(ccMinuteTradeData, 3);
  SetCompositeLegTag(built, 'B', 815);
  ASSERT_TRUE(SendTcpRequest(built, true));
  ASSERT_TRUE(RunOne());
  auto seen = site->TcpRequests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].request.Tag, std::string("TLB0815 "));
  EXPECT_EQ(seen[0].request.Account, 4242);
  EXPECT_FALSE(seen[0].packed);
  ASSERT_EQ(sink.handled.size(), 1u);
  EXPECT_TRUE(sink.handled[0].CompositeLeg);
  EXPECT_EQ(sink.handled[0].Data.size(), seen[0].replyBytes);
}

TEST_F(RequestChannelTest, QuoteListCarriesTheListAsQueued) {
  peers::Site19Options options;
  options.NewMode = true;
  StartSite(options);
  std::vector<int32_t> onScreen = {1, 2, 3};
  TTcpRequest built = MakeTcpRequest(ccQuoteListRequest, 0);
  built.RangeEnd = 3;
  ASSERT_TRUE(SendTcpRequest(built, true, onScreen));
  EXPECT_TRUE(QuoteListBusy());
  onScreen.assign({7, 8, 9, 10, 11});  // the GUI changes its list meanwhile
  ASSERT_TRUE(RunOne());
  auto seen = site->TcpRequests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].codes, (std::vector<int32_t>{1, 2, 3}));
  ASSERT_EQ(sink.handled.size(), 1u);
  EXPECT_EQ(sink.handled[0].Data.size(), 3u * sizeof(TQuoteRecord));
  EXPECT_FALSE(QuoteListBusy());

  // An empty list still reaches the handler: the page is repainted.
  ASSERT_TRUE(SendTcpRequest(built, true, std::span<const int32_t>()));
  ASSERT_TRUE(RunOne());
  ASSERT_EQ(sink.handled.size(), 2u);
  EXPECT_TRUE(sink.handled[1].Data.empty());
}

TEST_F(RequestChannelTest, FailedRequestsResetTheirStateAndReachNoHandler) {
  struct Case {
    const char* name;
    TcpFault fault;
    bool newMode;
  };
  const Case cases[] = {
      {"refused", TcpFault::kRefuse, false},
      {"closed without a reply", TcpFault::kCloseEmpty, false},
      {"corrupt zlib stream", TcpFault::kCorruptZlib, false},
      {"raw size over the cap", TcpFault::kOversizedRawSize, false},
      {"length prefix over the cap", TcpFault::kOversizedLength, true},
      {"length prefix beyond the reply", TcpFault::kShortLength, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peers::Site19Options options;
    options.NewMode = c.newMode;
    StartSite(options);
    site->SetTcpFault(c.fault);
    sink.handled.clear();
    sink.finished.clear();
    KLineRequestState[5].State[0] = kKLineRequested;
    SendTcpRequest(DayBars(5), true);
    ASSERT_TRUE(RunOne());
    EXPECT_TRUE(sink.handled.empty());
    ASSERT_EQ(sink.finished.size(), 1u);
    EXPECT_EQ(sink.finished[0].status, kRequestEmptyReply);
    EXPECT_TRUE(sink.finished[0].reply.Data.empty());
    EXPECT_EQ(KLineRequestState[5].State[0], kKLineNotRequested);
    site->Stop();
  }
}

TEST_F(RequestChannelTest, RequestsGoThroughTheSocksProxy) {
  std::string why = qerno::test::DanteProxy::Unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  qerno::test::DanteProxy proxy;
  std::string error;
  ASSERT_TRUE(proxy.Start({}, &error)) << error;
  StartSite();
  DataProxy = {platform::ProxyKind::kSocks5, "127.0.0.1", proxy.Port(), "", ""};
  ASSERT_TRUE(SendTcpRequest(MakeTcpRequest(ccPollingPort, 0), false));
  ASSERT_EQ(sink.dispatched.size(), 1u);
  SendTcpRequest(DayBars(5), true);
  ASSERT_TRUE(RunOne());
  ASSERT_EQ(sink.handled.size(), 1u);
  EXPECT_EQ(sink.handled[0].Data.size(), 4800u);
  EXPECT_EQ(site->TcpConnections(), 2);
  // The proxy is the only way out: without it nothing arrives.
  proxy.Stop();
  EXPECT_FALSE(SendTcpRequest(MakeTcpRequest(ccPollingPort, 0), false));
  EXPECT_EQ(site->TcpConnections(), 2);
}

TEST_F(RequestChannelTest, HandlerErrorSetsStatus101) {
  StartSite();
  sink.throwFromHandler = true;
  SendTcpRequest(MakeTcpRequest(ccNewsMenu, 0), true);
  ASSERT_TRUE(RunOne());
  ASSERT_EQ(sink.finished.size(), 1u);
  EXPECT_EQ(sink.finished[0].status, kRequestHandlerFailed);
}

TEST_F(RequestChannelTest, DownloadIsFinishedOutsideTheReplyHandler) {
  StartSite();
  site->SetTcpFault(TcpFault::kCloseEmpty, ccDownload);
  SendTcpRequest(MakeTcpRequest(ccLoginNotice, 0), true);
  SendTcpRequest(MakeTcpRequest(ccDownload, 0), true);
  ASSERT_TRUE(RunOne());
  ASSERT_TRUE(RunOne());
  // 151 reaches both, 150 (answered empty here) only the end of the request.
  ASSERT_EQ(sink.handled.size(), 1u);
  EXPECT_EQ(sink.handled[0].Request.Type, ccLoginNotice);
  ASSERT_EQ(sink.finished.size(), 2u);
  EXPECT_EQ(sink.finished[1].reply.Request.Type, ccDownload);
  EXPECT_EQ(sink.finished[1].status, kRequestEmptyReply);
  EXPECT_EQ(sink.listedAtFinish, (std::vector<size_t>{0, 0}));
}

TEST_F(RequestChannelTest, StallingAndTricklingServersEndByTheirTimeOuts) {
  struct Case {
    const char* name;
    TcpFault fault;
    int readTimeoutMs;
    int deadlineMs;
  };
  // A trickle of one byte every 100 ms never trips the read time-out; the deadline ends it.
  const Case cases[] = {
      {"stall", TcpFault::kStall, 300, qerno::test::kFarDelayMs},
      {"trickle", TcpFault::kTrickle, 1000, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peers::Site19Options options;
    options.TrickleIntervalMs = 100;
    options.Zlib = false;
    StartSite(options);
    site->SetTcpFault(c.fault);
    sink.finished.clear();
    RequestLimits.ReadTimeoutMs = c.readTimeoutMs;
    RequestLimits.DeadlineMs = c.deadlineMs;
    SeriesRequestState[9].Ready = 0;
    TTcpRequest ticks = MakeTcpRequest(ccTickFile, 9);  // a whole day of ticks: many bytes
    SendTcpRequest(ticks, true);
    qerno::test::WallTimer took;
    ASSERT_TRUE(RunOne(15000));
    // Far below the stall's deadline and the trickle's whole transfer.
    EXPECT_TRUE(took.DidNotWait());
    EXPECT_EQ(sink.finished[0].status, kRequestEmptyReply);
    EXPECT_EQ(SeriesRequestState[9].Ready, 1);
    site->Stop();
  }
}

TEST_F(RequestChannelTest, RunningThreadsAreBoundedAndTheRestWait) {
  StartSite();
  site->SetTcpFault(TcpFault::kStall);
  RequestLimits.MaxThreads = 2;
  RequestLimits.ReadTimeoutMs = 5000;
  for (int code = 0; code < 4; ++code) SendTcpRequest(DayBars(code), true);
  for (int tick = 0; tick < 4; ++tick) PumpTcpRequests();
  EXPECT_EQ(RunningRequestThreadCount(), 2u);
  EXPECT_EQ(PendingRequests.size(), 2u);
  EXPECT_EQ(LiveRequestThreadCount.load(), 2);
}

TEST_F(RequestChannelTest, ShutDownCancelsJoinsAndRunsNoHandler) {
  StartSite();
  site->SetTcpFault(TcpFault::kStall);
  RequestLimits.ReadTimeoutMs = qerno::test::kFarDelayMs;
  RequestLimits.DeadlineMs = 2 * qerno::test::kFarDelayMs;
  for (int code = 0; code < 3; ++code) {
    SendTcpRequest(DayBars(code), true);
    PumpTcpRequests();
  }
  ASSERT_TRUE(qerno::test::WaitUntil([&] { return site->TcpRequests().size() >= 3; }, 15000));
  AppClosing = true;
  qerno::test::WallTimer took;
  // Far below the read time-out: the stalled reads were cancelled, not waited out.
  EXPECT_TRUE(ShutDownRequestThreads(10000));
  EXPECT_TRUE(took.DidNotWait());
  EXPECT_EQ(RunningRequestThreadCount(), 0u);
  EXPECT_EQ(LiveRequestThreadCount.load(), 0);
  QCoreApplication::processEvents();
  EXPECT_TRUE(sink.handled.empty());
  EXPECT_TRUE(sink.finished.empty());
}

TEST_F(RequestChannelTest, NoHandlerRunsOnceTheProgramCloses) {
  StartSite();
  SendTcpRequest(DayBars(5), true);
  PumpTcpRequests();
  AppClosing = true;
  PumpEventsUntil([] { return RunningRequestThreadCount() == 0; }, 3000);
  EXPECT_EQ(RunningRequestThreadCount(), 0u);
  EXPECT_TRUE(sink.handled.empty());
  EXPECT_TRUE(sink.finished.empty());
}

// Ending the session (a new login, a logout) while one request runs and another waits:
// neither reply is handled, and both requests are put back at once so nothing waits for
// them; the next session's requests go through.
TEST_F(RequestChannelTest, EndedSessionDropsWaitingRequestsAndDiscardsRunningReplies) {
  StartSite();
  CurrentSiteName = "S1";
  for (int code : {5, 6}) {
    KLineRequestState[static_cast<size_t>(code)].State[0] = kKLineRequested;
    ASSERT_TRUE(SendTcpRequest(DayBars(code), true));
  }
  const uint64_t session = RequestSession();
  PumpTcpRequests();
  ASSERT_EQ(RunningRequestThreadCount(), 1u);
  DropRepeatedRequest = true;

  DropPendingRequests();
  CurrentSiteName = "S2";
  EXPECT_NE(RequestSession(), session);
  EXPECT_TRUE(PendingRequests.empty());
  EXPECT_EQ(KLineRequestState[5].State[0], kKLineNotRequested);
  EXPECT_EQ(KLineRequestState[6].State[0], kKLineNotRequested);
  EXPECT_FALSE(DropRepeatedRequest) << "a request of the next session is no repeat";
  ASSERT_TRUE(PumpEventsUntil([] { return RunningRequestThreadCount() == 0; }, 5000));
  EXPECT_TRUE(sink.handled.empty());
  ASSERT_EQ(sink.finished.size(), 1u);
  EXPECT_EQ(sink.finished[0].status, kRequestEmptyReply);
  EXPECT_TRUE(sink.finished[0].reply.Data.empty());

  KLineRequestState[5].State[0] = kKLineRequested;
  ASSERT_TRUE(SendTcpRequest(DayBars(5), true));
  ASSERT_TRUE(RunOne());
  ASSERT_EQ(sink.handled.size(), 1u);
  EXPECT_EQ(sink.handled[0].Request.Code, 5);
}

// The site changed under requests without the session being ended: a waiting request is
// not sent to the new site, a running one's reply is not handled there; both are put back.
TEST_F(RequestChannelTest, RequestsOfAnotherSiteAreNeitherSentNorHandled) {
  StartSite();
  CurrentSiteName = "S1";
  for (int code : {5, 6}) {
    KLineRequestState[static_cast<size_t>(code)].State[0] = kKLineRequested;
    ASSERT_TRUE(SendTcpRequest(DayBars(code), true));
  }
  const uint64_t received = TrafficBytes.load();
  PumpTcpRequests();
  // Wait for the thread to have the site's whole answer, without handling the reply.
  ASSERT_TRUE(qerno::test::WaitUntil([&] { return TrafficBytes.load() > received; }, 15000));
  EXPECT_EQ(site->TcpRequests().size(), 1u);
  CurrentSiteName = "S2";
  PumpTcpRequests();
  EXPECT_TRUE(PendingRequests.empty());
  EXPECT_EQ(KLineRequestState[6].State[0], kKLineNotRequested);
  ASSERT_TRUE(PumpEventsUntil([] { return RunningRequestThreadCount() == 0; }, 5000));
  EXPECT_TRUE(sink.handled.empty());
  EXPECT_EQ(KLineRequestState[5].State[0], kKLineNotRequested);
  EXPECT_EQ(site->TcpRequests().size(), 1u);
}

// An instrument with a night: its trading day moves on at the night's auction. A request
// of today's minutes that went out before it is answered with the finished day's, which
// must not become the night's; within one day the same reply is handled.
// Sends a request of instrument 5 on Wednesday before the night's auction, and lets the
// site's reply in after it: the site answers, and the reply waits for the GUI thread while
// the auction comes.
// `sent` the clock then; `auction` what the auction brings before the clock moves on.
bool AnsweredAcrossTheAuction(const peers::SimulatedSite19& site, const TTcpRequest& request,
                              platform::TDateTime sent = platform::EncodeDateTime(2026, 12, 16, 20, 58, 50, 0),
                              const std::function<void()>& auction = {}) {
  const size_t asked = site.TcpRequests().size();
  if (!SetServerClock(sent) || !SendTcpRequest(request, true)) return false;
  PumpTcpRequests();
  if (RunningRequestThreadCount() != 1) return false;
  if (!qerno::test::WaitUntil([&] { return site.TcpRequests().size() > asked; }, 5000)) return false;
  if (auction) auction();
  return SetServerClock(platform::EncodeDateTime(2026, 12, 16, 20, 59, 10, 0)) &&
         PumpEventsUntil([] { return RunningRequestThreadCount() == 0; }, 5000);
}

TEST_F(RequestChannelTest, AReplyOfTodayIsDroppedWhenTheTradingDayMovedOnWhileItWasOut) {
  StartSite();
  const TCodeEntry saved = CodeTable[5];
  qerno::test::GiveNightSessions(CodeTable[5]);
  const TTcpRequest today = MakeTcpRequest(ccMinuteTradeData, 5);
  ASSERT_EQ(today.SubArg, 0);

  ASSERT_TRUE(AnsweredAcrossTheAuction(*site, today));
  EXPECT_TRUE(sink.handled.empty());
  ASSERT_EQ(sink.finished.size(), 1u);
  EXPECT_EQ(sink.finished[0].status, kRequestEmptyReply);
  // The clock's day moves on at 20:59:00, the instrument's data only with its own auction,
  // seconds later: a request sent between them is answered with the finished day's too.
  SetQuoteVolumeDay(5, 20261216);
  ASSERT_TRUE(AnsweredAcrossTheAuction(*site, today, platform::EncodeDateTime(2026, 12, 16, 20, 59, 3, 0),
                                       [] { SetQuoteVolumeDay(5, 20261217); }));
  EXPECT_TRUE(sink.handled.empty());
  ASSERT_EQ(sink.finished.size(), 2u);
  EXPECT_EQ(sink.finished[1].status, kRequestEmptyReply);
  ResetQuoteVolumeDays();

  // Asked again as the pages do, the same request goes out, also while a repeat of the
  // last request sent is refused.
  DropRepeatedRequest = true;
  ASSERT_TRUE(SendTcpRequest(today, true));
  ASSERT_TRUE(RunOne());
  ASSERT_EQ(sink.handled.size(), 1u);
  EXPECT_EQ(sink.handled[0].Request.Type, ccMinuteTradeData);
  ResetServerClock();
  CodeTable[5] = saved;
}

// Ticks carry their own date and time: a reply of ticks is no day's data, and is taken
// whatever the day did while it was out. A whole-file download dropped there left its sync
// mark at 0, and the main timer never asked for the file again in the session; a tick
// list's reply files its ticks by their own day.
TEST_F(RequestChannelTest, RepliesOfTicksAreTakenWhateverTheDayDidWhileTheyWereOut) {
  StartSite();
  const TCodeEntry saved = CodeTable[5];
  qerno::test::GiveNightSessions(CodeTable[5]);
  TTcpRequest download = MakeTcpRequest(ccTickFile, 5);
  download.SubArg = 2;
  download.RangeEnd = 880000;
  TTcpRequest tickList = MakeTcpRequest(ccTickFile, 5);
  tickList.SubArg = 1;
  tickList.RangeEnd = 100;
  for (const TTcpRequest& ticks : {download, tickList}) {
    SCOPED_TRACE(ticks.SubArg);
    sink.handled.clear();
    ASSERT_TRUE(AnsweredAcrossTheAuction(*site, ticks));
    ASSERT_EQ(sink.handled.size(), 1u);
    EXPECT_EQ(sink.handled[0].Request.SubArg, ticks.SubArg);
  }
  ResetServerClock();
  CodeTable[5] = saved;
}

TEST_F(RequestChannelTest, ThreadedRequestWithoutSessionIsDroppedAndReset) {
  StartSite();
  SessionId = 0;
  KLineRequestState[5].State[0] = kKLineRequested;
  SendTcpRequest(DayBars(5), true);
  PumpTcpRequests();
  EXPECT_EQ(RunningRequestThreadCount(), 0u);
  EXPECT_EQ(KLineRequestState[5].State[0], kKLineNotRequested);
  EXPECT_TRUE(LastTcpRequest == DayBars(5));
}

TEST_F(RequestChannelTest, SynchronousRequestDispatchesAndCleansUp) {
  StartSite();
  ASSERT_TRUE(SendTcpRequest(MakeTcpRequest(ccPollingPort, 0), false));
  ASSERT_EQ(sink.dispatched.size(), 1u);
  const std::string& data = sink.dispatched[0].Data;
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(data[0]) | (static_cast<uint8_t>(data[1]) << 8), site->UdpPort());
  EXPECT_FALSE(TcpRequestBusy);
  EXPECT_EQ(sink.progress.front(), "begin 0");
  EXPECT_EQ(sink.progress.back(), "end");
  EXPECT_EQ(sink.lastWork, static_cast<int64_t>(TrafficBytes.load()));  // wire bytes

  // The code table comes packed and is handed over inflated.
  ASSERT_TRUE(SendTcpRequest(MakeTcpRequest(ccCodeTable, 0), false));
  ASSERT_EQ(sink.dispatched.size(), 2u);
  auto code = site->CodeTableFile();
  EXPECT_EQ(sink.dispatched[1].Data, std::string(code.begin(), code.end()));
  EXPECT_TRUE(site->TcpRequests().back().packed);
}

// A site that took the request but never answers is asked again, each time waiting twice
// as long; one that refuses it, or answers with nothing or what cannot be read, is not.
TEST_F(RequestChannelTest, SynchronousFailuresReturnFalseAndClearBusy) {
  struct Case {
    const char* name;
    TcpFault fault;
    size_t asked;
  };
  const Case cases[] = {
      {"refused", TcpFault::kRefuse, 0},
      {"empty reply", TcpFault::kCloseEmpty, 1},
      {"corrupt zlib", TcpFault::kCorruptZlib, 1},
      {"stall", TcpFault::kStall, 3},
  };
  constexpr int kReadTimeoutMs = 300;
  RequestLimits.ReadTimeoutMs = kReadTimeoutMs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartSite();
    site->SetTcpFault(c.fault);
    qerno::test::WallTimer took;
    EXPECT_FALSE(SendTcpRequest(MakeTcpRequest(ccCodeTable, 0), false));
    EXPECT_FALSE(TcpRequestBusy);
    EXPECT_TRUE(sink.dispatched.empty());
    EXPECT_EQ(site->TcpRequests().size(), c.asked);
    if (c.fault == TcpFault::kStall) {
      EXPECT_GE(took.Elapsed().count(), kReadTimeoutMs * (1 + 2 + 4)) << "the waits did not grow";
    }
    EXPECT_EQ(RequestLimits.ReadTimeoutMs, kReadTimeoutMs);
    site->Stop();
  }
}

// The code table of a site that said nothing in time the first time it was asked (a busy
// site, or a loaded PC beside it) is taken when it answers the second time.
TEST_F(RequestChannelTest, SynchronousRequestAnsweredTooLateIsAskedAgain) {
  StartSite();
  site->SetTcpFault(TcpFault::kStall, ccCodeTable, 1);
  ASSERT_TRUE(SendTcpRequest(MakeTcpRequest(ccCodeTable, 0), false));
  EXPECT_EQ(site->TcpRequests().size(), 2u);
  ASSERT_EQ(sink.dispatched.size(), 1u);
  const auto code = site->CodeTableFile();
  EXPECT_EQ(sink.dispatched[0].Data, std::string(code.begin(), code.end()));
  EXPECT_EQ(sink.progress.back(), "end");
  EXPECT_FALSE(TcpRequestBusy);
}

TEST_F(RequestChannelTest, SynchronousNewModeFraming) {
  peers::Site19Options options;
  options.NewMode = true;
  StartSite(options);
  ASSERT_TRUE(SendTcpRequest(MakeTcpRequest(ccServerTime, 0), false));
  ASSERT_EQ(sink.dispatched.size(), 1u);
  EXPECT_EQ(sink.dispatched[0].Data.size(), 16u);
  // The length prefix announces the packed size.
  EXPECT_EQ(sink.progress.front(), "begin " + std::to_string(TrafficBytes.load()));
  EXPECT_TRUE(site->TcpRequests().back().packed);
}

}  // namespace
}  // namespace qerno::channel::test
