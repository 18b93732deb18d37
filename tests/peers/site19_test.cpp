// The simulated site against a minimal client written here from the wire formats: real
// sockets on loopback, byte-level checks of what comes back.
#include "peers/site19.h"

#include <gtest/gtest.h>

#include <string>

#include "site19_client.h"
#include "support/wait_events.h"

namespace qerno::peers {
namespace {

using namespace qerno::peers::test;

// Login() in the fixture plays the client. LastOf(11000) returns the request the site recorded, so
// account, value and sender port are checked as the site decoded them.
TEST_F(Site19Test, LoginHeartbeatLogoutExchange) {
  const uint16_t session = Login();
  EXPECT_GE(session, 1);
  EXPECT_EQ(site_->CurrentSession(), session);
  const auto login = site_->LastOf(11000);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->request->Account, 12345);
  EXPECT_EQ(login->request->Value, 77);
  EXPECT_EQ(login->fromPort, client_.Port());

  // The cast keeps the 16 bits of the session but makes them signed for Send, while the reply is
  // compared unsigned. A session of 65001 would go out as -535 and still be the same bits.
  client_.Send(site_->UdpPort(), 10001, static_cast<int16_t>(session), 4242);
  auto beat = client_.Receive();
  ASSERT_TRUE(beat);
  EXPECT_EQ(beat->bytes.size(), kReplyHeaderBytes);
  EXPECT_EQ(HeaderOf(beat->bytes).command, 10001);
  EXPECT_EQ(HeaderOf(beat->bytes).session, session);
  EXPECT_EQ(site_->Heartbeats(), 1);

  // A site that lost the session answers heartbeats with a session above 65,000.
  site_->ForgetSessions();
  client_.Send(site_->UdpPort(), 10001, static_cast<int16_t>(session), 4242);
  beat = client_.Receive();
  ASSERT_TRUE(beat);
  EXPECT_GT(HeaderOf(beat->bytes).session, 65000);

  // The test reads no reply to the logout. The site handles the datagram in its own time, so its
  // state is polled until the session is back to 0.
  client_.Send(site_->UdpPort(), 10000, static_cast<int16_t>(session));
  ASSERT_TRUE(qerno::test::WaitUntil([&] { return site_->CurrentSession() == 0; }, 15000));
}

TEST_F(Site19Test, RestartKeepsThePortsAndForgetsTheSession) {
  const uint16_t session = Login();
  // Both port numbers are taken before Stop(), because they serve afterwards to show that nothing
  // answers there and that Start() comes back on the same ones.
  const uint16_t udp = site_->UdpPort(), tcp = site_->TcpPort();
  site_->Stop();
  EXPECT_FALSE(TcpExchange(tcp, Request(20202)));
  client_.Send(udp, 10001, static_cast<int16_t>(session));
  EXPECT_FALSE(client_.Receive(200));
  ASSERT_TRUE(site_->Start());
  EXPECT_EQ(site_->UdpPort(), udp);
  EXPECT_EQ(site_->TcpPort(), tcp);
  client_.Send(udp, 10001, static_cast<int16_t>(session));
  auto beat = client_.Receive();
  ASSERT_TRUE(beat);
  EXPECT_GT(HeaderOf(beat->bytes).session, 65000);
  // The heartbeat answered with a session above 65,000 counts too, so the total is 1 although the
  // site knew no session.
  EXPECT_EQ(site_->Heartbeats(), 1);  // the one sent while it was down never arrived
}

TEST_F(Site19Test, ScriptedLoginResultsThenDefault) {
  // One scripted result is used up per login request: six logins get 1, 2, 10, 11, 12 and 13 in
  // this order, and the seventh finds the list empty and falls back to 0. The value and text from
  // SetLoginReply stay the same for all seven.
  site_->ScriptLoginResults({1, 2, 10, 11, 12, 13});
  site_->SetLoginReply(-1, "http://example.invalid/notice");
  for (uint8_t expected : {1, 2, 10, 11, 12, 13, 0}) {
    client_.Send(site_->UdpPort(), 11000, 0);
    auto reply = client_.Receive();
    ASSERT_TRUE(reply);
    const ReplyHeader h = HeaderOf(reply->bytes);
    EXPECT_EQ(h.command, 11000);
    EXPECT_EQ(h.result, expected);
    EXPECT_EQ(h.value, -1);
    // A session is given exactly when the result is 0: result 10 must come with session 0, and the
    // seventh reply with a nonzero one.
    EXPECT_EQ(h.session == 0, expected != 0) << int(expected);
    // The text follows the header, zero-terminated.
    const std::string text(reply->bytes.begin() + kReplyHeaderBytes, reply->bytes.end());
    EXPECT_EQ(text, std::string("http://example.invalid/notice") + '\0');
  }
  // Session 0 on success: the site answers, but the client gets no session.
  site_->SetNextSession(0);
  client_.Send(site_->UdpPort(), 11000, 0);
  auto reply = client_.Receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(HeaderOf(reply->bytes).result, 0);
  EXPECT_EQ(HeaderOf(reply->bytes).session, 0);
}

TEST_F(Site19Test, ServerInfoInOneOrSeveralBlocks) {
  const double serverTime = DateTimeFromParts(2026, 12, 11, 9, 30, 0);
  site_->SetServerTime(serverTime);
  site_->SetCodeTableDate(46000.5);
  const uint16_t session = Login();
  client_.Send(site_->UdpPort(), 998, static_cast<int16_t>(session));
  auto reply = client_.Receive();
  ASSERT_TRUE(reply);
  const Bytes& b = reply->bytes;
  // The reply is a 10-byte header, a 10-byte block header (offset, total size, length) and the
  // data from byte 20. The 20 data bytes are a 4-byte number and two 8-byte dates: 4 + 8 + 8.
  ASSERT_EQ(b.size(), kReplyHeaderBytes + kServerInfoBlockHeaderBytes + kServerInfoBytes);
  EXPECT_EQ(HeaderOf(b).command, 998);
  EXPECT_EQ(HeaderOf(b).result, 0);
  EXPECT_EQ(ReadI32(b, 10), 0);   // Offset
  EXPECT_EQ(ReadU32(b, 14), 20u); // TotalSize
  EXPECT_EQ(ReadU16(b, 18), 20);  // Length
  EXPECT_EQ(ReadI32(b, 20), 1302);
  EXPECT_DOUBLE_EQ(ReadF64(b, 24), 46000.5);
  EXPECT_DOUBLE_EQ(ReadF64(b, 32), serverTime);

  // Blocks of 8 bytes: the client asks for the next one with Param = Offset + Length.
  site_->Stop();
  Site19Options options;
  // 20 bytes in blocks of 8 come as 8, 8 and 4, at offsets 0, 8 and 16, hence the three rounds
  // below and a final next of 20.
  options.ServerInfoBlockBytes = 8;
  StartSite(options);
  const uint16_t second = Login();
  Bytes file;
  int32_t next = 0;
  for (int block = 0; block < 3; ++block) {
    client_.Send(site_->UdpPort(), 998, static_cast<int16_t>(second), 1, next);
    auto part = client_.Receive();
    ASSERT_TRUE(part);
    EXPECT_EQ(ReadI32(part->bytes, 10), next);
    const uint16_t length = ReadU16(part->bytes, 18);
    // This must hold before the copy below, which takes the data by datagram size but moves next
    // by the stated length; if the two differed, file and next would drift apart.
    ASSERT_EQ(part->bytes.size(), 20u + length);
    file.insert(file.end(), part->bytes.begin() + 20, part->bytes.end());
    next += length;
  }
  EXPECT_EQ(next, 20);
  EXPECT_EQ(ReadI32(file, 0), 1302);
}

// The newest block of headlines, as the news list asks for it when its page shows.
TEST_F(Site19Test, TheNewestHeadlinesComeAsOneBlock) {
  const uint16_t session = Login();
  client_.Send(site_->UdpPort(), 103, static_cast<int16_t>(session), 0, -900);
  auto reply = client_.Receive();
  ASSERT_TRUE(reply);
  const Bytes& b = reply->bytes;
  EXPECT_EQ(HeaderOf(b).command, 103);
  EXPECT_EQ(ReadI32(b, 10), 0);  // Offset
  const uint16_t length = ReadU16(b, 18);
  ASSERT_EQ(b.size(), 20u + length);
  EXPECT_EQ(ReadU32(b, 14), length);  // the whole directory in this block
  const std::string text(b.begin() + 20, b.end());  // GBK: the numbers are plain ASCII
  EXPECT_EQ(text.rfind("001 ", 0), 0u) << text;
  EXPECT_NE(text.find("\r\n002 "), std::string::npos) << text;
  // Older blocks and strangers get nothing.
  client_.Send(site_->UdpPort(), 103, static_cast<int16_t>(session), 0, -1800);
  client_.Send(site_->UdpPort(), 103, static_cast<int16_t>(session + 1), 0, -900);
  // One wait covers both requests, since an answer to either of them would end it.
  EXPECT_FALSE(client_.Receive(300));
}

TEST_F(Site19Test, UdpFaultsShapeEveryReply) {
  struct Case {
    UdpFault fault;
    size_t size;  // 0: no reply
    bool fromSitePort;
    uint32_t fromAddress;
  };
  const Case cases[] = {
      {UdpFault::kSilence, 0, true, kLoopback},
      {UdpFault::kShortDatagram, 5, true, kLoopback},
      {UdpFault::kOversizedDatagram, 1025, true, kLoopback},
      {UdpFault::kWrongPort, kReplyHeaderBytes, false, kLoopback},
      {UdpFault::kWrongAddress, kReplyHeaderBytes, true, 0x7F000002},
  };
  // Log in before a fault is set: the faults in the loop name no command and would spoil the login
  // reply too.
  const uint16_t session = Login();
  for (const Case& c : cases) {
    site_->SetUdpFault(c.fault);
    client_.Send(site_->UdpPort(), 10001, static_cast<int16_t>(session));
    auto reply = client_.Receive(c.size == 0 ? 300 : 1000);
    if (c.size == 0) {
      EXPECT_FALSE(reply);
      continue;
    }
    ASSERT_TRUE(reply) << static_cast<int>(c.fault);
    EXPECT_EQ(reply->bytes.size(), c.size) << static_cast<int>(c.fault);
    EXPECT_EQ(reply->port == site_->UdpPort(), c.fromSitePort) << static_cast<int>(c.fault);
    EXPECT_EQ(reply->address, c.fromAddress) << static_cast<int>(c.fault);
  }
  // A fault for one command leaves the others alone.
  site_->SetUdpFault(UdpFault::kWrongPort, 11000);
  // Setting the new fault also replaced the wrong-address one left by the loop, and as it names
  // command 11000, the heartbeat must come from the normal port again.
  client_.Send(site_->UdpPort(), 10001, static_cast<int16_t>(session));
  auto beat = client_.Receive();
  ASSERT_TRUE(beat);
  EXPECT_EQ(beat->port, site_->UdpPort());
  client_.Send(site_->UdpPort(), 11000, 0);
  auto login = client_.Receive();
  ASSERT_TRUE(login);
  EXPECT_NE(login->port, site_->UdpPort());
}

TEST_F(Site19Test, ServerInfoBlockFaults) {
  struct Case {
    UdpFault fault;
    int32_t offset;
    uint16_t length;
    size_t dataBytes;
  };
  // Against a total of 20 bytes these are a negative offset, a block ending at 10 + 20 = 30, and a
  // stated length of 200 with 20 bytes behind it. The datagram itself is 40 bytes in each case.
  const Case cases[] = {
      {UdpFault::kServerInfoBadOffset, -4, 20, 20},
      {UdpFault::kServerInfoOverrun, 10, 20, 20},
      {UdpFault::kServerInfoLengthBeyondDatagram, 0, 200, 20},
  };
  const uint16_t session = Login();
  for (const Case& c : cases) {
    site_->SetUdpFault(c.fault);
    client_.Send(site_->UdpPort(), 998, static_cast<int16_t>(session));
    auto reply = client_.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(ReadI32(reply->bytes, 10), c.offset);
    EXPECT_EQ(ReadU16(reply->bytes, 18), c.length);
    EXPECT_EQ(reply->bytes.size(), 20 + c.dataBytes);
  }
}

TEST_F(Site19Test, TcpSynchronousRequestsOfTheLogin) {
  site_->SetServerTime(DateTimeFromParts(2026, 12, 11, 21, 5, 7));  // a Friday
  auto port = TcpExchange(site_->TcpPort(), Request(20202));
  ASSERT_TRUE(port);
  ASSERT_EQ(port->size(), 2u);
  EXPECT_EQ(ReadU16(*port, 0), site_->UdpPort());

  auto time = TcpExchange(site_->TcpPort(), Request(14000));
  ASSERT_TRUE(time);
  ASSERT_EQ(time->size(), 16u);
  // Eight 16-bit fields in the order of a Windows SYSTEMTIME: the day of the week, 5 for Friday
  // with Sunday as 0, stands between the month and the day of the month.
  const uint16_t expected[8] = {2026, 12, 5, 11, 21, 5, 7, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ReadU16(*time, 2 * i), expected[i]) << i;

  auto table = TcpExchange(site_->TcpPort(), Request(1000));
  ASSERT_TRUE(table);
  EXPECT_EQ(*table, site_->CodeTableFile());
  EXPECT_EQ(table->size() % kCodeRecordBytes, 0u);

  const auto seen = site_->TcpRequests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].request.Type, 20202);
  EXPECT_EQ(seen[0].request.Account, 12345);
  EXPECT_FALSE(seen[0].packed);
}

// Slot 0 is empty, as a 1.9 site keeps it (its live items never carry slot 0), so the
// first row of a client's quote table is an instrument that trades live.
TEST_F(Site19Test, CodeTableHoldsFuturesAndStocksAndLeavesSlotZeroAndCompositeSlotsFree) {
  const Bytes table = site_->CodeTableFile();
  const size_t count = table.size() / kCodeRecordBytes;
  // The loop below expects empty slots up to index 835, so the table needs at least 836 records
  // for them to be checked at all.
  ASSERT_GE(count, 836u);
  int futures = 0, stocks = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = i * kCodeRecordBytes;
    const uint8_t kind = table[at + 22];
    const uint8_t decimals = table[at + 23];
    if (i == 0 || (i >= 812 && i <= 835)) {
      EXPECT_EQ(table[at], 0) << i;  // no name
      EXPECT_EQ(kind, 0) << i;
      // An empty slot has no session minutes to put in order, and it must not be counted: its kind
      // 0 would pass as a future.
      continue;
    }
    EXPECT_NE(table[at], 0) << i;
    EXPECT_LE(decimals, 6) << i;
    // Session minutes in order: open < break start <= break end < close.
    const uint16_t open = ReadU16(table, at + 24), breakStart = ReadU16(table, at + 26),
                   breakEnd = ReadU16(table, at + 28), close = ReadU16(table, at + 30);
    // The break may have no length, so its start and end can be equal, while the trading before
    // and after it cannot be empty.
    EXPECT_LT(open, breakStart) << i;
    EXPECT_LE(breakStart, breakEnd) << i;
    EXPECT_LT(breakEnd, close) << i;
    (kind <= 10 ? futures : stocks)++;
  }
  EXPECT_GE(futures, 200);
  EXPECT_GE(stocks, 200);
  // The first listed name is GBK: "沪铝" then the delivery month.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.data() + kCodeRecordBytes), 4), ToGbk("沪铝"));
}

}  // namespace
}  // namespace qerno::peers
