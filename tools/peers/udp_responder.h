#pragma once
// Loopback UDP responders with set delays, standing in for sites under the speed test.
//
// Usage in a test:
//   qerno::peers::UdpResponder fast(40), slow(200), silent(-1);  // reply delay in ms; -1 none
//   ASSERT_TRUE(fast.Start());                     // 127.0.0.1, an ephemeral port
//   ... send the probe to 127.0.0.1:fast.Port() ...
//   fast.Received();                               // the datagrams that arrived
// Each responder answers every datagram after its delay from the port it was sent to, with
// ReplyBytes (12 bytes by default). Thread-safe.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qerno::peers {

class UdpResponder {
 public:
  explicit UdpResponder(int delayMs = 0);
  ~UdpResponder();
  UdpResponder(const UdpResponder&) = delete;
  UdpResponder& operator=(const UdpResponder&) = delete;

  // On a loopback address (host order): 127.0.0.1, or another of 127.0.0.0/8 for a site
  // that must have an address of its own.
  bool Start(uint32_t address = 0x7F000001);
  void Stop();
  uint16_t Port() const { return port_; }

  void SetDelayMs(int delayMs);  // -1: never answer
  void SetReplyBytes(std::string bytes);

  std::vector<std::string> Received() const;

 private:
  void Run();

  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  int delayMs_;
  std::string reply_ = std::string(12, '\x01');
  std::vector<std::string> received_;
};

}  // namespace qerno::peers
