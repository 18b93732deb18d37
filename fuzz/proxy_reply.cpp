// Proxy replies and NTLM challenges come from whatever answers on the proxy's port: the
// handshake must stay inside what it received, end, and judge a reply the same whatever
// pieces it arrives in.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/proxy_handshake.h"
#include "service20/ntlm_provider.h"

using namespace qerno;

namespace {

struct Outcome {
  platform::ProxyHandshake::Step step;
  platform::ProxyFailure failure;
  std::string sent;
  std::string surplus;
};

Outcome Play(platform::ProxyProtocol protocol, platform::NtlmProvider* ntlm, std::span<const uint8_t> input,
             size_t piece) {
  platform::ProxyHandshakeConfig config;
  config.protocol = protocol;
  config.targetAddress = 0x0A000001;
  config.targetPort = 443;
  config.user = "user";
  config.password = "password";
  config.ntlm = ntlm;
  config.maxReply = 4096;
  platform::ProxyHandshake handshake(config);
  Outcome outcome{handshake.Start(), platform::ProxyFailure::kNone, {}, {}};
  std::string later;
  // As the transports drive it: send what it asks, then let it look at what is buffered.
  auto sendAll = [&] {
    while (outcome.step == platform::ProxyHandshake::Step::kSend) {
      outcome.sent += handshake.TakeOutput();
      outcome.step = handshake.Feed({});
    }
  };
  for (size_t at = 0; at < input.size(); at += piece) {
    const auto part = input.subspan(at, std::min(piece, input.size() - at));
    sendAll();
    if (outcome.step == platform::ProxyHandshake::Step::kDone) {
      later.append(reinterpret_cast<const char*>(part.data()), part.size());
    } else if (outcome.step != platform::ProxyHandshake::Step::kFailed) {
      outcome.step = handshake.Feed(part);
    }
  }
  sendAll();
  outcome.failure = handshake.Failure();
  outcome.surplus = handshake.TakeSurplus() + later;
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 7;
  const std::span<const uint8_t> input(data + 1, size - 1);
  for (auto protocol : {platform::ProxyProtocol::kHttpConnect, platform::ProxyProtocol::kSocks4,
                        platform::ProxyProtocol::kSocks5}) {
    auto ntlmWhole = service::MakeNtlmProvider("user", "domain", "password");
    auto ntlmCut = service::MakeNtlmProvider("user", "domain", "password");
    const bool useNtlm = protocol == platform::ProxyProtocol::kHttpConnect && (data[0] & 0x80) != 0;
    const Outcome whole = Play(protocol, useNtlm ? ntlmWhole.get() : nullptr, input, input.size() + 1);
    const Outcome cut = Play(protocol, useNtlm ? ntlmCut.get() : nullptr, input, piece);
    // NTLM answers carry a random client challenge, so only the outcome must agree there.
    if (whole.step != cut.step || whole.failure != cut.failure) std::abort();
    if (!useNtlm && (whole.surplus != cut.surplus)) std::abort();
  }
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  if (auto head = platform::ParseHttpReplyHead(text)) {
    if (head->headLength > text.size()) std::abort();
  }
  if (auto challenge = service::ParseNtlmChallenge(text)) {
    if (challenge->targetInfo.size() > text.size()) std::abort();
  }
  return 0;
}
