#include "info/ui/register_info_services.h"

#include <QAction>

#include "info/ui/chat_button.h"
#include "info/ui/form_ad.h"
#include "info/ui/form_tel_stencil.h"
#include "info/ui/frm_price_alert.h"
#include "info/ui/news_windows.h"
#include "info/ui/notice_windows.h"
#include "info/ui/vip_dialogs.h"
#include "info/ui/voice_price_widget.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/site_settings.h"
#include "mainwin/frm_main.h"
#include "mainwin/frm_main_links.h"
#include "mainwin/menus/main_menus.h"

namespace qerno::info {

namespace {

// The notice window and the download banner, made once for the main window.
class TMainNotices : public mainwin::TNoticeWindows {
 public:
  explicit TMainNotices(mainwin::TfrmMain& main) : notify_(new TfrmNotify(&main)), download_(new TfrmDownload(&main)) {
    notify_->setWindowModality(Qt::ApplicationModal);
  }
  void ShowNotify(const std::string& title, const std::string& text, bool links) override {
    notify_->Fill(title, text, links);
    notify_->show();  // modal to the program, without a nested event loop
    notify_->raise();
  }
  void ShowDownload() override { download_->show(); }
  void CloseDownload() override { download_->hide(); }

 private:
  TfrmNotify* notify_;      // owned by the main window
  TfrmDownload* download_;  // owned by the main window
};

}  // namespace

void RegisterInfoServices() {
  mainwin::RegisterNoticeWindowsFactory([](mainwin::TfrmMain& main) -> std::unique_ptr<mainwin::TNoticeWindows> {
    return std::make_unique<TMainNotices>(main);
  });
  mainwin::RegisterPriceAlertDialogFactory([](mainwin::TfrmMain& main) -> std::unique_ptr<mainwin::TPriceAlertDialog> {
    return std::make_unique<TfrmPriceAlert>(mainwin::PriceAlerts, &main);
  });
  mainwin::RegisterAdvertStripFactory([](mainwin::TfrmMain& main) -> QWidget* {
    auto* strip = new TForm_Ad(&main);
    strip->setProperty("Tag", strip->Tag);
    return strip;
  });
  mainwin::RegisterVoiceWidgetFactory([](mainwin::TfrmMain& main) -> std::unique_ptr<mainwin::TVoiceWidget> {
    return std::make_unique<TForm_VoicepPrice>(&main);
  });
  mainwin::RegisterChatButtonFactory([](mainwin::TfrmMain& main, std::function<void()> onDoubleClick) -> QWidget* {
    return new TForm_Chat_XFC(main.TBItem_Chat->text(), std::move(onDoubleClick), &main);
  });
  // The server texts of the order-program menu, in the news viewer (one per main window).
  mainwin::RegisterServerTextViewer([](mainwin::TfrmMain& main, const std::string& key, const std::string& text) {
    auto* viewer = main.findChild<TfrmViewNews*>("ServerTextViewer");
    if (viewer == nullptr) {
      viewer = new TfrmViewNews(&main);
      viewer->setObjectName("ServerTextViewer");
    }
    viewer->ShowText(key, text);
  });
  mainwin::RegisterInfoWindow("分类新闻", [](mainwin::TfrmMain& main) -> QWidget* {
    auto* window = new TfrmNews({}, &main);
    // The current site's host and the quote channel's proxy, each time the window is shown.
    window->EndpointSource = [] {
      return TNewsEndpoint{channel::SiteAddress, kNewsTextPort, kNewsArticlePort, channel::DataProxy};
    };
    window->setWindowFlag(Qt::Window);
    window->setWindowState(Qt::WindowMaximized);
    return window;
  });
  mainwin::RegisterInfoWindow("电话查价模版设置", [](mainwin::TfrmMain& main) -> QWidget* {
    auto* dialog = new TForm_TelStencil(&main);
    dialog->setModal(true);
    return dialog;
  });
  // 添加选择代码到电话模版 of the quote table's pop-up menu: the template read afresh, the
  // current instrument added, the dialog shown until the user closes it.
  mainwin::RegisterMenuCommand(mainwin::kCmdTelStencilAdd, [](mainwin::TfrmMain& main) {
    TForm_TelStencil dialog(&main);
    dialog.AddCodeAndShow(channel::CurrentCodeIndex);
    return true;
  });
  // The VIP account dialog serves both VIP items; the functions dialog checks through it.
  mainwin::RegisterInfoWindow("QernoVIP帐号设置", [](mainwin::TfrmMain& main) -> QWidget* {
    auto* login = new TForm_VIP_Login(&main);
    login->setObjectName("Form_VIP_Login");
    login->setModal(true);
    return login;
  });
  mainwin::RegisterInfoWindow("QernoVIP功能", [](mainwin::TfrmMain& main) -> QWidget* {
    auto* login = main.findChild<TForm_VIP_Login*>("Form_VIP_Login");
    if (!login) {
      login = new TForm_VIP_Login(&main);
      login->setObjectName("Form_VIP_Login");
    }
    auto* functions = new TForm_QNVIP(*login, &main);
    functions->setModal(true);
    return functions;
  });
  mainwin::RegisterInfoWindow("新闻收藏夹", [](mainwin::TfrmMain& main) -> QWidget* {
    auto* window = new TfrmCollectView(&main);
    window->setWindowState(Qt::WindowMaximized);
    return window;
  });
}

}  // namespace qerno::info
