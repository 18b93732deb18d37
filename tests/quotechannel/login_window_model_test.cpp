/*
 * Runs the login window's model without a real window, against a simulated site on loopback.
 * Settings written to SiteInfo.ini go in through Create, the tests press the model's buttons, and
 * the results are read from the fake window, the recorded main-window commands, the session
 * globals and the settings file. Because those globals outlive a test, SetUp and TearDown both
 * reset them. Settings a test wants loaded at creation must be written before Create, which runs
 * FormCreate.
 */
#include "quotechannel/login_window_model.h"

#include <gtest/gtest.h>

#include <memory>

#include "login_fixture.h"
#include "platform/base64.h"
#include "quotechannel/main_command_sink.h"
#include "quotechannel/request_builders.h"

namespace qerno::channel::test {
namespace {

// Stands in for the window: each call of the model is kept as plain data, and Hide and ShowModal
// only flip the flag that IsVisible reports back to the model.
class FakeWindowUi : public TLoginWindowUi {
 public:
  void ModelChanged() override { ++changes; }
  void MessageBox(const std::string& text, const std::string& title, bool error) override {
    boxes.push_back({text, title, error});
  }
  void OpenUrl(const std::string& url) override { urls.push_back(url); }
  void Focus(TLoginField field) override { focused = field; }
  void FocusConnect() override { connectFocused = true; }
  bool IsVisible() const override { return visible; }
  void Hide() override { visible = false; }
  void ShowModal() override { visible = true; }

  int changes = 0;
  std::vector<FakeLoginView::Box> boxes;
  std::vector<std::string> urls;
  std::optional<TLoginField> focused;
  bool connectFocused = false;
  bool visible = true;
};

class RecordingSink : public IMainCommandSink {
 public:
  intptr_t MainCommand(int code, intptr_t arg) override {
    // The argument is narrowed to int so that the pairs compare directly with the expected lists;
    // the values used here are 0 and 1.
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
    // Must come before the first Ini(), because the settings path is built from the program
    // folder.
    platform::SetExeFolder(folder_.Path());
    site_ = std::make_unique<peers::SimulatedSite19>();
    std::string error;
    // The site is started before its ports are read for the settings; a failed start ends the test
    // here with the site's own error text.
    ASSERT_TRUE(site_->Start(&error)) << error;
    auto ini = Ini();
    ini.WriteString(kSiteName, "IP", "127.0.0.1");
    ini.WriteInteger(kSiteName, "UDP", site_->UdpPort());
    ini.WriteInteger(kSiteName, "Tcp", site_->TcpPort());
  }
  void TearDown() override {
    // The model goes first, while the site, the fake window and the counters its hooks write to
    // still exist. AppClosing is put back because FormDestroy sets it, and a later test would
    // otherwise begin in a closing program.
    model_.reset();
    site_->Stop();
    ResetSessionGlobals();
    StoredServerInfo = {};
    AppClosing = false;
  }

  // Returns a new IniFile on each call, so a check after an action reads the settings file and not
  // an object the test filled earlier.
  platform::IniFile Ini() { return platform::IniFile(platform::AppPath(kSiteInfoFile)); }

  TLoginWindowModel& Create() {
    TLoginWindowHooks hooks;
    hooks.stopSpeedTest = [this] { ++speedTestStops_; };
    hooks.codeTableChanged = [this] { ++codeTableNotices_; };
    TLoginWindowModel::Options options;
    // Port 0 leaves the choice of a free local port to the system, so tests do not compete for a
    // fixed one.
    options.udpLocalPort = 0;
    options.requests = &requests_;
    options.waitLimits = {600, 300, 50};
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
};

// The settings file holds more sections than sites: "附加", "OutLook" and the system section must
// not be listed, which leaves two sites in file order, the fixture's first.
TEST_F(LoginWindowModelTest, CreationListsTheSitesAndLoadsTheLastOne) {
  {
    auto ini = Ini();
    ini.WriteString("附加", "x", "1");
    ini.WriteString("OutLook", "x", "1");
    ini.WriteString("新站", "IP", "10.0.0.9");
    ini.WriteString("新站", "UserName", "9876");
    // The two sites store their passwords in different forms, negated bytes here and Base64 for
    // the fixture's site below; the model must read both back as typed text.
    ini.WriteBytes("新站", "PassWd", NegateStoredPassword("typed"));
    ini.WriteBool("新站", "NewMode", true);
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
  EXPECT_FALSE(model.SavePassword());
  EXPECT_FALSE(model.AutoReconnect());
  EXPECT_TRUE(model.AutoDemoCon());
  EXPECT_FALSE(model.RealDownCode());
  EXPECT_EQ(model.SiteListWidth(), kSiteListNarrowWidth);
  EXPECT_EQ(UdpChannel, &model.Channel());

  // Choosing another site replaces account and password with that site's own. The download switch
  // disappears because only "新站" has NewMode stored.
  model.SelectSite(0);
  EXPECT_EQ(model.Account(), "12345");
  EXPECT_EQ(model.Password(), "secret");  // the login's Base64 form
  EXPECT_FALSE(model.AutoDownloadVisible());
  EXPECT_EQ(model.ClipboardText(), "127.0.0.1");

  // The list is wider from eight sites on; a reload keeps a site that is still there.
  {
    // Six more sections on top of the two make exactly eight sites, the first count that gets the
    // wide list.
    auto ini = Ini();
    for (int i = 0; i < 6; ++i) ini.WriteString("站" + std::to_string(i), "IP", "10.0.0.1");
  }
  model.ReloadSites("站3");
  EXPECT_EQ(model.Sites().size(), 8u);
  EXPECT_EQ(model.SiteListWidth(), kSiteListWideWidth);
  EXPECT_EQ(model.SelectedSiteName(), "站3");
  // A name that is not in the list leaves no site selected, and the label falls back to its bare
  // prefix.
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
  // Each row breaks one rule and keeps the other inputs valid, so the box shows which check
  // stopped the login. "99999999999" consists of digits only but is above 2,147,483,647, the
  // largest signed 32-bit number, and is refused with the same text as "12a".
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
    // An empty optional clears the selection, which is how the last row gets a login without a
    // site.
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
  // The speed test is stopped even by a click that is then refused: six rows, six stops.
  EXPECT_EQ(speedTestStops_, static_cast<int>(std::size(cases)));
}

TEST_F(LoginWindowModelTest, ConnectLogsInAndTellsTheMainWindow) {
  // The chat window's title comes from the chat program's own settings file; the check on
  // ChatWindowTitle below reads it back.
  platform::IniFile(platform::AppPath("Chat\\config.ini")).WriteString("Main", "Form", "交流");
  Ini().WriteBool(kSystemSection, "AutoChat", true);
  auto& model = Create();
  model.SelectSite(0);
  model.SetAccount("12345");
  model.SetPassword("secret");
  // Set to a value other than 200, so that the check below shows the login changed it.
  TickChartSpan = 0;

  ASSERT_TRUE(model.Button1Click()) << model.StatusText();
  EXPECT_GT(SessionId, 0);
  EXPECT_FALSE(ui_.visible);
  EXPECT_TRUE(model.ConnectEnabled());
  EXPECT_EQ(TickChartSpan, 200);
  // The order counts: the chat command comes before the notice that the login is done.
  const std::vector<std::pair<int, int>> commands = {{mcAutoChat, 1}, {mcLoggedIn, 0}};
  EXPECT_EQ(sink_.commands, commands);
  EXPECT_EQ(ChatWindowTitle, "交流");
  EXPECT_EQ(model.LastRefusalCode(), 0);
  EXPECT_EQ(Ini().ReadString(kSystemSection, "LastVisitName", ""), kSiteName);
  // The code table was fetched, so the dates agree and no notice is due.
  EXPECT_EQ(codeTableNotices_, 0);
}

TEST_F(LoginWindowModelTest, WrongPasswordNeverStartsTheCountdown) {
  struct Case {
    uint8_t code;
    bool countdown;
  };
  // Code 1 is the wrong password, where trying again by itself would only be refused again; the
  // other three refusals do start the countdown.
  const Case cases[] = {{1, false}, {2, true}, {11, true}, {13, true}};
  auto& model = Create();
  model.SelectSite(0);
  model.SetAccount("12345");
  model.SetPassword("secret");
  // Automatic reconnecting is on with nothing stored. Were it off, the row that expects no
  // countdown would prove nothing.
  ASSERT_TRUE(model.AutoReconnect());
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    // Ends the countdown a previous row started, so that each row sees only its own.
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
  ASSERT_FALSE(ui_.boxes.empty());
  EXPECT_EQ(ui_.boxes.back().text, "请联系客服");
  EXPECT_FALSE(model.Upkeep().CountdownActive());
  // None of the refused logins has told the main window anything.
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
  // Working offline reports mcLoggedIn although SessionId stays 0. The quit button and FormClose
  // together give a single mcCloseMain.
  const std::vector<std::pair<int, int>> commands = {{mcLoggedIn, 0}, {mcCloseMain, 0}};
  EXPECT_EQ(sink_.commands, commands);
  // One stop for each of the three actions above: offline, quit and close.
  EXPECT_EQ(speedTestStops_, 3);
  // No datagram leaves once the channel is closed for offline work.
  SendUdpRequest(ccHeartbeat, 0, 0);
  EXPECT_TRUE(site_->Datagrams().empty());

  model.FormDestroy();
  EXPECT_TRUE(AppClosing);
  EXPECT_EQ(UdpChannel, nullptr);
}

TEST_F(LoginWindowModelTest, SwitchesAreStored) {
  auto& model = Create();
  model.AutoDemoConClicked(true);
  EXPECT_TRUE(Ini().ReadBool(kSystemSection, "AutoDemoCon", false));
  model.AutoReconnectClicked(false);
  EXPECT_FALSE(model.AutoReconnect());
  EXPECT_FALSE(Ini().ReadBool(kSystemSection, "OutTimeAutoCon", true));
  // Activating the window moves the focus to the connect button.
  model.FormActivate();
  EXPECT_TRUE(ui_.connectFocused);
}

TEST(WebAddressTest, OnlyPlainWebAddressesAreOpened) {
  struct Case {
    const char* text;
    bool open;
  };
  // The scheme may be in capitals, but it needs both slashes and something after them. A space, a
  // tab or a quotation mark anywhere makes the whole text no address, and so does any scheme other
  // than http and https.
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
  // Only the first line counts: the text after the line end is not part of the address that is
  // opened.
  model.Exchange().ShowLoginText("HTTP://example.com/notice\r\nmore", false);
  // This first line contains a space, so it is no web address: nothing is opened, and no box is
  // shown in its place.
  model.Exchange().ShowLoginText("HTTP://example.com/$(reboot) x\r\n", false);
  EXPECT_EQ(ui_.urls, std::vector<std::string>{"HTTP://example.com/notice"});
  EXPECT_TRUE(ui_.boxes.empty());
}

}  // namespace
}  // namespace qerno::channel::test
