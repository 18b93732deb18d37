// The base of the small page modules: which instruments it takes, how page command 10 and
// drops reach it, and where its instrument is stored when it goes.
#include "pagemodules/base_graph.h"

#include <gtest/gtest.h>

#include "mainwin/current_instrument.h"
#include "pagemodules/accept_list_graph.h"
#include "pagemodules/label_graph.h"
#include "pagemodules/prices_stats.h"
#include "pagemodules/module_switches.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/subscriptions.h"
#include "support/temp_folder.h"

namespace qerno::pagemodules {
namespace {

class BaseGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    platform::SetRegistryFile(folder_.Path() / "registry.ini");
    ModuleSwitches() = {};
  }
  void TearDown() override { ModuleSwitches() = {}; }

  qerno::test::TempFolder folder_;
  mainwin::TPageSystem pages_;
};

TEST_F(BaseGraphTest, TakesCodesOfTheTablesAndNoneForAnythingElse) {
  // Slot 10000 is a slot of every table; what lies outside them shows no instrument rather
  // than instrument 0 in its place.
  const struct {
    int64_t given;
    int32_t kept;
  } cases[] = {{0, 0}, {11, 11}, {9999, 9999}, {10000, 10000}, {10001, kNoCode}, {-5, kNoCode}, {65535, kNoCode}};
  for (const auto& c : cases) {
    TBaseGraph module(mainwin::kKindSimpleLabel, &pages_);
    module.SetCodeIndex(c.given);
    EXPECT_EQ(module.CodeIndex(), c.kept) << c.given;
    EXPECT_EQ(module.ModuleCode(), c.kept) << c.given;
    EXPECT_EQ(module.Layout.Settings.ReadInteger("MarketID", -99), c.kept) << c.given;
    EXPECT_EQ(module.HasCode(), c.kept != kNoCode);
  }
}

TEST_F(BaseGraphTest, PageCommandTenDropsAndTheMainWindowChangeTheInstrument) {
  auto& page = pages_.AddPage("当日走势");
  auto& module = page.Add(std::make_unique<TBaseGraph>(mainwin::kKindLabelGraph, &pages_));
  const uint64_t before = module.RepaintCount();
  pages_.BroadcastPageCommand(&page, mainwin::pcCodeChange, TQuoteUpdateItem{0, 42, 0, 0});
  EXPECT_EQ(module.CodeIndex(), 42);
  EXPECT_GT(module.RepaintCount(), before);
  // A page shown with no instrument in focus sends -1 as 65535: the module keeps its own.
  pages_.BroadcastPageCommand(&page, mainwin::pcCodeChange, TQuoteUpdateItem{0, 65535, 0, 0});
  EXPECT_EQ(module.CodeIndex(), 42);

  TBaseGraph other(mainwin::kKindAcceptList, &pages_);
  other.SetCodeIndex(7);
  module.DragDropCode(other);
  EXPECT_EQ(module.CodeIndex(), 7);

  // The main window's request for the page's codes subscribes the module's.
  channel::SessionId = 1;
  channel::SubscribedCodes.clear();
  pages_.BroadcastPageCommand(&page, mainwin::pcRequestData, {});
  EXPECT_TRUE(channel::IsSubscribed(7));
  channel::SessionId = 0;
  channel::SubscribedCodes.clear();

  mainwin::TLayoutInstrumentModules modules;
  modules.SetModuleCode(module, 10000);
  EXPECT_EQ(module.CodeIndex(), 10000);
  EXPECT_EQ(modules.ModuleCode(module), 10000);
}

TEST_F(BaseGraphTest, LayoutGivesTheInstrumentAndTheKey) {
  TBaseGraph module(mainwin::kKindPricesStats, &pages_);
  module.Layout.PageKey = "交易统计\\1024X768\\1100";
  module.LayoutApplied();
  EXPECT_EQ(module.CodeIndex(), 16);  // the statistics' own default
  EXPECT_EQ(module.ModuleKey, "交易统计\\1024X768\\1100");
  module.ModuleKey.clear();
}

// A page built while logged in (page editing, an imported page) gives its modules the
// instruments of its layout: none of them asks the site for one (trades, statistics, a
// board's quotes) before the page is shown and sets the instrument in focus, which each
// then asks for.
TEST_F(BaseGraphTest, ModulesOfALayoutAskForNothingUntilThePageSetsTheirInstrument) {
  channel::ResetSessionGlobals();
  channel::DropPendingRequests();
  channel::SubscribedCodes.clear();
  channel::SessionId = 1;
  channel::NewMode = true;
  auto& page = pages_.AddPage("当日走势");
  auto& list = page.Add(std::make_unique<TAcceptListGraph>(&pages_));
  auto& stats = page.Add(std::make_unique<TPricesStats>(&pages_));
  auto& board = page.Add(std::make_unique<TLabelGraph>(&pages_));
  for (TBaseGraph* module : {static_cast<TBaseGraph*>(&list), static_cast<TBaseGraph*>(&stats),
                             static_cast<TBaseGraph*>(&board)}) {
    module->LayoutApplied();
  }
  EXPECT_EQ(list.CodeIndex(), 11);
  EXPECT_EQ(stats.CodeIndex(), 16);
  EXPECT_TRUE(channel::PendingRequests.empty());
  EXPECT_FALSE(channel::IsSubscribed(11));

  pages_.BroadcastPageCommand(&page, mainwin::pcCodeChange, TQuoteUpdateItem{0, 3, 0, 0});
  // The list's ticks and the statistics of instrument 3; the board's subscription (the code
  // list a site of this mode takes as request 52) holds 3.
  std::vector<std::pair<int, int32_t>> asked;
  for (const auto& pending : channel::PendingRequests) {
    if (pending.Request.Type != 52) asked.emplace_back(pending.Request.Type, pending.Request.Code);
  }
  EXPECT_EQ(asked, (std::vector<std::pair<int, int32_t>>{{14, 3}, {60, 3}}));
  EXPECT_TRUE(channel::IsSubscribed(3));
  EXPECT_FALSE(channel::IsSubscribed(11));
  channel::DropPendingRequests();
  channel::SubscribedCodes.clear();
  channel::ResetSessionGlobals();
}

TEST_F(BaseGraphTest, StoresItsInstrumentInItsModuleFileWhenItGoes) {
  ModuleSwitches().FileSYSMode = true;
  const auto file = folder_.Path() / "模块" / "当日走势" / "1024X768" / "700" / "100.ini";
  std::filesystem::create_directories(file.parent_path());
  platform::IniFile(file).WriteInteger("100", "MarketID", 11);
  {
    TBaseGraph module(mainwin::kKindLabelGraph, &pages_);
    module.Layout.PageKey = "当日走势\\1024X768\\700\\100";
    module.LayoutApplied();
    EXPECT_EQ(module.CodeIndex(), 11);
    module.SetCodeIndex(25);
  }
  EXPECT_EQ(platform::IniFile(file).ReadInteger("100", "MarketID", -1), 25);

  // A page deleted meanwhile is not brought back by one value, and a key that would
  // leave "模块" writes nothing anywhere.
  for (const char* key : {"已删除\\1024X768\\100", "..\\..\\x", "a\\\\b", ""}) {
    TBaseGraph module(mainwin::kKindLabelGraph, &pages_);
    module.ModuleKey = key;
    module.SetCodeIndex(3);
    EXPECT_FALSE(module.SaveMarketID()) << key;
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "模块" / "已删除"));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path().parent_path().parent_path() / "x.ini"));
}

TEST_F(BaseGraphTest, StoresItsInstrumentInTheRegistryOutsideFileMode) {
  {
    TBaseGraph module(mainwin::kKindAcceptList, &pages_);
    module.ModuleKey = "当日走势\\1024*768\\700\\500";
    module.FileSYSMode = false;
    module.SetCodeIndex(10000);
  }
  EXPECT_EQ(ReadModuleInteger("当日走势\\1024*768\\700\\500", false, "MarketID", -1), 10000);
  // A module left without an instrument keeps the last one stored.
  {
    TBaseGraph module(mainwin::kKindAcceptList, &pages_);
    module.ModuleKey = "当日走势\\1024*768\\700\\500";
    module.FileSYSMode = false;
    module.SetCodeIndex(-1);
  }
  EXPECT_EQ(ReadModuleInteger("当日走势\\1024*768\\700\\500", false, "MarketID", -1), 10000);
}

}  // namespace
}  // namespace qerno::pagemodules
