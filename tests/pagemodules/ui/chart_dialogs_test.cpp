// The chart dialogs in a real main window offscreen: 套利设置 behind TBItem1, the
// comparison set-up on its page, and the page it builds from prepared data.
#include "pagemodules/ui/chart_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "charts/default_library.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/frm_main.h"
#include "mainwin/window_hooks.h"
#include "pagemodules/ui/form_much_market.h"
#include "pagemodules/ui/form_set_mpz.h"
#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/program_files.h"
#include "support/screenshot.h"
#include "support/wait_events.h"
#include "support/temp_folder.h"

namespace qerno::pagemodules {
namespace {

// Fixture that runs the chart dialogs inside a real TfrmMain, over three code table entries and
// program files in a temporary folder. The dialogs come to the window through a registered
// factory, so the tests reach them by main_->ChartDialogs() or a menu item and never construct
// them directly. The code table, the indicator table, ComparisonMode and ComparisonBars are
// globals shared with the window, which is why SetUp fills what it needs before creating the
// window and TearDown clears what a test may have left.
class ChartDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetSessionGlobals();
    channel::AppClosing = false;
    channel::CodeTable.fill(channel::TCodeEntry{});
    channel::CodeCount = 3;
    for (int code = 0; code < 3; ++code) {
      auto& e = channel::CodeTable[static_cast<size_t>(code)];
      // The literals are UTF-8 but the table holds GBK, so the name is converted first. Code 1
      // becomes 沪铜2501, while codes 0 and 2 share 沪铝2501 and differ only in Code.
      platform::StoreFixedField(e.Name, sizeof e.Name, platform::Utf8ToGbk(code == 1 ? "沪铜2501" : "沪铝2501"), true);
      platform::StoreFixedField(e.Code, sizeof e.Code, "c" + std::to_string(code));
      e.Kind = 1;
      e.CloseMinute = 1439;
    }
    charts::InstallDefaultLibrary(folder_.Path());
    channel::IndicatorDefs = charts::DefaultIndicatorTable();
    // Registered before the window is constructed; the tests then expect ChartDialogs() to be
    // non-null.
    RegisterChartDialogs();
    main_ = std::make_unique<mainwin::TfrmMain>(mainwin::TMainSettings{});
    main_->resize(800, 600);
  }
  void TearDown() override {
    // The window goes first, while the factory and the chart globals it works with are still in
    // place.
    main_.reset();
    mainwin::RegisterChartDialogsFactory(nullptr);
    channel::ComparisonMode = false;
    channel::IndicatorDefs = {};
    for (auto& bars : channel::ComparisonBars) bars.clear();
  }

  test::TempFolder folder_;
  std::unique_ptr<mainwin::TfrmMain> main_;
};

TEST_F(ChartDialogsTest, TheOptionsItemOpensTheCompositeDialog) {
  ASSERT_NE(main_->ChartDialogs(), nullptr);
  bool opened = false;
  // trigger() does not return while the modal dialog is open, so the check is queued beforehand
  // and runs in the dialog's own event loop. Whatever modal widget is up gets rejected, even one
  // of the wrong type, so a mismatch fails the test and does not hang it.
  QTimer::singleShot(0, main_.get(), [&] {
    auto* dialog = qobject_cast<TForm_SetMPZ*>(QApplication::activeModalWidget());
    opened = dialog != nullptr;
    if (QWidget* modal = QApplication::activeModalWidget()) static_cast<QDialog*>(modal)->reject();
  });
  main_->TBItem1->trigger();
  EXPECT_TRUE(opened);
}

TEST_F(ChartDialogsTest, TheComparisonPageShowsTheSetUpAndLeavingItEndsTheWait) {
  main_->ChartDialogs()->ComparisonWindow(true);
  auto* dialog = main_->findChild<TForm_MuchMarket_PageSYS*>();
  // The call above returned with the dialog still up, so it is not modal. The same pointer is read
  // again after ComparisonWindow(false), which must therefore hide the dialog and not delete it.
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(channel::ComparisonMode);
  main_->ChartDialogs()->ComparisonWindow(false);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(channel::ComparisonMode);
}

TEST_F(ChartDialogsTest, PreparedDataBecomesOneChartPerInstrument) {
  mainwin::TMyPanel& page = main_->Pages().AddPage("品种对照");
  page.AddPlaceholder(mainwin::kKindPricesGrid);
  main_->Pages().ShowPage("品种对照");
  main_->show();
  channel::ComparisonMode = true;
  for (size_t slot = 0; slot < 2; ++slot) {
    auto& bars = channel::ComparisonBars[slot];
    bars.resize(40);
    for (int i = 0; i < 40; ++i) {
      auto& b = bars[static_cast<size_t>(i)];
      // The keys rise by one for each bar and run up to 20240140, so they are ordered and distinct
      // but not all calendar dates.
      b.TimeKey = 20240101 + i;
      b.OpenPrice = 1000 + i * 3 + static_cast<int>(slot) * 50;
      // The close moves through -10, 0 and +10 around the open. Slot 1, bar 5: open 1000 + 15 + 50
      // = 1065, close 1075, high 1080, low 1060, so the high and low always enclose both prices.
      b.ClosePrice = b.OpenPrice + (i % 3 - 1) * 10;
      b.HighPrice = std::max(b.OpenPrice, b.ClosePrice) + 5;
      b.LowPrice = std::min(b.OpenPrice, b.ClosePrice) - 5;
      b.BarVolume = 100;
    }
  }
  TComparisonPlan plan;
  plan.PeriodType = 0;
  // The codes descend, so the comparison with plan.Codes[i] below would fail if the page sorted
  // them.
  plan.Codes = {2, 1};
  BuildComparisonPage(*main_, plan);

  // The page began with one placeholder. Two children that each turn out to be a panel holding a
  // chart mean it was replaced, not added to.
  ASSERT_EQ(page.ChildCount(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    auto* panel = dynamic_cast<mainwin::TMyPanel*>(&page.Child(i));
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->ChildCount(), 1u);
    auto* chart = dynamic_cast<mainwin::TChartModule*>(&panel->Child(0));
    ASSERT_NE(chart, nullptr);
    // Tags count from 1 while plan positions count from 0: the first chart has Tag 1 and code 2,
    // the second Tag 2 and code 1.
    EXPECT_EQ(chart->Graph.Tag, static_cast<int>(i + 1));
    EXPECT_EQ(chart->Graph.CodeIndex, plan.Codes[i]);
    ASSERT_NE(chart->ExistingView(), nullptr);
    EXPECT_TRUE(chart->ExistingView()->isVisible());
  }
  EXPECT_EQ(main_->Dispatcher().ComparisonCodes, plan.Codes);
  EXPECT_FALSE(main_->Dispatcher().ComparisonIntraday);
  // The layouts the new charts asked for, before the picture.
  ASSERT_TRUE(test::WaitExposed(*main_));
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(test::SaveScreenshot(*main_, "comparison_page"));
}

}  // namespace
}  // namespace qerno::pagemodules
