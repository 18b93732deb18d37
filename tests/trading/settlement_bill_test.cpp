// The settlement bill against the simulated server: the dates, the bulk fetch, and the
// acceptance, which is asked only about a bill just received and recorded only once the
// server has confirmed it.
#include <gtest/gtest.h>

#include <memory>

#include "entrust_fixture.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/trading_calendar.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::test {}
namespace qerno::trading::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

using peers::TradePeer;

size_t LinesStartingWith(const peers::TradePeer& peer, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& l : peer.RequestLines()) n += l.rfind(prefix, 0) == 0;
  return n;
}

std::string AcceptedDate() { return EntrustConfig().ReadString("Bill", "Time", ""); }

TEST(TradingDate, TheTradingDayBeforeTodayPastWeekendsAndHolidays) {
  struct Case {
    platform::LocalDateTime now;
    const char* expected;
  };
  const Case cases[] = {
      {{2026, 12, 15, 10, 0, 0, 0, 0}, "20261214"},  // Tuesday: Monday
      {{2026, 12, 14, 10, 0, 0, 0, 0}, "20261211"},  // Monday: Sunday, so Friday
      {{2026, 12, 13, 10, 0, 0, 0, 0}, "20261211"},  // Sunday: Saturday, so Friday
      {{2027, 1, 1, 0, 5, 0, 0, 0}, "20261231"},     // over the year's end
      {{2026, 2, 30, 0, 0, 0, 0, 0}, ""},            // no such day
  };
  for (const Case& c : cases) EXPECT_EQ(TradingDateText(c.now), c.expected) << c.now.day;
  // Where the market lists New Year's Day as its holiday, the first Monday after it settles
  // the year's last day.
  auto holiday = std::make_shared<platform::TExceptionDays>();
  holiday->Add(static_cast<int32_t>(platform::EncodeDate(2027, 1, 1)));
  const int owner = 0;
  channel::SetExceptionDaysOf(&owner, [holiday](int) { return holiday; });
  EXPECT_EQ(TradingDateText({2027, 1, 4, 10, 0, 0, 0, 0}), "20261231");
  channel::ClearExceptionDaysOf(&owner);
  EXPECT_EQ(TradingDateText({2027, 1, 4, 10, 0, 0, 0, 0}), "20270101");
}

class SettlementBill : public EntrustFixture {
 protected:
  explicit SettlementBill(TradePeer::Options options = {}) : EntrustFixture(options) {}
  void SetUp() override {
    EntrustFixture::SetUp();
    peer.SetBill("客户结算单\r\n权益 1000000");
  }
  void Dates(const std::string& begin, const std::string& end) {
    window->BillBegin = begin;
    window->BillEnd = end;
  }
  // 查询 pressed, a timer tick after the press before.
  void Fetch() {
    window->Timer();
    window->FetchBill();
    ASSERT_TRUE(queue.PumpUntil([&] { return !window->BillBusy(); }));
    Settle(100);
  }
};

TEST_F(SettlementBill, WrongDatesSendNothing) {
  LogIn();
  for (const auto& [begin, end] : std::vector<std::pair<std::string, std::string>>{
           {"20080201", "20080131"}, {"20080101", ""}, {"", "20080131"}, {"2008-01-01", "20080131"}, {"-5", "-1"},
           // numbers that are no days of the calendar
           {"99999999999", "99999999999"}, {"20080101", "99999999"}, {"20080230", "20080301"},
           {"20080100", "20080131"}, {"00000101", "20080131"}, {"2008011", "20080131"}, {"+2008010", "20080131"}}) {
    Dates(begin, end);
    window->FetchBill();
    ASSERT_FALSE(dialogs.boxes.empty());
    EXPECT_EQ(dialogs.boxes.back(), "起止日期输入错误") << begin << " " << end;
  }
  Settle(50);
  EXPECT_EQ(LinesStartingWith(peer, "20|"), 0u);
}

TEST_F(SettlementBill, TheBillIsShownAndSavedUnderItsDates) {
  LogIn();
  Dates("20080101", "20080131");
  Fetch();
  EXPECT_EQ(window->BillText, "客户结算单\r\n权益 1000000");
  EXPECT_TRUE(window->BillReceived);
  EXPECT_EQ(peer.RequestLines().back(), "20|demo|20080101|20080131");
  // A leap day is a day; the dates go out as checked, without the blanks typed around them.
  Dates(" 20080229", "20080229 ");
  Fetch();
  EXPECT_EQ(peer.RequestLines().back(), "20|demo|20080229|20080229");
  Dates("20080101", "20080131");
  EXPECT_EQ(window->BillFileName(), "20080101-20080131.txt");
  Dates("20080131", "20080131");
  EXPECT_EQ(window->BillFileName(), "20080131.txt");
  // The first kind never asks from the fetch itself.
  EXPECT_TRUE(dialogs.questions.empty());
}

TEST_F(SettlementBill, TheSupervisionPageIsOnlyEverAnHttpsAddress) {
  struct Case {
    const char* stored;
    const char* opened;
  };
  const Case cases[] = {
      {"https://centre.example/investorservice/autoLogin.do", "https://centre.example/investorservice/autoLogin.do"},
      {"http://centre.example/investorservice/autoLogin.do", ""},
      {"C:\\\\Windows\\\\calc.exe", ""},
      {"/usr/bin/xterm", ""},
      {"file:///etc/passwd", ""},
      {"https://a b", ""},
  };
  for (const Case& c : cases) {
    EntrustConfig().WriteString("HTML", "JSZD", c.stored);
    EXPECT_EQ(window->SupervisionAddress(), c.opened) << c.stored;
  }
  EntrustConfig().DeleteKey("HTML", "JSZD");
  EXPECT_EQ(window->SupervisionAddress().rfind("https://", 0), 0u);
}

class SettlementBillFirstKind : public SettlementBill {
 protected:
  void SetUp() override {
    SettlementBill::SetUp();
    WriteConfig("AllowBillComfirm=1\r\n");
  }
};

TEST_F(SettlementBillFirstKind, EveryWayOffTheBillPageAsksUntilAccepted) {
  LogIn();
  ASSERT_TRUE(window->AllowBillComfirm);
  window->MenuClick(8);
  Dates("20080101", "20080131");
  Fetch();
  dialogs.answer = false;
  window->MenuClick(2);  // the menu
  window->FunctionKey(1);  // and the keys
  EXPECT_EQ(window->PageShown, TfrmMain_Entrust::TPage::kBill);
  EXPECT_EQ(dialogs.questions.size(), 2u);
  EXPECT_EQ(dialogs.boxes.back(), "请确认帐单后再做其他操作,谢谢!");
  EXPECT_EQ(LinesStartingWith(peer, "21|"), 0u);
  // The box changed since the fetch: the bill accepted is still the one read.
  Dates("20080101", "20080229");
  dialogs.answer = true;
  window->MenuClick(2);
  Settle();
  EXPECT_EQ(LinesStartingWith(peer, "21|demo|pw|20080131"), 1u);
  EXPECT_EQ(AcceptedDate(), TradingDateText(platform::ServerLocalNow()));
  // Accepted: the page is left freely, and an activation fetches nothing more.
  window->MenuClick(8);
  window->MenuClick(2);
  window->FormActivate();
  Settle(50);
  EXPECT_EQ(dialogs.questions.size(), 3u);
  EXPECT_EQ(LinesStartingWith(peer, "20|"), 1u);
}

class SettlementBillSecondKind : public SettlementBill {
 protected:
  SettlementBillSecondKind() : SettlementBill(TradePeer::Options{.secondKind = true, .billFields = "2|0"}) {}
};

TEST_F(SettlementBillSecondKind, AcceptedOnceAfterTheServerConfirmsAndAskedOnlyAboutThisBill) {
  LogIn();
  ASSERT_TRUE(window->AllowBillComfirm);
  Dates("20080101", "20080131");

  // The server refuses the acceptance: nothing is recorded, the next fetch asks again.
  peer.ScriptFault(21, TradePeer::Fault::kRefuse);
  Fetch();
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_EQ(dialogs.questions[0], "您认可帐单得内容吗?");
  EXPECT_EQ(window->PageShown, TfrmMain_Entrust::TPage::kOrders);
  EXPECT_EQ(AcceptedDate(), "");
  EXPECT_EQ(EntrustConfig().ReadString("Bill", "Server", ""), "");

  // A fetch that fails after a good one: the user is never asked about a failure text.
  peer.ScriptFault(20, TradePeer::Fault::kDropUnread);
  Fetch();
  EXPECT_EQ(dialogs.questions.size(), 1u);
  EXPECT_TRUE(window->BillReceived);

  // Declined: nothing sent, the question stands.
  dialogs.answer = false;
  Fetch();
  EXPECT_EQ(dialogs.questions.size(), 2u);
  EXPECT_EQ(LinesStartingWith(peer, "21|"), 1u);

  // Accepted: once, and recorded once the server confirmed it.
  dialogs.answer = true;
  Fetch();
  EXPECT_EQ(dialogs.questions.size(), 3u);
  EXPECT_EQ(LinesStartingWith(peer, "21|demo|pw|20080131"), 2u);
  EXPECT_EQ(AcceptedDate(), TradingDateText(platform::ServerLocalNow()));
  EXPECT_EQ(EntrustConfig().ReadString("Bill", "Server", ""), "20080131");
  EXPECT_EQ(window->PageShown, TfrmMain_Entrust::TPage::kOrders);

  // The same day: no question, no second acceptance.
  Fetch();
  window->FormActivate();
  Settle(50);
  EXPECT_EQ(dialogs.questions.size(), 3u);
  EXPECT_EQ(LinesStartingWith(peer, "21|"), 2u);
  EXPECT_TRUE(peer.Ledger().empty());
}

}  // namespace
}  // namespace qerno::trading::test
