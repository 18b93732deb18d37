// The ticket's aids and its order line: exact price steps, lots, percentages of the
// maximum, the code-box shortcut, and the line built from checked values.
#include "trading/order_ticket.h"

#include <gtest/gtest.h>

#include "platform/app_paths.h"
#include "support/temp_folder.h"

namespace qerno::trading {
namespace {

TEST(OrderTicket, PriceStepsStayOnTheTickGrid) {
  struct Case {
    std::string price, tick;
    int direction;
    std::optional<std::string> result;
  } cases[] = {
      {"3000.2", "0.2", 1, "3000.4"},  // binary doubles would give 3000.3999999999996
      {"3456.2", "0.2", 1, "3456.4"},
      {"220.55", "0.01", -1, "220.54"},
      {"4523", "1", 1, "4524"},
      {"4523", "0", 1, "4523"},
      {"0.01", "0.01", -1, "0.01"},  // never down to 0
      {"abc", "1", 1, std::nullopt},
      {"4.5e3", "1", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StepPrice(c.price, *TPrice::Parse(c.tick), c.direction), c.result) << c.price;
  }
}

TEST(OrderTicket, LotsAndPercentages) {
  EXPECT_EQ(StepLots("1", -1), "1");
  EXPECT_EQ(StepLots("", 1), "1");
  EXPECT_EQ(StepLots("abc", 1), "1");
  EXPECT_EQ(LotsFromPercent("最大下单数:12", 60), "7");
  EXPECT_EQ(LotsFromPercent("", 60), "");
  EXPECT_EQ(LotsFromPercent("最大开仓数:abc", 50), "0");
  // The second kind's "old:new" text: the number after the first ":" is read up to the next text.
  EXPECT_EQ(LotsFromPercent("老仓:6今仓:4", 50), "3");
  // A huge maximum doesn't overflow.
  EXPECT_EQ(LotsFromPercent("最大下单数:99999999999", 100), "99999999999");
}

TEST(OrderTicket, TheCodeShortcutIsAppliedOnce) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  folder.Write("config_Entrust.ini", "[Code]\r\n+=-\r\n-=+\r\n");
  EXPECT_EQ(ApplyCodeShortcut("+"), "-");  // no endless substitution
  EXPECT_EQ(ApplyCodeShortcut("1"), "cu");
  EXPECT_EQ(ApplyCodeShortcut("cu1005"), "cu1005");
}

TEST(OrderTicket, TheLineCarriesTheCheckedValues) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  TReferenceData reference;
  ASSERT_TRUE(reference.Replace({{"cu1005", "沪铜", "47000", "41000"}}));
  TTicket ticket{" demo ", " cu1005 ", 1, 2, "44000.50", "0012", ""};
  for (auto kind : {TInterfaceKind::kFirst, TInterfaceKind::kSecond}) {
    const TTicketCheck check = CheckTicket(ticket, reference, kind, 2, {"demo"});
    ASSERT_TRUE(check.order);
    const std::string closeToday = kind == TInterfaceKind::kFirst ? "3" : "4";
    EXPECT_EQ(*BuildOrderLine(*check.order, "pw"), "1|cu1005|12|44000.5|2|" + closeToday + "||demo|pw");
  }
  EXPECT_FALSE(BuildOrderLine(*CheckTicket(ticket, reference, TInterfaceKind::kFirst, 2, {"demo"}).order, "p|w"));
  // Login mode 1: a fund account the user typed is taken as it is.
  ticket.account = "880012";
  EXPECT_TRUE(CheckTicket(ticket, reference, TInterfaceKind::kFirst, 1, {"demo"}).order);
  EXPECT_EQ(OpenCloseRowCaption("3", TInterfaceKind::kFirst), "平今仓");
  EXPECT_EQ(OpenCloseRowCaption("4", TInterfaceKind::kSecond), "平今仓");
}

}  // namespace
}  // namespace qerno::trading
