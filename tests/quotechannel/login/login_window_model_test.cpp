#include "quotechannel/login/login_window_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "login_fixture.h"
#include "peers/http_peer.h"
#include "peers/udp_responder.h"
#include "platform/base64.h"
#include "platform/speech.h"
#include "platform/text_codec.h"
#include "quotechannel/login/code_notice_model.h"
#include "quotechannel/login/login_services.h"
#include "quotechannel/login/site_dialogs_model.h"
#include "quotechannel/login/site_list_update.h"
#include "quotechannel/login/speed_test.h"
#include "quotechannel/login/voice_engine.h"
#include "quotechannel/protocol/main_command_sink.h"
#include "quotechannel/protocol/request_builders.h"
#include "support/no_wait.h"
#include "support/stalled_resolver.h"
#include "support/wait_events.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

class FakeWindowUi : public TLoginWindowUi {
 public:
  void ModelChanged() override { ++changes; }
  void MessageBox(const std::string& text, const std::string& title, bool error) override {
    boxes.push_back({text, title, error});
  }
  bool Ask(const std::string& text, const std::string& title) override {
    boxes.push_back({text, title, false});
    return answer;
  }
  void OpenUrl(const std::string& url) override { urls.push_back(url); }
  void OpenLocalFile(const std::filesystem::path& file) override { files.push_back(file); }
  void Focus(TLoginField field) override { focused = field; }
  void FocusConnect() override { connectFocused = true; }
  bool IsVisible() const override { return visible; }
  void Hide() override { visible = false; }
  void ShowModal() override { visible = true; }

  int changes = 0;
  std::vector<FakeLoginView::Box> boxes;
  std::vector<std::string> urls;
  std::vector<std::filesystem::path> files;
  bool answer = true;
  std::optional<TLoginField> focused;
  bool connectFocused = false;
  bool visible = true;
};

// A speech engine with the voices a test gives it; it never makes a sound.
class FakeSpeech : public platform::ISpeechEngine {
 public:
  explicit FakeSpeech(std::vector<platform::SpeechVoiceInfo> voices) : voices_(std::move(voices)) {}
  bool Connect() override { return true; }
  std::vector<platform::SpeechVoiceInfo> Voices() const override { return voices_; }
  bool SelectVoice(const std::string&) override { return true; }
  void SetRate(int) override {}
  void SetVolume(int) override {}
  bool Speak(std::string_view) override { return true; }

 private:
  std::vector<platform::SpeechVoiceInfo> voices_;
};

class RecordingSink : public IMainCommandSink {
 public:
  intptr_t MainCommand(int code, intptr_t arg) override {
    commands.push_back({code, static_cast<int>(arg)});
    return 0;
  }
  std::vector<std::pair<int, int>> commands;
};

class LoginWindowModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSessionGlobals();
    StoredServerInfo = {};
    FirstLoginTime.clear();
    platform::SetExeFolder(folder_.Path());
    site_ = std::make_unique<peers::SimulatedSite19>();
    std::string error;
    ASSERT_TRUE(site_->Start(&error)) << error;
    auto ini = Ini();
    ini.WriteString(kSiteName, "IP", "127.0.0.1");
    ini.WriteInteger(kSiteName, "UDP", site_->UdpPort());
    ini.WriteInteger(kSiteName, "Tcp", site_->TcpPort());
  }
  void TearDown() override {
    model_.reset();
    WatchCodeTable = false;
    SpeedTestStop = false;
    MainWindowShown = false;
    SiteListAutoUpdated = false;
    site_->Stop();
    ResetSessionGlobals();
    StoredServerInfo = {};
    AppClosing = false;
  }

  platform::IniFile Ini() { return platform::IniFile(platform::AppPath(kSiteInfoFile)); }

  // The window with its first site chosen and an account typed, ready for 连接; with
  // nameServiceMs, the name service has that long instead of these tests' short time.
  TLoginWindowModel& CreateReadyToConnect(int nameServiceMs = 0) {
    TLoginWindowModel& model = Create();
    if (nameServiceMs > 0) {
      TLoginWaitLimits limits = model.Exchange().WaitLimits();
      limits.nameServiceMs = nameServiceMs;
      model.Exchange().SetWaitLimits(limits);
    }
    model.SelectSite(0);
    model.SetAccount("12345");
    model.SetPassword("secret");
    return model;
  }

  TLoginWindowModel& Create() {
    TLoginWindowHooks hooks;
    hooks.stopSpeedTest = [this] { ++speedTestStops_; };
    hooks.codeTableChanged = [this] { ++codeTableNotices_; };
    TLoginWindowModel::Options options;
    options.udpLocalPort = 0;
    options.requests = &requests_;
    options.waitLimits = {600, 300, 50};
    options.speedTest.timeoutMs = speedProbeMs_;
    options.speechEngine = [this] { return std::make_unique<FakeSpeech>(voices_); };
    model_ = std::make_unique<TLoginWindowModel>(ui_, &sink_, hooks, options);
    model_->FormCreate();
    return *model_;
  }

  qerno::test::TempFolder folder_;
  std::unique_ptr<peers::SimulatedSite19> site_;
  FakeWindowUi ui_;
  RecordingSink sink_;
  FakeLoginRequests requests_;
  std::unique_ptr<TLoginWindowModel> model_;
  int speedTestStops_ = 0;
  int codeTableNotices_ = 0;
  int speedProbeMs_ = kSpeedProbeTimeoutMs;
  std::vector<platform::SpeechVoiceInfo> voices_;
};

TEST_F(LoginWindowModelTest, CreationListsTheSitesAndLoadsTheLastOne) {
  {
    auto ini = Ini();
    ini.WriteString("附加", "x", "1");
    ini.WriteString("OutLook", "x", "1");
    ini.WriteString("新站", "IP", "10.0.0.9");
    ini.WriteString("新站", "UserName", "9876");
    ini.WriteBytes("新站", "PassWd", NegateStoredPassword("typed"));
    ini.WriteBool("新站", "NewMode", true);
    ini.WriteString("新站", "Tel", "新站热线 400-000-0000");
    ini.WriteString(kSiteName, "UserName", "12345");
    ini.WriteString(kSiteName, "PassWd", platform::Base64Encode("secret", false));
    ini.WriteString(kSystemSection, "LastVisitName", "新站");
    ini.WriteBool(kSystemSection, "SavePass", false);
    ini.WriteBool(kSystemSection, "OutTimeAutoCon", false);
    ini.WriteBool(kSystemSection, "AutoDemoCon", true);
  }
  auto& model = Create();
  ASSERT_EQ(model.Sites().size(), 2u);
  EXPECT_EQ(model.Sites()[0].name, kSiteName);
  EXPECT_EQ(model.Sites()[1].name, "新站");
  EXPECT_EQ(model.Sites()[1].speed, "未知");
  EXPECT_EQ(model.SelectedSite(), 1u);
  EXPECT_EQ(model.Account(), "9876");
  EXPECT_EQ(model.Password(), "typed");
  EXPECT_EQ(model.ServerLabel(), "选择服务器：新站-10.0.0.9");
  EXPECT_TRUE(model.AutoDownloadVisible());
  EXPECT_EQ(model.ScrollText(), "新站热线 400-000-0000");
  EXPECT_FALSE(model.SavePassword());
  EXPECT_FALSE(model.AutoReconnect());
  EXPECT_TRUE(model.AutoDemoCon());
  EXPECT_FALSE(model.RealDownCode());
  EXPECT_EQ(model.SiteListWidth(), kSiteListNarrowWidth);
  EXPECT_EQ(UdpChannel, &model.Channel());

  model.SelectSite(0);
  EXPECT_EQ(model.Account(), "12345");
  EXPECT_EQ(model.Password(), "secret");  // the login's Base64 form
  EXPECT_FALSE(model.AutoDownloadVisible());
  EXPECT_EQ(model.ClipboardText(), "127.0.0.1");

  // The list is wider from eight sites on; a reload keeps a site that is still there.
  {
    auto ini = Ini();
    for (int i = 0; i < 6; ++i) ini.WriteString("站" + std::to_string(i), "IP", "10.0.0.1");
  }
  model.ReloadSites("站3");
  EXPECT_EQ(model.Sites().size(), 8u);
  EXPECT_EQ(model.SiteListWidth(), kSiteListWideWidth);
  EXPECT_EQ(model.SelectedSiteName(), "站3");
  model.ReloadSites("gone");
  EXPECT_FALSE(model.SelectedSite());
  EXPECT_EQ(model.ServerLabel(), "选择服务器：");
}

TEST_F(LoginWindowModelTest, InputIsCheckedBeforeAnythingIsSent) {
  struct Case {
    const char* account;
    const char* password;
    bool site;
    const char* text;
    const char* title;
    TLoginField field;
  };
  const Case cases[] = {
      {"", "pw", true, "请输入帐号", "错误", TLoginField::kUserName},
      {"12a", "pw", true, "请输入数字帐号", "错误", TLoginField::kUserName},
      {"-1", "pw", true, "请输入数字帐号", "错误", TLoginField::kUserName},
      {"99999999999", "pw", true, "请输入数字帐号", "错误", TLoginField::kUserName},
      {"123", "", true, "请输入密码", "错误", TLoginField::kPassword},
      {"123", "pw", false, "请先选择一个站点", "提示", TLoginField::kSiteList},
  };
  auto& model = Create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ui_.boxes.clear();
    model.SelectSite(c.site ? std::optional<size_t>(0) : std::nullopt);
    model.SetAccount(c.account);
    model.SetPassword(c.password);
    EXPECT_FALSE(model.Button1Click());
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].text, c.text);
    EXPECT_EQ(ui_.boxes[0].title, c.title);
    EXPECT_EQ(ui_.focused, c.field);
  }
  EXPECT_EQ(site_->Logins(), 0);
  EXPECT_EQ(speedTestStops_, static_cast<int>(std::size(cases)));
}

TEST_F(LoginWindowModelTest, ConnectLogsInAndTellsTheMainWindow) {
  platform::IniFile(platform::AppPath("Chat\\config.ini")).WriteString("Main", "Form", "交流");
  Ini().WriteBool(kSystemSection, "AutoChat", true);
  auto& model = Create();
  model.SelectSite(0);
  EXPECT_EQ(model.ScrollText(), "");
  model.SetAccount("12345");
  model.SetPassword("secret");
  TickChartSpan = 0;
  Ini().WriteString(kSiteName, "Tel", "客服 95500");  // read again at 连接

  ASSERT_TRUE(model.Button1Click()) << model.StatusText();
  EXPECT_GT(SessionId, 0);
  EXPECT_FALSE(ui_.visible);
  EXPECT_TRUE(model.ConnectEnabled());
  EXPECT_EQ(TickChartSpan, 200);
  const std::vector<std::pair<int, int>> commands = {{mcAutoChat, 1}, {mcLoggedIn, 0}};
  EXPECT_EQ(sink_.commands, commands);
  EXPECT_EQ(ChatWindowTitle, "交流");
  EXPECT_EQ(model.LastRefusalCode(), 0);
  EXPECT_EQ(model.ScrollText(), "客服 95500");
  EXPECT_EQ(Ini().ReadString(kSystemSection, "LastVisitName", ""), kSiteName);
  // The code table was fetched, so the dates agree and no notice is due.
  EXPECT_EQ(codeTableNotices_, 0);
}

TEST_F(LoginWindowModelTest, StoredPasswordBytesReachTheLoginDatagramUnchanged) {
  struct Case {
    const char* name;
    std::string stored;  // PassWd as the file holds it
    std::string typed;   // what the edit holds at 连接; empty: the edit shows the stored one
    std::string sent;    // the 8 password bytes of the login datagram
  };
  const std::string gbk = platform::Utf8ToGbk("密码ab");
  const Case cases[] = {
      {"Base64 of bytes that are not GBK", "/wB4", "", std::string("\xff\x00\x78\0\0\0\0\0", 8)},
      {"negated bytes that are not GBK", NegateStoredPassword("a\x80\xfe"), "", std::string("a\x80\xfe\0\0\0\0\0", 8)},
      {"GBK text", EncodeStoredPassword(gbk), "", gbk + std::string(2, '\0')},
      {"typed over", "/wB4", "密码ab", gbk + std::string(2, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ini().WriteBytes(kSiteName, "PassWd", c.stored);
    auto& model = Create();
    model.SelectSite(0);
    model.SetAccount("12345");
    // What the window does at 连接: the edits are read back into the model.
    model.SetPasswordText(c.typed.empty() ? model.PasswordText() : c.typed);
    site_->ClearObservations();
    ASSERT_TRUE(model.Button1Click()) << model.StatusText();
    const auto login = site_->LastOf(ccLogin);
    ASSERT_TRUE(login && login->request);
    EXPECT_EQ(login->request->Password, c.sent);
    model_.reset();
    ResetSessionGlobals();
  }
}

TEST_F(LoginWindowModelTest, WrongPasswordNeverStartsTheCountdown) {
  struct Case {
    uint8_t code;
    bool countdown;
  };
  const Case cases[] = {{1, false}, {2, true}, {11, true}, {13, true}};
  auto& model = CreateReadyToConnect();
  ASSERT_TRUE(model.AutoReconnect());
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    model.Upkeep().StopCountdown();
    site_->ScriptLoginResults({c.code});
    EXPECT_FALSE(model.Button1Click());
    EXPECT_EQ(model.LastRefusalCode(), c.code);
    EXPECT_EQ(model.StatusText(), LoginErrorText(c.code));
    EXPECT_EQ(model.Upkeep().CountdownActive(), c.countdown);
    EXPECT_TRUE(model.ConnectEnabled());
  }
  // A custom text for the wrong-password box changes nothing about how it is recognised.
  Ini().WriteString(kSystemSection, "LogErrMessage", "请联系客服");
  ui_.boxes.clear();
  model.Upkeep().StopCountdown();
  site_->ScriptLoginResults({1});
  EXPECT_FALSE(model.Button1Click());
  // The box shows once the login's handler returned, after those of the refusals before.
  EXPECT_TRUE(WaitEvents([&] { return !ui_.boxes.empty() && ui_.boxes.back().text == "请联系客服"; }, 15000))
      << (ui_.boxes.empty() ? std::string("no box") : ui_.boxes.back().text);
  EXPECT_FALSE(model.Upkeep().CountdownActive());
  EXPECT_TRUE(sink_.commands.empty());
}

TEST_F(LoginWindowModelTest, OfflineQuitAndClose) {
  auto& model = Create();
  model.Button2Click();
  EXPECT_FALSE(UdpChannelOpen);
  EXPECT_FALSE(ui_.visible);
  EXPECT_EQ(SessionId, 0);
  model.Button4Click();
  model.FormClose();
  const std::vector<std::pair<int, int>> commands = {{mcLoggedIn, 0}, {mcCloseMain, 0}};
  EXPECT_EQ(sink_.commands, commands);
  EXPECT_EQ(speedTestStops_, 3);
  // No datagram leaves once the channel is closed for offline work.
  SendUdpRequest(ccHeartbeat, 0, 0);
  EXPECT_TRUE(site_->Datagrams().empty());

  model.FormDestroy();
  EXPECT_TRUE(AppClosing);
  EXPECT_EQ(UdpChannel, nullptr);
}

// 盘后分析 pressed while 连接 waits (each wait of the login runs window events): from then
// on the window works on the stored data. The login ends at once without a word or a
// countdown, a session the site already opened for it is logged out, no further login
// datagram leaves, and the main window hears mcLoggedIn once, from 盘后分析.
TEST_F(LoginWindowModelTest, OfflineAnalysisDuringALoginEndsTheLogin) {
  peers::UdpResponder nameService(-1);  // a name service that never answers
  ASSERT_TRUE(nameService.Start());
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<bool()> waiting;  // the login waits where 盘后分析 is pressed
    int logins;                     // login datagrams that reached the site
    int logouts;
  };
  const Case cases[] = {
      {"for the name service",
       [&] {
         auto ini = Ini();
         ini.WriteBool(kSiteName, "UseDNS", true);
         ini.WriteString(kSystemSection, "DNSHost", "127.0.0.1");
         ini.WriteInteger(kSystemSection, "DNSPort", nameService.Port());
       },
       [&] { return !nameService.Received().empty(); }, 0, 0},
      {"for the login reply", [&] { site_->SetUdpFault(peers::UdpFault::kSilence, ccLogin); },
       [&] { return site_->CountOf(ccLogin) > 0; }, 1, 0},
      {"for the server information, the session open",
       [&] { site_->SetUdpFault(peers::UdpFault::kSilence, ccServerInfo); },
       [&] { return site_->CountOf(ccServerInfo) > 0; }, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ini().WriteBool(kSiteName, "UseDNS", false);
    site_->SetUdpFault(peers::UdpFault::kNone);
    c.arrange();
    // Long beside the test: only 盘后分析 ends the wait for the name service.
    auto& model = CreateReadyToConnect(20000);
    ui_.visible = true;
    sink_.commands.clear();
    site_->ClearObservations();

    ::qerno::test::OnceWhileWaiting watch([&] { return c.waiting(); }, [&] {
      model.Button2Click();
    });
    EXPECT_FALSE(model.Button1Click());
    watch.Stop();
    ASSERT_TRUE(watch.Done());

    const std::vector<std::pair<int, int>> offline = {{mcLoggedIn, 0}};
    EXPECT_EQ(sink_.commands, offline);
    EXPECT_FALSE(ui_.visible);
    EXPECT_FALSE(UdpChannelOpen);
    EXPECT_LE(SessionId, 0);
    EXPECT_EQ(model.StatusText(), "");
    EXPECT_FALSE(model.Upkeep().CountdownActive());
    EXPECT_FALSE(model.Upkeep().WatchdogActive());
    EXPECT_TRUE(model.ConnectEnabled());
    EXPECT_TRUE(qerno::test::WaitUntil([&] { return site_->CountOf(ccLogout) >= c.logouts; }, 5000));
    EXPECT_EQ(site_->CountOf(ccLogout), c.logouts);
    EXPECT_EQ(site_->Logins(), c.logins);
    EXPECT_EQ(site_->CountOf(ccSetQuoteMode), 0);
    model_.reset();
    ResetSessionGlobals();
  }
}

// The countdown that presses 连接 and the watchdog whose reconnect logs in stop at
// 盘后分析: neither logs in behind the hidden window once the user chose the stored data.
TEST_F(LoginWindowModelTest, OfflineAnalysisStopsTheCountdownAndTheWatchdog) {
  struct Case {
    const char* name;
    std::function<void(TLoginWindowModel&)> before;
  };
  const Case cases[] = {
      {"a failed login's countdown runs",
       [&](TLoginWindowModel& model) {
         site_->SetUdpFault(peers::UdpFault::kSilence, ccLogin);
         EXPECT_FALSE(model.Button1Click());
         EXPECT_TRUE(model.Upkeep().CountdownActive());
       }},
      // The window shown again over a session (连接站点 of the main window).
      {"the session's watchdog runs",
       [&](TLoginWindowModel& model) {
         ASSERT_TRUE(model.Button1Click()) << model.StatusText();
         EXPECT_TRUE(model.Upkeep().WatchdogActive());
         ui_.visible = true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site_->SetUdpFault(peers::UdpFault::kNone);
    auto& model = CreateReadyToConnect();
    c.before(model);
    sink_.commands.clear();
    model.Button2Click();
    EXPECT_FALSE(model.Upkeep().CountdownActive());
    EXPECT_FALSE(model.Upkeep().WatchdogActive());
    const std::vector<std::pair<int, int>> offline = {{mcLoggedIn, 0}};
    EXPECT_EQ(sink_.commands, offline);
    model_.reset();
    ResetSessionGlobals();
  }
}

TEST_F(LoginWindowModelTest, SwitchesAreStored) {
  auto& model = Create();
  model.AutoDemoConClicked(true);
  EXPECT_TRUE(Ini().ReadBool(kSystemSection, "AutoDemoCon", false));
  model.AutoReconnectClicked(false);
  EXPECT_FALSE(model.AutoReconnect());
  EXPECT_FALSE(Ini().ReadBool(kSystemSection, "OutTimeAutoCon", true));
  model.FormActivate();
  EXPECT_TRUE(ui_.connectFocused);
}

TEST(WebAddressTest, OnlyPlainWebAddressesAreOpened) {
  struct Case {
    const char* text;
    bool open;
  };
  const Case cases[] = {
      {"HTTP://example.com/notice", true},
      {"http://127.0.0.1:8080/a?b=c", true},
      {"https://example.com", true},
      {"HTTP://", false},
      {"HTTP://exa mple.com", false},
      {"http://example.com/\"; rm -rf ~", false},
      {"http://example.com/a\tb", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTP:/example.com", false},
      {"example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWebAddress(c.text), c.open) << c.text;
}

TEST_F(LoginWindowModelTest, LoginTextOpensOnlyAWebAddress) {
  auto& model = Create();
  model.Exchange().ShowLoginText("HTTP://example.com/notice\r\nmore", false);
  model.Exchange().ShowLoginText("HTTP://example.com/$(reboot) x\r\n", false);
  EXPECT_EQ(ui_.urls, std::vector<std::string>{"HTTP://example.com/notice"});
  EXPECT_TRUE(ui_.boxes.empty());
}

}  // namespace
}  // namespace qerno::channel::test

namespace qerno::channel::test {
namespace {

TEST_F(LoginWindowModelTest, VoiceAndArbitrageSettingsLiveWithTheWindow) {
  folder_.Write("tl.ini", "[sys]\r\nsFunction=1+2\r\nParm1=12x\r\nParm2=7\r\n");
  folder_.Write("ChineseVoice.msi", "pack");
  ui_.answer = true;
  Create();
  // The bad parameter is reported and taken as 0; no Mandarin voice offers the pack.
  ASSERT_EQ(ui_.boxes.size(), 2u);
  EXPECT_NE(ui_.boxes.front().text.find("Parm1"), std::string::npos) << ui_.boxes.front().text;
  EXPECT_EQ(ui_.boxes.back().text, kVoicePackQuestion);
  EXPECT_EQ(ui_.boxes.back().title, kVoicePackTitle);
  ASSERT_EQ(ui_.files.size(), 1u);
  EXPECT_EQ(ui_.files[0].filename(), "ChineseVoice.msi");
  EXPECT_FALSE(VoiceEnabled);
  EXPECT_TRUE(Ini().ReadBool(kSystemSection, "VoiceOLE", true));
  EXPECT_EQ(ArbitrageExpression, "1+2");
  EXPECT_EQ(ArbitrageParm1, 0);
  EXPECT_EQ(ArbitrageParm2, 7);
  EXPECT_NE(ArbitrageParser, nullptr);

  ArbitrageParm1 = 5;
  model_.reset();  // destroying the window writes the settings back
  platform::IniFile tl(platform::AppPath("tl.ini"));
  EXPECT_EQ(tl.ReadString("sys", "Parm1", ""), "5");
  EXPECT_EQ(tl.ReadString("sys", "sFunction", ""), "1+2");
  EXPECT_EQ(ArbitrageParser, nullptr);

  // With a Mandarin voice installed nothing is asked.
  voices_ = {{"Chinese (Mandarin)", "sit/cmn", {"cmn"}}};
  ui_.boxes.clear();
  Create();
  EXPECT_TRUE(VoiceEnabled);
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(LoginWindowModelTest, SpeedTestSelectsTheFastestSite) {
  peers::UdpResponder slow(60), fast(0);
  ASSERT_TRUE(slow.Start());
  ASSERT_TRUE(fast.Start());
  {
    auto ini = Ini();
    ini.EraseSection(kSiteName);
    ini.WriteString("慢站", "IP", "127.0.0.1");
    ini.WriteInteger("慢站", "UDP", slow.Port());
    ini.WriteString("快站", "IP", "127.0.0.1");
    ini.WriteInteger("快站", "UDP", fast.Port());
    ini.WriteString("空站", "IP", "");
  }
  auto& model = Create();
  ASSERT_EQ(model.Sites().size(), 3u);
  model.SpeedTestClick();
  EXPECT_EQ(model.SelectedSiteName(), "快站");
  EXPECT_EQ(model.Sites()[2].speed, kSpeedBadAddress);
  EXPECT_NE(model.Sites()[0].speed, kSpeedUnknown);
  EXPECT_TRUE(model.SpeedTestEnabled());
  EXPECT_EQ(model.ServerLabel(), "选择服务器：快站-127.0.0.1");

  // Every button of the window stops a running test.
  SpeedTestStop = false;
  model.Button4Click();
  EXPECT_TRUE(SpeedTestStop);
}

TEST_F(LoginWindowModelTest, SiteListUpdateFromTheAutoRunProgramsPage) {
  peers::HttpPeer http;
  ASSERT_TRUE(http.Start());
  http.SetPage(peers::HttpPeer::SiteListPage("[新站点]\r\nIP=10.1.2.3\r\n", ""));
  folder_.Write("qsup.exe", "program");
  folder_.Write("qsup.INI", "[UPInfo]\r\nUP_Html=" + http.Url("/sites.htm") + "\r\n");
  Ini().WriteString(kSystemSection, "AutoRun", "qsup.exe");
  auto& model = Create();
  ASSERT_EQ(model.Sites().size(), 1u);

  model.UpdateSiteListClick();
  ASSERT_EQ(model.Sites().size(), 2u);
  EXPECT_EQ(model.Sites()[1].name, "新站点");
  EXPECT_EQ(model.ServerLabel(), "选择服务器：");
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, kSiteListUpdated);
  EXPECT_EQ(ui_.boxes[0].title, kSiteListUpdatedTitle);
  EXPECT_TRUE(model.SiteListUpdateEnabled());
}

// The lookups of the login window and its network dialog run on the GUI thread. Against a
// name server that never answers, window messages keep running while they wait (a timer
// fires on time), and what ends each wait ends it at once: 停止 the speed test, the end of
// the program everything else. They used to hold the GUI thread ten seconds and more.
TEST_F(LoginWindowModelTest, LookupsKeepTheWindowRunning) {
  const ::qerno::test::StalledResolverRun run =
      ::qerno::test::RunWithStalledResolver("LoginWindowModelTest.StalledLookupBody");
  if (run.skipped) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST_F(LoginWindowModelTest, StalledLookupBody) {
  QERNO_STALLED_RESOLVER_BODY(server);
  const std::string stalled = ::qerno::test::kStalledHost;
  Ini().WriteString(kSiteName, "IP", stalled);
  folder_.Write("qsup.exe", "program");
  folder_.Write("qsup.INI", "[UPInfo]\r\nUP_Html=http://" + stalled + "/sites.htm\r\n");
  Ini().WriteString(kSystemSection, "AutoRun", "qsup.exe");
  auto& model = CreateReadyToConnect();
  TNetworkFields fields;
  fields.dnsHost = stalled;
  fields.dnsPort = "53";
  fields.sock5Host = stalled;
  const auto closeProgram = [] { AppClosing = true; };
  struct Case {
    const char* name;
    std::function<void()> run;
    std::function<void()> end;  // what ends the wait
  };
  const Case cases[] = {
      {"speed test", [&] { model.SpeedTestClick(); }, [&] { model.Button4Click(); }},
      {"site-list update", [&] { model.UpdateSiteListClick(); }, closeProgram},
      {"login", [&] { EXPECT_FALSE(model.Button1Click()); }, closeProgram},
      // Given up at the end of the program, a test has nothing to report.
      {"name service test",
       [&] {
         TNameServiceTest test;
         EXPECT_EQ(test.Send(fields), "");
       },
       closeProgram},
      {"proxy test",
       [&] {
         const TProxyTestResult result = TestProxy(fields);
         EXPECT_FALSE(result.supported);
         EXPECT_TRUE(result.abandoned);
       },
       closeProgram},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppClosing = false;
    SpeedTestStop = false;
    const int asked = server.Queries();
    ::qerno::test::LookupFreeTimer start;
    // Runs on the GUI thread while the lookup waits, or not at all when it is held.
    std::optional<::testing::AssertionResult> ended;
    ::qerno::test::OnceWhileWaiting watch([&] { return server.Queries() > asked; }, [&] {
      ended = start.EndedWithoutTheLookup();
      c.end();
    });
    c.run();
    watch.Stop();
    ASSERT_TRUE(ended.has_value()) << "the timer never fired";
    EXPECT_TRUE(*ended);
    EXPECT_TRUE(start.EndedWithoutTheLookup());
  }
  AppClosing = false;
}

// 连接 asks the name service with window messages running. Whatever presses 连接 again
// meanwhile (a second click, the reconnect countdown running out) finds the login already
// running: 连接 is off and the countdown stopped before the lookup starts, and exactly one
// login reaches the site.
TEST_F(LoginWindowModelTest, OneLoginAtATimeWhileTheNameServiceIsLookedUp) {
  const ::qerno::test::StalledResolverRun run =
      ::qerno::test::RunWithStalledResolver("LoginWindowModelTest.OneLoginAtATimeBody");
  if (run.skipped) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST_F(LoginWindowModelTest, OneLoginAtATimeBody) {
  QERNO_STALLED_RESOLVER_BODY(server);
  {
    auto ini = Ini();
    ini.WriteBool(kSiteName, "UseDNS", true);
    ini.WriteString(kSystemSection, "DNSHost", ::qerno::test::kStalledHost);
    ini.WriteString(kSystemSection, "DNSPort", "53");
  }
  // The name service's time, shortened: then the login goes on with the address it has.
  auto& model = CreateReadyToConnect(1000);
  struct Case {
    const char* name;
    std::function<void()> again;
  };
  const Case cases[] = {
      {"a second press", [&] { EXPECT_FALSE(model.Button1Click()); }},
      {"the countdown runs out",
       [&] {
         ReconnectCountdown = 0;
         model.Upkeep().CountdownTick();
       }},
      // The packet dispatcher logs in again when a heartbeat reply says the site lost the
      // session, and the session upkeep when the session times out.
      {"a heartbeat reply asks for a new login",
       [&] { EXPECT_FALSE(model.Exchange().LogInAgain(ClientId, 0, nullptr)); }},
      {"the session times out", [&] { EXPECT_FALSE(model.Upkeep().StartReconnect(nullptr)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site_->ClearObservations();
    // As after a failed login: the countdown runs.
    ReconnectCountdown = kReconnectCountdownSeconds;
    model.Upkeep().StartCountdown();
    const int asked = server.Queries();
    // Runs on the GUI thread while the name is looked up.
    bool connectEnabled = true, countdownActive = true;
    ::qerno::test::OnceWhileWaiting watch([&] { return server.Queries() > asked; }, [&] {
      connectEnabled = model.ConnectEnabled();
      countdownActive = model.Upkeep().CountdownActive();
      c.again();
    });
    ::qerno::test::LookupFreeTimer start;
    EXPECT_TRUE(model.Button1Click()) << model.StatusText();
    watch.Stop();
    // The name service's time bounds the lookup of its name too, which alone would take
    // kStalledLookupMs.
    EXPECT_TRUE(start.EndedWithoutTheLookup());
    ASSERT_TRUE(watch.Done());
    EXPECT_FALSE(connectEnabled);
    EXPECT_FALSE(countdownActive);
    EXPECT_EQ(site_->Logins(), 1);
    EXPECT_TRUE(model.ConnectEnabled());
    EXPECT_FALSE(model.Upkeep().CountdownActive());
    EXPECT_GT(SessionId, 0);
  }
}

// 盘后分析 or the close box while the site's own name is looked up, which a name server
// that never answers would hold for long: the login ends at the press, with no word and no
// countdown, and the closed window reports nothing to the main window.
TEST_F(LoginWindowModelTest, LeavingTheWindowWhileTheSiteNameIsLookedUp) {
  const ::qerno::test::StalledResolverRun run =
      ::qerno::test::RunWithStalledResolver("LoginWindowModelTest.LeavingTheWindowWhileTheSiteNameIsLookedUpBody");
  if (run.skipped) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST_F(LoginWindowModelTest, LeavingTheWindowWhileTheSiteNameIsLookedUpBody) {
  QERNO_STALLED_RESOLVER_BODY(server);
  Ini().WriteString(kSiteName, "IP", ::qerno::test::kStalledHost);
  struct Case {
    const char* name;
    std::function<void(TLoginWindowModel&)> press;
    std::vector<std::pair<int, int>> commands;  // what the main window hears
  };
  const Case cases[] = {
      {"盘后分析", [](TLoginWindowModel& model) { model.Button2Click(); }, {{mcLoggedIn, 0}}},
      {"the close box", [](TLoginWindowModel& model) { model.FormClose(); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& model = CreateReadyToConnect();
    sink_.commands.clear();
    const int asked = server.Queries();
    ::qerno::test::OnceWhileWaiting watch([&] { return server.Queries() > asked; }, [&] {
      c.press(model);
    });
    ::qerno::test::LookupFreeTimer start;
    EXPECT_FALSE(model.Button1Click());
    watch.Stop();
    ASSERT_TRUE(watch.Done());
    EXPECT_TRUE(start.EndedWithoutTheLookup());
    EXPECT_EQ(sink_.commands, c.commands);
    EXPECT_EQ(model.StatusText(), "");
    EXPECT_FALSE(model.Upkeep().CountdownActive());
    EXPECT_EQ(site_->Logins(), 0);
    model_.reset();
  }
}

// SiteAddress, by which the session's datagrams and data requests go, is the address a
// login set out with. A choice while the login waits is refused, and the login keeps it.
TEST_F(LoginWindowModelTest, ChoosingASiteWhileTheLoginWaitsLeavesItItsAddress) {
  Ini().WriteString("远站", "IP", "quotes-far-away.example.invalid");
  site_->SetUdpFault(peers::UdpFault::kSilence, ccServerInfo);  // a wait the login outlives
  auto& model = CreateReadyToConnect();
  ::qerno::test::OnceWhileWaiting watch([&] { return site_->CountOf(ccServerInfo) > 0; }, [&] {
    model.SelectSite(1);
  });
  ASSERT_TRUE(model.Button1Click()) << model.StatusText();
  watch.Stop();
  ASSERT_TRUE(watch.Done());
  EXPECT_EQ(LastLoginAddress, "127.0.0.1");
  EXPECT_EQ(SiteAddress, "127.0.0.1");
  EXPECT_EQ(model.SelectedSiteName(), kSiteName);
}

// A speed test stopped by a button of the window while its last site is measured selects
// nothing: the site chosen stays, and with it where a session's data requests go. 连接
// stops the test before its login starts, and logs in to the site chosen. (The fastest
// site, 127.0.0.2, is the one the test would have chosen.)
TEST_F(LoginWindowModelTest, ASpeedTestStoppedByAButtonSelectsNothing) {
  speedProbeMs_ = 300;
  site_->SetUdpFault(peers::UdpFault::kSilence, kSpeedProbeCommand);  // its row times out
  peers::UdpResponder fast(0), silent(-1);
  ASSERT_TRUE(fast.Start(0x7F000002));
  ASSERT_TRUE(silent.Start());
  {
    auto ini = Ini();
    ini.WriteString("远站", "IP", "127.0.0.2");
    ini.WriteInteger("远站", "UDP", fast.Port());
    ini.WriteString("静站", "IP", "127.0.0.1");
    ini.WriteInteger("静站", "UDP", silent.Port());
  }
  struct Case {
    const char* name;
    std::function<void(TLoginWindowModel&)> press;
    const char* siteAddress;  // where a session's data requests go afterwards
  };
  const Case cases[] = {
      {"连接", [](TLoginWindowModel& model) { EXPECT_FALSE(model.Button1Click()); }, "127.0.0.1"},
      {"盘后分析", [](TLoginWindowModel& model) { model.Button2Click(); }, ""},
      {"设置", [](TLoginWindowModel& model) { model.SiteSetupClick([] { return std::string(kSiteName); }); }, ""},
      {"the close box", [](TLoginWindowModel& model) { model.FormClose(); }, ""},
      {"退出系统", [](TLoginWindowModel& model) { model.Button4Click(); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& model = CreateReadyToConnect();
    ASSERT_EQ(model.Sites().size(), 3u);
    ASSERT_EQ(model.Sites()[2].name, "静站");
    site_->ClearObservations();
    std::optional<std::string> lastRowAtLogin;
    ::qerno::test::OnceWhileWaiting atLogin([&] { return site_->Logins() > 0; },
                                           [&] { lastRowAtLogin = model.Sites()[2].speed; });
    ::qerno::test::OnceWhileWaiting press([&] { return model.Sites()[2].speed == kSpeedTesting; },
                                          [&] { c.press(model); });
    model.SpeedTestClick();
    press.Stop();
    ASSERT_TRUE(press.Done());
    EXPECT_EQ(model.Sites()[2].speed, kSpeedUnknown) << "stopped before it was measured";
    EXPECT_EQ(model.SelectedSiteName(), kSiteName);
    EXPECT_EQ(SiteAddress, c.siteAddress);
    EXPECT_TRUE(model.SpeedTestEnabled());
    if (c.siteAddress[0] != '\0') {
      EXPECT_GT(SessionId, 0) << model.StatusText();
      EXPECT_EQ(site_->Logins(), 1);
      EXPECT_EQ(lastRowAtLogin, std::optional<std::string>(kSpeedUnknown)) << "the test ended before the login";
    } else {
      EXPECT_EQ(site_->Logins(), 0);
    }
    atLogin.Stop();
    model_.reset();
    ResetSessionGlobals();
    AppClosing = false;
  }
}

// A choice in the login window shown over a live session, by the user or by a speed test,
// is for the next login: the session's data requests go on to the site it logged in to.
TEST_F(LoginWindowModelTest, AChoiceOverALiveSessionWaitsForTheNextLogin) {
  peers::UdpResponder fast(0);
  ASSERT_TRUE(fast.Start(0x7F000002));
  {
    auto ini = Ini();
    ini.WriteString("远站", "IP", "127.0.0.2");
    ini.WriteInteger("远站", "UDP", fast.Port());
  }
  site_->SetUdpFault(peers::UdpFault::kSilence, kSpeedProbeCommand);
  speedProbeMs_ = 300;
  auto& model = CreateReadyToConnect();
  ASSERT_TRUE(model.Button1Click()) << model.StatusText();
  ASSERT_EQ(SiteAddress, "127.0.0.1");
  ui_.visible = true;  // shown again over the session

  model.SelectSite(1);
  EXPECT_EQ(model.SelectedSiteName(), "远站");
  EXPECT_EQ(model.ServerLabel(), "选择服务器：远站-127.0.0.2");
  EXPECT_EQ(SiteAddress, "127.0.0.1");
  model.SelectSite(0);
  model.SpeedTestClick();
  EXPECT_EQ(model.SelectedSiteName(), "远站") << "the test chose the site that answered";
  EXPECT_EQ(SiteAddress, "127.0.0.1");
  EXPECT_GT(SessionId, 0);
}

// While 连接 waits (here for a name service that never answers, until its time is up),
// the commands that would change the sites or the chosen one are off: none of them runs
// inside the login's wait, and the login goes to the site it set out for with the account
// typed at the press. Editing the account meanwhile is harmless: the login has its copy.
TEST_F(LoginWindowModelTest, SiteCommandsWaitForALogin) {
  peers::UdpResponder nameService(-1);
  ASSERT_TRUE(nameService.Start());
  peers::UdpResponder farSite(0);
  ASSERT_TRUE(farSite.Start());
  peers::HttpPeer http;
  ASSERT_TRUE(http.Start());
  http.SetPage(peers::HttpPeer::SiteListPage("[新站点]\r\nIP=127.0.0.1\r\n", ""));
  folder_.Write("qsup.exe", "program");
  folder_.Write("qsup.INI", "[UPInfo]\r\nUP_Html=" + http.Url("/sites.htm") + "\r\n");
  {
    auto ini = Ini();
    ini.WriteString(kSystemSection, "AutoRun", "qsup.exe");
    ini.WriteBool(kSystemSection, "AutoDemoCon", true);
    ini.WriteBool(kSiteName, "UseDNS", true);
    ini.WriteString(kSystemSection, "DNSHost", "127.0.0.1");
    ini.WriteInteger(kSystemSection, "DNSPort", nameService.Port());
    ini.WriteString("远站", "IP", "localhost");
    ini.WriteInteger("远站", "UDP", farSite.Port());
  }
  MainWindowShown = true;  // the automatic update is due at an activation
  struct Case {
    const char* name;
    std::function<void(TLoginWindowModel&)> during;
  };
  const Case cases[] = {
      {"测速", [](TLoginWindowModel& model) { model.SpeedTestClick(); }},
      {"更新站点列表", [](TLoginWindowModel& model) { model.UpdateSiteListClick(); }},
      {"an activation", [](TLoginWindowModel& model) { model.FormActivate(); }},
      {"choosing another site", [](TLoginWindowModel& model) { model.SelectSite(1); }},
      {"editing the account", [](TLoginWindowModel& model) { model.SetAccount("54321"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SiteListAutoUpdated = false;
    auto& model = CreateReadyToConnect(800);  // then the login goes on with the address it has
    ui_.visible = true;
    ui_.boxes.clear();
    site_->ClearObservations();
    const size_t asked = nameService.Received().size();
    bool speedTestEnabled = true, updateEnabled = true;
    ::qerno::test::OnceWhileWaiting watch([&] { return nameService.Received().size() > asked; }, [&] {
      speedTestEnabled = model.SpeedTestEnabled();
      updateEnabled = model.SiteListUpdateEnabled();
      c.during(model);
    });
    EXPECT_TRUE(model.Button1Click()) << model.StatusText();
    watch.Stop();
    ASSERT_TRUE(watch.Done());
    EXPECT_FALSE(speedTestEnabled);
    EXPECT_FALSE(updateEnabled);
    EXPECT_TRUE(http.Paths().empty());
    EXPECT_FALSE(SiteListAutoUpdated);
    EXPECT_TRUE(farSite.Received().empty());
    for (const TSiteRow& row : model.Sites()) EXPECT_EQ(row.speed, kSpeedUnknown) << row.name;
    EXPECT_EQ(model.SelectedSiteName(), kSiteName);
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_EQ(site_->Logins(), 1);
    EXPECT_EQ(SiteAddress, "127.0.0.1");
    EXPECT_EQ(Ini().ReadString(kSiteName, "UserName", ""), "12345");
    EXPECT_TRUE(model.SpeedTestEnabled());
    EXPECT_TRUE(model.SiteListUpdateEnabled());
    model_.reset();
    ResetSessionGlobals();
  }
}

// A site-list update waits for its page with window events running. 连接, 盘后分析 or
// closing the window meanwhile leaves the list behind: the page that comes in later
// changes nothing, shows no box and starts no speed test, which would choose a site behind
// the hidden window and point the session's data requests at it.
TEST_F(LoginWindowModelTest, AnUpdateTheWindowLeftChangesNothing) {
  peers::UdpResponder farSite(0);
  ASSERT_TRUE(farSite.Start());
  peers::HttpPeer http;
  ASSERT_TRUE(http.Start());
  http.SetDelayMs(1500);
  http.SetPage(peers::HttpPeer::SiteListPage(
      "[新站点]\r\nIP=localhost\r\nUDP=" + std::to_string(farSite.Port()) + "\r\n", ""));
  folder_.Write("qsup.exe", "program");
  folder_.Write("qsup.INI", "[UPInfo]\r\nUP_Html=" + http.Url("/sites.htm") + "\r\n");
  {
    auto ini = Ini();
    ini.WriteString(kSystemSection, "AutoRun", "qsup.exe");
    ini.WriteBool(kSystemSection, "AutoDemoCon", true);
  }
  using Commands = std::vector<std::pair<int, int>>;
  struct Case {
    const char* name;
    std::function<void(TLoginWindowModel&)> press;
    Commands commands;  // what the main window hears
    const char* siteAddress;  // where data requests go: the site a login took, or none
  };
  const Case cases[] = {
      {"连接", [](TLoginWindowModel& model) { EXPECT_TRUE(model.Button1Click()) << model.StatusText(); },
       {{mcAutoChat, 0}, {mcLoggedIn, 0}}, "127.0.0.1"},
      {"盘后分析", [](TLoginWindowModel& model) { model.Button2Click(); }, {{mcLoggedIn, 0}}, ""},
      {"closing the window", [](TLoginWindowModel& model) { model.FormClose(); }, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& model = CreateReadyToConnect();
    ui_.visible = true;
    ui_.boxes.clear();
    sink_.commands.clear();
    const size_t asked = http.Paths().size();
    ::qerno::test::OnceWhileWaiting watch([&] { return http.Paths().size() > asked; }, [&] {
      c.press(model);
    });
    model.UpdateSiteListClick();
    watch.Stop();
    ASSERT_TRUE(watch.Done());
    EXPECT_FALSE(Ini().SectionExists("新站点"));
    EXPECT_EQ(model.Sites().size(), 1u);
    for (const TSiteRow& row : model.Sites()) EXPECT_EQ(row.speed, kSpeedUnknown) << row.name;
    EXPECT_TRUE(farSite.Received().empty());
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_EQ(sink_.commands, c.commands);
    EXPECT_EQ(SiteAddress, c.siteAddress);
    EXPECT_TRUE(model.SiteListUpdateEnabled());
    model_.reset();
    ResetSessionGlobals();
  }
}

// Closing the window (the close box, Esc) while 连接 waits ends that login as 盘后分析
// does, without going offline: nothing logs in behind the closed window, a session the
// site opened for it is logged out, and no countdown follows. 退出系统 ends the program
// (which logs out itself), and the login goes no further either.
TEST_F(LoginWindowModelTest, ClosingTheWindowOrQuittingDuringALoginEndsIt) {
  peers::UdpResponder nameService(-1);  // a name service that never answers
  ASSERT_TRUE(nameService.Start());
  using Commands = std::vector<std::pair<int, int>>;
  struct Wait {
    const char* name;
    std::function<void()> arrange;
    std::function<bool()> waiting;  // the login waits where the window is closed
    int logins;                     // login datagrams that reached the site
    bool sessionOpen;               // the site gave the login a session
  };
  const Wait waits[] = {
      {"for the name service",
       [&] {
         auto ini = Ini();
         ini.WriteBool(kSiteName, "UseDNS", true);
         ini.WriteString(kSystemSection, "DNSHost", "127.0.0.1");
         ini.WriteInteger(kSystemSection, "DNSPort", nameService.Port());
       },
       [&] { return !nameService.Received().empty(); }, 0, false},
      {"for the login reply", [&] { site_->SetUdpFault(peers::UdpFault::kSilence, ccLogin); },
       [&] { return site_->CountOf(ccLogin) > 0; }, 1, false},
      {"for the server information, the session open",
       [&] { site_->SetUdpFault(peers::UdpFault::kSilence, ccServerInfo); },
       [&] { return site_->CountOf(ccServerInfo) > 0; }, 1, true},
  };
  struct Press {
    const char* name;
    std::function<void(TLoginWindowModel&)> press;
    Commands commands;
    bool logsOut;  // the login window ends the session itself (the program does at its end)
  };
  const Press presses[] = {
      {"the close box",
       [&](TLoginWindowModel& model) {
         model.FormClose();
         ui_.visible = false;
       },
       {}, true},
      {"退出系统, answered yes",
       [&](TLoginWindowModel& model) {
         model.Button4Click();
         AppClosing = true;  // as the main window's close does
       },
       {{mcCloseMain, 0}}, false},
  };
  for (const Wait& w : waits) {
    for (const Press& p : presses) {
      SCOPED_TRACE(std::string(w.name) + ", " + p.name);
      Ini().WriteBool(kSiteName, "UseDNS", false);
      site_->SetUdpFault(peers::UdpFault::kNone);
      w.arrange();
      // Far beside the test: only the press ends the wait for the name service.
      auto& model = CreateReadyToConnect(::qerno::test::kFarDelayMs);
      ui_.visible = true;
      sink_.commands.clear();
      site_->ClearObservations();

      ::qerno::test::OnceWhileWaiting watch([&] { return w.waiting(); }, [&] {
        p.press(model);
      });
      ::qerno::test::WallTimer start;
      EXPECT_FALSE(model.Button1Click());
      watch.Stop();
      ASSERT_TRUE(watch.Done());
      EXPECT_TRUE(start.DidNotWait());
      EXPECT_EQ(sink_.commands, p.commands);
      EXPECT_FALSE(model.Upkeep().CountdownActive());
      if (p.logsOut) {
        EXPECT_LE(SessionId, 0);
        EXPECT_FALSE(model.Upkeep().WatchdogActive());
      }
      EXPECT_TRUE(model.ConnectEnabled());
      EXPECT_EQ(site_->CountOf(ccSetQuoteMode), 0);
      EXPECT_EQ(site_->Logins(), w.logins);
      const int logouts = w.sessionOpen && p.logsOut ? 1 : 0;
      EXPECT_TRUE(qerno::test::WaitUntil([&] { return site_->CountOf(ccLogout) >= logouts; }, 5000));
      EXPECT_EQ(site_->CountOf(ccLogout), logouts);
      model_.reset();
      ResetSessionGlobals();
      AppClosing = false;
    }
  }
}

// A failed login's countdown presses 连接 by itself; closing the window takes that back,
// so no login starts behind it.
TEST_F(LoginWindowModelTest, ClosingTheWindowStopsTheCountdown) {
  site_->SetUdpFault(peers::UdpFault::kSilence, ccLogin);
  auto& model = CreateReadyToConnect();
  EXPECT_FALSE(model.Button1Click());
  ASSERT_TRUE(model.Upkeep().CountdownActive());
  model.Upkeep().CountdownTick();
  EXPECT_FALSE(model.ReconnectText().empty());
  model.FormClose();
  EXPECT_FALSE(model.Upkeep().CountdownActive());
  EXPECT_EQ(model.ReconnectText(), "");
}

TEST_F(LoginWindowModelTest, CodeTableWatchAndItsNotice) {
  auto& model = Create();
  model.RealDownCodeClicked(true);
  EXPECT_TRUE(WatchCodeTable);
  EXPECT_TRUE(Ini().ReadBool(kSystemSection, "RealDownCode", false));

  // The site serves another code table than the one on disk, and fetching it fails: the
  // dates stay apart and the notice is due.
  folder_.Write("CodeTableEx.dat", std::string(64, 'c'));
  requests_.results[1000] = false;
  model.SelectSite(0);
  model.SetAccount("12345");
  model.SetPassword("secret");
  ASSERT_TRUE(model.Button1Click()) << model.StatusText();
  EXPECT_EQ(codeTableNotices_, 1);
}

}  // namespace
}  // namespace qerno::channel::test
