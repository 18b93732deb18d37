#include "platform/proxy_handshake.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base64.h"
#include "support/scripted_socks_peer.h"

namespace qerno::platform {
namespace {

using qerno::test::Bytes;
using Step = ProxyHandshake::Step;

constexpr uint32_t kTarget = 0x0A010203;  // 10.1.2.3
constexpr uint16_t kPort = 0x1234;

std::span<const uint8_t> AsSpan(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A provider that answers with fixed tokens and records the challenge it got.
class FixedNtlm : public NtlmProvider {
 public:
  std::optional<std::string> Negotiate() override { return std::string("NEG"); }
  std::optional<std::string> Authenticate(std::string_view challenge) override {
    challenge_ = std::string(challenge);
    if (challenge_ == "refuse") return std::nullopt;
    return std::string("AUTH");
  }
  std::string challenge_;
};

struct Exchange {
  std::string expectSent;  // what the handshake sends before this reply
  std::string reply;
};

struct Outcome {
  Step step;
  ProxyFailure failure = ProxyFailure::kNone;
  int replyCode = 0;
  std::string surplus;
};

// Plays the exchanges, feeding each reply in pieces of `piece` bytes (0: whole); the last
// reply may be followed by a close.
Outcome Play(const ProxyHandshakeConfig& config, const std::vector<Exchange>& exchanges, size_t pieceSize,
             bool closeAfter, std::string* sentLog) {
  ProxyHandshake handshake(config);
  Step step = handshake.Start();
  std::string later;  // bytes that arrived after the handshake ended go to the link
  for (const Exchange& exchange : exchanges) {
    if (step != Step::kSend) break;
    const std::string sent = handshake.TakeOutput();
    if (sentLog) *sentLog += sent + "|";
    EXPECT_EQ(sent, exchange.expectSent);
    step = handshake.Feed({});
    const size_t size = pieceSize == 0 ? std::max<size_t>(exchange.reply.size(), 1) : pieceSize;
    for (size_t at = 0; at < exchange.reply.size(); at += size) {
      std::span<const uint8_t> piece = AsSpan(exchange.reply).subspan(at, std::min(size, exchange.reply.size() - at));
      if (step == Step::kNeedMore) {
        step = handshake.Feed(piece);
      } else if (step == Step::kDone) {
        later.append(reinterpret_cast<const char*>(piece.data()), piece.size());
      }
    }
  }
  if (step == Step::kNeedMore && closeAfter) step = handshake.PeerClosed();
  return {step, handshake.Failure(), handshake.ReplyCode(), handshake.TakeSurplus() + later};
}

ProxyHandshakeConfig Config(ProxyProtocol protocol, std::string user = {}, std::string password = {}) {
  ProxyHandshakeConfig config;
  config.protocol = protocol;
  config.targetAddress = kTarget;
  config.targetPort = kPort;
  config.user = std::move(user);
  config.password = std::move(password);
  return config;
}

const std::string kSocks5Greeting = Bytes({5, 2, 0, 2});
const std::string kSocks5Connect = Bytes({5, 1, 0, 1, 10, 1, 2, 3, 0x12, 0x34});
const std::string kSocks5Bound = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x30, 0x39});
const std::string kSocks4Request = Bytes({4, 1, 0x12, 0x34, 10, 1, 2, 3}) + "id" + Bytes({0});
const std::string kHttpRequest = "CONNECT 10.1.2.3:4660 HTTP/1.1\r\nHost: 10.1.2.3\r\n\r\n";

struct Case {
  const char* name;
  ProxyHandshakeConfig config;
  std::vector<Exchange> exchanges;
  bool closeAfter;
  Step step;
  ProxyFailure failure;
  int replyCode;
  std::string surplus;
};

std::vector<Case> Cases() {
  ProxyHandshakeConfig http = Config(ProxyProtocol::kHttpConnect);
  http.httpHeaders = {"Host: 10.1.2.3"};
  ProxyHandshakeConfig basic = http;
  basic.user = "bob";
  basic.password = "pw";
  const std::string basicRequest = "CONNECT 10.1.2.3:4660 HTTP/1.1\r\nHost: 10.1.2.3\r\nProxy-Authorization: Basic " +
                                   Base64Encode("bob:pw") + "\r\n\r\n";
  const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
  return {
      {"http 200 with tunnel bytes after it", http, {{kHttpRequest, established + "early"}}, false, Step::kDone,
       ProxyFailure::kNone, 0, "early"},
      {"http 200 without a reason phrase", http, {{kHttpRequest, "HTTP/1.0 200\r\n\r\n"}}, false, Step::kDone,
       ProxyFailure::kNone, 0, ""},
      {"http 200 whose announced body never comes", http,
       {{kHttpRequest, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"}}, true, Step::kFailed, ProxyFailure::kClosed,
       0, ""},
      {"http 407 body arrives, then refusal", basic,
       {{basicRequest, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 3\r\n\r\nno!"}}, false,
       Step::kFailed, ProxyFailure::kHttpRefused, 407, ""},
      {"http X-Content-Length is not Content-Length", http,
       {{kHttpRequest, "HTTP/1.1 200 OK\r\nX-Content-Length: 9\r\n\r\n"}}, false, Step::kDone, ProxyFailure::kNone, 0,
       ""},
      {"http garbage status line", http, {{kHttpRequest, "SSH-2.0-x\r\n\r\n"}}, false, Step::kFailed,
       ProxyFailure::kMalformed, 0, ""},
      {"http bad content length", http, {{kHttpRequest, "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n"}}, false,
       Step::kFailed, ProxyFailure::kMalformed, 0, ""},
      {"http closed before the blank line", http, {{kHttpRequest, "HTTP/1.1 200 OK\r\n"}}, true, Step::kFailed,
       ProxyFailure::kClosed, 0, ""},
      {"socks5 no authentication", Config(ProxyProtocol::kSocks5),
       {{kSocks5Greeting, Bytes({5, 0})}, {kSocks5Connect, kSocks5Bound + "xy"}}, false, Step::kDone,
       ProxyFailure::kNone, 0, "xy"},
      {"socks5 user and password", Config(ProxyProtocol::kSocks5, "bob", "pw"),
       {{kSocks5Greeting, Bytes({5, 2})},
        {Bytes({1, 3}) + "bob" + Bytes({2}) + "pw", Bytes({1, 0})},
        {kSocks5Connect, kSocks5Bound}},
       false, Step::kDone, ProxyFailure::kNone, 0, ""},
      {"socks5 credentials refused", Config(ProxyProtocol::kSocks5, "bob", "pw"),
       {{kSocks5Greeting, Bytes({5, 2})}, {Bytes({1, 3}) + "bob" + Bytes({2}) + "pw", Bytes({1, 1})}}, false,
       Step::kFailed, ProxyFailure::kSocks5AuthRefused, 1, ""},
      {"socks5 no acceptable method", Config(ProxyProtocol::kSocks5), {{kSocks5Greeting, Bytes({5, 0xFF})}}, false,
       Step::kFailed, ProxyFailure::kSocks5NoMethod, 0xFF, ""},
      {"socks5 reply of another version", Config(ProxyProtocol::kSocks5), {{kSocks5Greeting, Bytes({0, 0})}}, false,
       Step::kFailed, ProxyFailure::kMalformed, 0, ""},
      {"socks5 version byte 0xFF", Config(ProxyProtocol::kSocks5), {{kSocks5Greeting, Bytes({0xFF, 0})}}, false,
       Step::kFailed, ProxyFailure::kMalformed, 0, ""},
      {"socks5 host unreachable", Config(ProxyProtocol::kSocks5),
       {{kSocks5Greeting, Bytes({5, 0})}, {kSocks5Connect, Bytes({5, 4})}}, true, Step::kFailed,
       ProxyFailure::kSocks5Refused, 4, ""},
      {"socks5 domain-name bound address", Config(ProxyProtocol::kSocks5),
       {{kSocks5Greeting, Bytes({5, 0})}, {kSocks5Connect, Bytes({5, 0, 0, 3, 3}) + "abc" + Bytes({0, 80})}}, false,
       Step::kFailed, ProxyFailure::kMalformed, 0, ""},
      {"socks4 granted", Config(ProxyProtocol::kSocks4, "id"), {{kSocks4Request, Bytes({0, 90, 0, 0, 0, 0, 0, 0})}},
       false, Step::kDone, ProxyFailure::kNone, 0, ""},
      {"socks4 rejected", Config(ProxyProtocol::kSocks4, "id"), {{kSocks4Request, Bytes({0, 91})}}, true,
       Step::kFailed, ProxyFailure::kSocks4Refused, 91, ""},
      {"socks4 reply version not 0", Config(ProxyProtocol::kSocks4, "id"),
       {{kSocks4Request, Bytes({4, 90, 0, 0, 0, 0, 0, 0})}}, false, Step::kFailed, ProxyFailure::kMalformed, 0, ""},
      {"socks4 cut short by a close", Config(ProxyProtocol::kSocks4, "id"), {{kSocks4Request, Bytes({0, 90, 0})}},
       true, Step::kFailed, ProxyFailure::kClosed, 0, ""},
  };
}

// Every reply, whole and cut into every piece size, gives the same outcome: nothing
// depends on one receive bringing a reply whole.
TEST(ProxyHandshakeTest, RepliesInEveryPieceSize) {
  for (const Case& c : Cases()) {
    size_t longest = 1;
    for (const Exchange& e : c.exchanges) longest = std::max(longest, e.reply.size());
    for (size_t piece = 0; piece <= longest; ++piece) {
      SCOPED_TRACE(std::string(c.name) + ", piece " + std::to_string(piece));
      Outcome outcome = Play(c.config, c.exchanges, piece, c.closeAfter, nullptr);
      EXPECT_EQ(outcome.step, c.step);
      EXPECT_EQ(outcome.failure, c.failure);
      EXPECT_EQ(outcome.replyCode, c.replyCode);
      EXPECT_EQ(outcome.surplus, c.surplus);
    }
  }
}

// A proxy that answers every step at once: the later replies wait in the handshake until
// their request has gone out, and are then judged without another receive.
TEST(ProxyHandshakeTest, RepliesThatCameEarlyAreUsedAfterTheSend) {
  ProxyHandshake handshake(Config(ProxyProtocol::kSocks5, "bob", "pw"));
  ASSERT_EQ(handshake.Start(), Step::kSend);
  EXPECT_EQ(handshake.TakeOutput(), kSocks5Greeting);
  const std::string all = Bytes({5, 2}) + Bytes({1, 0}) + kSocks5Bound + "data";
  ASSERT_EQ(handshake.Feed(AsSpan(all)), Step::kSend);
  EXPECT_EQ(handshake.TakeOutput(), Bytes({1, 3}) + "bob" + Bytes({2}) + "pw");
  ASSERT_EQ(handshake.Feed({}), Step::kSend);
  EXPECT_EQ(handshake.TakeOutput(), kSocks5Connect);
  ASSERT_EQ(handshake.Feed({}), Step::kDone);
  EXPECT_EQ(handshake.TakeSurplus(), "data");
  // The same for a 407 and the 200 after it in one piece.
  FixedNtlm ntlm;
  ProxyHandshakeConfig config = Config(ProxyProtocol::kHttpConnect);
  config.ntlm = &ntlm;
  ProxyHandshake http(config);
  ASSERT_EQ(http.Start(), Step::kSend);
  http.TakeOutput();
  const std::string both = "HTTP/1.1 407 Auth\r\nProxy-Authenticate: NTLM " + Base64Encode("C") +
                           "\r\n\r\nHTTP/1.1 200 OK\r\n\r\ntunnel";
  ASSERT_EQ(http.Feed(AsSpan(both)), Step::kSend);
  http.TakeOutput();
  ASSERT_EQ(http.Feed({}), Step::kDone);
  EXPECT_EQ(http.TakeSurplus(), "tunnel");
}

TEST(ProxyHandshakeTest, FieldsTooLongAreRefusedBeforeAnythingIsSent) {
  struct Refused {
    const char* name;
    ProxyHandshakeConfig config;
  };
  ProxyHandshakeConfig lineBreak = Config(ProxyProtocol::kHttpConnect, "bob\r\nX-Evil: 1", "pw");
  const std::vector<Refused> cases = {
      {"socks5 user of 256 bytes", Config(ProxyProtocol::kSocks5, std::string(256, 'u'), "p")},
      {"socks5 password of 256 bytes", Config(ProxyProtocol::kSocks5, "u", std::string(256, 'p'))},
      {"socks4 user id of 256 bytes", Config(ProxyProtocol::kSocks4, std::string(256, 'u'))},
      {"socks4 user id with a NUL", Config(ProxyProtocol::kSocks4, std::string("a\0b", 3))},
      {"basic user with a line break", lineBreak},
  };
  for (const Refused& c : cases) {
    ProxyHandshake handshake(c.config);
    EXPECT_EQ(handshake.Start(), Step::kFailed) << c.name;
    EXPECT_EQ(handshake.Failure(), ProxyFailure::kBadArgument) << c.name;
    EXPECT_TRUE(handshake.TakeOutput().empty()) << c.name;
  }
  // 255 bytes still fit the one-byte length.
  ProxyHandshake fits(Config(ProxyProtocol::kSocks5, std::string(255, 'u'), std::string(255, 'p')));
  EXPECT_EQ(fits.Start(), Step::kSend);
}

TEST(ProxyHandshakeTest, EndlessReplyStopsAtTheCap) {
  ProxyHandshakeConfig config = Config(ProxyProtocol::kHttpConnect);
  config.maxReply = 1000;
  ProxyHandshake handshake(config);
  ASSERT_EQ(handshake.Start(), Step::kSend);
  const std::string line = "X-Filler: " + std::string(80, 'f') + "\r\n";
  std::string reply = "HTTP/1.1 200 OK\r\n";
  Step step = Step::kNeedMore;
  for (int i = 0; i < 20 && step == Step::kNeedMore; ++i) step = handshake.Feed(AsSpan(i == 0 ? reply : line));
  EXPECT_EQ(step, Step::kFailed);
  EXPECT_EQ(handshake.Failure(), ProxyFailure::kReplyTooLong);
  // A body announced beyond the cap is refused without waiting for it.
  ProxyHandshake bigBody(config);
  bigBody.Start();
  EXPECT_EQ(bigBody.Feed(AsSpan("HTTP/1.1 200 OK\r\nContent-Length: 99999999\r\n\r\n")), Step::kFailed);
  EXPECT_EQ(bigBody.Failure(), ProxyFailure::kReplyTooLong);
}

TEST(ProxyHandshakeTest, NtlmTakesTheTokenOfTheNtlmHeader) {
  FixedNtlm ntlm;
  ProxyHandshakeConfig config = Config(ProxyProtocol::kHttpConnect);
  config.ntlm = &ntlm;
  const std::string negotiate =
      "CONNECT 10.1.2.3:4660 HTTP/1.1\r\nProxy-Authorization: NTLM " + Base64Encode("NEG") + "\r\n\r\n";
  const std::string authenticate =
      "CONNECT 10.1.2.3:4660 HTTP/1.1\r\nProxy-Authorization: NTLM " + Base64Encode("AUTH") + "\r\n\r\n";
  // A bare "NTLM" offer first, a Basic one, then the line with the token; a body after.
  const std::string challenge =
      "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM\r\n"
      "Proxy-Authenticate: Basic realm=\"x\"\r\nproxy-authenticate: NTLM " +
      Base64Encode("CHALLENGE") + "\r\nContent-Length: 4\r\n\r\nbody";
  for (size_t piece : {size_t{0}, size_t{1}, size_t{7}}) {
    Outcome outcome = Play(config, {{negotiate, challenge}, {authenticate, "HTTP/1.1 200 OK\r\n\r\n"}}, piece, false,
                           nullptr);
    EXPECT_EQ(outcome.step, Step::kDone) << piece;
    EXPECT_EQ(ntlm.challenge_, "CHALLENGE");
  }
  struct Refusal {
    const char* name;
    std::vector<Exchange> exchanges;
    ProxyFailure failure;
  };
  const std::vector<Refusal> refusals = {
      {"407 with Basic only",
       {{negotiate, "HTTP/1.1 407 Denied\r\nProxy-Authenticate: Basic realm=\"x\"\r\n\r\n"}},
       ProxyFailure::kNtlmNotOffered},
      {"challenge that is not Base64",
       {{negotiate, "HTTP/1.1 407 Denied\r\nProxy-Authenticate: NTLM ***\r\n\r\n"}},
       ProxyFailure::kNtlmFailed},
      {"provider refuses the challenge",
       {{negotiate, "HTTP/1.1 407 Denied\r\nProxy-Authenticate: NTLM " + Base64Encode("refuse") + "\r\n\r\n"}},
       ProxyFailure::kNtlmFailed},
      {"second reply refused",
       {{negotiate, challenge}, {authenticate, "HTTP/1.1 407 Denied\r\n\r\n"}},
       ProxyFailure::kHttpRefused},
  };
  for (const Refusal& r : refusals) {
    Outcome outcome = Play(config, r.exchanges, 0, false, nullptr);
    EXPECT_EQ(outcome.step, Step::kFailed) << r.name;
    EXPECT_EQ(outcome.failure, r.failure) << r.name;
  }
}

TEST(ProxyHandshakeTest, ParsesOnlyTheBytesGiven) {
  // A buffer with stale bytes after the reply: a reply judged on the bytes received only.
  std::string buffer = "HTTP/1.1 200 Connection established\r\n\r\nContent-Length: 13\r\n\r\n";
  std::optional<HttpReplyHead> head = ParseHttpReplyHead(std::string_view(buffer).substr(0, 39));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->contentLength, 0u);
  EXPECT_EQ(head->headLength, 39u);
  EXPECT_FALSE(ParseHttpReplyHead(std::string_view(buffer).substr(0, 38)));
  // A repeated Content-Length is not trusted.
  head = ParseHttpReplyHead("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 0);
}

}  // namespace
}  // namespace qerno::platform
