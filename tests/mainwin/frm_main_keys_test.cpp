// The main window's keys, wheel and keyboard wizard through real Qt events: what reaches
// the window's event filter, and the wizard's window.
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QScreen>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstring>

#include "mainwin/keys/frm_keyboard.h"
#include "mainwin/frm_main.h"
#include "mainwin/keys/hot_keys.h"
#include "mainwin/menus/main_menus.h"
#include "platform/app_paths.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/code_search.h"
#include "quotechannel/store/quote_records.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

namespace ch = qerno::channel;

class FrmMainKeysTest : public ::testing::Test {
 protected:
  static constexpr int kCopper = 3;
  static constexpr int kCopper2 = 5;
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
    ch::CodeTable[kCopper2] = {};
    std::memcpy(ch::CodeTable[kCopper2].Code, "CU2407", 6);
    std::memcpy(ch::CodeTable[kCopper2].Name, "\xBB\xA6\xCD\xAD" "2407", 8);  // 沪铜2407
    ch::CodeTable[kCopper2].Kind = 1;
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
  EXPECT_EQ(wizard->Edit1()->text(), "c");
  // A key that reached the main window before the open wizard had the keyboard goes on in
  // the edit box; it does not open the wizard anew with itself alone.
  Key(Target(), Qt::Key_U, "u");
  QApplication::processEvents();
  EXPECT_EQ(wizard->Edit1()->text(), "cu");
  // So does one that reaches the wizard's window outside its edit box, once.
  wizard->ListBox1()->setFocus();
  QKeyEvent two(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, "2");
  QApplication::sendEvent(wizard, &two);
  EXPECT_EQ(wizard->Edit1()->text(), "cu2");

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
  const QKeyEvent c(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c");
  wizard->OpenWith(c, area.topLeft() + QPoint(5, 5));  // a window at the screen's corner
  QCoreApplication::sendPostedEvents(wizard, QEvent::MetaCall);
  EXPECT_TRUE(area.contains(wizard->frameGeometry().topLeft()));
  wizard->hide();
  wizard->OpenWith(c, area.bottomRight() + QPoint(400, 400));
  QCoreApplication::sendPostedEvents(wizard, QEvent::MetaCall);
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

// The items of the tool bar and of the menus that stand for a key (上一品种 is Page Up):
// each does on the page what its key does there, whatever control of the page has the
// keyboard, and at once.
class FrmMainKeyItemsTest : public FrmMainKeysTest {
 protected:
  void SetUp() override {
    FrmMainKeysTest::SetUp();
    ASSERT_TRUE(qerno::test::WaitEvents([&] { return form_->isActiveWindow(); }, 5000));
    // A control of the page that takes the keyboard, as a chart does when clicked.
    control_ = new QWidget(form_->centralWidget());
    control_->setFocusPolicy(Qt::StrongFocus);
    control_->setGeometry(0, 0, 50, 50);
    control_->show();
  }
  void TearDown() override {
    if (form_->ModuleFullScreen()) form_->ShowModuleFullScreen(control_, false);
    FrmMainKeysTest::TearDown();
  }
  QAction* Item(const char* name) const {
    return name == std::string("acEsc") ? form_->acEsc : form_->findChild<QAction*>(name);
  }
  QWidget* control_ = nullptr;
};

TEST_F(FrmMainKeyItemsTest, EachItemDoesWhatItsKeyDoesWhicheverControlHasTheKeyboard) {
  const auto row = [] { return std::to_string(QuoteGridCursor.Row) + "/" + std::to_string(ch::CurrentCodeIndex); };
  const auto zooms = [this] { return std::to_string(Count("K线", pcZoomIn)) + "/" + std::to_string(Count("K线", pcZoomOut)); };
  const auto page = [this] {
    return form_->Pages().CurrentCaption() + (form_->ModuleFullScreen() ? " full screen" : "");
  };
  const auto boxes = [this] { return std::to_string(form_->QuietBoxTexts.size()); };
  struct TCase {
    const char* item;
    const char* page;
    int key;
    bool fullScreen;                   // the page's control shown over the whole window
    std::function<std::string()> seen;  // what the key changes
  };
  const TCase cases[] = {
      {"TBItem_Down", "K线", Qt::Key_PageDown, false, row},
      {"TBItem_Up", "K线", Qt::Key_PageUp, false, row},
      {"TBItem_Down", "当日走势", Qt::Key_PageDown, false, row},
      {"TBItem_Up", "当日走势", Qt::Key_PageUp, false, row},
      {"TBItem_Big", "K线", Qt::Key_Up, false, zooms},
      {"TBItem_Small", "K线", Qt::Key_Down, false, zooms},
      {"TBItem_KeyHelp", "K线", Qt::Key_Space, false, boxes},
      {"TBItem_ESC", "K线", Qt::Key_Escape, true, page},
      {"acEsc", "K线", Qt::Key_Escape, true, page},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " on " + c.page);
    ASSERT_NE(Item(c.item), nullptr);
    std::string before, byKey, byItem;
    for (const bool key : {true, false}) {
      // The same start for both: the quote table's cursor on its first instrument, the
      // page shown from the quote page, the page's control holding the keyboard.
      if (form_->ModuleFullScreen()) form_->ShowModuleFullScreen(control_, false);
      form_->ShowPage("实时报价", false);
      form_->ShowPage(c.page, false);
      QuoteGridCursor = {1, {-1, kCopper, 4, kCopper2}};
      ch::CurrentCodeIndex = kCopper;
      modules_.at("K线")->Received.clear();
      form_->QuietBoxTexts.clear();
      if (c.fullScreen) form_->ShowModuleFullScreen(control_, true);
      control_->setFocus();
      ASSERT_EQ(QApplication::focusWidget(), control_);
      before = c.seen();
      if (key) {
        Key(control_, c.key);
      } else {
        Item(c.item)->trigger();
      }
      QCoreApplication::sendPostedEvents();
      (key ? byKey : byItem) = c.seen();
    }
    EXPECT_NE(byKey, before);  // the key acts on this page
    EXPECT_EQ(byItem, byKey);
  }
  // The steps themselves: Page Down to the next row, Page Up from the first to the last.
  form_->ShowPage("K线", false);
  QuoteGridCursor = {1, {-1, kCopper, 4, kCopper2}};
  control_->setFocus();
  Item("TBItem_Down")->trigger();
  EXPECT_EQ(ch::CurrentCodeIndex, 4);
  Item("TBItem_Up")->trigger();
  Item("TBItem_Up")->trigger();
  EXPECT_EQ(ch::CurrentCodeIndex, kCopper2);
}

// 设置自选 › 代码 and 抬头 set the own list up over the quote page, as F6 shows it, from any page.
TEST_F(FrmMainKeyItemsTest, TheOwnListIsSetUpOverTheQuotePage) {
  for (const char* name : {"N101", "N132"}) {
    SCOPED_TRACE(name);
    std::string shownThen;
    const char* command = name == std::string("N101") ? kCmdOwnCodes : kCmdOwnColumns;
    RegisterMenuCommand(command, [&](TfrmMain& main) {
      shownThen = main.Pages().CurrentCaption();
      return true;
    });
    form_->ShowPage("K线", false);
    control_->setFocus();
    QAction* item = Item(name);
    ASSERT_NE(item, nullptr);
    item->setEnabled(true);
    item->trigger();
    RegisterMenuCommand(command, nullptr);
    EXPECT_EQ(shownThen, "实时报价");
  }
}

// One stroke typed into the wizard: a key, or text an input method composed.
struct TStroke {
  int key = 0;
  Qt::KeyboardModifiers mods = Qt::NoModifier;
  QString text;    // of the key, as the keyboard gives it ("\x08" for Backspace)
  QString commit;  // set: an input method's text instead of a key
};

TStroke K(int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  return {key, mods, text, {}};
}
TStroke Composed(const QString& text) { return {0, Qt::NoModifier, {}, text}; }

// Where the wizard's keys come from.
enum class TWizardState {
  ListFocused,       // the wizard is active and its list has the focus (after Down)
  GrabbedKeys,       // not active yet: its keyboard grab sends the keys to the window itself
  MainWindowKeys,    // not active yet: the keys still reach the main window, through the window system
};

const char* Name(TWizardState state) {
  switch (state) {
    case TWizardState::ListFocused: return "list focused";
    case TWizardState::GrabbedKeys: return "keys grabbed before the wizard is active";
    case TWizardState::MainWindowKeys: return "keys typed for the main window before the wizard is active";
  }
  return "";
}

class FrmMainWizardKeysTest : public FrmMainKeysTest {
 protected:
  void SetUp() override {
    FrmMainKeysTest::SetUp();
    ASSERT_TRUE(qerno::test::WaitEvents([&] { return form_->isActiveWindow(); }, 5000));
    wizard_ = form_->KeyboardWizard();
  }
  // The key that opens the wizard, on the main window; the wizard is shown but, as on a
  // real display for a while, not active yet.
  void OpenFromMainWindow(const TStroke& first) {
    Key(Target(), first.key, first.text, false, first.mods);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  }
  void Type(TWizardState state, const TStroke& stroke) {
    if (!stroke.commit.isEmpty()) {
      QInputMethodEvent composed;
      composed.setCommitString(stroke.commit);
      QWidget* target = state == TWizardState::ListFocused  ? QApplication::focusWidget()
                        : state == TWizardState::GrabbedKeys ? static_cast<QWidget*>(wizard_)
                                                             : Target();
      QApplication::sendEvent(target, &composed);
      return;
    }
    switch (state) {
      case TWizardState::ListFocused:
        Key(QApplication::focusWidget(), stroke.key, stroke.text, false, stroke.mods);
        break;
      case TWizardState::GrabbedKeys:
        Key(wizard_, stroke.key, stroke.text, false, stroke.mods);
        break;
      case TWizardState::MainWindowKeys:
        qt_handleKeyEvent(form_->windowHandle(), QEvent::KeyPress, stroke.key, stroke.mods, stroke.text);
        qt_handleKeyEvent(form_->windowHandle(), QEvent::KeyRelease, stroke.key, stroke.mods, stroke.text);
        break;
    }
  }
  // The wizard closed and the main window active again (the offscreen display leaves the
  // hidden wizard its focus window).
  void CloseWizard() {
    wizard_->hide();
    form_->activateWindow();
    ASSERT_TRUE(qerno::test::WaitEvents([&] { return form_->isActiveWindow(); }, 5000));
  }
  // The wizard opened by "c" and holding "cu24" (two lines: CU2406, CU2407), in the state.
  void Prepare(TWizardState state) {
    CloseWizard();
    OpenFromMainWindow(K(Qt::Key_C, "c"));
    ASSERT_TRUE(wizard_->isVisible());
    if (state == TWizardState::ListFocused) {
      ASSERT_TRUE(qerno::test::WaitEvents([&] { return wizard_->isActiveWindow(); }, 5000));
      for (const TStroke& s : {K(Qt::Key_U, "u"), K(Qt::Key_2, "2"), K(Qt::Key_4, "4"), K(Qt::Key_Down)})
        Key(QApplication::focusWidget(), s.key, s.text);
      ASSERT_EQ(QApplication::focusWidget(), wizard_->ListBox1());
    } else {
      ASSERT_FALSE(wizard_->isActiveWindow());
      for (const TStroke& s : {K(Qt::Key_U, "u"), K(Qt::Key_2, "2"), K(Qt::Key_4, "4")}) Type(state, s);
      ASSERT_FALSE(wizard_->isActiveWindow());
    }
    ASSERT_EQ(wizard_->Edit1()->text().toStdString(), "cu24");
    ASSERT_EQ(wizard_->ListBox1()->count(), 2);
    ASSERT_EQ(wizard_->ListBox1()->currentRow(), 0);
  }
  void Key(QWidget* target, int key, const QString& text = {}, bool repeat = false,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text, repeat);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text, repeat);
    QApplication::sendEvent(target, &release);
  }

  Tfrmkeyboard* wizard_ = nullptr;
};

TEST_F(FrmMainWizardKeysTest, EveryKeyEditsTheWizardsTextAsInAnyEditBoxWhereverItArrives) {
  // A shortcut of the main window: nothing typed into the wizard may reach it.
  auto* shortcut = new QAction(form_.get());
  shortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
  form_->addAction(shortcut);
  int shortcutRuns = 0;
  QObject::connect(shortcut, &QAction::triggered, [&] { ++shortcutRuns; });

  const Qt::KeyboardModifiers shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
  struct TCase {
    const char* what;
    std::vector<TStroke> strokes;
    const char* text;  // the edit box afterwards; nullptr: the wizard has closed
    int chosen = -1;   // the instrument made current, when one is
  };
  const TCase cases[] = {
      {"Backspace", {K(Qt::Key_Backspace, "\x08")}, "cu2"},
      {"Delete after Home", {K(Qt::Key_Home), K(Qt::Key_Delete, "\x7f")}, "u24"},
      {"Left, then Backspace", {K(Qt::Key_Left), K(Qt::Key_Backspace, "\x08")}, "cu4"},
      {"Left, Left, Right, then Backspace",
       {K(Qt::Key_Left), K(Qt::Key_Left), K(Qt::Key_Right), K(Qt::Key_Backspace, "\x08")}, "cu4"},
      {"Home, End, then Backspace", {K(Qt::Key_Home), K(Qt::Key_End), K(Qt::Key_Backspace, "\x08")}, "cu2"},
      {"Tab is no text; editing goes on after it", {K(Qt::Key_Tab, "\t"), K(Qt::Key_End), K(Qt::Key_0, "0")}, "cu240"},
      {"Shift+Left twice selects, Backspace deletes the selection",
       {K(Qt::Key_Left, {}, shift), K(Qt::Key_Left, {}, shift), K(Qt::Key_Backspace, "\x08")}, "cu"},
      {"Ctrl+A, then a letter replaces all", {K(Qt::Key_A, "\x01", ctrl), K(Qt::Key_C, "c")}, "c"},
      {"Ctrl+C and Ctrl+V",
       {K(Qt::Key_Home), K(Qt::Key_Right, {}, shift), K(Qt::Key_Right, {}, shift), K(Qt::Key_C, "\x03", ctrl),
        K(Qt::Key_End), K(Qt::Key_V, "\x16", ctrl)},
       "cu24cu"},
      {"Ctrl+Z undoes", {K(Qt::Key_Backspace, "\x08"), K(Qt::Key_Z, "\x1a", ctrl)}, "cu24"},
      {"a shortcut of the main window is no text", {K(Qt::Key_K, "\x0b", ctrl)}, "cu24"},
      {"a capital stays one", {K(Qt::Key_X, "X", shift)}, "cu24X"},
      {"text composed by an input method", {Composed("铜")}, "cu24铜"},
      {"Ctrl+A and Backspace empty the box: the wizard closes",
       {K(Qt::Key_A, "\x01", ctrl), K(Qt::Key_Backspace, "\x08")}, nullptr},
      {"Esc closes", {K(Qt::Key_Escape, "\x1b")}, nullptr},
      {"Enter opens the selected line", {K(Qt::Key_Return, "\r")}, nullptr, kCopper},
      {"Down, Down, Enter opens the second line",
       {K(Qt::Key_Down), K(Qt::Key_Down), K(Qt::Key_Return, "\r")}, nullptr, kCopper2},
  };
  for (const TWizardState state :
       {TWizardState::ListFocused, TWizardState::GrabbedKeys, TWizardState::MainWindowKeys}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(Name(state)) + ": " + c.what);
      ch::CurrentCodeIndex = -1;
      shortcutRuns = 0;
      Prepare(state);
      if (HasFatalFailure()) return;
      for (const TStroke& stroke : c.strokes) Type(state, stroke);
      if (c.text) {
        EXPECT_TRUE(wizard_->isVisible());
        EXPECT_EQ(wizard_->Edit1()->text().toStdString(), c.text);
      } else {
        EXPECT_FALSE(wizard_->isVisible());
      }
      EXPECT_EQ(ch::CurrentCodeIndex, c.chosen);
      EXPECT_EQ(shortcutRuns, 0);
    }
  }
}

TEST_F(FrmMainWizardKeysTest, TheListKeepsItsOwnKeysOnceItHasTheFocus) {
  // Up and Down first give the list the focus; then they, Page Up and Page Down move in it.
  // Before that Page Down is the edit box's, which has no use for it.
  struct TCase {
    TWizardState state;
    std::vector<TStroke> strokes;
    int row;
  };
  const TCase cases[] = {
      {TWizardState::ListFocused, {K(Qt::Key_Down)}, 1},
      {TWizardState::ListFocused, {K(Qt::Key_PageDown), K(Qt::Key_Up)}, 0},
      {TWizardState::ListFocused, {K(Qt::Key_PageDown)}, 1},
      {TWizardState::GrabbedKeys, {K(Qt::Key_Down)}, 0},
      {TWizardState::GrabbedKeys, {K(Qt::Key_PageDown)}, 0},
      {TWizardState::GrabbedKeys, {K(Qt::Key_Down), K(Qt::Key_PageDown)}, 1},
      {TWizardState::MainWindowKeys, {K(Qt::Key_Up), K(Qt::Key_Down)}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Name(c.state));
    Prepare(c.state);
    if (HasFatalFailure()) return;
    for (const TStroke& stroke : c.strokes) Type(c.state, stroke);
    EXPECT_EQ(wizard_->ListBox1()->currentRow(), c.row);
    EXPECT_EQ(wizard_->Edit1()->text().toStdString(), "cu24");
  }
}

TEST_F(FrmMainWizardKeysTest, TheKeyThatOpensTheWizardIsItsFirstCharacterAsTyped) {
  struct TCase {
    TStroke key;
    const char* text;
  };
  const TCase cases[] = {
      {K(Qt::Key_C, "c"), "c"},
      {K(Qt::Key_C, "C", Qt::ShiftModifier), "C"},
      {K(Qt::Key_7, "7", Qt::KeypadModifier), "7"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    CloseWizard();
    OpenFromMainWindow(c.key);
    ASSERT_TRUE(wizard_->isVisible());
    EXPECT_EQ(wizard_->Edit1()->text().toStdString(), c.text);
  }
  // Keys typed before the wizard is even shown go on in it, in their order, and edit.
  CloseWizard();
  for (const TStroke& s : {K(Qt::Key_C, "c"), K(Qt::Key_U, "u"), K(Qt::Key_Backspace, "\x08"), K(Qt::Key_F, "f")})
    Key(Target(), s.key, s.text);
  EXPECT_FALSE(wizard_->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  ASSERT_TRUE(wizard_->isVisible());
  EXPECT_EQ(wizard_->Edit1()->text().toStdString(), "cf");
  EXPECT_EQ(wizard_->ListBox1()->item(0)->text().toStdString(), "CF409   棉花409");
}

TEST_F(FrmMainWizardKeysTest, WhileTheWizardIsOpenTheMainWindowTakesNoClick) {
  auto* button = new QPushButton("x", form_->centralWidget());
  button->setGeometry(10, 10, 40, 20);
  button->show();
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  OpenFromMainWindow(K(Qt::Key_C, "c"));
  ASSERT_TRUE(qerno::test::WaitEvents([&] { return wizard_->isActiveWindow(); }, 5000));

  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(wizard_->isVisible());
  EXPECT_EQ(wizard_->Edit1()->text().toStdString(), "c");

  wizard_->hide();
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace qerno::mainwin
