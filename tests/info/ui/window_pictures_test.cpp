// Pictures of the information windows that the behaviour tests do not draw, for the eye:
// the favourites, the headline list's properties, the web dialog, the download banner,
// the voice settings, the VIP account dialog and the chat button.
#include <gtest/gtest.h>

#include <QListWidget>

#include "info/news_favourites.h"
#include "info/ui/chat_button.h"
#include "info/ui/news_windows.h"
#include "info/ui/notice_windows.h"
#include "info/ui/vip_dialogs.h"
#include "info/ui/voice_price_widget.h"
#include "platform/app_paths.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "ui_form_vip_login.h"
#include "ui_frm_collect_view.h"

namespace qerno::info {
namespace {

TEST(InfoWindowPicturesTest, EachWindowDrawsItsControlsInChinese) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  TFavourites favourites(folder.Path());
  ASSERT_TRUE(favourites.Add("001 铜价上涨", "全文"));
  ASSERT_TRUE(favourites.Add("002 金价回落", "全文"));

  TfrmCollectView collect;
  collect.resize(480, 300);
  collect.show();
  EXPECT_EQ(collect.Form().ListBox2->count(), 2);
  EXPECT_TRUE(test::SaveScreenshot(collect, "frm_collect_view"));

  TfrmNewsMenuProperty property;
  property.Fill({0x000000, 0x00FFFF, "宋体", 16, true});
  property.show();
  EXPECT_TRUE(test::SaveScreenshot(property, "frm_news_menu_property"));

  TfrmWebDialog web;
  web.Navigate("https://www.example.com/notice.htm");
  web.show();
  EXPECT_TRUE(test::SaveScreenshot(web, "frm_web_dialog"));

  TfrmDownload download;
  download.show();
  EXPECT_TRUE(test::SaveScreenshot(download, "frm_download"));

  TForm_VoicepPrice voice;
  voice.Config().show();
  EXPECT_TRUE(test::SaveScreenshot(voice.Config(), "form_voice_price_config"));

  TForm_VIP_Login login;
  login.Form().Edit_QNVIP_User->setText("13800138000");
  login.Form().Edit_QNVIP_Pass->setText("secret");
  login.show();
  EXPECT_TRUE(test::SaveScreenshot(login, "form_vip_login"));

  TForm_Chat_XFC chat("在线客服", [] {});
  chat.resize(49, 49);
  chat.show();
  EXPECT_TRUE(test::SaveScreenshot(chat, "chat_button"));
}

}  // namespace
}  // namespace qerno::info
