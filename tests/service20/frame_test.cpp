/*
 * Pins down the ten-byte transport header and the way FrameSplitter turns a byte stream back into
 * frames. Streams are built with EncodeFrame or a bare EncodeTransportHeader, passed to Feed, and
 * observed through the callback that receives each header and payload. Feed's result, Failed and
 * Pending then show whether the splitter finished cleanly or refused the stream.
 */
#include "service20/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qerno::service {
namespace {

struct Received {
  uint8_t kind;
  std::string payload;
};

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(TransportHeader, LayoutOnTheWire) {
  const auto header = EncodeTransportHeader(0x01020304, fkDataRequest);
  // The length goes out lowest byte first, so 0x01020304 becomes 4, 3, 2, 1. The encoder writes
  // the kind, 16, at both offset 4 and offset 5.
  const std::array<uint8_t, 10> expected = {4, 3, 2, 1, 16, 16, 0, 0, 0, 0};
  EXPECT_EQ(header, expected);

  // Only the kind at offset 4 counts; offset 5 and the reserved bytes are not read.
  const uint8_t odd[] = {5, 0, 0, 0, 1, 0, 9, 9, 9, 9};
  const auto decoded = DecodeTransportHeader(odd);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->length, 5u);
  EXPECT_EQ(decoded->kind, fkFile);
  // Nine bytes are one short of a header, so nothing is decoded.
  EXPECT_FALSE(DecodeTransportHeader(std::span<const uint8_t>(odd, 9)));
}

TEST(FrameSplitter, FramesSurviveAnyCutOfTheStream) {
  std::vector<uint8_t> stream;
  // The frames take 15, 10, 310 and 11 bytes. They include an empty payload and a kind, 7, that
  // must come through unchanged.
  for (const auto& [kind, text] : std::vector<std::pair<uint8_t, std::string>>{
           {fkData, "hello"}, {fkFile, ""}, {fkDataRequest, std::string(300, 'z')}, {7, "x"}}) {
    const auto frame = EncodeFrame(kind, Bytes(text));
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  for (size_t piece : {size_t{1}, size_t{3}, size_t{10}, size_t{11}, size_t{64}, stream.size()}) {
    FrameSplitter splitter;
    std::vector<Received> got;
    for (size_t at = 0; at < stream.size(); at += piece) {
      const size_t n = std::min(piece, stream.size() - at);
      // One call may complete several frames or none. With pieces of 64, the first call delivers
      // the 15-byte and 10-byte frames and keeps 39 bytes of the third.
      ASSERT_EQ(splitter.Feed(std::span(stream).subspan(at, n),
                              [&](const TTransportHeader& h, std::span<const uint8_t> p) {
                                got.push_back({h.kind, std::string(p.begin(), p.end())});
                              }),
                kOk);
    }
    ASSERT_EQ(got.size(), 4u) << "piece " << piece;
    EXPECT_EQ(got[0].payload, "hello");
    EXPECT_EQ(got[1].kind, fkFile);
    EXPECT_EQ(got[1].payload, "");
    EXPECT_EQ(got[2].payload, std::string(300, 'z'));
    EXPECT_EQ(got[3].kind, 7);
    EXPECT_EQ(splitter.Pending(), 0u);
  }
}

TEST(FrameSplitter, HeaderOnlyFramesAreConsumedSilentlyWhenAsked) {
  std::vector<uint8_t> stream;
  auto add = [&](const std::vector<uint8_t>& bytes) {
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  };
  add(EncodeFrame(fkHeaderOnly, {}));
  add(EncodeFrame(fkData, Bytes("after")));
  // A kind-2 header is never followed by a payload, whatever its length field says.
  const auto claimsMore = EncodeTransportHeader(4, fkHeaderOnly);
  // The next frame follows directly. Were the declared 4 believed, the splitter would swallow the
  // first four bytes of that frame's header and lose its place. FrameReceiver's tests differ here:
  // there a skipped header-only frame takes its declared payload with it.
  add({claimsMore.begin(), claimsMore.end()});
  add(EncodeFrame(fkData, Bytes("last")));

  FrameSplitter multiSlot(true);
  std::vector<std::string> got;
  EXPECT_EQ(multiSlot.Feed(stream, [&](const TTransportHeader& h, std::span<const uint8_t> p) {
    EXPECT_EQ(h.kind, fkData);
    got.emplace_back(p.begin(), p.end());
  }), kOk);
  EXPECT_EQ(got, (std::vector<std::string>{"after", "last"}));

  // The single-connection transport treats kind 2 as data.
  FrameSplitter single(false);
  int frames = 0;
  single.Feed(EncodeFrame(fkHeaderOnly, {}), [&](const TTransportHeader&, auto) { ++frames; });
  EXPECT_EQ(frames, 1);
}

TEST(FrameSplitter, HugeLengthIsRefusedBeforeAnyPayload) {
  // The largest value, the first one over the cap, and one that would turn negative if held as a
  // signed 32-bit number.
  for (uint32_t length : {0xFFFFFFFFu, kMaxFramePayload + 1, 0x80000000u}) {
    FrameSplitter splitter;
    const auto header = EncodeTransportHeader(length, fkData);
    int frames = 0;
    auto count = [&](const TTransportHeader&, std::span<const uint8_t>) { ++frames; };
    EXPECT_EQ(splitter.Feed(header, count), kErrBadPacketLength);
    EXPECT_TRUE(splitter.Failed());
    // The refused header is not kept as waiting input.
    EXPECT_EQ(splitter.Pending(), 0u);
    // The link is broken: later bytes are refused too.
    EXPECT_EQ(splitter.Feed(EncodeFrame(fkData, Bytes("x")), count), kErrBadPacketLength);
    EXPECT_EQ(frames, 0);
  }
  // The length is checked against the limit given to the constructor, so five bytes fail a limit
  // of 4 even though the whole payload is present.
  FrameSplitter small(false, 4);
  EXPECT_EQ(small.Feed(EncodeFrame(fkData, Bytes("12345")), [](auto&, auto) {}),
            kErrBadPacketLength);
}

}  // namespace
}  // namespace qerno::service
