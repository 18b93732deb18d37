/*
 * Checks an NTLM client against published digests and against challenges assembled by hand. Small
 * helpers write and read little-endian message fields, so a test can build a challenge byte by
 * byte and take the client's answer apart without the parser under test. The known-answer tests
 * pin the digests, then the NTLMv2 key and the responses derived from them. The message test calls
 * Negotiate before Authenticate and then repeats the server's half of the proof. The last test
 * feeds damaged or inconsistent challenges, expects refusals, and probes the limit on the user's
 * length.
 */
#include "service20/ntlm_provider.h"

#include <gtest/gtest.h>

#include <string>

namespace qerno::service {
namespace {

std::string Hex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    // The high half goes first so that the text reads like the published digests: byte 0x3c gives
    // "3c".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}
std::string Hex(std::string_view bytes) {
  return Hex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}
std::span<const uint8_t> Span(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
void Put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v));
  Put16(out, static_cast<uint16_t>(v >> 16));
}
// Each byte passes through uint8_t because char may be signed: 0xF0 widened from a negative char
// would set the upper bits of the result too. The caller keeps at + 1 inside the view, as
// operator[] does not check it.
uint16_t Get16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}
uint32_t Get32(std::string_view b, size_t at) { return Get16(b, at) | (uint32_t{Get16(b, at + 2)} << 16); }
// Follows a field descriptor: the 16-bit length stands at its start and the 32-bit payload offset
// four bytes later. An offset past the end makes substr throw, while a length that overruns the
// message only shortens the result.
std::string Field(std::string_view message, size_t at) {
  return std::string(message.substr(Get32(message, at + 4), Get16(message, at)));
}

// The target information of the published example: NetBIOS domain "Domain", NetBIOS
// computer "Server", end of list.
std::string ExampleTargetInfo() {
  // Each pair is an id, a length in bytes and a value. The lengths are 12 because six letters take
  // two bytes each in UTF-16. With the closing zero pair the list has 4 + 12 + 4 + 12 + 4 = 36
  // bytes.
  std::string info;
  Put16(info, 2);
  Put16(info, 12);
  info += Utf16Le("Domain");
  Put16(info, 1);
  Put16(info, 12);
  info += Utf16Le("Server");
  Put32(info, 0);
  return info;
}

// The fixed part takes 48 bytes, hence the payload offset 48. The type stands at 8, the flags at
// 20, the server challenge at 24 and the target info length at 40. Tests patch bytes by these
// positions, so the order of the writes below must hold.
std::string ChallengeMessage(const std::string& targetInfo, uint32_t flags = 0xE2898215) {
  // The length is given because the literal holds a NUL that belongs to the signature; without it
  // the string would end after seven bytes and shift what follows.
  std::string m("NTLMSSP\0", 8);
  Put32(m, 2);
  Put16(m, 0);  // target name: none
  Put16(m, 0);
  Put32(m, 48);
  Put32(m, flags);
  m += std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8);
  m.append(8, '\0');
  Put16(m, static_cast<uint16_t>(targetInfo.size()));
  Put16(m, static_cast<uint16_t>(targetInfo.size()));
  Put32(m, 48);
  return m + targetInfo;
}

TEST(NtlmProviderTest, DigestKnownAnswers) {
  struct Md4Case {
    std::string input;
    const char* digest;
  };
  // RFC 1320, appendix A.5.
  const Md4Case md4[] = {
      {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
      {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {"message digest", "d9130a8164549fe818874806e1c7014b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "e33b4ddc9c38f2199c3e7b164fcc0536"},
  };
  // The 80-character input is longer than MD4's 64-byte block, so the digest must also carry its
  // state from one block to the next.
  for (const Md4Case& c : md4) EXPECT_EQ(Hex(Md4(Span(c.input))), c.digest) << c.input;
  struct HmacCase {
    std::string key, data;
    const char* digest;
  };
  // RFC 2104, the test vectors of its appendix.
  const HmacCase hmac[] = {
      {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
  };
  for (const HmacCase& c : hmac) EXPECT_EQ(Hex(HmacMd5(Span(c.key), Span(c.data))), c.digest);
  // The NT hash of the published examples' password.
  EXPECT_EQ(Hex(Md4(Span(Utf16Le("Password")))), "a46ecfd7d3e5be03630ec990b6f5164d");
}

// The NTLMv2 example of the protocol's published reference: user "User", domain "Domain",
// password "Password", server challenge 0123456789abcdef, client challenge aa..aa, time 0.
TEST(NtlmProviderTest, NtlmV2KnownAnswers) {
  const TDigest16 key = NtOwfV2("Password", "User", "Domain");
  EXPECT_EQ(Hex(key), "0c868a403bfd7a93a3001ef22ef02e3f");
  // The user is folded to upper case, the domain is not.
  EXPECT_EQ(NtOwfV2("Password", "user", "Domain"), key);
  EXPECT_NE(NtOwfV2("Password", "User", "DOMAIN"), key);
  const uint8_t server[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  uint8_t client[8];
  std::fill(std::begin(client), std::end(client), 0xaa);
  // The client challenge and the time are arguments here, which makes the response repeatable and
  // comparable with fixed bytes.
  const TNtlmV2Response response = ComputeNtlmV2Response(key, server, client, 0, ExampleTargetInfo());
  // The last eight bytes are the client challenge itself, appended to the 16-byte proof.
  EXPECT_EQ(Hex(response.lmResponse), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
  EXPECT_EQ(Hex(std::string_view(response.ntResponse).substr(0, 16)), "68cd0ab851e51c96aabc927bebef6a1c");
  EXPECT_EQ(Hex(response.sessionBaseKey), "8de40ccadbc14a82f15cb0ad0de95ca3");
}

TEST(NtlmProviderTest, AuthenticateMessageProvesThePassword) {
  auto provider = MakeNtlmProvider("User", "Domain", "Password");
  std::optional<std::string> negotiate = provider->Negotiate();
  ASSERT_TRUE(negotiate);
  EXPECT_EQ(negotiate->substr(0, 12), std::string("NTLMSSP\0\x01\0\0\0", 12));
  std::optional<std::string> message = provider->Authenticate(ChallengeMessage(ExampleTargetInfo()));
  ASSERT_TRUE(message);
  EXPECT_EQ(Get32(*message, 8), 3u);
  EXPECT_EQ(Field(*message, 28), Utf16Le("Domain"));
  EXPECT_EQ(Field(*message, 36), Utf16Le("User"));
  // What a server does: recompute the proof from the blob with the key it knows.
  const std::string nt = Field(*message, 20);
  // The 16-byte proof and the 28 fixed bytes of the blob precede the target information, so a
  // response no longer than that could not carry any.
  ASSERT_GT(nt.size(), 16u + 28u);
  const std::string blob = nt.substr(16);
  EXPECT_NE(blob.find(ExampleTargetInfo()), std::string::npos);
  // The proof is keyed over the server challenge followed by the blob, in that order. The
  // challenge must be the one ChallengeMessage writes.
  const std::string proofInput = std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8) + blob;
  const TDigest16 expected = HmacMd5(NtOwfV2("Password", "User", "Domain"), Span(proofInput));
  EXPECT_EQ(Hex(nt.substr(0, 16)), Hex(expected));
  // Only the case of one password letter differs, which shows that the match above depends on the
  // password.
  const TDigest16 wrong = HmacMd5(NtOwfV2("password", "User", "Domain"), Span(proofInput));
  EXPECT_NE(Hex(nt.substr(0, 16)), Hex(wrong));
}

TEST(NtlmProviderTest, MalformedChallengesAreRefused) {
  const std::string good = ChallengeMessage(ExampleTargetInfo());
  std::string badSignature = good;
  badSignature[0] = 'X';
  std::string wrongType = good;
  wrongType[8] = 1;
  std::string infoPastEnd = good;
  infoPastEnd[40] = static_cast<char>(0xF0);  // target info length beyond the message
  // Here the outer length is right and the inner one wrong: the pair claims 0x40 = 64 bytes and
  // only the five of "short" follow.
  std::string overrunningPair = ChallengeMessage(std::string("\x02\x00\x40\x00", 4) + "short");
  // This pair is complete, two bytes announced and two present, but the field ends without the
  // zero pair that closes a list.
  std::string noEnd = ChallengeMessage(std::string("\x02\x00\x02\x00", 4) + "ab");
  const struct {
    const char* name;
    std::string message;
  } cases[] = {
      {"too short", good.substr(0, 31)},      {"bad signature", badSignature},
      {"not a challenge", wrongType},         {"target info past the end", infoPastEnd},
      {"pair longer than the field", overrunningPair}, {"list without its end", noEnd},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ParseNtlmChallenge(c.message)) << c.name;
    EXPECT_FALSE(MakeNtlmProvider("u", "d", "p")->Authenticate(c.message)) << c.name;
  }
  // The undamaged message must still parse, so the refusals above come from the damage and not
  // from the way the message is built.
  ASSERT_TRUE(ParseNtlmChallenge(good));
  // Fields longer than an identity holds are refused before any token goes out.
  EXPECT_FALSE(MakeNtlmProvider(std::string(257, 'u'), "d", "p")->Negotiate());
  EXPECT_TRUE(MakeNtlmProvider(std::string(256, 'u'), "d", "p")->Negotiate());
}

}  // namespace
}  // namespace qerno::service
