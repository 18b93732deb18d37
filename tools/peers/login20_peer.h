#pragma once
// A loopback login server of the framed 2.0 protocol: it reads a login request, records it,
// and answers as the test scripted: acceptance with reference files, notices, a market view
// and a quote-server list, a refusal by code, or a fault (the link lost, a slow or cut
// reply, a payload of any bytes in place of the reply).
//
//   qerno::peers::LoginPeer20 peer;
//   LoginScript script;
//   script.servers = {{"quote-1", 0, 0x0100007F, 7709}};
//   peer.SetScript(script);
//   ASSERT_TRUE(peer.Start());          // 127.0.0.1, an ephemeral port
//   ... log in to 127.0.0.1:peer.Port() ...
//   peer.Requests();                    // the decoded login requests
// Every method is thread-safe; the peer serves one connection at a time on its own thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "loopback_listener.h"

#include "service20/login_payloads.h"

namespace qerno::peers {

enum class LoginFault : uint8_t {
  kNone,
  kCloseOnRequest,  // the link is lost after the request, nothing answered
  kCutReply,        // part of the first reply frame, then the link is closed
  kSilent,          // reads the request and answers nothing until the client closes
};

struct LoginScript {
  uint8_t refusal = 0;  // 0 accepts
  uint32_t token = 0x5EC0DE01;
  // Payloads sent after an accepting reply and before the server list (reference files,
  // notices, market views, or any bytes).
  std::vector<std::vector<uint8_t>> afterReply;
  std::vector<service::TServerListEntry> servers;
  bool sendServerList = true;
  // Sent in place of the login reply when set.
  std::optional<std::vector<uint8_t>> replyPayload;
  int delayMs = 0;  // before the first reply byte
  LoginFault fault = LoginFault::kNone;
  size_t cutAfter = 5;  // bytes of the first frame sent by kCutReply
};

class LoginPeer20 : public LoopbackPeer {
 public:
  LoginPeer20();
  ~LoginPeer20();
  LoginPeer20(const LoginPeer20&) = delete;
  LoginPeer20& operator=(const LoginPeer20&) = delete;


  void SetScript(LoginScript script);
  std::vector<service::TLoginRequestFields> Requests() const;
  // Payloads of frames that were not a readable login request.
  int OtherFrames() const { return otherFrames_.load(); }
  int Connections() const { return connections_.load(); }

 private:
  void Run() override;
  void Serve(int fd);

  std::atomic<int> connections_{0};
  std::atomic<int> otherFrames_{0};
  mutable std::mutex mutex_;
  LoginScript script_;
  std::vector<service::TLoginRequestFields> requests_;
};

}  // namespace qerno::peers
