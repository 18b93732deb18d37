/*
 * Checks three conversions around IPv4 text: a strict validity test, text to a 32-bit number and
 * back, and host name look-up into a list of strings. The number holds the octets in network order
 * in memory, so its value as an integer depends on the byte order of the machine.
 */
#include "service20/ipv4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace qerno::service {
namespace {

// The first octet may not be 0, and the last may be neither 0 nor 255. Leading zeros pass up to
// three digits, so 01 is accepted and 0004 is not.
TEST(IsValidIPv4, Cases) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"1.0.0.1", true},         {"255.255.255.254", true}, {"192.168.0.10", true},
      {"0.1.2.3", false},        {"1.2.3.255", false},      {"1.2.3.0", false},
      {"1.2.3", false},          {"1.2.3.4.5", false},      {"1.2.3.a", false},
      {"256.1.1.1", false},      {"1.256.1.1", false},      {"", false},
      {"1..2.3", false},         {"1.2.3.", false},         {".1.2.3", false},
      {"+1.2.3.4", false},       {" 1.2.3.4", false},       {"1.2.3.4 ", false},
      {"-1.2.3.4", false},       {"01.2.3.4", true},        {"1.2.3.0004", false},
      {"99999999999999999999.1.1.1", false},              {"1.2.3.99999999999999999999", false},
      {"0x1.2.3.4", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidIPv4(c.text), c.valid) << c.text;
}

TEST(IPText, ConvertsInNetworkOrder) {
  const uint32_t address = IPTextToAddr("1.2.3.4");
  uint8_t bytes[4];
  std::memcpy(bytes, &address, 4);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[3], 4);
  EXPECT_EQ(AddrToIPText(address), "1.2.3.4");
  EXPECT_EQ(AddrToIPText(IPTextToAddr("0.0.0.0")), "0.0.0.0");
  EXPECT_EQ(AddrToIPText(IPTextToAddr("192.168.001.010")), "192.168.1.10");  // never octal
  // Text that cannot be converted gives all bits set, so callers compare with 0xFFFFFFFF and not
  // with zero, which is the result for 0.0.0.0.
  for (const char* bad : {"", "1.2.3", "1.2.3.256", "host.example", "1.2.3.4.5"}) {
    EXPECT_EQ(IPTextToAddr(bad), 0xFFFFFFFFu) << bad;
  }
}

TEST(ResolveHostAddresses, LoopbackAsTextAndAsNumber) {
  std::vector<std::string> list = {"stale"};
  ASSERT_TRUE(ResolveHostAddresses("127.0.0.1", &list, true));
  EXPECT_EQ(list, std::vector<std::string>{"127.0.0.1"});
  ASSERT_TRUE(ResolveHostAddresses("127.0.0.1", &list, false));
  // 7F 00 00 01 read as a little-endian signed integer.
  EXPECT_EQ(list, std::vector<std::string>{"16777343"});
  ASSERT_TRUE(ResolveHostAddresses("localhost", &list, true));
  // A system may map localhost to several addresses in any order, hence the search instead of a
  // comparison.
  EXPECT_NE(std::find(list.begin(), list.end(), "127.0.0.1"), list.end());

  EXPECT_FALSE(ResolveHostAddresses("localhost", nullptr, true));
  // A failed look-up leaves the caller's list as it was; a successful one replaces it, which is
  // why "stale" is gone above.
  list = {"kept"};
  EXPECT_FALSE(ResolveHostAddresses("", &list, true));
  EXPECT_EQ(list, std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace qerno::service
