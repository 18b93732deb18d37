// The quote table as a page module: its stored keys, the page commands it takes, what it
// asks of the main window, and its registration with the page loader.
#include "quotetable/ui/prices_grid_module.h"

#include <gtest/gtest.h>

#include <cstring>

#include "mainwin/main_command_codes.h"
#include "platform/app_paths.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/quote_fields.h"
#include "support/temp_folder.h"

namespace qerno::quotetable {
namespace {

class TRecordingTarget : public mainwin::TMainCommandTarget {
 public:
  void SendMainCommand(int command, int64_t lParam) override { commands.emplace_back(command, lParam); }
  void ShowError(const std::string& text, const std::string& caption) override { errors.push_back(caption + ":" + text); }
  std::vector<std::pair<int, int64_t>> commands;
  std::vector<std::string> errors;
};

class PricesGridModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetTitles();
    channel::CodeCount = 30;
    for (int32_t c = 0; c < 30; ++c) std::snprintf(channel::CodeTable[static_cast<size_t>(c)].Name, 8, "N%02d", c);
    pages_.SetMainCommandTarget(&target_);
    page_ = &pages_.AddPage("实时报价");
    panel_ = &page_->AddPanel();
  }
  void TearDown() override {
    for (int32_t c = 0; c < 30; ++c) channel::CodeTable[static_cast<size_t>(c)] = {};
    channel::CodeCount = 0;
    mainwin::ClearLayoutModuleKinds();
  }
  void WriteList(const std::string& name, int32_t rows) {
    TQuoteTableLayout layout = EmptyLayout();
    layout.ColumnOfField[0] = 1;
    layout.ColumnOfField[20] = 2;
    for (int32_t c = 0; c < rows; ++c) layout.RowOfCode[c] = c + 1;
    ASSERT_TRUE(SaveLayoutFile(name, layout));
  }
  TPricesGridModule& Module(const std::string& list = "Config.dat") {
    auto& module = panel_->Add(std::make_unique<TPricesGridModule>(pages_));
    module.Layout.PageKey = "实时报价\\1024X768\\400";
    module.Layout.Settings.SetInteger("Gridtype", 4);
    module.Layout.Settings.SetString("Titlename", list);
    module.Layout.Settings.SetInteger("NetLineColor", 0x123456);
    module.Layout.Settings.SetInteger("GridLineType", 2);
    module.Layout.Settings.SetInteger("FontSize", 12);
    module.Layout.Settings.SetBool("MixDisp", true);
    module.Grid().SetClientSize(400, 10 * 19);
    module.LayoutApplied();
    return module;
  }

  qerno::test::TempFolder folder_;
  mainwin::TPageSystem pages_;
  TRecordingTarget target_;
  mainwin::TMyPanel* page_ = nullptr;
  mainwin::TMyPanel* panel_ = nullptr;
};

TEST_F(PricesGridModuleTest, StoredKeysSetUpTheTable) {
  WriteList("a.Sel", 5);
  TPricesGridModule& module = Module("a.Sel");
  TPricesGrid& grid = module.Grid();
  EXPECT_EQ(grid.Mode, kQuoteListMode);
  EXPECT_EQ(grid.LayoutFile, "a.Sel");
  EXPECT_EQ(grid.RowCount(), 6);
  EXPECT_EQ(grid.NetLineColor, 0x123456u);
  EXPECT_EQ(grid.GridLineType, 2);
  EXPECT_TRUE(grid.Options() & goHorzLine);
  EXPECT_FALSE(grid.Options() & goVertLine);
  EXPECT_EQ(grid.Font.Size, 12);
  EXPECT_TRUE(grid.MixDisp);
  EXPECT_EQ(grid.ModuleKey, "实时报价\\1024X768\\400");
  EXPECT_EQ(module.RowCodesOnScreen(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST_F(PricesGridModuleTest, PageCommandsReachTheTable) {
  WriteList("Config.dat", 20);
  WriteList("1.甲.Sel", 3);
  WriteList("2.乙.Sel", 4);
  WriteList("商品排名.Sel", 7);
  TPricesGridModule& module = Module();
  TPricesGrid& grid = module.Grid();
  ASSERT_EQ(grid.RowCount(), 21);

  // Block tabs name their lists in name order; numbers from 3000 on are the ranking.
  TQuoteUpdateItem item{};
  item.CodeIndex = 1;
  module.PageCommand(mainwin::pcLoadBlock, item);
  EXPECT_EQ(grid.LayoutFile, "2.乙.Sel");
  EXPECT_EQ(grid.RowCount(), 5);
  item.CodeIndex = 3000;
  module.PageCommand(mainwin::pcLoadBlock, item);
  EXPECT_EQ(grid.LayoutFile, "商品排名.Sel");
  EXPECT_EQ(grid.RowCount(), 8);

  // Scrolling asks the main window to have the page subscribe; the request subscribes.
  target_.commands.clear();
  grid.SetTopRow(2);
  ASSERT_FALSE(target_.commands.empty());
  EXPECT_EQ(target_.commands.back().first, mainwin::mcRequestData);
  module.PageCommand(mainwin::pcRequestData, {});
  EXPECT_EQ(grid.Slots[0], 1);

  // A zoom step on the active panel takes the current row again.
  grid.SetRow(5);
  grid.SetTopRow(6);
  pages_.ActivePanel = panel_;
  module.PageCommand(mainwin::pcZoomIn, {});
  EXPECT_EQ(grid.TopRow(), 5);

  // The answer to WM_GETMODULECODE.
  item.CodeIndex = 4;
  module.PageCommand(mainwin::pcCodeChange, item);
  EXPECT_EQ(module.ModuleCode(), 4);
}

// The day-bar and tick lists of the 报表 page ask for the instrument they change to; a
// list of the messages the table sends reaches the main window's boxes.
TEST_F(PricesGridModuleTest, TheReportListsAskForTheInstrumentTheyAreGivenAndTheirMessagesAreShown) {
  TPricesGridModule& module = Module();
  TPricesGrid& grid = module.Grid();
  struct Case {
    int mode, type, account;
  } cases[] = {{0, channel::ccDayBars, 0}, {2, 15, 8888}};
  for (const Case& c : cases) {
    channel::DropPendingRequests();
    TQuoteUpdateItem item{};
    item.CodeIndex = 7;
    item.FieldId = static_cast<uint16_t>(c.mode);
    module.PageCommand(mainwin::pcGridMode, item);
    ASSERT_EQ(grid.Mode, c.mode);
    ASSERT_EQ(channel::PendingRequests.size(), 1u) << c.mode;
    const channel::TTcpRequest& r = channel::PendingRequests.front().Request;
    EXPECT_EQ(r.Type, c.type);
    EXPECT_EQ(r.Code, 7);
    EXPECT_EQ(r.Account, c.account);
  }
  channel::DropPendingRequests();
  // An instrument beyond the code table asks for nothing.
  grid.Mode = 0;
  grid.ShowCode(29 + 100);
  EXPECT_TRUE(channel::PendingRequests.empty());

  module.MessageBox("列表文件格式不正确", "错误");
  EXPECT_EQ(target_.errors, std::vector<std::string>{"错误:列表文件格式不正确"});
}

// Enter or a double click on a row: a table of its own on a page opens the intraday page;
// a mixed list, or one inside a panel of the page, shows the instrument on its page.
TEST_F(PricesGridModuleTest, OpeningARowShowsTheInstrumentOnTheIntradayPageOrOnItsOwnPage) {
  std::vector<std::pair<int32_t, bool>> opened;
  pages_.OpenInstrument = [&](int32_t code, bool showIntraday) { opened.emplace_back(code, showIntraday); };
  auto& own = page_->Add(std::make_unique<TPricesGridModule>(pages_));
  own.OpenInstrument(5);
  auto& mixed = page_->Add(std::make_unique<TPricesGridModule>(pages_));
  mixed.Grid().MixDisp = true;
  mixed.OpenInstrument(6);
  TPricesGridModule& inner = Module();  // in a panel of the page
  inner.OpenInstrument(7);
  EXPECT_EQ(opened, (std::vector<std::pair<int32_t, bool>>{{5, true}, {6, false}, {7, false}}));
  EXPECT_EQ(channel::CurrentCodeIndex, 7);
}

TEST_F(PricesGridModuleTest, APressActivatesTheFirstFocusablePanelButNotOnTheSystemPage) {
  WriteList("Config.dat", 5);
  panel_->Canfocusd = false;
  page_->Canfocusd = true;
  TPricesGridModule& module = Module();
  auto& tabs = panel_->AddPlaceholder(mainwin::kKindTabSet);
  module.SetHideSelect(true);
  EXPECT_FALSE(tabs.Visible);
  module.Grid().GridMouseDownAt(TMouseButton::mbLeft, 0, 5, 40);
  EXPECT_EQ(pages_.ActivePanel, page_);
  EXPECT_EQ(channel::CurrentCodeIndex, module.Grid().CodeOfRow(module.Grid().Row()));

  mainwin::TMyPanel& system = pages_.AddPage("系统页面");
  auto& other = system.Add(std::make_unique<TPricesGridModule>(pages_));
  other.Grid().Mode = kQuoteListMode;
  pages_.ActivePanel = nullptr;
  channel::CurrentCodeIndex = 7;
  other.Grid().GridMouseDownAt(TMouseButton::mbLeft, 0, 5, 40);
  EXPECT_EQ(pages_.ActivePanel, nullptr);
  EXPECT_EQ(channel::CurrentCodeIndex, 7);
}

TEST_F(PricesGridModuleTest, ThePageLoaderBuildsQuoteTablesOnceRegistered) {
  EXPECT_EQ(dynamic_cast<TPricesGridModule*>(mainwin::CreateLayoutModule(mainwin::kKindPricesGrid, pages_).get()),
            nullptr);
  RegisterQuoteTableModules();
  EXPECT_NE(dynamic_cast<TPricesGridModule*>(mainwin::CreateLayoutModule(mainwin::kKindPricesGrid, pages_).get()),
            nullptr);
  EXPECT_EQ(dynamic_cast<TPricesGridModule*>(mainwin::CreateLayoutModule(mainwin::kKindEasyGraph, pages_).get()),
            nullptr);
}

}  // namespace
}  // namespace qerno::quotetable
