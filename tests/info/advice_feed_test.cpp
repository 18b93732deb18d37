// The trade-advice feed: requests, frames cut out of any pieces, what an advice may write
// (only "HandleAdvice\<digits>.ini", no injected lines), and the connection to a loopback feed.
#include "info/advice_feed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "info/advice_client.h"
#include "info_peers.h"
#include "platform/text_codec.h"
#include "support/deadline_scale.h"
#include "support/temp_folder.h"

namespace qerno::info {
namespace {

namespace fs = std::filesystem;

// Follows an advice from the request to the stored file and back. TAdviceBuffer collects bytes in
// pieces and gives out whole frames, StoreAdviceFrame writes one frame as an ini file below a
// folder, and ReadAdvice turns that file into UTF-8 fields. Frames travel in GBK, so Chinese
// literals pass through this helper before they go into one. The last test runs the same path over
// a socket: the client's callbacks arrive as queued jobs, which the test thread runs itself.
std::string Gbk(const std::string& utf8) { return platform::Utf8ToGbk(utf8); }

TEST(AdviceFeedTest, RequestsNameTheCodeWithAtLeastFourDigits) {
  EXPECT_EQ(AdviceRequest(*AdviceCode(12)), "<Begin|GetJyInfo|0012|End>");
  EXPECT_EQ(AdviceCode(5), "0005");
  EXPECT_EQ(AdviceCode(10000), "10000");
  EXPECT_EQ(AdviceCode(-1), std::nullopt);  // no instrument: nothing to ask for
  EXPECT_EQ(AdviceCode(12345), std::nullopt);
}

TEST(AdviceFeedTest, FramesAreCutWhenTheirEndHasArrivedEachFromItsLastStart) {
  TAdviceBuffer buffer;
  const std::string frame = "<Begin|JyInfo|0012|20070921 19:30|x|1|2|3|End>";
  // The cut falls after the first digit of the date, so a start has arrived but no end, and
  // nothing may be handed out yet.
  buffer.Append("garbage" + frame.substr(0, 20));
  EXPECT_TRUE(buffer.TakeFrames().empty());
  // One read completes the first frame, then brings a broken start, a second whole frame and the
  // beginning of a third.
  buffer.Append(frame.substr(20) + "<Begin|Jy" + frame + "<Begin|partial");
  const std::vector<std::string> frames = buffer.TakeFrames();
  // Both frames of one read, the stray start before the second one dropped.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], frame);
  EXPECT_EQ(frames[1], frame);
  // Only the unfinished start stays behind, 14 bytes; the frames taken and the garbage before them
  // are gone.
  EXPECT_EQ(buffer.Size(), std::string("<Begin|partial").size());

  // A feed that never ends its frame: the buffer stays bounded.
  for (int i = 0; i < 100; ++i) buffer.Append(std::string(4096, 'x'));
  EXPECT_LE(buffer.Size(), kMaxAdviceBuffer);
  // Shedding old bytes must not cost the next frame: it is still found whole behind the run of x.
  buffer.Append(frame);
  EXPECT_EQ(buffer.TakeFrames(), std::vector<std::string>{frame});
}

TEST(AdviceFeedTest, FieldsSplitOnlyAtCharacterBoundaries) {
  // 東 is 96 7C in GBK: its trail byte is a "|".
  const std::vector<std::string> fields = SplitGbkFields(Gbk("a|東方|b"));
  // A search for the plain byte would cut 東 in half and give four fields instead of three.
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(platform::GbkToUtf8(fields[1]), "東方");
}

TEST(AdviceFeedTest, OnlyDigitCodesNameFilesAndValuesCarryNoLines) {
  test::TempFolder folder;
  const struct {
    const char* code;
    // The code as StoreAdviceFrame returns it, trimmed and padded to four digits, which is also
    // the file's name; nullopt when the frame is refused.
    std::optional<std::string> stored;
  } cases[] = {
      {"0012", "0012"}, {"12", "0012"}, {" 7 ", "0007"}, {"10000", "10000"},
      {"..\\SiteInfo", std::nullopt}, {"../SiteInfo", std::nullopt}, {"/tmp/x", std::nullopt},
      {"a:b", std::nullopt}, {"<x>", std::nullopt}, {"123456", std::nullopt}, {"-1", std::nullopt},
      {"12345", std::nullopt},  // past the code table
  };
  for (const auto& c : cases) {
    // Time, text and numbers are valid in every case, so the code alone decides whether the frame
    // is stored.
    const std::string frame = std::string("<Begin|JyInfo|") + c.code + "|20070921 19:30|" + Gbk("强烈买入") + "|3|1|2|End>";
    EXPECT_EQ(StoreAdviceFrame(frame, folder.Path()), c.stored) << c.code;
  }
  // Seen from HandleAdvice, ../SiteInfo is this file, so a code used as a path would leave its
  // text here.
  EXPECT_EQ(folder.Read("SiteInfo.ini"), "");

  // Line breaks inside a value cannot start a section of their own.
  const std::string injected = "<Begin|JyInfo|0005|t t|x\r\n[System]\r\nPhone6840TELCZ=calc|1|1|1|End>";
  // The frame is accepted, not refused; only its line breaks must not reach the file as such.
  ASSERT_EQ(StoreAdviceFrame(injected, folder.Path()), "0005");
  const std::string file = folder.Read("HandleAdvice/0005.ini");
  EXPECT_EQ(file.find("\n[System]"), std::string::npos) << file;

  // Not an advice, or a blank code, time or text: nothing written.
  for (const char* frame : {"<Begin|GetJyInfo|0006|t t|x|End>", "<Begin|JyInfo|0006| |x|End>",
                            "<Begin|JyInfo|0006|t t| |End>", "<Begin|JyInfo|0006|End>"}) {
    EXPECT_EQ(StoreAdviceFrame(frame, folder.Path()), std::nullopt) << frame;
  }
  EXPECT_FALSE(fs::exists(folder.Path() / "HandleAdvice" / "0006.ini"));
}

// A frame may be as long as the feed's buffer; what it stores is a few characters a value,
// cut between characters.
TEST(AdviceFeedTest, StoredValuesAreBounded) {
  test::TempFolder folder;
  std::string longText;
  while (longText.size() < 10000) longText += Gbk("强烈买入");
  // The text has its two-byte characters at even offsets, the stop loss, after its x, at odd ones.
  // Whether the limit is even or odd, one of the two has a character lying across it, which is why
  // a value may end one byte short.
  const std::string frame = "<Begin|JyInfo|0012|20070921 19:30|" + longText + "|3|" + std::string(10000, '9') + "|" +
                            "x" + longText + "|End>";
  ASSERT_TRUE(StoreAdviceFrame(frame, folder.Path()));
  const TAdvice advice = *ReadAdvice(AdviceFile(folder.Path(), "0012"));
  for (const std::string* value : {&advice.text, &advice.target, &advice.stopLoss}) {
    const std::string gbk = Gbk(*value);
    EXPECT_LE(gbk.size(), kMaxAdviceValueBytes);
    EXPECT_GE(gbk.size(), kMaxAdviceValueBytes - 1);
    EXPECT_EQ(platform::GbkToUtf8(gbk), *value);  // no character cut in two
  }
  // Four characters of three UTF-8 bytes each make 12; below, x and one character make 4.
  EXPECT_EQ(advice.text.substr(0, 12), "强烈买入");
  EXPECT_EQ(advice.stopLoss.substr(0, 4), "x强");
}

TEST(AdviceFeedTest, StoredAdviceReadsBackWithItsStrengthClamped) {
  test::TempFolder folder;
  const struct {
    const char* num;
    // Strength is held to 0 to 9, and text that is no number counts as 0. 65536 must give 9: kept
    // in 16 bits it would wrap to 0.
    int strength;
  } cases[] = {{"3", 3}, {"12", 9}, {"0", 0}, {"-1", 0}, {"65536", 9}, {"x", 0}, {"", 0}};
  for (const auto& c : cases) {
    const std::string frame = std::string("<Begin|JyInfo|0012|20070921 19:30|") + Gbk("强烈卖出") + "|" + c.num +
                              "|44000|43000|more|End>";
    // Every case stores under 0012, so each read also shows that the newer advice replaced the one
    // before.
    ASSERT_TRUE(StoreAdviceFrame(frame, folder.Path()));
    const std::optional<TAdvice> advice = ReadAdvice(AdviceFile(folder.Path(), "0012"));
    ASSERT_TRUE(advice);
    EXPECT_EQ(advice->strength, c.strength) << c.num;
    EXPECT_EQ(StrengthMarks(advice->strength), std::string(static_cast<size_t>(c.strength), '>'));
  }
  const TAdvice advice = *ReadAdvice(AdviceFile(folder.Path(), "0012"));
  EXPECT_EQ(advice.date, "20070921");
  EXPECT_EQ(advice.time, "19:30");
  EXPECT_EQ(advice.text, "强烈卖出");
  EXPECT_EQ(advice.target, "44000");
  EXPECT_EQ(advice.stopLoss, "43000");
  EXPECT_EQ(AdviceColour("强烈买入"), TAdviceColour::kRed);
  // The text holds both the word for buying and the word for selling, and green wins over red.
  EXPECT_EQ(AdviceColour("买入后卖出"), TAdviceColour::kGreen);
  EXPECT_EQ(AdviceColour("观望"), TAdviceColour::kUnchanged);
  EXPECT_EQ(ReadAdvice(AdviceFile(folder.Path(), "0099")), std::nullopt);
}

TEST(AdviceClientTest, RequestsGoOutAndWhatTheFeedSendsComesBackThroughThePoster) {
  peers::AdvicePeer feed;
  feed.SetAdvice("0012", "20070921 19:30", "buy", 2, "1", "1");
  ASSERT_TRUE(feed.Start());
  // The mutex guards jobs alone. bytes needs no lock, because the piece callback runs inside a job
  // on the test thread. All of these are declared before the client, so they outlive it.
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  std::string bytes;
  TAdviceClient client(
      "127.0.0.1", feed.Port(),
      [&](std::function<void()> fn) {
        std::lock_guard lock(mutex);
        jobs.push_back(std::move(fn));
        cv.notify_all();
      },
      [&](const std::string& piece) { bytes += piece; });
  // One budget covers both waits, for the connection and for the answer.
  qerno::test::WaitBudget budget{std::chrono::seconds(10)};
  while (!client.Connected() && !budget.Spent()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(client.Connected());
  client.Send(AdviceRequest("0012"));
  TAdviceBuffer buffer;
  std::vector<std::string> frames;
  while (frames.empty() && !budget.Spent()) {
    std::unique_lock lock(mutex);
    if (!cv.wait_for(lock, budget.NextLook(), [&] { return !jobs.empty(); })) continue;
    auto fn = std::move(jobs.front());
    jobs.pop_front();
    // The poster takes the same mutex, so the job runs with it released and the client can go on
    // posting.
    lock.unlock();
    fn();
    // A piece may end inside a frame; the buffer keeps the rest until a later job completes it.
    buffer.Append(bytes);
    bytes.clear();
    frames = buffer.TakeFrames();
  }
  EXPECT_EQ(feed.Received(), "<Begin|GetJyInfo|0012|End>");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], "<Begin|JyInfo|0012|20070921 19:30|buy|2|1|1|End>");
}

}  // namespace
}  // namespace qerno::info
