#include "service20/ui/proto20_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quotechannel/protocol/proto20_link.h"
#include "service20/market_code.h"
#include "support/temp_folder.h"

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

}  // namespace
}  // namespace qerno::service
