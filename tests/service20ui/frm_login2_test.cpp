#include "service20/ui/frm_login2.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/text_codec.h"
#include "service20/status_texts.h"
#include "service20/ui/frm_addsite.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

template <typename T>
T* Find(QWidget& form, const char* name) {
  T* widget = form.findChild<T*>(name);
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// A program folder with two sites, the second one last used with its user saved, and one
// extra page.
void WriteSettings(const test::TempFolder& folder) {
  folder.Write("NetCFG.Dat", platform::Utf8ToGbk("[Sites]\r\nSitesNum=2\r\nLastSite=1\r\nSaveUser=1\r\n"
                                                 "SiteName0=电信主站\r\nSiteIP0=10.0.0.1\r\nSitePort0=7709\r\n"
                                                 "SiteName1=联通备用\r\nSiteIP1=127.0.0.1\r\nSitePort1=7710\r\n"
                                                 "SiteUser1=trader\r\nSiteCheck1=cHctMQ==\r\nSiteGroup1=qerno\r\n"));
  folder.Write("PageCFG.Dat", platform::Utf8ToGbk("[pages]\r\npagenum=2\r\ntitle1=公告\r\npage1=https://n.example/a\r\n"
                                                  "title2=\r\npage2=https://n.example/b\r\n"));
}

struct Fixture {
  test::TempFolder folder;
  std::unique_ptr<TLogin2Model> model;
  std::vector<std::string> boxes;
  std::vector<std::string> connects;
  std::vector<std::string> opened;

  Fixture() {
    WriteSettings(folder);
    model = std::make_unique<TLogin2Model>(folder.Path());
    model->hooks.ShowBox = [this](const TLoginBox& box) {
      boxes.push_back(box.text);
      return true;
    };
    model->hooks.Connect = [this](const std::string& ip, const std::string& port, const std::string& group,
                                  const std::string& password, const std::string& user) {
      connects.push_back(ip + "/" + port + "/" + group + "/" + password + "/" + user);
      return kOk;
    };
    model->hooks.OpenUrl = [this](const std::string& url) { opened.push_back(url); };
  }
};

TEST(FrmLogin2Test, ShowsTheSitesInputsAndExtraPages) {
  Fixture f;
  Tfrm_login2 form(*f.model);
  form.Prepare(16);
  auto* list = Find<QTreeWidget>(form, "lv_server");
  auto* pages = Find<QTabWidget>(form, "pg");
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->currentItem(), list->topLevelItem(1));
  EXPECT_EQ(list->headerItem()->text(0), "站点名");
  EXPECT_EQ(list->toolTip(), "右键选择对站点操作");
  EXPECT_EQ(Find<QLineEdit>(form, "Edit1")->text(), "trader");
  EXPECT_EQ(Find<QLineEdit>(form, "Edit2")->text(), "pw-1");
  EXPECT_EQ(Find<QLineEdit>(form, "Edit2")->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(Find<QLineEdit>(form, "Edit3")->isEnabled());
  EXPECT_TRUE(Find<QCheckBox>(form, "CheckBox1")->isChecked());
  EXPECT_EQ(Find<QLineEdit>(form, "Edit1")->maxLength(), 16);
  EXPECT_EQ(Find<QPushButton>(form, "Button2")->text(), "取消(&C))");
  // One extra page: a page without a title is left out.
  ASSERT_EQ(pages->count(), 2);
  EXPECT_EQ(pages->tabText(0), "软件登录");
  EXPECT_EQ(pages->tabText(1), "公告");
  EXPECT_EQ(pages->widget(1)->objectName(), "tab0");
  EXPECT_EQ(pages->currentIndex(), 1) << "the first web page is shown at creation";
  auto* link = pages->widget(1)->findChild<QLabel*>("PageLink");
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->text().contains("https://n.example/a"));
  // The one label that is markup is the page's link, made here; the service's texts and the
  // sites' names show as they stand.
  EXPECT_EQ(link->textFormat(), Qt::RichText);
  for (const QLabel* label : form.findChildren<QLabel*>()) {
    if (label != link) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
  }
  emit link->linkActivated("https://n.example/a");
  EXPECT_EQ(f.opened, std::vector<std::string>{"https://n.example/a"});

  form.show();
  EXPECT_EQ(pages->currentIndex(), 0);
  QApplication::processEvents();
  test::SaveScreenshot(form, "frm_login2");
  // The user box refuses the characters a user name may not hold.
  auto* user = Find<QLineEdit>(form, "Edit1");
  user->clear();
  QTest::keyClicks(user, "a:b");
  EXPECT_EQ(user->text(), "ab");
  EXPECT_EQ(f.model->user, "ab");
  form.PopupMenu1Popup();
  EXPECT_TRUE(form.findChild<QAction*>("pnDelete")->isEnabled());
}

// 删除站点 removes the site right-clicked, though another one was chosen before: the right
// button's press chooses the row under it before the menu opens.
TEST(FrmLogin2Test, TheSiteMenuActsOnTheSiteRightClicked) {
  Fixture f;
  Tfrm_login2 form(*f.model);
  form.show();
  QApplication::processEvents();
  auto* list = Find<QTreeWidget>(form, "lv_server");
  ASSERT_EQ(list->currentItem(), list->topLevelItem(1));
  const QPoint first = list->visualItemRect(list->topLevelItem(0)).center();
  QTest::mousePress(list->viewport(), Qt::RightButton, Qt::NoModifier, first);
  emit list->customContextMenuRequested(first);
  form.findChild<QAction*>("pnDelete")->trigger();
  form.findChild<QMenu*>("PopupMenu1")->hide();
  QTest::mouseRelease(list->viewport(), Qt::RightButton, Qt::NoModifier, first);
  ASSERT_EQ(f.model->Sites().size(), 1u);
  EXPECT_EQ(f.model->Sites()[0].name, "联通备用");
}

TEST(FrmLogin2Test, ALoginFollowsTheSessionsProgressAndClosesWhenReady) {
  Fixture f;
  std::vector<bool> shown;
  f.model->hooks.VisibilityChanged = [&](bool visible) { shown.push_back(visible); };
  Tfrm_login2 form(*f.model);
  std::vector<int> gauge;
  QTimer::singleShot(0, &form, [&] {
    Find<QLineEdit>(form, "Edit3")->setText("");
    f.model->group.clear();
    Find<QPushButton>(form, "Button1")->click();
    EXPECT_FALSE(Find<QPushButton>(form, "Button1")->isEnabled());
    EXPECT_FALSE(Find<QLineEdit>(form, "Edit1")->isEnabled());
    EXPECT_EQ(Find<QLabel>(form, "lb_status")->text(), "正在连接服务器...");
    // The session's messages come from its threads, in order.
    std::thread session([&] {
      form.PostCommStatus(csConnected, 0);
      form.PostCommStatus(csAuthenticated, 0);
      form.PostCommStatus(csCodeTableProgress, 50);
    });
    session.join();
    QTimer::singleShot(0, &form, [&] {
      gauge.push_back(Find<QProgressBar>(form, "Gauge1")->value());
      test::SaveScreenshot(form, "frm_login2_progress");
      form.PostCommStatus(csReady, 0);
    });
  });
  const auto choice = form.Execute(16);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->ip, "127.0.0.1");
  EXPECT_EQ(choice->port, 7710);
  EXPECT_EQ(choice->user, "trader");
  EXPECT_EQ(choice->password, "pw-1");
  EXPECT_EQ(f.connects, std::vector<std::string>{"127.0.0.1/7710/qerno/pw-1/trader"});
  EXPECT_EQ(gauge, std::vector<int>{60});
  EXPECT_TRUE(f.boxes.empty());
  // The session hears when the window shows and when it goes.
  EXPECT_EQ(shown, (std::vector<bool>{true, false}));
}

// The session's statuses are posted; a box that one opens runs the event loop, in which
// the next status arrives. It waits for the box: boxes open one after the other, never one
// inside another, and in the order their statuses came.
TEST(FrmLogin2Test, AStatusThatComesWhileABoxIsOpenWaitsForIt) {
  Fixture f;
  Tfrm_login2 form(*f.model);
  std::vector<std::string> seen;
  f.model->hooks.ShowBox = [&](const TLoginBox& box) {
    seen.push_back("open " + box.text);
    // What the box's loop would run: the session's next status.
    if (seen.size() == 1) form.HandleCommStatus(csLoginRefused, 3);
    seen.push_back("close " + box.text);
    return true;
  };
  form.HandleCommStatus(csLoginRefused, 2);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], "open 登录服务器失败:不存在这样的用户!");
  EXPECT_EQ(seen[1], "close 登录服务器失败:不存在这样的用户!");
  EXPECT_EQ(seen[2].substr(0, 5), "open ");
  EXPECT_NE(seen[2], seen[0]);
  EXPECT_EQ(seen[3], "close " + seen[2].substr(5));
}

// 确定 pressed from the keyboard greys with the inputs while the session logs in. The keys
// that press a button, given again meanwhile, press nothing: not 取消 after it, which would
// end the login and the program, nor 离线分析; Enter on the site list, the window's own road
// to 确定, starts no second login. The window closes with the site once the session is ready.
TEST(FrmLogin2Test, KeysGivenAgainWhileTheLoginRunsPressNothing) {
  Fixture f;
  bool offline = false;
  f.model->hooks.SetOffline = [&](bool on) { offline = offline || on; };
  Tfrm_login2 form(*f.model);
  auto click = [](QWidget* widget, int key) {
    const QString text = key == Qt::Key_Space ? " " : "\r";
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &release);
  };
  bool greyed = false, visible = false;
  QWidget* keyboard = nullptr;
  QTimer::singleShot(0, &form, [&] {
    auto* ok = Find<QPushButton>(form, "Button1");
    ok->setFocus();
    click(ok, Qt::Key_Space);
    greyed = !ok->isEnabled();
    for (const int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) click(form.focusWidget(), key);
    keyboard = form.focusWidget();
    auto* list = Find<QTreeWidget>(form, "lv_server");
    list->setFocus();
    click(list, Qt::Key_Return);
    visible = form.isVisible();
    form.PostCommStatus(csReady, 0);
  });
  const auto choice = form.Execute(16);
  EXPECT_TRUE(greyed);
  EXPECT_TRUE(visible);
  EXPECT_NE(keyboard, Find<QPushButton>(form, "Button2"));
  EXPECT_NE(keyboard, Find<QPushButton>(form, "Button4"));
  ASSERT_TRUE(choice) << "取消 was pressed";
  EXPECT_EQ(choice->port, 7710);
  EXPECT_EQ(f.connects.size(), 1u);
  EXPECT_FALSE(offline) << "离线分析 was pressed";
}

TEST(FrmLogin2Test, RefusalsReenableTheInputsAndCancelGivesNoChoice) {
  Fixture f;
  Tfrm_login2 form(*f.model);
  QTimer::singleShot(0, &form, [&] {
    Find<QPushButton>(form, "Button1")->click();
    form.HandleCommStatus(csLoginRefused, 2);
    EXPECT_TRUE(Find<QPushButton>(form, "Button1")->isEnabled());
    EXPECT_TRUE(form.isVisible());
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  EXPECT_FALSE(form.Execute(16));
  ASSERT_EQ(f.boxes.size(), 1u);
  EXPECT_EQ(f.boxes[0], "登录服务器失败:不存在这样的用户!");
  // The retry question carries the session's text for its last error: a lost link is a
  // communication error, never the refusal its low byte would name.
  f.model->hooks.ShowBox = [&](const TLoginBox& box) {
    f.boxes.push_back(box.caption + "|" + box.text);
    return false;
  };
  EXPECT_FALSE(form.AskRetry(RetryLoginText(kLastErrorLinkFailed)));
  EXPECT_EQ(f.boxes.back(), "登录失败|登录没有成功,错误信息是:" + LoginStatusText(9) + "\r\n您想继续尝试登录吗?");
  EXPECT_FALSE(form.isVisible());
}

TEST(FrmLogin2Test, SitesAreAddedThroughTheDialogAndSavedWithTheWindow) {
  Fixture f;
  {
    Tfrm_login2 form(*f.model);
    form.RunSiteDialog = [](const std::string& caption, std::string& name, int& port, std::string& ip) {
      EXPECT_EQ(caption, "增加站点");
      EXPECT_EQ(port, 443);
      name = "测试站";
      ip = "192.168.1.20";
      port = 9100;
      return true;
    };
    form.pnInsertClick();
    auto* list = Find<QTreeWidget>(form, "lv_server");
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->currentItem()->text(0), "测试站");
  }
  const std::string saved = platform::GbkToUtf8(f.folder.Read("NetCFG.Dat"));
  EXPECT_NE(saved.find("SiteName2=测试站"), std::string::npos);
  EXPECT_NE(saved.find("SitePort2=9100"), std::string::npos);
  EXPECT_NE(saved.find("LastSite=2"), std::string::npos);
}

TEST(FrmAddsiteTest, OkNeedsANameAndAnAddress) {
  Tfrm_addsite dialog;
  std::vector<std::string> warnings;
  dialog.ShowWarning = [&](const std::string& text) { warnings.push_back(text); };
  dialog.Fill("修改站点", "", 443, "10.0.0.1");
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "修改站点");
  EXPECT_EQ(Find<QSpinBox>(dialog, "SpinEdit1")->maximum(), 65534);
  dialog.Button1Click();
  Find<QLineEdit>(dialog, "Edit1")->setText("  新站点 ");
  Find<QLineEdit>(dialog, "Edit2")->setText("10.0.0");
  dialog.Button1Click();
  EXPECT_EQ(warnings, (std::vector<std::string>{"站点名不能为空!", "站点IP无效!"}));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.focusWidget(), Find<QLineEdit>(dialog, "Edit2"));
  test::SaveScreenshot(dialog, "frm_addsite");

  std::string name = "旧站", ip = "10.0.0.1";
  int port = 443;
  QTimer::singleShot(0, &dialog, [&] {
    Find<QLineEdit>(dialog, "Edit1")->setText("  新站点 ");
    Find<QLineEdit>(dialog, "Edit2")->setText(" 10.0.0.7");
    Find<QSpinBox>(dialog, "SpinEdit1")->setValue(8000);
    Find<QPushButton>(dialog, "Button1")->click();
  });
  ASSERT_TRUE(dialog.Execute("修改站点", name, port, ip));
  EXPECT_EQ(name, "新站点");
  EXPECT_EQ(ip, "10.0.0.7");
  EXPECT_EQ(port, 8000);
}

}  // namespace
}  // namespace qerno::service
