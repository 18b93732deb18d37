// The whole program against the simulated site with every module kind of the program
// registered: each page of the default set opens with real modules only, and live
// batches reach the label board and tick list of the intraday page.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "program_fixture.h"
#include "mainwin/frm_main.h"
#include "mainwin/pages/module_widget.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/startup.h"
#include "pagemodules/accept_list_graph.h"
#include "pagemodules/label_graph.h"
#include "pagemodules/ui/register_page_modules.h"
#include "peers/site19.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "quotechannel/login/login_exchange.h"
#include "quotechannel/protocol/reply_sink.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/ui/frm_comm.h"
#include "quotechannel/ui/message_boxes.h"
#include "quotetable/ui/depth_market_view.h"
#include "quotetable/ui/prices_grid_module.h"
#include "support/screenshot.h"
#include "support/silent_speech.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
#include "quotechannel/store/cell_format.h"

namespace qerno::mainwin {
namespace {

using test::kSite;

// Every module below a panel (nested panels entered, not listed).
void CollectModules(TMyPanel& panel, std::vector<TPageModule*>& out) {
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    TPageModule& child = panel.Child(i);
    if (auto* nested = dynamic_cast<TMyPanel*>(&child)) {
      CollectModules(*nested, out);
    } else {
      out.push_back(&child);
    }
  }
}

// A module is a placeholder while no library made a module of its own for its kind.
bool IsPlaceholder(const TPageModule& module) {
  return typeid(module) == typeid(TLayoutModule) || typeid(module) == typeid(TPlaceholderModule);
}

class PageModulesProgramTest : public test::ProgramFixture {
 protected:
  void SetUp() override {
    test::ProgramFixture::SetUp();
    pagemodules::RegisterPageModules();
    WriteBoardLayout();
  }

  // A futures board of two columns with a separator, so the screenshot shows its cells.
  void WriteBoardLayout() {
    pagemodules::TLabelPlaces places;
    places.fill({-1, -1});
    const int fields[] = {20, 26, 27, 1, 3, 4, 2, 21, 5, 6, 7, 8, 17, 19, 29, 25};
    for (size_t i = 0; i < std::size(fields); ++i) {
      places[static_cast<size_t>(fields[i])] = {i % 2 ? pagemodules::kRightColumnX : pagemodules::kLeftColumnX,
                                                static_cast<int32_t>(i / 2) * 20 + 38};
    }
    std::string bytes(pagemodules::kLabelCfgBytes, '\0');
    std::memcpy(bytes.data(), places.data(), bytes.size());
    folder_.Write("futures/labelcfg.dat", bytes);
    const int32_t lines[6] = {96, 176, 0, 0, 0, -1};
    folder_.Write("futures/LabelLine.dat", std::string(reinterpret_cast<const char*>(lines), sizeof lines));
  }

};

TEST_F(PageModulesProgramTest, EveryDefaultPageOpensWithRealModulesAndLiveItemsReachTheIntradayPage) {
  program_ = std::make_unique<TProgram>(Options());
  ASSERT_EQ(program_->Start(), TProgram::TStart::kRunning);
  TfrmMain& main = *program_->Main();
  channel::TfrmComm& login = *program_->Login();
  login.Model().SetAccount("12345");
  login.Model().SetPassword("secret");
  ASSERT_TRUE(login.Model().Button1Click()) << login.Model().StatusText();
  main.resize(1280, 900);

  const std::vector<std::string> pages =
      platform::IniFile(folder_.Path() / "模块" / "模块.ini").ReadSection(kPageListSection);
  ASSERT_GE(pages.size(), 9u);
  for (const std::string& name : pages) {
    if (name == kSystemPageName) continue;
    main.ShowPage(name, false);
    QApplication::processEvents();
    ASSERT_EQ(main.Pages().CurrentCaption(), name);
    std::vector<TPageModule*> modules;
    CollectModules(*main.Pages().CurrentPage, modules);
    for (TPageModule* module : modules) {
      EXPECT_FALSE(IsPlaceholder(*module)) << name << ": " << module->ClassName();
      // A real module brings its widget, placed on the page shown.
      if (auto* own = dynamic_cast<TModuleWidget*>(module); own && module->Visible) {
        QWidget* widget = own->ModuleWidget(nullptr);
        EXPECT_TRUE(widget->isVisible()) << name << ": " << module->ClassName();
        EXPECT_FALSE(widget->geometry().isEmpty()) << name << ": " << module->ClassName();
      }
    }
  }
  // The system panel shown beside every page.
  std::vector<TPageModule*> everything;
  CollectModules(main.Pages().Form(), everything);
  for (TPageModule* module : everything) EXPECT_FALSE(IsPlaceholder(*module)) << module->ClassName();

  // The intraday page: its board and tick list follow the instrument in focus and take
  // the live items of that instrument only.
  main.ShowPage("当日走势", false);
  std::vector<TPageModule*> intraday;
  CollectModules(*main.Pages().CurrentPage, intraday);
  pagemodules::TLabelGraph* board = nullptr;
  pagemodules::TAcceptListGraph* ticks = nullptr;
  for (TPageModule* module : intraday) {
    if (!board) board = dynamic_cast<pagemodules::TLabelGraph*>(module);
    if (!ticks) ticks = dynamic_cast<pagemodules::TAcceptListGraph*>(module);
  }
  ASSERT_NE(board, nullptr);
  ASSERT_NE(ticks, nullptr);
  const int32_t code = board->CodeIndex();
  ASSERT_TRUE(channel::IsValidCodeIndex(code));
  ASSERT_EQ(ticks->CodeIndex(), code);
  ASSERT_TRUE(qerno::test::WaitEvents([&] { return channel::QuoteTable[static_cast<size_t>(code)].Last != 0; }, 15000));
  const channel::TQuoteRecord& q = channel::QuoteTable[static_cast<size_t>(code)];
  const uint16_t minute = 600;
  const uint16_t c = static_cast<uint16_t>(code);
  const uint16_t other = static_cast<uint16_t>(code == 3 ? 4 : 3);
  // The list asked the site for the instrument's last ticks when it took it; that reply
  // replaces its rows, so they are counted once no request waits or runs.
  ASSERT_TRUE(qerno::test::WaitEvents(
      [] { return channel::PendingRequests.empty() && channel::RunningRequestThreadCount() == 0; }, 15000));
  QApplication::processEvents();
  const std::deque<pagemodules::TAcceptListRecord> rowsBefore = ticks->Rows;
  ASSERT_TRUE(site_->PushBatch({{minute, c, 20, q.Last + 5},
                                {minute, c, 17, q.Volume + 6},
                                {minute, c, 19, q.OpenInterest + 2},
                                {minute, other, 17, channel::QuoteTable[other].Volume + 50}}));
  const auto changed = [&] {
    if (ticks->Rows.size() != rowsBefore.size()) return true;
    if (rowsBefore.empty()) return false;
    const auto& last = ticks->Rows.back();
    return last.Time != rowsBefore.back().Time || last.Volume != rowsBefore.back().Volume ||
           last.Price != rowsBefore.back().Price;
  };
  ASSERT_TRUE(qerno::test::WaitEvents(changed, 15000));
  EXPECT_EQ(ticks->Rows.back().Time, channel::TradeMinuteToText(minute));
  // One row, of its own instrument's trade: the other instrument's item adds none.
  EXPECT_EQ(ticks->Rows.back().Volume, "6");
  EXPECT_EQ(ticks->Rows.size(), std::min(rowsBefore.size() + 1, static_cast<size_t>(ticks->MaxRows())));
  if (!rowsBefore.empty() && ticks->Rows.size() >= 2) {
    EXPECT_EQ(ticks->Rows[ticks->Rows.size() - 2].Time, rowsBefore.back().Time);
    EXPECT_EQ(ticks->Rows[ticks->Rows.size() - 2].Volume, rowsBefore.back().Volume);
  }
  EXPECT_EQ(board->Cell(channel::kFieldLast).Text, channel::PriceToText(q.Last, code));
  QApplication::processEvents();
  ASSERT_TRUE(qerno::test::SaveScreenshot(main, "page_intraday_modules"));

  // A double click on the board opens the depth window of its instrument, and its live
  // items refresh it.
  channel::DepthService = true;  // as a site that announces its depth levels sets it at login
  QWidget* boardView = dynamic_cast<TModuleWidget*>(static_cast<TPageModule*>(board))->ModuleWidget(nullptr);
  QTest::mouseDClick(boardView, Qt::LeftButton, {}, QPoint(20, 60));
  auto* depth = main.findChild<quotetable::TForm_DepthMarket*>();
  ASSERT_NE(depth, nullptr);
  EXPECT_TRUE(depth->isVisible());
  EXPECT_EQ(depth->Model().ShownCode(), code);
  const auto before = depth->Model().Cells();
  ASSERT_TRUE(site_->PushBatch({{minute, c, 20, q.Last + 9}}));
  EXPECT_TRUE(qerno::test::WaitEvents([&] { return depth->Model().Cells() != before; }, 15000));
  depth->close();

  boxes_.answer = true;
  EXPECT_TRUE(program_->CloseMainWindow());
  program_->FormDestroy();
}

}  // namespace
}  // namespace qerno::mainwin
