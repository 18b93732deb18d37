/*
 * Turns received bytes into calls on a Sink, one frame at a time. At a boundary Feed gathers a
 * header, StartFrame picks the stage that fits its kind and length, and Feed then consumes the
 * payload in that stage until received_ reaches the header's length. A caller can bypass Feed for
 * the rest of a large data payload by receiving into DirectTarget and reporting the count to
 * CommitDirect. failed_ makes an error permanent, whereas a stopped sink just ends the current
 * feed with kOk.
 */
#include "service20/frame_receiver.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qerno::service {

namespace {
// Below this a direct receive saves too little to be worth a system call of its own.
constexpr uint32_t kDirectThreshold = 32768;
}  // namespace

FrameReceiver::FrameReceiver(bool skipHeaderOnly, uint32_t maxPayload)
    : skipHeaderOnly_(skipHeaderOnly), maxPayload_(maxPayload) {}

FrameReceiver::~FrameReceiver() = default;

// Drops the half-received payload with the error: payload_ becomes null, so PartialPayload no
// longer shows bytes of a freed block.
TResultCode FrameReceiver::Fail(TResultCode code) {
  failed_ = code;
  bigBuffer_.reset();
  payload_ = nullptr;
  return code;
}

double FrameReceiver::Elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

std::span<const uint8_t> FrameReceiver::PartialPayload() const {
  if (stage_ != Stage::kPayload || payload_ == nullptr) return {};
  return {payload_, received_};
}

// Chooses the stage for the header just read. File frames are settled before the length limit, so
// maxPayload_ does not bound them. Empty frames go straight back to the boundary, because Feed
// only acts on a stage when bytes are left and could not finish them.
TResultCode FrameReceiver::StartFrame(Sink& sink) {
  received_ = 0;
  payload_ = nullptr;
  if (header_.kind == fkFile) {
    started_ = std::chrono::steady_clock::now();
    const FileChoice choice = sink.OnFileHeader(header_.length);
    if (sink.Stopped()) return kOk;
    switch (choice) {
      case FileChoice::kRefuse:
        return Fail(kErrFileArrivedUnexpected);
      case FileChoice::kStreamAsData:
        stage_ = header_.length == 0 ? Stage::kBoundary : Stage::kStream;
        return kOk;
      case FileChoice::kReceive:
        // An empty file is complete at once; no receive would ever finish it.
        if (header_.length == 0) {
          stage_ = Stage::kBoundary;
          sink.OnFileEnd(0.0);
        } else {
          stage_ = Stage::kFile;
        }
        return kOk;
    }
  }
  if (header_.kind == fkHeaderOnly && skipHeaderOnly_) {
    // Its declared payload is skipped too, so the stream stays in step.
    stage_ = header_.length == 0 ? Stage::kBoundary : Stage::kSkip;
    return kOk;
  }
  if (header_.length > maxPayload_) return Fail(kErrBadPacketLength);
  if (header_.length == 0) {
    stage_ = Stage::kBoundary;
    // Empty, but a payload: its pointer is not null, as a failure's would be.
    static const uint8_t kEmpty = 0;
    sink.OnPayload(header_, {&kEmpty, 0}, 0.0);
    return kOk;
  }
  stage_ = Stage::kPayload;
  // A payload of 100,000 bytes gets its own block here. One of 40,000 leaves payload_ null, so
  // Feed can still hand it out in place or fall back on ownBuffer_.
  if (header_.length > kOwnBufferSize) {
    started_ = std::chrono::steady_clock::now();
    bigBuffer_.reset(new (std::nothrow) uint8_t[header_.length]);
    if (!bigBuffer_) return Fail(kErrOutOfMemory);
    payload_ = bigBuffer_.get();
  }
  return kOk;
}

// The stage returns to the boundary before the call, so MidFrame is already false inside
// OnPayload. The buffer is released only afterwards, since the span points into it.
TResultCode FrameReceiver::FinishPayload(Sink& sink) {
  stage_ = Stage::kBoundary;
  const double useTime = Elapsed();
  sink.OnPayload(header_, {payload_, header_.length}, useTime);
  bigBuffer_.reset();
  payload_ = nullptr;
  return kOk;
}

TResultCode FrameReceiver::Feed(std::span<const uint8_t> bytes, Sink& sink) {
  if (failed_ != kOk) return failed_;
  while (!bytes.empty()) {
    switch (stage_) {
      case Stage::kBoundary: {
        if (headerCount_ == 0 && bytes.size() >= kTransportHeaderSize) {
          // The usual case: the whole header is here; read it where it lies.
          header_ = *DecodeTransportHeader(bytes);
          bytes = bytes.subspan(kTransportHeaderSize);
          if (TResultCode code = StartFrame(sink); code != kOk) return code;
          break;
        }
        // The header is split over pieces: with 4 bytes held and 20 arriving, 6 complete it and 14
        // go on to the payload.
        const size_t take = std::min(kTransportHeaderSize - headerCount_, bytes.size());
        std::memcpy(headerBytes_ + headerCount_, bytes.data(), take);
        headerCount_ += take;
        bytes = bytes.subspan(take);
        if (headerCount_ < kTransportHeaderSize) break;
        headerCount_ = 0;
        header_ = *DecodeTransportHeader(headerBytes_);
        if (TResultCode code = StartFrame(sink); code != kOk) return code;
        break;
      }
      case Stage::kPayload: {
        // A payload that lies whole in this piece is handed out where it lies.
        if (received_ == 0 && bytes.size() >= header_.length && payload_ == nullptr) {
          // It came with its header: no time passed waiting for it.
          stage_ = Stage::kBoundary;
          sink.OnPayload(header_, bytes.first(header_.length), 0.0);
          bytes = bytes.subspan(header_.length);
          break;
        }
        // First part of a payload that fits ownBuffer_. The buffer is allocated once and reused by
        // later frames; the clock starts here, not at the header.
        if (payload_ == nullptr) {
          if (!ownBuffer_) {
            ownBuffer_.reset(new (std::nothrow) uint8_t[kOwnBufferSize]);
            if (!ownBuffer_) return Fail(kErrOutOfMemory);
          }
          payload_ = ownBuffer_.get();
          started_ = std::chrono::steady_clock::now();
        }
        const size_t take = std::min<size_t>(header_.length - received_, bytes.size());
        std::memcpy(payload_ + received_, bytes.data(), take);
        received_ += static_cast<uint32_t>(take);
        bytes = bytes.subspan(take);
        if (received_ == header_.length) {
          FinishPayload(sink);
        } else {
          sink.OnProgress(false, header_.length, received_);
        }
        break;
      }
      case Stage::kFile: {
        const size_t take = std::min<size_t>(header_.length - received_, bytes.size());
        received_ += static_cast<uint32_t>(take);
        if (TResultCode code = sink.OnFileBytes(bytes.first(take)); code != kOk) return Fail(code);
        bytes = bytes.subspan(take);
        // Checked before the end of the file is reported, so a sink that stopped during
        // OnFileBytes gets no OnFileEnd.
        if (sink.Stopped()) return kOk;
        if (received_ == header_.length) {
          stage_ = Stage::kBoundary;
          sink.OnFileEnd(Elapsed());
        } else {
          sink.OnProgress(true, header_.length, received_);
        }
        break;
      }
      case Stage::kStream:
      case Stage::kSkip: {
        const size_t take = std::min<size_t>(header_.length - received_, bytes.size());
        received_ += static_cast<uint32_t>(take);
        // stage_ may change on the next line, so the old value decides whether these last bytes
        // are streamed or skipped.
        const Stage stage = stage_;
        if (received_ == header_.length) stage_ = Stage::kBoundary;
        if (stage == Stage::kStream) sink.OnStreamBytes(bytes.first(take));
        bytes = bytes.subspan(take);
        break;
      }
    }
    if (sink.Stopped()) return kOk;
  }
  return kOk;
}

// With 1,000 of 40,000 bytes in, the span covers 39,000. After 10,000 more only 29,000 remain,
// which is under the threshold, so the span is empty and the rest goes through Feed. A failed
// allocation also gives an empty span; the link fails only if Feed cannot allocate either.
std::span<uint8_t> FrameReceiver::DirectTarget() {
  if (failed_ != kOk || stage_ != Stage::kPayload || header_.length - received_ < kDirectThreshold) return {};
  if (payload_ == nullptr) {
    if (!ownBuffer_) {
      ownBuffer_.reset(new (std::nothrow) uint8_t[kOwnBufferSize]);
      if (!ownBuffer_) return {};
    }
    payload_ = ownBuffer_.get();
    started_ = std::chrono::steady_clock::now();
  }
  return {payload_ + received_, header_.length - received_};
}

// n must not exceed the size of the span DirectTarget gave: the frame ends only when received_
// equals the length exactly.
TResultCode FrameReceiver::CommitDirect(size_t n, Sink& sink) {
  received_ += static_cast<uint32_t>(n);
  if (received_ == header_.length) return FinishPayload(sink);
  sink.OnProgress(false, header_.length, received_);
  return kOk;
}

}  // namespace qerno::service
