#pragma once
// A loopback server of the framed 2.0 protocol for one-request exchanges: it reads the
// first frame of each connection, records its kind and payload, and answers with the
// scripted payloads, one frame each; with stall set it answers nothing and holds the
// connection until the client closes.
//
//   qerno::peers::FramePeer20 peer;
//   peer.SetReplies({payload1, payload2});
//   ASSERT_TRUE(peer.Start());          // 127.0.0.1, an ephemeral port
//   peer.Received();                    // {{kind, payload}, ...}
// Every method is thread-safe; the peer serves one connection at a time on its own thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "loopback_listener.h"

namespace qerno::peers {

class FramePeer20 : public LoopbackPeer {
 public:
  FramePeer20();
  ~FramePeer20();
  FramePeer20(const FramePeer20&) = delete;
  FramePeer20& operator=(const FramePeer20&) = delete;


  void SetReplies(std::vector<std::vector<uint8_t>> replies);
  void SetStall(bool stall);
  // The first frame of every connection: its kind and payload.
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> Received() const;
  int Connections() const { return connections_.load(); }

 private:
  void Run() override;
  void Serve(int fd);

  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::vector<uint8_t>> replies_;
  bool stall_ = false;
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> received_;
};

}  // namespace qerno::peers
