#include "quotechannel/ui/frm_comm.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "peers/http_peer.h"
#include "peers/site19.h"
#include "peers/udp_responder.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/udp_socket.h"
#include "quotechannel/login/session_upkeep.h"
#include "quotechannel/login/site_dialogs_model.h"
#include "quotechannel/login/site_list_update.h"
#include "quotechannel/protocol/reply_sink.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/protocol/sync_replies.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/ui/message_boxes.h"
#include "support/deadline_scale.h"
#include "support/no_wait.h"
#include "support/open_boxes.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
#include "widget_support.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

constexpr char kSite[] = "模拟站点";

// Hands the login's synchronous replies (the code table) to their store, as the main
// window's dispatcher will.
class SyncSink : public TReplySink {
 public:
  void HandleReply(const TTcpReply&) override {}
  void DispatchTcpReply(const TTcpReply& reply) override { channel::DispatchTcpReply(reply); }
};

class FrmCommTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSessionGlobals();
    StoredServerInfo = {};
    FirstLoginTime.clear();
    platform::SetExeFolder(folder_.Path());
    SetReplySink(&replySink_);
    site_ = std::make_unique<peers::SimulatedSite19>();
    std::string error;
    ASSERT_TRUE(site_->Start(&error)) << error;
    platform::IniFile ini(platform::AppPath(kSiteInfoFile));
    ini.WriteString(kSite, "IP", "127.0.0.1");
    ini.WriteInteger(kSite, "UDP", site_->UdpPort());
    ini.WriteInteger(kSite, "Tcp", site_->TcpPort());
    ini.WriteString("备用站点", "IP", "127.0.0.1");
    ini.WriteString(kSystemSection, "LastVisitName", kSite);
  }
  void TearDown() override {
    form_.reset();
    platform::SetTickCountForTest({});
    site_->Stop();
    SetReplySink(nullptr);
    DropPendingRequests();
    ResetSessionGlobals();
    StoredServerInfo = {};
    AppClosing = false;
  }

  // The site's address is asked of a name service on the port given (here one that never
  // answers, so the login waits).
  static void AskTheNameService(int port) {
    platform::IniFile ini(platform::AppPath(kSiteInfoFile));
    ini.WriteBool(kSite, "UseDNS", true);
    ini.WriteString(kSystemSection, "DNSHost", "127.0.0.1");
    ini.WriteInteger(kSystemSection, "DNSPort", port);
  }
  TfrmComm& Form() {
    TLoginWindowModel::Options options;
    options.udpLocalPort = 0;
    options.waitLimits = {1500, 500, 50};
    options.speechEngine = [] { return std::make_unique<SilentSpeech>(); };
    form_ = std::make_unique<TfrmComm>(&mainSink_, boxes_, TLoginWindowHooks{}, options);
    form_->SetUrlOpener([this](const std::string& url) { urls_.push_back(url); });
    form_->show();
    Settle();
    return *form_;
  }
  template <typename T>
  T* Child(const char* name) {
    auto* widget = form_->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  void Type(const char* account, const char* password) {
    auto* user = Child<QLineEdit>("edtUserName");
    auto* pass = Child<QLineEdit>("edtPassword");
    user->clear();
    pass->clear();
    KeyClicks(user, QString::fromUtf8(account));
    KeyClicks(pass, QString::fromUtf8(password));
  }
  void PressConnect() { Child<QPushButton>("Button1")->click(); }
  QString Status() { return Child<QLabel>("Label4")->text(); }

  qerno::test::TempFolder folder_;
  SyncSink replySink_;
  std::unique_ptr<peers::SimulatedSite19> site_;
  RecordingMainSink mainSink_;
  qerno::test::OpenMessageBoxes boxes_;
  std::vector<std::string> urls_;
  std::unique_ptr<TfrmComm> form_;
};

TEST_F(FrmCommTest, LogsInToTheSimulatedSite) {
  auto& form = Form();
  auto* list = Child<QTreeWidget>("ListView_Long");
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
  EXPECT_EQ(list->topLevelItem(0)->text(1), QString("未知"));
  EXPECT_EQ(Child<QLabel>("Label1")->text(), QString("选择服务器：模拟站点-127.0.0.1"));
  // The sites' names and what the site says show as they stand.
  for (const QLabel* label : form.findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
  }
  EXPECT_EQ(Child<QLineEdit>("edtPassword")->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(Child<QCheckBox>("chkboxAutoTB")->isVisible());
  // 复制IP到剪切板 on Label1 copies the site's address.
  auto* copy = Child<QAction>("N_Clipboard");
  ASSERT_NE(copy, nullptr);
  copy->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("127.0.0.1"));

  Type("12345", "secret");
  EXPECT_TRUE(SaveScreenshot(form, "frm_comm"));
  PressConnect();

  EXPECT_GT(SessionId, 0) << Status().toStdString();
  EXPECT_EQ(static_cast<uint16_t>(SessionId), site_->CurrentSession());
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Status(), QString());  // "登录成功", then cleared at the end of the exchange
  EXPECT_TRUE(Child<QPushButton>("Button1")->isEnabled());
  const std::vector<std::pair<int, int>> commands = {{mcAutoChat, 0}, {mcLoggedIn, 0}};
  EXPECT_EQ(mainSink_.commands, commands);
  // The code table came over the site's TCP port and is on disk.
  EXPECT_GT(CodeCount, 0);
  EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "CodeTableEx.dat"));
  EXPECT_TRUE(boxes_.boxes.empty());
  platform::IniFile ini(platform::AppPath(kSiteInfoFile));
  EXPECT_EQ(ini.ReadString(kSite, "UserName", ""), "12345");
  EXPECT_EQ(DecodeStoredPassword(*ini.ReadBytes(kSite, "PassWd")), "secret");
}

TEST_F(FrmCommTest, AStoredPasswordThatIsNotTextIsSentAsItsBytes) {
  // ff 00 78, saved by another tool: the edit shows replacement characters, the site gets
  // the bytes.
  {
    platform::IniFile ini(platform::AppPath(kSiteInfoFile));
    ini.WriteString(kSite, "UserName", "12345");
    ini.WriteString(kSite, "PassWd", "/wB4");
  }
  Form();
  ASSERT_FALSE(Child<QLineEdit>("edtPassword")->text().isEmpty());
  PressConnect();
  const auto login = site_->LastOf(ccLogin);
  ASSERT_TRUE(login && login->request);
  EXPECT_EQ(login->request->Password, std::string("\xff\x00\x78\0\0\0\0\0", 8));
}

// A refusal's box shows once the reply's handler returned: while it is on screen the
// window's socket is read on (a datagram of the site arrives).
TEST_F(FrmCommTest, RefusalTextsFromTheSite) {
  struct Case {
    uint8_t code;
    const char* status;
    bool box;
  };
  const Case cases[] = {
      {1, "登录失败：用户名或密码错误", true},
      {2, "登录失败：达到了最大登录数", true},
      {10, "登录失败：没有找到指定的文件", false},
      {11, "登录失败：抱歉！此帐号已登录", true},
      {12, "登录失败：服务器配置错误，请与系统管理员联系", false},
      {13, "登录失败：抱歉！您的账号已经过期了", true},
  };
  auto& form = Form();
  Type("12345", "secret");
  uint64_t received = 0;
  platform::UdpSocket sender;
  ASSERT_TRUE(sender.Bind().ok());
  boxes_.onOpen = [&] {
    received = UdpTrafficBytes;
    sender.SendTo({0x7F000001, form.Model().Channel().LocalPort()}, std::string(10, '\0'));
  };
  boxes_.until = [&] { return UdpTrafficBytes > received; };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    boxes_.boxes.clear();
    boxes_.heldUntil.clear();
    form.Model().Upkeep().StopCountdown();
    site_->ScriptLoginResults({c.code});
    PressConnect();
    EXPECT_EQ(SessionId, 0);
    EXPECT_EQ(Status(), QString::fromUtf8(c.status));
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(Child<QPushButton>("Button1")->isEnabled());
    WaitEvents([&] { return !boxes_.boxes.empty(); }, c.box ? 15000 : 100);
    ASSERT_EQ(boxes_.boxes.size(), c.box ? 1u : 0u);
    EXPECT_EQ(boxes_.heldUntil, std::vector<bool>(c.box ? 1 : 0, true));
    if (c.box) {
      EXPECT_EQ(boxes_.boxes[0].text, c.status);
      EXPECT_EQ(boxes_.boxes[0].title, "提示");
    }
    // Only a wrong password keeps the window from trying again by itself.
    EXPECT_EQ(form.Model().Upkeep().CountdownActive(), c.code != 1);
    if (c.code == 12) {
      EXPECT_TRUE(SaveScreenshot(form, "frm_comm_refused"));
    }
  }
  EXPECT_TRUE(mainSink_.commands.empty());
}

TEST_F(FrmCommTest, ReconnectCountdownPressesConnectOnItsEleventhTick) {
  auto& form = Form();
  Type("12345", "secret");
  site_->ScriptLoginResults({2});
  PressConnect();
  ASSERT_EQ(SessionId, 0);
  auto& upkeep = form.Model().Upkeep();
  ASSERT_TRUE(upkeep.CountdownActive());
  upkeep.StopCountdown();  // the test ticks it
  const int loginsBefore = site_->Logins();
  // The user corrects the account while the countdown runs: its press uses the window's
  // fields as they stand, not the input of the refused attempt.
  Type("23456", "secret");

  auto* countdown = Child<QLabel>("Label_OutTimeAutoCon");
  for (int tick = 1; tick <= 10; ++tick) {
    upkeep.CountdownTick();
    EXPECT_EQ(countdown->text(), QString("自动重连倒计时：%1秒").arg(10 - tick)) << tick;
    EXPECT_EQ(site_->Logins(), loginsBefore) << tick;
  }
  // The last tick presses once it has returned.
  upkeep.CountdownTick();
  EXPECT_EQ(countdown->text(), QString());
  ASSERT_TRUE(WaitEvents([&] { return SessionId > 0; }, 15000)) << Status().toStdString();
  EXPECT_EQ(site_->Logins(), loginsBefore + 1);
  EXPECT_EQ(LoginUserNumber, 23456);
  EXPECT_EQ(countdown->text(), QString());
  EXPECT_FALSE(form.isVisible());
}

TEST_F(FrmCommTest, SessionTimeOutShowsTheWindowModally) {
  auto& form = Form();
  Child<QCheckBox>("CheckBox_OutTimeAutoCon")->click();  // no quick reconnect
  ASSERT_FALSE(form.Model().AutoReconnect());
  Type("12345", "secret");
  PressConnect();
  ASSERT_GT(SessionId, 0) << Status().toStdString();
  ASSERT_FALSE(form.isVisible());

  const uint32_t silentSince = LastReceiveTick;
  platform::SetTickCountForTest([silentSince] { return silentSince + 31000; });
  form.Model().Upkeep().WatchdogTick();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(Status(), QString::fromUtf8(kSessionTimeoutText));
  form.hide();
  EXPECT_EQ(form.windowModality(), Qt::NonModal);
}

TEST_F(FrmCommTest, KeysAndInputChecks) {
  auto& form = Form();
  auto* user = Child<QLineEdit>("edtUserName");
  auto* pass = Child<QLineEdit>("edtPassword");
  form.activateWindow();
  user->setFocus();
  KeyClicks(user, "12a");
  KeyClick(user, Qt::Key_Return, "\r");
  EXPECT_TRUE(pass->hasFocus());
  KeyClicks(pass, "pw");
  KeyClick(pass, Qt::Key_Return, "\r");  // presses 连接
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "请输入数字帐号");
  EXPECT_EQ(boxes_.boxes[0].title, "错误");
  EXPECT_TRUE(user->hasFocus());
  EXPECT_EQ(site_->Logins(), 0);

  // 退出系统 and 盘后分析 go to the main window.
  Child<QPushButton>("Button4")->click();
  Child<QPushButton>("Button2")->click();
  const std::vector<std::pair<int, int>> commands = {{mcCloseMain, 0}, {mcLoggedIn, 0}};
  EXPECT_EQ(mainSink_.commands, commands);
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(UdpChannelOpen);
}

TEST_F(FrmCommTest, SiteSetupReloadsTheListAndSelectsTheDialogsSite) {
  auto& form = Form();
  form.SetSiteSetupRunner([](QWidget*) {
    TSetupSiteModel setup;
    setup.LoadSites();
    setup.SaveSite({"新站点", "127.0.0.1", "777", "pw", false});
    return setup.SelectedName();
  });
  Child<QPushButton>("Button3")->click();
  auto* list = Child<QTreeWidget>("ListView_Long");
  ASSERT_EQ(list->topLevelItemCount(), 3);
  ASSERT_NE(list->currentItem(), nullptr);
  EXPECT_EQ(list->currentItem()->text(0), QString("新站点"));
  EXPECT_EQ(Child<QLineEdit>("edtUserName")->text(), QString("777"));
  EXPECT_EQ(Child<QLineEdit>("edtPassword")->text(), QString("pw"));
  EXPECT_EQ(list->currentItem()->foreground(0).color(), QColor(Qt::red));
  EXPECT_EQ(list->topLevelItem(0)->foreground(0).color(), QColor(Qt::black));

  // Clicking another row loads it.
  MouseClick(list->viewport(), list->visualItemRect(list->topLevelItem(0)).center());
  EXPECT_EQ(Child<QLabel>("Label1")->text(), QString("选择服务器：模拟站点-127.0.0.1"));
}

TEST_F(FrmCommTest, SiteListUpdateAndSpeedTestFromTheirButtons) {
  peers::HttpPeer http;
  ASSERT_TRUE(http.Start());
  peers::UdpResponder responder(20);
  ASSERT_TRUE(responder.Start());
  http.SetPage(peers::HttpPeer::SiteListPage(
      "[快速站点]\r\nIP=127.0.0.1\r\nUDP=" + std::to_string(responder.Port()) + "\r\n", "[备用站点]\r\n"));
  folder_.Write("qsup.exe", "program");
  folder_.Write("qsup.INI", "[UPInfo]\r\nUP_Html=" + http.Url("/sites.htm") + "\r\n");
  platform::IniFile(platform::AppPath(kSiteInfoFile)).WriteString(kSystemSection, "AutoRun", "qsup.exe");
  // The simulated site does not answer the probe: it shows 超时 after the full wait.
  site_->SetUdpFault(peers::UdpFault::kSilence);

  Form();
  Child<QPushButton>("SpeedButton_GetNewIP")->click();
  auto* list = Child<QTreeWidget>("ListView_Long");
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(1)->text(0), QString("快速站点"));
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, kSiteListUpdated);

  Child<QPushButton>("Button_ConDemo")->click();
  EXPECT_EQ(list->topLevelItem(0)->text(1), QString("超时"));
  bool isNumber = false;
  list->topLevelItem(1)->text(1).toInt(&isNumber);
  EXPECT_TRUE(isNumber) << list->topLevelItem(1)->text(1).toStdString();
  ASSERT_NE(list->currentItem(), nullptr);
  EXPECT_EQ(list->currentItem()->text(0), QString("快速站点"));
  EXPECT_EQ(Child<QLabel>("Label1")->text(), QString("选择服务器：快速站点-127.0.0.1"));
  EXPECT_TRUE(Child<QPushButton>("Button_ConDemo")->isEnabled());
  EXPECT_TRUE(SaveScreenshot(*form_, "frm_comm_speed_test"));
}

// While 连接 waits (here for a name service that never answers), the site list and the
// buttons that change the sites are grey with 连接 itself. The close box ends the login:
// the window goes, nothing logs in behind it and the main window hears nothing.
TEST_F(FrmCommTest, ALoginGreysTheSiteCommandsAndTheCloseBoxEndsIt) {
  peers::UdpResponder nameService(-1);
  ASSERT_TRUE(nameService.Start());
  AskTheNameService(nameService.Port());
  auto& form = Form();
  TLoginWaitLimits limits = form.Model().Exchange().WaitLimits();
  limits.nameServiceMs = qerno::test::kFarDelayMs;  // far beside the test: only the close box ends the wait
  form.Model().Exchange().SetWaitLimits(limits);
  Type("12345", "secret");
  const char* const commands[] = {"Button1", "Button_ConDemo", "SpeedButton_GetNewIP", "Button3", "ListView_Long"};
  std::map<std::string, bool> enabledInLogin;
  ::qerno::test::OnceWhileWaiting watch([&] { return !nameService.Received().empty(); }, [&] {
    for (const char* name : commands) enabledInLogin[name] = Child<QWidget>(name)->isEnabled();
    EXPECT_TRUE(SaveScreenshot(form, "frm_comm_logging_in"));
    form.close();
  });
  qerno::test::WallTimer took;
  PressConnect();
  watch.Stop();
  ASSERT_TRUE(watch.Done());
  EXPECT_TRUE(took.DidNotWait());
  for (const char* name : commands) {
    EXPECT_FALSE(enabledInLogin[name]) << name;
    EXPECT_TRUE(Child<QWidget>(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(mainSink_.commands.empty());
  EXPECT_EQ(site_->Logins(), 0);
  EXPECT_EQ(SessionId, 0);
  EXPECT_FALSE(form.Model().Upkeep().CountdownActive());
  EXPECT_EQ(Status(), QString());
}

// 连接 pressed from the keyboard greys while its login runs (here waiting for a name
// service that never answers). The keys that press a button, given again meanwhile, press
// nothing: not 盘后分析 after it, which would leave the login and open the program offline.
// Once the login has ended the keyboard is on 连接 again.
TEST_F(FrmCommTest, KeysGivenAgainWhileTheLoginRunsPressNothing) {
  peers::UdpResponder nameService(-1);
  ASSERT_TRUE(nameService.Start());
  AskTheNameService(nameService.Port());
  auto& form = Form();
  TLoginWaitLimits limits = form.Model().Exchange().WaitLimits();
  limits.nameServiceMs = qerno::test::ScaledMs(5000);  // long beside the test: the close box ends the wait
  form.Model().Exchange().SetWaitLimits(limits);
  Type("12345", "secret");
  auto* connect = Child<QPushButton>("Button1");
  connect->setFocus();
  bool greyed = false, visible = false;
  QWidget* keyboard = nullptr;
  ::qerno::test::OnceWhileWaiting again([&] { return !nameService.Received().empty(); }, [&] {
    greyed = !connect->isEnabled();
    for (const int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
      KeyClick(form.focusWidget(), key, key == Qt::Key_Space ? " " : "\r");
    }
    keyboard = form.focusWidget();
    visible = form.isVisible();
    form.close();
  });
  KeyClick(connect, Qt::Key_Space, " ");
  again.Stop();
  ASSERT_TRUE(again.Done());
  EXPECT_TRUE(greyed);
  EXPECT_TRUE(visible);
  EXPECT_TRUE(mainSink_.commands.empty()) << "盘后分析 was pressed";
  EXPECT_NE(keyboard, Child<QPushButton>("Button2"));
  EXPECT_NE(keyboard, Child<QPushButton>("Button4"));
  EXPECT_TRUE(connect->isEnabled());
  EXPECT_EQ(form.focusWidget(), connect);
}

// The reconnect countdown runs out while the site setup (设置) is open: the login would
// take a site the user is still editing, so 连接 waits for the dialog to close and then
// goes to the site chosen there.
TEST_F(FrmCommTest, TheCountdownWaitsForTheSiteSetup) {
  {
    platform::IniFile ini(platform::AppPath(kSiteInfoFile));
    ini.WriteString(kSite, "UserName", "12345");
    ini.WriteString(kSite, "PassWd", EncodeStoredPassword("secret"));
  }
  auto& form = Form();
  int loginsInSetup = -1;
  form.SetSiteSetupRunner([&](QWidget*) {
    ReconnectCountdown = 0;
    form.Model().Upkeep().CountdownTick();
    loginsInSetup = site_->Logins();
    return std::string(kSite);
  });
  Child<QPushButton>("Button3")->click();
  EXPECT_EQ(loginsInSetup, 0);
  ASSERT_TRUE(WaitEvents([&] { return SessionId > 0; }, 15000)) << Status().toStdString();
  EXPECT_EQ(site_->Logins(), 1);
  EXPECT_EQ(LastLoginAddress, "127.0.0.1");
  EXPECT_FALSE(form.isVisible());
}

TEST_F(FrmCommTest, LoginNoticeAddressOpensInTheBrowser) {
  Form();
  site_->SetLoginReply(0, "HTTP://127.0.0.1/notice.html\r\n欢迎");
  Type("12345", "secret");
  PressConnect();
  ASSERT_GT(SessionId, 0) << Status().toStdString();
  EXPECT_TRUE(WaitEvents([&] { return !urls_.empty(); }, 15000));
  EXPECT_EQ(urls_, std::vector<std::string>{"HTTP://127.0.0.1/notice.html"});
  EXPECT_TRUE(boxes_.boxes.empty());
}

}  // namespace
}  // namespace qerno::channel::test
