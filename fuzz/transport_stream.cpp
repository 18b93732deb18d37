// A 2.0 link's byte stream comes from the server: cutting it into frames must stay inside
// what arrived, never allocate what a length field merely claims, and hand out the same
// frames whatever pieces the stream arrives in.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/warnings.h"
#include "service20/frame_receiver.h"

using namespace qerno::service;

namespace {

class Recorder : public FrameReceiver::Sink {
 public:
  explicit Recorder(FrameReceiver::FileChoice choice) : choice_(choice) {}
  std::string log;
  void OnPayload(const TTransportHeader& header, std::span<const uint8_t> payload, double) override {
    QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
    log += "D" + std::to_string(header.kind) + ":" + std::string(reinterpret_cast<const char*>(payload.data()),
                                                                  payload.size()) + "|";
    QERNO_FALSE_RESTRICT_END
  }
  FrameReceiver::FileChoice OnFileHeader(uint32_t length) override {
    QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
    log += "F" + std::to_string(length) + "|";
    QERNO_FALSE_RESTRICT_END
    return choice_;
  }
  TResultCode OnFileBytes(std::span<const uint8_t> bytes) override {
    log.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return kOk;
  }
  void OnFileEnd(double) override { log += "E|"; }
  void OnStreamBytes(std::span<const uint8_t> bytes) override {
    log.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

 private:
  FrameReceiver::FileChoice choice_;
};

std::string Run(std::span<const uint8_t> input, size_t piece, bool skip, FrameReceiver::FileChoice choice,
                TResultCode* code) {
  // A small cap, so that the fuzzer reaches the refusal of long frames cheaply.
  FrameReceiver receiver(skip, 4096);
  Recorder sink(choice);
  *code = kOk;
  for (size_t at = 0; at < input.size() && *code == kOk; at += piece) {
    *code = receiver.Feed(input.subspan(at, std::min(piece, input.size() - at)), sink);
  }
  return sink.log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 13;
  const bool skip = (data[0] & 0x40) != 0;
  const auto choice = static_cast<FrameReceiver::FileChoice>((data[0] >> 4) % 3);
  const std::span<const uint8_t> input(data + 1, size - 1);
  TResultCode wholeCode = kOk;
  TResultCode cutCode = kOk;
  const std::string whole = Run(input, input.size() + 1, skip, choice, &wholeCode);
  const std::string cut = Run(input, piece, skip, choice, &cutCode);
  if (wholeCode != cutCode || whole != cut) std::abort();
  return 0;
}
