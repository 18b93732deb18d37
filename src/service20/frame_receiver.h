#pragma once
// The receiving half of a framed 2.0 link: cuts the byte stream into data payloads, file
// frames written through the owner and streamed chunks, in pieces of any size. Both
// transports feed it what one receive brought.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "service20/frame.h"
#include "service20/result_codes.h"

namespace qerno::service {

class FrameReceiver {
public:
  enum class FileChoice {
    kReceive,       // the owner opened a file: the payload is written through OnFileBytes
    kStreamAsData,  // the payload is handed out as data chunks (OnStreamBytes)
    kRefuse,        // the link ends with kErrFileArrivedUnexpected
  };

  class Sink {
  public:
    virtual ~Sink() = default;
    // A complete payload; valid only during the call. useTime in seconds.
    virtual void OnPayload(const TTransportHeader& header, std::span<const uint8_t> payload,
                           double useTime) = 0;
    virtual FileChoice OnFileHeader(uint32_t length) = 0;
    // kOk, or the code that ends the link (a failed write).
    virtual TResultCode OnFileBytes(std::span<const uint8_t> bytes) = 0;
    virtual void OnFileEnd(double useTime) = 0;
    virtual void OnStreamBytes(std::span<const uint8_t> bytes) = 0;
    // A payload (fileKind false) or a file is under way: so many of total bytes are in.
    virtual void OnProgress(bool fileKind, uint32_t total, uint32_t soFar) {}
    // Checked after every call above: true stops the feed at once (the link is ending).
    virtual bool Stopped() const { return false; }
  };

  // skipHeaderOnly: kind-2 frames are consumed silently with their declared payload.
  // maxPayload: a longer data payload fails with kErrBadPacketLength before any allocation.
  explicit FrameReceiver(bool skipHeaderOnly = false, uint32_t maxPayload = kMaxFramePayload);
  ~FrameReceiver();
  FrameReceiver(const FrameReceiver&) = delete;
  FrameReceiver& operator=(const FrameReceiver&) = delete;

  // kOk, or the code that ends the link; after an error every feed returns it again.
  TResultCode Feed(std::span<const uint8_t> bytes, Sink& sink);

  // Where a large payload still expects this many bytes, a receive can go straight into
  // its buffer: an empty span when not receiving such a payload.
  std::span<uint8_t> DirectTarget();
  // Counts n bytes received into DirectTarget().
  TResultCode CommitDirect(size_t n, Sink& sink);

  // A header, a payload, a file or a stream is part-way in: the silence time-out applies.
  bool MidFrame() const { return stage_ != Stage::kBoundary || headerCount_ > 0; }
  bool ReceivingFile() const { return stage_ == Stage::kFile; }
  // The payload bytes received so far of an unfinished data frame.
  std::span<const uint8_t> PartialPayload() const;
  uint32_t ExpectedLength() const { return header_.length; }

private:
  enum class Stage { kBoundary, kPayload, kFile, kStream, kSkip };

  TResultCode Fail(TResultCode code);
  TResultCode StartFrame(Sink& sink);
  TResultCode FinishPayload(Sink& sink);
  double Elapsed() const;

  bool skipHeaderOnly_;
  uint32_t maxPayload_;
  TResultCode failed_ = kOk;
  Stage stage_ = Stage::kBoundary;
  uint8_t headerBytes_[kTransportHeaderSize] = {};
  size_t headerCount_ = 0;
  TTransportHeader header_;
  uint32_t received_ = 0;
  uint8_t* payload_ = nullptr;  // ownBuffer_ or bigBuffer_
  std::unique_ptr<uint8_t[]> ownBuffer_;
  std::unique_ptr<uint8_t[]> bigBuffer_;
  std::chrono::steady_clock::time_point started_;
};

// Payloads up to this size go into the receiver's own buffer; larger ones get a block.
inline constexpr uint32_t kOwnBufferSize = 65536;

}  // namespace qerno::service
