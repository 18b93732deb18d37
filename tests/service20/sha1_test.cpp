/*
 * Checks a SHA-1 whose result differs from the standard form only in byte order: the bytes of each
 * 32-bit word are reversed. Digests are compared as hex text against fixed strings, and one hash
 * object is reused for several messages to show that no state carries over.
 */
#include "service20/sha1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace qerno::service {
namespace {

std::string Hex(const TSha1Digest& digest) {
  std::string text;
  char byte[3];
  for (uint8_t b : digest) {
    std::snprintf(byte, sizeof byte, "%02x", b);
    text += byte;
  }
  return text;
}

// Standard digests with each of the five words written little-endian.
struct Vector {
  std::string text;
  const char* digest;
};

TEST(Sha1, MatchesStandardVectorsInServiceWordOrder) {
  // Padding adds one marker byte and eight length bytes: 55 + 9 = 64 fills one block, 56 spills
  // into a second. For abc the standard first word a9993e36 becomes 363e99a9.
  const Vector vectors[] = {
      {"", "eea339da0d4b6b5eefbf5532901860950907d8af"},
      {"abc", "363e99a96a81064771253eba6cc250789dd8d09c"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "443e98846ed23b1ca14aaebae52951f9f17046e5"},
      // Around the padding boundary: 56 and 64 bytes need an extra block.
      {std::string(55, 'x'), "ba34f7ce4724a0815aeb099eaeddb675f1abe662"},
      {std::string(56, 'x'), "360513905299257c83afe7f4d580f4235b33819f"},
      {std::string(64, 'x'), "eea32fbb549ffb7ad0b5dfc61f4bf12163c140fe"},
      // Embedded NUL and bytes above 0x7F are hashed as they are.
      {std::string("a\0b", 3), "2dec3d4a2845821f2dc455083942eeb0b8fd17f9"},
      {std::string("\xff\x80\x00\xfe", 4), "15abaeb6a8452f67495335baebc81df5289d0850"},
  };
  TSecHash hash;
  for (const Vector& v : vectors) {
    TSha1Digest digest{};
    hash.HashString(v.text, digest);
    EXPECT_EQ(Hex(digest), v.digest) << "length " << v.text.size();
  }
}

TEST(Sha1, EachHashStartsFromAFreshState) {
  TSecHash hash;
  TSha1Digest first{}, other{}, again{};
  hash.HashString("abc", first);
  hash.HashString(std::string(100, 'q'), other);
  hash.HashString("abc", again);
  EXPECT_EQ(first, again);
  // Guards against a hash that writes nothing: all three digests would then stay zero and the
  // comparison above would still hold.
  EXPECT_NE(first, other);
}

TEST(Sha1, MillionBytes) {
  TSecHash hash;
  TSha1Digest digest{};
  // The message is exactly 15625 blocks of 64 bytes, so the padding gets a block of its own.
  hash.HashString(std::string(1000000, 'a'), digest);
  EXPECT_EQ(Hex(digest), "3c97aa34a4dac4d42beb1ef63127addb6f013465");
}

}  // namespace
}  // namespace qerno::service
