#pragma once
// One network request at a time off the GUI thread, for the information windows: the work
// runs on a worker with a TCP client of its own and a cancel flag, and what it returns runs
// afterwards through the poster (the GUI thread's queue). Destroying the runner cancels the
// client and the flag, joins the worker and drops what it returned.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qerno::platform {
class TcpClient;
}

namespace qerno::info {

class TRequestRunner {
 public:
  using TPoster = std::function<void(std::function<void()>)>;
  // The work; what it returns is run on the poster's thread.
  using TWork = std::function<std::function<void()>(platform::TcpClient& client, const std::atomic<bool>& cancel)>;

  explicit TRequestRunner(TPoster post);
  ~TRequestRunner();
  TRequestRunner(const TRequestRunner&) = delete;
  TRequestRunner& operator=(const TRequestRunner&) = delete;

  // True from a start until what the work returned has run.
  bool Busy() const { return busy_; }
  // false, nothing started, while another request runs: a second click never touches the
  // first one's connection.
  bool Start(TWork work);

 private:
  TPoster post_;
  bool busy_ = false;
  std::atomic<bool> cancel_{false};
  std::mutex clientMutex_;
  platform::TcpClient* client_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::thread worker_;
};

}  // namespace qerno::info
