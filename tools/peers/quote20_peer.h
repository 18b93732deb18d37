#pragma once
// A loopback quote server of the framed 2.0 protocol: it reads a quote-server login, records
// it, answers as the test scripted (acceptance with its markets, a refusal, or nothing), and
// then records registrations and keep-alives, answers keep-alives with its clock, and pushes
// whatever the test hands it. Faults: the link lost after the login, silence, and any bytes
// (short payloads, frames longer than allowed) pushed as they are. The base-information side
// request (command 110, on a link of its own) is counted and answered with the scripted
// replies, or, as by default, not at all.
//
//   qerno::peers::QuotePeer20 peer;
//   QuoteScript script;
//   script.markets = {5, 0x32};
//   peer.SetScript(script);
//   ASSERT_TRUE(peer.Start());        // 127.0.0.1, an ephemeral port
//   ... the session logs in ...
//   peer.Push(payload);               // one frame to the client logged in now
//   peer.Registrations();             // the code ids of every registration received
// Every method is thread-safe. Like a real quote server the peer serves every connection at
// once, each on a thread of its own (a session also opens data links to a quote server's
// address); pushes and DropLink go to the link that logged in last.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_listener.h"

namespace qerno::peers {

enum class QuoteFault : uint8_t {
  kNone,
  kNoLoginReply,     // reads the login and answers nothing
  kCloseAfterLogin,  // answers the login, pushes afterLogin, then closes the link
  kSilentAfterLogin, // answers the login, then neither answers keep-alives nor pushes
};

struct QuoteScript {
  uint8_t refusal = 0;  // 0 accepts
  bool codeChange = false;
  uint32_t ticket = 0x71C4E7;
  std::vector<uint16_t> markets;
  // Universal seconds since 1900 in the reply and in keep-alive answers; 0: the clock.
  uint32_t serverTime = 0;
  // The server's own clock (universal seconds since 1900), read at each answer; when set it
  // takes the place of serverTime.
  std::function<uint32_t()> clock;
  std::vector<std::vector<uint8_t>> afterLogin;  // pushed right after an accepting reply
  // What a registration is answered with (the price records of its instruments, as a quote
  // server sends them); nothing when unset.
  std::function<std::vector<std::vector<uint8_t>>(const std::vector<uint32_t>& ids)> afterRegistration;
  // What a base-information side request is answered with, one frame each; none when empty.
  std::vector<std::vector<uint8_t>> sideReplies;
  QuoteFault fault = QuoteFault::kNone;
};

struct QuoteLoginSeen {
  uint32_t connectTime = 0;
  std::string user;   // GBK
  std::string group;  // GBK
  std::vector<uint8_t> proof;
  std::vector<std::pair<uint16_t, uint32_t>> markets;  // {market, version}
  size_t length = 0;
};

class QuotePeer20 : public LoopbackPeer {
 public:
  QuotePeer20();
  ~QuotePeer20() override;
  QuotePeer20(const QuotePeer20&) = delete;
  QuotePeer20& operator=(const QuotePeer20&) = delete;

  void SetScript(QuoteScript script);
  // One frame to the client logged in now; false when none is.
  bool Push(const std::vector<uint8_t>& payload);
  // Bytes sent as they are (a frame header claiming anything, half a frame).
  bool PushRaw(const std::vector<uint8_t>& bytes);
  // Closes the link of the client served now, as a lost connection.
  void DropLink();
  // While muted the links stay open and the server reads all, but answers nothing (no
  // keep-alive, no registration's prices): a stalled server, or a path that lost its way.
  void Mute(bool muted) { muted_ = muted; }
  bool LoggedIn() const { return loggedIn_.load(); }

  std::vector<QuoteLoginSeen> Logins() const;
  std::vector<std::vector<uint32_t>> Registrations() const;
  int KeepAlives() const { return keepAlives_.load(); }
  int SideRequests() const { return sideRequests_.load(); }
  int Connections() const { return connections_.load(); }

  // The universal time now in seconds since 1900.
  static uint32_t UtcSec1900Now();

 private:
  void Run() override;
  void Serve(int fd);
  bool SendLocked(int fd, const std::vector<uint8_t>& bytes);

  std::atomic<int> connections_{0};
  std::atomic<int> keepAlives_{0};
  std::atomic<int> sideRequests_{0};
  std::atomic<bool> loggedIn_{false};
  std::atomic<bool> muted_{false};
  mutable std::mutex mutex_;
  QuoteScript script_;
  std::vector<QuoteLoginSeen> logins_;
  std::vector<std::vector<uint32_t>> registrations_;
  std::mutex sendMutex_;  // the link that logged in last, and every send on any link
  int fd_ = -1;
  std::mutex threadsMutex_;
  std::vector<std::thread> serving_;
};

}  // namespace qerno::peers
