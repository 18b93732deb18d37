// The fact sheet offscreen against a loopback HTTP peer: topics and text arrive without
// the GUI waiting, a slow service can be left behind, and the strip is painted.
#include "quotetable/ui/panel_code_black.h"

#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

#include "peers/http_peer.h"
#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "support/no_wait.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"

namespace qerno::quotetable {
namespace {

class PanelCodeBlackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.Start());
    platform::SetExeFolder(folder_.Path());
    folder_.Write("SiteInfo.ini", "[System]\r\nCodeBlack=" + peer_.Url("/fs?q=") + "\r\n");
    peer_.SetPage({}, 404);
    peer_.SetPageFor("/fs?q=CAP", platform::Utf8ToGbk("背景,合约,历史,展望,研究,讨论"));
    peer_.SetPageFor("/fs?q=%BB%A6%CD%AD2501,%B1%B3%BE%B0", platform::Utf8ToGbk("铜是重要的工业金属。\r\n"));
    peer_.SetPageFor("/fs?q=%BB%A6%CD%AD2501,%BA%CF%D4%BC", platform::Utf8ToGbk("交易单位：5吨/手"));
  }
  test::TempFolder folder_;
  peers::HttpPeer peer_;
};

TEST_F(PanelCodeBlackTest, ShowsTheFirstTopicThenAnotherOnAClick) {
  TPanel_CodeBlack panel;
  panel.resize(800, 400);
  EXPECT_EQ(panel.Model().BaseUrl(), peer_.Url("/fs?q="));
  panel.Toggle("沪铜2501");
  EXPECT_TRUE(panel.isVisible());
  ASSERT_TRUE(test::WaitEvents([&] { return panel.MemoText() == "铜是重要的工业金属。"; }, 10000))
      << panel.MemoText().toStdString();
  EXPECT_EQ(panel.Model().Strip().Height, 60);
  EXPECT_EQ(panel.CaptionImage()->height(), 60);
  EXPECT_EQ(panel.Model().TopicName(1, 0), "讨论");

  const TTopicRect second = panel.Model().TopicRect(0, 1);
  QTest::mouseClick(panel.CaptionImage(), Qt::RightButton, {}, QPoint(second.Left + 3, second.Top + 3));
  QTest::mouseClick(panel.CaptionImage(), Qt::LeftButton, {}, QPoint(second.Left + 3, second.Top + 3));
  EXPECT_EQ(panel.MemoText(), kFactSheetLoadingText);
  ASSERT_TRUE(test::WaitEvents([&] { return panel.MemoText() == "交易单位：5吨/手"; }, 10000));
  EXPECT_EQ(panel.Model().TopicColor(0, 1), kTopicSelectedColor);
  EXPECT_TRUE(test::SaveScreenshot(panel, "panel_code_black"));

  // Red text (the title and the selected topic) on the black strip.
  const QImage strip = panel.CaptionImage()->grab().toImage();
  int red = 0;
  for (int y = 0; y < strip.height(); ++y) {
    for (int x = 0; x < strip.width(); ++x) {
      const QColor c = strip.pixelColor(x, y);
      red += c.red() > 180 && c.green() < 80 && c.blue() < 80;
    }
  }
  EXPECT_GT(red, 30);

  panel.Toggle("沪铜2501");
  EXPECT_FALSE(panel.isVisible());
  // A missing topic page: the failure text.
  panel.Toggle("沪铜2501");
  const TTopicRect third = panel.Model().TopicRect(0, 2);
  ASSERT_TRUE(test::WaitEvents([&] { return panel.MemoText() == "铜是重要的工业金属。"; }, 10000));
  QTest::mouseClick(panel.CaptionImage(), Qt::LeftButton, {}, QPoint(third.Left + 3, third.Top + 3));
  ASSERT_TRUE(test::WaitEvents([&] { return panel.MemoText() == kFactSheetFailedText; }, 10000));
}

TEST_F(PanelCodeBlackTest, ASlowServiceNeitherBlocksTheGuiNorOutlivesThePanel) {
  peer_.SetDelayMs(test::kFarDelayMs);
  {
    // Requests that would wait for the service as long as it takes: the toggle does not
    // wait for the answer, nor does the panel's end with the request in flight.
    auto panel = std::make_unique<TPanel_CodeBlack>(nullptr, test::kFarDelayMs);
    panel->resize(600, 300);
    test::WallTimer toggling;
    panel->Toggle("沪铜2501");
    EXPECT_TRUE(toggling.DidNotWait());
    EXPECT_EQ(panel->MemoText(), kFactSheetLoadingText);
    ASSERT_TRUE(test::WaitEvents([&] { return !peer_.Paths().empty(); }, 15000));
    test::WallTimer destroying;
    panel.reset();
    EXPECT_TRUE(destroying.DidNotWait());
  }
  // The total time-out ends the request: built-in topics, then the failure text.
  auto panel = std::make_unique<TPanel_CodeBlack>(nullptr, 600);
  panel->resize(600, 300);
  panel->Toggle("沪铜2501");
  ASSERT_TRUE(test::WaitEvents([&] { return panel->Model().TopicName(0, 0) == "品种背景"; }, 15000));
  ASSERT_TRUE(test::WaitEvents([&] { return panel->MemoText() == kFactSheetFailedText; }, 15000));
  EXPECT_EQ(panel->Model().Strip().Height, 50);
  // Destroyed with a request in flight: joined, and its answer never arrives (it would
  // reach a panel that is gone).
  const TTopicRect second = panel->Model().TopicRect(0, 1);
  panel->Model().CaptionMouseUp(false, second.Left, second.Top);
  EXPECT_EQ(panel->MemoText(), kFactSheetLoadingText);
  panel.reset();
  test::NothingHappensWithin(100);
}

}  // namespace
}  // namespace qerno::quotetable
