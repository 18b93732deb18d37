// The trading window as a whole: its settings file, the left menu and the page refresh,
// the network settings box, the order-state selection and the ticket modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "entrust_fixture.h"
#include "platform/ini_file.h"
#include "trading/entrust_settings.h"

namespace qerno::test {}
namespace qerno::trading::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

namespace fs = std::filesystem;

class EntrustWindow : public EntrustFixture {
 protected:
  platform::IniFile Ini() { return platform::IniFile(folder.Path() / "config_Entrust.ini"); }
  std::string RawFile() { return folder.Read("config_Entrust.ini"); }
  size_t Sent(const std::string& prefix) {
    size_t n = 0;
    for (const auto& line : peer.RequestLines()) n += line.rfind(prefix, 0) == 0;
    return n;
  }
};

TEST_F(EntrustWindow, SettingsAreSavedOwnerOnlyAndReadBack) {
  TEntrustSettings s = ReadEntrustSettings();
  EXPECT_EQ(s.width, 760);
  EXPECT_EQ(s.height, 310);
  EXPECT_FALSE(s.loginAlert);
  EXPECT_TRUE(s.displayUserName);
  EXPECT_EQ(s.maxQuery, "120");
  s.autoGetNum = false;
  s.autoPrice = true;
  s.loginAlert = true;
  s.enturstSure = true;
  s.displayUserName = false;
  s.autoConnect = false;
  s.maxQuery = "50";
  s.queryStatus = "AC";
  ASSERT_TRUE(SaveTradingSettings(s, 800, 400, {64, 80, 120}));
  const auto mode = fs::status(folder.Path() / "config_Entrust.ini").permissions();
  EXPECT_EQ(mode & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  const TEntrustSettings back = ReadEntrustSettings();
  EXPECT_FALSE(back.autoGetNum);
  EXPECT_TRUE(back.autoPrice);
  EXPECT_TRUE(back.loginAlert);
  EXPECT_TRUE(back.enturstSure);
  EXPECT_FALSE(back.displayUserName);
  EXPECT_FALSE(back.autoConnect);
  EXPECT_EQ(back.maxQuery, "50");
  EXPECT_EQ(back.queryStatus, "AC");
  EXPECT_EQ(back.width, 800);
  EXPECT_EQ(back.height, 400);
  EXPECT_EQ(Ini().ReadInteger("GridAccept", "Count", 0), 3);
  EXPECT_EQ(Ini().ReadInteger("GridAccept", "2", 0), 120);
  // The server section written by the fixture is still there.
  EXPECT_TRUE(ReadServerSection("sim"));
}

TEST_F(EntrustWindow, ProxyPasswordIsNeverStoredAsTyped) {
  std::string message;
  const auto proxy = SaveProxyEntry({3, "10.0.0.9", "1081", "me", "s3cret-pw"}, message);
  ASSERT_TRUE(proxy);
  EXPECT_EQ(message, "设置完代理后需要重新启动！");
  EXPECT_EQ(proxy->port, 1081);
  EXPECT_EQ(proxy->password, "s3cret-pw");
  EXPECT_EQ(RawFile().find("s3cret-pw"), std::string::npos);
  const auto mode = fs::status(folder.Path() / "config_Entrust.ini").permissions();
  EXPECT_EQ(mode & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  EXPECT_EQ(ReadEntrustSettings().proxy.password, "s3cret-pw");
  EXPECT_EQ(ReadEntrustSettings().proxy.kind, platform::ProxyKind::kSocks5);

  struct Case {
    TProxyEntry entry;
    bool ok;
    uint16_t port;
    bool authenticates;
  } cases[] = {
      {{1, "h", "abc", "", ""}, true, 1080, false},  // not a number: 1080
      {{2, "h", "70000", "", ""}, false, 0, false},  // never wrapped to another port
      {{2, "h", "-1", "", ""}, false, 0, false},
      {{3, "h", "1080", "  ", "pw"}, true, 1080, false},  // no user: no authentication
      {{3, "", "1080", "", ""}, false, 0, false},
      {{0, "", "", "", ""}, true, 0, false},
      {{3, "h", "1080", "u\r\nx", ""}, false, 0, false},
  };
  for (const auto& c : cases) {
    const auto p = SaveProxyEntry(c.entry, message);
    EXPECT_EQ(p.has_value(), c.ok) << c.entry.port << " " << message;
    if (!p || c.entry.version == 0) continue;
    EXPECT_EQ(p->port, c.port);
    EXPECT_EQ(!p->user.empty(), c.authenticates);
  }
}

TEST_F(EntrustWindow, NetworkBoxAddsChangesAndDeletesServers) {
  std::string message;
  ASSERT_TRUE(SaveServerEntry({"备用", "10.1.1.1", "3700", "2003"}, message));
  const TServerEntry e = ReadServerEntry("备用");
  EXPECT_EQ(e.host, "10.1.1.1");
  EXPECT_EQ(e.port, "3700");
  EXPECT_EQ(e.pushPort, "2003");
  EXPECT_EQ(ServerNames(), (std::vector<std::string>{"sim", "备用"}));
  struct Case {
    TServerEntry entry;
  } refused[] = {
      {{"", "h", "1", "2"}},        {{"a=b", "h", "1", "2"}},      {{"[x]", "h", "1", "2"}},
      {{";x", "h", "1", "2"}},      {{"x", "", "1", "2"}},         {{"x", "h", "70000", "2"}},
      {{"x", "h", "1", "0"}},       {{"x", "h", "$10", "2"}},      {{"x\ry", "h", "1", "2"}},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(SaveServerEntry(c.entry, message)) << c.entry.name << "/" << c.entry.port;
  }
  EXPECT_EQ(ServerNames().size(), 2u);
  ASSERT_TRUE(DeleteServerEntry("备用"));
  EXPECT_EQ(ServerNames(), (std::vector<std::string>{"sim"}));
  EXPECT_FALSE(Ini().ValueExists("Port", "备用"));
  // An unknown name reads with the defaults.
  EXPECT_EQ(ReadServerEntry("无").port, "3698");
  EXPECT_EQ(ReadServerEntry("无").pushPort, "2002");
}

TEST(QueryStatus, TickedStatesBecomeDigitsAndBack) {
  std::array<bool, 12> all;
  all.fill(true);
  EXPECT_EQ(QueryStatusFromChecks(all), "");
  auto some = all;
  some[9] = some[11] = false;  // 已成 and 废单 unticked
  EXPECT_EQ(QueryStatusFromChecks(some), "AC");
  EXPECT_EQ(ChecksFromQueryStatus("AC"), some);
  auto first = all;
  first[0] = first[8] = false;
  EXPECT_EQ(QueryStatusFromChecks(first), "19");
  // Hand-edited texts: characters naming no state are passed over.
  EXPECT_EQ(ChecksFromQueryStatus("Z0D|\xff"), all);
  EXPECT_EQ(ChecksFromQueryStatus("ac"), some);
}

TEST_F(EntrustWindow, TheMenuShowsPagesAndFetchesWhatEachShows) {
  // Before any login every page change returns to the login page.
  window->MenuClick(1);
  EXPECT_EQ(window->PageShown, TfrmMain_Entrust::TPage::kLogin);
  LogIn();
  EXPECT_EQ(window->PageShown, TfrmMain_Entrust::TPage::kFunds);
  EXPECT_EQ(window->MenuCaption(2), "＄资金持仓＄");
  EXPECT_EQ(window->MenuCaption(1), "委托下单");

  struct Case {
    int tag;
    TfrmMain_Entrust::TPage page;
    std::vector<std::string> fetched;  // request prefixes sent once each
  } cases[] = {
      {1, TfrmMain_Entrust::TPage::kOrders, {"11|"}},
      {2, TfrmMain_Entrust::TPage::kFunds, {"14|", "13|"}},
      {3, TfrmMain_Entrust::TPage::kFills, {"12|demo|0", "12|demo|1"}},
      {4, TfrmMain_Entrust::TPage::kHistory, {}},
      {6, TfrmMain_Entrust::TPage::kCodeTable, {"16|"}},
      {7, TfrmMain_Entrust::TPage::kSettings, {}},
  };
  for (const auto& c : cases) {
    window->Timer();  // a tick since the page before: its query buttons are enabled again
    std::vector<size_t> before;
    for (const auto& prefix : c.fetched) before.push_back(Sent(prefix));
    const size_t total = peer.RequestLines().size();
    EXPECT_FALSE(window->MenuClick(c.tag));
    Settle(50);
    EXPECT_EQ(window->PageShown, c.page) << c.tag;
    EXPECT_EQ(window->MenuChosen, c.tag);
    for (size_t i = 0; i < c.fetched.size(); ++i) EXPECT_EQ(Sent(c.fetched[i]), before[i] + 1) << c.fetched[i];
    if (c.fetched.empty()) {
      EXPECT_EQ(peer.RequestLines().size(), total) << c.tag;
    }
  }
  // 刷新 on the settings page changes nothing; on the orders page it asks again.
  const size_t total = peer.RequestLines().size();
  window->MenuClick(99);
  Settle(50);
  EXPECT_EQ(peer.RequestLines().size(), total);
  EXPECT_EQ(window->MenuChosen, 7);
  window->MenuClick(1);
  Settle(50);
  const size_t orders = Sent("11|");
  window->MenuClick(99);
  Settle(50);
  EXPECT_EQ(Sent("11|"), orders + 1);
  EXPECT_TRUE(window->MenuClick(100));  // 退出: the view closes the window

  // F keys: F1..F4 without a refresh, F6 the history page.
  const size_t before = peer.RequestLines().size();
  window->FunctionKey(2);
  Settle(50);
  EXPECT_EQ(window->PageShown, TfrmMain_Entrust::TPage::kFunds);
  EXPECT_EQ(peer.RequestLines().size(), before);
  EXPECT_EQ(window->MenuChosen, 2);
  window->FunctionKey(6);
  EXPECT_EQ(window->PageShown, TfrmMain_Entrust::TPage::kHistory);
  EXPECT_EQ(window->MenuCaption(4), "＄历史成交＄");

  // The order-state selection goes into the next orders query.
  std::array<bool, 12> ticked;
  ticked.fill(true);
  ticked[9] = false;
  window->MenuClick(1);
  window->ConfirmQueryStates(ticked);
  Settle(50);
  EXPECT_EQ(dialogs.boxes.back(), "修改设置成功");
  const auto lines = peer.RequestLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "11|demo|4|A"), 1);

  // Sign-out: the login page again.
  window->SignOut();
  EXPECT_EQ(window->PageShown, TfrmMain_Entrust::TPage::kLogin);
}

TEST_F(EntrustWindow, TicketModesSetTheLayoutAndNeverCarryLotsAcross) {
  using M = TfrmMain_Entrust::TTicketMode;
  struct Case {
    M mode;
    bool quick, selector, sideAndPrice, autoPanel;
    int height, width;
    M lastOrdinary;
  } cases[] = {
      {M::kQuick, true, true, false, false, 146, 200, M::kQuick},
      {M::kAuto, false, false, true, true, 196, 260, M::kQuick},
      {M::kCombination, false, false, true, false, 171, 200, M::kQuick},
      {M::kRegular, false, true, true, false, 171, 200, M::kRegular},
  };
  for (const auto& c : cases) {
    window->Ticket.lots = "7";
    window->SetTicketMode(c.mode);
    const auto& l = window->TicketLayout;
    EXPECT_EQ(window->QuickOrderMode, c.quick) << static_cast<int>(c.mode);
    EXPECT_EQ(l.selectorShown, c.selector);
    EXPECT_EQ(l.sideAndPriceShown, c.sideAndPrice);
    EXPECT_EQ(l.editsEnabled, !c.quick);
    EXPECT_EQ(l.autoPanelShown, c.autoPanel);
    EXPECT_EQ(l.panelHeight, c.height);
    EXPECT_EQ(l.ticketWidth, c.width);
    EXPECT_EQ(window->LastOrdinaryMode, c.lastOrdinary);
    EXPECT_EQ(window->Ticket.lots, c.quick ? "7" : "");
  }
  // A page change goes back to the last ordinary mode.
  LogIn();
  window->SetTicketMode(M::kQuick);
  window->SetTicketMode(M::kCombination);
  window->MenuClick(1);
  EXPECT_EQ(window->TicketMode, M::kQuick);
  // The quick mode's order is shown whole in a question before it leaves.
  FillTicket("cu1005", 1, 0, "44000", "1");
  dialogs.answer = false;
  window->PlaceOrder();
  ASSERT_FALSE(dialogs.questions.empty());
  EXPECT_NE(dialogs.questions.back().find("cu1005"), std::string::npos);
  Settle(50);
  EXPECT_TRUE(peer.Ledger().empty());
}

// A query button that was used waits for the timer's next tick: a second press before it,
// by the button or the menu's 刷新, asks nothing; after it, one press asks once more. A
// page shown fetches each time.
TEST_F(EntrustWindow, EachQueryButtonAsksOnceATickWhateverPressesIt) {
  LogIn();
  window->History = {"", "120", "20260101", "20260110"};
  window->BillBegin = window->BillEnd = "20260105";
  const auto count = [&](const std::string& prefix, bool exact) {
    const auto lines = peer.RequestLines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return exact ? l == prefix : l.rfind(prefix, 0) == 0; });
  };
  struct Case {
    const char* what;
    int page;  // shown first, by the menu
    std::function<void()> press;
    std::vector<std::pair<std::string, bool>> asked;  // lines (exact, or a prefix) asked once a press
  } cases[] = {
      {"资金持仓 刷新", 2, [&] { window->MenuClick(99); }, {{"14|", false}, {"13|", false}}},
      {"当日成交 刷新 and 统计", 3, [&] { window->MenuClick(99); }, {{"12|demo|0", true}, {"12|demo|1", true}}},
      {"代码表 刷新", 6, [&] { window->MenuClick(99); }, {{"16|", false}}},
      {"当日成交 of the history page", 4, [&] { window->QueryHistory(true); }, {{"12|demo", true}}},
      {"历史查询", 4, [&] { window->QueryHistory(false); }, {{"120|", false}}},
      {"结算帐单 查询", 8, [&] { window->FetchBill(); }, {{"20|", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window->MenuClick(c.page);
    Settle(50);
    window->Timer();
    std::vector<long> before;
    for (const auto& [line, exact] : c.asked) before.push_back(count(line, exact));
    c.press();
    Settle(50);
    c.press();
    c.press();
    Settle(50);
    for (size_t i = 0; i < c.asked.size(); ++i) EXPECT_EQ(count(c.asked[i].first, c.asked[i].second), before[i] + 1);
    window->Timer();
    c.press();
    Settle(50);
    for (size_t i = 0; i < c.asked.size(); ++i) EXPECT_EQ(count(c.asked[i].first, c.asked[i].second), before[i] + 2);
  }
  // 资金持仓 shown, 刷新 at once, shown again: the page asks each time it shows.
  const long funds = count("14|", false), positions = count("13|", false);
  for (int tag : {2, 99, 1, 2}) window->MenuClick(tag);
  Settle(50);
  EXPECT_EQ(count("14|", false), funds + 2);
  EXPECT_EQ(count("13|", false), positions + 2);
}

}  // namespace
}  // namespace qerno::trading::test
