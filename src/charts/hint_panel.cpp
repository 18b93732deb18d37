/*
 * Turns one position on a chart into the titled rows of a floating window, and models that
 * window's place, lock and drag. BarInfo and MinuteInfo read the shared bar, minute and quote data
 * on each call and return a panel of finished text and colours. The window model takes such a
 * panel through ShowBarInfo or ShowMinuteInfo, which set content and height but not visibility;
 * Show brings up a hidden window. A drag runs from TitlePress through TitleMove to TitleRelease,
 * and a move without a press does nothing.
 */
#include "charts/hint_panel.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <utility>
#include <cstdlib>

#include "charts/chart_switches.h"
#include "quotechannel/store/bar_keys.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::charts {

namespace ch = qerno::channel;

namespace {

constexpr uint32_t kYellow = 0x00FFFF;
constexpr uint32_t kWhite = 0xFFFFFF;

std::string DayText(int32_t key) {
  const std::chrono::year_month_day d{std::chrono::year{key / 10000}, std::chrono::month{static_cast<unsigned>(key / 100 % 100)},
                                      std::chrono::day{static_cast<unsigned>(key % 100)}};
  // Checked before sys_days converts the date, since a day such as 20240230 has no weekday. Key
  // 20240315 splits into 2024, 3 and 15, a Friday, and gives "20240315五".
  if (key <= 0 || !d.ok()) return {};
  static constexpr const char* kWeekdays[] = {"日", "一", "二", "三", "四", "五", "六"};
  return std::to_string(key) + kWeekdays[std::chrono::weekday{std::chrono::sys_days{d}}.c_encoding()];
}

// The colour of a price against the previous settlement of the instrument.
uint32_t AgainstSettle(int codeIndex, int64_t price) {
  const int64_t ref = ch::IsValidCodeIndex(codeIndex) ? ch::QuoteTable[static_cast<size_t>(codeIndex)].PrevSettle : 0;
  if (ref == 0 || price == ref) return kWhite;
  return price > ref ? ch::kColorRed : ch::kColorBrightGreen;
}

// The arrow carries the direction, so a fall is formatted by its size: -5 becomes "↓" and the text
// of 5.
std::string ChangeText(int64_t change, int codeIndex) {
  if (change > 0) return "↑" + ch::PriceToText(change, codeIndex);
  if (change < 0) return "↓" + ch::PriceToText(-change, codeIndex);
  return ch::PriceToText(0, codeIndex);
}

}  // namespace

THintPanel BarInfo(int codeIndex, int32_t bar, int kind) {
  THintPanel out;
  const auto count = static_cast<int32_t>(ch::CurrentBarTable().size());
  if (count <= 0 || bar < 0 || bar >= count) return out;
  ch::TBarRecord b, prev{};
  ch::GetBarRecord(bar, b);
  if (bar > 0) ch::GetBarRecord(bar - 1, prev);
  // The key read in the form it is written in, whatever period the chart shows.
  out.Title = ch::IsMinuteBarKey(b.TimeKey) ? ch::BarKeyText(b.TimeKey, IntradayPeriodUnits) : DayText(b.TimeKey);
  auto price = [&](const char* label, int64_t v) {
    out.Rows.push_back({label, ch::PriceToText(v, codeIndex), ch::SignColor(v - (ch::IsValidCodeIndex(codeIndex) ? ch::QuoteTable[static_cast<size_t>(codeIndex)].PrevSettle : 0))});
  };
  price("开盘价", b.OpenPrice);
  price("最高价", b.HighPrice);
  price("最低价", b.LowPrice);
  price("收盘价", b.ClosePrice);
  out.Rows.push_back({"成交量", std::to_string(b.BarVolume), kYellow});
  out.Rows.push_back({"持仓量", std::to_string(b.BarOpenInterest), kYellow});
  if (kind != 5) {
    // A settlement far from the close is not one (bars of some sources carry other data).
    const int64_t settle = b.SettlePrice;
    // With a close of 3000, settlements from 1500 to 6000 pass; any other is shown as 0.
    const bool plausible = settle <= 2 * static_cast<int64_t>(b.ClosePrice) && 2 * settle >= b.ClosePrice;
    out.Rows.push_back({"结算价", ch::PriceToText(plausible ? settle : 0, codeIndex), kWhite});
  }
  // The first bar has no predecessor, and a reference of 0 counts as none: both give a change of
  // 0, where subtracting would show the whole price as a rise.
  const int64_t ref = (UpDownDecAVPrice && kind != 5) ? prev.SettlePrice : prev.ClosePrice;
  const int64_t change = (bar == 0 || ref == 0) ? 0 : static_cast<int64_t>(b.ClosePrice) - ref;
  out.Rows.push_back({"涨跌", ChangeText(change, codeIndex), ch::SignColor(change)});
  return out;
}

THintPanel MinuteInfo(int codeIndex, int32_t minute) {
  THintPanel out;
  ch::TTickRecord cur, prev;
  // The tick mode of a site of the old mode draws the stream's records one after another,
  // as the trade trend does (see TEasyGraph::DateLabelText): the position is a record's.
  const bool records = ch::TradeTrendMode || (TickChartMode && !SiteNewMode);
  auto read = [&](int32_t i, ch::TTickRecord& r) {
    if (!records || ch::TradeTrendMode) return ch::GetIntradayMinute(codeIndex, i, r);
    // As the trade trend reads them.
    r = ch::TTickRecord{};
    const auto count = static_cast<int64_t>(ch::MinuteDataStream.size() / sizeof(ch::TTickRecord));
    if (i >= 0 && i <= count) ch::GetStreamMinute(codeIndex, i, r);
  };
  read(minute, cur);
  read(minute - 1, prev);
  // A stream record carries its trade minute itself; a position on the axis has to be converted.
  out.Title = ch::TradeMinuteToText(records ? cur.AxisMinute : ch::AxisToTradeMinute(codeIndex, minute));
  int64_t last = cur.TickLast;
  // The offsets are distances from the last price: 3000 with a bid offset of 2 shows 2998. A bid
  // distance as large as the price is ignored, so the result stays above 0.
  if (records && TickPriceKind == 1 && std::abs(cur.BidOffset) < last) last -= std::abs(cur.BidOffset);
  if (records && TickPriceKind == 2) last += std::abs(cur.AskOffset);
  const int64_t ref = ch::IsValidCodeIndex(codeIndex) ? ch::QuoteTable[static_cast<size_t>(codeIndex)].PrevSettle : 0;
  // SettleOffset is relative to the traded price, so the average starts from TickLast and not from
  // the bid or ask chosen above.
  const int64_t average = static_cast<int64_t>(cur.TickLast) + cur.SettleOffset;
  static constexpr const char* kPriceNames[] = {"最新价", "买价", "卖价"};
  const char* priceName = records && TickPriceKind >= 0 && TickPriceKind <= 2 ? kPriceNames[TickPriceKind] : "最新价";
  out.Rows.push_back({priceName, ch::PriceToText(last, codeIndex), AgainstSettle(codeIndex, last)});
  out.Rows.push_back({"涨跌", ChangeText(ref == 0 ? 0 : last - ref, codeIndex), AgainstSettle(codeIndex, last)});
  out.Rows.push_back({"平均价", ch::PriceToText(average, codeIndex), AgainstSettle(codeIndex, average)});
  // TickVolume is a running total: 1200 after 1150 gives 50. A total that falls gives 0.
  out.Rows.push_back({"成交手数", std::to_string(std::max<int64_t>(0, static_cast<int64_t>(cur.TickVolume) - prev.TickVolume)), kYellow});
  out.Rows.push_back({"持仓量", std::to_string(cur.TickOI), kYellow});
  return out;
}

void THintWindowModel::ShowBarInfo(THintPanel panel, int kind) {
  Panel = std::move(panel);
  Height = kind == 5 ? 200 : 220;
}

void THintWindowModel::ShowMinuteInfo(THintPanel panel) {
  Panel = std::move(panel);
  Height = 150;
}

void THintWindowModel::Show(int32_t besideX, int32_t besideY) {
  // Repeated calls must not pull a window the user has dragged back beside the chart.
  if (Visible) return;
  if (!Locked) {
    X = besideX;
    Y = besideY;
  }
  Visible = true;
}

void THintWindowModel::Close() {
  Visible = false;
  Dragging = false;
}

void THintWindowModel::TitlePress(int32_t x, int32_t y) {
  if (Locked) return;
  Dragging = true;
  dragX_ = x;
  dragY_ = y;
}

void THintWindowModel::TitleMove(int32_t x, int32_t y) {
  if (!Dragging) return;
  // Deltas in 64 bits: a window far off screen is clamped, never wrapped.
  X = static_cast<int32_t>(std::clamp<int64_t>(int64_t{X} + x - dragX_, INT32_MIN / 2, INT32_MAX / 2));
  Y = static_cast<int32_t>(std::clamp<int64_t>(int64_t{Y} + y - dragY_, INT32_MIN / 2, INT32_MAX / 2));
  // The next delta counts from here; without this step each move would add the earlier distance
  // again. Pressed at 500 and moved to 530, a window at 100 goes to 130.
  dragX_ = x;
  dragY_ = y;
}

void THintWindowModel::TitleRelease() {
  // While locked there is no drag to end: TitlePress starts none and TitleDoubleClick has cleared
  // any.
  if (!Locked) Dragging = false;
}

void THintWindowModel::TitleDoubleClick() {
  Locked = !Locked;
  // A press that came before the double click may have begun a drag; a window just locked must not
  // follow the pointer.
  Dragging = false;
}

}  // namespace qerno::charts
