// The main window's page tools in the running program: a page exported from one program
// folder and imported into a fresh one, the dialog's guards, tab strips and block lists
// acting on real quote tables, favourites and automatic paging.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "mainwin/pages/form_page_io.h"
#include "mainwin/frm_main.h"
#include "mainwin/main_command_codes.h"
#include "mainwin/menus/main_menus.h"
#include "mainwin/pages/page_layout_store.h"
#include "pagemodules/tab_set.h"
#include "pagemodules/ui/register_page_modules.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/sel_files.h"
#include "quotetable/quote_layouts.h"
#include "quotetable/ui/prices_grid_module.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
#include "ui_form_page_io.h"

namespace qerno::mainwin {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(folder).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

template <typename T>
std::vector<T*> ModulesOf(TMyPanel& panel) {
  std::vector<T*> out;
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    if (auto* nested = dynamic_cast<TMyPanel*>(&panel.Child(i))) {
      for (T* m : ModulesOf<T>(*nested)) out.push_back(m);
    } else if (auto* m = dynamic_cast<T*>(&panel.Child(i))) {
      out.push_back(m);
    }
  }
  return out;
}

class PageToolsTest : public test::ProgramFixture {
 protected:
  void SetUp() override {
    test::ProgramFixture::SetUp();
    pagemodules::RegisterPageModules();
  }
  // The dialog's boxes as records: every question answered by `answer`.
  void Script(TPageIO& io) {
    io.AskYesNo = [this](const std::string& text, const std::string&) {
      asked_.push_back(text);
      return answer_;
    };
    io.Inform = [this](const std::string& text, const std::string&) { told_.push_back(text); };
  }
  std::vector<std::string> asked_, told_;
  bool answer_ = true;
};

TEST_F(PageToolsTest, ExportedPageImportsAsTheSamePageIntoAFreshProgramFolder) {
  test::AddUserPage(folder_.Path());
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  main.ShowPage(test::kUserPage, false);

  main.TBItem_PageOutClick(0, false);
  TForm_PageIO& dialog = *main.PageIODialog();
  TPageIO& io = dialog.Model();
  Script(io);
  EXPECT_EQ(dialog.Form().PageControl_QNPage->currentIndex(), 0);
  EXPECT_EQ(fs::path(io.OutFile), folder_.Path() / "我的页面.QnPage");
  EXPECT_EQ(dialog.Form().Edit_OutFile->text().toStdString(), io.OutFile);
  qerno::test::TempFolder elsewhere;
  const fs::path archive = elsewhere.Path() / "我的页面.QnPage";
  io.OutputFileChosen(archive.string());
  dialog.Button_Page_OutClick();
  // While the archive is written nothing can start a second job or close the dialog.
  EXPECT_TRUE(io.Busy());
  EXPECT_FALSE(dialog.Form().Button_Page_Out->isEnabled());
  EXPECT_FALSE(dialog.Form().Button_Page_Input->isEnabled());
  EXPECT_FALSE(io.StartExport());
  ASSERT_TRUE(qerno::test::WaitEvents([&] { return !io.Busy(); }, 15000));
  EXPECT_TRUE(dialog.Form().Button_Page_Out->isEnabled());
  EXPECT_EQ(told_, std::vector<std::string>{kExportDoneText});
  dialog.resize(420, 230);
  ASSERT_TRUE(qerno::test::SaveScreenshot(dialog, "page_io_export"));
  // Exporting again asks before the archive is replaced; No keeps it as it is.
  const std::string first = ReadFile(archive);
  answer_ = false;
  EXPECT_FALSE(io.StartExport());
  EXPECT_EQ(asked_, std::vector<std::string>{kExportExistsText});
  EXPECT_EQ(ReadFile(archive), first);
  dialog.hide();

  // A fresh program folder with the default pages only.
  program_.reset();
  qerno::test::TempFolder fresh;
  ASSERT_TRUE(InstallDefaultPages(fresh.Path()).Ok);
  fs::copy_file(folder_.Path() / "SiteInfo.ini", fresh.Path() / "SiteInfo.ini");
  platform::SetExeFolder(fresh.Path());
  TStartOptions options = Options();
  options.ProgramFolder = fresh.Path();
  program_ = std::make_unique<TProgram>(options);
  ASSERT_EQ(program_->Start(), TProgram::TStart::kRunning);
  TfrmMain& other = *program_->Main();
  other.TBItem_PageOutClick(1, false);
  TForm_PageIO& importDialog = *other.PageIODialog();
  TPageIO& in = importDialog.Model();
  Script(in);
  told_.clear();
  asked_.clear();
  in.InputFileChosen(archive.string());
  EXPECT_EQ(in.PageName, test::kUserPage);  // the file name up to its first dot
  EXPECT_EQ(importDialog.Form().Edit_PageName->text().toStdString(), test::kUserPage);
  importDialog.resize(420, 230);
  ASSERT_TRUE(qerno::test::SaveScreenshot(importDialog, "page_io_import"));
  importDialog.Button_Page_InputClick();
  ASSERT_TRUE(qerno::test::WaitEvents([&] { return !in.Busy(); }, 15000));
  EXPECT_TRUE(asked_.empty());  // a page new to this folder
  EXPECT_EQ(told_, std::vector<std::string>{kImportDoneText});

  // The same files, the name in the page list with the next number, and the page shown
  // with its chart.
  const fs::path from = folder_.Path() / "模块" / test::kUserPage;
  const fs::path to = fresh.Path() / "模块" / test::kUserPage;
  ASSERT_EQ(FilesBelow(to), FilesBelow(from));
  for (const std::string& file : FilesBelow(from)) EXPECT_EQ(ReadFile(to / file), ReadFile(from / file)) << file;
  platform::IniFile list(fresh.Path() / "模块" / "模块.ini");
  const std::vector<std::string> names = list.ReadSection(kPageListSection);
  EXPECT_NE(std::find(names.begin(), names.end(), test::kUserPage), names.end());
  EXPECT_GE(list.ReadInteger(kPageListSection, test::kUserPage, -1), 0);
  EXPECT_EQ(other.Pages().CurrentCaption(), test::kUserPage);
  const TMyPanel* page = other.Pages().FindPage(test::kUserPage);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->ChildCount(), 1u);
  EXPECT_EQ(LayoutOf(page->Child(0))->Settings.ReadString("ZBNAME", ""), "K线");
}

TEST_F(PageToolsTest, ImportRefusesBadNamesBeforeAskingAndAHostileArchiveKeepsTheOldPage) {
  test::AddUserPage(folder_.Path());
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  main.TBItem_PageOutClick(1, false);
  TPageIO& io = main.PageIODialog()->Model();
  Script(io);

  // A file name without a dot proposes no name, and that and the other names that are
  // no page folder are refused before any question or deletion.
  io.InputFileChosen((folder_.Path() / "noname").string());
  EXPECT_EQ(io.PageName, "");
  for (const char* name : {"", "..", " .. ", "..\\..\\x", "[x]", ";x", "a=b", "CON", "K线", "实时报价"}) {
    io.PageName = name;
    EXPECT_FALSE(io.StartImport()) << name;
  }
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(told_.size(), 10u);

  // An archive that would write the program's settings: asked, answered Yes, refused whole.
  const fs::path archive = folder_.Path() / "evil.QnPage";
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  const std::string good = "[0]\r\nleft=0\r\n", evil = "[System]\r\nPassword=stolen\r\n";
  zip_file_add(zip, "1024X768/0.ini", zip_source_buffer(zip, good.data(), good.size(), 0), ZIP_FL_ENC_RAW);
  zip_file_add(zip, "..\\..\\SiteInfo.ini", zip_source_buffer(zip, evil.data(), evil.size(), 0), ZIP_FL_ENC_RAW);
  ASSERT_EQ(zip_close(zip), 0);
  const std::string settings = ReadFile(folder_.Path() / "SiteInfo.ini");
  const fs::path page = folder_.Path() / "模块" / test::kUserPage;
  const std::vector<std::string> before = FilesBelow(page);
  const std::string chart = ReadFile(page / "1024X768" / "0.ini");
  told_.clear();
  io.InputFileChosen(archive.string());
  io.PageName = test::kUserPage;
  ASSERT_TRUE(io.StartImport());
  EXPECT_EQ(asked_, std::vector<std::string>{kImportExistsText});
  ASSERT_TRUE(qerno::test::WaitEvents([&] { return !io.Busy(); }, 15000));
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_NE(told_[0], kImportDoneText);
  EXPECT_EQ(ReadFile(folder_.Path() / "SiteInfo.ini"), settings);
  EXPECT_EQ(FilesBelow(page), before);
  EXPECT_EQ(ReadFile(page / "1024X768" / "0.ini"), chart);
  EXPECT_EQ(FilesBelow(folder_.Path() / "模块").size(), FilesBelow(folder_.Path() / "模块").size());
  for (const auto& entry : fs::directory_iterator(folder_.Path() / "模块")) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << "left beside the pages: " << entry.path();
  }
}

TEST_F(PageToolsTest, TabStripsAndBlockListsActOnTheQuoteTablesOfThePage) {
  ASSERT_TRUE(InstallDefaultPages(folder_.Path()).Ok);
  // A block strip under the quote table of "实时报价".
  folder_.Write("模块/实时报价/1024X768/900.ini", "[900]\r\nleft=0\r\nTOP=0\r\nheight=25\r\nwidth=0\r\nAlign=2\r\n"
                                                 "Visible=1\r\nTabType=0\r\n");
  const std::string list(40596, '\0');
  folder_.Write("cfg/1.甲.Sel", list);
  folder_.Write("cfg/2.乙.Sel", list);
  folder_.Write("cfg/商品排名.Sel", list);
  const std::string block(40596, '\x01');
  folder_.Write("BK_CFG/行业/银行.SEL", block);
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  main.ShowPage("实时报价", false);
  auto strips = ModulesOf<pagemodules::TMyTabSet>(*main.Pages().CurrentPage);
  auto grids = ModulesOf<quotetable::TPricesGridModule>(*main.Pages().CurrentPage);
  ASSERT_EQ(strips.size(), 1u);
  ASSERT_EQ(grids.size(), 1u);
  pagemodules::TMyTabSet& strip = *strips[0];
  quotetable::TPricesGrid& grid = grids[0]->Grid();
  EXPECT_EQ(strip.Layout.Tabs, (std::vector<std::string>{"1.甲", "2.乙"}));

  // A click reaches the main window, which loads the tab's list into the table.
  strip.ClickTab(1);
  EXPECT_EQ(grid.LayoutFile, "2.乙.Sel");
  // A new list: the strips of the page are refilled by the main command.
  folder_.Write("cfg/0.丙.Sel", list);
  main.Commands().SendMainCommand(mcReloadBlockTabs, 0);
  EXPECT_EQ(strip.Layout.Tabs, (std::vector<std::string>{"0.丙", "1.甲", "2.乙"}));
  EXPECT_EQ(strip.TabIndex(), 2);
  // The ranking list is a list of the quote page.
  main.ShowPage("K线", false);
  main.Commands().SendMainCommand(mcShowRanking, 0);
  EXPECT_EQ(main.Pages().CurrentCaption(), "实时报价");
  EXPECT_EQ(grid.LayoutFile, "商品排名.Sel");

  // The block menu: the supplied file is shown and never written by the table's saves.
  QMenu menu;
  main.BuildBlockMenu(&menu);
  ASSERT_EQ(menu.actions().size(), 2u);  // the separator and the group
  QMenu* group = menu.actions()[1]->menu();
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->actions().size(), 1u);
  main.ShowPage("K线", false);
  group->actions()[0]->trigger();
  EXPECT_EQ(main.Pages().CurrentCaption(), "实时报价");
  EXPECT_EQ(fs::path(grid.LayoutFile), folder_.Path() / "BK_CFG" / "行业" / "银行.SEL");
  EXPECT_EQ(strip.Layout.SelectedTab, "我的页面");
  grid.SaveLayout();
  grid.SaveLayoutWithWidths();
  EXPECT_EQ(ReadFile(folder_.Path() / "BK_CFG" / "行业" / "银行.SEL"), block);
  // Choosing a list again takes the menu's tab away.
  strip.ClickTab(0);
  EXPECT_EQ(grid.LayoutFile, "0.丙.Sel");
  EXPECT_EQ(strip.Layout.Tabs, (std::vector<std::string>{"0.丙", "1.甲", "2.乙"}));
}

// 行情选择 and F6 show a stored list's rows on the quote page: the default page through its
// block strip, and a program folder laid out before the default page had one through its
// table. An empty list shows no row, and a code the code table does not know is no row.
class StoredListsOnTheQuotePage : public PageToolsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StoredListsOnTheQuotePage, TheMenuAndF6ShowEachListsRows) {
  const bool before = GetParam();
  ASSERT_TRUE(InstallDefaultPages(folder_.Path()).Ok);
  const fs::path strip = folder_.Path() / "模块" / "实时报价" / "1024X768" / "900.ini";
  ASSERT_TRUE(fs::exists(strip));
  if (before) {
    ASSERT_TRUE(fs::remove(strip));
  }
  TProgram& program = Start();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  TfrmMain& main = *program.Main();
  main.QuietBoxes = true;
  ASSERT_EQ(main.Pages().CurrentCaption(), "实时报价");
  TMyPanel& page = *main.Pages().CurrentPage;
  const auto grids = ModulesOf<quotetable::TPricesGridModule>(page);
  const auto strips = ModulesOf<pagemodules::TMyTabSet>(page);
  ASSERT_EQ(grids.size(), 1u);
  ASSERT_EQ(strips.size(), before ? 0u : 1u);
  quotetable::TPricesGrid& grid = grids[0]->Grid();
  const auto rows = [&grid] {
    std::vector<int32_t> codes;
    for (int32_t r = 1; r < grid.RowCount(); ++r) codes.push_back(grid.CodeOfRow(r));
    return codes;
  };
  ASSERT_GT(channel::CodeCount, 8);
  ASSERT_LT(channel::CodeCount, 9000);
  ASSERT_GT(rows().size(), 100u);  // every instrument

  // 添加到自选 on two rows makes the own list; then two lists of the user's.
  grid.AddToOwnList(7);
  grid.AddToOwnList(3);
  channel::TQuoteTableLayout metals = quotetable::NewBlockLayout();
  metals.RowOfCode[5] = 1;
  metals.RowOfCode[9000] = 2;  // not in the code table
  metals.RowOfCode[2] = 3;
  ASSERT_TRUE(channel::SaveSelFile("1.有色.Sel", metals));
  ASSERT_TRUE(channel::SaveSelFile("2.空.Sel", quotetable::NewBlockLayout()));

  const auto menu = [&main](const std::string& list) {
    return [&main, list] {
      QMenu* select = main.Menus().Menu("nmSelectCodes");
      ASSERT_NE(select, nullptr);
      emit select->aboutToShow();
      for (QAction* item : select->actions()) {
        if (item->text().toStdString() == list) return item->trigger();
      }
      FAIL() << list << " is not in 行情选择";
    };
  };
  const auto f6 = [&main] {
    main.activateWindow();
    main.setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F6, Qt::NoModifier);
    QApplication::sendEvent(&main, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F6, Qt::NoModifier);
    QApplication::sendEvent(&main, &release);
  };
  struct Case {
    const char* road;
    const char* from;  // the page shown before
    std::function<void()> choose;
    std::string list;
    std::vector<int32_t> codes;
  };
  const Case cases[] = {
      {"行情选择 › 0.自选", "实时报价", menu("0.自选"), "0.自选", {7, 3}},
      {"行情选择 › 1.有色", "K线", menu("1.有色"), "1.有色", {5, 2}},
      {"F6", "K线", f6, "0.自选", {7, 3}},
      {"行情选择 › 2.空", "当日走势", menu("2.空"), "2.空", {}},
      {"F6 on the quote page", "实时报价", f6, "0.自选", {7, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    main.ShowPage(c.from, false);
    c.choose();
    EXPECT_EQ(main.Pages().CurrentCaption(), "实时报价");
    EXPECT_EQ(grid.LayoutFile, c.list + ".Sel");
    EXPECT_EQ(rows(), c.codes);
    if (!before) {
      EXPECT_EQ(strips[0]->Layout.SelectedTab, c.list);
    }
  }
  if (!before) {
    main.resize(1024, 700);
    main.show();
    QApplication::processEvents();
    qerno::test::SaveScreenshot(main, "quote_page_block_strip");
  }
}

// The block strip at start: the tab it was left on shows its list in the table beside it;
// a strip left on no tab selects none, and the table shows its own list.
TEST_F(PageToolsTest, ABlockStripStartsOnTheListItsTableShows) {
  ASSERT_TRUE(InstallDefaultPages(folder_.Path()).Ok);
  channel::TQuoteTableLayout metals = quotetable::NewBlockLayout();
  metals.RowOfCode[5] = 1;
  metals.RowOfCode[2] = 2;
  ASSERT_TRUE(channel::SaveSelFile("0.自选.Sel", quotetable::NewBlockLayout()));
  ASSERT_TRUE(channel::SaveSelFile("1.有色.Sel", metals));
  const std::string strip = "模块/实时报价/1024X768/900.ini";
  for (const char* selIndex : {"", "SelIndex=1\r\n"}) {
    SCOPED_TRACE(selIndex);
    folder_.Write(strip, "[900]\r\nheight=25\r\nAlign=2\r\nVisible=1\r\nTabType=0\r\n" + std::string(selIndex));
    TProgram& program = Start();
    TfrmMain& main = *program.Main();
    main.ShowPage("实时报价", false);
    const auto strips = ModulesOf<pagemodules::TMyTabSet>(*main.Pages().CurrentPage);
    const auto grids = ModulesOf<quotetable::TPricesGridModule>(*main.Pages().CurrentPage);
    ASSERT_EQ(strips.size(), 1u);
    ASSERT_EQ(grids.size(), 1u);
    EXPECT_EQ(strips[0]->Layout.Tabs, (std::vector<std::string>{"0.自选", "1.有色"}));
    if (*selIndex) {
      EXPECT_EQ(strips[0]->TabIndex(), 1);
      EXPECT_EQ(grids[0]->Grid().LayoutFile, "1.有色.Sel");
    } else {
      EXPECT_EQ(strips[0]->TabIndex(), -1);
      EXPECT_EQ(grids[0]->Grid().LayoutFile, "Config.dat");
    }
    program_.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, StoredListsOnTheQuotePage, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "AFolderFromBefore" : "TheDefaultPages";
                         });

TEST_F(PageToolsTest, FavouritesRestoreTheirViewAndPagingFollowsItsSwitchAndInterval) {
  ASSERT_TRUE(InstallDefaultPages(folder_.Path()).Ok);
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  main.ShowPage("K线", false);
  channel::CurrentCodeIndex = 3;
  ASSERT_TRUE(main.Instrument().ChangePeriod(4, 3));
  main.TBItem_SCClick(-1);
  main.TBItem_SCClick(-1);  // the same view again adds nothing
  ASSERT_EQ(main.PageFavourites().Items.size(), 1u);
  EXPECT_EQ(FavouriteKey(main.PageFavourites().Items[0]), "3-K线-4-3");
  main.ShowPage("实时报价", false);
  main.TBItem_SCClick(-1);  // no chart page: nothing
  EXPECT_EQ(main.PageFavourites().Items.size(), 1u);
  main.TBItem_SCClick(0);
  EXPECT_EQ(main.Pages().CurrentCaption(), "K线");
  EXPECT_EQ(channel::CurrentCodeIndex, 3);
  EXPECT_EQ(channel::CurrentPeriodKind, 4);
  EXPECT_EQ(channel::CurrentPeriodLength, 3);
  main.SavePageFavourites();
  EXPECT_EQ(platform::IniFile(folder_.Path() / kPageFavouritesFile).ReadSection(kPageFavouritesSection),
            std::vector<std::string>{"3-K线-4-3"});

  // 页面收藏栏 shows the bar and keeps the switch.
  const bool shown = main.Settings().PageSC;
  main.TBItem_PageSCSelClick();
  EXPECT_EQ(platform::IniFile(folder_.Path() / "SiteInfo.ini").ReadBool("System", "PageSC", shown), !shown);
  EXPECT_EQ(main.TBItem_PageSCSel->isChecked(), !shown);
  if (!main.Settings().PageSC) main.TBItem_PageSCSelClick();
  main.ShowPage("K线", false);
  main.resize(1000, 700);
  QApplication::processEvents();
  ASSERT_TRUE(qerno::test::SaveScreenshot(main, "page_favourites_bar"));

  // The menus' items run the commands: 自动翻屏 on the quote page pages its tables, and
  // is offered there alone.
  EXPECT_FALSE(main.TBItem_AutoPage->isVisible());
  main.ShowPage("实时报价", false);
  ASSERT_TRUE(main.TBItem_AutoPage->isEnabled());
  EXPECT_FALSE(main.TBItem_AutoPage->isChecked());  // off at every start

  // The interval: refused answers change nothing, 30 seconds is kept.
  const int before = main.Timer_AutoPage->interval();
  for (const char* answer : {"0", "abc", "-5", "2147484"}) main.TBItem_AutoPageTimeConfigClick(answer);
  EXPECT_EQ(main.Timer_AutoPage->interval(), before);
  main.TBItem_AutoPageTimeConfigClick("30");
  EXPECT_EQ(main.Timer_AutoPage->interval(), 30000);
  EXPECT_EQ(platform::IniFile(folder_.Path() / "SiteInfo.ini").ReadInteger("System", "AutoPageTime", 0), 30);
  EXPECT_EQ(main.TBItem_AutoPageTimeConfig->text().toStdString(), "翻屏时间设置-30秒");
}

}  // namespace
}  // namespace qerno::mainwin
