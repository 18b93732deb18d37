/*
 * Tests the network setup dialog: how its fields follow the site file, how it checks and saves
 * them, and how its two test buttons behave. Each test gets its own temporary program folder, so
 * the settings file starts out absent, and a recording object takes the message boxes so that
 * their text and icon can be checked. The name service and the proxy are played by local sockets.
 * The last pair of tests uses a resolver that does not answer, to press buttons while a lookup is
 * still under way.
 */
#include "quotechannel/ui/frm_network_setup.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/udp_socket.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/ui/message_boxes.h"
#include "support/scripted_socks_peer.h"
#include "support/stalled_resolver.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
#include "widget_support.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

class FrmNetworkSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    // DataProxy is global state. It is reset on both sides of a test, so that proxy settings from
    // one test cannot reach the next.
    DataProxy = {};
  }
  void TearDown() override { DataProxy = {}; }
  // Opens the file anew on each call, so a check made after a save reads what is stored and not an
  // object kept from before it.
  platform::IniFile Ini() { return platform::IniFile(platform::AppPath(kSiteInfoFile)); }
  template <typename T>
  T* Child(QWidget& dialog, const char* name) {
    auto* widget = dialog.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  qerno::test::TempFolder folder_;
  // A fixture member outlives the dialogs, which are locals of the test bodies and are given this
  // object.
  TRecordingMessageBoxes boxes_;
};

TEST_F(FrmNetworkSetupTest, FieldsFollowTheFileAndTheProxyBox) {
  {
    auto ini = Ini();
    ini.WriteString("System", "DNSHost", "10.0.0.53");
    ini.WriteString("System", "DNSPort", "5353");
    ini.WriteString("System", "Sock5Host", "127.0.0.1");
    ini.WriteString("System", "Sock5UserName", "proxyuser");
    ini.WriteString("System", "Sock5Password", "proxypass");
    ini.WriteBool("System", "Sock5Enabed", true);
  }
  TfrmNetWorkSetup dialog(boxes_);
  dialog.show();
  Settle();
  EXPECT_EQ(Child<QLineEdit>(dialog, "edtDNSIP")->text(), QString("10.0.0.53"));
  EXPECT_EQ(Child<QLineEdit>(dialog, "edtDNSPort")->text(), QString("5353"));
  // Sock5Port was not written above, so the field shows the default, 1080.
  EXPECT_EQ(Child<QLineEdit>(dialog, "edtSock5Port")->text(), QString("1080"));
  EXPECT_EQ(Child<QLineEdit>(dialog, "Edit1")->text(), QString("proxyuser"));
  auto* password = Child<QLineEdit>(dialog, "Edit2");
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);  // never shown in the clear
  auto* proxyGroup = Child<QGroupBox>(dialog, "GroupBox2");
  EXPECT_TRUE(proxyGroup->isVisible());
  EXPECT_TRUE(SaveScreenshot(dialog, "frm_network_setup"));

  auto* box = Child<QCheckBox>(dialog, "CheckBox1");
  box->click();
  Settle();
  EXPECT_FALSE(proxyGroup->isVisible());
  EXPECT_TRUE(SaveScreenshot(dialog, "frm_network_setup_no_proxy"));
  box->click();
  EXPECT_TRUE(proxyGroup->isVisible());

  // 保存 refuses a bad port with its default back in the field, then saves.
  Child<QLineEdit>(dialog, "edtSock5Port")->setText("70000");
  // 70000 is above 65535, the largest port number.
  Child<QPushButton>(dialog, "Button3")->click();
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, kPortErrorText);
  EXPECT_EQ(Child<QLineEdit>(dialog, "edtSock5Port")->text(), QString("1080"));
  EXPECT_TRUE(dialog.isVisible());
  // Nothing was saved by the refused attempt: the key is still missing, so the empty fallback
  // comes back.
  EXPECT_EQ(Ini().ReadString("System", "Sock5Port", ""), "");

  Child<QLineEdit>(dialog, "edtSock5Port")->setText("1081");
  Child<QPushButton>(dialog, "Button3")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Ini().ReadString("System", "Sock5Port", ""), "1081");
  // The password field was not touched, so saving must write back the real text and not its masked
  // form.
  EXPECT_EQ(Ini().ReadString("System", "Sock5Password", ""), "proxypass");
}

TEST_F(FrmNetworkSetupTest, TestsOfTheNameServiceAndTheProxy) {
  platform::UdpSocket nameServer;
  // Port 0 lets the system choose a free port; LocalPort gives the chosen one to the dialog below.
  ASSERT_TRUE(nameServer.Bind(platform::kIpv4Loopback, 0).ok());
  nameServer.SetReceiveHandler([&](const platform::UdpDatagram& d) { nameServer.SendTo(d.from, "x;10.0.0.1;"); });
  using P = qerno::test::ScriptedPeer;
  // Lets the client in, then refuses the UDP association.
  P proxy({P::Read(4), P::Write(std::string("\x05\x00", 2)), P::Read(10),
           P::Write(std::string("\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00", 10)), P::Close()});

  TfrmNetWorkSetup dialog(boxes_);
  dialog.show();
  Child<QLineEdit>(dialog, "edtDNSIP")->setText("127.0.0.1");
  Child<QLineEdit>(dialog, "edtDNSPort")->setText(QString::number(nameServer.LocalPort()));
  Child<QPushButton>(dialog, "Button1")->click();
  ASSERT_TRUE(WaitEvents([&] { return !boxes_.boxes.empty(); }, 15000));
  EXPECT_EQ(boxes_.boxes[0].text, "127.0.0.1测试成功");
  EXPECT_EQ(boxes_.boxes[0].icon, IMessageBoxes::TIcon::kInformation);

  // Drops the box of the first test, so that the count and index 0 below belong to the proxy test.
  boxes_.boxes.clear();
  Child<QCheckBox>(dialog, "CheckBox1")->click();
  Child<QLineEdit>(dialog, "edtSock5IP")->setText("127.0.0.1");
  Child<QLineEdit>(dialog, "edtSock5Port")->setText(QString::number(proxy.Port()));
  Child<QPushButton>(dialog, "Button2")->click();
  // There is no WaitEvents here, unlike the name service test: the proxy test must have finished,
  // box included, when click returns.
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "127.0.0.1连接失败！");
  EXPECT_EQ(boxes_.boxes[0].icon, IMessageBoxes::TIcon::kError);
}

// A test of the dialog looks its host up with window messages running. Meanwhile both test
// buttons wait for it, so a second press starts no second test; and closing the dialog
// (保存 or 取消) gives the test up at once, with no box about a test nobody waits for.
TEST_F(FrmNetworkSetupTest, ATestWaitsAloneAndEndsWithTheDialog) {
  // The body is chosen by its full test name, so this string must change together with the name of
  // the test below.
  const StalledResolverRun run = RunWithStalledResolver("FrmNetworkSetupTest.ATestWaitsAloneBody");
  if (run.skipped) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST_F(FrmNetworkSetupTest, ATestWaitsAloneBody) {
  QERNO_STALLED_RESOLVER_BODY(server);
  struct Case {
    const char* name;
    const char* test;    // the button pressed
    const char* closer;  // the button that ends the dialog meanwhile
    QDialog::DialogCode result;
  };
  const Case cases[] = {
      {"name service, 保存", "Button1", "Button3", QDialog::Accepted},
      {"name service, 取消", "Button1", "Button4", QDialog::Rejected},
      {"proxy, 保存", "Button2", "Button3", QDialog::Accepted},
      {"proxy, 取消", "Button2", "Button4", QDialog::Rejected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.boxes.clear();
    TfrmNetWorkSetup dialog(boxes_);
    dialog.show();
    // Both host fields get the stalled name, so whichever button the case presses ends up waiting
    // for the resolver.
    Child<QLineEdit>(dialog, "edtDNSIP")->setText(kStalledHost);
    Child<QLineEdit>(dialog, "edtDNSPort")->setText("53");
    Child<QCheckBox>(dialog, "CheckBox1")->setChecked(true);
    Child<QLineEdit>(dialog, "edtSock5IP")->setText(kStalledHost);
    auto* test = Child<QPushButton>(dialog, c.test);
    // Compares as std::string, because comparing two char pointers would compare addresses and not
    // the text.
    auto* other = Child<QPushButton>(dialog, std::string(c.test) == "Button1" ? "Button2" : "Button1");
    // The server's count runs on through all four cases, so each case measures from its own
    // starting value.
    const int asked = server.Queries();
    // Both start as true, the value the checks reject, so that a callback that never ran cannot
    // pass for disabled buttons.
    bool testEnabled = true, otherEnabled = true;
    int queriesAfterAgain = 0;
    ::qerno::test::OnceWhileWaiting watch([&] { return server.Queries() > asked; }, [&] {
      // Runs while the outer test->click() below has not yet returned, once its query has reached
      // the server. The two clicks here should do nothing on disabled buttons; the closer then
      // ends the dialog in the middle of the test.
      testEnabled = test->isEnabled();
      otherEnabled = other->isEnabled();
      test->click();
      other->click();
      queriesAfterAgain = server.Queries();
      Child<QPushButton>(dialog, c.closer)->click();
    });
    ::qerno::test::LookupFreeTimer start;
    test->click();
    watch.Stop();
    EXPECT_TRUE(start.EndedWithoutTheLookup());
    ASSERT_TRUE(watch.Done());
    EXPECT_FALSE(testEnabled);
    EXPECT_FALSE(otherEnabled);
    // Only the first press asked the server. With 4 queries before the case, the count must be 5
    // after the two extra clicks.
    EXPECT_EQ(queriesAfterAgain, asked + 1);
    // The streamed text is evaluated only when the check fails, and then the list has a front
    // element.
    EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes.front().text;
    EXPECT_EQ(dialog.result(), c.result);
    EXPECT_FALSE(dialog.isVisible());
    // Whatever the test turned off is on again for the dialog's next showing.
    EXPECT_TRUE(test->isEnabled());
    EXPECT_TRUE(other->isEnabled());
  }
}

}  // namespace
}  // namespace qerno::channel::test
