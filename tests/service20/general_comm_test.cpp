// The session's own bookkeeping, without a server.
#include "service20/general_comm.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace qerno::service {
namespace {

class GeneralCommTest : public ::testing::Test {
 protected:
  GeneralCommTest()
      : codes_(folder_.Path() / "CodeTableV2.dat"),
        times_(folder_.Path() / "MarTimes.dat"),
        comm_(codes_, times_, folder_.Path()) {}

  // The order matters: the folder comes first because the paths of the others lie in it, and comm_
  // last, so that it is destroyed before the tables it was given.
  test::TempFolder folder_;
  TCodeHandler codes_;
  TMarTradeList times_;
  TGeneralComm comm_;
};

TEST_F(GeneralCommTest, BeginLoginNeedsAMarketListAndReportsTheWindowsChoice) {
  bool online = true;
  bool windowRan = false;
  try {
    comm_.BeginLogin(online, [&](bool&) { return windowRan = true; });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "程序打包错误[市场未分配],请联系Qerno客服!");
  }
  EXPECT_FALSE(windowRan);
  EXPECT_EQ(comm_.State(), stIdle);

  comm_.SetMarketList("0005");
  struct Case {
    bool closedWithOk;
    bool chosenOnline;
    bool result;
    bool online;
  };
  // In the last case the window sets online to true but is not closed with OK; BeginLogin must
  // then return false and leave online false.
  for (const Case& c : {Case{true, true, true, true}, Case{true, false, true, false},
                        Case{false, true, false, false}}) {
    // Starting from the opposite of the expected value shows that BeginLogin really wrote it.
    online = !c.online;
    EXPECT_EQ(comm_.BeginLogin(online, [&](bool& o) { o = c.chosenOnline; return c.closedWithOk; }), c.result);
    EXPECT_EQ(online, c.online);
  }
}

// Every push is followed by exactly one notification, and the data centre, taking one item
// per notification, gets every item whole and in order, whichever thread pushed it.
TEST_F(GeneralCommTest, EveryQueuedItemIsNotifiedOnceAndPoppedWhole) {
  std::atomic<int> notified{0};
  comm_.OnNotify = [&](TCommNotifyCode code, int64_t value) {
    EXPECT_EQ(code, cnRealItem);
    EXPECT_EQ(value, 0);
    ++notified;
  };
  TRealQueueItem item;
  EXPECT_FALSE(comm_.PopRealItem(item));
  // An item without data or times still counts as an item and is notified, which is the odd one in
  // the 1001 below.
  comm_.QueueRealItem(6, {});
  ASSERT_TRUE(comm_.PopRealItem(item));
  EXPECT_EQ(item.kind, 6);
  EXPECT_TRUE(item.data.empty());

  // The tag fills the data and the sequence number goes low byte first into times, so a mixed-up
  // item shows: i = 300 is stored as 0x2C, 0x01.
  auto pusher = [&](uint8_t tag) {
    for (uint32_t i = 0; i < 500; ++i) {
      const std::vector<uint8_t> data(12, tag);
      const std::vector<uint8_t> times = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0, 0};
      comm_.QueueRealItem(0, data, times);
    }
  };
  std::thread a(pusher, 1), b(pusher, 2);
  int popped = 0;
  int next[3] = {0, 0, 0};  // the next sequence number of each pusher
  while (popped < 1000) {
    // A failed pop only means the queue is empty for the moment, as the pushers may still be
    // running.
    if (!comm_.PopRealItem(item)) continue;
    ++popped;
    ASSERT_EQ(item.data.size(), 12u);
    ASSERT_EQ(item.times.size(), 4u);
    const uint8_t tag = item.data[0];
    ASSERT_TRUE(tag == 1 || tag == 2);
    // Only the order within one pusher is fixed; the two may interleave freely, hence a counter
    // for each tag.
    EXPECT_EQ(item.times[0] | (item.times[1] << 8), next[tag]);
    // Taken from the item rather than incremented, so a single gap does not fail every later item
    // too.
    next[tag] = (item.times[0] | (item.times[1] << 8)) + 1;
  }
  a.join();
  b.join();
  // Read after the joins, since the last notification may come after its item was popped: 1 + 2 *
  // 500.
  EXPECT_EQ(notified.load(), 1001);
  EXPECT_FALSE(comm_.PopRealItem(item));
}

TEST_F(GeneralCommTest, ServerInfoOutsideTheTableIsAllZero) {
  // No server table was loaded, so even index 0 lies outside it.
  for (int index : {-1, 0, 1, 1 << 30}) {
    const TQuoteServerInfo info = comm_.GetServerInfo(index);
    EXPECT_EQ(info.ip, 0u);
    EXPECT_EQ(info.port, 0);
    EXPECT_TRUE(info.name.empty());
  }
  // The address is written as eight hex digits and the port as four, leading zeros kept.
  EXPECT_EQ(ServerKey(0x0100007F, 0x1B59), "0100007F1B59");
}

}  // namespace
}  // namespace qerno::service
