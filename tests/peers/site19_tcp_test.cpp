// The TCP data channel of the simulated site: framings, packing, the code list of 52,
// generated history with its ranges, and the scripted faults.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "site19_client.h"
#include "support/no_wait.h"
#include "support/wait_events.h"

namespace qerno::peers {
namespace {

using namespace qerno::peers::test;

constexpr size_t kMaxRaw = 64u << 20;

uint32_t BigEndianAt(const Bytes& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

TEST_F(Site19Test, ZlibOnlyWhenTheTagAsksAndTheSiteAllows) {
  const Bytes plain = site_->CodeTableFile();
  auto packed = TcpExchange(site_->TcpPort(), Request(1000, 0, 0, 0, 0, /*zlib=*/true));
  ASSERT_TRUE(packed);
  ASSERT_GT(packed->size(), kZlibTrailerBytes);
  EXPECT_LT(packed->size(), plain.size());
  // The trailer: "ZLIB", 4 reserved bytes, the raw size.
  const size_t trailer = packed->size() - kZlibTrailerBytes;
  EXPECT_EQ(std::string(packed->begin() + static_cast<long>(trailer), packed->begin() + static_cast<long>(trailer) + 4),
            "ZLIB");
  EXPECT_EQ(ReadU32(*packed, trailer + 8), plain.size());
  EXPECT_EQ((*packed)[0], 0x78);  // a zlib stream, not raw deflate
  auto unpacked = UnpackZlibReply(*packed, kMaxRaw);
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(*unpacked, plain);

  auto unasked = TcpExchange(site_->TcpPort(), Request(1000));
  ASSERT_TRUE(unasked);
  EXPECT_EQ(*unasked, plain);

  site_->Stop();
  Site19Options options;
  options.Zlib = false;
  StartSite(options);
  auto refused = TcpExchange(site_->TcpPort(), Request(1000, 0, 0, 0, 0, true));
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, plain);
}

TEST_F(Site19Test, NewModeLengthPrefixAndCodeListOf52) {
  site_->Stop();
  Site19Options options;
  options.NewMode = true;
  StartSite(options);

  auto port = TcpExchange(site_->TcpPort(), Request(20202));
  ASSERT_TRUE(port);
  ASSERT_EQ(port->size(), 6u);
  EXPECT_EQ(BigEndianAt(*port, 0), 2u);
  EXPECT_EQ(ReadU16(*port, 4), site_->UdpPort());

  // Request 52: RangeEnd codes follow the header in network order; the reply is one
  // 107-byte quote record per known code (70000 is no code and is left out).
  auto quotes = TcpExchange(site_->TcpPort(), Request(52, 0, 0, 0, 3), {5, 70000, 300});
  ASSERT_TRUE(quotes);
  ASSERT_EQ(quotes->size(), 4 + 2 * kQuoteRecordBytes);
  EXPECT_EQ(BigEndianAt(*quotes, 0), 2 * kQuoteRecordBytes);
  EXPECT_EQ(ReadU16(*quotes, 4), 5);
  EXPECT_EQ((*quotes)[4 + 2], '1');
  EXPECT_EQ(ReadU16(*quotes, 4 + kQuoteRecordBytes), 300);
  const auto seen = site_->TcpRequests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].codes, (std::vector<int32_t>{5, 70000, 300}));
  EXPECT_EQ(site_->Subscriptions(), (std::vector<uint16_t>{5, 300}));

  // Packed under NewMode: the prefix counts the packed bytes, trailer included.
  auto packed = TcpExchange(site_->TcpPort(), Request(1000, 0, 0, 0, 0, true));
  ASSERT_TRUE(packed);
  EXPECT_EQ(BigEndianAt(*packed, 0), packed->size() - 4);
  auto unpacked = UnpackZlibReply(Bytes(packed->begin() + 4, packed->end()), kMaxRaw);
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(*unpacked, site_->CodeTableFile());
}

TEST_F(Site19Test, HistoryRepliesFollowTheRequestRanges) {
  const int code = 3;
  // Day bars: whole file for 0..0, a negative start counts back from the end.
  auto all = TcpExchange(site_->TcpPort(), Request(21, code, 0, 0, 0));
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 600 * kBarBytes);
  int32_t previous = 0;
  for (size_t at = 0; at < all->size(); at += kBarBytes) {
    const int32_t key = ReadI32(*all, at);
    EXPECT_GT(key, previous) << at;  // ascending YYYYMMDD
    EXPECT_GT(key, 20000101);
    const int32_t open = ReadI32(*all, at + 4), high = ReadI32(*all, at + 8), low = ReadI32(*all, at + 12),
                  close = ReadI32(*all, at + 16);
    EXPECT_GE(high, std::max(open, close));
    EXPECT_LE(low, std::min(open, close));
    EXPECT_GT(low, 0);
    previous = key;
  }
  struct Case {
    int32_t start, end;
    size_t fromBar, bars;
  };
  const Case cases[] = {
      {-4800, 4800, 480, 120},  // the newest 120 bars
      {-9600, 4800, 360, 120},  // the block before
      {-40 * 700, 4800, 0, 120},  // further back than the file: from its start
      {-400, 0, 590, 10},         // no length: to the end
  };
  for (const Case& c : cases) {
    auto part = TcpExchange(site_->TcpPort(), Request(21, code, 0, c.start, c.end));
    ASSERT_TRUE(part);
    ASSERT_EQ(part->size(), c.bars * kBarBytes) << c.start;
    EXPECT_TRUE(std::equal(part->begin(), part->end(), all->begin() + static_cast<long>(c.fromBar * kBarBytes)))
        << c.start;
  }

  // Replies are generated the same way every time, so blocks fit together.
  auto again = TcpExchange(site_->TcpPort(), Request(21, code));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *all);

  // Minute bars of 5 minutes and trades of the session so far (14:00: 180 minutes).
  auto minutes = TcpExchange(site_->TcpPort(), Request(22, code, 4, -4800, 4800));
  ASSERT_TRUE(minutes);
  EXPECT_EQ(minutes->size(), 4800u);
  auto trades = TcpExchange(site_->TcpPort(), Request(16, code, 0, -2000, 2000));
  ASSERT_TRUE(trades);
  EXPECT_EQ(trades->size(), 2000u);
  EXPECT_EQ(trades->size() % kTradeRecordBytes, 0u);

  // An unknown code gets an empty reply, which the client counts as a failure.
  auto none = TcpExchange(site_->TcpPort(), Request(21, 9999));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// What a client asks for one instrument's day at a time of the site's clock: the quote
// (52), the day's minute records (16), the last of them for a tick list (15), the newest
// ticks (14) and the newest day bars (21) all tell one day, which ends where the quote
// stands and not after now.
TEST_F(Site19Test, EveryRequestOfADayEndsWhereTheQuoteStands) {
  constexpr int kCode = 11;  // opens 09:00, breaks 11:30 to 13:30, closes 15:00
  struct Case {
    const char* what;
    double now;
    int32_t day;
    int lastMinute;
  };
  const Case cases[] = {
      {"mid-morning", DateTimeFromParts(2026, 12, 14, 9, 4, 30), 20261214, 244},
      {"the noon break", DateTimeFromParts(2026, 12, 14, 12, 0, 0), 20261214, 389},
      {"the night", DateTimeFromParts(2026, 12, 14, 21, 0, 0), 20261214, 599},
      {"a Saturday", DateTimeFromParts(2026, 12, 19, 10, 30, 0), 20261218, 599},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    site_->Stop();
    Site19Options options;
    options.NewMode = true;
    options.ServerTime = c.now;
    StartSite(options);
    // NewMode replies come after a 4-byte length.
    const auto ask = [&](const TcpRequest& request, const std::vector<int32_t>& codes = {}) {
      auto reply = TcpExchange(site_->TcpPort(), request, codes);
      EXPECT_TRUE(reply && reply->size() >= 4);
      return reply && reply->size() >= 4 ? Bytes(reply->begin() + 4, reply->end()) : Bytes{};
    };
    const Bytes quote = ask(Request(52, 0, 0, 0, 1), {kCode});
    ASSERT_EQ(quote.size(), kQuoteRecordBytes);
    const int32_t last = ReadI32(quote, 19), volume = ReadI32(quote, 23), settle = ReadI32(quote, 35);
    ASSERT_GT(volume, 0);

    const Bytes minutes = ask(Request(16, kCode));
    ASSERT_GE(minutes.size(), kTradeRecordBytes);
    // The trade data: a record for each trade of the ticks, the last one the quote's.
    const Bytes trades = ask(Request(15, kCode));
    const Bytes allTicks = ask(Request(14, kCode, 1));
    ASSERT_EQ(trades.size() / kTradeRecordBytes, allTicks.size() / kTickRecordBytes);
    ASSERT_GT(trades.size() / kTradeRecordBytes, minutes.size() / kTradeRecordBytes);  // trades, not minutes
    for (size_t i = 0; i < trades.size() / kTradeRecordBytes; ++i) {
      const size_t at = i * kTradeRecordBytes, tickAt = i * kTickRecordBytes;
      ASSERT_EQ(ReadI32(trades, at + 2), ReadI32(allTicks, tickAt + 4)) << i;
      ASSERT_EQ(ReadI32(trades, at + 6), ReadI32(allTicks, tickAt + 8)) << i;
      ASSERT_EQ(ReadI32(trades, at + 10), ReadI32(allTicks, tickAt + 12)) << i;
      ASSERT_LE(ReadU16(trades, at), c.lastMinute) << i;
      if (i > 0) {
        ASSERT_GE(ReadU16(trades, at), ReadU16(trades, at - kTradeRecordBytes)) << i;
      }
    }
    const Bytes lastRows = ask(Request(15, kCode, 0, -20 * 3, 20 * 3));
    ASSERT_EQ(lastRows.size(), 3 * kTradeRecordBytes);
    EXPECT_TRUE(std::equal(lastRows.begin(), lastRows.end(), trades.end() - static_cast<long>(lastRows.size())));
    EXPECT_EQ(ReadI32(trades, trades.size() - kTradeRecordBytes + 2), volume);
    EXPECT_EQ(ReadI32(trades, trades.size() - kTradeRecordBytes + 10), last);
    const size_t end = minutes.size() - kTradeRecordBytes;
    EXPECT_EQ(ReadU16(minutes, end), c.lastMinute);
    EXPECT_EQ(ReadI32(minutes, end + 2), volume);
    EXPECT_EQ(ReadI32(minutes, end + 10), last);
    EXPECT_EQ(ReadI32(minutes, end + 10) + ReadI16(minutes, end + 14), settle);

    const Bytes ticks = ask(Request(14, kCode, 1, 0, 5));
    ASSERT_EQ(ticks.size(), 5 * kTickRecordBytes);
    const size_t tick = ticks.size() - kTickRecordBytes;
    const uint32_t key = ReadU32(ticks, tick);
    EXPECT_EQ(static_cast<int32_t>(key >> 25) * 10000 + 19800000 + static_cast<int32_t>(key >> 21 & 15) * 100 +
                  static_cast<int32_t>(key >> 16 & 31),
              c.day);
    EXPECT_LE(TradeMinuteOf(key >> 11 & 31, key >> 5 & 63), c.lastMinute);
    EXPECT_EQ(ReadI32(ticks, tick + 4), volume);
    EXPECT_EQ(ReadI32(ticks, tick + 12), last);

    const Bytes days = ask(Request(21, kCode, 0, -2 * static_cast<int32_t>(kBarBytes), 2 * kBarBytes));
    ASSERT_EQ(days.size(), 2 * kBarBytes);
    EXPECT_EQ(ReadI32(days, kBarBytes), c.day);
    EXPECT_EQ(ReadI32(days, kBarBytes + 16), last);
    EXPECT_EQ(ReadI32(days, kBarBytes + 24), volume);
  }
}

TEST_F(Site19Test, TickRequestsResumeAfterTheClientsLastKey) {
  const int code = 2;
  auto all = TcpExchange(site_->TcpPort(), Request(14, code, 1));
  ASSERT_TRUE(all);
  ASSERT_GT(all->size(), 10 * kTickRecordBytes);
  ASSERT_EQ(all->size() % kTickRecordBytes, 0u);
  const uint32_t resumeKey = ReadU32(*all, 9 * kTickRecordBytes);
  auto resumed = TcpExchange(site_->TcpPort(), Request(14, code, 0, static_cast<int32_t>(resumeKey), 0));
  ASSERT_TRUE(resumed);
  ASSERT_EQ(resumed->size(), all->size() - 10 * kTickRecordBytes);
  EXPECT_GT(ReadU32(*resumed, 0), resumeKey);

  // A full download starts at the byte count the client already holds.
  const int32_t held = static_cast<int32_t>(4 * kTickRecordBytes);
  auto rest = TcpExchange(site_->TcpPort(), Request(14, code, 2, held, 880000));
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->size(), all->size() - static_cast<size_t>(held));
}

TEST_F(Site19Test, TcpFaults) {
  struct Case {
    TcpFault fault;
    bool newMode;
    bool replyExpected;  // a close within the time
    std::function<void(const Bytes&)> check;
  };
  const Bytes table = site_->CodeTableFile();
  const Case cases[] = {
      {TcpFault::kCloseEmpty, false, true, [](const Bytes& b) { EXPECT_TRUE(b.empty()); }},
      {TcpFault::kStall, false, false, nullptr},
      {TcpFault::kCorruptZlib, false, true,
       [](const Bytes& b) {
         ASSERT_GT(b.size(), kZlibTrailerBytes);
         EXPECT_FALSE(UnpackZlibReply(b, kMaxRaw));
         EXPECT_EQ(std::string(b.end() - 12, b.end() - 8), "ZLIB");
       }},
      {TcpFault::kOversizedRawSize, false, true,
       [](const Bytes& b) { EXPECT_EQ(ReadU32(b, b.size() - 4), 0xFFFFFFF0u); }},
      {TcpFault::kOversizedLength, true, true,
       [&](const Bytes& b) {
         EXPECT_EQ(BigEndianAt(b, 0), 0x7FFFFFF0u);
         EXPECT_EQ(b.size(), 4 + table.size());
       }},
      {TcpFault::kShortLength, true, true,
       [&](const Bytes& b) {
         EXPECT_EQ(BigEndianAt(b, 0), table.size() + 100);
         EXPECT_EQ(b.size(), 4 + table.size());
       }},
  };
  for (const Case& c : cases) {
    site_->Stop();
    Site19Options options;
    options.NewMode = c.newMode;
    StartSite(options);
    site_->SetTcpFault(c.fault);
    auto reply = TcpExchange(site_->TcpPort(), Request(1000), {}, c.replyExpected ? 3000 : 400);
    ASSERT_EQ(reply.has_value(), c.replyExpected) << static_cast<int>(c.fault);
    if (c.check) c.check(*reply);
    EXPECT_EQ(site_->TcpRequests().size(), 1u) << static_cast<int>(c.fault);
  }

  // A fault for one type leaves the others alone.
  site_->SetTcpFault(TcpFault::kCloseEmpty, 1000);
  auto port = TcpExchange(site_->TcpPort(), Request(20202));
  ASSERT_TRUE(port);
  EXPECT_EQ(port->size(), 6u);
}

TEST_F(Site19Test, RefusalClosesTheListenerUntilLifted) {
  site_->SetTcpFault(TcpFault::kRefuse);
  EXPECT_FALSE(TcpExchange(site_->TcpPort(), Request(20202)));
  EXPECT_EQ(site_->TcpConnections(), 0);
  site_->SetTcpFault(TcpFault::kNone);
  auto reply = TcpExchange(site_->TcpPort(), Request(20202));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->size(), 2u);
}

TEST_F(Site19Test, TrickledReplyArrivesWholeAndStopEndsAStall) {
  site_->Stop();
  Site19Options options;
  options.TrickleIntervalMs = 5;
  StartSite(options);
  site_->SetTcpFault(TcpFault::kTrickle);
  auto reply = TcpExchange(site_->TcpPort(), Request(20202));
  ASSERT_TRUE(reply);
  EXPECT_EQ(ReadU16(*reply, 0), site_->UdpPort());

  // A stalled connection does not hold up Stop.
  site_->SetTcpFault(TcpFault::kStall);
  std::thread client([&] { TcpExchange(site_->TcpPort(), Request(1000), {}, qerno::test::kFarDelayMs); });
  ASSERT_TRUE(qerno::test::WaitUntil([&] { return site_->TcpRequests().size() == 2; }, 15000));
  qerno::test::WallTimer stopping;
  site_->Stop();
  EXPECT_TRUE(stopping.DidNotWait());
  client.join();
}

TEST_F(Site19Test, HostileRequestNumbersStayBounded) {
  site_->Stop();
  Site19Options options;
  options.NewMode = true;
  options.TcpReadTimeoutMs = 300;
  StartSite(options);
  // 52 announcing two billion codes but sending one: the site waits for its time-out
  // and drops the connection instead of allocating for the claim.
  auto huge = TcpExchange(site_->TcpPort(), Request(52, 0, 0, 0, 2000000000), {7}, 3000);
  ASSERT_TRUE(huge);
  EXPECT_TRUE(huge->empty());
  struct Case {
    int16_t type;
    int32_t code, subArg, start, end;
  };
  const Case cases[] = {
      {21, -1, 0, 0, 0},           {21, 3, 0, INT32_MIN, INT32_MAX}, {21, 3, 0, INT32_MAX, INT32_MAX},
      {14, 3, 0, -1, INT32_MAX},   {14, 3, 2, INT32_MIN, -5},        {18, 3, INT32_MAX, 0, INT32_MAX},
      {18, 3, INT32_MIN, 0, -40},  {52, 0, 0, 0, -3},                {101, INT32_MIN, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto reply = TcpExchange(site_->TcpPort(), Request(c.type, c.code, c.subArg, c.start, c.end));
    ASSERT_TRUE(reply) << c.type;
    ASSERT_GE(reply->size(), 4u);
    EXPECT_EQ(BigEndianAt(*reply, 0), reply->size() - 4) << c.type;
  }
}

}  // namespace
}  // namespace qerno::peers
