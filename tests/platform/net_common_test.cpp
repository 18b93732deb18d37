#include "platform/net_common.h"

#include <gtest/gtest.h>

namespace qerno::platform {
namespace {

TEST(NetCommonTest, ParsesOnlyWholeDottedQuads) {
  struct Case {
    const char* text;
    std::optional<uint32_t> address;
  } cases[] = {
      {"127.0.0.1", 0x7F000001u},
      {"0.0.0.0", 0u},
      {"255.255.255.255", 0xFFFFFFFFu},
      {"192.0.2.010", 0xC000020Au},  // leading zeros are decimal, never octal
      {"256.0.0.1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1.2.3.4:1324", std::nullopt},
      {" 1.2.3.4", std::nullopt},
      {"1.2.3.4 ", std::nullopt},
      {"1..3.4", std::nullopt},
      {"1.2.3.0004", std::nullopt},
      {"-1.2.3.4", std::nullopt},
      {"a.b.c.d", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIpv4(c.text), c.address) << c.text;
  EXPECT_EQ(Ipv4ToText(0xC000020Au), "192.0.2.10");
  EXPECT_EQ(ParseIpv4(Ipv4ToText(0x01FF7F80u)), 0x01FF7F80u);
}

TEST(NetCommonTest, PortsAreDecimal1To65535) {
  struct Case {
    const char* text;
    std::optional<uint16_t> port;
  } cases[] = {
      {"1324", 1324}, {"1", 1},           {"65535", 65535},       {"0", std::nullopt},
      {"65536", std::nullopt}, {"", std::nullopt}, {"-1", std::nullopt}, {"+80", std::nullopt},
      {" 80", std::nullopt},   {"80a", std::nullopt}, {"999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParsePort(c.text), c.port) << c.text;
}

TEST(NetCommonTest, ResolvesDottedTextAndNames) {
  EXPECT_EQ(ResolveIpv4("10.0.0.1"), 0x0A000001u);
  EXPECT_EQ(ResolveIpv4("localhost"), kIpv4Loopback);
  EXPECT_EQ(ResolveIpv4("no-such-host.invalid"), std::nullopt);
  EXPECT_EQ(ResolveIpv4(""), std::nullopt);
  EXPECT_EQ(ResolveIpv4(std::string(300, 'a')), std::nullopt);
}

}  // namespace
}  // namespace qerno::platform
