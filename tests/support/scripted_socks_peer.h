#pragma once
// A tiny in-process TCP peer on 127.0.0.1 that plays a script: read so many bytes, answer
// these bytes, stall, close, echo. For proxy handshakes that a real proxy will not produce
// (refusals, malformed replies, stalls) and for plain servers in tests.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qerno::test {

class ScriptedPeer {
 public:
  struct Step {
    enum Kind { kRead, kWrite, kStall, kClose, kEcho, kReadUntil } kind;
    size_t count = 0;   // kRead: bytes to read; kWrite: piece size (0: all at once)
    std::string bytes;  // kWrite: bytes to send; kReadUntil: the bytes that end the read
    int milliseconds = 0;  // kStall
  };
  static Step Read(size_t count) { return {Step::kRead, count, {}, 0}; }
  static Step Write(std::string bytes) { return {Step::kWrite, 0, std::move(bytes), 0}; }
  // Sends the bytes in pieces of the given size, each its own segment (a short pause
  // between them), so that the client sees the reply cut up.
  static Step WriteInPieces(std::string bytes, size_t piece) { return {Step::kWrite, piece, std::move(bytes), 0}; }
  // Reads until the bytes read so far on this connection end with terminator.
  static Step ReadUntil(std::string terminator) { return {Step::kReadUntil, 0, std::move(terminator), 0}; }
  static Step Stall(int milliseconds) { return {Step::kStall, 0, {}, milliseconds}; }
  static Step Close() { return {Step::kClose, 0, {}, 0}; }
  // Sends back whatever arrives until the other side closes.
  static Step Echo() { return {Step::kEcho, 0, {}, 0}; }

  // Listens on 127.0.0.1 with an ephemeral port and plays the script for each accepted
  // connection, one after the other. A stall ends early when the peer is stopped.
  explicit ScriptedPeer(std::vector<Step> script);
  ~ScriptedPeer();  // stops
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  uint16_t Port() const { return port_; }
  // Every byte read from clients so far (all connections, in order).
  std::string Received() const;
  int Connections() const;
  // Waits until at least one connection has finished its script (or a budget of
  // timeoutMs, see WaitBudget, is spent).
  bool WaitFinished(int timeoutMs) const;
  void Stop();

 private:
  void Run();
  // Plays the script; true when it ran to its end with the connection still open.
  bool Play(int fd);
  void Hold(int fd);
  bool WaitReadable(int fd) const;

  std::vector<Step> script_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable finishedSignal_;
  std::string received_;
  int connections_ = 0;
  int finished_ = 0;
  std::thread thread_;
};

// Bytes from a list of byte values, for scripts: Bytes({0x05, 0x00}).
std::string Bytes(std::initializer_list<int> values);

}  // namespace qerno::test
