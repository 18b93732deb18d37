// Subscriptions, quote lists, live batches and the messages the site starts itself.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "site19_client.h"
#include "support/wait_events.h"

namespace qerno::peers {
namespace {

using namespace qerno::peers::test;

// Reassembles a file pushed as blocks (header, Offset, TotalSize, Length, data).
Bytes ReceiveBlocks(UdpClient& client, uint16_t command) {
  Bytes file;
  for (;;) {
    auto d = client.Receive();
    if (!d) return file;
    if (HeaderOf(d->bytes).command != command) continue;
    const int32_t offset = ReadI32(d->bytes, 10);
    const uint32_t total = ReadU32(d->bytes, 14);
    const uint16_t length = ReadU16(d->bytes, 18);
    EXPECT_LE(d->bytes.size(), kMaxDatagramBytes);
    EXPECT_EQ(d->bytes.size(), 20u + length);
    EXPECT_EQ(static_cast<size_t>(offset), file.size());
    file.insert(file.end(), d->bytes.begin() + 20, d->bytes.end());
    if (file.size() >= total) return file;
  }
}

TEST_F(Site19Test, CodeListsSubscribeAndQuoteListsComeAsBlocks) {
  const int16_t session = static_cast<int16_t>(Login());
  std::vector<uint16_t> codes;
  for (uint16_t c = 1; c <= 12; ++c) codes.push_back(c);
  client_.Send(site_->UdpPort(), 200, session, 0, 0, codes);  // padded with $FFFF to 40
  auto ack = client_.Receive();
  ASSERT_TRUE(ack);
  EXPECT_EQ(HeaderOf(ack->bytes).command, 200);
  EXPECT_EQ(site_->Subscriptions(), codes);
  ASSERT_TRUE(site_->LastOf(200));
  EXPECT_EQ(site_->LastOf(200)->bytes.size(), kUdpRequestBytes + kUdpCodeListBytes);

  // 54: quote records of the listed codes, 12 x 107 bytes over two datagrams.
  client_.Send(site_->UdpPort(), 54, session, 0, 0, codes);
  const Bytes quotes = ReceiveBlocks(client_, 54);
  ASSERT_EQ(quotes.size(), codes.size() * kQuoteRecordBytes);
  for (size_t i = 0; i < codes.size(); ++i) {
    const size_t at = i * kQuoteRecordBytes;
    EXPECT_EQ(ReadU16(quotes, at), codes[i]);
    EXPECT_GT(ReadI32(quotes, at + 19), 0);  // Last
    EXPECT_LT(ReadI32(quotes, at + 43), ReadI32(quotes, at + 67));  // bid 1 below ask 1
  }
  // 56: depth records, the code index at their end.
  client_.Send(site_->UdpPort(), 56, session, 0, 0, {7, 9});
  const Bytes depth = ReceiveBlocks(client_, 56);
  ASSERT_EQ(depth.size(), 2 * kDepthRecordBytes);
  EXPECT_EQ(ReadU16(depth, 120), 7);
  EXPECT_EQ(ReadU16(depth, kDepthRecordBytes + 120), 9);
  EXPECT_EQ(site_->Subscriptions(), (std::vector<uint16_t>{7, 9}));

  client_.Send(site_->UdpPort(), 211, session, 3, 9999990);
  auto mode = client_.Receive();
  ASSERT_TRUE(mode);
  EXPECT_EQ(HeaderOf(mode->bytes).command, 211);
  EXPECT_EQ(site_->QuoteMode(), 3);
}

TEST_F(Site19Test, PushedBatchesCarryItemsInBothLayouts) {
  const QuoteItem items[] = {{240, 3, 20, 5000}, {241, 1500, 43, -7}};
  EXPECT_FALSE(site_->PushBatch(items));  // nobody logged in

  const uint16_t session = Login();
  ASSERT_TRUE(site_->PushBatch(items, 1));
  auto first = client_.Receive();
  ASSERT_TRUE(first);
  const Bytes& b = first->bytes;
  ASSERT_EQ(b.size(), 16u + 2 * 10);
  EXPECT_EQ(HeaderOf(b).command, 1);
  EXPECT_EQ(HeaderOf(b).session, session);
  const uint16_t tag = ReadU16(b, 10);
  const int32_t sequence = ReadI32(b, 12);
  // Items: minute, code, field, then the value straddling offsets 6..9.
  EXPECT_EQ(ReadU16(b, 16), 240);
  EXPECT_EQ(ReadU16(b, 18), 3);
  EXPECT_EQ(ReadU16(b, 20), 20);
  EXPECT_EQ(ReadI32(b, 22), 5000);
  EXPECT_EQ(ReadU16(b, 26 + 2), 1500);
  EXPECT_EQ(ReadI32(b, 26 + 6), -7);

  const double batchTime = DateTimeFromParts(2026, 12, 11, 10, 15, 0);
  site_->SetServerTime(batchTime);
  ASSERT_TRUE(site_->PushBatch(items, 111));
  auto timed = client_.Receive();
  ASSERT_TRUE(timed);
  const Bytes& t = timed->bytes;
  ASSERT_EQ(t.size(), 24u + 2 * 8);
  EXPECT_EQ(HeaderOf(t).command, 111);
  EXPECT_EQ(ReadI32(t, 12), sequence + 1);
  EXPECT_EQ(ReadU16(t, 10), static_cast<uint16_t>(tag + 1));
  EXPECT_DOUBLE_EQ(ReadF64(t, 16), batchTime);
  EXPECT_EQ(ReadU16(t, 24), 3);  // code, field, value: no minute
  EXPECT_EQ(ReadU16(t, 26), 20);
  EXPECT_EQ(ReadI32(t, 28), 5000);

  // The client's acknowledgement: the batch's command with Param = tag x 10 + sequence.
  client_.Send(site_->UdpPort(), 1, static_cast<int16_t>(session), 0, tag * 10 + sequence);
  ASSERT_TRUE(qerno::test::WaitUntil([&] { return !site_->BatchAcks().empty(); }, 15000));
  EXPECT_EQ(site_->BatchAcks().front(), tag * 10 + sequence);
}

// A site that restarts (stopped and started again on its ports) holds nothing of its
// sessions, as a server that went down: a datagram of the old session is answered as one
// of a session it does not know, its code list and quote mode are gone, and the next login
// gets the first session number and batch number again.
TEST_F(Site19Test, ARestartedSiteHoldsNothingOfItsSessions) {
  const uint16_t session = Login();
  ASSERT_EQ(session, 1);
  client_.Send(site_->UdpPort(), 200, static_cast<int16_t>(session), 0, 0, {5, 6});
  ASSERT_TRUE(client_.Receive());
  client_.Send(site_->UdpPort(), 211, static_cast<int16_t>(session), 3, 9999990);
  ASSERT_TRUE(client_.Receive());
  ASSERT_TRUE(site_->PushBatch({{300, 5, 20, 41000}}));
  ASSERT_TRUE(client_.Receive());
  ASSERT_EQ(site_->Subscriptions(), (std::vector<uint16_t>{5, 6}));
  ASSERT_EQ(site_->QuoteMode(), 3);

  site_->Stop();
  std::string error;
  ASSERT_TRUE(site_->Start(&error)) << error;
  EXPECT_TRUE(site_->Subscriptions().empty());
  EXPECT_EQ(site_->QuoteMode(), -1);
  EXPECT_FALSE(site_->PushBatch({{300, 5, 20, 41000}}));  // no client logged in
  // The old session's list, quote mode and quote request are not taken; its heartbeat is
  // told the session is lost.
  client_.Send(site_->UdpPort(), 200, static_cast<int16_t>(session), 0, 0, {5, 6});
  client_.Send(site_->UdpPort(), 211, static_cast<int16_t>(session), 3, 9999990);
  client_.Send(site_->UdpPort(), 54, static_cast<int16_t>(session), 0, 0, {5, 6});
  client_.Send(site_->UdpPort(), 10001, static_cast<int16_t>(session));
  auto beat = client_.Receive();
  ASSERT_TRUE(beat);
  EXPECT_EQ(HeaderOf(beat->bytes).command, 10001) << "only the heartbeat is answered";
  EXPECT_EQ(HeaderOf(beat->bytes).session, 65535);
  EXPECT_TRUE(site_->Subscriptions().empty());
  EXPECT_EQ(site_->QuoteMode(), -1);

  EXPECT_EQ(Login(), session);
  ASSERT_TRUE(site_->PushBatch({{300, 5, 20, 41000}}));
  auto batch = client_.Receive();
  ASSERT_TRUE(batch);
  EXPECT_EQ(ReadI32(batch->bytes, 12), 1) << "batches are numbered afresh";
  client_.Send(site_->UdpPort(), 200, static_cast<int16_t>(session), 0, 0, {7});
  ASSERT_TRUE(client_.Receive());
  EXPECT_EQ(site_->Subscriptions(), (std::vector<uint16_t>{7}));
}

TEST_F(Site19Test, LiveModeWalksTheSubscribedCodesWhileLoggedIn) {
  site_->Stop();
  Site19Options options;
  options.CodeCount = 1600;  // codes above 1,002 exist
  // The stocks' open: their walk still makes new highs and lows.
  options.ServerTime = DateTimeFromParts(2026, 12, 14, 9, 30, 0);
  StartSite(options);
  site_->SetLive(true, 3000);
  const int16_t session = static_cast<int16_t>(Login());
  client_.Send(site_->UdpPort(), 200, session, 0, 0, {5, 1500});
  std::map<uint16_t, std::vector<int32_t>> lastPrices;
  std::set<uint16_t> fields;
  int32_t previousSequence = 0;
  for (int batches = 0; batches < 30;) {
    auto d = client_.Receive();
    ASSERT_TRUE(d);
    if (HeaderOf(d->bytes).command != 1) continue;
    ++batches;
    const Bytes& b = d->bytes;
    ASSERT_LE(b.size(), 16u + 100 * 10);
    ASSERT_EQ((b.size() - 16) % 10, 0u);
    EXPECT_EQ(HeaderOf(b).session, static_cast<uint16_t>(session));
    EXPECT_GT(ReadI32(b, 12), previousSequence);
    previousSequence = ReadI32(b, 12);
    for (size_t at = 16; at < b.size(); at += 10) {
      const uint16_t code = ReadU16(b, at + 2), field = ReadU16(b, at + 4);
      const int32_t value = ReadI32(b, at + 6);
      EXPECT_TRUE(code == 1500 || (code >= 1 && code <= 1002)) << code;
      EXPECT_GE(field, 1);
      EXPECT_LE(field, 67);
      fields.insert(field);
      if (field == 20) {
        EXPECT_GT(value, 0);
        lastPrices[code].push_back(value);
      }
    }
  }
  EXPECT_TRUE(lastPrices.count(5));
  EXPECT_TRUE(lastPrices.count(1500));  // above 1,002: pushed because it is subscribed
  for (uint16_t field : {3, 5, 6, 7, 8, 17, 18, 19, 20, 40, 43, 67}) EXPECT_TRUE(fields.count(field)) << field;

  // After the logout the pushes stop.
  client_.Send(site_->UdpPort(), 10000, session);
  ASSERT_TRUE(qerno::test::WaitUntil([&] { return site_->CurrentSession() == 0; }, 15000));
  while (client_.Receive(100)) {
  }
  EXPECT_FALSE(client_.Receive(300));
}

// Every listed instrument trades live, the first row of a client's table among them: a
// quote table subscribes its rows on screen, and its first row is the table's first name.
TEST_F(Site19Test, LiveModeWalksTheFirstListedInstrument) {
  site_->Stop();
  Site19Options options;
  options.CodeCount = 40;
  options.ServerTime = DateTimeFromParts(2026, 12, 14, 10, 0, 0);  // a Monday, in the session
  StartSite(options);
  site_->SetLive(true, 3000);
  const Bytes table = site_->CodeTableFile();
  std::set<uint16_t> listed;
  for (size_t at = 0; at + kCodeRecordBytes <= table.size(); at += kCodeRecordBytes) {
    if (table[at] != 0) listed.insert(static_cast<uint16_t>(at / kCodeRecordBytes));
  }
  ASSERT_FALSE(listed.empty());
  const uint16_t first = *listed.begin();
  const int16_t session = static_cast<int16_t>(Login());
  client_.Send(site_->UdpPort(), 200, session, 0, 0, {first});
  bool traded = false;
  for (int batches = 0; batches < 60 && !traded;) {
    auto d = client_.Receive();
    ASSERT_TRUE(d);
    if (HeaderOf(d->bytes).command != 1) continue;
    ++batches;
    for (size_t at = 16; at + 10 <= d->bytes.size(); at += 10) {
      const uint16_t code = ReadU16(d->bytes, at + 2);
      ASSERT_TRUE(listed.count(code)) << "an item of slot " << code << ", which lists no instrument";
      traded = traded || (code == first && ReadU16(d->bytes, at + 4) == 20);
    }
  }
  EXPECT_TRUE(traded) << "no trade of slot " << first;
}

TEST_F(Site19Test, LiveModeWithNothingToWalkStaysResponsive) {
  site_->Stop();
  Site19Options options;
  options.CodeCount = 1;  // slot 0 only, which is no instrument
  options.Live = true;
  StartSite(options);
  const int16_t session = static_cast<int16_t>(Login());
  client_.Send(site_->UdpPort(), 200, session, 0, 0, {5000});
  ASSERT_TRUE(client_.Receive());  // the list's acknowledgement
  client_.Send(site_->UdpPort(), 10001, session);
  auto beat = client_.Receive();
  ASSERT_TRUE(beat);
  EXPECT_EQ(HeaderOf(beat->bytes).command, 10001);
}

TEST_F(Site19Test, MessagesTheSiteStarts) {
  EXPECT_FALSE(site_->SendForcedLogout());  // no client yet
  const uint16_t session = Login();

  ASSERT_TRUE(site_->SendNotice("系统维护通知"));
  auto notice = client_.Receive();
  ASSERT_TRUE(notice);
  EXPECT_EQ(HeaderOf(notice->bytes).command, 2001);
  EXPECT_EQ(std::string(notice->bytes.begin() + 10, notice->bytes.end()), ToGbk("系统维护通知"));

  ASSERT_TRUE(site_->SendUnregister(1));
  auto unregister = client_.Receive();
  ASSERT_TRUE(unregister);
  EXPECT_EQ(HeaderOf(unregister->bytes).command, 10010);
  EXPECT_EQ(HeaderOf(unregister->bytes).session, session);
  EXPECT_EQ(HeaderOf(unregister->bytes).value, 1);
  EXPECT_EQ(site_->CurrentSession(), 0);

  const Bytes raw = {1, 2, 3};
  ASSERT_TRUE(site_->SendRaw(raw, /*fromWrongPort=*/true));
  auto stray = client_.Receive();
  ASSERT_TRUE(stray);
  EXPECT_EQ(stray->bytes, raw);
  EXPECT_NE(stray->port, site_->UdpPort());
}

TEST_F(Site19Test, ShortClientDatagramsAreRecordedNotAnswered) {
  client_.Send(site_->UdpPort(), Bytes{0xF8, 0x2A, 0, 0});  // 11000, cut to 4 bytes
  ASSERT_TRUE(qerno::test::WaitUntil([&] { return site_->Datagrams().size() == 1; }, 15000));
  EXPECT_FALSE(site_->Datagrams()[0].request);
  EXPECT_FALSE(client_.Receive(200));
  EXPECT_EQ(site_->Logins(), 0);
}

}  // namespace
}  // namespace qerno::peers
