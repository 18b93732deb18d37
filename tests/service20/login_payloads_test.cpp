/*
 * Checks the byte layouts of the login messages in both directions. The decoders get raw payloads
 * and return an empty optional if the length disagrees with the fixed part or with a count inside;
 * the encoders build requests at exact offsets and refuse texts that do not fit their fields.
 * Numbers in binary fields are stored low byte first. Most payloads here start with their message
 * number, while the notice decoder expects the bytes after it.
 */
#include "service20/login_payloads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qerno::service {
namespace {

// Lets the tests write plain integers without casts. Values should lie in 0 to 255, as the cast
// keeps the low byte without complaint.
std::vector<uint8_t> B(std::initializer_list<int> bytes) {
  std::vector<uint8_t> out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// Fills up with zeros, but also cuts the data if size is smaller than what is there.
std::vector<uint8_t> Pad(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

// Every payload that is shorter than its fixed part or than its own counts say is refused
// before anything is read from it: the transport hands up frames down to one byte.
TEST(LoginPayloadsTest, ShortOrDisagreeingPayloadsAreRefused) {
  using Decoder = bool (*)(std::span<const uint8_t>);
  // The decoders return different types. These wrappers reduce them to yes or no, and as they
  // capture nothing they convert to one plain function pointer type for the table.
  const Decoder reply = [](std::span<const uint8_t> p) { return DecodeLoginReply(p).has_value(); };
  const Decoder list = [](std::span<const uint8_t> p) { return DecodeServerList(p).has_value(); };
  const Decoder view = [](std::span<const uint8_t> p) { return DecodeMarketView(p).has_value(); };
  const Decoder file = [](std::span<const uint8_t> p) { return DecodeDataFile(p).has_value(); };
  const Decoder side = [](std::span<const uint8_t> p) { return DecodeSideReply(p).has_value(); };
  struct Case {
    const char* what;
    Decoder decode;
    std::vector<uint8_t> payload;
  };
  // The sizes follow from the layouts. A server list is 3 bytes plus 47 per entry, so two entries
  // need 97 bytes and 50 are refused. A market view is 3 bytes plus 2 per market, so three markets
  // need 9 bytes and 7 are refused. A data file needs at least one byte after its 11 fixed ones.
  const std::vector<Case> cases = {
      {"login reply of 1 byte", reply, B({200})},
      {"accepting reply without its token", reply, B({200, 0, 1, 2, 3})},
      {"server list without its count", list, B({201, 1})},
      {"server list claiming 2 entries with 1", list, Pad(B({201, 2, 0}), 3 + 47)},
      {"server list one byte short", list, Pad(B({201, 1, 0}), 3 + 46)},
      {"server list claiming 65535 entries", list, B({201, 0xFF, 0xFF, 1, 2})},
      {"market view claiming 3 markets with 2", view, B({203, 3, 0, 5, 0, 6, 0})},
      {"empty market view", view, B({203, 0, 0})},
      {"market view without its count", view, B({203})},
      {"data file with no archive byte", file, Pad(B({128}), 11)},
      {"data file of 2 bytes", file, B({128, 0})},
      {"side reply of 5 bytes", side, B({0x66, 0, 0, 0, 0})},
      {"side reply one byte short", side, Pad({}, 12)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.decode(c.payload)) << c.what;
  }
}

TEST(LoginPayloadsTest, NoticesNeedTheirFixedPartAndAKnownAudience) {
  // The fixed part is 41 bytes, so 40 are too few. The next payload is long enough and fails on
  // audience 3 alone.
  EXPECT_FALSE(DecodeNotice(Pad({}, 40)));
  EXPECT_FALSE(DecodeNotice(Pad(B({3}), 41)));
  // The encoder puts the message number in front; the decoder does not expect it, hence the
  // subspan that skips one byte.
  const auto zipped = EncodeNotice(1, "grp", "usr", true, 10, B({'P', 'K'}));
  const auto n = DecodeNotice(std::span<const uint8_t>(zipped).subspan(1));
  ASSERT_TRUE(n);
  EXPECT_EQ(n->audience, 1);
  EXPECT_EQ(n->group, "grp");
  EXPECT_EQ(n->user, "usr");
  EXPECT_TRUE(n->zipped);
  EXPECT_EQ(n->noticeId, 10);
  EXPECT_EQ(std::vector<uint8_t>(n->archive.begin(), n->archive.end()), B({'P', 'K'}));
  // A notice without the zipped flag carries no text, whatever follows.
  const auto plain = EncodeNotice(0, "", "", false, 1, B({1, 2, 3}));
  EXPECT_TRUE(DecodeNotice(std::span<const uint8_t>(plain).subspan(1))->archive.empty());
}

TEST(LoginPayloadsTest, RepliesAtTheirExactLengthsAreRead) {
  EXPECT_EQ(DecodeLoginReply(B({200, 7}))->result, 7);  // a refusal needs no token
  const auto accepted = DecodeLoginReply(B({200, 0, 0x78, 0x56, 0x34, 0x12}));
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->token, 0x12345678u);

  // An empty server list is valid, unlike an empty market view.
  EXPECT_TRUE(DecodeServerList(B({201, 0, 0}))->empty());
  // One entry of 47 bytes: the name starts at 0, the news flag is at 40, the address at 41 to 44
  // and the port at 45 and 46. Bytes 1D 1E read low byte first give port 0x1E1D.
  std::vector<uint8_t> list = Pad(B({201, 1, 0}), 3 + 47);
  for (int i = 0; i < 39; ++i) list[3 + i] = 'n';  // a name filling its field, no NUL
  list[3 + 40] = 1;
  list[3 + 41] = 127;
  list[3 + 44] = 1;
  list[3 + 45] = 0x1D;
  list[3 + 46] = 0x1E;
  const auto entries = DecodeServerList(list);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, std::string(38, 'n'));  // room kept for the record's NUL
  EXPECT_EQ((*entries)[0].newsFlag, 1);
  EXPECT_EQ((*entries)[0].ip, 0x0100007Fu);
  EXPECT_EQ((*entries)[0].port, 0x1E1D);

  EXPECT_EQ(*DecodeMarketView(B({203, 2, 0, 5, 0, 0x32, 0})), (std::vector<uint16_t>{5, 50}));

  // The kind is at offset 5, the version at 7 to 10 and the archive from 11 on.
  const auto file = DecodeDataFile(B({128, 9, 9, 9, 9, 0x20, 0, 4, 3, 2, 1, 'Z'}));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->kind, 0x20);
  EXPECT_EQ(file->version, 0x01020304u);
  EXPECT_EQ(file->archive.size(), 1u);

  // Exactly 13 bytes, with the market at offset 5 and the version at 9. Here an empty archive is
  // accepted, whereas a data file without one is refused.
  const auto side = DecodeSideReply(B({0x66, 0, 0, 0, 0, 50, 0, 0, 0, 1, 0, 0, 0}));
  ASSERT_TRUE(side);
  EXPECT_EQ(side->market, 50);
  EXPECT_EQ(side->version, 1u);
  EXPECT_TRUE(side->archive.empty());
}

TEST(LoginPayloadsTest, LoginRequestLayout) {
  TLoginRequestFields f;
  f.user = "trader";
  f.password = "pw";
  f.group = "g1";
  f.clientId = 0xA1B2C3D4;
  f.markets = {5, 0x32};
  f.versions = {{rfMarTimes, 7}, {0x20, 0x01020304}};
  const auto bytes = EncodeLoginRequest(f);
  ASSERT_TRUE(bytes);
  // 69 fixed bytes, 2 per market and 12 per version entry: 69 + 4 + 24 = 97.
  ASSERT_EQ(bytes->size(), 69u + 2 * 2 + 12 * 2);
  const auto& b = *bytes;
  EXPECT_EQ(b[0], 200);
  EXPECT_EQ(b[5], 2);
  // Reading the texts as C strings also proves that a NUL ends each of them inside its field. The
  // user field spans 7 to 27, the password 28 to 48 and the group 53 to 68.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[7])), "trader");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[28])), "pw");
  EXPECT_EQ(b[49], 0xD4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[53])), "g1");
  // The markets start at 69 with two bytes each, so 71 is the low byte of the second.
  EXPECT_EQ(b[71], 0x32);
  // The second version entry: FFFF FFFF kind 1 0 version.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 85, b.end()),
            B({0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0, 1, 0, 4, 3, 2, 1}));
  const auto back = DecodeLoginRequest(b);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->user, "trader");
  EXPECT_EQ(back->markets, f.markets);
  ASSERT_EQ(back->versions.size(), 2u);
  EXPECT_EQ(back->versions[1].version, 0x01020304u);

  // Texts are limited by bytes, with room for the NUL: 20 GBK characters are 40 bytes.
  struct Limit {
    std::string TLoginRequestFields::*field;
    size_t fits;
  };
  // The limits are the field sizes less the NUL: 21 bytes for user and password, 16 for the group.
  // A longer text fails the whole request instead of being cut.
  for (const Limit& l : {Limit{&TLoginRequestFields::user, 20}, Limit{&TLoginRequestFields::password, 20},
                         Limit{&TLoginRequestFields::group, 15}}) {
    TLoginRequestFields g = f;
    g.*l.field = std::string(l.fits, 'x');
    EXPECT_TRUE(EncodeLoginRequest(g));
    g.*l.field = std::string(l.fits + 1, 'x');
    EXPECT_FALSE(EncodeLoginRequest(g));
  }
}

TEST(LoginPayloadsTest, SideRequestLayout) {
  // The three versions belong to markets 5, 6 and 50 by position, as the expected text shows. A
  // version of -1 is written as FFFFFFFF.
  const std::array<int32_t, 3> versions = {-1, 0x10, 0x7FFFFFFF};
  const auto bytes = EncodeSideRequest(0xCAFEBABE, "user16bytes12345", versions);
  ASSERT_TRUE(bytes);
  const std::string text = "0005FFFF0000FFFFFFFF,0006FFFF000000000010,0032FFFF00007FFFFFFF";
  // Each entry has 20 characters and two commas separate them, 62 in all. No NUL follows the text,
  // so its end is known from the payload length.
  ASSERT_EQ(bytes->size(), 29 + text.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes->begin(), bytes->begin() + 12),
            B({110, 0, 0, 11, 0xFF, 0xFF, 0xFF, 0xFF, 0xBE, 0xBA, 0xFE, 0xCA}));
  // A user of 16 bytes fills the field from 12 to 27 and leaves byte 28 for the NUL.
  EXPECT_EQ(std::string(bytes->begin() + 12, bytes->begin() + 28), "user16bytes12345");
  EXPECT_EQ((*bytes)[28], 0);
  EXPECT_EQ(std::string(bytes->begin() + 29, bytes->end()), text);
  // The user field is 17 bytes: a user of 17 bytes would run into the request text.
  EXPECT_FALSE(EncodeSideRequest(1, std::string(17, 'u'), versions));
}

}  // namespace
}  // namespace qerno::service
