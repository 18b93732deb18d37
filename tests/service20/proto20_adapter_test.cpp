/*
 * Checks an adapter that serves protocol 1.9 pages from a protocol 2.0 data centre. The fixture
 * writes the adapter's files, stands in for the data centre with hooks that record their calls,
 * and collects what the adapter sends through OnData19. Requests enter by index, are translated
 * through the old code map and reach a hook with the new market and code; answers go back out as
 * datagrams. The tests follow that path for registrations, history, prices, news and commands,
 * then for a receiver that throws and a map file that changes.
 */
#include "service20/adapter/proto20_adapter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace qerno::service {
namespace {

// The code takes the upper half and the market the lower, so the hooks below get the code back
// with id >> 16.
uint32_t Id(uint16_t market, uint16_t code) { return (static_cast<uint32_t>(code) << 16) | market; }

// 1.9 index i stands for instrument (5, 100 + i), for count instruments.
std::string OldCodes(uint16_t count) {
  std::string bytes;
  for (uint16_t i = 0; i < count; ++i) {
    char record[kOldCodeRecordBytes] = {};
    // Starting at 100 keeps indexes and codes apart, so an index passed on untranslated shows up
    // in a test.
    const uint16_t market = 5, code = static_cast<uint16_t>(100 + i);
    std::memcpy(record + 2, &market, 2);
    std::memcpy(record + 4, &code, 2);
    bytes.append(record, sizeof record);
  }
  return bytes;
}

struct Emitted {
  uint16_t kind;
  std::string bytes;
  // The command is the datagram's first two bytes; the bytes must hold at least those two.
  uint16_t Command() const {
    uint16_t command = 0;
    std::memcpy(&command, bytes.data(), 2);
    return command;
  }
};

// The hooks capture this object's address, so a Fixture must stay where it was built. The adapter
// is declared last and therefore destroyed first, while the lists that its hooks write to still
// exist.
struct Fixture {
  test::TempFolder folder;
  std::vector<std::pair<uint32_t, bool>> subscribed;
  int registrations = 0;
  int releases = 0;
  std::vector<THistoryAsk> asked, cleared, kinds;
  uint8_t historyResult = 1;
  std::string history;
  std::vector<uint32_t> registered;
  std::vector<Emitted> out;
  std::unique_ptr<TProto20Adapter> adapter;

  explicit Fixture(uint16_t codes = 12) {
    // Both files have to be there before the adapter is made, since the tests use the map and the
    // news server without any further load.
    folder.Write("OldCodeToNewCode.dat", OldCodes(codes));
    folder.Write("NetCfg.dat", "[NewsInfo]\r\nIP=10.9.8.7\r\nPort=99999\r\n");
    TDataCentreHooks hooks;
    hooks.Login = [] { return true; };
    hooks.SetSubscriberCodes = [this](uint32_t id, bool clear) { subscribed.emplace_back(id, clear); };
    hooks.SendRegistration = [this] { return ++registrations; };
    hooks.ReleaseAllCodes = [this] { ++releases; };
    hooks.RequestHistory = [this](const THistoryAsk& ask, const channel::TTcpRequest&) {
      asked.push_back(ask);
      // The member is read at the time of the call, so a test can choose the outcome after the
      // fixture is built.
      return historyResult;
    };
    hooks.ClearHistoryCache = [this](const THistoryAsk& ask) { cleared.push_back(ask); };
    hooks.RequestKind = [this](const THistoryAsk& ask, const channel::TTcpRequest&) { kinds.push_back(ask); };
    hooks.ReadHistory = [this](const THistoryAsk&, const channel::TTcpRequest&) { return history; };
    hooks.RegisteredCodes = [this] { return registered; };
    hooks.GetPrice = [](uint32_t id) -> std::optional<TPriceRecord> {
      // Code 107, index 7, is the one instrument without a price; the others report their own code
      // as the last price.
      if ((id >> 16) == 107) return std::nullopt;  // no price yet
      TPriceRecord price{};
      price.Last = static_cast<int32_t>(id >> 16);
      return price;
    };
    hooks.MarketZoneHour = [](uint16_t, uint16_t) { return 8; };
    hooks.ShownZoneHours = [] { return 8; };
    hooks.ServerTime = [] { return 46000.5; };
    hooks.CodeTableWritten = [] { return 45999.0; };
    adapter = std::make_unique<TProto20Adapter>(folder.Path(), hooks);
    adapter->OnData19 = [this](uint16_t kind, const void* data, int, size_t len) {
      // The bytes are copied because the pointer is only relied on during the call. A null pointer
      // is replaced by an empty literal, as a string must not be built from null.
      out.push_back({kind, std::string(static_cast<const char*>(data ? data : ""), len)});
    };
  }

  // A registration is a 24-byte header with command 54 in its first byte, followed by the indexes
  // as 16-bit little-endian numbers.
  void Registration(const std::vector<uint16_t>& indexes) {
    std::vector<uint8_t> packet(24, 0);
    packet[0] = 54;
    for (uint16_t index : indexes) {
      packet.push_back(static_cast<uint8_t>(index));
      packet.push_back(static_cast<uint8_t>(index >> 8));
    }
    adapter->Request(channel::kProto20CommandPacket, packet.data(), packet.size());
  }
};

TEST(Proto20AdapterTest, RegistrationsStopAtARepeatAndSkipIndexesOutsideTheMap) {
  Fixture f;
  EXPECT_EQ(f.adapter->NewsServerIP(), "10.9.8.7");
  EXPECT_EQ(f.adapter->NewsServerPort(), 8080) << "a port no socket can have falls back";
  f.Registration({40, 3, 0xFFFF, 5, 5, 6});
  // Index 40 lies outside the 12 records and 0xFFFF is skipped; 3 and 5 become codes 103 and 105.
  // The second 5 ends the list, so 6 is not reached. Only the first subscription carries true,
  // which clears the former ones.
  EXPECT_EQ(f.subscribed, (std::vector<std::pair<uint32_t, bool>>{{Id(5, 103), true}, {Id(5, 105), false}}));
  EXPECT_EQ(f.registrations, 1);
  EXPECT_EQ(f.releases, 0);
  // A list that names nothing the service knows replaces the last all the same.
  for (const std::vector<uint16_t>& list : {std::vector<uint16_t>{0xFFFF, 1}, std::vector<uint16_t>{40, 41}}) {
    f.subscribed.clear();
    f.Registration(list);
    EXPECT_TRUE(f.subscribed.empty());
  }
  EXPECT_EQ(f.releases, 2);
  // One registration from the first list and one from each of the two empty ones: a registration
  // is sent even when it names no instrument.
  EXPECT_EQ(f.registrations, 3);
}

TEST(Proto20AdapterTest, DataRequestsGoToTheDataCentreAndCachedAnswersComeBackAtOnce) {
  Fixture f;
  channel::TTcpRequest request{};
  request.Type = channel::ccDayBars;
  request.Code = 2;
  std::string bar(40, '\0');
  const uint32_t time = DateTimeToSec1900(46000.0);
  std::memcpy(bar.data(), &time, 4);
  f.history = bar + bar;
  f.historyResult = kHistoryFromCache;
  f.adapter->Request(channel::kProto20DataRequest, &request, sizeof request);
  ASSERT_EQ(f.asked.size(), 1u);
  EXPECT_EQ(f.asked[0].codeIndex, 102);
  EXPECT_EQ(f.cleared.size(), 1u) << "a request for the newest bars clears the cache first";
  ASSERT_EQ(f.out.size(), 1u);
  EXPECT_EQ(f.out[0].kind, channel::kProto19DataReply);
  // The reply is the 32-byte request followed by the two bars of 40 bytes read from the cache.
  EXPECT_EQ(f.out[0].bytes.size(), 32u + 80u);
  EXPECT_EQ(std::memcmp(f.out[0].bytes.data(), &request, 32), 0);

  // Refused: outside the map on either side; nothing is asked, and each is answered with
  // the request alone, so that the page that waits for it asks again.
  for (int32_t code : {-5, 12, 0x7FFFFFFF}) {
    request.Code = code;
    EXPECT_FALSE(f.adapter->RequestData(request)) << code;
    ASSERT_FALSE(f.out.empty());
    EXPECT_EQ(f.out.back().bytes, std::string(reinterpret_cast<const char*>(&request), sizeof request)) << code;
  }
  EXPECT_EQ(f.asked.size(), 1u);
  // The cached reply and one answer for each of the three refused requests.
  EXPECT_EQ(f.out.size(), 4u);
  f.out.clear();

  request.Type = channel::ccNewsMenu;
  request.Code = 0;
  EXPECT_TRUE(f.adapter->RequestData(request));
  // The news menu names no instrument and goes to the RequestKind hook, not to RequestHistory.
  ASSERT_EQ(f.kinds.size(), 1u);
  EXPECT_EQ(f.kinds[0].period, kPeriodNewsList);
}

// Every history request the adapter takes is answered once: with its reply, or with the
// request alone when there is none, at once or when the data centre tells of it; a request
// out with the service is answered only then.
TEST(Proto20AdapterTest, EveryHistoryRequestIsAnsweredOnceWithItsReplyOrAlone) {
  channel::TTcpRequest request{};
  request.Type = channel::ccDayBars;
  request.Code = 2;
  const std::string alone(reinterpret_cast<const char*>(&request), sizeof request);
  std::string bar(40, '\0');
  struct Case {
    const char* what;
    uint8_t result;  // of RequestHistory
    bool cached;     // the cache holds the bars
    bool answeredAtOnce;
    bool withBars;
  };
  const Case cases[] = {
      {"sent to the service", kHistorySent, true, false, false},
      {"a narrowed request sent", kHistoryNarrowed, true, false, false},
      {"from the cache", kHistoryFromCache, true, true, true},
      {"the cache holds nothing after all", kHistoryFromCache, false, true, false},
      {"not sent: not connected", 5, true, true, false},
      {"not sent: the market is not served", 255, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fixture for each case keeps the count of answers to that case alone.
    Fixture f;
    f.historyResult = c.result;
    f.history = c.cached ? bar : std::string();
    f.adapter->Request(channel::kProto20DataRequest, &request, sizeof request);
    // In the sent cases the cache does hold bars, yet nothing may go out: the answer has to wait
    // for the service.
    ASSERT_EQ(f.out.size(), c.answeredAtOnce ? 1u : 0u);
    if (!c.answeredAtOnce) {
      // The data centre tells of the reply later: nothing read is answered alone.
      f.history.clear();
      ASSERT_EQ(f.asked.size(), 1u);
      f.adapter->HistoryReply(f.asked[0], request);
      // Still exactly one answer, so the request was not answered both when it was sent and when
      // the reply was announced.
      ASSERT_EQ(f.out.size(), 1u);
    }
    EXPECT_EQ(f.out[0].kind, channel::kProto19DataReply);
    EXPECT_EQ(f.out[0].bytes.substr(0, sizeof request), alone);
    EXPECT_EQ(f.out[0].bytes.size(), sizeof request + (c.withBars ? bar.size() : 0));
  }
}

TEST(Proto20AdapterTest, PricesNewsAndServerInformationGoOutAsDatagrams) {
  Fixture f;
  // Eleven codes, 100 to 110, of which 107 has no price, leave the ten that are sent.
  for (uint16_t code = 100; code < 111; ++code) f.registered.push_back(Id(5, code));
  f.registered.push_back(Id(9, 1));  // no protocol 1.9 index
  f.adapter->AllPrices();
  ASSERT_EQ(f.out.size(), 4u);  // 10 priced instruments: 8, then 2
  EXPECT_EQ(f.out[0].Command(), 54);
  EXPECT_EQ(f.out[1].Command(), 56);
  // Each group of up to eight instruments gives two datagrams, so the third one opens the second
  // group: 20 bytes of header and two records of 107.
  EXPECT_EQ(f.out[2].bytes.size(), 20 + 2 * 107u);
  f.out.clear();

  std::vector<uint8_t> push(22, 0);
  // The lengths match the body below: "News" has 4 bytes and the address 17. They stand at 10 and
  // 12 and the time at 14, so the text begins at byte 22.
  const uint16_t titleLen = 4, urlLen = 17;
  const double when = 46000.5;
  std::memcpy(push.data() + 10, &titleLen, 2);
  std::memcpy(push.data() + 12, &urlLen, 2);
  std::memcpy(push.data() + 14, &when, 8);
  const std::string body = "Newsfile:///etc/hosts";
  push.insert(push.end(), body.begin(), body.end());
  f.adapter->NewsArrived(kQeNewsPush, push);
  push.resize(push.size() - 1);  // the counted address no longer fits
  f.adapter->NewsArrived(kQeNewsPush, push);
  // The news with the cut address produced nothing; the one datagram belongs to the complete push.
  ASSERT_EQ(f.out.size(), 1u);
  EXPECT_EQ(f.out[0].Command(), 102);
  EXPECT_EQ(f.out[0].bytes.substr(10, 3), "000");
  EXPECT_EQ(f.adapter->GetNewsURL(0), "") << "only http and https addresses are handed out";
  f.out.clear();

  std::vector<uint8_t> command(24, 0);
  // Low byte first: 0xE6 + 0x03 * 256 = 998. The value at byte 20 is expected back at byte 4 of
  // the answer.
  command[0] = 0xE6;  // 998
  command[1] = 0x03;
  command[20] = 77;
  f.adapter->Request(channel::kProto20CommandPacket, command.data(), command.size());
  ASSERT_EQ(f.out.size(), 1u);
  int32_t value = 0;
  std::memcpy(&value, f.out[0].bytes.data() + 4, 4);
  EXPECT_EQ(f.out[0].Command(), 998);
  EXPECT_EQ(value, 77);
}

TEST(Proto20AdapterTest, ReceiverFailuresAreSwallowedAndNewMapsAreTakenUp) {
  Fixture f(2);
  f.adapter->OnData19 = [](uint16_t, const void*, int, size_t) { throw std::runtime_error("receiver"); };
  // Code 101 is index 1 of the two in this map, so the tick has an index to go out under and can
  // reach the receiver that throws.
  const TRealItem tick{Id(5, 101), 10, 0, 0, 9, 1};
  EXPECT_NO_THROW(f.adapter->RealTicks(std::span<const TRealItem>(&tick, 1)));
  EXPECT_EQ(f.adapter->OldIndexOf(Id(5, 105)), -1);
  f.folder.Write("OldCodeToNewCode.dat", OldCodes(8));
  f.adapter->CodeTableFileChanged(kOldCodeMapUpdated);
  // Index 5 exists only in the new file of eight records. The lookup follows the change notice,
  // which is what makes the adapter read the file again.
  EXPECT_EQ(f.adapter->OldIndexOf(Id(5, 105)), 5);
  std::vector<uint16_t> kinds;
  f.adapter->OnData19 = [&](uint16_t kind, const void*, int, size_t) { kinds.push_back(kind); };
  f.adapter->CodeTableFileChanged(kCodeTableExUpdated);
  // A changed code table is passed on to the page as a single notice.
  EXPECT_EQ(kinds, std::vector<uint16_t>{channel::kProto19CodeTableNotice});
}

}  // namespace
}  // namespace qerno::service
