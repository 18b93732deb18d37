/*
 * Drives the proxy dialog through its child widgets, found by object name, and checks both what
 * they show and what comes back in the TProxyConfig. The first test shows the form without waiting
 * on it and reads widget states right after each change. The second runs it through Execute, so
 * its input is queued beforehand and played while the dialog waits.
 */
#include "service20/ui/frm_proxyset.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/screenshot.h"

namespace qerno::service {
namespace {

// sendEvent delivers each event before it returns, so the effects can be checked on the next line
// and the events may live on the stack.
void PressKey(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

// ASSERT_NE cannot be used in a function that returns a value, so a missing child is recorded by
// name and null still goes back to the caller.
template <typename T>
T* Find(Tfrm_proxyset& form, const char* name) {
  T* widget = form.findChild<T*>(name);
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

TEST(FrmProxysetTest, KindSwitchesTheFieldsAndPaintsDisabledOnesBlue) {
  Tfrm_proxyset form;
  TProxyConfig settings;
  form.Fill(settings);
  form.show();
  auto* kind = Find<QComboBox>(form, "cb_proxy");
  auto* ntlm = Find<QCheckBox>(form, "ck_ntlm");
  auto* domain = Find<QLineEdit>(form, "ed_domain");
  auto* ip = Find<QLineEdit>(form, "ed_ip");
  auto* port = Find<QLineEdit>(form, "ed_port");
  auto* user = Find<QLineEdit>(form, "ed_user");
  auto* password = Find<QLineEdit>(form, "ed_pwd");
  EXPECT_EQ(form.windowTitle(), "代理设置");
  EXPECT_EQ(form.size(), QSize(338, 191));
  EXPECT_EQ(kind->count(), 4);
  EXPECT_EQ(kind->itemText(3), "SOCKS4代理");
  // Default settings mean no proxy, which locks all five edits. The colour is read from the
  // Disabled group, the one Qt paints them with in that state.
  for (QLineEdit* edit : {ip, port, user, password, domain}) {
    EXPECT_FALSE(edit->isEnabled()) << edit->objectName().toStdString();
    EXPECT_EQ(edit->palette().color(QPalette::Disabled, QPalette::Base), QColor(195, 228, 247));
  }
  EXPECT_FALSE(ntlm->isEnabled());
  test::SaveScreenshot(form, "frm_proxyset_none");
  kind->setCurrentIndex(1);
  for (QLineEdit* edit : {ip, port, user, password}) EXPECT_TRUE(edit->isEnabled());
  EXPECT_TRUE(ntlm->isEnabled());
  EXPECT_FALSE(domain->isEnabled());
  ntlm->setChecked(true);
  EXPECT_TRUE(domain->isEnabled());
  // The test leaves the NTLM box checked here, so this shows that the domain field follows the
  // proxy kind as well as the box.
  kind->setCurrentIndex(2);
  EXPECT_FALSE(ntlm->isEnabled());
  EXPECT_FALSE(domain->isEnabled());
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  // An address that is neither IPv4 nor a host name keeps OK disabled.
  auto* ok = Find<QPushButton>(form, "Button1");
  ip->setText("no such address!");
  EXPECT_FALSE(ok->isEnabled());
  ip->setText("10.0.0.8");
  EXPECT_TRUE(ok->isEnabled()) << form.Model().Problem() << "/" << form.Model().address << "/" << form.Model().port;
  user->setText("用户");
  test::SaveScreenshot(form, "frm_proxyset_socks5");
}

TEST(FrmProxysetTest, OkCopiesBackCancelChangesNothing) {
  for (bool accept : {true, false}) {
    Tfrm_proxyset form;
    TProxyConfig settings;
    // Differs from the 1080 typed below, so a cancelled dialog that still wrote back would be
    // noticed.
    settings.port = 3128;
    // Must be queued before Execute, which returns only once the dialog is closed. With the form
    // as context, the call is dropped if the form goes first.
    QTimer::singleShot(0, &form, [&] {
      Find<QComboBox>(form, "cb_proxy")->setCurrentIndex(3);
      Find<QLineEdit>(form, "ed_ip")->setText("192.168.1.9");
      Find<QLineEdit>(form, "ed_port")->setText("1080");
      Find<QLineEdit>(form, "ed_user")->setText("id");
      // Enter in an edit moves on and does not close the dialog.
      PressKey(Find<QLineEdit>(form, "ed_user"), Qt::Key_Return);
      EXPECT_TRUE(form.isVisible());
      if (accept) {
        Find<QPushButton>(form, "Button1")->click();
      } else {
        PressKey(&form, Qt::Key_Escape);
      }
    });
    const bool result = form.Execute(settings);
    EXPECT_EQ(result, accept);
    if (accept) {
      EXPECT_EQ(settings.kind, TProxyKind::pkSOCKS4Proxy);
      EXPECT_EQ(settings.address, "192.168.1.9");
      EXPECT_EQ(settings.port, 1080);
      EXPECT_EQ(settings.user, "id");
    } else {
      EXPECT_EQ(settings.kind, TProxyKind::pkNoProxy);
      EXPECT_EQ(settings.port, 3128);
    }
  }
}

}  // namespace
}  // namespace qerno::service
