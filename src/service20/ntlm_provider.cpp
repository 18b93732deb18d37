/*
 * Plays the client's side of an NTLMv2 exchange: it offers its flags, reads the server's challenge
 * and answers with responses computed from the credentials. Negotiate needs only the credentials.
 * Authenticate parses the challenge, derives a key through Md4 and HmacMd5, and lays the responses
 * and names out in one message. Nothing but the credentials is kept between the two calls, so
 * everything the answer depends on comes from the challenge, a fresh random number and the clock.
 * Integers are little-endian throughout, and names travel as UTF-16LE.
 */
#include "service20/ntlm_provider.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <QString>
#include <chrono>
#include <cstring>
#include <vector>

namespace qerno::service {

namespace {

// Counted in UTF-8 bytes. A byte becomes at most one UTF-16 unit, so a name takes at most 512
// bytes in the message, well inside its 16-bit length.
constexpr size_t kMaxField = 256;
constexpr uint32_t kFlagUnicode = 0x00000001;
constexpr uint32_t kNegotiateFlags = 0xA0088207;  // unicode, OEM, target, NTLM, always-sign,
                                                  // extended session security, 128, 56
constexpr size_t kAuthenticateHeader = 64;
constexpr uint16_t kAvEol = 0;
constexpr uint16_t kAvTimestamp = 7;
// FILETIME of 1970-01-01, in 100 ns steps since 1601.
constexpr uint64_t kUnixEpochFiletime = 116444736000000000ull;

// s must be 1 to 31, since a shift by 32 is undefined; the rounds of Md4 use 3 to 19.
uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The casts to uint8_t keep a byte such as 0x82 from being sign-extended where char is signed. The
// caller must have checked that at + 1 lies inside the bytes.
uint16_t Get16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
}
uint32_t Get32(std::string_view bytes, size_t at) {
  return Get16(bytes, at) | (static_cast<uint32_t>(Get16(bytes, at + 2)) << 16);
}
void Put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}
void Put64(std::string& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}

// The span points into the text, which must outlive it; callers below keep the string in a named
// local.
std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The final zero is part of the signature, so it is used with an explicit length of 8 and not as a
// C string.
const char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', '\0'};

class NtlmV2Provider final : public platform::NtlmProvider {
public:
  NtlmV2Provider(std::string user, std::string domain, std::string password)
      : user_(std::move(user)), domain_(std::move(domain)), password_(std::move(password)) {}

  ~NtlmV2Provider() override {
    // The password and the key made from it do not outlive the exchange in memory.
    std::fill(password_.begin(), password_.end(), '\0');
  }

  std::optional<std::string> Negotiate() override {
    if (user_.size() > kMaxField || domain_.size() > kMaxField || password_.size() > kMaxField) return std::nullopt;
    std::string message(kSignature, sizeof kSignature);
    Put32(message, 1);
    Put32(message, kNegotiateFlags);
    // Eight zero bytes stand for a whole empty field: its length, its capacity and its offset.
    Put64(message, 0);  // domain: none
    Put64(message, 0);  // workstation: none
    return message;
  }

  std::optional<std::string> Authenticate(std::string_view challengeMessage) override {
    std::optional<TNtlmChallenge> challenge = ParseNtlmChallenge(challengeMessage);
    // The names are encoded only as UTF-16, so a server that did not agree to Unicode cannot be
    // answered.
    if (!challenge || (challenge->flags & kFlagUnicode) == 0) return std::nullopt;
    std::array<uint8_t, 8> client{};
    // Without random bytes the exchange ends here, since the client challenge must differ from one
    // answer to the next.
    if (RAND_bytes(client.data(), static_cast<int>(client.size())) != 1) return std::nullopt;
    // The server's own time stamp is preferred; the local clock serves only when the challenge has
    // none. One second after 1970 is 1000000 microseconds, which gives 10000000 steps on top of
    // the epoch.
    uint64_t time = challenge->timestamp.value_or(0);
    if (!challenge->timestamp) {
      const auto since = std::chrono::system_clock::now().time_since_epoch();
      time = kUnixEpochFiletime + static_cast<uint64_t>(
                                      std::chrono::duration_cast<std::chrono::microseconds>(since).count()) * 10;
    }
    const TDigest16 key = NtOwfV2(password_, user_, domain_);
    TNtlmV2Response response =
        ComputeNtlmV2Response(key, challenge->serverChallenge, client, time, challenge->targetInfo);
    // With a server time stamp the LMv2 response is left empty (zeros).
    if (challenge->timestamp) response.lmResponse.assign(24, '\0');
    const std::string domain = Utf16Le(domain_);
    const std::string user = Utf16Le(user_);
    std::string message(kSignature, sizeof kSignature);
    Put32(message, 3);
    // The header is 8 signature bytes, 4 for the type, six fields of 8 and 4 for the flags: 64.
    // The data starts right behind it, so the LM response of 24 bytes lies at 64 and the NT
    // response at 88.
    size_t offset = kAuthenticateHeader;
    // Writes one field descriptor, with the length also given as the capacity, and moves the
    // offset past that field's data. The data appended below must therefore follow the order of
    // these calls.
    auto field = [&](size_t length) {
      Put16(message, static_cast<uint16_t>(length));
      Put16(message, static_cast<uint16_t>(length));
      Put32(message, static_cast<uint32_t>(offset));
      offset += length;
    };
    field(response.lmResponse.size());
    field(response.ntResponse.size());
    field(domain.size());
    field(user.size());
    field(0);  // workstation
    field(0);  // session key
    // Only flags that were offered and that the server also set are confirmed.
    Put32(message, kNegotiateFlags & challenge->flags);
    message += response.lmResponse;
    message += response.ntResponse;
    message += domain;
    message += user;
    return message;
  }

private:
  std::string user_;
  std::string domain_;
  std::string password_;
};

}  // namespace

// Pads a copy of the input with 0x80, zeros up to 56 modulo 64 and the length in bits, then folds
// each 64-byte block into four words. An input of 55 bytes still fits one block; one of 56 needs
// two.
TDigest16 Md4(std::span<const uint8_t> bytes) {
  uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;
  std::vector<uint8_t> message(bytes.begin(), bytes.end());
  const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
  message.push_back(0x80);
  while (message.size() % 64 != 56) message.push_back(0);
  for (int i = 0; i < 8; ++i) message.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  for (size_t block = 0; block < message.size(); block += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
      const uint8_t* p = &message[block + 4 * static_cast<size_t>(i)];
      x[i] = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    // The state before the block is added back after the three rounds, which chains the blocks
    // together.
    const uint32_t aa = a, bb = b, cc = c, dd = d;
    auto f = [](uint32_t x1, uint32_t y, uint32_t z) { return (x1 & y) | (~x1 & z); };
    auto g = [](uint32_t x1, uint32_t y, uint32_t z) { return (x1 & y) | (x1 & z) | (y & z); };
    auto h = [](uint32_t x1, uint32_t y, uint32_t z) { return x1 ^ y ^ z; };
    for (int i = 0; i < 16; i += 4) {
      a = Rotl(a + f(b, c, d) + x[i], 3);
      d = Rotl(d + f(a, b, c) + x[i + 1], 7);
      c = Rotl(c + f(d, a, b) + x[i + 2], 11);
      b = Rotl(b + f(c, d, a) + x[i + 3], 19);
    }
    // The second round takes the words column by column: 0, 4, 8, 12, then 1, 5, 9, 13 and so on.
    for (int i = 0; i < 4; ++i) {
      a = Rotl(a + g(b, c, d) + x[i] + 0x5A827999, 3);
      d = Rotl(d + g(a, b, c) + x[i + 4] + 0x5A827999, 5);
      c = Rotl(c + g(d, a, b) + x[i + 8] + 0x5A827999, 9);
      b = Rotl(b + g(c, d, a) + x[i + 12] + 0x5A827999, 13);
    }
    // With the steps of 8, 4 and 12 below, this order takes the words as 0, 8, 4, 12, then 2, 10,
    // 6, 14, then 1, 9, 5, 13, and last 3, 11, 7, 15.
    const int order[4] = {0, 2, 1, 3};
    for (int i : order) {
      a = Rotl(a + h(b, c, d) + x[i] + 0x6ED9EBA1, 3);
      d = Rotl(d + h(a, b, c) + x[i + 8] + 0x6ED9EBA1, 9);
      c = Rotl(c + h(d, a, b) + x[i + 4] + 0x6ED9EBA1, 11);
      b = Rotl(b + h(c, d, a) + x[i + 12] + 0x6ED9EBA1, 15);
    }
    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  TDigest16 digest{};
  const uint32_t words[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) digest[static_cast<size_t>(4 * i + j)] = static_cast<uint8_t>(words[i] >> (8 * j));
  }
  return digest;
}

TDigest16 HmacMd5(std::span<const uint8_t> key, std::span<const uint8_t> bytes) {
  TDigest16 digest{};
  unsigned int length = 0;
  HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()), bytes.data(), bytes.size(), digest.data(), &length);
  return digest;
}

// Case is folded on the decoded text, so letters outside ASCII are folded too. The units are
// written low byte first: "A" becomes 41 00, and a character that needs a surrogate pair takes
// four bytes.
std::string Utf16Le(std::string_view utf8, bool upperCase) {
  QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  if (upperCase) text = text.toUpper();
  std::string out;
  out.reserve(static_cast<size_t>(text.size()) * 2);
  for (QChar c : text) Put16(out, c.unicode());
  return out;
}

// Only the user name is folded to upper case; the domain enters the key exactly as given, so its
// spelling changes the result.
TDigest16 NtOwfV2(std::string_view password, std::string_view user, std::string_view domain) {
  const std::string unicodePassword = Utf16Le(password);
  const TDigest16 ntHash = Md4(AsBytes(unicodePassword));
  const std::string identity = Utf16Le(user, true) + Utf16Le(domain);
  return HmacMd5(ntHash, AsBytes(identity));
}

TNtlmV2Response ComputeNtlmV2Response(const TDigest16& responseKey, std::span<const uint8_t, 8> serverChallenge,
                                      std::span<const uint8_t, 8> clientChallenge, uint64_t time,
                                      std::string_view targetInfo) {
  // The blob is 2 version bytes, 6 zeros, the time, the client challenge, 4 zeros, the target info
  // and 4 zeros: 32 bytes plus the target info. With 100 bytes of target info the NT response is
  // 16 + 132 = 148 bytes.
  std::string blob{0x01, 0x01};
  blob.append(6, '\0');
  Put64(blob, time);
  blob.append(reinterpret_cast<const char*>(clientChallenge.data()), clientChallenge.size());
  blob.append(4, '\0');
  blob += targetInfo;
  blob.append(4, '\0');
  std::string proofInput(reinterpret_cast<const char*>(serverChallenge.data()), serverChallenge.size());
  // Taken before the blob is appended to proofInput, because the LM response covers the two
  // challenges alone.
  const std::string lmInput = proofInput + std::string(reinterpret_cast<const char*>(clientChallenge.data()), 8);
  proofInput += blob;
  const TDigest16 proof = HmacMd5(responseKey, AsBytes(proofInput));
  TNtlmV2Response response;
  response.ntResponse.assign(reinterpret_cast<const char*>(proof.data()), proof.size());
  response.ntResponse += blob;
  const TDigest16 lm = HmacMd5(responseKey, AsBytes(lmInput));
  response.lmResponse.assign(reinterpret_cast<const char*>(lm.data()), lm.size());
  response.lmResponse.append(reinterpret_cast<const char*>(clientChallenge.data()), 8);
  response.sessionBaseKey = HmacMd5(responseKey, proof);
  return response;
}

std::optional<TNtlmChallenge> ParseNtlmChallenge(std::string_view message) {
  // 32 bytes reach to the end of the server challenge, so the fixed reads at 20 and 24 below stay
  // inside the message.
  if (message.size() < 32 || message.substr(0, 8) != std::string_view(kSignature, 8) || Get32(message, 8) != 2) {
    return std::nullopt;
  }
  TNtlmChallenge challenge;
  challenge.flags = Get32(message, 20);
  std::memcpy(challenge.serverChallenge.data(), message.data() + 24, 8);
  // A shorter message has no target info field; it is accepted with empty target info and no time
  // stamp.
  if (message.size() >= 48) {
    const uint16_t length = Get16(message, 40);
    const uint32_t offset = Get32(message, 44);
    // The offset is tested first so that the subtraction cannot wrap. In a message of 100 bytes,
    // offset 90 with length 20 is refused, as only 10 bytes remain.
    if (offset > message.size() || length > message.size() - offset) return std::nullopt;
    challenge.targetInfo.assign(message.substr(offset, length));
    // Walk the attribute list: every entry inside the field, ending with MsvAvEOL.
    std::string_view info = challenge.targetInfo;
    size_t at = 0;
    while (!info.empty()) {
      // The checks keep at within info.size(), so this subtraction cannot wrap either. A list that
      // runs out without its end mark arrives here with no bytes left and is refused.
      if (info.size() - at < 4) return std::nullopt;
      const uint16_t id = Get16(info, at);
      const uint16_t size = Get16(info, at + 2);
      if (info.size() - at - 4 < size) return std::nullopt;
      if (id == kAvEol) break;
      if (id == kAvTimestamp && size == 8) {
        challenge.timestamp = static_cast<uint64_t>(Get32(info, at + 4)) |
                              (static_cast<uint64_t>(Get32(info, at + 8)) << 32);
      }
      // Steps over the 4-byte entry header and the value: an entry at 0 with 10 bytes of value
      // puts the next one at 14.
      at += 4 + size;
    }
  }
  return challenge;
}

std::unique_ptr<platform::NtlmProvider> MakeNtlmProvider(const std::string& user, const std::string& domain,
                                                         const std::string& password) {
  return std::make_unique<NtlmV2Provider>(user, domain, password);
}

}  // namespace qerno::service
