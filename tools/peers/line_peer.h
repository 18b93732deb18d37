#pragma once
// A loopback peer for the text queries on a site's text port: it reads one request line
// per connection, records it, and answers with what the test scripted.
//
// Usage in a test:
//   qerno::peers::LinePeer peer;
//   peer.SetReply([](const std::string& line) { return LinePeer::Frame("reply to " + line); });
//   ASSERT_TRUE(peer.Start());                 // 127.0.0.1, an ephemeral port
//   ... connect to 127.0.0.1:peer.Port(), send "158|key\r\n" ...
//   peer.Lines();                              // {"158|key"}
// Every method is thread-safe; the peer serves one connection at a time on its own thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "loopback_listener.h"

namespace qerno::peers {

class LinePeer : public LoopbackPeer {
 public:
  // The bytes to write for a request line (without its line end). Empty: close at once.
  using ReplyFn = std::function<std::string(const std::string& line)>;

  LinePeer();
  ~LinePeer();
  LinePeer(const LinePeer&) = delete;
  LinePeer& operator=(const LinePeer&) = delete;


  void SetReply(ReplyFn reply);
  // Reads the request and then sends nothing until the client closes or the peer stops.
  void SetStall(bool stall);

  // The request lines received, CR and LF removed, in order.
  std::vector<std::string> Lines() const;
  // Every byte received over all connections (to see that nothing followed the line).
  std::string RawBytes() const;
  int Connections() const { return connections_.load(); }

  // The reply framing of the text port: a 32-bit length in network byte order, the text,
  // then a line end that the client reads and drops.
  static std::string Frame(std::string_view text);
  // A length field alone followed by `bodyBytes` bytes of 'x' and a line end, for lengths
  // that disagree with what follows.
  static std::string FrameWithLength(uint32_t length, size_t bodyBytes);

 private:
  void Run() override;
  void Serve(int fd);

  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  ReplyFn reply_;
  bool stall_ = false;
  std::vector<std::string> lines_;
  std::string raw_;
};

}  // namespace qerno::peers
