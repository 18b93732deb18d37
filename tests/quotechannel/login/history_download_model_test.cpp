/*
 * Checks how the download model turns the global code table into a list of chosen instruments and
 * feeds one request for each into the global queue PendingRequests. The fixture fills CodeTable
 * and CodeCount; a test then chooses rows, starts the download and calls Pump as the queue
 * empties. Table and queue are shared by the whole process, so the fixture resets the queue before
 * and after a test.
 */
#include "quotechannel/login/history_download_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/text_codec.h"
#include "platform/warnings.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/tcp_request.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::channel {
namespace {

class HistoryDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRequestQueue();
    ResetRequestState();
    // Row 0 has the two-letter code IF and the others c1001 to c1019, so the padding of the lines
    // is tried with codes of different length.
    for (int i = 0; i < kCodes; ++i) {
      std::memset(&CodeTable[static_cast<size_t>(i)], 0, sizeof(TCodeEntry));
      QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
      const std::string code = i == 0 ? "IF" : "c" + std::to_string(1000 + i);
      QERNO_FALSE_RESTRICT_END
      platform::StoreFixedField(CodeTable[static_cast<size_t>(i)].Code, 6, code);
      platform::StoreFixedField(CodeTable[static_cast<size_t>(i)].Name, 251,
                                platform::Utf8ToGbk("品种" + std::to_string(i)), true);
    }
    CodeCount = kCodes;
  }
  void TearDown() override {
    ResetRequestQueue();
    CodeCount = 0;
  }

  static std::vector<size_t> Rows(size_t from, size_t to) {
    std::vector<size_t> rows;
    for (size_t i = from; i < to; ++i) rows.push_back(i);
    return rows;
  }
  static constexpr int kCodes = 20;
};

TEST_F(HistoryDownloadTest, SourceLinesAndChoosingOnce) {
  THistoryDownloadModel model;
  ASSERT_EQ(model.SourceLines().size(), 20u);
  EXPECT_EQ(model.SourceLines()[0], "IF       品种0");  // code padded to six, three blanks
  EXPECT_EQ(model.SourceLines()[1], "c1001    品种1");
  EXPECT_EQ(HistoryLineCode(model.SourceLines()[0]), 0);
  EXPECT_EQ(HistoryLineCode(model.SourceLines()[7]), 7);
  EXPECT_EQ(HistoryLineCode("zz9999   无"), -1);
  EXPECT_EQ(HistoryLineCode(""), -1);

  model.AddSources({1, 2});
  // Row 99 lies beyond the 20 entries and is dropped, which leaves rows 1, 2 and 3.
  model.AddSources({2, 1, 3, 99});  // the same instrument twice is listed once
  EXPECT_EQ(model.TargetLines().size(), 3u);
  // Positions count in the list as it was before the call: 0 and 2 take out rows 1 and 3, the
  // second 2 and the 7 change nothing.
  model.RemoveTargets({0, 2, 2, 7});
  ASSERT_EQ(model.TargetLines().size(), 1u);
  EXPECT_EQ(model.TargetLines()[0], model.SourceLines()[2]);
}

TEST_F(HistoryDownloadTest, LongListFeedsTheQueueAsItEmpties) {
  THistoryDownloadModel model;
  model.AddSources(Rows(0, 15));
  // The result counts all 15 chosen rows, though only 11 go into the queue; the other 4 stay with
  // the model until Pump finds room.
  EXPECT_EQ(model.StartDownload(0), 15u);
  ASSERT_EQ(PendingRequests.size(), kMaxPendingRequests);
  EXPECT_EQ(model.Handed(), 11u);
  EXPECT_TRUE(model.Downloading());
  for (const auto& pending : PendingRequests) {
    EXPECT_EQ(pending.Request.Type, ccDayBars);
    EXPECT_EQ(pending.Request.SubArg, 2);
  }
  EXPECT_EQ(PendingRequests.front().Request.Code, 0);

  model.Pump();  // no room yet
  EXPECT_EQ(model.Handed(), 11u);
  PendingRequests.erase(PendingRequests.begin(), PendingRequests.begin() + 3);  // three ran
  model.Pump();
  EXPECT_EQ(model.Handed(), 14u);
  PendingRequests.clear();
  model.Pump();
  EXPECT_EQ(model.Handed(), 15u);
  // Handing over the last row ends the download for the model, even while that request still waits
  // in the queue.
  EXPECT_FALSE(model.Downloading());
  ASSERT_EQ(PendingRequests.size(), 1u);
  EXPECT_EQ(PendingRequests.back().Request.Code, 14);
}

TEST_F(HistoryDownloadTest, KindsAndCancel) {
  struct Case {
    int kind;
    int16_t type;
  } cases[] = {{0, ccDayBars}, {1, ccMinuteKLines}, {2, ccTickFile}};
  for (const auto& c : cases) {
    ResetRequestQueue();
    ResetRequestState();
    THistoryDownloadModel model;
    model.AddSources(Rows(0, 14));
    model.StartDownload(c.kind);
    ASSERT_FALSE(PendingRequests.empty());
    EXPECT_EQ(PendingRequests.front().Request.Type, c.type);
    // Someone else's request waits too, and stays.
    TTcpRequest other = MakeTcpRequest(ccCodeTable);
    // The queue holds 11 of the 14 rows; dropping one makes room for the foreign request, and the
    // dropped row is in neither part of the 13.
    PendingRequests.pop_back();
    SendTcpRequest(other, true);
    EXPECT_EQ(model.CancelDownload(), 13u);  // 3 never handed over + 10 withdrawn
    ASSERT_EQ(PendingRequests.size(), 1u);
    EXPECT_EQ(PendingRequests.front().Request.Type, ccCodeTable);
    EXPECT_FALSE(model.Downloading());
  }
}

}  // namespace
}  // namespace qerno::channel
