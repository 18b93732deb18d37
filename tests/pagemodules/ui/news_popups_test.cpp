// The pop-up menus of the news page in the main window: the headline list's requests,
// favourites and properties, and the news text's full and split display, save, favourite
// and print, on the default news page.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>

#include "mainwin/pages/default_pages.h"
#include "mainwin/frm_main.h"
#include "mainwin/menus/main_menus.h"
#include "mainwin/news_state.h"
#include "mainwin/pages/page_layout_store.h"
#include "pagemodules/module_switches.h"
#include "pagemodules/news_popup_commands.h"
#include "pagemodules/ui/news_list_module.h"
#include "pagemodules/ui/news_memo_module.h"
#include "pagemodules/ui/news_popups.h"
#include "pagemodules/ui/register_page_modules.h"
#include "platform/app_paths.h"
#include "platform/registry.h"
#include "platform/atomic_file.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"

namespace qerno::pagemodules {
namespace {

// A fresh folder, registry file and main window serve one test. The tests drive menu items by
// their action names and read the results from the modules, the request queue and the files below
// folder_.
class NewsPopupsTest : public ::testing::Test {
 protected:
  // The order matters: the folder and registry file are set before a module can read its look, and
  // the module kinds are registered before LoadPages builds the pages from the installed layout. A
  // fatal assertion here skips the test body, but TearDown still runs.
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    // The modules keep their looks in the registry: this test's own.
    platform::SetRegistryFile(folder_.Path() / "registry.ini");
    channel::ResetSessionGlobals();
    channel::ResetRequestQueue();
    channel::AppClosing = false;
    mainwin::ResetNewsState();
    ModuleSwitches().FileSYSMode = true;
    RegisterPageModules();
    ASSERT_TRUE(mainwin::InstallDefaultPages(folder_.Path()).Ok);
    main_ = std::make_unique<mainwin::TfrmMain>();
    // Message texts are then collected in QuietBoxTexts, where the tests count and read them.
    main_->QuietBoxes = true;
    store_ = std::make_unique<mainwin::TFileLayoutStore>(folder_.Path());
    // The loader is built from the window's pages and from the store, so TearDown drops it ahead
    // of both.
    loader_ = std::make_unique<mainwin::TPageLoader>(main_->Pages(), *store_, mainwin::TLayoutContext{});
    ASSERT_TRUE(loader_->LoadPages().Ok);
    main_->resize(900, 500);
    main_->show();
    main_->ShowPage("新闻", false);
    // Lets the show and the layout take effect, so that the tests can rely on visibility, widths
    // and positions.
    QApplication::processEvents();
    // The first list found is kept and later ones are passed over. If a module of this kind is of
    // another class, the cast gives null and the assertion below stops the test.
    main_->Pages().ForEachModule(mainwin::kKindNewsList, [&](mainwin::TPageModule& m) {
      if (!list_) list_ = dynamic_cast<TNewsListModule*>(&m);
    });
    main_->Pages().ForEachModule(mainwin::kKindNewsMemo, [&](mainwin::TPageModule& m) {
      if (!memo_) memo_ = dynamic_cast<TNewsMemoModule*>(&m);
    });
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(memo_, nullptr);
    // The object that handles a menu is a child of that menu and is found by its type, not by a
    // name.
    dir_ = main_->ModulePopup("popmnNewsDir")->findChild<TNewsDirPopup*>();
    text_ = main_->ModulePopup("RxPopupMenu1")->findChild<TNewsTextPopup*>();
    ASSERT_NE(dir_, nullptr);
    ASSERT_NE(text_, nullptr);
  }
  // The window goes before the global news state and the queue are reset, so nothing of it is left
  // to work on cleared globals. Left to the smart pointers, it would go after this method.
  void TearDown() override {
    loader_.reset();
    main_.reset();
    store_.reset();
    mainwin::ClearLayoutModuleKinds();
    ModuleSwitches().FileSYSMode = false;
    channel::ResetRequestQueue();
    mainwin::ResetNewsState();
    mainwin::ActiveNewsList = nullptr;
    // These hooks are static members and would outlive the window; cleared, they can't carry over
    // into the next test.
    TNewsList::MainFormHeight = nullptr;
    TNewsMemo::UrlOpener = nullptr;
    TNewsMemo::OnDblClick = nullptr;
  }
  // Finds an action by its object name, not its caption, so it still works when the caption
  // changes. The menu must exist; an unknown action name gives null.
  QAction* Item(const char* menu, const char* name) {
    return main_->ModulePopup(menu)->findChild<QAction*>(name);
  }
  std::filesystem::path Favourites() const { return folder_.Path() / "收藏夹"; }

  qerno::test::TempFolder folder_;
  std::unique_ptr<mainwin::TfrmMain> main_;
  std::unique_ptr<mainwin::TFileLayoutStore> store_;
  std::unique_ptr<mainwin::TPageLoader> loader_;
  // Borrowed pointers: they are looked up inside main_ and must not be used once TearDown has
  // reset it.
  TNewsListModule* list_ = nullptr;
  TNewsMemoModule* memo_ = nullptr;
  TNewsDirPopup* dir_ = nullptr;
  TNewsTextPopup* text_ = nullptr;
};

// Triggers the items one by one and checks the single request that each puts in the queue.
TEST_F(NewsPopupsTest, DirectoryItemsAskForTheirRanges) {
  mainwin::CompanyNewsMode = 1;
  struct TCase {
    const char* item;
    int32_t subArg;
    int32_t start;
    int32_t end;
  };
  // From N185 on, the rows are segments: segment n starts at -2700 * n and ends at 2700. N190 is
  // the sixth, so it starts at -16200; N196 is the twelfth, at -32400.
  const TCase cases[] = {
      {"N302", 1, -2700, 2700},     {"N303", 1, -9000, 9000},     {"N4001", 1, -27000, 27000},
      {"N79", 1, 0, 0},             {"N185", 0, -2700, 2700},     {"N186", 0, -5400, 2700},
      {"N190", 0, -16200, 2700},    {"N195", 0, -29700, 2700},    {"N196", 0, -32400, 2700},
  };
  for (const TCase& c : cases) {
    // An empty queue makes the count of one below belong to this item alone, and the lowered flag
    // makes a raised one the work of this trigger.
    channel::ResetRequestQueue();
    channel::DropRepeatedRequest = false;
    QAction* item = Item("popmnNewsDir", c.item);
    ASSERT_NE(item, nullptr) << c.item;
    item->trigger();
    ASSERT_EQ(channel::PendingRequests.size(), 1u) << c.item;
    // A copy, so the checks don't depend on the queue. The braces in int32_t{...} refuse a
    // narrowing conversion at compile time.
    const channel::TTcpRequest r = channel::PendingRequests.front().Request;
    EXPECT_EQ(int32_t{r.Type}, channel::ccNewsMenu) << c.item;
    EXPECT_EQ(int32_t{r.Code}, 0) << c.item;
    EXPECT_EQ(int32_t{r.SubArg}, c.subArg) << c.item;
    EXPECT_EQ(int32_t{r.RangeStart}, c.start) << c.item;
    EXPECT_EQ(int32_t{r.RangeEnd}, c.end) << c.item;
    // 全部刷新 asks even when the same request went out last.
    EXPECT_EQ(channel::DropRepeatedRequest, std::string(c.item) == "N79") << c.item;
  }
  EXPECT_EQ(NewsSegmentRange(1), (TNewsRange{-2700, 2700}));
  EXPECT_EQ(NewsSegmentRange(12), (TNewsRange{-32400, 2700}));
  EXPECT_EQ(dir_->Segments.size(), 12u);
  EXPECT_EQ(dir_->Segments.back()->text(), "第十二段");
}

// 收藏夹\dir.txt lost while 000.txt is there: 添加到收藏夹 takes the next free number, the
// title stays on one line, and 收藏信息 then lists the index.
TEST_F(NewsPopupsTest, AFavouriteNeverOverwritesAnotherAndTheListShowsThem) {
  // Names the module the menu acts on, as a right click on it would.
  main_->SetPopupComponent(list_);
  Item("popmnNewsDir", "N202")->trigger();
  // With no index file yet, the list is emptied and favourites mode is entered all the same, and
  // one message tells the user why nothing is shown.
  EXPECT_TRUE(list_->Items.empty());
  EXPECT_TRUE(channel::NewsFavouritesMode);
  ASSERT_EQ(main_->QuietBoxTexts.size(), 1u);
  EXPECT_NE(main_->QuietBoxTexts[0].find("还没有收藏任何信息"), std::string::npos);

  // The first favourite makes the folder.
  memo_->SetGbkText(platform::Utf8ToGbk("第一篇全文。\r\n"));
  mainwin::CurrentNewsTitle = "第一篇";
  main_->SetPopupComponent(memo_);
  Item("RxPopupMenu1", "N167")->trigger();
  // ReadWholeFile gives an optional, so a missing file compares unequal and fails here. The text
  // already ends in a line break, and no second one is added.
  EXPECT_EQ(platform::ReadWholeFile(Favourites() / "000.txt"), platform::Utf8ToGbk("第一篇全文。\r\n"));

  // The index goes; the article stays.
  std::filesystem::remove(Favourites() / "dir.txt");
  memo_->SetGbkText(platform::Utf8ToGbk("第二篇全文。\r\n第二行"));
  mainwin::CurrentNewsTitle = "铜价\r\n上涨";
  Item("RxPopupMenu1", "N167")->trigger();
  // The free number comes from the articles on disk: counting the lines of the lost index would
  // start at 000 again and overwrite this one.
  EXPECT_EQ(platform::ReadWholeFile(Favourites() / "000.txt"), platform::Utf8ToGbk("第一篇全文。\r\n"));
  // The last line had no line break of its own and gets one when saved.
  EXPECT_EQ(platform::ReadWholeFile(Favourites() / "001.txt"), platform::Utf8ToGbk("第二篇全文。\r\n第二行\r\n"));
  // The line break inside the title became one space. The index holds just the new entry; the
  // article 000 is not listed again.
  EXPECT_EQ(platform::ReadWholeFile(Favourites() / "dir.txt"), platform::Utf8ToGbk("001   铜价 上涨\r\n"));

  // Drops the message of the first listing, so that an empty vector at the end proves the second
  // one raised none.
  main_->QuietBoxTexts.clear();
  main_->SetPopupComponent(list_);
  Item("popmnNewsDir", "N202")->trigger();
  EXPECT_EQ(list_->Items, std::vector<std::string>{"001   铜价 上涨"});
  EXPECT_TRUE(main_->QuietBoxTexts.empty());
}

// 全屏显示 hides what holds the page's headline lists and turns into 分屏显示; 分屏显示 shows
// the page "新闻" with the lists back; the next 全屏显示 hides them again. The text's double
// click runs the same item.
TEST_F(NewsPopupsTest, FullAndSplitDisplayTakeTurns) {
  memo_->SetGbkText(platform::Utf8ToGbk("沪铜夜盘收涨，主力合约报每吨七万二千元。"));
  list_->ReloadHeadlines({"021 沪铜夜盘收涨 12-13 23:00"});
  main_->SetPopupComponent(memo_);
  QAction* item = Item("RxPopupMenu1", "N144");
  ASSERT_EQ(item->text(), "全屏显示");
  // The width in split display, measured after the layout has settled; the way back must restore
  // it exactly.
  const int split = memo_->View()->width();
  ASSERT_TRUE(list_->View()->isVisible());

  item->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(list_->Visible);
  EXPECT_FALSE(list_->View()->isVisible());
  EXPECT_GT(memo_->View()->width(), split);
  EXPECT_EQ(item->text(), "分屏显示");
  // What holds the list is hidden, not the page itself, which would take the text with it.
  EXPECT_TRUE(main_->Pages().CurrentPage->Visible);
  EXPECT_TRUE(qerno::test::SaveScreenshot(*main_->centralWidget(), "news_full_display"));

  item->trigger();
  QApplication::processEvents();
  EXPECT_EQ(main_->Pages().CurrentCaption(), "新闻");
  EXPECT_TRUE(list_->Visible);
  EXPECT_TRUE(list_->View()->isVisible());
  EXPECT_EQ(memo_->View()->width(), split);
  EXPECT_EQ(item->text(), "全屏显示");

  // The click goes to the viewport because a scroll area takes its mouse events there. The lists
  // are showing at this point, so the item hides them again.
  QTest::mouseDClick(memo_->View()->viewport(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(list_->Visible);
  EXPECT_EQ(item->text(), "分屏显示");
}

TEST_F(NewsPopupsTest, PrintingFromTheMenuBarOnTheNewsPagePrintsTheNewsText) {
  memo_->SetGbkText(platform::Utf8ToGbk("沪铜夜盘收涨。"));
  mainwin::CurrentNewsTitle = "沪铜夜盘";
  const std::filesystem::path pdf = folder_.Path() / "menu.pdf";
  int dialogs = 0;
  bool accept = false;
  // Runs in place of showing the dialog. It captures accept by reference, so one hook serves both
  // the cancelled and the confirmed run.
  main_->Menus().RunDialog = [&](QDialog& dialog) {
    ++dialogs;
    auto* print = qobject_cast<QPrintDialog*>(&dialog);
    ASSERT_NE(print, nullptr);
    // Set on the dialog's own printer before the result is given, so that a confirmed run writes a
    // file and needs no real printer.
    print->printer()->setOutputFormat(QPrinter::PdfFormat);
    print->printer()->setOutputFileName(QString::fromStdString(pdf.string()));
    dialog.setResult(accept ? QDialog::Accepted : QDialog::Rejected);
  };
  QAction* print = main_->Menus().Item("N209");
  ASSERT_NE(print, nullptr);
  // Cancelled for every text: nothing printed, and no picture of the window either.
  print->trigger();
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(std::filesystem::exists(pdf));
  accept = true;
  print->trigger();
  const auto bytes = platform::ReadWholeFile(pdf);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->substr(0, 5), "%PDF-");
  // The hook refers to locals of this test, while the window lives on until TearDown.
  main_->Menus().RunDialog = nullptr;
}

TEST_F(NewsPopupsTest, SavePrintAndPropertiesWorkOnTheModuleTheMenuOpenedOn) {
  memo_->SetGbkText(platform::Utf8ToGbk("沪铜夜盘收涨。\r\n原文见网站"));
  mainwin::CurrentNewsTitle = "沪铜夜盘";
  main_->SetPopupComponent(memo_);

  // 保存: the lines, as a text file holds them.
  const std::filesystem::path saved = folder_.Path() / "out" / "新闻.txt";
  // The folder "out" does not exist yet, so this also checks that saving makes it.
  text_->AskSaveFile = [&] { return std::optional<std::string>(saved.string()); };
  Item("RxPopupMenu1", "N130")->trigger();
  EXPECT_EQ(platform::ReadWholeFile(saved), platform::Utf8ToGbk("沪铜夜盘收涨。\r\n原文见网站\r\n"));
  // A file that can't be written is said so (its folder is a file).
  ASSERT_TRUE(platform::WriteFileAtomic(folder_.Path() / "plain", "x"));
  // A path below a plain file fails for every user, whereas a write-protected folder would not
  // stop root.
  text_->AskSaveFile = [&] { return std::optional<std::string>((folder_.Path() / "plain" / "x.txt").string()); };
  Item("RxPopupMenu1", "N130")->trigger();
  // Exactly one message: the successful save before it raised none.
  ASSERT_EQ(main_->QuietBoxTexts.size(), 1u);
  EXPECT_NE(main_->QuietBoxTexts[0].find("文件无法写入"), std::string::npos);

  // 打印: to a PDF file when the dialog is confirmed.
  const std::filesystem::path pdf = folder_.Path() / "news.pdf";
  text_->RunPrintDialog = [&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    return true;
  };
  Item("RxPopupMenu1", "N149")->trigger();
  const auto bytes = platform::ReadWholeFile(pdf);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->substr(0, 5), "%PDF-");
  // Without a hook the print dialog opens; cancelled, nothing is printed.
  text_->RunPrintDialog = nullptr;
  // Removes the first print's result, so that a missing file afterwards proves the cancelled
  // dialog printed nothing.
  std::filesystem::remove(pdf);
  std::string seen;
  // The trigger below blocks while the dialog is open, so the dialog has to be closed from its own
  // event loop. The timer repeats, and a tick that finds no print dialog does nothing.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())) {
      seen = dialog->metaObject()->className();
      dialog->reject();
    }
  });
  closer.start(20);
  Item("RxPopupMenu1", "N149")->trigger();
  EXPECT_EQ(seen, "QPrintDialog");
  EXPECT_FALSE(std::filesystem::exists(pdf));

  // 属性: the dialog gets the list's look and gives it back edited.
  main_->SetPopupComponent(list_);
  info::TNewsListLook given;
  // The hook takes the present look and returns the edited one; an empty optional means cancelled.
  // Background and text get different colours, so a mix-up of the two would show.
  dir_->RunProperties = [&](const info::TNewsListLook& look) {
    given = look;
    info::TNewsListLook edited = look;
    edited.fontSize = 20;
    edited.background = 0x00FF00;
    edited.text = 0x0000FF;
    edited.fontName = "Noto Sans CJK SC";
    edited.wholePanel = true;
    return std::optional<info::TNewsListLook>(edited);
  };
  Item("popmnNewsDir", "N110")->trigger();
  // The look as handed over, before the edits: the hook changes a copy.
  EXPECT_EQ(given.fontSize, 12);
  EXPECT_EQ(list_->FontSize, 20);
  EXPECT_EQ(list_->Color, 0x00FF00u);
  EXPECT_EQ(list_->FontColor, 0x0000FFu);
  EXPECT_EQ(list_->FontName, "Noto Sans CJK SC");
  EXPECT_TRUE(list_->AlldispMode());
  // Cancelled: nothing changes.
  dir_->RunProperties = [](const info::TNewsListLook&) { return std::optional<info::TNewsListLook>(); };
  Item("popmnNewsDir", "N110")->trigger();
  EXPECT_EQ(list_->FontSize, 20);

  // The menus act on nothing when opened elsewhere.
  main_->SetPopupComponent(nullptr);
  text_->AskSaveFile = [] { return std::optional<std::string>("/dev/null/x"); };
  for (const char* name : {"N130", "N167", "N149"}) Item("RxPopupMenu1", name)->trigger();
  // No favourite was added earlier in this test, so a folder here could only come from the N167
  // just triggered.
  EXPECT_FALSE(std::filesystem::exists(Favourites()));
}

TEST_F(NewsPopupsTest, TheNewsTextMenuOnTheLoadedPage) {
  memo_->SetGbkText(platform::Utf8ToGbk("央行今日开展1000亿元逆回购操作。"));
  mainwin::NewsDirectory = {"011 大豆期货午盘收涨 12-13 11:30", "012 央行公开市场操作 12-13 11:45"};
  list_->ReloadHeadlines(mainwin::NewsDirectory);
  QApplication::processEvents();
  // geometry() is in the coordinates of the view's parent, where rect() would start at the view's
  // own corner.
  const QPoint onText = memo_->View()->geometry().center();
  ASSERT_TRUE(main_->ModuleRightClick(onText, true));
  QMenu* menu = main_->ModulePopup("RxPopupMenu1");
  QApplication::processEvents();
  // No SetPopupComponent came before in this test: the right click itself has to record the
  // module.
  EXPECT_EQ(main_->PopupComponent(), memo_);
  ASSERT_TRUE(menu->isVisible());
  std::vector<QString> captions;
  for (QAction* a : menu->actions()) captions.push_back(a->text());
  EXPECT_EQ(captions, (std::vector<QString>{"全屏显示", "后退", "保存", "添加到收藏夹", "打印"}));
  EXPECT_TRUE(qerno::test::SaveScreenshot(*menu, "popup_RxPopupMenu1"));
  // Hidden again, and the component cleared below, so that the later checks can only pass through
  // the second click.
  menu->hide();
  // A right click on the text opens this menu, not the text box's own.
  main_->SetPopupComponent(nullptr);
  QWidget* viewport = memo_->View()->viewport();
  const QPoint at = viewport->rect().center();
  // The event carries the same point twice, local to the viewport and global. sendEvent does not
  // take ownership, so it may live on the stack and be asked afterwards whether it was accepted.
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &click);
  QApplication::processEvents();
  EXPECT_TRUE(click.isAccepted());
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(main_->PopupComponent(), memo_);
  menu->hide();

  ASSERT_TRUE(main_->ModuleRightClick(list_->View()->geometry().center(), true));
  QMenu* listMenu = main_->ModulePopup("popmnNewsDir");
  QApplication::processEvents();
  EXPECT_EQ(main_->PopupComponent(), list_);
  EXPECT_TRUE(qerno::test::SaveScreenshot(*listMenu, "popup_popmnNewsDir"));
  listMenu->hide();
  ASSERT_NE(main_->ModulePopup("PopMnStats")->findChild<QAction*>("N199"), nullptr);
}

}  // namespace
}  // namespace qerno::pagemodules
