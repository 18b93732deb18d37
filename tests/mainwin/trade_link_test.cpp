/*
 * Runs a trade program link against a test peer that connects to its socket and plays the trading
 * program. The peer sends numbered requests and gets an answer to each, while quotes and names
 * travel through mappings that the peer creates and reads back. What the link does to the main
 * window lands in a recording view, and what it sends to the program lands in the peer's list of
 * received messages. Both sides need the event loop to run, so the tests wait with WaitEvents
 * before they look at results. Most requests count only after an attach.
 */
#include "mainwin/links/trade_link.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cstring>
#include <string>
#include <vector>

#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/quote_records.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
#include "trade_program_peer.h"

namespace qerno::mainwin {
namespace {

using peers::TradeProgramPeer;

// Keeps the last value of each setter and the full order of option checks and subscriptions. The
// -1 start values tell "not called" from a real 0, which attaching sets as open/close.
struct RecordingTradeView : TTradeLinkView {
  std::string CurrentPageCaption() const override { return page; }
  void ShowTradeMenus(bool shown) override { menus = shown; }
  void ShowOrderToolWindow(bool shown) override { toolWindow = shown; }
  void ShowOrderPanel(bool shown) override { panel = shown; }
  void ClearOrderLock() override { lockCleared = true; }
  void SetOrderSide(int s) override { side = s; }
  void SetOrderOpenClose(int oc) override { openClose = oc; }
  void SetOrderQuantity(int q) override { quantity = q; }
  // An entry joins message number, place and state, so the menu item of 1332 being ticked reads
  // "1332mn=1".
  void SetOptionChecked(TTradeOption option, bool toolBar, bool checked) override {
    checks.push_back(std::to_string(TradeOptionMessage(option)) + (toolBar ? "tb" : "mn") + (checked ? "=1" : "=0"));
  }
  void Refresh() override { ++refreshes; }
  void Subscribe(int32_t codeIndex) override { subscribed.push_back(codeIndex); }

  std::string page = "实时报价";
  bool menus = false, toolWindow = false, panel = false, lockCleared = false;
  int side = -1, openClose = -1, quantity = -1, refreshes = 0;
  std::vector<std::string> checks;
  std::vector<int32_t> subscribed;
};

class TradeLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(folder_.Path().c_str(), 0700);
    channel::ResetSessionGlobals();
    channel::CurrentSiteName = "上海站";
    channel::CodeCount = 10001;
    // The price names its own slot: code 12 has 1012, so a copied or sent price shows which record
    // it came from.
    for (int i = 0; i < channel::kCodeSlots; ++i) channel::QuoteTable[i].Last = 1000 + i;
    ASSERT_TRUE(link_.Start(folder_.Path()));
    ASSERT_TRUE(peer_.Connect(link_.SocketPath()));
  }
  // The code count and quote table are globals of the whole process, so they are cleared for the
  // tests that run next.
  void TearDown() override {
    peer_.Disconnect();
    channel::CodeCount = 0;
    channel::QuoteTable = {};
  }
  // One registered message and its answer; the window's event loop runs meanwhile.
  std::optional<int32_t> Exchange(int32_t subCode, int32_t lParam) {
    const uint32_t sequence = peer_.SendSubCode(subCode, lParam);
    // No value means the message was not sent or no answer came within three seconds, which keeps
    // a missing answer apart from an answer of 0.
    if (sequence == 0) return std::nullopt;
    test::WaitEvents([&] { return peer_.ReplyFor(sequence).has_value(); }, 3000);
    return peer_.ReplyFor(sequence);
  }
  // A mapping "/<n>.QernoPlus" unique to this run, so parallel runs never meet.
  int32_t MappingNumber(int serial) const { return static_cast<int32_t>(::getpid() % 100000) * 10 + serial; }
  // The request's code index, in the machine's byte order, as GetQuote expects it at the start of
  // the mapping.
  std::string IndexBytes(int32_t index) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &index, 4);
    return bytes;
  }
  // An answer alone proves nothing, because a refused attach is answered too; the stored handle
  // decides.
  bool Attach() { return Exchange(tlAttach, TradeProgramPeer::Pid()).has_value() && link_.TradeProgramWnd() != 0; }

  test::TempFolder folder_;
  RecordingTradeView view_;
  // Takes the view by reference, so view_ must stay declared before it.
  TTradeProgramLink link_{view_};
  TradeProgramPeer peer_;
};

TEST_F(TradeLinkTest, TheSocketLivesInAPrivateFolder) {
  struct stat st{};
  ASSERT_EQ(::stat(link_.SocketPath().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(link_.SocketPath().filename(), "QernoPlus");
}

TEST_F(TradeLinkTest, GetQuoteCopiesOnlyRecordsOfLoadedCodesIntoALargeEnoughMapping) {
  struct Case {
    const char* what;
    int32_t index;
    int32_t codeCount;
    size_t mappingBytes;
    int32_t result;
  };
  // An index must be below both the loaded count and the table's end: with 50 codes loaded, 49 is
  // the last good one. A mapping of 107 bytes is enough, one of 106 is not.
  const Case cases[] = {
      {"first code", 0, 10001, 107, 1},
      {"9,999", 9999, 10001, 107, 1},
      {"last slot", 10000, 10001, 200, 1},
      {"past the table", 10001, 10001, 107, 0},
      {"negative", -1, 10001, 107, 0},
      {"beyond the loaded codes", 50, 50, 107, 0},
      {"mapping one byte short", 7, 10001, 106, 0},
      {"mapping too small for the index", 7, 10001, 3, 0},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    channel::CodeCount = c.codeCount;
    // A new number for each case keeps the mappings apart. MappingNumber leaves one decimal digit
    // for the serial, so 0 to 9 fit before two processes' numbers could overlap.
    const int32_t n = MappingNumber(serial++);
    // For 107 bytes this is the index and 103 times 'z'. The test against 4 keeps the unsigned
    // subtraction from wrapping for the 3-byte mapping, whose index is then cut to three bytes
    // below.
    const std::string before = IndexBytes(c.index) + std::string(c.mappingBytes > 4 ? c.mappingBytes - 4 : 0, 'z');
    ASSERT_TRUE(peer_.MakeMapping(n, c.mappingBytes, before.substr(0, c.mappingBytes)));
    EXPECT_EQ(Exchange(tlGetQuote, n), c.result);
    const std::string after = peer_.MappingBytes(n);
    ASSERT_EQ(after.size(), c.mappingBytes);
    if (c.result == 1) {
      channel::TQuoteRecord record{};
      std::memcpy(&record, after.data(), sizeof(record));
      const int32_t last = record.Last;
      EXPECT_EQ(last, 1000 + c.index);
      EXPECT_EQ(after.substr(sizeof(record)), before.substr(sizeof(record)));  // nothing past the record
    } else {
      // A refusal leaves the mapping as it was, the index included.
      EXPECT_EQ(after, before.substr(0, c.mappingBytes));
    }
  }
}

TEST_F(TradeLinkTest, WindowAndSiteNameGoOnlyIntoMappingsThatHoldThem) {
  const int32_t big = MappingNumber(0), tiny = MappingNumber(1), small = MappingNumber(2);
  ASSERT_TRUE(peer_.MakeMapping(big, 300));
  ASSERT_TRUE(peer_.MakeMapping(tiny, 2, "ab"));
  ASSERT_TRUE(peer_.MakeMapping(small, 4, "abcd"));

  // The answer is 0 whether or not the handle was written, so the mapping's bytes have to tell.
  EXPECT_EQ(Exchange(tlSetWindow, big), 0);
  int32_t handle = 0;
  std::memcpy(&handle, peer_.MappingBytes(big).data(), 4);
  EXPECT_EQ(handle, TTradeProgramLink::MainHandle());
  EXPECT_EQ(Exchange(tlSetWindow, tiny), 0);
  EXPECT_EQ(peer_.MappingBytes(tiny), "ab");

  EXPECT_EQ(Exchange(tlGetSiteName, big), 1);
  const std::string name = peer_.MappingBytes(big);
  EXPECT_EQ(name.substr(0, name.find('\0')), "\xC9\xCF\xBA\xA3\xD5\xBE");  // 上海站 in GBK
  // The name takes six bytes in GBK and the mapping has four; nothing is written, not even a part.
  EXPECT_EQ(Exchange(tlGetSiteName, small), 0);
  EXPECT_EQ(peer_.MappingBytes(small), "abcd");

  // No site chosen, no mapping of that number, a negative number: nothing happens.
  channel::CurrentSiteName = "  ";
  EXPECT_EQ(Exchange(tlGetSiteName, big), 0);
  channel::CurrentSiteName = "上海站";
  EXPECT_EQ(Exchange(tlGetSiteName, MappingNumber(9)), 0);
  EXPECT_EQ(Exchange(tlGetSiteName, -1), 0);
}

TEST_F(TradeLinkTest, AttachingShowsTheTradeControlsAndMirrorsTheProgramsOptions) {
  // The answers must be set before attaching, since the link asks for the options as soon as it
  // has a program.
  peer_.SetAnswer(tpNoSetupDialog, 1);
  peer_.SetAnswer(tpDirectOrder, 0);
  peer_.SetAnswer(tpMouseFollow, 1);
  ASSERT_TRUE(Attach());
  EXPECT_EQ(link_.TradeProgramWnd(), TradeProgramPeer::Pid());
  EXPECT_TRUE(view_.lockCleared);
  EXPECT_TRUE(view_.toolWindow);
  EXPECT_TRUE(view_.panel);
  EXPECT_TRUE(view_.menus);
  EXPECT_EQ(view_.openClose, 0);
  EXPECT_EQ(view_.quantity, 1);
  EXPECT_EQ(view_.refreshes, 1);
  // The attach is answered before the option replies arrive. Three options, each shown in the menu
  // and on the tool bar, make six checks.
  ASSERT_TRUE(test::WaitEvents([&] { return view_.checks.size() == 6 && peer_.ReceivedCount(tpQueryOrder) == 1; }, 15000));
  EXPECT_EQ(view_.checks, (std::vector<std::string>{"1332mn=1", "1333mn=0", "1332tb=1", "1333tb=0", "1336mn=1",
                                                     "1336tb=1"}));
  for (const auto& m : peer_.Received()) {
    if (m.message != tpQueryOrder) {
      // A wParam of -1 marks a question rather than a new setting, which is 0 or 1.
      EXPECT_EQ(m.wParam, -1);
    }
  }

  // tlDetach hides it all again.
  EXPECT_EQ(Exchange(tlDetach, 0), 0);
  EXPECT_EQ(link_.TradeProgramWnd(), 0);
  EXPECT_FALSE(view_.menus);
  EXPECT_FALSE(view_.toolWindow);
  EXPECT_FALSE(view_.panel);
  EXPECT_EQ(view_.refreshes, 2);
}

TEST_F(TradeLinkTest, AttachOnTheNewsPageShowsThePanelButNotTheToolWindow) {
  view_.page = "新闻";
  ASSERT_TRUE(Attach());
  EXPECT_FALSE(view_.toolWindow);
  EXPECT_TRUE(view_.panel);
}

TEST_F(TradeLinkTest, AttachRefusesAHandleThatIsNotTheSendersOwn) {
  // 0xFFFF would make every later order a broadcast; another process's id would send
  // orders to a program that never asked for them.
  for (int32_t handle : {0, 0xFFFF, -1, static_cast<int32_t>(::getppid())}) {
    SCOPED_TRACE(handle);
    ASSERT_TRUE(Exchange(tlAttach, handle).has_value());
    EXPECT_EQ(link_.TradeProgramWnd(), 0);
    EXPECT_FALSE(view_.panel);
  }
  link_.SendBuy(5, 1234);
  // That nothing was sent can only be seen by waiting a while, here 100 ms.
  EXPECT_TRUE(test::NothingHappensWithin([&] { return peer_.ReceivedCount(tpBuy) > 0; }, 100));
}

TEST_F(TradeLinkTest, OnlyTheAttachedProgramMayDetachSubscribeOrSetTheOrder) {
  // Pid() is static, so both peers have the same process id and the link has to tell them apart by
  // their connection.
  TradeProgramPeer other;
  ASSERT_TRUE(other.Connect(link_.SocketPath()));
  ASSERT_TRUE(Attach());
  const uint32_t sequence = other.SendSubCode(tlDetach, 0);
  ASSERT_TRUE(test::WaitEvents([&] { return other.ReplyFor(sequence).has_value(); }, 15000));
  EXPECT_EQ(link_.TradeProgramWnd(), TradeProgramPeer::Pid());
  const uint32_t subscribe = other.SendSubCode(tlSubscribe, 12);
  // A refused request is answered as well, and the answer shows that the link has dealt with it
  // before the list is checked.
  ASSERT_TRUE(test::WaitEvents([&] { return other.ReplyFor(subscribe).has_value(); }, 15000));
  EXPECT_TRUE(view_.subscribed.empty());
}

TEST_F(TradeLinkTest, SubscribeWatchesEachLoadedCodeOnceAndQuotesGoOnlyForWatchedCodes) {
  channel::CodeCount = 100;
  ASSERT_TRUE(Attach());
  // With 100 codes loaded, 100 and -3 are out of range and the second 12 is a repeat, which leaves
  // 12 and 99.
  for (int32_t code : {12, 12, 100, -3, 99}) Exchange(tlSubscribe, code);
  EXPECT_EQ(link_.TradeWatchCodes(), (std::vector<std::string>{"12", "99"}));
  EXPECT_EQ(view_.subscribed, (std::vector<int32_t>{12, 99}));

  for (uint16_t code : {12, 13, 99, 60000}) link_.NotifyQuote(channel::TQuoteUpdateItem{600, code, 5, 0});
  ASSERT_TRUE(test::WaitEvents([&] { return peer_.ReceivedCount(tpQuoteUpdate) == 2; }, 15000));
  std::vector<std::pair<int32_t, int32_t>> quotes;
  for (const auto& m : peer_.Received()) {
    if (m.message != tpQuoteUpdate) continue;
    EXPECT_FALSE(m.sent);  // posted: the live road never waits
    quotes.emplace_back(m.wParam, m.lParam);
  }
  // The price comes from the quote table, not from the update, whose value was 0.
  EXPECT_EQ(quotes, (std::vector<std::pair<int32_t, int32_t>>{{12, 1012}, {99, 1099}}));
}

TEST_F(TradeLinkTest, SetOrderTakesOnlyKnownSidesAndOpenCloseValues) {
  ASSERT_TRUE(Attach());
  Exchange(tlSetOrder, PackOrderParams({7, 2, 1}));
  EXPECT_EQ((std::tuple(view_.side, view_.openClose, view_.quantity)), std::tuple(2, 1, 7));
  // Side 3 and open/close 5 are unknown, so the view keeps 2 and 1, while the quantity still
  // changes to 9.
  Exchange(tlSetOrder, PackOrderParams({9, 3, 5}));
  EXPECT_EQ((std::tuple(view_.side, view_.openClose, view_.quantity)), std::tuple(2, 1, 9));

  // 65535 fills 16 bits and must come back neither cut nor negative.
  const TOrderParams back = UnpackOrderParams(PackOrderParams({65535, 1, 2}));
  EXPECT_EQ((std::tuple(back.quantity, back.side, back.openClose)), std::tuple(65535, 1, 2));
}

TEST_F(TradeLinkTest, OrdersAndOptionsReachTheAttachedProgram) {
  ASSERT_TRUE(Attach());
  link_.SendBuy(12, 3456);
  link_.SendSell(13, 3457);
  link_.SendOrderParams({3, 1, 0});
  link_.SendOption(TTradeOption::kDirectOrder, true);
  link_.ShowSetup();
  link_.MainClosing();
  // The closing message is sent last, so its arrival means the earlier ones are in.
  ASSERT_TRUE(test::WaitEvents([&] { return peer_.ReceivedCount(tpMainClosing) == 1; }, 15000));
  std::vector<std::tuple<int32_t, int32_t, int32_t>> got;
  for (const auto& m : peer_.Received()) {
    // Leaves out the questions that attaching itself causes.
    if (m.message != tpQueryOrder && m.wParam != -1) got.emplace_back(m.message, m.wParam, m.lParam);
  }
  EXPECT_EQ(got, (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{tpBuy, 12, 3456},
                                                                     {tpSell, 13, 3457},
                                                                     {tpSetOrder, 0, PackOrderParams({3, 1, 0})},
                                                                     {tpDirectOrder, 1, 0},
                                                                     {tpShowSetup, 0, 0},
                                                                     {tpMainClosing, 0, 0}}));
}

TEST_F(TradeLinkTest, AHungProgramNeverHoldsTheWindowAndAGoneOneIsDetached) {
  peer_.SetHung(true);
  ASSERT_TRUE(Attach());
  // The option queries are never answered: the items stay as they were once the answers
  // have timed out, and the window went on meanwhile.
  int ticks = 0;
  // The condition never holds, so this runs for the whole timeout and counts how often the loop
  // came round.
  test::WaitEvents([&] { return ++ticks < 0; }, kTradeReplyTimeoutMs + 300);
  EXPECT_TRUE(view_.checks.empty());
  EXPECT_GT(ticks, 5);

  peer_.Disconnect();
  ASSERT_TRUE(test::WaitEvents([&] { return link_.TradeProgramWnd() == 0; }, 15000));
  EXPECT_FALSE(view_.menus);
}

TEST_F(TradeLinkTest, AProgramThatStopsReadingIsHungUpOnRatherThanQueuedForWithoutEnd) {
  ASSERT_TRUE(Attach());
  Exchange(tlSubscribe, 12);
  // Set after the subscription, whose answer the peer still has to read.
  peer_.SetDeaf(true);
  // The limit ends the loop if the link never drops the program; the events run now and then so
  // that its socket work gets done.
  for (int i = 0; i < 200000 && link_.TradeProgramWnd() != 0; ++i) {
    link_.NotifyQuote(channel::TQuoteUpdateItem{600, 12, 5, 0});
    if (i % 1000 == 0) QCoreApplication::processEvents();
  }
  EXPECT_EQ(link_.TradeProgramWnd(), 0);
}

}  // namespace
}  // namespace qerno::mainwin
