// The splash window: its loading text, the picture a program folder may replace, and the
// datagram gate its close shuts.
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include "mainwin/dialogs/frm_login_first.h"
#include "mainwin/startup.h"
#include "quotechannel/protocol/session_globals.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"

namespace qerno::mainwin {
namespace {

using qerno::test::SaveScreenshot;

TEST(FrmLoginFirst, ShowsTheLoadingTextOverItsPicture) {
  TfrmLoginFirst splash;
  EXPECT_EQ(splash.size(), QSize(500, 375));
  EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
  splash.SetText(kLoadingText);
  EXPECT_EQ(splash.Text(), "加载模块中");
  splash.show();
  EXPECT_TRUE(SaveScreenshot(splash, "frm_login_first"));
}

TEST(FrmLoginFirst, APictureFileReplacesTheDrawnOneOnlyWhenItReads) {
  qerno::test::TempFolder folder;
  TfrmLoginFirst splash;
  auto* image = splash.findChild<QLabel*>("Image1");
  ASSERT_NE(image, nullptr);
  const QImage drawn = image->pixmap().toImage();

  EXPECT_FALSE(splash.LoadPicture(folder.Path() / "Login.jpg"));  // missing
  std::FILE* junk = std::fopen((folder.Path() / "bad.jpg").c_str(), "w");
  ASSERT_NE(junk, nullptr);
  std::fputs("not a picture", junk);
  std::fclose(junk);
  EXPECT_FALSE(splash.LoadPicture(folder.Path() / "bad.jpg"));
  EXPECT_EQ(image->pixmap().toImage(), drawn);

  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  ASSERT_TRUE(picture.save(QString::fromStdString((folder.Path() / "Login.jpg").string()), "JPG"));
  EXPECT_TRUE(splash.LoadPicture(folder.Path() / "Login.jpg"));
  const QImage shown = image->pixmap().toImage();
  EXPECT_EQ(shown.size(), QSize(500, 375));  // stretched over the window
  EXPECT_NE(shown, drawn);

  // A picture's bytes say little of its pixels: a few kilobytes that decode to 25 million
  // of them are never decoded, nor a picture of a format no picture of a folder comes in.
  QImage huge(5000, 5000, QImage::Format_Mono);
  huge.fill(0);
  ASSERT_TRUE(huge.save(QString::fromStdString((folder.Path() / "huge.jpg").string()), "PNG"));
  ASSERT_LT(std::filesystem::file_size(folder.Path() / "huge.jpg"), 100'000u);
  EXPECT_FALSE(splash.LoadPicture(folder.Path() / "huge.jpg"));
  ASSERT_TRUE(picture.save(QString::fromStdString((folder.Path() / "pic.jpg").string()), "XPM"));
  EXPECT_FALSE(splash.LoadPicture(folder.Path() / "pic.jpg"));
  EXPECT_EQ(image->pixmap().toImage(), shown);
}

TEST(FrmLoginFirst, ClosingItShutsTheDatagramGate) {
  channel::UdpChannelOpen = true;
  TfrmLoginFirst splash;
  splash.show();
  splash.close();
  EXPECT_FALSE(channel::UdpChannelOpen);
}

}  // namespace
}  // namespace qerno::mainwin
