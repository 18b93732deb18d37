/*
 * Checks that FrameReceiver hands out the same events however its input is cut. Frame builds wire
 * bytes, FeedInPieces pushes them through Feed, and Recorder turns the sink callbacks into text
 * lines that the tests compare with expected lists. Large payloads also go through DirectTarget
 * and CommitDirect, which take the place of Feed between a header and the end of its payload. The
 * remaining tests cover errors that persist after a refusal, and what MidFrame and PartialPayload
 * report between two calls.
 */
#include "service20/frame_receiver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qerno::service {
namespace {

// The default of declared is a marker for "use the payload's own size", so a test cannot declare
// 0xFFFFFFFF itself. Any other value may disagree with the payload, which is how a header can
// announce bytes that never follow.
std::string Frame(uint8_t kind, const std::string& payload, uint32_t declared = 0xFFFFFFFF) {
  auto header = EncodeTransportHeader(declared == 0xFFFFFFFF ? static_cast<uint32_t>(payload.size()) : declared, kind);
  return std::string(header.begin(), header.end()) + payload;
}

// Records what the receiver hands out, one line per event.
class Recorder : public FrameReceiver::Sink {
 public:
  // Returned for every file header, so a test must set it before the first Feed.
  FrameReceiver::FileChoice choice = FrameReceiver::FileChoice::kReceive;
  std::vector<std::string> events;
  std::string file;

  void OnPayload(const TTransportHeader& header, std::span<const uint8_t> payload, double) override {
    events.push_back("data" + std::to_string(header.kind) + ":" +
                     std::string(reinterpret_cast<const char*>(payload.data()), payload.size()));
  }
  FrameReceiver::FileChoice OnFileHeader(uint32_t length) override {
    events.push_back("file:" + std::to_string(length));
    return choice;
  }
  TResultCode OnFileBytes(std::span<const uint8_t> bytes) override {
    // Gathers the file across calls, so the single file-end event reads the same for any cut. It
    // is not cleared at the end: a second file in the same Recorder would be appended to the
    // first.
    file.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return kOk;
  }
  void OnFileEnd(double) override { events.push_back("file-end:" + file); }
  void OnStreamBytes(std::span<const uint8_t> bytes) override {
    // Opens a new entry only when the last event is not already a stream one. "STREAM" arriving as
    // "STR" and "EAM" therefore ends up as the one event "stream:STREAM".
    if (events.empty() || events.back().rfind("stream:", 0) != 0) events.push_back("stream:");
    events.back().append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
};

std::vector<std::string> FeedInPieces(FrameReceiver& receiver, Recorder& sink, const std::string& stream,
                                      size_t piece, TResultCode* code) {
  *code = kOk;
  // Stops at the first result other than kOk and leaves it in code, so later pieces cannot hide an
  // error.
  for (size_t at = 0; at < stream.size() && *code == kOk; at += piece) {
    // The last piece may be shorter: 35 bytes cut by 10 go in as 10, 10, 10 and 5.
    const size_t n = std::min(piece, stream.size() - at);
    *code = receiver.Feed({reinterpret_cast<const uint8_t*>(stream.data()) + at, n}, sink);
  }
  return sink.events;
}

TEST(FrameReceiverTest, StreamsCutIntoEveryPieceSize) {
  struct Case {
    const char* name;
    bool skipHeaderOnly;
    FrameReceiver::FileChoice choice;
    std::string stream;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"data frames, an empty one among them", false, FrameReceiver::FileChoice::kReceive,
       Frame(0, "abc") + Frame(0, "") + Frame(16, "xy"), {"data0:abc", "data0:", "data16:xy"}},
      {"header-only frame is data to the single link", false, FrameReceiver::FileChoice::kReceive,
       Frame(2, "") + Frame(0, "z"), {"data2:", "data0:z"}},
      {"header-only frame with a payload is skipped whole", true, FrameReceiver::FileChoice::kReceive,
       Frame(2, "0123456789ABCDEF") + Frame(0, "after"), {"data0:after"}},
      {"file received, then data", false, FrameReceiver::FileChoice::kReceive,
       Frame(1, "FILEBYTES") + Frame(0, "q"), {"file:9", "file-end:FILEBYTES", "data0:q"}},
      {"empty file completes at once", false, FrameReceiver::FileChoice::kReceive, Frame(1, "") + Frame(0, "n"),
       {"file:0", "file-end:", "data0:n"}},
      {"file streamed as data", false, FrameReceiver::FileChoice::kStreamAsData, Frame(1, "STREAM") + Frame(0, "d"),
       {"file:6", "stream:STREAM", "data0:d"}},
  };
  for (const Case& c : cases) {
    // Covers each cut from single bytes to the whole stream in one call. The first case is 13 + 10
    // + 12 = 35 bytes, so it runs 35 times, with cuts falling inside headers, inside payloads and
    // on frame borders.
    for (size_t piece = 1; piece <= c.stream.size(); ++piece) {
      // A fresh receiver and sink for each size keep a half-read frame or old events out of the
      // next run.
      FrameReceiver receiver(c.skipHeaderOnly);
      Recorder sink;
      sink.choice = c.choice;
      TResultCode code;
      std::vector<std::string> events = FeedInPieces(receiver, sink, c.stream, piece, &code);
      // Stream chunks come as they arrive; join them for the comparison.
      std::vector<std::string> joined;
      for (const std::string& e : events) {
        if (!joined.empty() && e.rfind("stream:", 0) == 0 && joined.back().rfind("stream:", 0) == 0) {
          joined.back() += e.substr(7);
        } else {
          joined.push_back(e);
        }
      }
      EXPECT_EQ(code, kOk) << c.name << " piece " << piece;
      EXPECT_EQ(joined, c.events) << c.name << " piece " << piece;
      // The events alone would not show a receiver still waiting for bytes after the last frame.
      EXPECT_FALSE(receiver.MidFrame()) << c.name << " piece " << piece;
    }
  }
}

TEST(FrameReceiverTest, LargePayloadsAndTheOwnBufferBoundary) {
  for (uint32_t size : {65535u, 65536u, 65537u, 300000u}) {
    std::string payload(size, '\0');
    // Successive bytes differ by 7 modulo 256, so the pattern repeats only after 256 bytes. A
    // piece lost, doubled or shifted by any other distance changes the content, which a constant
    // fill would hide.
    for (uint32_t i = 0; i < size; ++i) payload[i] = static_cast<char>(i * 7);
    const std::string stream = Frame(0, payload) + Frame(0, "tail");
    for (size_t piece : {size_t{1000}, size_t{16384}, size_t{65536}, stream.size()}) {
      FrameReceiver receiver;
      Recorder sink;
      TResultCode code;
      FeedInPieces(receiver, sink, stream, piece, &code);
      ASSERT_EQ(sink.events.size(), 2u) << size << "/" << piece;
      // Comparing inside EXPECT_TRUE keeps a failure message down to size and piece instead of
      // printing up to 300000 bytes.
      EXPECT_TRUE(sink.events[0] == "data0:" + payload) << size << "/" << piece;
      EXPECT_EQ(sink.events[1], "data0:tail");
    }
    // Straight into the payload buffer, as a transport does for large payloads.
    FrameReceiver receiver;
    Recorder sink;
    // Exactly the 10 header bytes, so the whole payload is still outstanding when DirectTarget is
    // first asked.
    receiver.Feed({reinterpret_cast<const uint8_t*>(stream.data()), 10}, sink);
    size_t at = 10;
    while (at < 10 + payload.size()) {
      std::span<uint8_t> target = receiver.DirectTarget();
      // With no direct target on offer, the Feed after the loop takes over from the same position.
      if (target.empty()) break;
      // The cap forces several rounds: 65535 bytes need at least 14, thirteen of 5000 and one of
      // 535.
      const size_t n = std::min<size_t>(target.size(), 5000);
      std::memcpy(target.data(), stream.data() + at, n);
      // The commit must follow the copy and carry the same count, since it tells the receiver how
      // much of the target now holds payload. The position in the stream advances by that count
      // too.
      receiver.CommitDirect(n, sink);
      at += n;
    }
    receiver.Feed({reinterpret_cast<const uint8_t*>(stream.data()) + at, stream.size() - at}, sink);
    ASSERT_EQ(sink.events.size(), 2u) << size;
    EXPECT_TRUE(sink.events[0] == "data0:" + payload) << size;
  }
}

TEST(FrameReceiverTest, RefusalsEndTheLink) {
  // A length beyond the cap is refused on its header alone, before any payload buffer.
  FrameReceiver capped(false, 1000);
  Recorder sink;
  // Declares one byte more than the cap of 1000 and carries no payload, so the error can only come
  // from the length field.
  const std::string header = Frame(0, "", 1001);
  EXPECT_EQ(capped.Feed({reinterpret_cast<const uint8_t*>(header.data()), header.size()}, sink), kErrBadPacketLength);
  EXPECT_TRUE(sink.events.empty());
  // The refusal sticks: a single further byte, too short to be a header, gets the same error.
  EXPECT_EQ(capped.Feed({reinterpret_cast<const uint8_t*>("x"), 1}, sink), kErrBadPacketLength);
  // The default cap holds for the largest length field too.
  FrameReceiver receiver;
  // One below the maximum, because 0xFFFFFFFF would make Frame declare the real size, here 0.
  const std::string huge = Frame(0, "", 0xFFFFFFFF - 1);
  EXPECT_EQ(receiver.Feed({reinterpret_cast<const uint8_t*>(huge.data()), huge.size()}, sink), kErrBadPacketLength);
  // A file nobody takes.
  FrameReceiver refusing;
  Recorder refuser;
  refuser.choice = FrameReceiver::FileChoice::kRefuse;
  const std::string file = Frame(1, "abc");
  EXPECT_EQ(refusing.Feed({reinterpret_cast<const uint8_t*>(file.data()), file.size()}, refuser),
            kErrFileArrivedUnexpected);
}

TEST(FrameReceiverTest, MidFrameCoversAPartialHeader) {
  FrameReceiver receiver;
  Recorder sink;
  const std::string frame = Frame(0, "payload");
  // Three of the ten header bytes: no length is known yet, but the receiver already counts as
  // inside a frame.
  receiver.Feed({reinterpret_cast<const uint8_t*>(frame.data()), 3}, sink);
  EXPECT_TRUE(receiver.MidFrame());
  // Brings the total to 12 bytes, the full header and two of payload, hence the "pa" expected
  // below.
  receiver.Feed({reinterpret_cast<const uint8_t*>(frame.data()) + 3, 9}, sink);
  EXPECT_TRUE(receiver.MidFrame());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(receiver.PartialPayload().data()),
                        receiver.PartialPayload().size()),
            "pa");
  receiver.Feed({reinterpret_cast<const uint8_t*>(frame.data()) + 12, frame.size() - 12}, sink);
  EXPECT_FALSE(receiver.MidFrame());
  // A single event shows that the partial payload was readable earlier without being delivered to
  // the sink.
  EXPECT_EQ(sink.events, std::vector<std::string>{"data0:payload"});
}

}  // namespace
}  // namespace qerno::service
