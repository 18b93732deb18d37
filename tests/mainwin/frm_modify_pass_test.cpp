/*
 * Tests the password-change dialog against a local line server, with message boxes recorded
 * instead of shown. A click first checks the fields, and a refusal puts up its box within the
 * click. An accepted entry starts an exchange that runs beside the event loop and ends in one box,
 * either the server's reply or a refusal. The request is a single line with fields parted by bars,
 * so a bar or line end inside a field has to be stopped before anything is sent.
 */
#include "mainwin/dialogs/frm_modify_pass.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "line_peer.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/ui/message_boxes.h"
#include "support/screenshot.h"
#include "support/stalled_resolver.h"
#include "support/wait_events.h"
#include "ui_frm_modify_pass.h"

namespace qerno::mainwin {
namespace {

class ModifyPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    channel::ResetSessionGlobals();
    channel::UserName = "8001";
    // The line end marks the reply as complete and is not part of the text shown.
    peer_.SetReply([](const std::string&) { return platform::Utf8ToGbk("密码修改成功") + "\r\n"; });
    ASSERT_TRUE(peer_.Start());
    // The port is known only after the peer has started, so the target is set here.
    dialog_.Target = channel::TTextQueryTarget{"127.0.0.1", peer_.Port(), {}, 500};
    dialog_.show();
  }
  void Type(const QString& oldPass, const QString& newPass, const QString& repeat) {
    dialog_.Form().edtOldPass->setText(oldPass);
    dialog_.Form().edtNewPass->setText(newPass);
    dialog_.Form().edtPassRepeat->setText(repeat);
  }
  // Clicks 确认 and lets the exchange finish; false when it never did.
  bool ClickAndWait() {
    // Taken before the click, so that a box from an earlier exchange does not count as this one's
    // end.
    const size_t before = boxes_.boxes.size();
    dialog_.Form().Button1->click();
    return test::WaitEvents([&] { return boxes_.boxes.size() > before; }, 5000);
  }
  std::string LastBox() const { return boxes_.boxes.empty() ? std::string() : boxes_.boxes.back().text; }

  peers::LinePeer peer_;
  channel::TRecordingMessageBoxes boxes_;
  // Declared last and so destroyed first: the dialog was given boxes_ and talks to peer_, which
  // both have to outlive it.
  TfrmModifyPass dialog_{boxes_};
};

TEST_F(ModifyPassTest, SendsOneRequestLineAndShowsTheServersReplyAsItStands) {
  test::SaveScreenshot(dialog_, "frm_modify_pass");
  Type("old1", "新的2", "新的2");
  ASSERT_TRUE(ClickAndWait());
  EXPECT_EQ(LastBox(), "密码修改成功");
  EXPECT_EQ(peer_.Lines(), (std::vector<std::string>{platform::Utf8ToGbk("15000|8001|old1|新的2")}));
  // The raw bytes show what the split lines cannot: one line, one CR LF and nothing after it, with
  // the new password in GBK.
  EXPECT_EQ(peer_.RawBytes(), platform::Utf8ToGbk("15000|8001|old1|新的2") + "\r\n");
  EXPECT_FALSE(dialog_.isVisible());
  EXPECT_TRUE(dialog_.Form().edtNewPass->text().isEmpty());
}

TEST_F(ModifyPassTest, RefusesWhatWouldAddFieldsOrLinesAndKeepsTheDialogOpen) {
  struct Case {
    const char* what;
    QString oldPass, newPass, repeat;
    std::string user;
    const char* message;
  };
  // A bar in "x|15000" would add a field to the request, and the line end in "a\r\n158|k" would
  // begin a second request with another code. The user name goes into the same line and is held to
  // the same rule.
  const Case cases[] = {
      {"repetition differs", "a", "b", "c", "8001", kPassMismatchText},
      {"bar in the new password", "a", "x|15000", "x|15000", "8001", kPassRefusedCharsText},
      {"line end in the old password", "a\r\n158|k", "b", "b", "8001", kPassRefusedCharsText},
      {"line feed in the new password", "a", "b\nc", "b\nc", "8001", kPassRefusedCharsText},
      {"bar in the user name", "a", "b", "b", "80|01", kPassRefusedCharsText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    channel::UserName = c.user;
    Type(c.oldPass, c.newPass, c.repeat);
    const size_t before = boxes_.boxes.size();
    dialog_.Form().Button1->click();
    // No events are run between the click and this check, so the refusal must come from the click
    // itself. Stopping here also keeps LastBox from reading the previous case's text.
    ASSERT_EQ(boxes_.boxes.size(), before + 1);
    EXPECT_EQ(LastBox(), c.message);
    EXPECT_TRUE(dialog_.isVisible());
  }
  // Checks that none of the refused entries even opened a connection.
  EXPECT_TRUE(test::NothingHappensWithin([&] { return peer_.Connections() > 0; }, 100));
}

TEST_F(ModifyPassTest, AServerThatNeverAnswersEndsInTheRefusalWithoutHoldingTheWindow) {
  peer_.SetStall(true);
  Type("a", "b", "b");
  int turns = 0;
  dialog_.Form().Button1->click();
  // While the exchange runs the button is disabled, so a second request cannot be started by
  // clicking again.
  EXPECT_TRUE(dialog_.Busy());
  EXPECT_FALSE(dialog_.Form().Button1->isEnabled());
  // The first half of the condition is always true; it is there to count how often the wait
  // looked.
  ASSERT_TRUE(test::WaitEvents([&] { return ++turns > 0 && !boxes_.boxes.empty(); }, 15000));
  EXPECT_GT(turns, 5);  // the event loop ran while the exchange waited
  EXPECT_EQ(LastBox(), kPassServerRefusedText);
  EXPECT_FALSE(dialog_.isVisible());
}

TEST_F(ModifyPassTest, NoServerOrAReplyWithoutLineEndIsARefusal) {
  peer_.SetReply([](const std::string&) { return std::string("no line end"); });
  Type("a", "b", "b");
  ASSERT_TRUE(ClickAndWait());
  EXPECT_EQ(LastBox(), kPassServerRefusedText);

  peer_.Stop();
  // The refusal above closed the dialog, so it is shown and filled in again.
  dialog_.show();
  Type("a", "b", "b");
  ASSERT_TRUE(ClickAndWait());
  EXPECT_EQ(LastBox(), kPassServerRefusedText);
}

// The dialog closed (the program ends) while its exchange still waits for the site's name,
// from a name server that never answers: it used to wait for the exchange's whole deadline.
TEST(ModifyPassStalledTest, ClosesAtOnceWhileTheSiteNameIsLookedUp) {
  const test::StalledResolverRun run = test::RunWithStalledResolver("ModifyPassStalledTest.Body");
  if (run.skipped) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST(ModifyPassStalledTest, Body) {
  QERNO_STALLED_RESOLVER_BODY(server);
  channel::ResetSessionGlobals();
  channel::UserName = "8001";
  channel::TRecordingMessageBoxes boxes;
  // Held by pointer so that the test can destroy the dialog in the middle of its exchange.
  auto dialog = std::make_unique<TfrmModifyPass>(boxes);
  dialog->Target = channel::TTextQueryTarget{test::kStalledHost, 6000, {}, 500};
  dialog->Form().edtOldPass->setText("a");
  dialog->Form().edtNewPass->setText("b");
  dialog->Form().edtPassRepeat->setText("b");
  // Counting from before the click makes the wait below end on this dialog's own lookup, so the
  // dialog is destroyed while that lookup is pending.
  const int asked = server.Queries();
  dialog->Form().Button1->click();
  ASSERT_TRUE(dialog->Busy());
  ASSERT_TRUE(server.WaitForQueries(asked + 1));
  ::qerno::test::LookupFreeTimer closing;
  dialog.reset();
  EXPECT_TRUE(closing.EndedWithoutTheLookup());
  QCoreApplication::processEvents();  // the dropped result finds nobody
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST(PasswordChangeLineTest, JoinsTheFieldsInOrder) {
  // An empty user name still keeps its place between the bars, so the later fields do not shift.
  EXPECT_EQ(PasswordChangeLine("", "o", "n"), "15000||o|n");
  EXPECT_EQ(CheckPasswordChange("u", "o", "n", "n"), TPassCheck::kOk);
  // Both faults are present here, a bar in the old password and a differing repetition; the
  // repetition is judged first.
  EXPECT_EQ(CheckPasswordChange("u", "o|", "n", "m"), TPassCheck::kMismatch);
}

}  // namespace
}  // namespace qerno::mainwin
