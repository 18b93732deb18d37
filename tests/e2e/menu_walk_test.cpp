// Every command of the main window's menus, tool bar and pop-up menus, run one after the
// other in the logged-in program against the simulated site: none may crash, leave a
// dialog open or leave the window unable to show its pages.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "charts/chart_switches.h"
#include "info/ui/notice_windows.h"
#include "info/ui/register_info_services.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/menus/chart_popup.h"
#include "mainwin/frm_main.h"
#include "mainwin/menus/main_menus.h"
#include "mainwin/current_instrument.h"
#include "mainwin/pages/module_widget.h"
#include "mainwin/pages/page_layout_store.h"
#include "pagemodules/ui/register_page_modules.h"
#include "program_fixture.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/sel_files.h"
#include "quotetable/ui/frm_selected.h"
#include "quotetable/ui/main_window_hooks.h"
#include "quotetable/ui/prices_grid_module.h"
#include "quotetable/ui/prices_grid_view.h"
#include "quotetable/ui/quote_popups.h"
#include "support/screenshot.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

using test::AddUserPage;
using test::PageItem;

// Closes whatever modal window a command opened, as a user would, so that the walk goes on.
class ModalCloser {
 public:
  explicit ModalCloser(QObject* parent) : timer_(parent) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      seen.push_back(modal->metaObject()->className());
      if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
      } else {
        modal->close();
      }
    });
    timer_.start();
  }
  std::vector<std::string> seen;

 private:
  QTimer timer_;
};

// Items in the order a user meets them: each menu's items, its submenus' items after it.
void CollectItems(QMenu* menu, std::vector<QAction*>& out) {
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    if (QMenu* sub = action->menu()) {
      CollectItems(sub, out);
      continue;
    }
    out.push_back(action);
  }
}

class MenuWalkTest : public test::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    pagemodules::RegisterPageModules();
    info::RegisterInfoServices();
  }
  void TearDown() override {
    channel::TickChartMode = false;
    channel::IntradayHistoryDate = 0;
    charts::DrawingMode = false;
    ProgramFixture::TearDown();
  }

  // The site's login notice is modal to the program and comes some time after the login:
  // a user closes it first, or it swallows whatever comes next.
  bool LogIn(TProgram& program) {
    if (!ProgramFixture::LogIn(program)) return false;
    return qerno::test::WaitEvents(
        [&] {
          auto* notice = program.Main()->findChild<info::TfrmNotify*>();
          if (notice == nullptr || !notice->isVisible()) return false;
          notice->close();
          return true;
        },
        15000);
  }

  // The page shows and the page menu still switches pages.
  static void ExpectUsable(TfrmMain& main, const std::string& after) {
    ASSERT_NE(main.Pages().CurrentPage, nullptr) << after;
    EXPECT_TRUE(main.Pages().CurrentPage->Visible) << after;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << after;
  }
};

TEST_F(MenuWalkTest, EveryItemRunsAndLeavesTheProgramUsable) {
  AddUserPage(folder_.Path());
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  main.QuietBoxes = true;
  ASSERT_EQ(main.Pages().CurrentCaption(), "实时报价");

  std::vector<QAction*> items;
  for (QAction* top : main.menuBar()->actions()) {
    if (QMenu* menu = top->menu()) CollectItems(menu, items);
  }
  for (QAction* action : main.Menus().ShortcutBar()->actions()) {
    if (!action->isSeparator()) items.push_back(action);
  }
  for (QMenu* popup : {main.Menus().DockMenu(), main.PopupMenu2, main.popmnGraph, main.PopHis}) {
    CollectItems(popup, items);
  }
  // The session and exit commands come last: they end what the others run in.
  const std::set<std::string> last = {"N45", "N46", "N68"};
  ModalCloser closer(&main);
  std::set<std::string> triggered;
  int disabled = 0;
  for (QAction* item : items) {
    const std::string name = item->objectName().toStdString();
    if (last.count(name)) continue;
    // Hidden items are commands too (a setting shows them): shown for their turn.
    const bool hidden = !item->isVisible();
    item->setVisible(true);
    if (!item->isEnabled()) {
      item->setVisible(!hidden);
      ++disabled;
      continue;
    }
    const std::string label = name + " " + item->text().toStdString();
    SCOPED_TRACE(label);
    item->trigger();
    // A window a command left open modally without waiting is closed like the others.
    qerno::test::WaitEvents([] { return QApplication::activeModalWidget() == nullptr; }, 2000);
    ExpectUsable(main, label);
    item->setVisible(!hidden);
    triggered.insert(name.empty() ? item->text().toStdString() : name);
    // Back to a page of the list before the next command, through the page menu.
    QAction* quotes = PageItem(main, "实时报价");
    ASSERT_NE(quotes, nullptr) << label;
    quotes->trigger();
    ASSERT_EQ(main.Pages().CurrentCaption(), "实时报价") << label;
  }
  // The commands that are there ran, the dialogs they opened were closed.
  for (const char* name : {"N19", "N3", "N121", "N38", "N200", "N205", "N166", "N164", "N112", "k8", "N101",
                           "N132", "TBItem_SelFileConfig", "TBItem_Tick", "TBItem_Refurbish", "TBItem_KLine_Min5",
                           "N209", "N207", "N10", "N69", "TBItem_DrawLine", "N135", "N2", "N198", "tbReport"}) {
    EXPECT_TRUE(triggered.count(name)) << name;
  }
  EXPECT_GT(disabled, 0);
  EXPECT_FALSE(closer.seen.empty());

  // Logging out and in again, then the exit with its question. 退出登录 ends the session
  // and shows the login window, where 连接 waits for the user.
  main.Menus().Item("N46")->trigger();
  QApplication::processEvents();
  ExpectUsable(main, "N46");
  EXPECT_TRUE(program.Login()->isVisible());
  main.Menus().Item("N45")->trigger();
  QApplication::processEvents();
  ExpectUsable(main, "N45");
  EXPECT_TRUE(program.Login()->isVisible());
  EXPECT_TRUE(program.Login()->Model().ConnectEnabled());
  // The closer, still running, closes this login's notice whenever it comes.
  ASSERT_TRUE(ProgramFixture::LogIn(program)) << program.Login()->Model().StatusText();
  PageItem(main, "K线")->trigger();
  EXPECT_EQ(main.Pages().CurrentCaption(), "K线");
  boxes_.answer = true;
  main.Menus().Item("N68")->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(program.Closed());
}

TEST_F(MenuWalkTest, TheOwnListItemsOpenTheQuoteTablesSelectionDialog) {
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  ASSERT_EQ(main.Pages().CurrentCaption(), "实时报价");
  ModalCloser closer(&main);
  main.Menus().Item("N101")->trigger();
  main.Menus().Item("N132")->trigger();
  main.Menus().Item("TBItem_SelFileConfig")->trigger();
  // The default quotes page holds a block strip: the block manager opens over it.
  EXPECT_EQ(closer.seen, (std::vector<std::string>{"qerno::quotetable::TfrmSelected", "qerno::quotetable::TfrmSelected",
                                                   "qerno::quotetable::TForm_SelFileConfig"}));
  EXPECT_TRUE(main.QuietBoxTexts.empty());

  // Away from the quotes page the table's commands say where they work; the own-list items
  // show the quotes page first, as F6 does, and set the list up there.
  main.QuietBoxes = true;
  PageItem(main, "K线")->trigger();
  main.Menus().Item("TBItem_SelFileConfig")->trigger();
  ASSERT_EQ(main.QuietBoxTexts.size(), 1u);
  EXPECT_EQ(main.QuietBoxTexts[0], "提示:请在报价页中使用此功能");
  main.QuietBoxTexts.clear();
  closer.seen.clear();
  main.Menus().Item("N101")->trigger();
  EXPECT_EQ(main.Pages().CurrentCaption(), "实时报价");
  EXPECT_EQ(closer.seen, std::vector<std::string>{"qerno::quotetable::TfrmSelected"});
  EXPECT_TRUE(main.QuietBoxTexts.empty());
  PageItem(main, "K线")->trigger();

  // With an own list stored, its codes are edited from any page.
  ASSERT_TRUE(channel::SaveSelFile("0.自选.Sel", channel::TQuoteTableLayout{}));
  main.QuietBoxTexts.clear();
  closer.seen.clear();
  main.Menus().Item("N101")->trigger();
  EXPECT_EQ(closer.seen, std::vector<std::string>{"qerno::quotetable::TfrmSelected"});
  EXPECT_TRUE(main.QuietBoxTexts.empty());
}

TEST_F(MenuWalkTest, DrawingShowsTheLineWindowOnTheKLineChartAndTheMenuItemSwitchesItOff) {
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  ModalCloser closer(&main);  // "切换到<K线无均线>" answered No
  QAction* button = main.Menus().Item("TBItem_DrawLine");
  ASSERT_TRUE(button->isEnabled());
  button->trigger();
  EXPECT_EQ(main.Pages().CurrentCaption(), "K线");
  auto* window = main.findChild<QWidget*>("TBToolWindow_DrawLine");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(button->isChecked());
  EXPECT_TRUE(main.Instrument().DrawMode);
  EXPECT_FALSE(main.Instrument().ChangePeriod(4, 1));  // no period change while drawing

  main.Menus().Item("N135")->trigger();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(button->isChecked());
  EXPECT_FALSE(main.Instrument().DrawMode);

  // Closing the window switches drawing off as well.
  button->trigger();
  ASSERT_TRUE(window->isVisible());
  window->close();
  EXPECT_FALSE(button->isChecked());
  EXPECT_FALSE(main.Instrument().DrawMode);
}

// The quote table's pop-up menus item by item, each opened by a right click on the table
// of a page as the program loaded it: the live list of "实时报价" for PopupMenu2, the tick
// list of "报表" for popMnAdddisp. The input boxes take their default answers.
TEST_F(MenuWalkTest, EveryQuoteTablePopupItemRunsOnTheLoadedTable) {
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  main.QuietBoxes = true;
  main.resize(1024, 700);
  main.show();
  quotetable::TQuotePopups& popups = quotetable::TQuotePopups::Of(main);
  std::vector<QUrl> opened;
  popups.OpenFile = [&opened](const QUrl& file) { opened.push_back(file); };
  popups.AskText = [](const std::string&, const std::string&, const std::string& def) -> std::optional<std::string> {
    return def;
  };
  ModalCloser closer(&main);
  // Opens the menu on the page's first quote table by a right click in its middle.
  const auto openOn = [&main](const std::string& page, QMenu* menu) -> quotetable::TPricesGridModule* {
    QAction* pageItem = PageItem(main, page);
    if (!pageItem) return nullptr;
    pageItem->trigger();
    QApplication::processEvents();
    TMyPanel* current = main.Pages().CurrentPage;
    quotetable::TPricesGridModule* table = current ? quotetable::FirstQuoteGrid(*current) : nullptr;
    QWidget* view = table ? table->View() : nullptr;
    if (!view || !view->isVisible()) return nullptr;
    const QPoint at = view->mapTo(main.PageHostWidget(), view->rect().center());
    if (!main.ModuleRightClick(at, false) || main.PopupComponent() != table) return nullptr;
    Q_EMIT menu->aboutToShow();
    return table;
  };
  std::set<std::string> triggered;
  for (const auto& [page, name] : {std::pair<std::string, std::string>{"实时报价", "PopupMenu2"},
                                   std::pair<std::string, std::string>{"报表", "popMnAdddisp"}}) {
    QMenu* menu = main.ModulePopup(name);
    ASSERT_NE(menu, nullptr) << name;
    ASSERT_NE(openOn(page, menu), nullptr) << page;
    std::vector<QAction*> items;
    CollectItems(menu, items);
    // The panel commands change the page's panels: they go last, 删除 at the very end.
    std::stable_partition(items.begin(), items.end(), [](QAction* item) {
      return !item->parent() || item->parent()->objectName() != "N177";
    });
    for (QAction* item : items) {
      const std::string label = name + " " + item->objectName().toStdString() + " " + item->text().toStdString();
      SCOPED_TRACE(label);
      ASSERT_NE(openOn(page, menu), nullptr);
      const bool hidden = !item->isVisible();
      item->setVisible(true);
      if (item->isEnabled()) {
        item->trigger();
        qerno::test::WaitEvents([] { return QApplication::activeModalWidget() == nullptr; }, 2000);
        triggered.insert(item->objectName().toStdString());
      }
      item->setVisible(!hidden);
      ExpectUsable(main, label);
    }
  }
  for (const char* name : {"N223", "N57", "N58", "N214", "N213", "EXCEL1", "N178", "N182", "N18", "K7", "N1202",
                           "N222", "N154", "N153", "c1"}) {
    EXPECT_TRUE(triggered.count(name)) << name;
  }
  // The three exports, each a file of its own.
  ASSERT_EQ(opened.size(), 3u);
  for (const QUrl& file : opened) EXPECT_TRUE(QFileInfo(file.toLocalFile()).isFile()) << file.toString().toStdString();
  EXPECT_FALSE(closer.seen.empty());
}


// The pop-up menus of the intraday charts, the news lists and the news texts: every item
// runs on the module of a loaded page it belongs to, the dialogs it opens are closed.
TEST_F(MenuWalkTest, IntradayAndNewsPopupItemsRunOnTheirModules) {
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  main.QuietBoxes = true;
  main.resize(1024, 700);
  ModalCloser closer(&main);
  struct TWalk {
    const char* page;
    const char* menu;
  };
  std::set<std::string> triggered;
  for (const TWalk& walk : {TWalk{"当日走势", "PopHis"}, TWalk{"新闻", "popmnNewsDir"}, TWalk{"新闻", "RxPopupMenu1"}}) {
    SCOPED_TRACE(walk.menu);
    // Back on the page, a right click on the module whose layout names the menu.
    const auto openOnModule = [&]() -> TPageModule* {
      QAction* page = PageItem(main, walk.page);
      if (!page) return nullptr;
      page->trigger();
      QApplication::processEvents();
      TPageModule* found = nullptr;
      ForEachVisibleModule(*main.Pages().CurrentPage, [&](TPageModule& module) {
        const TModuleLayout* layout = LayoutOf(module);
        if (!found && layout && layout->PopupMenu == walk.menu && dynamic_cast<TModuleWidget*>(&module)) found = &module;
      });
      if (!found) return nullptr;
      QWidget* widget = dynamic_cast<TModuleWidget*>(found)->ModuleWidget(main.PageHostWidget());
      if (!main.ModuleRightClick(widget->geometry().center(), false)) return nullptr;
      return main.PopupComponent();
    };
    ASSERT_NE(openOnModule(), nullptr);
    QMenu* menu = main.ModulePopup(walk.menu);
    ASSERT_NE(menu, nullptr);
    main.show();
    menu->popup(main.PageHostWidget()->mapToGlobal(QPoint(20, 20)));
    QApplication::processEvents();
    EXPECT_TRUE(qerno::test::SaveScreenshot(*menu, QString("popup_loaded_") + walk.menu));
    menu->hide();
    std::vector<QAction*> items;
    CollectItems(menu, items);
    for (QAction* item : items) {
      const std::string label = item->objectName().toStdString() + " " + item->text().toStdString();
      SCOPED_TRACE(label);
      ASSERT_NE(openOnModule(), nullptr);
      emit menu->aboutToShow();  // what the menu offers on the module
      const bool hidden = !item->isVisible();
      item->setVisible(true);
      if (item->isEnabled()) {
        item->trigger();
        qerno::test::WaitEvents([] { return QApplication::activeModalWidget() == nullptr; }, 2000);
        triggered.insert(item->objectName().toStdString());
      }
      item->setVisible(!hidden);
      ExpectUsable(main, label);
    }
  }
  for (const char* name : {"N63", "N59", "N77", "N78", "N54", "N161", "N162", "N163", "N_MaxEndTime",
                           "N_TickPrice_New", "N_TickPrice_Buy", "N_TickPrice_Sell", "N76", "N302", "N303", "N4001",
                           "N79", "N185", "N196", "N202", "N203", "N110", "N144", "N103", "N130", "N167", "N149"}) {
    EXPECT_TRUE(triggered.count(name)) << name;
  }
  // 保存, 打印 and 属性 opened their dialogs, which the walk closed.
  for (const char* dialog : {"QFileDialog", "QPrintDialog", "qerno::info::TfrmNewsMenuProperty"}) {
    EXPECT_NE(std::find(closer.seen.begin(), closer.seen.end(), dialog), closer.seen.end()) << dialog;
  }
  QAction* stats = main.ModulePopup("PopMnStats")->findChild<QAction*>("N199");
  ASSERT_NE(stats, nullptr);
  stats->trigger();
  ExpectUsable(main, "N199");
}


// The chart pop-up menu on a chart of the loaded page "K线": every item, hidden ones too,
// runs against the chart it was opened on.
TEST_F(MenuWalkTest, EveryChartPopupItemRunsOnTheKLineChart) {
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  main.QuietBoxes = true;
  main.resize(1024, 700);
  // Opens the menu's commands on the first K-line chart of the page, as a right click does.
  const auto openOnChart = [&main](const std::string& label) {
    QAction* page = PageItem(main, "K线");
    ASSERT_NE(page, nullptr) << label;
    page->trigger();
    QApplication::processEvents();
    const QRect area = main.PageHostWidget()->rect();
    for (int x = area.left() + 20; x < area.right(); x += 40) {
      const QPoint at(x, area.top() + area.height() / 3);
      if (dynamic_cast<TChartModule*>(main.PopupModuleAt(at)) && main.ModuleRightClick(at, false)) {
        emit main.popmnGraph->aboutToShow();
        return;
      }
    }
    FAIL() << "no chart on the page " << label;
  };
  std::vector<QAction*> items;
  CollectItems(main.popmnGraph, items);
  ASSERT_GT(items.size(), 40u);
  ModalCloser closer(&main);
  std::set<std::string> triggered;
  std::string propertiesTitle;
  for (QAction* item : items) {
    const std::string name = item->objectName().toStdString();
    const std::string label = "popmnGraph " + name + " " + item->text().toStdString();
    SCOPED_TRACE(label);
    openOnChart(label);
    ASSERT_NE(main.PopupComponent(), nullptr) << label;
    // Hidden items are commands too: shown for their turn (a hidden action is disabled).
    const bool hidden = !item->isVisible();
    item->setVisible(true);
    if (!item->isEnabled()) {
      item->setVisible(!hidden);
      continue;
    }
    if (name == "N9") {
      // The line dialog of the chart, titled with its instrument.
      QTimer::singleShot(0, &main, [&propertiesTitle] {
        if (QWidget* modal = QApplication::activeModalWidget()) propertiesTitle = modal->windowTitle().toStdString();
      });
    }
    item->trigger();
    qerno::test::WaitEvents([] { return QApplication::activeModalWidget() == nullptr; }, 2000);
    item->setVisible(!hidden);
    // 局部放大 leaves the chart alone on the window: the same item brings it back.
    if (main.ModuleFullScreen()) item->trigger();
    EXPECT_FALSE(main.ModuleFullScreen()) << label;
    ExpectUsable(main, label);
    triggered.insert(name.empty() ? item->text().toStdString() : name);
  }
  for (const char* name : {"N_KLinex1x2stop", "K9", "N155", "N35", "N43", "K2", "N24", "N13", "N216",
                           "N_SelfShowKlineNumRun", "N_ZH3", "mnRefreshData", "mnRefreshData_All", "N23", "N204",
                           "N9", "N127", "N89", "acEsc"}) {
    EXPECT_TRUE(triggered.count(name)) << name;
  }
  // The chart dialogs were opened (and closed by the walk).
  EXPECT_TRUE(propertiesTitle.size() > 8 && propertiesTitle.ends_with("]属性")) << propertiesTitle;
  for (const char* dialog : {"qerno::mainwin::TForm_RectSel", "QColorDialog", "QFileDialog", "QInputDialog"}) {
    EXPECT_NE(std::find(closer.seen.begin(), closer.seen.end(), dialog), closer.seen.end()) << dialog;
  }
  // The combinations rebuilt the page "K线", which is then not saved.
  EXPECT_TRUE(main.ViewCombinationUsed);
  openOnChart("after the walk");
  charts::KLineInverted = false;
  charts::ScaleOnLeft = true;
  charts::ScaleBothSides = false;
  charts::AxisLocked = false;
}

TEST_F(MenuWalkTest, MenuScreenshots) {
  AddUserPage(folder_.Path());
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  main.resize(1024, 700);
  PageItem(main, "K线")->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(qerno::test::SaveScreenshot(main, "main_window_menus"));
  for (const char* name : {"mnPage", "N197", "N44", "N122", "mnWebLINK", "N25", "N1"}) {
    QMenu* menu = main.Menus().Menu(name);
    ASSERT_NE(menu, nullptr) << name;
    menu->popup(main.mapToGlobal(QPoint(0, 0)));
    QApplication::processEvents();
    EXPECT_TRUE(qerno::test::SaveScreenshot(*menu, QString("menu_") + name)) << name;
    menu->hide();
  }
}

}  // namespace
}  // namespace qerno::mainwin
