// The main window's keys, wheel and keyboard wizard through real Qt events: what reaches
// the window's event filter, and the wizard's window.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstring>

#include "mainwin/keys/frm_keyboard.h"
#include "mainwin/frm_main.h"
#include "mainwin/keys/hot_keys.h"
#include "platform/app_paths.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/code_search.h"
#include "quotechannel/store/quote_records.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"

namespace qerno::mainwin {
namespace {

namespace ch = qerno::channel;

class FrmMainKeysTest : public ::testing::Test {
 protected:
  static constexpr int kCopper = 3;
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    ch::ResetSessionGlobals();
    savedTable_ = ch::CodeTable;
    savedCount_ = ch::CodeCount;
    ch::CodeCount = 10;
    ch::CodeTable[kCopper] = {};
    std::memcpy(ch::CodeTable[kCopper].Code, "CU2406", 6);
    std::memcpy(ch::CodeTable[kCopper].Name, "\xBB\xA6\xCD\xAD" "2406", 8);  // 沪铜2406
    ch::CodeTable[kCopper].Kind = 1;
    ch::CodeTable[4] = {};
    std::memcpy(ch::CodeTable[4].Code, "CF409", 5);
    std::memcpy(ch::CodeTable[4].Name, "\xC3\xDE\xBB\xA8" "409", 7);  // 棉花409
    FillHotKeyAndIndicatorEntries({});
    form_ = std::make_unique<TfrmMain>();
    form_->QuietBoxes = true;
    for (const char* name : {"实时报价", "当日走势", "K线", "新闻"}) {
      TMyPanel& page = form_->Pages().AddPage(name);
      modules_[name] = &page.AddPlaceholder(kKindEasyGraph);
    }
    form_->ShowPage("实时报价", false);
    form_->resize(800, 600);
    form_->show();
  }
  void TearDown() override {
    form_.reset();
    ch::CodeTable = savedTable_;
    ch::CodeCount = savedCount_;
    ch::WizardEntries.fill({});
    ch::CurrentCodeIndex = -1;
  }
  // A key as the window system delivers it: to the focused widget, or the window.
  void Key(QWidget* target, int key, const QString& text = {}, bool repeat = false) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text, repeat);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text, repeat);
    QApplication::sendEvent(target, &release);
  }
  QWidget* Target() const {
    QWidget* focus = QApplication::focusWidget();
    return focus && focus->window() == form_.get() ? focus : form_.get();
  }
  int Count(const char* page, int command) const {
    int n = 0;
    for (const auto& r : modules_.at(page)->Received) n += r.command == command;
    return n;
  }

  qerno::test::TempFolder folder_;
  std::array<ch::TCodeEntry, ch::kCodeSlots> savedTable_{};
  int32_t savedCount_ = 0;
  std::unique_ptr<TfrmMain> form_;
  std::map<std::string, TPlaceholderModule*> modules_;
};

TEST_F(FrmMainKeysTest, ATypedKeyOpensTheWizardAfterItsHandlerAndTheWizardOpensTheInstrument) {
  Tfrmkeyboard* wizard = form_->KeyboardWizard();
  ASSERT_NE(wizard, nullptr);
  Key(Target(), Qt::Key_C, "c");
  // Not inside the key's handling: a page chosen there would replace the module that had the key.
  EXPECT_FALSE(wizard->isVisible());
  QApplication::processEvents();
  ASSERT_TRUE(wizard->isVisible());
  EXPECT_EQ(wizard->Edit1()->text(), "C");
  // A key that reached the main window before the open wizard had the keyboard goes on in
  // the edit box; it does not open the wizard anew with itself alone.
  Key(Target(), Qt::Key_U, "u");
  QApplication::processEvents();
  EXPECT_EQ(wizard->Edit1()->text(), "CU");
  // So does one that reaches the wizard's window outside its edit box, once.
  wizard->ListBox1()->setFocus();
  QKeyEvent two(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, "2");
  QApplication::sendEvent(wizard, &two);
  EXPECT_EQ(wizard->Edit1()->text(), "CU2");

  wizard->Edit1()->setText("CU");
  emit wizard->Edit1()->textEdited("CU");
  ASSERT_GE(wizard->ListBox1()->count(), 1);
  EXPECT_EQ(wizard->ListBox1()->item(0)->text(), "CU2406  沪铜2406");
  EXPECT_TRUE(qerno::test::SaveScreenshot(*wizard, "keyboard_wizard"));

  // A key typed while the list has the focus goes on in the edit box.
  wizard->Edit1()->setText("C");
  QKeyEvent u(QEvent::KeyPress, Qt::Key_U, Qt::NoModifier, "U");
  QApplication::sendEvent(wizard->ListBox1(), &u);
  EXPECT_EQ(wizard->Edit1()->text(), "CU");

  // By the initials of 棉花: Enter in the edit box opens the first line.
  wizard->Edit1()->setText("MH");
  emit wizard->Edit1()->textEdited("MH");
  ASSERT_GE(wizard->ListBox1()->count(), 1);
  emit wizard->Edit1()->returnPressed();
  EXPECT_FALSE(wizard->isVisible());
  EXPECT_EQ(ch::CurrentCodeIndex, 4);
  EXPECT_EQ(form_->Pages().CurrentCaption(), "当日走势");

  // Typing into an edit box of the window is the box's own.
  form_->Edit_NewsFind->show();
  form_->Edit_NewsFind->setFocus();
  if (QApplication::focusWidget() == form_->Edit_NewsFind) {
    Key(form_->Edit_NewsFind, Qt::Key_6, "6");
    QApplication::processEvents();
    EXPECT_FALSE(wizard->isVisible());
  }
}

TEST_F(FrmMainKeysTest, TheWizardStaysOnTheScreen) {
  Tfrmkeyboard* wizard = form_->KeyboardWizard();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  wizard->OpenWith("C", area.topLeft() + QPoint(5, 5));  // a window at the screen's corner
  EXPECT_TRUE(area.contains(wizard->frameGeometry().topLeft()));
  wizard->OpenWith("C", area.bottomRight() + QPoint(400, 400));
  EXPECT_TRUE(area.contains(wizard->geometry().bottomRight()));
  wizard->hide();
}

TEST_F(FrmMainKeysTest, OneWheelNotchStepsTheChartPageOnceAndTheNewsPageNotAtAll) {
  const auto wheel = [&](QWidget* target, int delta) {
    const QPointF at(10, 10);
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
  };
  // A widget deep in the page that does not take the wheel: the notch climbs its parents.
  auto* inner = new QWidget(form_->centralWidget());
  inner->setGeometry(0, 0, 50, 50);
  inner->show();

  form_->ShowPage("K线", false);
  wheel(inner, 120);
  EXPECT_EQ(Count("K线", pcZoomIn), 1);
  wheel(inner, -120);
  EXPECT_EQ(Count("K线", pcZoomOut), 1);

  form_->ShowPage("新闻", false);
  wheel(inner, 120);
  EXPECT_EQ(Count("新闻", pcZoomIn), 0);
}

TEST_F(FrmMainKeysTest, EscEndsAFullScreenModuleBeforeGoingBack) {
  form_->ShowPage("K线", false);
  auto* module = new QWidget(form_->centralWidget());
  form_->ShowModuleFullScreen(module, true);
  EXPECT_TRUE(form_->ModuleFullScreen());
  EXPECT_EQ(module->parentWidget(), form_.get());
  EXPECT_FALSE(form_->menuBar()->isVisible());

  Key(Target(), Qt::Key_Escape);
  EXPECT_FALSE(form_->ModuleFullScreen());
  EXPECT_EQ(module->parentWidget(), form_->centralWidget());
  EXPECT_TRUE(form_->menuBar()->isVisible());
  EXPECT_EQ(form_->Pages().CurrentCaption(), "K线");  // that Esc was the full screen's
  Key(Target(), Qt::Key_Escape);
  EXPECT_EQ(form_->Pages().CurrentCaption(), "实时报价");
}

}  // namespace
}  // namespace qerno::mainwin
