// Modes 0..3 of the quote table: one instrument's day or period bars and its ticks.
#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/bar_keys.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/live_bars.h"
#include "quotechannel/store/period_files.h"
#include "quotechannel/store/period_rollup.h"
#include "quotechannel/store/quote_fields.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/volume_day.h"
#include "quotetable/prices_grid.h"

namespace qerno::quotetable {

std::string LiveTickStream;

std::string TPricesGridHost::SiteFolder() const { return channel::CurrentSiteName; }

namespace {

using channel::TBarRecord;
using channel::TTickRecord;
constexpr size_t kTickBytes = 20;
// Bar lists show at most as many bars as a chart loads.
constexpr size_t kMaxListBars = 15001;
constexpr size_t kMaxListTicks = 1440 * 60;
// The bars listed are of a day or of 5 minutes and more: packed keys in the long layout,
// the date with the time.
constexpr int kListTimeWidth = 30;

const std::vector<std::string> kBarTitles = {"名  称", "时  间", "开盘价", "最高价", "最低价",
                                             "收盘价", "成交量", "持仓量", "结算价"};
const std::vector<std::string> kTickTitles = {"名  称", "时  间", "最新价", "手数", "持仓差", "开仓数",
                                              "平仓数", "均价",   "买价",   "卖价", "持仓量", "提示"};

std::optional<std::string> ReadPrefix(const std::filesystem::path& path, size_t maxBytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(maxBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(maxBytes));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// The code field as a file name part; nullopt when it could leave its folder.
std::optional<std::string> CodeFileName(int32_t code) {
  if (code < 0 || code > channel::kMaxCodeIndex) return std::nullopt;
  const std::string text = platform::GbkToUtf8(channel::FixedText(channel::CodeTable[static_cast<size_t>(code)].Code));
  return platform::SafeComponent(text);
}

std::string CodeName(int32_t code) {
  if (code < 0 || code > channel::kMaxCodeIndex) return {};
  return platform::GbkToUtf8(channel::FixedText(channel::CodeTable[static_cast<size_t>(code)].Name));
}

int Decimals(int32_t code) {
  if (code < 0 || code > channel::kMaxCodeIndex) return 0;
  const int d = channel::CodeTable[static_cast<size_t>(code)].Decimals;
  return d > 6 ? 0 : d;
}

TTickRecord TickAt(const std::string& stream, size_t i) {
  TTickRecord t{};
  std::memcpy(&t, stream.data() + i * kTickBytes, kTickBytes);
  return t;
}

}  // namespace

void TPricesGrid::ReportHeaders(const std::vector<std::string>& titles, bool plainRows) {
  ClearFlashes();
  BeginUpdate();
  ClearProperties();
  SetFixedCols(0);
  SetColCount(static_cast<int32_t>(titles.size()));
  for (int32_t r = 0; r < RowCount(); ++r) {
    for (int32_t c = 0; c < ColCount(); ++c) {
      if (!Cells(c, r).empty() || Objects(c, r) != 0) {
        SetObjects(c, r, 0);
        SetCells(c, r, "");
      }
    }
  }
  TGridFont font = Font;
  font.Color = RawFontColor;
  for (size_t i = 0; i < titles.size(); ++i) {
    const int32_t c = static_cast<int32_t>(i);
    FontCell(c, 0, font);
    // Every data row in the plain colour: one setting per column instead of one per row.
    if (plainRows) SetFont(TPropStore::Col, c, 0, font);
    SetCells(c, 0, titles[i]);
    FixedAlignCol(c, TTextAlign::alCenter);
    AlignCol(c, TTextAlign::alCenter);
  }
  EndUpdate();
}

void TPricesGrid::LoadBarList() {
  const int32_t code = CodeIndex;
  std::optional<std::string> bytes;
  if (const auto name = CodeFileName(code)) {
    std::filesystem::path path;
    if (Mode == 0) {
      path = platform::AppPath("Day\\" + *name + ".Day");
    } else if (UserPeriod == 1) {
      path = platform::AppPath("Min\\" + *name + ".Min");
    } else {
      // The period file of the instrument this list shows.
      channel::BuildPeriodFile(code, 4, true, UserPeriod);
      path = platform::AppPath(std::to_string(UserPeriod) + "Min\\" + *name + ".Min");
    }
    bytes = ReadPrefix(path, kMaxListBars * sizeof(TBarRecord));
  }
  std::vector<TBarRecord> bars = channel::RecordsFromBytes<TBarRecord>(bytes ? *bytes : std::string());
  // The running day's bar is the quote's, as on the day chart: the file holds it as the
  // last reply had it, before the trades since.
  listedLive_ = Mode == 0 ? channel::ShownLiveBar(channel::LiveBarStateOf(code)) : TBarRecord{};
  channel::AppendLiveBar(listedLive_, bars);
  listedLastBar_ = bars.empty() ? TBarRecord{} : bars.back();
  SetFixedRows(0);
  SetRowCount(static_cast<int32_t>(bars.size()) + 1);
  ReportHeaders(kBarTitles, false);
  if (RowCount() > 1) SetFixedRows(1);
  SetColWidth(1, Mode == 1 && bytes ? 90 : 80);
  BeginUpdate();
  const std::string name = CodeName(code);
  for (size_t i = 0; i < bars.size(); ++i) WriteBarRow(static_cast<int32_t>(i) + 1, bars[i], name);
  EndUpdate();
}

void TPricesGrid::WriteBarRow(int32_t row, const TBarRecord& bar, const std::string& name) {
  const int d = Decimals(CodeIndex);
  TGridFont font = Font;
  font.Color = (row % 2) ? clWhite : clYellow;
  SetFont(TPropStore::Row, 0, row, font);
  SetCells(0, row, name);
  SetCells(1, row, channel::BarKeyText(bar.TimeKey, kListTimeWidth));
  SetCells(2, row, channel::FormatScaledInt(d, bar.OpenPrice));
  SetCells(3, row, channel::FormatScaledInt(d, bar.HighPrice));
  SetCells(4, row, channel::FormatScaledInt(d, bar.LowPrice));
  SetCells(5, row, channel::FormatScaledInt(d, bar.ClosePrice));
  SetCells(6, row, std::to_string(bar.BarVolume));
  SetCells(7, row, std::to_string(bar.BarOpenInterest));
  // A settlement far from the bar's range is no settlement (64-bit: twice a high can
  // pass the 32-bit range).
  const int64_t settle = bar.SettlePrice;
  const bool wild = settle > 2 * int64_t{bar.HighPrice} || settle < int64_t{bar.LowPrice} / 2;
  SetCells(8, row, std::to_string(wild ? 0 : settle));
}

void TPricesGrid::FollowRunningDay() {
  if (Mode != 0) return;
  const TBarRecord live = channel::ShownLiveBar(channel::LiveBarStateOf(CodeIndex));
  // Most items change nothing of the day's bar (a bid, an ask): nothing to write then.
  if (std::memcmp(&live, &listedLive_, sizeof live) == 0) return;
  listedLive_ = live;
  if (live.TimeKey == 0 || live.TimeKey < listedLastBar_.TimeKey) return;
  if (live.TimeKey > listedLastBar_.TimeKey) {
    // The running day's first row: the list is read again with it.
    Reload();
    return;
  }
  listedLastBar_ = live;
  if (RowCount() > 1) WriteBarRow(RowCount() - 1, live, CodeName(CodeIndex));
}

void TPricesGrid::LoadTickList() {
  LiveTickStream.clear();
  deferredTicks_ = 0;
  // Today's trades go with the totals the quote holds: of the trading day those count.
  liveTickDay_ = channel::QuoteVolumeDay(CodeIndex);
  std::optional<std::string> bytes;
  if (const auto name = CodeFileName(CodeIndex)) {
    const std::string ext = Mode == 2 ? ".Acc" : ".Acm";
    std::filesystem::path path;
    if (DayDate == 0) {
      path = platform::AppPath("daily\\" + *name + ext);
    } else if (const auto site = platform::SafeComponent(host_->SiteFolder())) {
      path = platform::AppPath(*site + "\\Daily\\" + std::to_string(DayDate) + "\\" + *name + ext);
    }
    if (!path.empty()) bytes = ReadPrefix(path, kMaxListTicks * kTickBytes);
  }
  const std::string stream = bytes ? bytes->substr(0, bytes->size() / kTickBytes * kTickBytes) : std::string();
  if (Mode == 2 && !stream.empty()) {
    LiveTickStream = stream;
    ShowLiveTicks();
    return;
  }
  WriteTickList(stream, true);
}

void TPricesGrid::WriteTickList(const std::string& stream, bool fromFile) {
  const std::vector<std::string> titles(kTickTitles.begin(), kTickTitles.end() - (host_->NoShowReportHint() ? 1 : 0));
  const size_t count = stream.size() / kTickBytes;
  SetFixedRows(0);
  SetRowCount(static_cast<int32_t>(count) + 1);
  ReportHeaders(titles, true);
  if (RowCount() > 1) SetFixedRows(1);
  SetColWidth(1, DayDate != 0 ? 90 : 45);
  const int32_t code = CodeIndex;
  tickState_ = {};
  tickState_.prevOI = code >= 0 && code <= channel::kMaxCodeIndex
                          ? channel::QuoteTable[static_cast<size_t>(code)].PrevOpenInterest
                          : 0;
  int32_t row = RowCount() - 1;
  BeginUpdate();
  for (size_t i = 0; i < count && row >= 1; ++i) {
    if (WriteTickRow(TickAt(stream, i), row, fromFile)) --row;
  }
  EndUpdate();
  tickState_.records = static_cast<int32_t>(count);
}

bool TPricesGrid::WriteTickRow(const TTickRecord& t, int32_t row, bool fromFile) {
  const int64_t price = t.TickLast;
  if (price <= 0) return false;  // takes no row and is no previous tick
  const int d = Decimals(CodeIndex);
  SetCells(0, row, CodeName(CodeIndex));
  std::string time = channel::TradeMinuteToText(t.AxisMinute);
  if (DayDate != 0) time = std::to_string(DayDate) + "-" + time;
  SetCells(1, row, time);
  SetCells(2, row, channel::FormatScaledInt(d, price));
  // 64 bits: differences of 32-bit counters can leave their range. The day's total never
  // falls between two trades of a day, and a night's tick after the day session's opens the
  // next trading day: the total is then that day's, counted from 0 however near the old one
  // it lies, and all of it is this tick's.
  const bool nightAfterDay = tickState_.prevMinute >= 0 && channel::TradingDayOrderOf(tickState_.prevMinute) >= 0 &&
                             channel::TradingDayOrderOf(t.AxisMinute) < 0;
  int64_t v = int64_t{t.TickVolume} - tickState_.prevVolume;
  if (v < 0 || nightAfterDay) v = t.TickVolume;
  int64_t c = int64_t{t.TickOI} - tickState_.prevOI;
  if (fromFile) {
    if (c > v || -c > v) c = 0;
  } else {
    c = std::min(v, c);
  }
  int64_t opened = (v + c) / 2, closed = (v - c) / 2;
  if (host_->OpenFlatVolX2()) {
    opened = 2 * ((v + c) / 2);
    closed = 2 * ((v - c) / 2);
    if (v > 0 && v % 2 == 1) {
      if (closed == 0 && opened != 0) opened = 2 * v;
      else opened = closed = v;
    }
  }
  SetCells(3, row, std::to_string(v));
  SetCells(4, row, std::to_string(c));
  SetCells(5, row, std::to_string(opened));
  SetCells(6, row, std::to_string(closed));
  SetCells(7, row, channel::FormatScaledInt(d, price + t.SettleOffset));
  const int64_t bid = t.BidOffset < price ? price - t.BidOffset : price;
  const int64_t askDiff = t.AskOffset < 0 ? -int64_t{t.AskOffset} : int64_t{t.AskOffset};
  const int64_t ask = askDiff < price ? price + t.AskOffset : price;
  SetCells(8, row, channel::FormatScaledInt(d, bid));
  SetCells(9, row, channel::FormatScaledInt(d, ask));
  SetCells(10, row, std::to_string(t.TickOI));
  if (!host_->NoShowReportHint()) {
    SetCells(11, row, channel::TickNatureCaption(int64_t{t.AskOffset} - t.BidOffset, c));
  }
  tickState_.prevVolume = t.TickVolume;
  tickState_.prevOI = t.TickOI;
  tickState_.prevMinute = t.AxisMinute;
  ++tickState_.shown;
  return true;
}

void TPricesGrid::ShowLiveTicks() {
  if (Mode != 2 || LiveTicksBusy) return;
  LiveTicksBusy = true;
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{LiveTicksBusy};
  // Built from a copy and without letting other events run in between, so no other list
  // can empty the stream under it.
  const std::string stream = LiveTickStream;
  deferredTicks_ = 0;
  WriteTickList(stream, false);
}

void TPricesGrid::AppendLiveTick(const TQuoteUpdateItem& item) {
  if (Mode != 2 || LiveTickStream.size() < kTickBytes) return;
  // Live ticks are today's: a list of a past day, or a window looking at one, takes none.
  if (DayDate != 0 || host_->HistoryDate() != 0) return;
  // Only the instrument this list shows: the stream is shared by every tick list.
  if (item.CodeIndex != CodeIndex || item.CodeIndex > channel::kMaxCodeIndex) return;
  // The minute comes from the wire: one outside the day would show as another time.
  if (item.Minute >= channel::kTradeMinutesPerDay) return;
  const TTickRecord last = TickAt(LiveTickStream, LiveTickStream.size() / kTickBytes - 1);
  const channel::TQuoteRecord& q = channel::QuoteTable[item.CodeIndex];
  // An item of a later trading day than the ticks before it (a night's auction, a day
  // session's open) counts the new day from 0, whatever its total beside the old one: the
  // list starts again with the new day's first tick, all of its total traded. A total of
  // the same day at or below the last tick's came late and trades nothing.
  const int32_t day = channel::TradingDayOfItem(item.CodeIndex, item.Minute);
  const bool newDay = liveTickDay_ != 0 && day > liveTickDay_;
  liveTickDay_ = std::max(liveTickDay_, day);
  if (q.Volume <= last.TickVolume && !newDay) return;
  if (newDay) LiveTickStream.clear();
  TTickRecord t{};
  t.AxisMinute = item.Minute;
  t.TickVolume = q.Volume;
  t.TickOI = q.OpenInterest;
  t.TickLast = q.Last;
  t.SettleOffset = static_cast<int16_t>(int64_t{q.Settle} - q.Last);
  t.BidOffset = static_cast<int16_t>(int64_t{q.Last} - q.BidPrice1);
  t.AskOffset = static_cast<int16_t>(int64_t{q.AskPrice1} - q.Last);
  char bytes[kTickBytes];
  std::memcpy(bytes, &t, kTickBytes);
  LiveTickStream.append(bytes, kTickBytes);
  const int32_t records = static_cast<int32_t>(LiveTickStream.size() / kTickBytes);
  if (LiveTicksBusy || newDay || tickState_.records + deferredTicks_ + 1 != records ||
      RowCount() != tickState_.records + 1) {
    ShowLiveTicks();
    FitShownColumns();
    return;
  }
  ++deferredTicks_;
  // A busy instrument trades many times a frame: its rows go in together before the
  // frame that shows them, each tick shaped and the list shifted once a frame, not once a
  // trade.
  if (FramedRepaint) {
    WantFrame();
    return;
  }
  WriteDeferredTicks();
}

void TPricesGrid::WriteDeferredTicks() {
  if (deferredTicks_ <= 0) return;
  const int32_t count = deferredTicks_;
  deferredTicks_ = 0;
  if (Mode != 2) return;  // the list was loaded anew meanwhile
  const int32_t records = static_cast<int32_t>(LiveTickStream.size() / kTickBytes);
  if (LiveTicksBusy || tickState_.records + count != records || RowCount() != tickState_.records + 1) {
    ShowLiveTicks();
    FitShownColumns();
    return;
  }
  // Rows more, without rebuilding the day: the new ticks go right above the newest shown
  // one, below the rows left empty by ticks without a price, the newest on top; a tick
  // without a price leaves its row empty at the top.
  const int32_t emptyRows = RowCount() - 1 - tickState_.shown;
  InsertRows(emptyRows + 1, count);
  if (FixedRows() == 0 && RowCount() > 1) SetFixedRows(1);
  int32_t row = emptyRows + count;
  for (int32_t i = tickState_.records; i < records; ++i) {
    if (WriteTickRow(TickAt(LiveTickStream, static_cast<size_t>(i)), row, false)) --row;
  }
  tickState_.records = records;
  DropOldestTicks();
  FitShownColumns();
}

void TPricesGrid::DropOldestTicks() {
  const int32_t over = tickState_.records - static_cast<int32_t>(kMaxListTicks);
  if (over <= 0) return;
  // The oldest ticks: those with a price are the bottom rows, the others empty rows at the
  // top.
  int32_t priced = 0;
  for (int32_t i = 0; i < over; ++i) priced += TickAt(LiveTickStream, static_cast<size_t>(i)).TickLast > 0 ? 1 : 0;
  BeginUpdate();
  for (int32_t r = RowCount() - priced; r < RowCount(); ++r) {
    for (int32_t c = 0; c < ColCount(); ++c) SetCells(c, r, "");
  }
  EndUpdate();
  SetRowCount(RowCount() - priced);
  for (int32_t k = priced; k < over && RowCount() > 2; ++k) DeleteRow(1);
  LiveTickStream.erase(0, static_cast<size_t>(over) * kTickBytes);
  tickState_.records -= over;
  tickState_.shown -= priced;
}

}  // namespace qerno::quotetable
