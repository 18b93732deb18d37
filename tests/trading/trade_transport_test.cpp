// The request paths against the simulated server: plain and negated lines, the bulk
// block, and where a request ends when the server misbehaves.
#include "trading/trade_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "support/no_wait.h"
#include "support/scripted_socks_peer.h"
#include "support/stalled_resolver.h"
#include "support/wait_events.h"
#include "trade_peer.h"
#include "trading/push_connection.h"
#include "trading/request_worker.h"

namespace qerno::trading {
namespace {

using peers::TradePeer;

TServerEndpoint EndpointOf(const TradePeer& peer, bool negate = false) {
  TServerEndpoint server;
  server.host = "127.0.0.1";
  server.port = peer.RequestPort();
  server.negate = negate;
  server.readTimeoutMs = 1500;
  return server;
}

TEST(TradeTransport, PlainAndNegatedLinesReachTheServerOnce) {
  for (bool negate : {false, true}) {
    TradePeer peer(TradePeer::Options{.negate = negate});
    peer.AddAccount("demo", "pw", "演示客户");
    ASSERT_TRUE(peer.Start());
    const TRequestOutcome outcome = ExchangeLine(EndpointOf(peer, negate), "0|2|demo|pw\r\n");
    ASSERT_EQ(outcome.state, TSendState::kReplied) << outcome.detail;
    EXPECT_EQ(outcome.reply, "演示客户-登录成功");
    ASSERT_EQ(peer.RequestLines().size(), 1u);
    EXPECT_EQ(peer.RequestLines()[0], "0|2|demo|pw");
    // One line end only: no empty second line follows the request.
    const std::string raw = peer.RawRequestBytes();
    EXPECT_EQ(raw.substr(raw.size() - 2), "\r\n");
    EXPECT_EQ(raw.find("\r\n"), raw.size() - 2);
  }
}

TEST(TradeTransport, WhereARequestEnds) {
  struct Case {
    const char* name;
    TradePeer::Fault fault;
    int delayMs;
    TSendState state;
    size_t ledger;  // orders the server holds afterwards
  } cases[] = {
      {"refused", TradePeer::Fault::kRefuse, 0, TSendState::kReplied, 0},
      {"dropped unread", TradePeer::Fault::kDropUnread, 0, TSendState::kUnknown, 0},
      {"reply lost", TradePeer::Fault::kLoseReply, 0, TSendState::kUnknown, 1},
      {"reply cut", TradePeer::Fault::kCutReply, 0, TSendState::kUnknown, 1},
      {"slower than the read time-out", TradePeer::Fault::kSlowReply, 2500, TSendState::kUnknown, 1},
      {"slow but in time", TradePeer::Fault::kSlowReply, 300, TSendState::kReplied, 1},
  };
  for (const auto& c : cases) {
    TradePeer peer;
    peer.AddAccount("demo", "pw", "演示客户");
    peer.AddInstrument("cu1005", "沪铜", "47000", "41000");
    ASSERT_TRUE(peer.Start());
    peer.ScriptFault(1, c.fault, 1, c.delayMs);
    const TRequestOutcome outcome = ExchangeLine(EndpointOf(peer), "1|cu1005|2|44000|1|1||demo|pw");
    EXPECT_EQ(outcome.state, c.state) << c.name << ": " << outcome.detail;
    peer.Stop();
    EXPECT_EQ(peer.Ledger().size(), c.ledger) << c.name;
  }
}

TEST(TradeTransport, NothingIsSentToAClosedPortOrForABadLine) {
  TradePeer peer;
  ASSERT_TRUE(peer.Start());
  TServerEndpoint server = EndpointOf(peer);
  peer.Stop();
  EXPECT_EQ(ExchangeLine(server, "14|2|demo").state, TSendState::kNotSent);
  TradePeer live;
  ASSERT_TRUE(live.Start());
  EXPECT_EQ(ExchangeLine(EndpointOf(live), "14|2|de\nmo").state, TSendState::kNotSent);
  EXPECT_TRUE(live.RequestLines().empty());
}

TEST(TradeTransport, BulkBlock) {
  TradePeer peer;
  peer.SetBill("帐单正文");
  ASSERT_TRUE(peer.Start());
  bool received = false;
  EXPECT_EQ(QueryBulk(EndpointOf(peer), "20|demo|20090101|20090102", received), "帐单正文");
  EXPECT_TRUE(received);
  TServerEndpoint closed = EndpointOf(peer);
  peer.Stop();
  EXPECT_EQ(QueryBulk(closed, "20|demo|1|2", received), "服务器ip地址错误或者服务器没有启动");
  EXPECT_FALSE(received);
}

// A poster whose queue the test drains, standing in for the GUI thread's.
struct TestQueue {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  TPoster Poster() {
    return [this](std::function<void()> fn) {
      std::lock_guard lock(mutex);
      jobs.push_back(std::move(fn));
      cv.notify_all();
    };
  }
  bool RunOne(int timeoutMs) {
    std::unique_lock lock(mutex);
    if (!qerno::test::WaitOn(cv, lock, std::chrono::milliseconds(timeoutMs), [&] { return !jobs.empty(); })) {
      return false;
    }
    auto fn = std::move(jobs.front());
    jobs.pop_front();
    lock.unlock();
    fn();
    return true;
  }
};

TEST(RequestWorker, RepliesComeThroughThePosterAndLateOnesAreDroppedAtClose) {
  TradePeer peer;
  peer.AddAccount("demo", "pw", "演示客户");
  ASSERT_TRUE(peer.Start());
  TestQueue queue;
  TRequestWorker worker(queue.Poster());
  std::vector<std::string> replies;
  ASSERT_TRUE(worker.Start(EndpointOf(peer), "14|2|demo", [&](const TRequestOutcome& o) {
    // Counted until now: a result posted but not yet handled is still a request running.
    EXPECT_EQ(worker.Running(), 0u);
    replies.push_back(o.reply);
  }));
  {
    std::unique_lock lock(queue.mutex);
    ASSERT_TRUE(qerno::test::WaitOn(queue.cv, lock, std::chrono::seconds(3), [&] { return !queue.jobs.empty(); }));
  }
  EXPECT_EQ(worker.Running(), 1u);
  ASSERT_TRUE(queue.RunOne(3000));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_NE(replies[0].find("1000000"), std::string::npos);

  // A slow request, then close: the thread is cancelled and joined, its outcome dropped.
  // Close returning well before the reply cancelled the thread.
  peer.ScriptFault(14, TradePeer::Fault::kSlowReply, 1, qerno::test::kFarDelayMs);
  TServerEndpoint patient = EndpointOf(peer);
  patient.readTimeoutMs = qerno::test::kFarDelayMs;
  ASSERT_TRUE(worker.Start(patient, "14|2|demo", [&](const TRequestOutcome& o) { replies.push_back("late"); }));
  // Closed while the request waits for its reply: once the server has the line.
  ASSERT_TRUE(qerno::test::WaitUntil([&] { return peer.RequestLines().size() == 2; }, 15000));
  qerno::test::WallTimer before;
  worker.Close();
  EXPECT_TRUE(before.DidNotWait());
  EXPECT_EQ(worker.Running(), 0u);
  while (queue.RunOne(50)) {
  }
  EXPECT_EQ(replies.size(), 1u);
  EXPECT_FALSE(worker.Start(EndpointOf(peer), "14|2|demo", [](const TRequestOutcome&) {}));
}

TEST(RequestWorker, PreparedWorkRunsOnTheWorkerBeforeTheOutcomeIsPosted) {
  TradePeer peer;
  peer.AddAccount("demo", "pw", "演示客户");
  ASSERT_TRUE(peer.Start());
  TestQueue queue;
  TRequestWorker worker(queue.Poster());
  std::thread::id preparedOn;
  size_t preparedSize = 0;
  bool posted = false;
  for (const char* line : {"14|2|demo", "1|nothing"}) {
    ASSERT_TRUE(worker.Start(
        EndpointOf(peer), line,
        [&](const TRequestOutcome& o) {
          posted = true;
          EXPECT_EQ(preparedSize, o.reply.size());  // the prepared work is done and seen
        },
        [&](const TRequestOutcome& o) {
          preparedOn = std::this_thread::get_id();
          preparedSize = o.reply.size();
        }));
    ASSERT_TRUE(queue.RunOne(3000));
    EXPECT_TRUE(posted);
    EXPECT_NE(preparedOn, std::thread::id());
    EXPECT_NE(preparedOn, std::this_thread::get_id());
    posted = false;
    preparedOn = {};
  }
}

// The demo's log shows what the client asked for, and never a password, whichever
// interface kind wrote the line.
TEST(TradePeerDemo, TheRequestLogHidesEveryPassword) {
  const struct {
    const char* line;
    const char* logged;
  } cases[] = {
      {"0|1|demo|secret", "0|1|demo|***"},
      {"1|cu1005|4|44000|1|1||demo|secret", "1|cu1005|4|44000|1|1||demo|***"},
      {"5|1|demo|secret|secret2", "5|1|demo|***|***"},
      {"6|1|demo|secret", "6|1|demo|***"},
      {"11|demo|secret|", "11|demo|***|"},
      {"13|demo|secret|", "13|demo|***|"},
      {"110|cu1005|1|44000|1|1|43000|demo|secret|20261214|1", "110|cu1005|1|44000|1|1|43000|demo|***|20261214|1"},
      {"111111|cu1005|2|44000|1|1|0|;a|secret|1|50|;b|secret2|1|50|;",
       "111111|cu1005|2|44000|1|1|0|;a|***|1|50|;b|***|1|50|;"},
      {"111111|cu1005|secret", "111111"},
      {"2||||||||17", "2||||||||17"},
      {"1203|demo", "1203|demo"},
      {"999|demo|secret", "999"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(peers::RequestLineForLog(c.line), c.logged) << c.line;
}

}  // namespace
}  // namespace qerno::trading

namespace qerno::trading {
namespace {

// A close that follows a sign-out at once: the sign-out line still leaves, though its
// connection is slow to come up (a proxy that stalls its handshake), while a plain request
// caught at the same point is cancelled unsent. A line that can't leave within the bound
// (kFinalWriteWaitMs, of the worker's own) doesn't hold the close up for its handshake.
TEST(RequestWorker, TheCloseLetsAFinalLineBeWrittenFirst) {
  using qerno::test::ScriptedPeer;
  struct Case {
    const char* name;
    bool final;
    int stallMs;
    bool lineArrives;
  };
  const Case cases[] = {
      {"final line, slow handshake", true, 300, true},
      {"plain line, slow handshake", false, 300, false},
      {"final line, handshake beyond the bound", true, qerno::test::kFarDelayMs, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer proxy({ScriptedPeer::Read(3), ScriptedPeer::Stall(c.stallMs), ScriptedPeer::Write(qerno::test::Bytes({5, 0})),
                        ScriptedPeer::Read(10), ScriptedPeer::Write(qerno::test::Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 80})),
                        ScriptedPeer::ReadUntil("\r\n"), ScriptedPeer::Close()});
    TServerEndpoint server;
    server.host = "127.0.0.1";
    server.port = 3698;
    server.proxy.kind = platform::ProxyKind::kSocks5;
    server.proxy.host = "127.0.0.1";
    server.proxy.port = proxy.Port();
    // Nothing of the worker's own ends the handshake before the stall does.
    server.connectTimeoutMs = qerno::test::kFarDelayMs;
    server.readTimeoutMs = qerno::test::kFarDelayMs;
    TestQueue queue;
    TRequestWorker worker(queue.Poster());
    bool replied = false;
    auto done = [&](const TRequestOutcome&) { replied = true; };
    ASSERT_TRUE(c.final ? worker.StartFinal(server, "6|2|demo", done) : worker.Start(server, "6|2|demo", done));
    qerno::test::WallTimer before;
    worker.Close();
    EXPECT_TRUE(before.DidNotWait());
    EXPECT_EQ(worker.Running(), 0u);
    if (c.lineArrives) {
      EXPECT_TRUE(proxy.WaitFinished(2000));
    }
    proxy.Stop();
    EXPECT_EQ(proxy.Received().find("6|2|demo\r\n") != std::string::npos, c.lineArrives) << proxy.Received();
    while (queue.RunOne(20)) {
    }
    EXPECT_FALSE(replied);  // outcomes after the close are dropped, the final line's too
  }
}

// The trading window closed while its requests and its push connection still wait for the
// server's name, from a name server that never answers: the close used to wait for the
// lookups (ten seconds and more) on the GUI thread.
TEST(RequestWorker, ClosingDoesNotWaitForAStalledLookup) {
  const test::StalledResolverRun run = test::RunWithStalledResolver("RequestWorker.StalledLookupBody");
  if (run.skipped) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST(RequestWorker, StalledLookupBody) {
  QERNO_STALLED_RESOLVER_BODY(server);
  TestQueue queue;
  TServerEndpoint endpoint;
  endpoint.host = test::kStalledHost;
  TRequestWorker worker(queue.Poster());
  TPushConnection push(queue.Poster());
  const int asked = server.Queries();
  ASSERT_TRUE(worker.Start(endpoint, "14|2|demo", [](const TRequestOutcome&) { ADD_FAILURE() << "handed over"; }));
  ASSERT_TRUE(worker.StartBulk(endpoint, "20|demo|1|2", [](const std::string&, bool) { ADD_FAILURE() << "bulk"; }));
  push.Connect(endpoint, 3699, {});
  ASSERT_TRUE(server.WaitForQueries(asked + 3));
  ::qerno::test::LookupFreeTimer closing;
  worker.Close();
  push.Close();
  EXPECT_TRUE(closing.EndedWithoutTheLookup());
  EXPECT_EQ(worker.Running(), 0u);
  while (queue.RunOne(50)) {
  }
}

TEST(TradePeerDemo, OrdersAreHalfFilledAfterAWhile) {
  peers::TradePeer peer(peers::TradePeer::Options{.autoFillMs = 100});
  peer.AddAccount("demo", "pw", "演示客户");
  peer.AddInstrument("cu1005", "沪铜", "47000", "41000");
  ASSERT_TRUE(peer.Start());
  ASSERT_EQ(ExchangeLine(EndpointOf(peer), "1|cu1005|4|44000|1|1||demo|pw").state, TSendState::kReplied);
  ASSERT_EQ(ExchangeLine(EndpointOf(peer), "1|cu1005|1|44000|1|1||demo|pw").state, TSendState::kReplied);
  EXPECT_TRUE(qerno::test::WaitUntil([&] { return peer.Ledger()[0].filled != 0 && peer.Ledger()[1].filled != 0; }, 1000));
  EXPECT_EQ(peer.Ledger()[0].filled, 2);
  EXPECT_EQ(peer.Ledger()[0].state, "部成");
  EXPECT_EQ(peer.Ledger()[1].filled, 1);
}

// A position's average price is that of its opening fills, written with the instrument's
// decimals, whatever the last price is; a closing fill changes the lots, not the average.
TEST(TradePeerDemo, APositionsAveragePriceIsThatOfItsOpeningFills) {
  peers::TradePeer peer;
  peer.AddAccount("demo", "pw", "演示客户");
  peer.AddInstrument("cu1005", "沪铜", "47000", "41000");
  peer.AddInstrument("au1006", "黄金", "235.50", "200.10");
  ASSERT_TRUE(peer.Start());
  for (const char* line : {"1|cu1005|1|44000|1|1||demo|pw", "1|cu1005|3|44100|1|1||demo|pw",
                           "1|cu1005|1|45000|2|2||demo|pw", "1|au1006|2|220.25|2|1||demo|pw",
                           "1|au1006|1|220.50|2|1||demo|pw"}) {
    ASSERT_EQ(ExchangeLine(EndpointOf(peer), line).state, TSendState::kReplied) << line;
  }
  for (const auto& order : peer.Ledger()) ASSERT_TRUE(peer.Fill(order.orderNo, std::stoi(order.lots)));
  const TRequestOutcome positions = ExchangeLine(EndpointOf(peer), "13|demo|pw|");
  ASSERT_EQ(positions.state, TSendState::kReplied) << positions.detail;
  EXPECT_EQ(positions.reply,
            "0|持仓;合约;买卖;手数;今仓;平均价;浮动盈亏|今仓;au1006;卖出;3;3;220.33;0|今仓;cu1005;买入;3;3;44075;0");
}

}  // namespace
}  // namespace qerno::trading
