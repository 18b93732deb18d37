// Data requests on the data pool against a loopback data server: joins, reuse, time-outs
// and every way an exchange can fail ending in exactly one reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peers/data20_peer.h"
#include "platform/market_clock.h"
#include "service20/cool_tcp.h"
#include "service20/data_requests.h"
#include "service20/ipv4.h"
#include "support/wait_events.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

using peers::DataFault20;
using peers::DataPeer20;
using peers::DataReply20;
using peers::DataRequest20;
using namespace std::chrono_literals;

// The default limit of 15 s lies well beyond the fixture's 2 s reply time-out, so even an exchange
// that has to wait out a silent server ends before the wait gives up.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 15000ms) {
  return qerno::test::WaitUntil(pred, static_cast<int>(limit.count()));
}

// Value-initialised, so a field not set here is zero. Tests change the market or code to get a
// request of its own, and leave the defaults when two requests have to be identical.
THistoryRequest DayRequest(uint16_t market = 3, uint16_t code = 7, int32_t n = 1) {
  THistoryRequest request{};
  request.Market = market;
  request.CodeIndex = code;
  request.Period = hpDay;
  request.N = n;
  return request;
}

std::vector<uint8_t> Bytes(size_t count, uint8_t fill) { return std::vector<uint8_t>(count, fill); }

// Negative offsets are the upper half of the unsigned range: -1 prints as 4294967295, and
// -394967296 as 4294967296 - 394967296 = 3900000000.
TEST(DataRequestTextTest, RangesPrintAsUnsigned32WithoutOverflow) {
  struct Case {
    uint8_t period;
    uint8_t kind;
    int32_t first, second, n;
    const char* text;
  };
  // With a count of second * n, the rkForward rows end at first and start count earlier, but not
  // below 0: 1000 - 10 * 60 = 400, while 100 - 600 gives 0. A negative count takes nothing off.
  // The rkBack rows fit an end of first + count, capped at 4294967295, and a start of that end
  // less count: 100 + 5 * 2 gives 100-110, and -1 with 2 * 60 gives 4294967175-4294967295. The
  // hpBaseInfo row is hexadecimal instead: four digits each for market, code and first, then eight
  // for second.
  const Case cases[] = {
      {hpDay, rkForward, 100, 10, 60, "reqkind=his,reqoffset=0-100,klinetimes=1"},
      {hpDay, rkForward, 1000, 10, 60, "reqkind=his,reqoffset=400-1000,klinetimes=1"},
      {hpDay, rkBack, -1, 2, 60, "reqkind=his,reqoffset=4294967175-4294967295,klinetimes=1"},
      {hpDay, rkBack, 100, 5, 2, "reqkind=his,reqoffset=100-110,klinetimes=1"},
      {hpDay, rkDays, -394967296, 3, 1, "reqkind=new,reqoffset=3-3900000000,klinetimes=1"},
      {hpDay, rkPeriod, 10, 20, 1, "reqkind=period,reqoffset=10-20,klinetimes=1"},
      // Products beyond 32 bits stay within the field instead of wrapping into another range.
      {hpDay, rkForward, 5, INT_MAX, INT_MAX, "reqkind=his,reqoffset=0-5,klinetimes=1"},
      {hpDay, rkBack, -1, INT_MAX, INT_MAX, "reqkind=his,reqoffset=0-4294967295,klinetimes=1"},
      {hpDay, rkBack, 2000000000, INT_MAX, 4, "reqkind=his,reqoffset=0-4294967295,klinetimes=1"},
      {hpDay, rkForward, -1, INT_MIN, INT_MAX, "reqkind=his,reqoffset=4294967295-4294967295,klinetimes=1"},
      {hpBaseInfo, rkForward, 0x12, 0x345, 1, "00030007001200000345"},
  };
  for (const Case& c : cases) {
    THistoryRequest request = DayRequest(3, 7, c.n);
    request.Period = c.period;
    const THistoryRange range{c.kind, c.first, c.second};
    EXPECT_EQ(DataRequestText(request, range), c.text) << int(c.kind) << " " << c.first << " " << c.second;
  }
}

// The head takes 29 bytes and the text follows it. Market and code are stored low byte first:
// 0x0102 puts 0x02 at offset 4, and the high byte of 0x0304 lands at offset 7. The ticket begins
// at 8, also low byte first, and the user at 12.
TEST(DataRequestTextTest, HeadCarriesTicketUserAndKindAndRefusesLongUsers) {
  THistoryRequest request = DayRequest(0x0102, 0x0304);
  const THistoryRange range{rkForward, 100, 10};
  const auto payload = BuildDataRequest(request, range, 0xA1B2C3D4, "sixteen-bytes-ok");
  ASSERT_EQ(payload.size(), 29 + DataRequestText(request, range).size());
  EXPECT_EQ(payload[0], 110);
  EXPECT_EQ(payload[3], hpDay);
  EXPECT_EQ(payload[4], 0x02);
  EXPECT_EQ(payload[7], 0x03);
  EXPECT_EQ(payload[8], 0xD4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&payload[12])), "sixteen-bytes-ok");
  // Sixteen user bytes fill offsets 12 to 27, so the terminating NUL at 28 is the last byte before
  // the text.
  EXPECT_EQ(payload[28], 0);
  // 17 bytes leave no room for the field's NUL: the server would read the text as the user.
  EXPECT_TRUE(BuildDataRequest(request, range, 1, "seventeen-bytes!!").empty());
  // An unknown period is not refused: the kind byte falls back to hpBaseInfo.
  request.Period = 0x55;
  EXPECT_EQ(BuildDataRequest(request, range, 1, "u")[3], hpBaseInfo);
}

// Each test gets its own loopback peer, pool and request object. Replies arrive asynchronously, so
// a test waits on notified_ before it takes them from the queue.
class DataRequestsTest : public ::testing::Test {
 protected:
  DataRequestsTest() {
    // A fatal assertion cannot be used in a constructor, so the outcome is kept and each test
    // asserts it first.
    started_ = peer_.Start();
    // The answer for an exchange with no scripted fault: result 0, value 40 and 80 bytes of data.
    peer_.SetHandler([](const DataRequest20&) { return DataReply20{0, 40, Bytes(80, 0x11)}; });
    TDataRequests::Hooks hooks;
    hooks.ready = [this] { return ready_.load(); };
    // The port is asked of the peer at each lookup. An empty optional means that no server serves
    // the market, which makes RequestData fail at once.
    hooks.findServer = [this](uint16_t market, bool) -> std::optional<TDataServer> {
      if (market == kUnservedMarket) return std::nullopt;
      return TDataServer{IPTextToAddr("127.0.0.1"), peer_.Port(), 0xBEEF};
    };
    hooks.user = [] { return std::string("trader"); };
    hooks.replyQueued = [this] { ++notified_; };
    requests_ = std::make_unique<TDataRequests>(pool_, std::move(hooks), folder_.Path());
    // A reply time-out far beyond the slow peer's delays, so that "slow but in time" stays
    // in time on a loaded machine; the silent cases wait it out.
    requests_->SetTimings(50ms, 2000ms);
  }
  ~DataRequestsTest() override {
    // The request object goes first, while the peer, the pool and the members its hooks use
    // through this still exist.
    requests_.reset();
    peer_.Stop();
  }

  // Drains what is queued at the moment and does not wait for more. Moving from item is fine
  // because the next successful pop fills it again.
  std::vector<THistoryReplyItem> TakeReplies() {
    std::vector<THistoryReplyItem> items;
    THistoryReplyItem item;
    while (requests_->PopHistoryReply(item)) items.push_back(std::move(item));
    return items;
  }

  static constexpr uint16_t kUnservedMarket = 99;
  test::TempFolder folder_;
  DataPeer20 peer_;
  bool started_ = false;
  TCoolTCP pool_;
  // Atomic, like notified_, because the hooks may run on another thread than the test's.
  std::atomic<bool> ready_{true};
  std::atomic<int> notified_{0};
  std::unique_ptr<TDataRequests> requests_;
};

TEST_F(DataRequestsTest, ReplyReachesTheQueueWithItsValueAndOneNotification) {
  ASSERT_TRUE(started_);
  const THistoryRange range{rkBack, -1, 2};
  ASSERT_EQ(requests_->RequestData(7, DayRequest(), range), 1);
  ASSERT_TRUE(WaitFor([&] { return notified_ == 1; }));
  const auto replies = TakeReplies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].result, 0);
  EXPECT_EQ(replies[0].value, 40);
  EXPECT_EQ(replies[0].data, Bytes(80, 0x11));
  EXPECT_EQ(replies[0].requesters, std::vector<TRequesterId>{7});
  // Compared byte for byte: the reply has to hand back the range exactly as it was asked, -1
  // included, and not the offsets sent to the server.
  EXPECT_EQ(std::memcmp(&replies[0].range, &range, sizeof range), 0);
  const auto seen = peer_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].frameKind, fkDataRequest);
  EXPECT_EQ(seen[0].ticket, 0xBEEFu);
  EXPECT_EQ(seen[0].user, "trader");
  EXPECT_EQ(requests_->PendingRecords(), 0u);
}

// The slow answers keep the first record open while the others ask. Owners 1 to kMaxRequesters
// share it, the next owner finds it full and opens a second, and owner 500 opens a third with its
// other range. That makes three exchanges for kMaxRequesters + 2 requesters.
TEST_F(DataRequestsTest, IdenticalRequestsJoinAndAFullRecordStartsAnother) {
  ASSERT_TRUE(started_);
  peer_.SetSlowDelay(300ms);
  peer_.Script({DataFault20::kSlow, DataFault20::kSlow});
  const THistoryRange range{rkBack, -1, 2};
  for (TRequesterId owner = 1; owner <= TDataRequests::kMaxRequesters + 1; ++owner) {
    ASSERT_EQ(requests_->RequestData(owner, DayRequest(), range), 1);
  }
  // A different range is a request of its own.
  ASSERT_EQ(requests_->RequestData(500, DayRequest(), THistoryRange{rkBack, -1, 3}), 1);
  ASSERT_TRUE(WaitFor([&] { return notified_ == 3; }));
  auto replies = TakeReplies();
  ASSERT_EQ(replies.size(), 3u);
  size_t answered = 0;
  for (const auto& reply : replies) {
    EXPECT_EQ(reply.result, 0);
    EXPECT_LE(reply.requesters.size(), TDataRequests::kMaxRequesters);
    answered += reply.requesters.size();
  }
  EXPECT_EQ(answered, TDataRequests::kMaxRequesters + 2);
  EXPECT_EQ(peer_.Requests().size(), 3u);
  EXPECT_EQ(requests_->PendingRecords(), 0u);
}

// Joined within 2 s of the market's clock, which runs on while the PC sleeps: a request
// asked after an hour asleep is not answered by one asked before, however few seconds the
// program counted meanwhile.
TEST_F(DataRequestsTest, IdenticalRequestsJoinOnlyWithinTwoSecondsOfTheMarketsClock) {
  ASSERT_TRUE(started_);
  std::atomic<int64_t> market{1'000'000};
  // The clock is in milliseconds and moves only when the test adds to it. The second request comes
  // 1500 ms after the first and joins it; the third comes an hour later and needs an exchange of
  // its own, although hardly any real time has passed.
  platform::SetMonotonicForTest([&] { return market.load(); });
  // Puts the real clock back even when an assertion leaves the test early. It is declared after
  // market, so it is destroyed first and the clock is not left reading a dead variable.
  struct Restore {
    ~Restore() { platform::SetMonotonicForTest(nullptr); }
  } restore;
  // The first reply waits, so that the first request is still open for the others.
  peer_.SetSlowDelay(1000ms);
  peer_.Script({DataFault20::kSlow});
  const THistoryRange range{rkBack, -1, 2};
  ASSERT_EQ(requests_->RequestData(1, DayRequest(), range), 1);
  market += 1500;
  ASSERT_EQ(requests_->RequestData(2, DayRequest(), range), 1);
  market += 3'600'000;
  ASSERT_EQ(requests_->RequestData(3, DayRequest(), range), 1);
  ASSERT_TRUE(WaitFor([&] { return notified_ == 2; }));
  std::vector<std::vector<TRequesterId>> answered;
  for (const auto& reply : TakeReplies()) answered.push_back(reply.requesters);
  // The slow first exchange may well finish after the second, so the order of the replies is not
  // fixed.
  std::sort(answered.begin(), answered.end());
  EXPECT_EQ(answered, (std::vector<std::vector<TRequesterId>>{{1, 2}, {3}}));
  EXPECT_EQ(peer_.Requests().size(), 2u);
}

TEST_F(DataRequestsTest, EveryFailedExchangeEndsInOneReplyOfResult5AndFreesItsSlot) {
  ASSERT_TRUE(started_);
  struct Case {
    const char* name;
    std::vector<DataFault20> script;
    uint8_t result;
    int connections;
  };
  using F = DataFault20;
  // A refused, lost or cut connection and an oversized frame are tried again, up to three
  // connections in all. Silence, a short reply and a wrong command end the exchange on the first.
  // When a script runs out, the peer answers normally, so one kLoseLink costs two connections and
  // still gives result 0.
  const std::vector<Case> cases = {
      {"refused three times", {F::kRefuse, F::kRefuse, F::kRefuse}, 5, 3},
      {"link lost once, then answered", {F::kLoseLink}, 0, 2},
      {"link lost three times", {F::kLoseLink, F::kLoseLink, F::kLoseLink}, 5, 3},
      {"silence", {F::kSilence}, 5, 1},
      {"reply cut three times", {F::kCut, F::kCut, F::kCut}, 5, 3},
      {"reply shorter than its head", {F::kShort}, 5, 1},
      {"oversized frame three times", {F::kOversized, F::kOversized, F::kOversized}, 5, 3},
      {"not a reply", {F::kWrongCommand}, 5, 1},
      {"slow but in time", {F::kSlow}, 0, 1},
      {"answered twice", {F::kTwice}, 0, 1},
  };
  peer_.SetSlowDelay(100ms);
  // The running total also serves as the next case's code. It grows by at least one per case (0,
  // 3, 5, 8, 9 and so on), so no code comes twice.
  int connections = 0;
  int queued = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.Script(c.script);
    // Each case asks for other records, so nothing joins the previous case's request.
    ASSERT_EQ(requests_->RequestData(1, DayRequest(3, static_cast<uint16_t>(connections)), {rkBack, -1, 2}), 1);
    ++queued;
    ASSERT_TRUE(WaitFor([&] { return notified_ == queued; }));
    const auto replies = TakeReplies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].result, c.result);
    EXPECT_EQ(replies[0].data.empty(), c.result != 0);
    EXPECT_EQ(peer_.Connections() - connections, c.connections);
    connections = peer_.Connections();
    EXPECT_EQ(requests_->PendingRecords(), 0u);
    // BusySlots counts idle connections too, so equal numbers mean that the exchange has let go of
    // its slot and only kept connections remain.
    EXPECT_TRUE(WaitFor([&] { return requests_->BusySlots() == requests_->IdleSlots(); }));
    // An idle connection would be reused by the next case; close it so every case starts
    // from a new connection.
    EXPECT_TRUE(WaitFor([&] { return requests_->BusySlots() == 0; }));
  }
  // Nothing more arrives later for the finished exchanges.
  EXPECT_TRUE(qerno::test::NothingHappensUntil([&] { return notified_.load() != queued; }, 150));
}

TEST_F(DataRequestsTest, RequestsThatCannotGoOutLeaveNothingBehind) {
  ASSERT_TRUE(started_);
  EXPECT_EQ(requests_->RequestData(1, DayRequest(kUnservedMarket), {rkBack, -1, 2}), kRequestFailed);
  // Range kind 4 is refused even though market 3 has a server.
  EXPECT_EQ(requests_->RequestData(1, DayRequest(), {4, 0, 0}), kRequestFailed);
  ready_ = false;
  EXPECT_EQ(requests_->RequestData(1, DayRequest(), {rkBack, -1, 2}), kRequestFailed);
  EXPECT_EQ(requests_->PendingRecords(), 0u);
  EXPECT_EQ(requests_->BusySlots(), 0);
  // An identical request afterwards is a new request, not a join to a record nobody answers.
  ready_ = true;
  EXPECT_EQ(requests_->RequestData(2, DayRequest(kUnservedMarket), {rkBack, -1, 2}), kRequestFailed);
  // Apart from the requester, this is the request refused above while ready_ was false. Had that
  // one left its record, this one would join it and wait for a reply that never comes.
  EXPECT_EQ(requests_->RequestData(2, DayRequest(), {rkBack, -1, 2}), 1);
  ASSERT_TRUE(WaitFor([&] { return notified_ == 1; }));
  EXPECT_EQ(TakeReplies().at(0).requesters, std::vector<TRequesterId>{2});
  // A single connection in total shows that none of the refused requests reached the server.
  EXPECT_EQ(peer_.Connections(), 1);
}

TEST_F(DataRequestsTest, IdleConnectionIsReusedThenClosedOnItsThirdTick) {
  ASSERT_TRUE(started_);
  // Ticks of 200 ms leave the connection idle long enough for the second request to find it open.
  // With the fixture's 50 ms it could be closed before then on a loaded machine.
  requests_->SetTimings(200ms, 2000ms);
  ASSERT_EQ(requests_->RequestData(1, DayRequest(3, 1), {rkBack, -1, 2}), 1);
  ASSERT_TRUE(WaitFor([&] { return notified_ == 1 && requests_->IdleSlots() == 1; }));
  ASSERT_EQ(requests_->RequestData(1, DayRequest(3, 2), {rkBack, -1, 2}), 1);
  ASSERT_TRUE(WaitFor([&] { return notified_ == 2; }));
  EXPECT_EQ(peer_.Connections(), 1);
  EXPECT_EQ(peer_.Requests().size(), 2u);
  ASSERT_TRUE(WaitFor([&] { return requests_->BusySlots() == 0; }));
  EXPECT_EQ(TakeReplies().size(), 2u);
}

TEST_F(DataRequestsTest, StalledServersGiveTheirSlotsBackAfterTheReplyTimeOut) {
  ASSERT_TRUE(started_);
  std::vector<DataFault20> silent(TDataRequests::kSlots, DataFault20::kSilence);
  peer_.Script(silent);
  // A different code for each request prevents joins, so each takes a slot of its own.
  for (int i = 0; i < TDataRequests::kSlots; ++i) {
    ASSERT_EQ(requests_->RequestData(1, DayRequest(3, static_cast<uint16_t>(i)), {rkBack, -1, 2}), 1) << i;
  }
  // Every slot waits for a reply: the 64th request has none.
  EXPECT_EQ(requests_->RequestData(1, DayRequest(4, 0), {rkBack, -1, 2}), kRequestFailed);
  ASSERT_TRUE(WaitFor([&] { return notified_ == TDataRequests::kSlots; }));
  for (const auto& reply : TakeReplies()) EXPECT_EQ(reply.result, kRequestFailed);
  // Checked without waiting: a slot has to be free by the time the last reply has been announced
  // and taken, or a caller reacting to the reply could be refused.
  EXPECT_EQ(requests_->BusySlots(), 0);
  // The server answers again; a slow (instrumented) build gets the time a reply may take.
  requests_->SetTimings(50ms, 5000ms);
  EXPECT_EQ(requests_->RequestData(1, DayRequest(4, 0), {rkBack, -1, 2}), 1);
  ASSERT_TRUE(WaitFor([&] { return notified_ == TDataRequests::kSlots + 1; }));
  EXPECT_EQ(TakeReplies().at(0).result, 0) << peer_.Connections() << " " << peer_.Requests().size();
}

TEST_F(DataRequestsTest, ClearingTheSlotsAnswersOpenExchanges) {
  ASSERT_TRUE(started_);
  // With a time-out of a minute, a reply within this test can only come from clearing the slots.
  requests_->SetTimings(50ms, 60000ms);
  peer_.Script({DataFault20::kSilence});
  ASSERT_EQ(requests_->RequestData(9, DayRequest(), {rkBack, -1, 2}), 1);
  // Once the server has seen the request, the exchange is certainly open and waiting when the
  // slots are cleared.
  ASSERT_TRUE(WaitFor([&] { return peer_.Requests().size() == 1; }));
  requests_->ClearRequestSlots();
  // No wait here: ClearRequestSlots has to queue the reply and announce it before it returns.
  EXPECT_EQ(notified_.load(), 1);
  const auto replies = TakeReplies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].result, kRequestFailed);
  EXPECT_EQ(requests_->BusySlots(), 0);
}

// Requests from several threads while idle connections are counted and closed on the
// ticker's thread: each accepted request is answered exactly once.
TEST_F(DataRequestsTest, ConcurrentRequestsAndIdleClosesAnswerEachRequestOnce) {
  ASSERT_TRUE(started_);
  // Ticks of 2 ms make idle connections close while the threads are still asking, so reuse and
  // closing compete for the same slots.
  requests_->SetTimings(2ms, 3000ms);
  std::atomic<int> accepted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Codes run from 0 to 24, 100 to 124, 200 to 224 and 300 to 324, so no two requests are
        // alike and each accepted one gets its own reply.
        const auto request = DayRequest(3, static_cast<uint16_t>(t * 100 + i));
        // A refusal is allowed, since the slots may all be taken for a moment; only accepted
        // requests are owed an answer.
        if (requests_->RequestData(static_cast<TRequesterId>(t + 1), request, {rkBack, -1, 2}) == 1) ++accepted;
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  // After the joins accepted no longer changes, so the wait below compares against a final number.
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(WaitFor([&] { return notified_ == accepted; }, 15000ms));
  size_t answered = 0;
  for (const auto& reply : TakeReplies()) answered += reply.requesters.size();
  EXPECT_EQ(answered, static_cast<size_t>(accepted.load()));
  EXPECT_GT(accepted.load(), 0);
  EXPECT_EQ(requests_->PendingRecords(), 0u);
}

}  // namespace
}  // namespace qerno::service
