#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

namespace qerno::peers {

// A blocking TCP socket listening on 127.0.0.1 at a port the system picks, or at `wanted`
// when one is given (a peer started again where its clients knew it). Returns the socket
// and sets `port`, or -1 (with `port` untouched) when any step fails.
int ListenOnLoopback(uint16_t& port, uint16_t wanted = 0);

// Waits until `fd` is readable, looking at `stop` every 50 ms. false once `stop` is set or
// the wait fails.
bool WaitReadableOrStop(int fd, const std::atomic<bool>& stop);

// A test peer listening on 127.0.0.1 at an ephemeral port, serving on one thread of its
// own. A derived peer calls Stop() in its own destructor, before its members go.
class LoopbackPeer {
 public:
  virtual ~LoopbackPeer() { Stop(); }
  // On an ephemeral port, or on `port`.
  bool Start(uint16_t port = 0);
  void Stop();
  uint16_t Port() const { return port_; }

 protected:
  // Serves until stop_ is set: accepts on listenFd_ and answers.
  virtual void Run() = 0;

  int listenFd_ = -1;
  std::atomic<bool> stop_{false};

 private:
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace qerno::peers
