/*
 * Speaks the client side of an HTTP CONNECT, SOCKS4 or SOCKS5 negotiation purely on byte buffers.
 * Start checks the configuration and builds the first message; after that, Feed gathers received
 * bytes in in_ and hands them to the handler for the current state, which asks for more, queues
 * the next message in out_, or ends the exchange. A handler that continues erases just the reply
 * it used, so bytes of a following reply survive until the next Feed. Success moves leftover bytes
 * to surplus_ for the tunnel's user; failure records a reason and discards the input.
 */
#include "platform/proxy_handshake.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/base64.h"
#include "platform/net_common.h"

namespace qerno::platform {

namespace {

// SOCKS5 gives a name, user or password a one-byte length, hence 255. Start applies the same limit
// to target names of the other protocols and to the SOCKS4 user id.
constexpr size_t kMaxSocksField = 255;
// An NTLM CHALLENGE is a few hundred bytes; anything far larger is not one.
constexpr size_t kMaxNtlmToken = 4096;

// High byte first, as SOCKS wants it: port 443 (0x01BB) goes out as 01 BB.
void PutPort(std::string& out, uint16_t port) {
  out.push_back(static_cast<char>(port >> 8));
  out.push_back(static_cast<char>(port & 0xFF));
}

void PutIpv4(std::string& out, uint32_t address) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((address >> shift) & 0xFF));
}

// The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
// would end before it.
bool HasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// char may be signed: without the cast 0xFF could read as -1, and a length byte above 127 as
// negative.
uint8_t Byte(const std::string& bytes, size_t i) { return static_cast<uint8_t>(bytes[i]); }

}  // namespace

std::optional<HttpReplyHead> ParseHttpReplyHead(std::string_view bytes) {
  const size_t blank = bytes.find("\r\n\r\n");
  if (blank == std::string_view::npos) return std::nullopt;
  HttpReplyHead head;
  head.headLength = blank + 4;
  // Keeps the line end of the last line but not the blank line, so the searches for a line end
  // below can't miss and the loop stops when rest is empty.
  std::string_view rest = bytes.substr(0, blank + 2);
  const size_t lineEnd = rest.find("\r\n");
  std::string_view statusLine = rest.substr(0, lineEnd);
  rest.remove_prefix(lineEnd + 2);
  // "HTTP/1.x NNN" with an optional reason phrase after a blank.
  int status = 0;
  // "HTTP/1.1 200" is the shortest form, 12 characters with the digits at 9 to 11. Comparing the
  // end pointer rejects a number cut short, such as "20x".
  const bool statusOk =
      statusLine.size() >= 12 && statusLine.substr(0, 7) == "HTTP/1." && statusLine[8] == ' ' &&
      (statusLine.size() == 12 || statusLine[12] == ' ') &&
      std::from_chars(statusLine.data() + 9, statusLine.data() + 12, status).ptr == statusLine.data() + 12 &&
      status >= 100 && status <= 999;
  bool sawLength = false;
  while (!rest.empty()) {
    const size_t end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return head;  // status stays 0
    std::string_view name = line.substr(0, colon);
    std::string_view value = Trim(line.substr(colon + 1));
    if (EqualsNoCase(name, "Content-Length")) {
      size_t length = 0;
      auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
      // A number too large for size_t fails through ec, trailing text such as "12abc" through ptr.
      // Returning here leaves status at 0, which OnHttpReply takes as malformed.
      if (sawLength || value.empty() || ec != std::errc() || ptr != value.data() + value.size()) return head;
      sawLength = true;
      head.contentLength = length;
    }
    head.headers.emplace_back(std::string(name), std::string(value));
  }
  if (statusOk) head.status = status;
  return head;
}

std::optional<std::string> NtlmChallengeOf(const HttpReplyHead& head) {
  for (const auto& [name, value] : head.headers) {
    if (!EqualsNoCase(name, "Proxy-Authenticate")) continue;
    std::string_view v = value;
    // The trimmed value of a bare offer is just "NTLM", four characters, so it fails the size test
    // and the search goes on to later headers.
    if (v.size() > 5 && EqualsNoCase(v.substr(0, 5), "NTLM ")) {
      std::string_view token = Trim(v.substr(5));
      if (!token.empty()) return std::string(token);
    }
  }
  return std::nullopt;
}

ProxyHandshake::ProxyHandshake(ProxyHandshakeConfig config) : config_(std::move(config)) {}

ProxyHandshake::Step ProxyHandshake::Fail(ProxyFailure failure, int code) {
  state_ = State::kFailed;
  failure_ = failure;
  replyCode_ = code;
  in_.clear();
  return Step::kFailed;
}

ProxyHandshake::Step ProxyHandshake::Send(std::string bytes, State next) {
  out_ = std::move(bytes);
  state_ = next;
  return Step::kSend;
}

// consumed must not exceed in_.size(), or assign throws; the handlers check the size first. What
// lies past it is already tunnel data.
ProxyHandshake::Step ProxyHandshake::Done(size_t consumed) {
  surplus_.assign(in_, consumed, std::string::npos);
  in_.clear();
  state_ = State::kDone;
  return Step::kDone;
}

std::string ProxyHandshake::TakeOutput() { return std::exchange(out_, {}); }
std::string ProxyHandshake::TakeSurplus() { return std::exchange(surplus_, {}); }

// An empty targetHost falls back to the dotted address. Header lines go in as they are, so Start
// must have checked them: a line break inside one would begin another header.
std::string ProxyHandshake::HttpRequest(std::string_view authorization) const {
  const std::string host = config_.targetHost.empty() ? Ipv4ToText(config_.targetAddress) : config_.targetHost;
  std::string request = "CONNECT " + host + ":" + std::to_string(config_.targetPort) + " HTTP/1.1\r\n";
  for (const std::string& header : config_.httpHeaders) request += header + "\r\n";
  if (!authorization.empty()) request += "Proxy-Authorization: " + std::string(authorization) + "\r\n";
  request += "\r\n";
  return request;
}

std::string ProxyHandshake::Socks5ConnectRequest() const {
  // Version 5, command CONNECT, reserved. The braces pick the list constructor, so the zero byte
  // is kept as content.
  std::string request{0x05, 0x01, 0x00};
  if (config_.targetHost.empty()) {
    request.push_back(0x01);
    PutIpv4(request, config_.targetAddress);
  } else {
    // The proxy resolves the name, so a client behind it needs no resolver of its own.
    request.push_back(0x03);
    request.push_back(static_cast<char>(config_.targetHost.size()));
    request += config_.targetHost;
  }
  PutPort(request, config_.targetPort);
  return request;
}

ProxyHandshake::Step ProxyHandshake::Start() {
  // A name travels in a length byte (SOCKS5), after a NUL-terminated field (SOCKS4A) or in
  // a request line (HTTP).
  if (config_.targetHost.size() > kMaxSocksField || HasLineBreakOrNul(config_.targetHost) ||
      config_.targetHost.find_first_of(" \t") != std::string::npos) {
    return Fail(ProxyFailure::kBadArgument);
  }
  switch (config_.protocol) {
    case ProxyProtocol::kHttpConnect: {
      for (const std::string& header : config_.httpHeaders) {
        if (HasLineBreakOrNul(header)) return Fail(ProxyFailure::kBadArgument);
      }
      // A provider takes precedence over user and password, which then go unused.
      if (config_.ntlm != nullptr) {
        std::optional<std::string> token = config_.ntlm->Negotiate();
        if (!token) return Fail(ProxyFailure::kNtlmFailed);
        return Send(HttpRequest("NTLM " + Base64Encode(*token)), State::kHttpReply);
      }
      if (config_.user.empty()) return Send(HttpRequest({}), State::kHttpReply);
      if (HasLineBreakOrNul(config_.user) || HasLineBreakOrNul(config_.password)) {
        return Fail(ProxyFailure::kBadArgument);
      }
      return Send(HttpRequest("Basic " + Base64Encode(config_.user + ":" + config_.password)),
                  State::kHttpReply);
    }
    case ProxyProtocol::kSocks4: {
      // The user id ends at its NUL; one inside it would cut the request short.
      if (config_.user.size() > kMaxSocksField || config_.user.find('\0') != std::string::npos) {
        return Fail(ProxyFailure::kBadArgument);
      }
      // For a name and port 443 this gives 04 01 01 BB 00 00 00 01, the user id, 00, the name, 00.
      // For an address, its four bytes replace 00 00 00 01 and the message ends after the user
      // id's NUL.
      std::string request{0x04, 0x01};
      PutPort(request, config_.targetPort);
      // SOCKS4A: the address 0.0.0.1 tells the proxy that the name follows the user id.
      PutIpv4(request, config_.targetHost.empty() ? config_.targetAddress : 1u);
      request += config_.user;
      request.push_back('\0');
      if (!config_.targetHost.empty()) {
        request += config_.targetHost;
        request.push_back('\0');
      }
      return Send(std::move(request), State::kSocks4Reply);
    }
    case ProxyProtocol::kSocks5: {
      // Each field has a one-byte length: refuse before anything goes out.
      if (config_.user.size() > kMaxSocksField || config_.password.size() > kMaxSocksField) {
        return Fail(ProxyFailure::kBadArgument);
      }
      // The greeting is version, count, methods: 05 02 00 02 offers no authentication and user
      // name/password, 05 01 00 just the former. OnSocks5Method repeats this condition, and the
      // two must agree.
      const bool both = config_.socks5OfferBoth || !config_.user.empty();
      return Send(both ? std::string{0x05, 0x02, 0x00, 0x02} : std::string{0x05, 0x01, 0x00},
                  State::kSocks5Method);
    }
  }
  return Fail(ProxyFailure::kBadArgument);
}

// Runs at most one handler per call: when a reply is answered with kSend, whatever followed it
// waits in in_ for the next call. Bytes fed before Start are dropped.
ProxyHandshake::Step ProxyHandshake::Feed(std::span<const uint8_t> bytes) {
  if (state_ == State::kDone) return Step::kDone;
  if (state_ == State::kFailed) return Step::kFailed;
  if (state_ == State::kIdle) return Step::kNeedMore;
  // A reply never needs more than maxReply bytes; keep no more than one byte past it, so
  // that an endless reply is told from one that fits exactly.
  const size_t room = config_.maxReply + 1 - std::min(in_.size(), config_.maxReply + 1);
  in_.append(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), room));
  Step step = Step::kNeedMore;
  switch (state_) {
    case State::kHttpReply: step = OnHttpReply(); break;
    case State::kSocks5Method: step = OnSocks5Method(); break;
    case State::kSocks5Auth: step = OnSocks5Auth(); break;
    case State::kSocks5Connect: step = OnSocks5Connect(); break;
    case State::kSocks4Reply: step = OnSocks4Reply(); break;
    default: break;
  }
  if (step == Step::kNeedMore && in_.size() > config_.maxReply) return Fail(ProxyFailure::kReplyTooLong);
  // Bytes beyond the cap were dropped above; a reply completed within the cap keeps the rest
  // of this feed as surplus.
  if (step == Step::kDone && bytes.size() > room) {
    // Done has already moved the kept bytes into surplus_, so appending the tail keeps the stream
    // in order.
    surplus_.append(reinterpret_cast<const char*>(bytes.data()) + room, bytes.size() - room);
  }
  return step;
}

// A close after the end changes nothing, so an earlier failure keeps its own reason.
ProxyHandshake::Step ProxyHandshake::PeerClosed() {
  if (Finished()) return state_ == State::kDone ? Step::kDone : Step::kFailed;
  return Fail(ProxyFailure::kClosed);
}

ProxyHandshake::Step ProxyHandshake::OnHttpReply() {
  std::optional<HttpReplyHead> head = ParseHttpReplyHead(in_);
  if (!head) return Step::kNeedMore;
  if (head->status == 0) return Fail(ProxyFailure::kMalformed);
  // Tested before the wait for the body, so a huge declared length fails at once.
  if (head->contentLength > config_.maxReply) return Fail(ProxyFailure::kReplyTooLong);
  const size_t whole = head->headLength + head->contentLength;
  if (in_.size() < whole) return Step::kNeedMore;
  if (head->status >= 200 && head->status <= 299) return Done(whole);
  // ntlmAnswered_ allows one round: a 407 that comes after the AUTHENTICATE token drops through to
  // kHttpRefused.
  if (config_.ntlm != nullptr && !ntlmAnswered_ && head->status == 407) {
    std::optional<std::string> challengeText = NtlmChallengeOf(*head);
    if (!challengeText) return Fail(ProxyFailure::kNtlmNotOffered, head->status);
    // Bounds the text before decoding it. 4096 bytes take 5464 Base64 characters, so 8192 leaves
    // room for a token of full size; the exact limit is applied to the decoded bytes.
    if (challengeText->size() > kMaxNtlmToken * 2) return Fail(ProxyFailure::kNtlmFailed);
    std::optional<std::string> challenge = Base64Decode(*challengeText);
    if (!challenge || challenge->size() > kMaxNtlmToken) return Fail(ProxyFailure::kNtlmFailed);
    std::optional<std::string> answer = config_.ntlm->Authenticate(*challenge);
    if (!answer) return Fail(ProxyFailure::kNtlmFailed);
    ntlmAnswered_ = true;
    // Only the 407 is used up: whatever followed it belongs to the next reply.
    in_.erase(0, whole);
    replyIndex_ = 1;
    return Send(HttpRequest("NTLM " + Base64Encode(*answer)), State::kHttpReply);
  }
  return Fail(ProxyFailure::kHttpRefused, head->status);
}

ProxyHandshake::Step ProxyHandshake::OnSocks5Method() {
  if (in_.size() < 2) return Step::kNeedMore;
  if (Byte(in_, 0) != 0x05) return Fail(ProxyFailure::kMalformed);
  const uint8_t method = Byte(in_, 1);
  const bool offeredAuth = config_.socks5OfferBoth || !config_.user.empty();
  if (method == 0x00) {
    in_.erase(0, 2);
    // Set to 2 even without a credentials round, so the connect reply has the same index on both
    // paths.
    replyIndex_ = 2;
    return Send(Socks5ConnectRequest(), State::kSocks5Connect);
  }
  if (method == 0x02 && offeredAuth) {
    in_.erase(0, 2);
    replyIndex_ = 1;
    std::string request{0x01};
    // Start checked both lengths, so each fits its byte. User "bob" with password "pw" gives 01 03
    // 62 6F 62 02 70 77.
    request.push_back(static_cast<char>(config_.user.size()));
    request += config_.user;
    request.push_back(static_cast<char>(config_.password.size()));
    request += config_.password;
    return Send(std::move(request), State::kSocks5Auth);
  }
  // 0xFF, the proxy's way of accepting none of the methods, ends here too, with code 255.
  return Fail(ProxyFailure::kSocks5NoMethod, method);
}

ProxyHandshake::Step ProxyHandshake::OnSocks5Auth() {
  if (in_.size() < 2) return Step::kNeedMore;
  // RFC 1929's reply carries its own version, 1.
  if (Byte(in_, 0) != 0x01) return Fail(ProxyFailure::kMalformed);
  if (Byte(in_, 1) != 0x00) return Fail(ProxyFailure::kSocks5AuthRefused, Byte(in_, 1));
  in_.erase(0, 2);
  replyIndex_ = 2;
  return Send(Socks5ConnectRequest(), State::kSocks5Connect);
}

ProxyHandshake::Step ProxyHandshake::OnSocks5Connect() {
  if (in_.size() < 2) return Step::kNeedMore;
  if (Byte(in_, 0) != 0x05) return Fail(ProxyFailure::kMalformed);
  // A refusal may be followed by a close at once: judge it on the first two bytes.
  if (Byte(in_, 1) != 0x00) return Fail(ProxyFailure::kSocks5Refused, Byte(in_, 1));
  if (in_.size() < 4) return Step::kNeedMore;
  // The total depends on the address type: 10 bytes for IPv4, 22 for IPv6, and for a 9-byte name 4
  // + 1 + 9 + 2 = 16. All of it must be consumed, or the rest of the address would be handed on as
  // tunnel data.
  size_t length = 0;
  switch (Byte(in_, 3)) {
    case 0x01:
      length = 4 + 4 + 2;
      break;
    case 0x04:
      length = 4 + 16 + 2;
      break;
    case 0x03:
      if (in_.size() < 5) return Step::kNeedMore;
      length = 4 + 1 + Byte(in_, 4) + 2;
      break;
    default:
      return Fail(ProxyFailure::kMalformed);
  }
  // Unless asked otherwise, only an IPv4 bound address is expected.
  if (Byte(in_, 3) != 0x01 && !config_.socks5AnyBoundAddress) return Fail(ProxyFailure::kMalformed);
  if (in_.size() < length) return Step::kNeedMore;
  return Done(length);
}

// A grant is code 90 in a reply of 8 bytes, the last six of which are skipped unread. A refusal is
// judged on the first two bytes, as in SOCKS5.
ProxyHandshake::Step ProxyHandshake::OnSocks4Reply() {
  if (in_.size() < 2) return Step::kNeedMore;
  if (Byte(in_, 0) != 0x00) return Fail(ProxyFailure::kMalformed);
  if (Byte(in_, 1) != 90) return Fail(ProxyFailure::kSocks4Refused, Byte(in_, 1));
  if (in_.size() < 8) return Step::kNeedMore;
  return Done(8);
}

}  // namespace qerno::platform
