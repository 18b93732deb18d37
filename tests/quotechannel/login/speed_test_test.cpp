#include "quotechannel/login/speed_test.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "quotechannel/store/program_files.h"
#include "support/stalled_resolver.h"
#include "support/temp_folder.h"
#include "udp_responder.h"

namespace qerno::channel {
namespace {

using peers::UdpResponder;

TEST(SpeedProbe, IsTheHeartbeatOfAccount8888) {
  const std::string probe = BuildSpeedProbe();
  ASSERT_EQ(probe.size(), 24u);
  TUdpRequest request;
  std::memcpy(&request, probe.data(), sizeof(request));
  EXPECT_EQ(request.Command, 10001);
  EXPECT_EQ(request.Session, 1);
  EXPECT_EQ(request.Account, 8888);
  EXPECT_EQ(probe.substr(8), std::string(16, '\0'));
}

class RecordingRows : public TSpeedTestRows {
 public:
  explicit RecordingRows(std::vector<std::string> sites) : sites_(std::move(sites)), speed_(sites_.size()) {}
  size_t RowCount() const override { return sites_.size(); }
  std::string RowSite(size_t row) const override { return sites_[row]; }
  void SetSpeedText(size_t row, const std::string& text) override {
    speed_[row] = text;
    if (onSpeed) onSpeed(row, text);
  }
  void SetTestEnabled(bool enabled) override { enabledChanges.push_back(enabled); }
  void SelectRow(size_t row) override { selected.push_back(row); }

  const std::vector<std::string>& Speeds() const { return speed_; }
  // The list read anew, as the site setup and the site-list update do.
  void Replace(std::vector<std::string> sites) {
    sites_ = std::move(sites);
    speed_.assign(sites_.size(), "");
  }
  std::function<void(size_t, const std::string&)> onSpeed;
  std::vector<bool> enabledChanges;
  std::vector<size_t> selected;

 private:
  std::vector<std::string> sites_;
  std::vector<std::string> speed_;
};

class SpeedTestTest : public ::testing::Test {
 protected:
  void SetUp() override { SpeedTestStop = false; }

  // One site section per responder (nullptr: the given raw keys).
  void AddSite(const std::string& name, const std::string& keys) { text_ += "[" + name + "]\r\n" + keys; }
  void AddSite(const std::string& name, const UdpResponder& responder) {
    AddSite(name, "IP=127.0.0.1\r\nUDP=" + std::to_string(responder.Port()) + "\r\n");
  }
  platform::IniFile& Ini() {
    dir_.Write("SiteInfo.ini", platform::Utf8ToGbk(text_));
    ini_ = std::make_unique<platform::IniFile>(dir_.Path() / "SiteInfo.ini");
    return *ini_;
  }

  test::TempFolder dir_;
  std::string text_;
  std::unique_ptr<platform::IniFile> ini_;
};

TEST_F(SpeedTestTest, MeasuresEachSiteAndSelectsTheStrictlyFastest) {
  UdpResponder first(40), second(40), fastest(5), silent(-1), terse(0);
  terse.SetReplyBytes(std::string(9, '\x01'));  // 9 bytes or fewer do not count
  for (UdpResponder* r : {&first, &second, &fastest, &silent, &terse}) ASSERT_TRUE(r->Start());
  AddSite("慢站", first);
  AddSite("同速", second);
  AddSite("无址", "UDP=1324\r\n");
  AddSite("坏口", "IP=127.0.0.1\r\nUDP=70000\r\n");
  AddSite("不答", silent);
  AddSite("短答", terse);
  RecordingRows rows({"慢站", "同速", "无址", "坏口", "不答", "短答"});
  TSpeedTestOptions options;
  options.timeoutMs = 400;
  // Every reply measures 40 ms: of two sites answering alike, the first keeps the selection.
  int64_t now = 0;
  options.clockMs = [&] { return now += 40; };
  EXPECT_EQ(RunSpeedTest(rows, Ini(), options), std::optional<size_t>(0));
  options.clockMs = nullptr;
  const auto& speeds = rows.Speeds();
  EXPECT_EQ(speeds[0], "40");
  EXPECT_EQ(speeds[1], "40");
  EXPECT_EQ(speeds[2], "IP错");
  EXPECT_EQ(speeds[3], "IP错");
  EXPECT_EQ(speeds[4], "超时");
  EXPECT_EQ(speeds[5], "超时");
  EXPECT_EQ(rows.selected, std::vector<size_t>{0});
  EXPECT_EQ(rows.enabledChanges, (std::vector<bool>{false, true}));
  ASSERT_EQ(first.Received().size(), 1u);
  EXPECT_EQ(first.Received()[0], BuildSpeedProbe());

  // A faster site later in the list takes the selection; a silent one never does.
  AddSite("快站", fastest);
  RecordingRows more({"不答", "慢站", "快站"});
  EXPECT_EQ(RunSpeedTest(more, Ini(), options), std::optional<size_t>(2));
  EXPECT_EQ(more.selected, std::vector<size_t>{2});

  RecordingRows nobody({"不答", "无址"});
  EXPECT_EQ(RunSpeedTest(nobody, Ini(), options), std::nullopt);
  EXPECT_TRUE(nobody.selected.empty());
}

TEST_F(SpeedTestTest, StopLetsTheSiteBeingMeasuredFinishAndSkipsTheRest) {
  UdpResponder a(30), b(0);
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  AddSite("甲", a);
  AddSite("乙", b);
  RecordingRows rows({"甲", "乙"});
  // 连接 pressed while the first site is being measured.
  rows.onSpeed = [](size_t row, const std::string& text) {
    if (row == 0 && text == "测试中") SpeedTestStop = true;
  };
  EXPECT_EQ(RunSpeedTest(rows, Ini()), std::nullopt);
  EXPECT_NE(rows.Speeds()[0], "测试中");  // measured to its end
  EXPECT_EQ(rows.Speeds()[1], "");         // never started
  EXPECT_TRUE(b.Received().empty());
  EXPECT_TRUE(rows.selected.empty());
  EXPECT_EQ(rows.enabledChanges, (std::vector<bool>{false, true}));
}

// The test runs window messages while it waits, and whatever asks for a test meanwhile (the
// site-list update runs one, an activation runs the update) gets none: each site is probed
// once, by the test that was asked first.
TEST_F(SpeedTestTest, AskedAgainWhileItRunsStartsNothing) {
  UdpResponder a(30), b(0);
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  AddSite("甲", a);
  AddSite("乙", b);
  platform::IniFile& ini = Ini();
  RecordingRows rows({"甲", "乙"});
  RecordingRows again({"乙", "甲"});
  std::optional<std::optional<size_t>> nested;
  rows.onSpeed = [&](size_t row, const std::string& text) {
    if (row == 0 && text == kSpeedTesting && !nested) nested = RunSpeedTest(again, ini);
  };
  EXPECT_EQ(RunSpeedTest(rows, ini), std::optional<size_t>(1));
  ASSERT_TRUE(nested.has_value());
  EXPECT_EQ(*nested, std::nullopt);
  EXPECT_EQ(a.Received().size(), 1u);
  EXPECT_EQ(b.Received().size(), 1u);
  EXPECT_TRUE(again.enabledChanges.empty());
  EXPECT_EQ(again.Speeds(), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(rows.enabledChanges, (std::vector<bool>{false, true}));
  EXPECT_EQ(rows.selected, std::vector<size_t>{1});
}

// The list read anew while a site is measured (the site setup, a site-list update): no
// result lands on the site that now has the row, and nothing is selected by an old row's
// number.
TEST_F(SpeedTestTest, AListReadAnewEndsTheTest) {
  UdpResponder a(0), b(0);
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  AddSite("甲", a);
  AddSite("乙", b);
  RecordingRows rows({"甲", "乙"});
  bool replaced = false;
  rows.onSpeed = [&](size_t row, const std::string& text) {
    if (row == 0 && text == kSpeedTesting && !replaced) {
      replaced = true;
      rows.Replace({"乙", "甲"});
    }
  };
  EXPECT_EQ(RunSpeedTest(rows, Ini()), std::nullopt);
  EXPECT_EQ(rows.Speeds(), (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(rows.selected.empty());
  EXPECT_TRUE(b.Received().empty());
  EXPECT_EQ(rows.enabledChanges, (std::vector<bool>{false, true}));
}

// Stopped while a site's name is looked up (停止 of a button, or the end of the program), the
// row shows the site as not tested, never as a bad address, and the test goes no further.
TEST_F(SpeedTestTest, StoppedDuringALookupLeavesTheRowUntested) {
  const test::StalledResolverRun run = test::RunWithStalledResolver("SpeedTestTest.StoppedDuringALookupBody");
  if (run.skipped) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST_F(SpeedTestTest, StoppedDuringALookupBody) {
  QERNO_STALLED_RESOLVER_BODY(server);
  UdpResponder first(0), last(0);
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(last.Start());
  AddSite("甲", first);
  AddSite("名站", std::string("IP=") + test::kStalledHost + "\r\n");
  AddSite("乙", last);
  platform::IniFile& ini = Ini();
  struct Case {
    const char* name;
    std::function<void()> stop;
  };
  const Case cases[] = {
      {"停止", [] { SpeedTestStop = true; }},
      {"the end of the program", [] { AppClosing = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpeedTestStop = false;
    AppClosing = false;
    const int asked = server.Queries();
    RecordingRows rows({"甲", "名站", "乙"});
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (server.Queries() > asked) c.stop();
    });
    watch.start();
    ::qerno::test::LookupFreeTimer start;
    EXPECT_EQ(RunSpeedTest(rows, ini), std::nullopt);
    watch.stop();
    EXPECT_TRUE(start.EndedWithoutTheLookup());
    EXPECT_FALSE(rows.Speeds()[0].empty());
    EXPECT_NE(rows.Speeds()[0], kSpeedTesting);
    EXPECT_EQ(rows.Speeds()[1], kSpeedUnknown);
    EXPECT_EQ(rows.Speeds()[2], "");
    EXPECT_TRUE(rows.selected.empty());
    EXPECT_EQ(rows.enabledChanges, (std::vector<bool>{false, true}));
  }
  EXPECT_TRUE(last.Received().empty());
  AppClosing = false;
  SpeedTestStop = false;
}

}  // namespace
}  // namespace qerno::channel
