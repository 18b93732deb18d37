/*
 * Checks Base64Encode and Base64Decode against known pairs, by round trips and with malformed
 * text; the decoder takes input with or without padding, and the encoder pads unless told not to.
 */
#include "platform/base64.h"

#include <gtest/gtest.h>

namespace qerno::platform {
namespace {

TEST(Base64, KnownVectors) {
  // The test vectors of RFC 4648, padded and not.
  struct Case {
    std::string bytes, padded, bare;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {std::string("\xFF\xFE\x00", 3), "//4A", "//4A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.padded);
    EXPECT_EQ(Base64Encode(c.bytes, false), c.bare);
    EXPECT_EQ(Base64Decode(c.padded), c.bytes) << c.padded;
    EXPECT_EQ(Base64Decode(c.bare), c.bytes) << c.bare;
  }
}

TEST(Base64, AllByteValuesRoundTrip) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // The lengths run 256, 219, 182 and on down to 34, with remainders 1, 0 and 2 by 3, so each
  // padding form occurs.
  for (size_t n = 0; n < bytes.size(); n += 37) {
    std::string part = bytes.substr(n);
    EXPECT_EQ(Base64Decode(Base64Encode(part)), part);
    EXPECT_EQ(Base64Decode(Base64Encode(part, false)), part);
  }
}

TEST(Base64, RefusesMalformedText) {
  // Padding may be absent but not partial or surplus: Zg passes above, Zg= and Zg=== do not. The
  // URL alphabet's - and _ are refused too.
  for (const char* bad : {"Z", "Zm9vY", "Zg=", "Zg===", "Z===", "Zm9v=", "=Zm9", "Zm 9v", "Zm9v\n",
                          "Zm-v", "Zm_v", "Zg==Zg=="}) {
    EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace qerno::platform
