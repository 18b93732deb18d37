// The VIP dialogs against a loopback service: the check's outcomes, the page opened, the
// upload's form.
#include "info/ui/vip_dialogs.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>
#include <QUrl>

#include "http_peer.h"
#include "platform/app_paths.h"
#include "support/screenshot.h"
#include "support/stalled_resolver.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
#include "ui_form_qnvip.h"
#include "ui_form_vip_login.h"

namespace qerno::info {
namespace {

class VipDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    ASSERT_TRUE(service_.Start());
    const std::string base = service_.Url("/");
    folder_.Write("QNVIP.INI", "[VIP]\r\nUserName=13800138000\r\n[Url]\r\nFind=" + base + "q?query=\r\nMarket=" + base +
                                   "market\r\nReg=" + base + "reg\r\nFileUP=" + base + "up\r\n");
  }
  void Hook(TForm_VIP_Login& login) {
    login.RequireHttps = false;  // the loopback service speaks plain HTTP
    login.MessageHook = [this](const std::string& m) { messages_.push_back(m); };
    login.OpenPage = [this](const QUrl& url) { opened_.push_back(url.toString().toStdString()); };
    login.AskForAccount = [this] { ++asked_; };
  }

  test::TempFolder folder_;
  peers::HttpPeer service_;
  std::vector<std::string> messages_, opened_;
  int asked_ = 0;
};

TEST_F(VipDialogsTest, APictureOpensItsPageOnlyForAnAcceptedAccount) {
  TForm_VIP_Login login;
  Hook(login);
  TForm_QNVIP functions(login);
  // No password yet: said, the account asked for, nothing fetched.
  functions.OpenFunction(kVipMarket);
  EXPECT_EQ(messages_, std::vector<std::string>{"VIP密码未设置"});
  EXPECT_EQ(asked_, 1);
  EXPECT_TRUE(service_.Paths().empty());

  login.Form().Edit_QNVIP_Pass->setText("pw");
  service_.SetPage(" 6");
  functions.OpenFunction(kVipMarket);
  functions.OpenFunction(kVipMarket);  // a second click while the first waits does nothing
  ASSERT_TRUE(qerno::test::WaitEvents([&] { return !opened_.empty(); }, 15000));
  EXPECT_EQ(opened_, std::vector<std::string>{service_.Url("/market")});
  ASSERT_EQ(service_.Paths().size(), 1u);
  EXPECT_TRUE(service_.Paths()[0].ends_with("|1"));

  service_.SetPage("2");
  functions.OpenFunction(kVipMarket);
  ASSERT_TRUE(qerno::test::WaitEvents([&] { return opened_.size() == 2; }, 15000));
  EXPECT_EQ(messages_.back(), "非VIP用户或余额不足");
  EXPECT_EQ(opened_.back(), service_.Url("/reg"));  // the registration page, not the function's
  functions.show();
  EXPECT_TRUE(test::SaveScreenshot(functions, "form_qnvip"));
}

TEST_F(VipDialogsTest, TheHandCheckAnswersEveryOutcome) {
  TForm_VIP_Login login;
  Hook(login);
  login.Form().Edit_QNVIP_Pass->setText("pw");
  for (const auto& [page, text] : {std::pair{"6", "帐号验证成功"}, {"1", "QernoVIP密码错"}, {"x", "验证失败:返回错误"}}) {
    service_.SetPage(page);
    const size_t before = messages_.size();
    login.CheckByHand();
    ASSERT_TRUE(qerno::test::WaitEvents([&] { return messages_.size() > before; }, 15000));
    EXPECT_EQ(messages_.back(), text);
  }
  EXPECT_EQ(asked_, 0);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(VipDialogsTest, TheUploadSendsTheListWithTheAccount) {
  folder_.Write("cfg/自选一.Sel", std::string("list-bytes\0\x01", 12));
  TForm_VIP_Login login;
  Hook(login);
  login.Form().Edit_QNVIP_Pass->setText("pw");
  TForm_QNVIP functions(login);
  functions.ShowUploadPage();
  ASSERT_EQ(functions.Form().ListBox_SelFIle->count(), 1);
  functions.Upload();  // nothing selected: nothing happens
  EXPECT_TRUE(service_.Paths().empty());
  functions.Form().ListBox_SelFIle->setCurrentRow(0);
  service_.SetPage("6");
  functions.Upload();
  ASSERT_TRUE(qerno::test::WaitEvents([&] { return service_.Paths().size() == 2 && !messages_.empty(); }, 15000));
  EXPECT_EQ(service_.Paths()[1], "/up");
  const std::string body = service_.Bodies()[1];
  EXPECT_NE(body.find("name=\"mobile\""), std::string::npos);
  EXPECT_NE(body.find("13800138000"), std::string::npos);
  EXPECT_NE(body.find(std::string("list-bytes\0\x01", 12)), std::string::npos);
  EXPECT_EQ(messages_.back(), "6");  // the service's answer, as it came
}

// The dialog closed while its account check still waits for the service's name, from a name
// server that takes the query and never answers: it used to wait for the lookup (ten
// seconds and more) on the GUI thread.
TEST(VipDialogsStalledTest, ClosesAtOnceWhileTheServiceNameIsLookedUp) {
  const test::StalledResolverRun run = test::RunWithStalledResolver("VipDialogsStalledTest.Body");
  if (run.skipped) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST(VipDialogsStalledTest, Body) {
  QERNO_STALLED_RESOLVER_BODY(server);
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  const std::string base = std::string("http://") + test::kStalledHost + "/";
  folder.Write("QNVIP.INI", "[VIP]\r\nUserName=13800138000\r\n[Url]\r\nFind=" + base + "q?query=\r\n");
  auto login = std::make_unique<TForm_VIP_Login>();
  login->RequireHttps = false;
  login->MessageHook = [](const std::string&) {};
  login->Form().Edit_QNVIP_Pass->setText("pw");
  const int asked = server.Queries();
  login->CheckByHand();
  ASSERT_TRUE(login->Busy());
  ASSERT_TRUE(server.WaitForQueries(asked + 1));
  ::qerno::test::LookupFreeTimer closing;
  login.reset();
  EXPECT_TRUE(closing.EndedWithoutTheLookup());
  // What the closed dialog's check posted finds nobody.
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace qerno::info
