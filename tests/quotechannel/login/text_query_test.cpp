#include "quotechannel/login/text_query.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "line_peer.h"
#include "platform/gui_thread.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/main_command_sink.h"
#include "quotechannel/store/program_files.h"
#include "support/deadline_scale.h"
#include "support/no_wait.h"

namespace qerno::channel {
namespace {

using peers::LinePeer;

class RecordingSink : public IMainCommandSink {
 public:
  intptr_t MainCommand(int code, intptr_t arg) override {
    onGuiThread = onGuiThread && platform::IsGuiThread();
    calls.emplace_back(code, arg);
    return 0;
  }
  std::vector<std::pair<int, intptr_t>> calls;
  bool onGuiThread = true;
};

class TextQueryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(peer_.Start()); }

  TTextQueryTarget Target(int timeoutMs = kTextQueryTimeoutMs) const {
    TTextQueryTarget target;
    target.host = "127.0.0.1";
    target.port = peer_.Port();
    target.timeoutMs = timeoutMs;
    return target;
  }

  LinePeer peer_;
};

TEST_F(TextQueryTest, SendsOneLineAndReadsTheFramedGbkReply) {
  peer_.SetReply([](const std::string&) { return LinePeer::Frame(platform::Utf8ToGbk("新闻正文：螺纹钢")); });
  RecordingSink sink;
  std::string reply = "old";
  EXPECT_EQ(QueryText(Target(), "158|公告", reply, &sink), TTextQueryStatus::kReplied);
  EXPECT_EQ(reply, "新闻正文：螺纹钢");
  EXPECT_EQ(peer_.Lines(), std::vector<std::string>{platform::Utf8ToGbk("158|公告")});
  EXPECT_EQ(peer_.RawBytes(), platform::Utf8ToGbk("158|公告") + "\r\n");
  // The progress bar of the main window: start with the size, progress, end with 0.
  ASSERT_GE(sink.calls.size(), 3u);
  const intptr_t size = static_cast<intptr_t>(platform::Utf8ToGbk("新闻正文：螺纹钢").size());
  EXPECT_EQ(sink.calls.front(), std::make_pair(mcProgressStart, size));
  EXPECT_EQ(sink.calls[sink.calls.size() - 2], std::make_pair(mcProgress, size));
  EXPECT_EQ(sink.calls.back(), std::make_pair(mcProgressEnd, intptr_t{0}));
  EXPECT_TRUE(sink.onGuiThread);
}

TEST_F(TextQueryTest, WindowMessagesKeepFlowingWhileTheSiteIsSlow) {
  peer_.SetStall(true);
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(20);
  std::string reply = "old";
  EXPECT_EQ(QueryText(Target(400), "158|x", reply), TTextQueryStatus::kIoError);
  EXPECT_GE(ticks, 5);
  EXPECT_EQ(reply, "old");
}

// The program ends while a query waits for a site that never answers (the main window
// closed from inside the query's wait): the wait and the exchange end with it, long before
// the read time-out, and the closing window is not held.
TEST_F(TextQueryTest, TheEndOfTheProgramEndsTheQuery) {
  peer_.SetStall(true);
  QTimer closing;
  closing.setSingleShot(true);
  QObject::connect(&closing, &QTimer::timeout, [&] { AppClosing = true; });
  closing.start(50);
  std::string reply = "old";
  qerno::test::WallTimer took;
  EXPECT_NE(QueryText(Target(qerno::test::kFarDelayMs), "158|x", reply), TTextQueryStatus::kReplied);
  AppClosing = false;
  EXPECT_TRUE(took.DidNotWait());
  EXPECT_EQ(reply, "old");
}

// The reply length decides: 1..89,999 is read whole, anything else empties the reply.
TEST_F(TextQueryTest, ReplyLengthBounds) {
  struct Case {
    uint32_t length;
    size_t bodyBytes;
    TTextQueryStatus status;
    size_t replyBytes;
  } cases[] = {
      {89'999, 89'999, TTextQueryStatus::kReplied, 89'999},
      {90'000, 90'000, TTextQueryStatus::kEmptyReply, 0},
      {0, 0, TTextQueryStatus::kEmptyReply, 0},
      {0x80000001u, 10, TTextQueryStatus::kEmptyReply, 0},  // negative as a signed length
      {0xFFFFFFFFu, 10, TTextQueryStatus::kEmptyReply, 0},
      {1, 1, TTextQueryStatus::kReplied, 1},
  };
  for (const auto& c : cases) {
    peer_.SetReply([&](const std::string&) { return LinePeer::FrameWithLength(c.length, c.bodyBytes); });
    std::string reply = "old";
    EXPECT_EQ(QueryText(Target(), "158|x", reply), c.status) << c.length;
    EXPECT_EQ(reply.size(), c.replyBytes) << c.length;
  }
}

TEST_F(TextQueryTest, FailuresLeaveTheReplyAsItWas) {
  // A length that promises more than arrives before the site closes.
  peer_.SetReply([](const std::string&) { return LinePeer::FrameWithLength(500, 10).substr(0, 14); });
  std::string reply = "old";
  EXPECT_EQ(QueryText(Target(), "158|x", reply), TTextQueryStatus::kIoError);
  EXPECT_EQ(reply, "old");

  // A site that never answers: the read time-out ends the query.
  peer_.SetStall(true);
  EXPECT_EQ(QueryText(Target(300), "158|x", reply), TTextQueryStatus::kIoError);
  EXPECT_EQ(reply, "old");
}

TEST_F(TextQueryTest, UnreachablePortSendsNothing) {
  LinePeer closed;
  ASSERT_TRUE(closed.Start());
  TTextQueryTarget target = Target();
  target.port = closed.Port();
  closed.Stop();  // the port is free again: connections are refused
  std::string reply = "old";
  EXPECT_EQ(QueryText(target, "158|x", reply), TTextQueryStatus::kNotConnected);
  EXPECT_EQ(reply, "old");
  EXPECT_EQ(closed.Connections(), 0);
}

TEST_F(TextQueryTest, RequestWithALineEndIsRefusedBeforeConnecting) {
  for (const char* request : {"158|a\r\n15000|b", "158|a\nx", "158|a\r"}) {
    std::string reply = "old";
    EXPECT_EQ(QueryText(Target(), request, reply), TTextQueryStatus::kRefused) << request;
    EXPECT_EQ(reply, "old");
  }
  EXPECT_EQ(peer_.Connections(), 0);
}

}  // namespace
}  // namespace qerno::channel
