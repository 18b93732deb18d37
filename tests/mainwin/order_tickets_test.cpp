// Order tickets from the quote screens: the rules a double click on a bid or ask price
// follows, driven without a window.
#include "mainwin/links/order_tickets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "mainwin/frm_main.h"
#include "platform/app_paths.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/quote_records.h"
#include "support/temp_folder.h"

namespace qerno::mainwin {
namespace {

TEST(OrderTickets, PriceKindsTicksAndPriceTexts) {
  struct Kind {
    const char* caption;
    TPriceKind kind;
  } kinds[] = {{"买价", TPriceKind::kBid},   {" 卖价 ", TPriceKind::kAsk}, {"买 价", TPriceKind::kBid},
               {"卖  价", TPriceKind::kAsk}, {"买价1", TPriceKind::kNone}, {"最新", TPriceKind::kNone},
               {"", TPriceKind::kNone}};
  for (const auto& k : kinds) EXPECT_EQ(PriceKindOfCaption(k.caption), k.kind) << k.caption;

  // The letter rule, case-sensitive, "C" before "cu"/"al" before "ru".
  struct Tick {
    const char* code;
    int32_t tick;
  } ticks[] = {{"cu1005", 10}, {"al1005", 10}, {"ru1005", 5}, {"CF1005", 5}, {"Cu1005", 5},
               {"CU1005", 5},  {"au1006", 1},  {"m1005", 1},  {"", 1}};
  for (const auto& t : ticks) EXPECT_EQ(ProductTickSize(t.code), t.tick) << t.code;

  // The trading server's tick where it gave one that is a whole number of price units.
  struct Server {
    const char* code;
    int decimals;
    std::optional<std::string> tick;
    int32_t units;
  } servers[] = {{"IF1005", 1, "0.2", 2},   {"cu1005", 0, "10", 10},  {"cu1005", 0, "5", 5},
                 {"au1006", 2, "0.01", 1},  {"au1006", 0, "0.01", 1}, {"cu1005", 0, "0.5", 10},
                 {"cu1005", 0, "0", 10},    {"cu1005", 0, "x", 10},   {"cu1005", 0, std::nullopt, 10},
                 {"cu1005", 2, "1.50", 150}, {"cu1005", 0, "-5", 10}, {"cu1005", 0, "1e3", 10}};
  for (const auto& s : servers) {
    EXPECT_EQ(PriceTickUnits(s.code, s.decimals, s.tick), s.units) << s.code << " " << s.tick.value_or("none");
  }

  struct Text {
    int64_t price;
    int decimals;
    const char* text;
  } texts[] = {{12345, 2, "123.45"}, {5, 2, "0.05"},  {-5, 2, "-0.05"}, {-12345, 2, "-123.45"},
               {44000, 0, "44000"},  {0, 3, "0.000"}, {7, 9, "0.000007"}, {INT64_MIN, 0, "-9223372036854775808"}};
  for (const auto& t : texts) EXPECT_EQ(InsertDecimalPoint(t.price, t.decimals), t.text) << t.price;
}

TEST(OrderTickets, TheColumnUnderTheMouseStopsAtTheLastColumnAndFollowsTheScroll) {
  TGridColumns g;
  g.Widths = {60, 50, 50, 50};
  g.LineWidth = 1;
  struct Case {
    int32_t fixed, left, x, column;
  } cases[] = {
      {0, 0, 0, 0},     {0, 0, 60, 0},  {0, 0, 61, 1},  {0, 0, 203, 3},
      {0, 0, 214, -1},  // right of the last column: none, never a caption past the end
      {0, 0, -3, -1},
      {0, 2, 10, 2},    // scrolled two columns: the first column on screen is column 2
      {0, 2, 60, 3},    {0, 2, 120, -1},
      {1, 2, 10, 0},    // a fixed column stays in front of the scrolled ones
      {1, 2, 70, 2},    {1, 0, 70, 1},
  };
  for (const auto& c : cases) {
    g.FixedCols = c.fixed;
    g.LeftCol = c.left;
    EXPECT_EQ(ColumnAtX(g, c.x), c.column) << c.fixed << "/" << c.left << " x=" << c.x;
  }
  g.FixedCols = 0;
  g.LeftCol = 0;
  EXPECT_EQ(CaptionAtX(g, {"名称", "买价", "卖价"}, 170), "");  // column 3 has no caption
}

TEST(OrderTickets, BoardFieldsAreFoundByColumnAndLine) {
  std::array<std::pair<int32_t, int32_t>, 8> places{};
  places.fill({-1, -1});
  places[0] = {10, 18};   // the name never counts
  places[5] = {10, 38};   // left column
  places[6] = {135, 38};  // right column, same line
  places[7] = {10, 58};
  struct Case {
    int32_t x, y, field;
  } cases[] = {{20, 40, 5}, {130, 40, 6}, {249, 55, 6}, {20, 38, -1}, {20, 55, 5},
               {20, 59, 7}, {20, 20, -1}, {260, 40, -1}, {-5, 40, -1}};
  for (const auto& c : cases) EXPECT_EQ(BoardFieldAt(places, 18, c.x, c.y), c.field) << c.x << "," << c.y;
}

class GridDecision : public ::testing::Test {
 protected:
  GridDecision() {
    click.CurrentRow = 1;
    click.Columns.Widths = {80, 60, 60, 60};
    click.Captions = {"名称", "买价", "卖价", "最新"};
    copper.Code = 3;
    copper.TradeCode = "cu1005";
    copper.Last = 44005;
    copper.Bid = 44000;
    copper.Ask = 44010;
    copper.Tick = ProductTickSize(copper.TradeCode);
  }
  TTicketDecision Click(int column, bool ctrl = false) {
    click.X = column == 0 ? 5 : 80 + (column - 1) * 60 + 5;
    click.Ctrl = ctrl;
    return DecideGridDoubleClick(click, targets, copper, tool);
  }
  TGridDoubleClick click;
  TTicketTargets targets{false, false, true};
  TClickedInstrument copper;
  TOrderTool tool;
};

TEST_F(GridDecision, TheTradingProgramGetsTheClickedPriceWithOneTickForCtrl) {
  targets.TradeProgramAttached = true;
  struct Case {
    const char* code;
    int column;
    bool ctrl;
    bool buy;
    int32_t price;
  } cases[] = {{"cu1005", 2, true, true, 44020},   // copper: 10 above the ask, to buy
               {"CF1005", 2, true, true, 44015},   // a "C" contract: 5
               {"cu1005", 1, true, false, 43990},  // the bid sells, 10 lower
               {"ru1005", 1, false, false, 44000}, {"ru1005", 2, true, true, 44015}};
  for (const auto& c : cases) {
    copper.TradeCode = c.code;
    copper.Tick = ProductTickSize(c.code);
    const TTicketDecision d = Click(c.column, c.ctrl);
    ASSERT_EQ(d.Action, TTicketAction::kTradeProgram) << c.code;
    EXPECT_FALSE(d.Order.Params);
    ASSERT_TRUE(d.Order.Buy);
    EXPECT_EQ(*d.Order.Buy, c.buy) << c.code;
    EXPECT_EQ(d.Order.Price, c.price) << c.code;
  }
  // Not a price: the instrument opens as with Enter.
  EXPECT_EQ(Click(3).Action, TTicketAction::kEnterKey);
  EXPECT_EQ(Click(0).Action, TTicketAction::kEnterKey);
  // A side without a quote has nothing to order at.
  copper.Ask = 0;
  EXPECT_EQ(Click(2, true).Action, TTicketAction::kNothing);
}

TEST_F(GridDecision, ALockedToolWindowSendsItsSettingsAndNothingWithoutAWholeQuantity) {
  targets.TradeProgramAttached = true;
  tool.Locked = true;
  tool.Sell = true;
  tool.OpenClose = 2;
  tool.QuantityText = "7";
  TTicketDecision d = Click(2);  // the ask, yet the tool window sells
  ASSERT_EQ(d.Action, TTicketAction::kTradeProgram);
  ASSERT_TRUE(d.Order.Params);
  EXPECT_EQ(d.Order.Params->Quantity, 7);
  EXPECT_EQ(d.Order.Params->Side, 2);
  EXPECT_EQ(d.Order.Params->OpenClose, 2);
  ASSERT_TRUE(d.Order.Buy);
  EXPECT_FALSE(*d.Order.Buy);
  EXPECT_EQ(d.Order.Price, 44010);

  // Neither side: the settings go, no order.
  tool.Sell = false;
  d = Click(1);
  ASSERT_TRUE(d.Order.Params);
  EXPECT_EQ(d.Order.Params->Side, 0);
  EXPECT_FALSE(d.Order.Buy);

  // A quantity that is no whole number in 1..65535 sends nothing at all: neither the
  // settings nor an order the program would fill with the quantity it kept.
  tool.Buy = true;
  for (const char* text : {"", "abc", "2.5", "0", "-3", "65536", "1e3", " "}) {
    tool.QuantityText = text;
    d = Click(2);
    EXPECT_EQ(d.Action, TTicketAction::kNothing) << text;
    EXPECT_FALSE(d.Order.Params) << text;
    EXPECT_FALSE(d.Order.Buy) << text;
  }
}

TEST_F(GridDecision, TheTicketTakesTheClickedPrice) {
  targets.OrderPanelShown = true;
  // Not locked: the ask buys, the bid sells, opening; the price is the clicked one (with
  // its tick), never the last price.
  TTicketDecision d = Click(2, true);
  ASSERT_EQ(d.Action, TTicketAction::kFillTicket);
  EXPECT_TRUE(d.Fill.Change);
  EXPECT_EQ(d.Fill.Side, 0);
  EXPECT_EQ(d.Fill.OpenClose, 0);
  EXPECT_FALSE(d.Fill.Lots);
  EXPECT_EQ(d.Fill.Price, "44020");
  copper.Decimals = 2;
  copper.Bid = 12345;
  d = Click(1);
  EXPECT_EQ(d.Fill.Side, 1);
  EXPECT_EQ(d.Fill.Price, "123.45");
  copper.Bid = 5;
  EXPECT_EQ(Click(1).Fill.Price, "0.05");

  // Locked: the tool window's side, open/close and quantity.
  tool.Locked = true;
  tool.Buy = true;
  tool.OpenClose = 1;
  tool.QuantityText = "3";
  d = Click(1);
  EXPECT_TRUE(d.Fill.Change);
  EXPECT_EQ(d.Fill.Side, 0);
  EXPECT_EQ(d.Fill.OpenClose, 1);
  EXPECT_EQ(d.Fill.Lots, "3");
  EXPECT_EQ(d.Fill.Price, "0.05");
  // Locked with neither side: the ticket keeps its choices (the instrument still comes).
  tool.Buy = false;
  d = Click(2);
  EXPECT_EQ(d.Action, TTicketAction::kFillTicket);
  EXPECT_FALSE(d.Fill.Change);

  // A selection that does not start at column 0 does nothing, not even Enter.
  click.SelectionLeft = 2;
  EXPECT_EQ(Click(1).Action, TTicketAction::kNothing);
  EXPECT_EQ(Click(3).Action, TTicketAction::kNothing);
  click.SelectionLeft = 0;
  // Not a price, no trading program: Enter; the title row opens nothing.
  EXPECT_EQ(Click(3).Action, TTicketAction::kEnterKey);
  click.CurrentRow = 0;
  EXPECT_EQ(Click(1).Action, TTicketAction::kNothing);
  // A row without an instrument orders nothing.
  click.CurrentRow = 1;
  copper.Code = -1;
  EXPECT_EQ(Click(1).Action, TTicketAction::kNothing);
}

TEST(OrderTickets, BoardsOpenTheDepthWindowFirstThenTheTicketOrTheProgram) {
  TClickedInstrument copper;
  copper.Code = 3;
  copper.TradeCode = "cu1005";
  copper.Bid = 44000;
  copper.Ask = 44010;
  copper.Tick = 10;
  TOrderTool tool;
  TBoardDoubleClick click{"买价", true, true, true};
  // Depth levels, logged in, no order panel, no program: the depth window, even on the bid.
  EXPECT_EQ(DecideBoardDoubleClick(click, {}, copper, tool).Action, TTicketAction::kDepthWindow);
  click.LoggedIn = false;
  EXPECT_EQ(DecideBoardDoubleClick(click, {}, copper, tool).Action, TTicketAction::kNothing);
  click.LoggedIn = true;
  TTicketDecision d = DecideBoardDoubleClick(click, {true, false, false}, copper, tool);
  ASSERT_EQ(d.Action, TTicketAction::kFillTicket);
  EXPECT_EQ(d.Fill.Side, 1);
  EXPECT_EQ(d.Fill.Price, "43990");
  click.Caption = "卖价";
  d = DecideBoardDoubleClick(click, {false, true, false}, copper, tool);
  ASSERT_EQ(d.Action, TTicketAction::kTradeProgram);
  EXPECT_TRUE(*d.Order.Buy);
  EXPECT_EQ(d.Order.Price, 44020);
  click.Caption = "最新";
  EXPECT_EQ(DecideBoardDoubleClick(click, {true, true, false}, copper, tool).Action, TTicketAction::kNothing);
}

TEST(OrderTickets, ClickablePriceCellsAndTheFoldLabel) {
  EXPECT_TRUE(PaintsOrderCell(true, 1, "买价"));
  EXPECT_TRUE(PaintsOrderCell(true, 9, "卖 价 "));
  EXPECT_FALSE(PaintsOrderCell(true, 0, "买价"));  // the title row
  EXPECT_FALSE(PaintsOrderCell(false, 1, "买价"));
  EXPECT_FALSE(PaintsOrderCell(true, 1, "最新"));
  EXPECT_TRUE(GridShowsHandCursor(true, true, 0, "卖价"));
  EXPECT_FALSE(GridShowsHandCursor(true, true, 1, "卖价"));
  EXPECT_FALSE(GridShowsHandCursor(true, false, 0, "卖价"));
  EXPECT_FALSE(GridShowsHandCursor(false, true, 0, "卖价"));
  EXPECT_TRUE(BoardShowsHandCursor(true, "买价"));
  EXPECT_FALSE(BoardShowsHandCursor(true, "最高"));

  TEntrustPanelFold fold;
  EXPECT_EQ(fold.Caption(), "隐藏交易面板∨");
  EXPECT_EQ(fold.PanelHeight(20), 313);
  fold.Click();
  EXPECT_EQ(fold.Caption(), "显示交易面板∧");
  EXPECT_EQ(fold.PanelHeight(20), 20);
  fold.Click();
  EXPECT_EQ(fold.Tag, 0);
}

// The board's double click through the main window: the ticket goes to the order entry
// without the grid's side-change and focus steps, once per click; the depth window comes
// first while the site serves depth levels and nothing else can take an order.
class TRecordingOrderEntry : public TOrderEntry {
 public:
  bool IsShown() const override { return shown; }
  void SetCodeAndPrices(int, int, const std::string&, const std::string&, const std::string&,
                        const std::string&) override {}
  void UpdateFromQuote(const TQuoteUpdateItem&) override {}
  void FillTicket(const TQuoteTicket& ticket) override { tickets.push_back(ticket); }
  bool shown = true;
  std::vector<TQuoteTicket> tickets;
};

class TRecordingDepth : public TDepthWindow {
 public:
  explicit TRecordingDepth(std::vector<int32_t>& shown) : shown_(shown) {}
  bool ShowDepth(int32_t code) override {
    shown_.push_back(code);
    return true;
  }
  void AfterQuote(const channel::TQuoteUpdateItem&) override {}

 private:
  std::vector<int32_t>& shown_;
};

TEST(OrderTicketsOfTheMainWindow, ABoardDoubleClickFillsTheTicketOnceOrOpensTheDepthWindow) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  channel::ResetSessionGlobals();
  std::vector<int32_t> depthShown;
  RegisterDepthWindowFactory([&](TfrmMain&) { return std::make_unique<TRecordingDepth>(depthShown); });
  channel::CodeCount = 4;
  std::memcpy(channel::CodeTable[3].TradeCode, "cu1005", 6);
  channel::QuoteTable[3].Last = 44005;
  channel::QuoteTable[3].BidPrice1 = 44000;
  channel::QuoteTable[3].AskPrice1 = 44010;
  {
    TfrmMain main;
    TRecordingOrderEntry entry;
    main.SetOrderEntry(&entry);
    main.LabelGraphDblClick(3, "买  价", true, 1001);
    main.LabelGraphDblClick(3, "买  价", true, 1001);  // the same click reported again
    ASSERT_EQ(entry.tickets.size(), 1u);
    const TQuoteTicket& t = entry.tickets[0];
    EXPECT_EQ(t.CodeIndex, 3);
    EXPECT_EQ(t.TradeCode, "cu1005");
    EXPECT_EQ(t.Last, "44005");
    EXPECT_TRUE(t.Change);
    EXPECT_EQ(t.Side, 1);
    EXPECT_EQ(t.Price, "43990");
    EXPECT_FALSE(t.SideChanged);
    EXPECT_FALSE(t.FocusLots);
    main.LabelGraphDblClick(3, "最新价", false, 1002);
    EXPECT_EQ(entry.tickets.size(), 1u);

    // Depth levels, logged in, no order panel and no trading program: the depth window,
    // even on the ask.
    channel::DepthService = true;
    channel::SessionId = 7;
    main.LabelGraphDblClick(3, "卖  价", false, 1003);
    EXPECT_EQ(entry.tickets.size(), 2u);  // the order panel is shown: the ticket
    entry.shown = false;
    main.LabelGraphDblClick(3, "卖  价", false, 1004);
    EXPECT_EQ(entry.tickets.size(), 2u);
    EXPECT_EQ(depthShown, std::vector<int32_t>{3});
    main.SetOrderEntry(nullptr);
  }
  RegisterDepthWindowFactory(nullptr);
  channel::ResetSessionGlobals();
  channel::CodeTable[3] = {};
  channel::QuoteTable[3] = {};
  channel::CodeCount = 0;
}

}  // namespace
}  // namespace qerno::mainwin
