/*
 * Feeds hand-built bytes to the handover between the data link and the main window and checks what
 * its callbacks receive. Arrivals enter through Proto20DataArrive, which chooses the route by
 * kind: a datagram, a data reply or a code table notice. Raw ticks become statistics per price,
 * tested first on the functions alone and then through a data reply that carries the marker. The
 * quote table, server info and request queue live outside the fixture, so a test has to set what
 * it relies on.
 */
#include "mainwin/live/proto20_handover.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/app_paths.h"
#include "quotechannel/protocol/awaited_requests.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"
#include "support/recording_proto20_link.h"
#include "support/temp_folder.h"

namespace qerno::mainwin {
namespace {

// Row of the quote table that the statistics read their starting open interest from; it also names
// the file of kept ticks, temp/12.acc.
constexpr int kCode = 12;

// Packs one tick as the raw bytes that a reply body or a tick file holds. Volume and open interest
// are running totals, so a tick's own part appears only after subtracting the tick before it.
std::string Tick(int32_t volume, int32_t oi, int32_t last, int16_t bidOffset, int16_t askOffset) {
  channel::TTickRecord t{};
  t.TickVolume = volume;
  t.TickOI = oi;
  t.TickLast = last;
  t.BidOffset = bidOffset;
  t.AskOffset = askOffset;
  std::string bytes(sizeof t, '\0');
  std::memcpy(bytes.data(), &t, sizeof t);
  return bytes;
}

// Comparable copy of a statistics record; directed is taken from its Share field.
struct Stat {
  int32_t price, volume, oi, directed;
  bool operator==(const Stat&) const = default;
};

std::vector<Stat> Stats(const std::vector<TPriceStatRecord>& records) {
  std::vector<Stat> out;
  for (const TPriceStatRecord& r : records) out.push_back({r.Price, r.Volume, r.OIChange, r.Share});
  return out;
}

// The division drops an incomplete record at the end, and the check for empty keeps memcpy away
// from the null pointer an empty vector may return.
std::vector<Stat> StatsOfStream(const std::string& stream) {
  std::vector<TPriceStatRecord> records(stream.size() / sizeof(TPriceStatRecord));
  if (!records.empty()) std::memcpy(records.data(), stream.data(), records.size() * sizeof(TPriceStatRecord));
  return Stats(records);
}

// gtest finds this by argument-dependent lookup, so it has to stay in Stat's namespace; without it
// a failed comparison would print raw bytes.
void PrintTo(const Stat& s, std::ostream* os) {
  *os << "{" << s.price << ", " << s.volume << ", " << s.oi << ", " << s.directed << "}";
}

class Proto20HandoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    // Clears what an earlier test left in the shared row. The first tick has no predecessor, so
    // its open interest change is counted from the 1000 set here: a tick at 1004 gives +4.
    channel::QuoteTable[kCode] = {};
    channel::QuoteTable[kCode].PrevOpenInterest = 1000;
    // The span and the string_view own nothing, so both are copied to stay readable after the call
    // returns.
    handover_.PacketArrive = [&](std::span<const uint8_t> datagram, std::string_view from) {
      packets_.emplace_back(reinterpret_cast<const char*>(datagram.data()), datagram.size());
      senders_.emplace_back(from);
    };
    handover_.SiteAddressText = [] { return std::string("10.0.0.5"); };
    handover_.HandleDataReply = [&](const channel::TTcpRequest& request, std::string_view reply) {
      requests_.push_back(request);
      replies_.emplace_back(reply);
    };
    handover_.LoadCodeTable = [&] { ++codeTableLoads_; };
    handover_.DataChanged = [&] { ++dataChanged_; };
  }

  // Unused bytes of the tag stay zero from the initialiser; a tag of eight characters is copied
  // without a terminator.
  static channel::TTcpRequest Request(int16_t type, int32_t account, const char* tag, int32_t code) {
    channel::TTcpRequest r{};
    r.Type = type;
    r.Account = account;
    std::memcpy(r.Tag, tag, std::min<size_t>(8, std::strlen(tag)));
    r.Code = code;
    return r;
  }
  // A data reply is the request's own bytes followed directly by the body, so the receiver learns
  // from the same buffer what was asked.
  void DeliverReply(const channel::TTcpRequest& request, const std::string& body) {
    std::string bytes(sizeof request, '\0');
    std::memcpy(bytes.data(), &request, sizeof request);
    bytes += body;
    handover_.Proto20DataArrive(channel::kProto19DataReply, bytes.data(), 0, bytes.size());
  }

  test::TempFolder folder_;
  TProto20Handover handover_;
  std::vector<std::string> packets_, senders_, replies_;
  std::vector<channel::TTcpRequest> requests_;
  int codeTableLoads_ = 0, dataChanged_ = 0;
};

TEST_F(Proto20HandoverTest, OpenInterestPartNeverExceedsTheVolume) {
  // Cumulative volumes 10 and 25; open interest +4, then -20 (clamped to -15).
  const std::string ticks = Tick(10, 1004, 3500, 2, 1) + Tick(25, 984, 3500, 2, 1);
  // Volume is 10 + 15 = 25 and open interest 4 - 15 = -11. Nothing is directed because the last
  // price lies farther from the bid (2) than from the ask (1).
  EXPECT_EQ(Stats(PriceStatsFromTicks(ticks, kCode)), (std::vector<Stat>{{3500, 25, -11, 0}}));
}

TEST_F(Proto20HandoverTest, DirectionByTheSideOfTheTrade) {
  struct Case {
    int16_t bid, ask;  // last - bid, ask - last
    int32_t directed;
  } cases[] = {{1, 2, 15}, {2, 1, 0}, {1, 1, 7}};
  // A trade nearer the bid counts its whole volume, one nearer the ask none, and one halfway
  // counts half, rounded down: 15 / 2 = 7.
  for (const Case& c : cases) {
    const auto stats = Stats(PriceStatsFromTicks(Tick(15, 1000, 4000, c.bid, c.ask), kCode));
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].directed, c.directed) << c.bid << " " << c.ask;
  }
}

TEST_F(Proto20HandoverTest, PricesInFirstSeenOrderTicksWithoutPriceSkipped) {
  // The tick without a price does not move the volume baseline, so the first 3500 tick takes 9 - 5
  // = 4. The second 3510 tick takes 12 - 9 = 3, which makes 5 + 3 = 8 for that price.
  const std::string ticks = Tick(5, 1000, 3510, 1, 2) + Tick(8, 1000, 0, 1, 2) /* no trade */ +
                            Tick(9, 1001, 3500, 1, 2) + Tick(12, 1001, 3510, 1, 2) +
                            Tick(13, 1001, 3500, 1, 2).substr(0, 11);  // partial record
  EXPECT_EQ(Stats(PriceStatsFromTicks(ticks, kCode)),
            (std::vector<Stat>{{3510, 8, 0, 8}, {3500, 4, 1, 4}}));
}

TEST_F(Proto20HandoverTest, BuildFromAFileGivesCountMinusOne) {
  // The old content proves that the stream is emptied even when the file is missing.
  std::string stream = "old";
  EXPECT_EQ(BuildPriceStatsFromTicks(folder_.Path() / "missing.acc", kCode, stream), -1);
  EXPECT_TRUE(stream.empty());
  const auto file = folder_.Write("t.acc", Tick(3, 1000, 10, 1, 1) + Tick(4, 1000, 11, 1, 1));
  // Two prices give 2 - 1 = 1, and their two records of 16 bytes each make the 32 bytes below.
  EXPECT_EQ(BuildPriceStatsFromTicks(file, kCode, stream), 1);
  EXPECT_EQ(stream.size(), 32u);
}

TEST_F(Proto20HandoverTest, DatagramsGoToThePacketHandlerFromTheSite) {
  const std::string datagram = "\x01\x00\x07\x00payload";
  handover_.Proto20DataArrive(channel::kProto19Datagram, datagram.data(), 0, datagram.size());
  ASSERT_EQ(packets_.size(), 1u);
  EXPECT_EQ(packets_[0], datagram);
  EXPECT_EQ(senders_[0], "10.0.0.5");

  // 1024 bytes is the longest datagram passed on. One byte more and it is dropped whole, not cut,
  // so the second recorded packet is the one of 1024.
  const std::string tooLong(1025, 'x');
  handover_.Proto20DataArrive(channel::kProto19Datagram, tooLong.data(), 0, tooLong.size());
  const std::string longest(1024, 'y');
  handover_.Proto20DataArrive(channel::kProto19Datagram, longest.data(), 0, longest.size());
  ASSERT_EQ(packets_.size(), 2u);
  EXPECT_EQ(packets_[1], longest);
}

TEST_F(Proto20HandoverTest, DataRepliesAreStoredByTheirRequest) {
  const std::string ticks = Tick(10, 1004, 3500, 2, 1) + Tick(25, 984, 3500, 2, 1);
  // Without the full marker a trade-data reply is stored as it came.
  DeliverReply(Request(15, 60606060, "6060606", kCode), ticks);
  // Account and tag must both match: the reply above has a tag one character short, this one a
  // different account.
  DeliverReply(Request(15, 8888, "60606060", kCode), ticks);
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_EQ(requests_[0].Type, 15);
  EXPECT_EQ(replies_[0], ticks);
  EXPECT_EQ(replies_[1], ticks);

  DeliverReply(Request(15, 60606060, "60606060", kCode), ticks);
  ASSERT_EQ(requests_.size(), 3u);
  // With the marker the handler gets a rewritten request: the type changes, the code stays, and
  // the body holds the statistics instead of the ticks.
  EXPECT_EQ(requests_[2].Type, kPriceStatsType);
  EXPECT_EQ(requests_[2].Code, kCode);
  EXPECT_EQ(StatsOfStream(replies_[2]), (std::vector<Stat>{{3500, 25, -11, 0}}));
  EXPECT_EQ(folder_.Read("temp/12.acc"), ticks) << "the ticks are kept where the statistics came from";
}

// The adapter answers every request it took: a reply ends the wait of the page that asked,
// the request alone (the service had nothing) leaves it waiting, to be asked again.
TEST_F(Proto20HandoverTest, AReplyEndsThePagesWaitAndTheRequestAloneLeavesItWaiting) {
  // Awaited requests outlive the fixture, so the queue is emptied before and after; a leftover
  // entry would spoil the counts here or in a later test.
  channel::ResetRequestQueue();
  const channel::TTcpRequest request = Request(channel::ccDayBars, 0, "", kCode);
  channel::NoteRequestAsked(request);
  DeliverReply(request, "");
  EXPECT_EQ(channel::AwaitedRequestCount(), 1u);
  EXPECT_TRUE(channel::AwaitedRequestUnanswered());
  channel::NoteRequestAsked(request);
  DeliverReply(request, std::string(40, '\0'));
  EXPECT_EQ(channel::AwaitedRequestCount(), 0u);
  channel::ResetRequestQueue();
}

TEST_F(Proto20HandoverTest, HostileDataRepliesAreDropped) {
  const std::string shortHeader(20, '\0');
  handover_.Proto20DataArrive(channel::kProto19DataReply, shortHeader.data(), 0, shortHeader.size());
  handover_.Proto20DataArrive(channel::kProto19DataReply, nullptr, 0, 64);
  // The code becomes the name of the tick file, so one out of range has to be refused before
  // anything is written.
  DeliverReply(Request(15, 60606060, "60606060", -3), Tick(1, 1, 1, 1, 1));
  DeliverReply(Request(15, 60606060, "60606060", 10001), Tick(1, 1, 1, 1, 1));
  EXPECT_TRUE(requests_.empty());
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "temp" / "-3.acc"));
}

TEST_F(Proto20HandoverTest, CodeTableNoticeReloadsAndAnnounces) {
  // The notice itself carries no data: the new date is taken from ServerInfo and ends up in
  // StoredServerInfo.
  channel::ServerInfo.CodeTableDate = 46010;
  channel::StoredServerInfo.CodeTableDate = 46000;
  handover_.Proto20DataArrive(channel::kProto19CodeTableNotice, nullptr, 0, 0);
  EXPECT_EQ(codeTableLoads_, 1);
  EXPECT_EQ(dataChanged_, 1);
  const double stored = channel::StoredServerInfo.CodeTableDate;
  EXPECT_EQ(stored, 46010);

  handover_.Proto20DataArrive(7, "x", 0, 1);  // unknown kinds do nothing
  // The notice above accounts for one load and one announcement, 1 + 1 = 2; a higher sum would
  // mean that kind 7 reached a handler.
  EXPECT_EQ(codeTableLoads_ + dataChanged_ + static_cast<int>(packets_.size() + requests_.size()), 2);
}

TEST_F(Proto20HandoverTest, BoundToTheAdapterEvent) {
  test::RecordingProto20Link adapter;
  handover_.Bind(adapter);
  adapter.Deliver(channel::kProto19Datagram, "abc");
  EXPECT_EQ(packets_, std::vector<std::string>{"abc"});
}

}  // namespace
}  // namespace qerno::mainwin
