#include "service20/ui/proto20_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "quotechannel/protocol/proto20_link.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trading_day.h"
#include "service20/market_code.h"
#include "service20/market_times.h"
#include "service20/price_tables.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"

namespace qerno::service {
namespace {

constexpr uint16_t kMarket = 6;
constexpr uint16_t kCodes = 90;

// A program folder whose code table holds one market of kCodes instruments, each reachable
// from the protocol 1.9 index equal to its code index.
void WriteProgramFolder(const test::TempFolder& folder) {
  TCodeHandler codes(folder.Path() / kCodeTableFileName);
  TMarketRecord57 market{};
  market.Market = kMarket;
  market.CodeCount = kCodes;
  std::vector<TCodeRecord42> records(kCodes);
  std::string oldCodes;
  for (uint16_t i = 0; i < kCodes; ++i) {
    records[i].Market = kMarket;
    records[i].CodeIndex = i;
    const std::string code = "C" + std::to_string(i);
    std::memcpy(records[i].Code, code.data(), code.size());
    std::memcpy(records[i].Name, code.data(), code.size());
    char old[10] = {};
    std::memcpy(old + 2, &kMarket, 2);
    std::memcpy(old + 4, &i, 2);
    oldCodes.append(old, sizeof old);
  }
  codes.SetMarketCodes(market, records);
  codes.SaveToFile(1);
  folder.Write("OldCodeToNewCode.dat", oldCodes);
  folder.Write("NetCFG.Dat", "[Mars]\r\nViewLists=0006\r\n");
}

// The main window's registration of protocol 1.9 indexes (command 54).
std::vector<uint8_t> Registration(const std::vector<uint16_t>& indexes) {
  std::vector<uint8_t> packet(24, 0);
  packet[0] = 54;
  for (uint16_t index : indexes) {
    packet.push_back(static_cast<uint8_t>(index));
    packet.push_back(static_cast<uint8_t>(index >> 8));
  }
  return packet;
}

TEST(Proto20ClientTest, ARegistrationBeyondTheServicesLimitIsShownToTheUser) {
  test::TempFolder folder;
  WriteProgramFolder(folder);
  TProto20Client client(folder.Path());
  std::vector<std::string> shown;
  client.OnStatusText = [&](const std::string& text) { shown.push_back(text); };

  // The price tables are sized as the login window sizes them; another subscriber holds
  // the 80 instruments the service serves.
  client.Side().prices->ResizeMarket(-1);
  const int other = 0;
  for (uint16_t i = 1; i <= 80; ++i) {
    client.Center().Registrations().SetSubscriberCodes(MakeCodeId(kMarket, i), {&other, "其他"}, false);
  }
  ASSERT_EQ(client.Center().Registrations().RegisteredIds().size(), 80u);
  const std::vector<uint8_t> packet = Registration({0});
  client.Request(channel::kProto20CommandPacket, packet.data(), packet.size());

  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("当前品种个数已经超过限制[一],无法设置品种[", 0), 0u) << shown[0];
  EXPECT_NE(shown[0].find("C0"), std::string::npos) << shown[0];
  // The registrations stay as they were.
  EXPECT_EQ(client.Center().Registrations().RegisteredIds().size(), 80u);
  EXPECT_TRUE(client.Center().Registrations().SubscriberCodes(&client).empty());
}

// A stream of notifications faster than their handling gets the GUI thread's turns one
// at a time: a turn takes the queue for its budget and the next waits behind what the event
// loop held meanwhile. Were each notification a turn of its own, all of them would run
// before anything posted after them.
TEST(Proto20ClientTest, AFloodOfNotificationsLeavesTheEventLoopItsTurns) {
  test::TempFolder folder;
  WriteProgramFolder(folder);
  TProto20Client client(folder.Path());
  // Each notification costs the GUI thread a millisecond of work.
  struct Slow : IQDataSubscriber {
    int handled = 0;
    void DataArrive(TRequesterId, const TQDataEvent& event) override {
      if (event.code != qeLinkStatus) return;
      ++handled;
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
      while (std::chrono::steady_clock::now() < until) {
      }
    }
  } slow;
  client.Center().SetMainForm(&slow);
  constexpr int kNotifications = 100;
  for (int i = 0; i < kNotifications; ++i) client.Center().PostNotification(cnLinkError, 1);
  int handledFirst = -1;
  QMetaObject::invokeMethod(qApp, [&] { handledFirst = slow.handled; }, Qt::QueuedConnection);
  ASSERT_TRUE(test::WaitEvents([&] { return slow.handled == kNotifications; }, 60'000));
  EXPECT_GE(handledFirst, 1);
  EXPECT_LT(handledFirst, kNotifications);
  client.Center().SetMainForm(nullptr);
}

// The price records a service pushes as it trades rebuild the whole quote list, which the
// main window applies and repaints every page for: the first push of a burst at once, the
// rest of the burst in one list after the interval.
TEST(Proto20ClientTest, PushedPriceRecordsMakeOneQuoteListABurst) {
  test::TempFolder folder;
  WriteProgramFolder(folder);
  TProto20Client client(folder.Path());
  client.Side().prices->ResizeMarket(-1);
  const std::vector<uint8_t> packet = Registration({3});
  client.Request(channel::kProto20CommandPacket, packet.data(), packet.size());
  int lists = 0;
  client.OnData19 = [&](uint16_t kind, const void* data, int, size_t len) {
    uint16_t command = 0;
    if (kind == channel::kProto19Datagram && len >= 2) std::memcpy(&command, data, 2);
    if (command == 54) ++lists;
  };
  const auto push = [&](int32_t last) {
    TPriceRecord record{};
    record.Market = kMarket;
    record.CodeIndex = 3;
    record.Last = last;
    client.Session().QueueRealItem(1, std::span(reinterpret_cast<const uint8_t*>(&record), sizeof record));
    client.Center().ProcessNotifications();
  };
  push(100);
  EXPECT_EQ(lists, 1);
  for (int i = 1; i <= 20; ++i) push(100 + i);
  EXPECT_EQ(lists, 1);
  ASSERT_TRUE(test::WaitEvents([&] { return lists >= 2; }, 30'000));
  EXPECT_EQ(lists, 2);
}

// A registration is answered with the whole records of its instruments, which the main
// window takes as the refresh of its quote list (command 54) and depth list (56), also when
// it names what the service holds already: nothing goes to a server then, nor comes back,
// and the main window would register a quiet instrument again at every turn of its timer.
// While the session has no server to send it to, nothing is answered and it asks again.
TEST(Proto20ClientTest, ARegistrationIsAnsweredWithTheWholeRecordsOfItsInstruments) {
  test::TempFolder folder;
  WriteProgramFolder(folder);
  TProto20Client client(folder.Path());
  client.Side().prices->ResizeMarket(-1);
  std::vector<uint16_t> quotes;  // the 1.9 indexes of the quote records
  int depthLists = 0;
  client.OnData19 = [&](uint16_t kind, const void* data, int, size_t len) {
    constexpr size_t kHeader = 20;
    if (kind != channel::kProto19Datagram || len < kHeader) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint16_t command = 0;
    std::memcpy(&command, bytes, 2);
    if (command == 56) ++depthLists;
    if (command != 54) return;
    for (size_t at = kHeader; at + sizeof(channel::TQuoteRecord) <= len; at += sizeof(channel::TQuoteRecord)) {
      uint16_t index = 0;
      std::memcpy(&index, bytes + at, 2);
      quotes.push_back(index);
    }
  };
  const std::vector<uint8_t> packet = Registration({3, 5});

  client.Request(channel::kProto20CommandPacket, packet.data(), packet.size());
  EXPECT_TRUE(quotes.empty()) << "answered while the session has no quote server";
  EXPECT_EQ(depthLists, 0);

  client.Session().SetOffline(true);
  for (int round = 0; round < 2; ++round) {
    quotes.clear();
    depthLists = 0;
    client.Request(channel::kProto20CommandPacket, packet.data(), packet.size());
    EXPECT_EQ(quotes, (std::vector<uint16_t>{3, 5})) << "round " << round;
    EXPECT_EQ(depthLists, 1) << "round " << round;
  }
}

// The main window's trading days on the 2.0 service skip the holidays its trading times
// list: on New Year's Day, listed for the market, the day is still the year's last for a
// day instrument and for a night one too (no night trades on the evening before a holiday),
// and 前一日 of the Monday after is the year's last. Once the client is gone, every weekday
// trades again (as under 1.9).
TEST(Proto20ClientTest, TheMainWindowsTradingDaysSkipTheHolidaysTheServiceLists) {
  test::TempFolder folder;
  WriteProgramFolder(folder);
  TMarTimesItem item{};
  item.Market = kMarket;
  item.Key = kWholeMarketKey;
  item.Sessions[0] = {9 * 60, 15 * 60};
  item.Sessions[1] = {21 * 60, 23 * 60};
  item.ZoneHour = kExchangeZoneHour;
  item.ExceptionDayCount = 1;
  const uint32_t holiday = DateTimeToSec1900(platform::EncodeDate(2027, 1, 1));
  std::string image(6, '\0');
  image[0] = 1;
  image.append(reinterpret_cast<const char*>(&item), sizeof item);
  image.append(reinterpret_cast<const char*>(&holiday), sizeof holiday);
  folder.Write("MarTimes.dat", image);

  // The 1.9 code table: index 3 trades at night (09:00 to 23:00, a break from 15:00 to
  // 21:00), index 4 only by day (09:30 to 15:00).
  const channel::TCodeEntry saved3 = channel::CodeTable[3], saved4 = channel::CodeTable[4];
  channel::CodeTable[3].OpenMinute = 240;
  channel::CodeTable[3].BreakStartMinute = 600;
  channel::CodeTable[3].BreakEndMinute = 960;
  channel::CodeTable[3].CloseMinute = 1080;
  channel::CodeTable[4].OpenMinute = 270;
  channel::CodeTable[4].BreakStartMinute = 0;
  channel::CodeTable[4].BreakEndMinute = 0;
  channel::CodeTable[4].CloseMinute = 600;
  channel::SetServerClock(platform::EncodeDate(2027, 1, 1) + platform::EncodeTime(10, 0, 0, 0));
  {
    TProto20Client client(folder.Path());
    EXPECT_EQ(channel::TradingDayOfCode(3), 20261231);
    EXPECT_EQ(channel::TradingDayOfCode(4), 20261231);
    EXPECT_EQ(channel::PreviousTradingDayOf(4, 20270104), 20261231);
    EXPECT_EQ(channel::NextTradingDayOf(4, 20261231), 20270104);
  }
  EXPECT_EQ(channel::TradingDayOfCode(4), 20270101);
  channel::ResetServerClock();
  channel::CodeTable[3] = saved3;
  channel::CodeTable[4] = saved4;
}

}  // namespace
}  // namespace qerno::service
