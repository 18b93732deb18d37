/*
 * Checks how TCP requests are stamped and encoded, and how replies are unpacked. Stamping turns a
 * builder's record into a separate wire record, filling in session, account and tag. Reply cases
 * are made with real zlib streams followed by a trailer that states the raw size, so a case can
 * make the claim and the stream disagree. The tests open no socket and build their own input.
 */
#include "quotechannel/protocol/tcp_request.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace qerno::channel {
namespace {

// Longer text is cut at eight bytes and shorter text is padded with zeros. A full eight-byte
// password has no terminator.
std::array<char, 8> Password(std::string_view text) {
  std::array<char, 8> password{};
  std::memcpy(password.data(), text.data(), std::min<size_t>(text.size(), 8));
  return password;
}

// The explicit length keeps zeros inside the tag, so comparisons cover all eight bytes.
std::string TagOf(const TTcpRequest& request) { return std::string(request.Tag, 8); }

// The buffer starts at zlib's worst-case size. compress() then sets size to the bytes really used,
// and the resize drops the unused tail that would otherwise sit between stream and trailer.
std::string Deflate(std::string_view raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                     static_cast<uLong>(raw.size())),
            Z_OK);
  out.resize(size);
  return out;
}

// The magic is copied without a terminator, and whatever is not set stays zero. Passing another
// magic yields a tail that must be taken as plain data.
std::string Trailer(uint32_t rawSize, std::string_view magic = "ZLIB") {
  TZlibTrailer trailer{};
  std::memcpy(trailer.Magic, magic.data(), std::min<size_t>(magic.size(), 4));
  trailer.RawSize = rawSize;
  return std::string(reinterpret_cast<const char*>(&trailer), sizeof trailer);
}

// rawSize is separate from raw so that a case can claim more or less than the stream holds.
std::string Packed(std::string_view raw, uint32_t rawSize) { return Deflate(raw) + Trailer(rawSize); }

// Each letter depends on its index alone, so a shorter sample is a prefix of a longer one. The
// tests rely on this when output is cut at the claimed size.
std::string Sample(size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + (i * 7) % 26));
  return text;
}

TEST(TcpRequestTest, StampWritesPasswordAndZlibUnlessCompositeLeg) {
  struct Case {
    const char* name;
    std::string builtTag;
    std::string password;
    std::string wireTag;
  };
  // Only the first four password bytes travel, followed by the marker: "abcdefgh" becomes
  // "abcdZLIB", and "ab" is padded with two zeros. A leg tag set by the builder goes out
  // unchanged.
  const Case cases[] = {
      {"eight characters", std::string(8, '\0'), "abcdefgh", std::string("abcdZLIB", 8)},
      {"two characters", std::string(8, '\0'), "ab", std::string("ab\0\0ZLIB", 8)},
      {"leg tag kept", std::string("TLB0815 ", 8), "abcdefgh", std::string("TLB0815 ", 8)},
      // The leg decision is the builder's: a password that begins with "TL" is a password.
      {"password like a tag", std::string(8, '\0'), "TLA0812x", std::string("TLA0ZLIB", 8)},
  };
  for (const Case& c : cases) {
    TTcpRequest built = MakeTcpRequest(ccDayBars, 5);
    std::memcpy(built.Tag, c.builtTag.data(), 8);
    // An ordinary account value for this type, so stamping must replace it with 4242.
    built.Account = 17;
    TTcpRequest wire = StampTcpRequest(built, TSendPath::kThread, 3, 4242, Password(c.password));
    EXPECT_EQ(TagOf(wire), c.wireTag) << c.name;
    EXPECT_EQ(wire.Account, 4242) << c.name;
    EXPECT_EQ(wire.Code, 5) << c.name;
  }
}

TEST(TcpRequestTest, AccountMarkersKeptPerPath) {
  struct Case {
    int16_t type;
    int32_t account;
    bool keptSync;
    bool keptThread;
  };
  // The thread path keeps more values than the synchronous one. Comparison data with 1 keeps it
  // only on the thread path, while 2 is replaced on both. For day bars even 60606060 is replaced,
  // so the type counts as well as the value.
  const Case cases[] = {
      {ccTradeData, kTradeDataMarker, true, true},   {ccTickFile, kTickKindMarker, true, true},
      {ccComparisonData, 1, false, true},            {ccTradeData, 3, false, true},
      {ccComparisonData, 2, false, false},           {ccPriceStats, 1234, false, true},
      {ccDayBars, 60606060, false, false},           {ccDayBars, 0, false, false},
  };
  for (const Case& c : cases) {
    TTcpRequest built = MakeTcpRequest(c.type, 1);
    built.Account = c.account;
    TTcpRequest sync = StampTcpRequest(built, TSendPath::kSynchronous, 1, 77, Password("pw"));
    TTcpRequest thread = StampTcpRequest(built, TSendPath::kThread, 1, 77, Password("pw"));
    EXPECT_EQ(sync.Account, c.keptSync ? c.account : 77) << c.type << " " << c.account;
    EXPECT_EQ(thread.Account, c.keptThread ? c.account : 77) << c.type << " " << c.account;
  }
}

TEST(TcpRequestTest, SessionIsLowSixteenBitsAndBuilderRecordUntouched) {
  TTcpRequest built = MakeTcpRequest(ccDayBars, 9);
  TTcpRequest copy = built;
  // 65536 + 17 loses its upper bits and leaves 17.
  TTcpRequest wire = StampTcpRequest(built, TSendPath::kThread, 65536 + 17, 1, Password("x"));
  EXPECT_EQ(wire.Session, 17);
  wire = StampTcpRequest(built, TSendPath::kThread, 65535, 1, Password("x"));
  // Read unsigned, because the same sixteen set bits in a signed field would be -1.
  EXPECT_EQ(static_cast<uint16_t>(wire.Session), 65535);
  EXPECT_TRUE(built == copy);
}

TEST(TcpRequestTest, CompositeLegTags) {
  auto tag = CompositeLegTag('B', 815);
  ASSERT_TRUE(tag);
  // The index is padded to four digits, so 815 becomes "0815", and a space fills the eighth byte.
  EXPECT_EQ(std::string(tag->data(), 8), "TLB0815 ");
  TTcpRequest request = MakeTcpRequest(ccMinuteTradeData, 3);
  SetCompositeLegTag(request, 'A', 812);
  auto leg = ParseCompositeLegTag(request);
  ASSERT_TRUE(leg);
  EXPECT_EQ(leg->Leg, 'A');
  EXPECT_EQ(leg->CompositeIndex, 812);
  EXPECT_FALSE(CompositeLegTag('C', 812));
  // 10000 would need a fifth digit, which the tag has no room for.
  EXPECT_FALSE(CompositeLegTag('A', 10000));
  EXPECT_FALSE(CompositeLegTag('A', -1));
  // A letter among the digits makes the tag unreadable as a leg.
  std::memcpy(request.Tag, "TLA08x2 ", 8);
  EXPECT_FALSE(ParseCompositeLegTag(request));
}

TEST(TcpRequestTest, WireEncodings) {
  TTcpRequest request = MakeTcpRequest(ccQuoteListRequest, 0);
  request.RangeEnd = 0x01020304;
  auto bytes = EncodeTcpRequest(request);
  EXPECT_EQ(bytes[0], 52);
  // Record fields travel low byte first: RangeEnd fills offsets 28 to 31, starting with 0x04.
  EXPECT_EQ(bytes[28], 0x04);
  EXPECT_EQ(bytes[31], 0x01);
  auto decoded = DecodeTcpRequest(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(*decoded == request);
  // With 31 bytes the last byte of RangeEnd is cut off, so decoding must fail.
  EXPECT_FALSE(DecodeTcpRequest(std::span<const uint8_t>(bytes.data(), 31)));

  // Unlike the record, code lists and the length prefix travel high byte first: 256 is 00 00 01
  // 00.
  const int32_t codes[] = {1, 256, -1};
  EXPECT_EQ(EncodeCodeList(codes), std::string("\0\0\0\1\0\0\1\0\xFF\xFF\xFF\xFF", 12));
  const uint8_t prefix[4] = {0, 0, 1, 0};
  EXPECT_EQ(DecodeLengthPrefix(prefix), 256u);
}

TEST(TcpRequestTest, DecodeReplyByLengthAndTrailer) {
  const std::string raw = Sample(5000);
  struct Case {
    const char* name;
    std::string reply;
    bool ok;
    std::string result;
  };
  // As long as a trailer alone, so no stream can come before it; the reply passes through although
  // it starts with the magic.
  const std::string twelve = "ZLIB" + std::string("\1\2\3\4\5\6\7\x8", 8);
  const std::string plain = Sample(40);
  // RawSize is both a limit and a promise. A 5000-byte stream claimed as 1000 is cut there, but
  // claimed as 5001 it fails for the one missing byte. A tail whose magic does not match exactly
  // stays in the reply as data.
  const Case cases[] = {
      {"twelve bytes are never inflated", twelve, true, twelve},
      {"plain reply", plain, true, plain},
      {"packed reply", Packed(raw, 5000), true, raw},
      {"more data than RawSize", Packed(raw, 1000), true, raw.substr(0, 1000)},
      {"RawSize 0 is an empty reply", Packed(raw, 0), true, ""},
      {"thirteen bytes, broken stream", std::string("x") + Trailer(10), false, ""},
      {"stream shorter than RawSize", Packed(raw, 5001), false, ""},
      {"stream cut short", Deflate(raw).substr(0, 20) + Trailer(5000), false, ""},
      {"garbage before the trailer", Sample(100) + Trailer(50), false, ""},
      {"magic with a zero inside is no trailer", plain + Trailer(8, std::string("ZL\0B", 4)),
       true, plain + Trailer(8, std::string("ZL\0B", 4))},
      {"lower-case magic is no trailer", plain + Trailer(8, "zlib"), true, plain + Trailer(8, "zlib")},
  };
  for (const Case& c : cases) {
    // Decoding replaces the string in place, so it works on a copy. After a failure the content is
    // left unchecked.
    std::string reply = c.reply;
    EXPECT_EQ(DecodeTcpReply(reply), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(reply, c.result) << c.name;
    }
  }
}

TEST(TcpRequestTest, UnpackStatusesAndCap) {
  const std::string raw = Sample(3000);
  // Old content shows that the output is replaced, not appended to.
  std::string out = "stale";
  EXPECT_EQ(UnpackZlibReply(Packed(raw, 3000), out), TUnpackStatus::kInflated);
  EXPECT_EQ(out, raw);
  EXPECT_EQ(UnpackZlibReply("short", out), TUnpackStatus::kCopied);
  EXPECT_EQ(out, "short");
  // A trailer claiming more than the cap fails before any buffer is made.
  EXPECT_EQ(UnpackZlibReply(Packed(raw, 0xFFFFFFF0u), out), TUnpackStatus::kTooLarge);
  EXPECT_TRUE(out.empty());
  // The third argument lowers the cap to one byte below the true size.
  EXPECT_EQ(UnpackZlibReply(Packed(raw, 3000), out, 2999), TUnpackStatus::kTooLarge);
  EXPECT_EQ(UnpackZlibReply(Packed(raw, 3001), out), TUnpackStatus::kCorrupt);
  EXPECT_TRUE(out.empty());
}

// What a reply claims it inflates to is only believed as far as its stream bears out: a
// tiny reply claiming the cap must not cost the cap in memory before it fails.
TEST(TcpRequestTest, OutputGrowsWithTheStreamNotWithTheClaim) {
  struct Case {
    const char* what;
    std::string reply;
    TUnpackStatus status;
    size_t size;
  } cases[] = {
      {"23 bytes claiming the cap", Packed("hello world", kMaxReplyBytes), TUnpackStatus::kCorrupt, 0},
      {"a long run claiming the cap", Packed(std::string(1 << 20, 'x'), kMaxReplyBytes), TUnpackStatus::kCorrupt, 0},
      {"a long run told truly", Packed(std::string(3 << 20, 'x'), 3 << 20), TUnpackStatus::kInflated, 3 << 20},
  };
  // For the two false claims the size is 0, so the bound is 8 MiB. The honest 3 MiB reply gets the
  // same bound, since twice its size is only 6 MiB.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_EQ(UnpackZlibReply(c.reply, out), c.status);
    EXPECT_EQ(out.size(), c.size);
    // What the stream can hold, with room for growing by doubling: never the claimed cap.
    EXPECT_LE(out.capacity(), std::max<size_t>(8 << 20, 2 * c.size));
  }
  // Anything the stream holds past what the trailer says is still not read.
  std::string out;
  EXPECT_EQ(UnpackZlibReply(Packed(Sample(100'000), 70'000), out), TUnpackStatus::kInflated);
  EXPECT_EQ(out, Sample(70'000));
}

}  // namespace
}  // namespace qerno::channel
