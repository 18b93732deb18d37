#pragma once
// The long-lived push connection: a thread of its own reads what the server pushes and
// writes what the window sends (greeting, keep-alive, subscriptions); its events reach the
// owner's thread through the poster. Opening it again, or closing it, stops and joins the
// old thread first, and events of a connection that was replaced are dropped.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "trading/request_worker.h"
#include "trading/trade_transport.h"

namespace qerno::trading {

class TPushConnection {
 public:
  struct Handlers {
    std::function<void(bool ok, const std::string& error)> connected;
    std::function<void(const std::string& bytes)> data;
    std::function<void()> closed;  // the server closed it or a read failed
  };

  explicit TPushConnection(TPoster poster);
  ~TPushConnection();
  TPushConnection(const TPushConnection&) = delete;
  TPushConnection& operator=(const TPushConnection&) = delete;

  void Connect(const TServerEndpoint& server, uint16_t pushPort, Handlers handlers);
  // Queued; written by the connection's thread (dropped when not connected).
  void Send(std::string utf8Text);
  void Close();
  bool IsConnected() const { return connected_ && connected_->load(); }
  bool Exists() const { return thread_.joinable(); }

 private:
  struct Shared;
  TPoster poster_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<std::atomic<bool>> connected_;
  std::thread thread_;
};

}  // namespace qerno::trading
