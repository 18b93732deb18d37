// The quote table's windows inside the main window: the ticker that replaces the status
// bar's label, the fact sheet's F9 command and the grid export of the main timer.
#include "quotetable/ui/main_window_hooks.h"

#include <QAction>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "mainwin/frm_main.h"
#include "mainwin/main_command_codes.h"
#include "mainwin/window_hooks.h"
#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/code_table.h"
#include "quotetable/excel_export.h"
#include "quotetable/ui/panel_code_black.h"
#include "quotetable/ui/prices_grid_module.h"
#include "quotetable/ui/scrolling_text_view.h"
#include "support/wait_events.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"

namespace qerno::quotetable {
namespace {

class MainWindowHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::CodeCount = 3;
    for (int32_t c = 0; c < 3; ++c) {
      platform::StoreFixedField(channel::CodeTable[static_cast<size_t>(c)].Name,
                                sizeof channel::CodeTable[0].Name, platform::Utf8ToGbk("沪铜250" + std::to_string(c)));
    }
    channel::CurrentCodeIndex = 1;
    RegisterMainWindowHooks();
  }
  void TearDown() override {
    mainwin::RegisterTickerFactory(nullptr);
    mainwin::RegisterGridExportHook(nullptr);
    mainwin::RegisterFactSheetFactory(nullptr);
    for (int32_t c = 0; c < 3; ++c) channel::CodeTable[static_cast<size_t>(c)] = {};
    channel::CodeCount = 0;
    channel::CurrentCodeIndex = -1;
  }
  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  qerno::test::TempFolder folder_;
};

TEST_F(MainWindowHooksTest, TheTickerReplacesTheLabelAndCarriesTextColourAndScrolling) {
  mainwin::TfrmMain form;
  auto* ticker = qobject_cast<TCoolScrollingText*>(form.CoolScrollingText1);
  ASSERT_NE(ticker, nullptr);
  EXPECT_EQ(ticker->objectName(), "CoolScrollingText1");
  EXPECT_EQ(ticker->parentWidget(), form.statusBar());
  EXPECT_TRUE(ticker->Model().Active());
  EXPECT_EQ(ticker->Model().ShadowSize(), 0);
  EXPECT_EQ(ticker->font().pixelSize(), 14);

  // Headlines reach it as they reached the label: line breaks become two blanks.
  form.Commands().SendText(mainwin::mcScrollText, "期货快讯\r\n铜价上涨");
  EXPECT_EQ(form.TickerText(), "期货快讯  铜价上涨");
  ASSERT_EQ(ticker->Model().Strings().size(), 1u);
  EXPECT_EQ(ticker->Model().Strings().front(), "期货快讯  铜价上涨");

  form.resize(900, 600);
  form.show();
  ASSERT_TRUE(qerno::test::WaitExposed(form));
  EXPECT_TRUE(test::SaveScreenshot(form, "main_window_ticker"));

  // An alert turns it red and keeps its text; the close stops its scrolling.
  form.SetTickerRed(true);
  form.Commands().SendText(mainwin::mcScrollText, "later");
  EXPECT_EQ(form.TickerText(), "期货快讯  铜价上涨");
  EXPECT_EQ(ticker->grab().toImage().pixelColor(1, 1), QColor(Qt::red));
  form.SetTickerRed(false);
  EXPECT_EQ(ticker->grab().toImage().pixelColor(1, 1), QColor(Qt::black));
  form.SetTickerActive(false);
  EXPECT_FALSE(ticker->Model().Active());
  EXPECT_FALSE(ticker->Stepping());
}

TEST_F(MainWindowHooksTest, WithoutRegistrationTheWindowKeepsItsLabelAndNoFactSheet) {
  mainwin::RegisterTickerFactory(nullptr);
  mainwin::RegisterFactSheetFactory(nullptr);
  mainwin::TfrmMain form;
  auto* label = qobject_cast<QLabel*>(form.CoolScrollingText1);
  ASSERT_NE(label, nullptr);
  form.Commands().SendText(mainwin::mcScrollText, "a\r\nb");
  EXPECT_EQ(label->text(), "a  b");
  form.SetTickerRed(true);
  EXPECT_TRUE(label->styleSheet().contains("red"));
  form.SetTickerActive(false);  // nothing to stop
  EXPECT_EQ(form.FactSheet(), nullptr);
  form.FactSheetCommand();  // does nothing
}

TEST_F(MainWindowHooksTest, F9TogglesTheFactSheetOverThePageAreaAndAPageSwitchHidesIt) {
  mainwin::TfrmMain form;
  form.resize(900, 600);
  form.show();
  ASSERT_TRUE(qerno::test::WaitExposed(form));
  auto* panel = form.findChild<TPanel_CodeBlack*>("FactSheetPanel");
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(form.FactSheet(), nullptr);
  EXPECT_FALSE(panel->isVisible());

  auto* f9 = form.findChild<QAction*>("FactSheetKey");
  ASSERT_NE(f9, nullptr);
  EXPECT_EQ(f9->shortcut(), QKeySequence(Qt::Key_F9));
  channel::CurrentCodeIndex = 1;
  QWidget* pages = form.centralWidget();
  ASSERT_TRUE(pages->isVisible());
  f9->trigger();
  ASSERT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->Model().FactSheetTitle, "沪铜2501:255:");
  EXPECT_EQ(panel->geometry(), pages->geometry());
  // The pages under it are hidden, and with them whatever stands over a page.
  EXPECT_FALSE(pages->isVisible());

  // A resize of the main window re-lays the shown panel out.
  form.resize(1100, 700);
  QCoreApplication::processEvents();
  EXPECT_EQ(panel->geometry(), form.centralWidget()->geometry());
  EXPECT_EQ(panel->Model().Strip().Height, 60);
  EXPECT_TRUE(test::SaveScreenshot(form, "main_window_fact_sheet"));

  f9->trigger();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(pages->isVisible());
  EXPECT_EQ(pages->geometry(), panel->geometry());

  form.Pages().AddPage("K线").AddPlaceholder(mainwin::kKindEasyGraph);
  form.FactSheetCommand();
  ASSERT_TRUE(panel->isVisible());
  EXPECT_FALSE(pages->isVisible());
  form.ShowPage("K线", false);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(pages->isVisible());

  // No instrument in focus, or one past the code table: nothing to show.
  for (const int32_t code : {-1, 3, 4000}) {
    channel::CurrentCodeIndex = code;
    form.FactSheetCommand();
    EXPECT_FALSE(panel->isVisible()) << code;
  }
}

TEST_F(MainWindowHooksTest, RZVModeLeavesF9ToTheChartOverlay) {
  mainwin::TMainSettings settings;
  settings.RZVMode = true;
  mainwin::TfrmMain form(settings);
  form.show();
  ASSERT_TRUE(qerno::test::WaitExposed(form));
  EXPECT_EQ(form.findChild<QAction*>("FactSheetKey"), nullptr);
  ASSERT_NE(form.FactSheet(), nullptr);
  EXPECT_FALSE(form.FactSheet()->IsShown());
}

TEST_F(MainWindowHooksTest, TheTimerExportWritesTheFirstQuoteTableOfTheCurrentPage) {
  mainwin::TfrmMain form;
  const std::filesystem::path text = folder_.Path() / "in.txt";
  const std::filesystem::path sheet = folder_.Path() / kGridExportSheet;
  mainwin::TPageSystem& pages = form.Pages();

  // No page, and a page without a quote table: nothing is written.
  EXPECT_FALSE(mainwin::GridExportHook()(form, text));
  mainwin::TMyPanel& empty = pages.AddPage("空白");
  empty.AddPanel();
  pages.CurrentPage = &empty;
  EXPECT_FALSE(mainwin::GridExportHook()(form, text));
  EXPECT_FALSE(std::filesystem::exists(text));

  mainwin::TMyPanel& page = pages.AddPage("实时报价");
  mainwin::TMyPanel& outer = page.AddPanel();
  mainwin::TMyPanel& inner = outer.AddPanel();
  auto& first = inner.Add(std::make_unique<TPricesGridModule>(pages));
  auto& second = outer.Add(std::make_unique<TPricesGridModule>(pages));
  first.Grid().SetCells(0, 0, "Name");
  second.Grid().SetCells(0, 0, "other");
  pages.CurrentPage = &page;
  EXPECT_EQ(FirstQuoteGrid(page), &first);

  // Off screen the table goes to the text file only, as the spreadsheet copy never ran
  // for a hidden table.
  ASSERT_TRUE(mainwin::GridExportHook()(form, text));
  EXPECT_EQ(ReadFile(text).substr(0, 4), "Name");
  EXPECT_FALSE(std::filesystem::exists(sheet));

  QWidget* view = first.ModuleWidget(&form);
  form.show();
  view->show();
  ASSERT_TRUE(qerno::test::WaitExposed(form));
  ASSERT_TRUE(mainwin::GridExportHook()(form, text));
  EXPECT_GT(std::filesystem::file_size(sheet), 0u);

  // A spreadsheet file that cannot be written is told on the status line once; the text
  // file is still written.
  std::filesystem::remove(sheet);
  std::filesystem::create_directory(sheet);
  form.plStatus->clear();
  ASSERT_TRUE(mainwin::GridExportHook()(form, text));
  EXPECT_TRUE(form.plStatus->text().startsWith(kExcelFailedText)) << form.plStatus->text().toStdString();
  form.plStatus->clear();
  ASSERT_TRUE(mainwin::GridExportHook()(form, text));
  EXPECT_TRUE(form.plStatus->text().isEmpty());
  std::filesystem::remove(sheet);
  ASSERT_TRUE(mainwin::GridExportHook()(form, text));
  EXPECT_TRUE(std::filesystem::is_regular_file(sheet));
}

}  // namespace
}  // namespace qerno::quotetable
