/*
 * Runs one piece of work on a thread with its own TCP client and posts its result back. The client
 * lives on the worker's stack, so `clientMutex_` guards the pointer to it and lets the destructor
 * cancel it only while it exists.
 */
#include "info/request_runner.h"

#include "platform/tcp_client.h"

namespace qerno::info {

TRequestRunner::TRequestRunner(TPoster post) : post_(std::move(post)) {}

TRequestRunner::~TRequestRunner() {
  *alive_ = false;
  {
    std::lock_guard lock(clientMutex_);
    cancel_ = true;
    if (client_) client_->Cancel();
  }
  if (worker_.joinable()) worker_.join();
}

bool TRequestRunner::Start(TWork work) {
  if (busy_) return false;
  busy_ = true;
  if (worker_.joinable()) worker_.join();  // ended: what it returned has run
  std::weak_ptr<bool> alive = alive_;
  worker_ = std::thread([this, alive, work = std::move(work)] {
    platform::TcpClient client;
    {
      std::lock_guard lock(clientMutex_);
      client_ = &client;
      // A destructor that took the lock before the pointer was set had no client to cancel, so its
      // flag is checked here.
      if (cancel_) client.Cancel();
    }
    std::function<void()> deliver = work(client, cancel_);
    client.Close();
    {
      std::lock_guard lock(clientMutex_);
      client_ = nullptr;
    }
    post_([this, alive, deliver = std::move(deliver)] {
      const auto owner = alive.lock();
      if (!owner || !*owner) return;
      busy_ = false;
      if (deliver) deliver();
    });
  });
  return true;
}

}  // namespace qerno::info
