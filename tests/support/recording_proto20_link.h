#pragma once
// A protocol 2.0 adapter for tests: records every request it is handed, and lets the test
// raise OnData19 as the real adapter would.
#include <cstdint>
#include <string>
#include <vector>

#include "quotechannel/protocol/proto20_link.h"

namespace qerno::test {

class RecordingProto20Link : public channel::TProto20To19 {
 public:
  struct Call {
    int kind = 0;
    std::string bytes;
  };

  // Registers itself as the adapter for its lifetime.
  RecordingProto20Link() { channel::Proto20To19 = this; }
  ~RecordingProto20Link() override {
    if (channel::Proto20To19 == this) channel::Proto20To19 = nullptr;
  }

  bool Start() override {
    ++startCount;
    return startResult;
  }
  void Request(int kind, const void* data, size_t len) override {
    calls.push_back({kind, std::string(static_cast<const char*>(data), len)});
  }
  void SendServerInfo() override { ++serverInfoCount; }
  std::string GetNewsURL(int index) const override {
    if (index < 0 || static_cast<size_t>(index) >= newsUrls.size()) return {};
    return newsUrls[static_cast<size_t>(index)];
  }
  std::string NewsServerIP() const override { return newsServerIp; }
  uint16_t NewsServerPort() const override { return newsServerPort; }

  // Raises OnData19 as the adapter does on the GUI thread.
  void Deliver(uint16_t kind, const std::string& bytes) {
    if (OnData19) OnData19(kind, bytes.data(), 0, bytes.size());
  }

  std::vector<Call> calls;
  int startCount = 0;
  int serverInfoCount = 0;
  bool startResult = true;
  std::vector<std::string> newsUrls;
  std::string newsServerIp;
  uint16_t newsServerPort = 8080;
};

}  // namespace qerno::test
