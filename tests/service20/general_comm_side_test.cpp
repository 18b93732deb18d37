// The side request for the market description files, against a loopback quote server.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peers/frame_peer20.h"
#include "peers/loopback_listener.h"
#include "peers/zip_archive.h"
#include "platform/text_codec.h"
#include "service20/general_comm.h"
#include "service20/ipv4.h"
#include "support/wait_events.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

using peers::FramePeer20;
using peers::MakeZipArchive;

template <typename Pred>
bool WaitFor(Pred pred, int ms = 15000) {
  return qerno::test::WaitUntil(pred, ms);
}

// The reply is a 13-byte header with the archive behind it: 110 at byte 0, the market low byte
// first at 5 and 6, the version low byte first from 9 to 12. Market 50 with version 43 puts 0x32
// at byte 5 and 0x2B at byte 9; an empty archive leaves the bare header.
std::vector<uint8_t> SideReply(uint16_t market, uint32_t version, std::vector<uint8_t> archive) {
  std::vector<uint8_t> out(13, 0);
  out[0] = 110;
  out[5] = static_cast<uint8_t>(market);
  out[6] = static_cast<uint8_t>(market >> 8);
  for (int i = 0; i < 4; ++i) out[9 + i] = static_cast<uint8_t>(version >> (8 * i));
  out.insert(out.end(), archive.begin(), archive.end());
  return out;
}

void AddMarket(TCodeHandler& codes, uint16_t market) {
  TMarketRecord57 record{};
  record.Market = market;
  record.CodeCount = 1;
  TCodeRecord42 code{};
  code.Market = market;
  platform::StoreFixedField(code.Code, sizeof code.Code, "X");
  EXPECT_EQ(codes.SetMarketCodes(record, std::span(&code, 1)), 0);
}

class GeneralCommSideTest : public ::testing::Test {
 protected:
  GeneralCommSideTest()
      : codes_(folder_.Path() / "CodeTableV2.dat"), times_(folder_.Path() / "MarTimes.dat") {
    AddMarket(codes_, 5);
    AddMarket(codes_, 50);
    // The list is hexadecimal, so 0032 is the market added above as 50.
    codes_.SetViewList("0005,0032");  // market 6 is not in the code table
    comm_ = std::make_unique<TGeneralComm>(codes_, times_, folder_.Path());
    // The callback may run on another thread than the test's, so updated_ is touched only under
    // mutex_, here and in Updated().
    comm_->OnNotify = [this](TCommNotifyCode code, int64_t value) {
      if (code != cnMarketFileUpdated) return;
      std::lock_guard guard(mutex_);
      updated_.push_back(static_cast<int>(value));
    };
    // The user the side request carries is the one of the login; nobody listens there.
    uint16_t closed = 0;
    const int fd = peers::ListenOnLoopback(closed);
    ::close(fd);
    comm_->Connect("127.0.0.1", std::to_string(closed), "grp", "pw", "trader");
    started_ = peer_.Start();
    server_.ip = IPTextToAddr("127.0.0.1");
    server_.port = peer_.Port();
    server_.ticket = 0xCAFE0001;
  }
  ~GeneralCommSideTest() override {
    // comm_ has to go first: its callback uses mutex_ and updated_, which are declared after it,
    // so the implicit reverse-order destruction would end them while comm_ still lived.
    comm_.reset();
    peer_.Stop();
  }
  // A constructor cannot use ASSERT, so the result of Start() is kept in started_ and checked
  // here, where a failure skips the test body.
  void SetUp() override { ASSERT_TRUE(started_); }
  std::vector<int> Updated() {
    std::lock_guard guard(mutex_);
    return updated_;
  }

  test::TempFolder folder_;
  TCodeHandler codes_;
  TMarTradeList times_;
  std::unique_ptr<TGeneralComm> comm_;
  FramePeer20 peer_;
  TQuoteServerInfo server_;
  bool started_ = false;
  std::mutex mutex_;
  std::vector<int> updated_;
};

TEST_F(GeneralCommSideTest, MarketFilesArriveAndTheirVersionsAreKeptOnlyOnceWritten) {
  peer_.SetReplies({SideReply(5, 41, MakeZipArchive({{"m.xml", "<root>five</root>"}})),
                    SideReply(6, 42, MakeZipArchive({{"m.xml", "<root>six</root>"}})),
                    SideReply(50, 43, {})});
  ASSERT_TRUE(comm_->RequestBaseInfo(server_));
  ASSERT_TRUE(WaitFor([&] { return !comm_->BaseInfoRunning(); }));

  const auto received = peer_.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].first, fkDataRequest);
  // One slot for each viewed market in the order 5, 6, 50; -1 stands for a market with no version
  // kept.
  const std::array<int32_t, 3> none = {-1, -1, -1};
  EXPECT_EQ(received[0].second, *EncodeSideRequest(0xCAFE0001, "trader", none));

  EXPECT_EQ(folder_.Read("Data/M0005/m00050000.dat"), "<root>five</root>");
  EXPECT_FALSE(std::filesystem::exists(comm_->MarketFilePath(6)));  // not in the code table
  EXPECT_EQ(comm_->MarketFileVersion(5), 41);
  // The reply carried version 42, but no file was written for it, so the market stays at -1 and
  // the second request below sends -1 again.
  EXPECT_EQ(comm_->MarketFileVersion(6), -1);
  EXPECT_EQ(comm_->MarketFileVersion(50), 43);  // no archive: the client's copy is current
  EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "Data" / "basever.dat"));
  // Each reply is notified in order of arrival, market 6 included although its file was not
  // stored; one more notification for market 5 closes the run.
  EXPECT_EQ(Updated(), (std::vector<int>{5, 6, 50, 5}));

  // A damaged archive leaves the file and its version as they were, so it is asked again;
  // the next request reports the versions kept.
  peer_.SetReplies({SideReply(5, 99, {'P', 'K', 3, 4, 0, 0}), SideReply(6, 1, {}), SideReply(50, 43, {})});
  ASSERT_TRUE(comm_->RequestBaseInfo(server_));
  ASSERT_TRUE(WaitFor([&] { return !comm_->BaseInfoRunning(); }));
  const std::array<int32_t, 3> kept = {41, -1, 43};
  EXPECT_EQ(peer_.Received().back().second, *EncodeSideRequest(0xCAFE0001, "trader", kept));
  EXPECT_EQ(folder_.Read("Data/M0005/m00050000.dat"), "<root>five</root>");
  // Still 41 and not the 99 of the damaged reply: a version moves only together with its file.
  EXPECT_EQ(comm_->MarketFileVersion(5), 41);
}

// The side request has a link of its own: one at a time, ended by going offline, and short
// replies are dropped unread.
TEST_F(GeneralCommSideTest, OneSideRequestAtATime) {
  peer_.SetStall(true);
  ASSERT_TRUE(comm_->RequestBaseInfo(server_));
  // Waiting until the stalled peer holds the request makes sure the refusal below meets one in
  // flight, not one that has yet to start.
  ASSERT_TRUE(WaitFor([&] { return peer_.Received().size() == 1; }));
  EXPECT_FALSE(comm_->RequestBaseInfo(server_));
  comm_->SetOffline(true);
  // Checked without waiting: the running request must have ended by the time SetOffline returns.
  EXPECT_FALSE(comm_->BaseInfoRunning());
  EXPECT_FALSE(comm_->RequestBaseInfo(server_));
  comm_->SetOffline(false);

  peer_.SetStall(false);
  // The first reply has six bytes, so it ends inside the 13-byte header although byte 5 already
  // names market 5. It must change nothing, and the whole reply after it must still be taken.
  peer_.SetReplies({{110, 0, 0, 0, 0, 5}, SideReply(50, 7, {})});
  ASSERT_TRUE(comm_->RequestBaseInfo(server_));
  ASSERT_TRUE(WaitFor([&] { return !comm_->BaseInfoRunning(); }));
  EXPECT_EQ(comm_->MarketFileVersion(5), -1);
  EXPECT_EQ(comm_->MarketFileVersion(50), 7);
}

}  // namespace
}  // namespace qerno::service
