#pragma once
// A loopback TCP server for tests and benchmarks that serves many connections at once
// from one thread: it sends back whatever arrives, or (sink mode) only counts it.
#include <atomic>
#include <cstdint>
#include <thread>

namespace qerno::test {

class EchoServer {
 public:
  // sink: read and count, send nothing back.
  explicit EchoServer(bool sink = false);
  ~EchoServer();  // stops
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  uint16_t Port() const { return port_; }
  int Connections() const { return connections_.load(); }
  uint64_t BytesIn() const { return bytesIn_.load(); }

 private:
  void Run();

  bool sink_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<uint64_t> bytesIn_{0};
  std::thread thread_;
};

}  // namespace qerno::test
