#pragma once
// NTLM for HTTP proxies: our own NTLMv2 client (MD4 of our own, HMAC-MD5 from libcrypto),
// behind the provider interface that the proxy handshake calls.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/proxy_handshake.h"

namespace qerno::service {

using TDigest16 = std::array<uint8_t, 16>;

TDigest16 Md4(std::span<const uint8_t> bytes);
TDigest16 HmacMd5(std::span<const uint8_t> key, std::span<const uint8_t> bytes);
// UTF-8 text as UTF-16LE bytes; upperCase folds it first, as NTLMv2 does with the user.
std::string Utf16Le(std::string_view utf8, bool upperCase = false);

// NTOWFv2: HMAC-MD5 keyed with MD4(UTF-16LE(password)) over UTF-16LE(upper(user) + domain).
TDigest16 NtOwfV2(std::string_view password, std::string_view user, std::string_view domain);

struct TNtlmV2Response {
  std::string ntResponse;  // NTProofStr followed by the client blob
  std::string lmResponse;  // HMAC-MD5 over both challenges, then the client challenge
  TDigest16 sessionBaseKey{};
};

// The responses for one challenge. time is the FILETIME of the client blob.
TNtlmV2Response ComputeNtlmV2Response(const TDigest16& responseKey, std::span<const uint8_t, 8> serverChallenge,
                                      std::span<const uint8_t, 8> clientChallenge, uint64_t time,
                                      std::string_view targetInfo);

// The parts of a CHALLENGE message the client uses; nullopt when it is malformed.
struct TNtlmChallenge {
  uint32_t flags = 0;
  std::array<uint8_t, 8> serverChallenge{};
  std::string targetInfo;
  std::optional<uint64_t> timestamp;  // MsvAvTimestamp of the target info
};
std::optional<TNtlmChallenge> ParseNtlmChallenge(std::string_view message);

// A provider for one exchange with these credentials. Fields longer than 256 bytes are
// refused by Negotiate.
std::unique_ptr<platform::NtlmProvider> MakeNtlmProvider(const std::string& user, const std::string& domain,
                                                         const std::string& password);

}  // namespace qerno::service
