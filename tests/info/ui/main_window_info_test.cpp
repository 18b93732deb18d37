// The information windows as the main window makes and opens them: the alert dialog, the
// windows opened by name, the voice widget and the chat button.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "info/ui/chat_button.h"

#include <QLabel>
#include "info/ui/frm_price_alert.h"
#include "info/ui/news_windows.h"
#include "info/ui/register_info_services.h"
#include "mainwin/frm_main.h"
#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/program_files.h"
#include "support/temp_folder.h"

namespace qerno::info {
namespace {

// Takes one main window through its information features, with a temporary folder standing as the
// program folder. The folder, the session globals, both chat files and RegisterInfoServices are in
// place before TfrmMain is constructed. Mouse events then go straight to the chat button and are
// judged by a counter on the window's chat action and by the button's position. Last, a news
// window is asked for by name twice and must be the same object, while an unknown name gives null.
TEST(MainWindowInfoTest, TheMainWindowMakesAndOpensTheInformationWindows) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  channel::ResetSessionGlobals();
  // The file is written in GBK, while the label is later compared as Unicode text, so the caption
  // has to survive the conversion.
  folder.Write("SiteInfo.ini", platform::Utf8ToGbk("[System]\r\nChat_XFC=1\r\nChat_Cap=交流工具\r\n"));
  folder.Write("Chat/ChatClient.exe", "stand-in");
  RegisterInfoServices();
  mainwin::TfrmMain main;
  int chats = 0;
  QObject::connect(main.TBItem_Chat, &QAction::triggered, [&] { ++chats; });
  EXPECT_NE(dynamic_cast<TfrmPriceAlert*>(main.PriceAlertDialog()), nullptr);
  EXPECT_NE(main.VoiceWidget(), nullptr);
  ASSERT_NE(main.AdvertStrip(), nullptr);
  EXPECT_EQ(main.AdvertStrip()->property("Tag").toInt(), -99);  // no "ADHtml.Html"

  main.resize(800, 600);
  main.show();
  auto* chat = dynamic_cast<TForm_Chat_XFC*>(main.ChatButton());
  ASSERT_NE(chat, nullptr);
  EXPECT_TRUE(chat->isVisible());
  EXPECT_EQ(chat->size(), QSize(49, 49));
  EXPECT_FALSE(main.TBItem_Chat->isVisible());
  EXPECT_EQ(chat->Label()->text(), "交流工具");
  // The double click must reach the main window's own chat action: the counter goes from 0 to 1.
  QTest::mouseDClick(chat, Qt::LeftButton);
  EXPECT_EQ(chats, 1);
  // Moving without a button held leaves it where it is.
  const QPoint before = chat->pos();
  QMouseEvent loose(QEvent::MouseMove, QPointF(30, 30), chat->mapToGlobal(QPointF(30, 30)), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(chat, &loose);
  EXPECT_EQ(chat->pos(), before);
  // With the right button held it follows.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), chat->mapToGlobal(QPointF(10, 10)), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(chat, &press);
  // A move event names no causing button, so the held right button stands in the second button
  // argument. From the press at (10, 10) to (30, 25) the button must travel (20, 15).
  QMouseEvent drag(QEvent::MouseMove, QPointF(30, 25), chat->mapToGlobal(QPointF(30, 25)), Qt::NoButton, Qt::RightButton,
                   Qt::NoModifier);
  QApplication::sendEvent(chat, &drag);
  EXPECT_EQ(chat->pos(), before + QPoint(20, 15));

  QWidget* news = main.ShowInfoWindow("分类新闻");
  EXPECT_NE(dynamic_cast<TfrmNews*>(news), nullptr);
  EXPECT_EQ(main.ShowInfoWindow("分类新闻"), news);  // made once
  EXPECT_EQ(main.ShowInfoWindow("没有这个窗口"), nullptr);
  news->close();
  main.close();
}

}  // namespace
}  // namespace qerno::info
