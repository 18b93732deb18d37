#pragma once
// The program against the simulated site in a temporary program folder: the site started
// on loopback, "SiteInfo.ini" pointing at it, the program started and logged in on demand,
// and everything the program set globally put back after.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QMenu>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "charts/chart_title.h"
#include "mainwin/current_instrument.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/pages/default_pages.h"
#include "mainwin/frm_main.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/startup.h"
#include "peers/site19.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "quotechannel/login/login_exchange.h"
#include "quotechannel/login/site_list_update.h"
#include "quotechannel/protocol/reply_sink.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/volume_day.h"
#include "quotechannel/ui/frm_comm.h"
#include "quotechannel/ui/message_boxes.h"
#include "quotetable/ui/prices_grid_module.h"
#include "peers/site20.h"
#include "service20/ui/frm_login2.h"
#include "service20/ui/proto20_client.h"
#include "support/open_boxes.h"
#include "support/screenshot.h"
#include "support/silent_speech.h"
#include "support/temp_folder.h"

namespace qerno::test {}
namespace qerno::mainwin::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;

inline constexpr char kSite[] = "模拟站点";

// A page of the user's own beside the default set: one K-line chart of day bars that asks
// for data (of the site's first instrument: slot 0 is none), and the instrument and period
// the page keeps in "SelfPageInfo.ini".
inline constexpr char kUserPage[] = "我的页面";
inline constexpr int32_t kUserPageCode = 5;

inline void AddUserPage(const std::filesystem::path& folder) {
  ASSERT_TRUE(InstallDefaultPages(folder).Ok);
  platform::IniFile(folder / "模块" / "模块.ini").WriteInteger("模块", kUserPage, 10);
  const auto layout = folder / "模块" / kUserPage / "1024X768";
  std::filesystem::create_directories(layout);
  platform::IniFile chart(layout / "0.ini");
  for (const auto& [key, value] : std::vector<std::pair<const char*, int>>{
           {"left", 0}, {"TOP", 0}, {"height", 0}, {"width", 0}, {"Align", 5}, {"Visible", 1},
           {"MarketID", 1}, {"MainPic", 1}, {"DispType", 3}, {"PeriodType", 0}, {"NumbHoriz", 1}}) {
    chart.WriteInteger("0", key, value);
  }
  chart.WriteString("0", "ZBNAME", "K线");
  platform::IniFile self(folder / "SelfPageInfo.ini");
  self.WriteInteger(kUserPage, "Codeindex", kUserPageCode);
  self.WriteInteger(kUserPage, "KLinePeriodType", 4);
  self.WriteInteger(kUserPage, "KLinePeriodDay", 1);
}

// The item of the page menu, or of its special pages, that shows a page (captions are
// "." + position + " " + name).
inline QAction* PageItem(TfrmMain& main, const std::string& page) {
  for (QMenu* menu : {main.mnPage, main.TBSubmenuItem_SpecialPage}) {
    for (QAction* action : menu->actions()) {
      if (action->text().endsWith(QString::fromStdString(" " + page))) return action;
    }
  }
  return nullptr;
}

// The chart of the page shown that draws the main picture (the K-line page's price chart).
inline TChartModule* ShownMainChart(TfrmMain& main) {
  TChartModule* chart = nullptr;
  if (!main.Pages().CurrentPage) return nullptr;
  ForEachVisibleModule(*main.Pages().CurrentPage, [&](TPageModule& m) {
    auto* c = dynamic_cast<TChartModule*>(&m);
    if (!chart && c && c->Graph.MainPic) chart = c;
  });
  return chart;
}

// The chart's title as the user reads it.
inline std::string ChartTitleText(TChartModule& chart) {
  std::string text;
  for (const auto& segment : charts::ChartTitle(chart.Graph, 0xFFFFFF)) text += segment.Text;
  return text;
}

// A right click on the chart, as a user gives it, opens the chart's menu (popmnGraph, its
// items brought up to date); false when no point of the page's upper part reaches it.
inline bool OpenChartMenu(TfrmMain& main, TChartModule& chart) {
  QApplication::processEvents();
  const QRect area = main.PageHostWidget()->rect();
  for (int x = area.left() + 20; x < area.right(); x += 40) {
    const QPoint at(x, area.top() + area.height() / 4);
    if (main.PopupModuleAt(at) == &chart && main.ModuleRightClick(at, false)) {
      emit main.popmnGraph->aboutToShow();
      return true;
    }
  }
  return false;
}

class ProgramFixture : public ::testing::Test {
 protected:
  // The site's clock stands at a Monday after the close: its market's day is whole and the
  // same whatever the hour of the machine's clock.
  virtual peers::Site19Options SiteOptions() const {
    peers::Site19Options options;
    options.ServerTime = peers::DateTimeFromParts(2026, 12, 14, 15, 30, 0);
    return options;
  }
  void SetUp() override {
    quotetable::RegisterQuoteTableModules();
    channel::ResetSessionGlobals();
    // A program starts with no quote and no day its totals count: the last test's program,
    // left days later, would otherwise key the new one's first bar with its own day.
    channel::QuoteTable.fill(channel::TQuoteRecord{});
    channel::ResetQuoteVolumeDays();
    channel::StoredServerInfo = {};
    channel::FirstLoginTime.clear();
    channel::AppClosing = false;
    channel::MainWindowShown = false;
    channel::SiteListAutoUpdated = false;
    platform::SetRegistryFile(folder_.Path() / "registry.ini");
    site_ = std::make_unique<peers::SimulatedSite19>(SiteOptions());
    std::string error;
    ASSERT_TRUE(site_->Start(&error)) << error;

    platform::SetExeFolder(folder_.Path());
    platform::IniFile ini(platform::AppPath("SiteInfo.ini"));
    ini.WriteString(kSite, "IP", "127.0.0.1");
    ini.WriteInteger(kSite, "UDP", site_->UdpPort());
    ini.WriteInteger(kSite, "Tcp", site_->TcpPort());
    ini.WriteString(kSite, "UserName", "12345");
    ini.WriteString("System", "LastVisitName", kSite);
    ini.WriteBool("System", "FileSYSMode", true);
  }
  void TearDown() override {
    program_.reset();
    RegisterProto20Factory(nullptr);
    ClearLayoutModuleKinds();
    site_->Stop();
    channel::SetReplySink(nullptr);
    channel::DropPendingRequests();
    channel::ResetSessionGlobals();
    channel::StoredServerInfo = {};
    channel::AppClosing = false;
  }

  TStartOptions Options() {
    TStartOptions options;
    options.ProgramFolder = folder_.Path();
    options.ScreenSize = QSize(1280, 1024);
    options.Boxes = &boxes_;
    options.SingleInstance = false;
    options.AutoRunPauseMs = 0;
    options.LoginOptions.udpLocalPort = 0;
    options.LoginOptions.waitLimits = {1500, 500, 50};
    options.LoginOptions.speechEngine = [] { return std::make_unique<qerno::test::SilentSpeech>(); };
    return options;
  }

  TProgram& Start(TProgram::TStart expected = TProgram::TStart::kRunning) {
    program_ = std::make_unique<TProgram>(Options());
    EXPECT_EQ(program_->Start(), expected);
    return *program_;
  }

  // Starts the program against a 2.0 service written into the program folder; the user
  // presses OK in the service's login window as soon as it is up (saved as a screenshot
  // under `screenshot` when one is named).
  void StartPressingTheServiceLogin(const char* screenshot = nullptr) {
    bool pressed = false;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* login = dynamic_cast<service::Tfrm_login2*>(window);
        if (login == nullptr || !login->isVisible() || pressed) continue;
        pressed = true;
        if (screenshot) qerno::test::SaveScreenshot(*login, screenshot);
        login->findChild<QPushButton*>("Button1")->click();
      }
    });
    press.start(20);
    program_ = std::make_unique<TProgram>(Options());
    ASSERT_EQ(program_->Start(), TProgram::TStart::kRunning);
    press.stop();
    ASSERT_TRUE(pressed);
  }

  // The program folder set to protocol 2.0 on the simulated service, started now (its
  // clock and zone set before): its reference files and its site (user trader), and the
  // program's own client.
  void UseService(peers::SimulatedSite20& service) {
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(service.WriteProgramFolder(folder_.Path(), "trader", "pw-2"));
    platform::IniFile(platform::AppPath("SiteInfo.ini")).WriteBool("System", "Run20ServerCAP", true);
    RegisterProto20Factory([](const std::filesystem::path& folder) {
      return std::make_unique<service::TProto20Client>(folder);
    });
  }

  bool LogIn(TProgram& program) {
    channel::TfrmComm& login = *program.Login();
    login.Model().SetAccount("12345");
    login.Model().SetPassword("secret");
    return login.Model().Button1Click();
  }

  qerno::test::TempFolder folder_;
  std::unique_ptr<peers::SimulatedSite19> site_;
  // Every box is recorded; a test may keep one on screen, running events as a real box does.
  qerno::test::OpenMessageBoxes boxes_;
  std::unique_ptr<TProgram> program_;
};

}  // namespace qerno::mainwin::test
