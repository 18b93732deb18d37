#pragma once
// Order tickets from the quote screens: what a double click on an instrument's bid or ask
// price prepares (the ticket of the order-entry window, or an order request to the
// attached trading program), which of those cells look clickable, and the order panel's
// fold label. Plain rules over plain values: the quote table and the label board hand
// in what was clicked, the main window carries the decision out.
//
// The rule above the others: the price the user clicked (with Ctrl, one tick beyond it)
// is the price on the ticket and the price sent; no request goes out from a click that
// could not be read whole.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qerno::mainwin {

enum class TPriceKind { kNone, kBid, kAsk };

// The kind of a clicked column or field from its caption: trimmed, and without any blank
// when it is longer than 4 bytes (GBK); only "买价" and "卖价" are prices.
TPriceKind PriceKindOfCaption(std::string_view caption);

// ProductTickSize: the price tick by the letters of the trade code ("C" 5; else "cu" or
// "al" 10; else "ru" 5; else 1), case-sensitive.
int32_t ProductTickSize(std::string_view tradeCode);
// The tick in price units of an instrument with `decimals` decimals: the trading server's
// tick (a decimal text such as "0.2") when it is a whole number of units above 0, else the
// letter rule.
int32_t PriceTickUnits(std::string_view tradeCode, int decimals, const std::optional<std::string>& serverTick);

// InsertDecimalPoint: the integer price with its last `decimals` digits after a "."; the
// sign stays in front (-5 with 2 decimals is "-0.05").
std::string InsertDecimalPoint(int64_t price, int decimals);

// The columns of a quote grid as its double click sees them.
struct TGridColumns {
  std::vector<int32_t> Widths;  // every column, 0 first
  int32_t FixedCols = 0;        // always shown at the left
  int32_t LeftCol = 0;          // the first scrolled column shown after them
  int32_t LineWidth = 0;        // grid line after each column
};
// The column under x (grid coordinates): the fixed columns, then the scrolled ones from
// LeftCol; -1 left of the grid or right of its last column.
int32_t ColumnAtX(const TGridColumns& columns, int32_t x);

// A label board's field under a point: the field whose text starts in the clicked
// 125-pixel column and whose line lies within one line height above the point. places[f]
// is the text origin of field f (x < 0: not on the board); field 0 (the name) never counts.
int32_t BoardFieldAt(std::span<const std::pair<int32_t, int32_t>> places, int32_t rowHeight, int32_t x, int32_t y);

// The order tool window TBToolWindow_JY.
struct TOrderTool {
  bool Locked = false;       // CheckBox_JY_SD
  bool Buy = false;          // RadioButton_JY_Buy
  bool Sell = false;         // RadioButton_JY_Sell
  int OpenClose = 0;         // 0 开仓, 1 平仓, 2 平今
  std::string QuantityText;  // SpinEdit_JY_Num
};

// The instrument clicked, from the code and quote tables.
struct TClickedInstrument {
  int32_t Code = -1;  // -1: the row or board names no instrument
  std::string TradeCode;
  int Decimals = 0;
  int32_t Last = 0;
  int32_t Bid = 0;
  int32_t Ask = 0;
  int32_t Tick = 1;  // price units
};

// What the order panel and the trading program look like at the click.
struct TTicketTargets {
  bool OrderPanelShown = false;  // Panel_Entrust_Main or the order-entry window is visible
  bool TradeProgramAttached = false;
  bool ActiveIsQuoteGrid = false;  // the main form's active control is a quote grid
};

// The ticket of the order-entry window after a click.
struct TTicketFill {
  bool Change = false;  // false: locked with neither side chosen, the ticket keeps its choices
  int Side = 0;         // bobuyway: 0 buy, 1 sell
  int OpenClose = 0;    // bokp: 0 open, 1 close, 2 close today
  std::optional<std::string> Lots;  // ledtNum, from a locked tool window only
  std::string Price;    // ledtPrice, decimal text
};

// The tool window's settings as tpSetOrder packs them.
struct TToolParams {
  int Quantity = 0;
  int Side = 0;       // 1 buy, 2 sell, 0 neither
  int OpenClose = 0;  // 0 open, 1 close, 2 close today
};

// A request to the trading program.
struct TTradeOrder {
  std::optional<TToolParams> Params;  // tpSetOrder first (locked tool window)
  std::optional<bool> Buy;             // tpBuy (true) or tpSell (false); none: no order
  int32_t Price = 0;
};

enum class TTicketAction {
  kNothing,
  kFillTicket,    // the order-entry window's ticket
  kTradeProgram,  // tpSetOrder and/or tpBuy/tpSell
  kEnterKey,      // the instrument opens as with Enter
  kDepthWindow,   // the 10-level depth window of the board's instrument
};

struct TTicketDecision {
  TTicketAction Action = TTicketAction::kNothing;
  TTicketFill Fill;
  TTradeOrder Order;
};

struct TGridDoubleClick {
  int32_t CurrentRow = 0;     // the grid's current row (0 is the title row)
  int32_t SelectionLeft = 0;  // first column of the grid's selection
  TGridColumns Columns;
  std::vector<std::string> Captions;  // row 0 of every column
  int32_t X = 0;
  bool Ctrl = false;
};

struct TBoardDoubleClick {
  std::string Caption;  // caption of the field under the mouse ("" none)
  bool Ctrl = false;
  bool DepthService = false;  // the site serves depth levels
  bool LoggedIn = false;      // SessionId > 0
};

// TfrmMain.PricesGridDblClick's choice.
TTicketDecision DecideGridDoubleClick(const TGridDoubleClick& click, const TTicketTargets& targets,
                                      const TClickedInstrument& instrument, const TOrderTool& tool);
// TfrmMain.LabelGraphDblClick's choice (a board's instrument in `instrument`).
TTicketDecision DecideBoardDoubleClick(const TBoardDoubleClick& click, const TTicketTargets& targets,
                                       const TClickedInstrument& instrument, const TOrderTool& tool);

// The caption of the grid column under x ("" none).
std::string CaptionAtX(const TGridColumns& columns, const std::vector<std::string>& captions, int32_t x);

// PricesGridDrawCell: a data row's bid or ask cell is painted as clickable while an order
// target exists (order panel, order-entry window or trading program).
bool PaintsOrderCell(bool orderTarget, int32_t row, std::string_view caption);
// PricesGridMouseMove: the hand cursor over a bid or ask column of the active quote grid
// whose selection starts at column 0, while an order target exists.
bool GridShowsHandCursor(bool orderTarget, bool activeIsQuoteGrid, int32_t selectionLeft, std::string_view caption);
// LabelGraphMouseMove: the hand over a bid or ask field while a trading program is attached
// or the order panel is visible.
bool BoardShowsHandCursor(bool tradeProgramOrPanel, std::string_view caption);

// Label_EntrustPanel_UpDown: the fold label of the docked order panel.
struct TEntrustPanelFold {
  int Tag = 0;  // 0 unfolded, 1 folded to the label
  std::string Caption() const { return Tag == 0 ? "隐藏交易面板∨" : "显示交易面板∧"; }
  // The panel's height with a label of this height.
  int PanelHeight(int labelHeight) const { return Tag == 0 ? labelHeight + 293 : labelHeight; }
  void Click() { Tag = Tag == 0 ? 1 : 0; }
};

}  // namespace qerno::mainwin
