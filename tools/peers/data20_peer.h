#pragma once
// A loopback data server of the framed 2.0 protocol: it answers data requests (command 110)
// with replies it builds from a handler, and plays scripted faults on request.
//
//   qerno::peers::DataPeer20 peer;
//   peer.SetHandler([](const DataRequest20& r) { return DataReply20{0, 0, bytes}; });
//   peer.Script({DataFault20::kSilence});   // the first request gets no answer
//   ASSERT_TRUE(peer.Start());              // 127.0.0.1, an ephemeral port
//
// Each connection is served on a thread of its own, so a silent exchange never holds up
// the others. Every method is thread-safe.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "loopback_listener.h"

namespace qerno::peers {

struct DataRequest20 {
  uint8_t frameKind = 0;
  uint16_t command = 0;
  uint8_t kind = 0;
  uint16_t market = 0;
  uint16_t codeIndex = 0;
  uint32_t ticket = 0;
  std::string user;
  std::string text;
};

struct DataReply20 {
  uint8_t result = 0;
  int32_t value = 0;  // the index of the first record
  std::vector<uint8_t> data;
  uint16_t command = 110;
};

enum class DataFault20 {
  kNone,
  kRefuse,       // closes the connection before reading anything
  kLoseLink,     // reads the request, then closes
  kSilence,      // reads the request and never answers
  kSlow,         // answers after the slow delay
  kCut,          // sends the reply frame's first half, then closes
  kShort,        // a reply of 5 bytes
  kOversized,    // a frame header announcing more than any receiver keeps
  kWrongCommand, // a well-formed payload whose command is not a reply
  kTwice,        // the reply, then the same reply again
};

class DataPeer20 : public LoopbackPeer {
 public:
  using Handler = std::function<DataReply20(const DataRequest20&)>;

  DataPeer20();
  ~DataPeer20() override;
  DataPeer20(const DataPeer20&) = delete;
  DataPeer20& operator=(const DataPeer20&) = delete;

  // As LoopbackPeer::Start, with room for a burst of connects (a pool opens up to 63 at
  // once).
  bool Start();

  void SetHandler(Handler handler);
  // Faults for the next exchanges, one per request (kRefuse: per connection), in order;
  // afterwards every exchange is answered normally.
  void Script(std::vector<DataFault20> faults);
  void SetSlowDelay(std::chrono::milliseconds delay);

  std::vector<DataRequest20> Requests() const;
  int Connections() const { return connections_.load(); }

  // The head of a reply: command, result at 4, value at 9, data from 13.
  static std::vector<uint8_t> EncodeReply(const DataReply20& reply);
  // A request frame's payload as the peer reads it. Data requests go to the quote server
  // that serves the market, so a quote server peer answers them with these two as well.
  static DataRequest20 ParseRequest(uint8_t frameKind, std::span<const uint8_t> payload);

 private:
  void Run() override;
  void Serve(int fd);
  DataFault20 NextFault();

  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  Handler handler_;
  std::deque<DataFault20> script_;
  std::chrono::milliseconds slow_{200};
  std::vector<DataRequest20> requests_;
  std::vector<std::thread> workers_;
};

}  // namespace qerno::peers
