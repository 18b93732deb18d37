#pragma once
// The proxy handshakes (HTTP CONNECT with Basic or NTLM, SOCKS4, SOCKS5) as a state machine
// without any I/O: the caller sends what it is given and feeds what arrives, in pieces of
// any size. Event-driven transports that serve many sockets from one thread use it, as no
// step may block there.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::platform {

// Produces the NTLM tokens of one exchange (a fresh provider per connection attempt).
class NtlmProvider {
 public:
  virtual ~NtlmProvider() = default;
  // The NEGOTIATE token; nullopt when the provider cannot start.
  virtual std::optional<std::string> Negotiate() = 0;
  // The AUTHENTICATE token answering the server's CHALLENGE; nullopt when the challenge is
  // malformed or the provider refuses it.
  virtual std::optional<std::string> Authenticate(std::string_view challenge) = 0;
};

enum class ProxyProtocol { kHttpConnect, kSocks4, kSocks5 };

struct ProxyHandshakeConfig {
  ProxyProtocol protocol = ProxyProtocol::kHttpConnect;
  // The tunnel's far end, IPv4 in host byte order ...
  uint32_t targetAddress = 0;
  uint16_t targetPort = 0;
  // ... or, when not empty, a name for the proxy to resolve: SOCKS4A (address 0.0.0.1 and
  // the name after the user id), a SOCKS5 domain name, the HTTP request's authority.
  std::string targetHost;
  // HTTP: Basic when user is not empty and no NTLM provider is given. SOCKS4: the user id.
  // SOCKS5: RFC 1929 credentials when the proxy asks for them.
  std::string user;
  std::string password;
  // HTTP: header lines sent after the request line, each without its line end.
  std::vector<std::string> httpHeaders;
  // HTTP: authenticate with NTLM through this provider (not owned).
  NtlmProvider* ntlm = nullptr;
  // SOCKS5: offer "no authentication" and "user name/password" always, not only with a user.
  bool socks5OfferBoth = true;
  // SOCKS5: a connect reply may name the bound address as IPv6 or a domain name, not
  // only IPv4.
  bool socks5AnyBoundAddress = false;
  // Largest reply accepted, in bytes (an HTTP reply with its body).
  size_t maxReply = 65536;
};

enum class ProxyFailure {
  kNone,
  kBadArgument,       // a field too long for its protocol, or holding a line break
  kClosed,            // the proxy closed before its reply was complete
  kReplyTooLong,      // more than maxReply bytes without a complete reply
  kMalformed,         // a reply that is not the protocol spoken (wrong version, bad header)
  kHttpRefused,       // a complete HTTP reply without a 2xx status (replyCode: the status)
  kNtlmNotOffered,    // 407 without an NTLM challenge, to an NTLM request
  kNtlmFailed,        // the provider refused to start or to answer, or a bad challenge
  kSocks5NoMethod,    // the proxy chose 0xFF or a method not offered (replyCode: the method)
  kSocks5AuthRefused, // RFC 1929 status other than 0
  kSocks5Refused,     // connect reply with REP other than 0 (replyCode: REP)
  kSocks4Refused,     // reply code other than 90 (replyCode: the code)
};

class ProxyHandshake {
 public:
  enum class Step {
    kSend,      // send Output(), then keep feeding
    kNeedMore,  // feed more bytes
    kDone,      // the tunnel is open; Surplus() holds bytes that followed the last reply
    kFailed,    // see Failure() and ReplyCode()
  };

  explicit ProxyHandshake(ProxyHandshakeConfig config);

  // The first message (kSend) or kFailed for a bad configuration.
  Step Start();
  // Takes received bytes. After kDone or kFailed nothing more is taken. After a kSend,
  // once the output is sent, call Feed with no bytes: the next reply may be there already.
  Step Feed(std::span<const uint8_t> bytes);
  // The connection closed before the handshake ended.
  Step PeerClosed();

  // The bytes to send after a kSend; taken by the caller.
  std::string TakeOutput();
  std::string TakeSurplus();
  ProxyFailure Failure() const { return failure_; }
  int ReplyCode() const { return replyCode_; }
  // How many replies have been completed before this one: 0 while the first reply is
  // awaited, 1 for the second (NTLM, SOCKS5 credentials), 2 for the SOCKS5 connect reply.
  int ReplyIndex() const { return replyIndex_; }
  bool Finished() const { return state_ == State::kDone || state_ == State::kFailed; }

 private:
  enum class State {
    kIdle,
    kHttpReply,
    kSocks5Method,
    kSocks5Auth,
    kSocks5Connect,
    kSocks4Reply,
    kDone,
    kFailed,
  };

  Step Fail(ProxyFailure failure, int code = 0);
  Step Send(std::string bytes, State next);
  Step Done(size_t consumed);
  Step OnHttpReply();
  Step OnSocks5Method();
  Step OnSocks5Auth();
  Step OnSocks5Connect();
  Step OnSocks4Reply();
  std::string HttpRequest(std::string_view authorization) const;
  std::string Socks5ConnectRequest() const;

  ProxyHandshakeConfig config_;
  State state_ = State::kIdle;
  std::string in_;
  std::string out_;
  std::string surplus_;
  ProxyFailure failure_ = ProxyFailure::kNone;
  int replyCode_ = 0;
  int replyIndex_ = 0;
  bool ntlmAnswered_ = false;
};

// One parsed HTTP response head.
struct HttpReplyHead {
  int status = 0;                 // 0 when the status line is not "HTTP/1.x NNN..."
  size_t headLength = 0;          // up to and including the blank line
  size_t contentLength = 0;       // 0 when absent
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent, values trimmed
};

// Parses a response when its head is complete within bytes: nullopt while the blank line
// has not arrived; a head with status 0 when it is malformed (bad status line, a bad or
// repeated Content-Length). Only the given bytes are read.
std::optional<HttpReplyHead> ParseHttpReplyHead(std::string_view bytes);

// The token of the first "Proxy-Authenticate: NTLM <token>" header, Base64 text; nullopt
// when there is none (a bare "NTLM" offer has no token).
std::optional<std::string> NtlmChallengeOf(const HttpReplyHead& head);

}  // namespace qerno::platform
