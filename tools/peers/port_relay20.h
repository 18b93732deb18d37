#pragma once
// One port for a quote server of the 2.0 service: the session reaches a quote server's
// quote link and its data requests at the same address, so this peer takes every
// connection there and relays it whole to the quote peer or to the data peer, by the kind
// of its first frame (data requests have a frame kind of their own).
//
//   PortRelay20 relay(quote.Port(), data.Port());
//   ASSERT_TRUE(relay.Start());       // 127.0.0.1, an ephemeral port: list it as the server
//
// A connection one side closes is closed on the other side too, so a link the quote peer
// drops reaches the client as a lost link. SetQuoteLinksDown(true) is an outage of the quote
// links alone: the links relayed now are closed, and every new one is closed as soon as its
// first frame shows it is a quote link, while data requests pass as before.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "loopback_listener.h"

namespace qerno::peers {

class PortRelay20 : public LoopbackPeer {
 public:
  PortRelay20(uint16_t quotePort, uint16_t dataPort);
  ~PortRelay20() override;
  PortRelay20(const PortRelay20&) = delete;
  PortRelay20& operator=(const PortRelay20&) = delete;

  int QuoteConnections() const { return quoteConnections_.load(); }
  int DataConnections() const { return dataConnections_.load(); }
  void SetQuoteLinksDown(bool down) { quoteLinksDown_ = down; }

 private:
  void Run() override;
  void Serve(int client);

  uint16_t quotePort_;
  uint16_t dataPort_;
  std::atomic<int> quoteConnections_{0};
  std::atomic<int> dataConnections_{0};
  std::atomic<bool> quoteLinksDown_{false};
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

}  // namespace qerno::peers
