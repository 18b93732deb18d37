#include "mainwin/links/order_tickets.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace qerno::mainwin {

namespace {

constexpr int kMaxDecimals = 6;
constexpr int kBoardColumnWidth = 125;
constexpr int kBoardTextInset = 10;
// The quantity travels in the low 16 bits of the packed order parameters.
constexpr int kMaxQuantity = 65535;

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// The length a caption has in GBK, where the rule counts bytes: a character outside ASCII
// is two (captions are painted cell by cell, so no conversion is made for this).
size_t GbkLength(std::string_view utf8) {
  size_t length = 0;
  for (unsigned char c : utf8) {
    if (c < 0x80) length += 1;
    else if (c >= 0xC0) length += 2;  // a lead byte; continuation bytes add nothing
  }
  return length;
}

// A quantity the tool window may hand on: plain digits, 1..65535. Anything else is no
// quantity at all, so nothing is sent with it.
std::optional<int> QuantityOf(std::string_view text) {
  text = Trimmed(text);
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kMaxQuantity) return std::nullopt;
  return value;
}

// The clicked price: bid 1 (one tick lower with Ctrl) or ask 1 (one tick higher). A side
// without a quote (0) has no price to order at; a step past the 32-bit range neither.
std::optional<int32_t> ClickedPrice(TPriceKind kind, const TClickedInstrument& instrument, bool ctrl) {
  const int64_t base = kind == TPriceKind::kBid ? instrument.Bid : instrument.Ask;
  if (base == 0) return std::nullopt;
  const int64_t tick = ctrl ? std::max<int64_t>(instrument.Tick, 1) : 0;
  const int64_t price = kind == TPriceKind::kBid ? base - tick : base + tick;
  if (price < std::numeric_limits<int32_t>::min() || price > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(price);
}

// Step 1.5 of the grid (and step 3 of the board): the ticket from the click and the tool
// window.
TTicketFill FillOf(TPriceKind kind, int32_t price, const TClickedInstrument& instrument, const TOrderTool& tool) {
  TTicketFill fill;
  const std::string text = InsertDecimalPoint(price, instrument.Decimals);
  if (tool.Locked) {
    if (!tool.Buy && !tool.Sell) return fill;  // the ticket keeps its side and price
    fill.Change = true;
    fill.Side = tool.Buy ? 0 : 1;
    fill.OpenClose = std::clamp(tool.OpenClose, 0, 2);
    if (QuantityOf(tool.QuantityText)) fill.Lots = std::string(Trimmed(tool.QuantityText));
    fill.Price = text;
    return fill;
  }
  fill.Change = true;
  fill.Side = kind == TPriceKind::kBid ? 1 : 0;  // a click on the bid sells, on the ask buys
  fill.OpenClose = 0;
  fill.Price = text;
  return fill;
}

// Step 2.2: the trading program's request. A locked tool window sends its settings first;
// a quantity that is no whole number sends nothing at all, neither the settings nor an
// order with whatever quantity the program kept from before.
TTicketDecision TradeOrderOf(TPriceKind kind, int32_t price, const TOrderTool& tool) {
  TTicketDecision d;
  d.Action = TTicketAction::kTradeProgram;
  d.Order.Price = price;
  if (!tool.Locked) {
    d.Order.Buy = kind == TPriceKind::kAsk;
    return d;
  }
  const std::optional<int> quantity = QuantityOf(tool.QuantityText);
  if (!quantity) return TTicketDecision{};
  TToolParams params;
  params.Quantity = *quantity;
  params.Side = tool.Buy ? 1 : tool.Sell ? 2 : 0;
  params.OpenClose = std::clamp(tool.OpenClose, 0, 2);
  d.Order.Params = params;
  if (tool.Buy) d.Order.Buy = true;
  else if (tool.Sell) d.Order.Buy = false;
  return d;
}

bool Names(const TClickedInstrument& instrument) { return instrument.Code >= 0; }

}  // namespace

TPriceKind PriceKindOfCaption(std::string_view caption) {
  std::string text(Trimmed(caption));
  if (GbkLength(text) > 4) text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  if (text == "买价") return TPriceKind::kBid;
  if (text == "卖价") return TPriceKind::kAsk;
  return TPriceKind::kNone;
}

int32_t ProductTickSize(std::string_view tradeCode) {
  const std::string_view code = Trimmed(tradeCode.substr(0, std::min<size_t>(tradeCode.size(), 6)));
  if (code.find('C') != code.npos) return 5;
  if (code.find("cu") != code.npos || code.find("al") != code.npos) return 10;
  if (code.find("ru") != code.npos) return 5;
  return 1;
}

int32_t PriceTickUnits(std::string_view tradeCode, int decimals, const std::optional<std::string>& serverTick) {
  const int d = std::clamp(decimals, 0, kMaxDecimals);
  if (serverTick) {
    // "0.2" with one decimal is 2 units; "0.5" with none is no whole unit and not used.
    const std::string_view text = Trimmed(*serverTick);
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == text.npos ? std::string_view() : text.substr(dot + 1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    const bool digits = !whole.empty() && whole.size() <= 9 &&
                        std::all_of(whole.begin(), whole.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                        std::all_of(fraction.begin(), fraction.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits && fraction.size() <= static_cast<size_t>(d)) {
      int64_t units = 0;
      std::from_chars(whole.data(), whole.data() + whole.size(), units);
      for (int i = 0; i < d; ++i) units *= 10;
      int64_t part = 0;
      if (!fraction.empty()) std::from_chars(fraction.data(), fraction.data() + fraction.size(), part);
      for (size_t i = fraction.size(); i < static_cast<size_t>(d); ++i) part *= 10;
      units += part;
      if (units > 0 && units <= 1'000'000'000) return static_cast<int32_t>(units);
    }
  }
  return ProductTickSize(tradeCode);
}

std::string InsertDecimalPoint(int64_t price, int decimals) {
  const int d = std::clamp(decimals, 0, kMaxDecimals);
  const bool negative = price < 0;
  // The magnitude as unsigned, so the lowest 64-bit value has one too.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(price) : static_cast<uint64_t>(price);
  std::string digits = std::to_string(magnitude);
  if (d > 0) {
    if (digits.size() < static_cast<size_t>(d) + 1) digits.insert(0, static_cast<size_t>(d) + 1 - digits.size(), '0');
    digits.insert(digits.end() - d, '.');
  }
  return negative ? "-" + digits : digits;
}

int32_t ColumnAtX(const TGridColumns& columns, int32_t x) {
  if (x < 0) return -1;
  const int32_t count = static_cast<int32_t>(columns.Widths.size());
  const int32_t fixed = std::clamp(columns.FixedCols, 0, count);
  int64_t right = 0;
  const auto step = [&](int32_t col) {
    right += std::max(columns.Widths[static_cast<size_t>(col)], 0) + std::max(columns.LineWidth, 0);
    return x < right;
  };
  for (int32_t col = 0; col < fixed; ++col) {
    if (step(col)) return col;
  }
  for (int32_t col = std::max(columns.LeftCol, fixed); col < count; ++col) {
    if (step(col)) return col;
  }
  return -1;
}

std::string CaptionAtX(const TGridColumns& columns, const std::vector<std::string>& captions, int32_t x) {
  const int32_t col = ColumnAtX(columns, x);
  if (col < 0 || static_cast<size_t>(col) >= captions.size()) return {};
  return captions[static_cast<size_t>(col)];
}

int32_t BoardFieldAt(std::span<const std::pair<int32_t, int32_t>> places, int32_t rowHeight, int32_t x, int32_t y) {
  if (x < 0) return -1;
  const int32_t column = x / kBoardColumnWidth * kBoardColumnWidth + kBoardTextInset;
  const int64_t height = std::max(rowHeight, 1);
  for (size_t f = 1; f < places.size(); ++f) {
    const auto [px, py] = places[f];
    if (px < 0 || px != column) continue;
    if (py < y && y < py + height) return static_cast<int32_t>(f);
  }
  return -1;
}

TTicketDecision DecideGridDoubleClick(const TGridDoubleClick& click, const TTicketTargets& targets,
                                      const TClickedInstrument& instrument, const TOrderTool& tool) {
  const TPriceKind kind = PriceKindOfCaption(CaptionAtX(click.Columns, click.Captions, click.X));
  const auto enter = [&] {
    TTicketDecision d;
    if (click.CurrentRow != 0 && Names(instrument)) d.Action = TTicketAction::kEnterKey;
    return d;
  };
  if (targets.OrderPanelShown && targets.ActiveIsQuoteGrid && click.CurrentRow > 0) {
    if (click.SelectionLeft != 0 || !Names(instrument)) return {};
    if (kind != TPriceKind::kNone) {
      const std::optional<int32_t> price = ClickedPrice(kind, instrument, click.Ctrl);
      if (!price) return {};
      TTicketDecision d;
      d.Action = TTicketAction::kFillTicket;
      d.Fill = FillOf(kind, *price, instrument, tool);
      return d;
    }
    // Not a price: the trading program's case, else the Enter key.
  }
  if (targets.ActiveIsQuoteGrid && targets.TradeProgramAttached) {
    if (click.SelectionLeft != 0) return {};
    if (kind == TPriceKind::kNone) return enter();
    if (!Names(instrument)) return {};
    const std::optional<int32_t> price = ClickedPrice(kind, instrument, click.Ctrl);
    if (!price) return {};
    return TradeOrderOf(kind, *price, tool);
  }
  return enter();
}

TTicketDecision DecideBoardDoubleClick(const TBoardDoubleClick& click, const TTicketTargets& targets,
                                       const TClickedInstrument& instrument, const TOrderTool& tool) {
  if (!Names(instrument)) return {};
  if (click.DepthService && click.LoggedIn && !targets.OrderPanelShown && !targets.TradeProgramAttached) {
    TTicketDecision d;
    d.Action = TTicketAction::kDepthWindow;
    return d;
  }
  const TPriceKind kind = PriceKindOfCaption(click.Caption);
  if (kind == TPriceKind::kNone) return {};
  const std::optional<int32_t> price = ClickedPrice(kind, instrument, click.Ctrl);
  if (!price) return {};
  if (targets.OrderPanelShown) {
    TTicketDecision d;
    d.Action = TTicketAction::kFillTicket;
    d.Fill = FillOf(kind, *price, instrument, tool);
    return d;
  }
  if (targets.TradeProgramAttached) return TradeOrderOf(kind, *price, tool);
  return {};
}

bool PaintsOrderCell(bool orderTarget, int32_t row, std::string_view caption) {
  return orderTarget && row > 0 && PriceKindOfCaption(caption) != TPriceKind::kNone;
}

bool GridShowsHandCursor(bool orderTarget, bool activeIsQuoteGrid, int32_t selectionLeft, std::string_view caption) {
  return orderTarget && activeIsQuoteGrid && selectionLeft == 0 && PriceKindOfCaption(caption) != TPriceKind::kNone;
}

bool BoardShowsHandCursor(bool tradeProgramOrPanel, std::string_view caption) {
  return tradeProgramOrPanel && PriceKindOfCaption(caption) != TPriceKind::kNone;
}

}  // namespace qerno::mainwin
