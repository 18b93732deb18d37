#include "pagemodules/accept_list_graph.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "pagemodules/module_switches.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/kline_periods.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_fields.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/volume_day.h"

namespace qerno::pagemodules {

int32_t TickListRows = 0;

namespace {

constexpr size_t kStreamRecordBytes = sizeof(channel::TMinuteRecord);  // 22
constexpr size_t kFileRecordBytes = sizeof(channel::TTickRecord);      // 20
static_assert(kStreamRecordBytes == 22 && kFileRecordBytes == 20);
// Today's trade file of one instrument stays far below this; a larger one is not one.
constexpr size_t kMaxTradeFileBytes = 64u << 20;

// A count column as a number: "-" and empty texts count 0.
int64_t CountValue(const std::string& text) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() ? v : 0;
}


// "hh:mm:ss" of the time half of a DOS date-time.
std::string DosTimeText(int32_t key) {
  const uint32_t t = static_cast<uint32_t>(key) & 0xFFFF;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", (t >> 11) & 0x1F, (t >> 5) & 0x3F, (t & 0x1F) * 2);
  return buf;
}

template <typename T>
T RecordAt(std::string_view bytes, size_t index) {
  T record;
  std::memcpy(&record, bytes.data() + index * sizeof(T), sizeof(T));
  return record;
}

}  // namespace

std::pair<std::string, std::string> OpenCloseCounts(int64_t v, int64_t d) {
  const int64_t capped = std::min(v, d);
  if (v < std::llabs(capped)) return {"-", "-"};
  return {std::to_string((v + capped) / 2), std::to_string((v - capped) / 2)};
}

std::pair<std::string, std::string> ShownCounts(const TAcceptListRecord& row, bool bothSides) {
  if (!bothSides) return {row.Open, row.Close};
  const auto doubled = [](const std::string& text) {
    const int64_t v = CountValue(text) * 2;
    return v == 0 ? std::string("-") : std::to_string(v);
  };
  std::string open = doubled(row.Open);
  std::string close = doubled(row.Close);
  const int64_t volume = CountValue(row.Volume);
  if (volume % 2 != 0) {
    const bool openDash = open == "-";
    const bool closeDash = close == "-";
    if (openDash == closeDash) {
      open = close = std::to_string(volume);
    } else if (openDash) {
      close = std::to_string(volume * 2);
    } else {
      open = std::to_string(volume * 2);
    }
  }
  return {open, close};
}

std::string TradeHintText(const TAcceptListRecord& row) {
  using channel::TickNatureWords;
  std::string text = row.Color == channel::kColorRed     ? TickNatureWords[channel::kWordLong]
                     : row.Color == channel::kColorGreen ? TickNatureWords[channel::kWordShort]
                                                         : TickNatureWords[channel::kWordBoth];
  const int64_t net = CountValue(row.Open) - CountValue(row.Close);
  text += net > 0 ? TickNatureWords[channel::kWordOpen]
          : net < 0 ? TickNatureWords[channel::kWordClose]
                    : TickNatureWords[channel::kWordTurnover];
  return text;
}

TAcceptListGraph::TAcceptListGraph(mainwin::TPageSystem* pages) : TBaseGraph(mainwin::kKindAcceptList, pages) {
  Layout.Align = 5;
}

void TAcceptListGraph::LayoutApplied() {
  ShowName = Layout.Settings.ReadBool("ShowName", true);
  TBaseGraph::LayoutApplied();
}

void TAcceptListGraph::SetCodeIndex(int64_t codeIndex) {
  TBaseGraph::SetCodeIndex(codeIndex);
  Rows.clear();
  Pending = false;
  ListedVolume = ListedOpenInterest = 0;
  if (channel::SessionId <= 0) return;
  Repaint();
  if (channel::NewMode && HasCode() && !TakingLayoutCode()) {
    const uint32_t start = platform::DateTimeToDos(channel::ServerNow() - 1.0);
    channel::RequestTickData(1, CodeIndex(), 1, maxRows_ + 1, static_cast<int32_t>(start));
  }
}

void TAcceptListGraph::SetClientHeight(int height) {
  maxRows_ = std::max(1, height / kRowHeight - 1);
  if (height / kRowHeight - 1 >= 2) LoadTicksFromFile();
}

void TAcceptListGraph::NotePaint(int height) {
  maxRows_ = std::max(1, height / kRowHeight - 1);
  TickListRows = height / kRowHeight;
}

void TAcceptListGraph::SetShowName(bool value) {
  ShowName = value;
  Layout.Settings.SetBool("ShowName", value);
  Repaint();
}

void TAcceptListGraph::ToggleTradeHintMode() {
  if (ModuleSwitches().NoShowReportHint) return;
  TradeHintMode = !TradeHintMode;
  Repaint();
}

TColor TAcceptListGraph::PriceColor(const TAcceptListRecord& row) const {
  std::string digits = row.Price;
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  int64_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  TQuoteUpdateItem item{};
  item.CodeIndex = static_cast<uint16_t>(HasCode() ? CodeIndex() : 0);
  item.FieldId = channel::kFieldLast;
  item.Value = channel::SaturateInt32(value);
  return channel::UpdateItemColor(item);
}

void TAcceptListGraph::Trim() {
  while (Rows.size() > static_cast<size_t>(maxRows_)) Rows.pop_front();
}

void TAcceptListGraph::LoadTicksFromStream(std::string_view stream) {
  std::deque<TAcceptListRecord> before = std::move(Rows);
  const int32_t beforeDay = Day;
  Rows.clear();
  ListedVolume = ListedOpenInterest = 0;
  if (!HasCode()) {
    Repaint();
    return;
  }
  // Whole records only: a partial one at the end would shift every read after it.
  const size_t count = stream.size() / kStreamRecordBytes;
  // The list is of the instrument's running trading day. A request reaches back a day, so
  // at a night's auction the reply still holds the finished day's last trades: those are
  // no rows, and the day's first trade counts its lots from the day's start, not from the
  // finished day's total. Open interest runs on across days.
  const int32_t day = channel::TradingDayOfCode(CodeIndex());
  Day = day;
  std::vector<channel::TMinuteRecord> records;
  records.reserve(count);
  std::optional<channel::TMinuteRecord> dayBefore;
  for (size_t i = 0; i < count; ++i) {
    const auto r = RecordAt<channel::TMinuteRecord>(stream, i);
    platform::TDateTime at = 0;
    // A record whose time carries no date is taken as the day's.
    if (platform::TryDosToDateTime(static_cast<uint32_t>(r.TickTime), at) &&
        channel::TradingDayOfCode(CodeIndex(), at) != day) {
      if (records.empty()) dayBefore = r;
      continue;
    }
    records.push_back(r);
  }
  if (records.empty()) {
    Repaint();
    return;
  }
  const size_t window = static_cast<size_t>(maxRows_) + 1;
  size_t next = 0;
  channel::TMinuteRecord base{};
  if (records.size() > window || !dayBefore) {
    // The first record of the window is the base the first row is counted from.
    next = records.size() > window ? records.size() - window : 0;
    base = records[next++];
  } else {
    // The whole day is here: its first trade gets its row.
    base.TickOpenInterest = dayBefore->TickOpenInterest;
  }
  ListedVolume = records.back().TotalVolume;
  ListedOpenInterest = records.back().TickOpenInterest;
  for (size_t i = next; i < records.size(); ++i) {
    const channel::TMinuteRecord& r = records[i];
    const int64_t v = int64_t{r.TotalVolume} - base.TotalVolume;
    const int64_t d = int64_t{r.TickOpenInterest} - base.TickOpenInterest;
    base = r;
    if (v <= 0) continue;
    TAcceptListRecord row;
    row.Time = DosTimeText(r.TickTime);
    row.Price = channel::PriceToText(r.TickPrice, CodeIndex());
    row.Volume = std::to_string(v);
    row.OIChange = std::to_string(d);
    row.Color = channel::CompareArrowColor(r.TickDirA, r.TickDirB).Color;
    std::tie(row.Open, row.Close) = OpenCloseCounts(v, d);
    row.DayVolume = r.TotalVolume;
    row.OpenInterest = r.TickOpenInterest;
    Rows.push_back(std::move(row));
  }
  KeepLaterRows(std::move(before), beforeDay);
  Trim();
  Repaint();
}

void TAcceptListGraph::LoadTicksFromFile() {
  std::deque<TAcceptListRecord> before = std::move(Rows);
  const int32_t beforeDay = Day;
  Rows.clear();
  ListedVolume = ListedOpenInterest = 0;
  const auto component = HasCode() ? channel::CodeFileComponent(CodeIndex()) : std::nullopt;
  const auto bytes = component ? platform::ReadWholeFile(platform::AppPath("daily\\" + *component + ".Acc"),
                                                         kMaxTradeFileBytes)
                               : std::nullopt;
  if (!bytes) {
    // No file of the day's trades yet (its reply not come, or lost): a resize, which loads
    // the list again, must not lose the trades listed live meanwhile.
    KeepLaterRows(std::move(before), beforeDay);
    Trim();
    Repaint();
    return;
  }
  const std::string_view data(*bytes);
  const size_t count = data.size() / kFileRecordBytes;
  const size_t window = static_cast<size_t>(maxRows_) + 1;
  channel::TTickRecord base{};
  size_t next = 0;
  // Minutes in the order of the trading day: the night that opened it comes first.
  int latest = INT_MIN;
  if (count >= window) {
    // The first record of the window is the base the first row is counted from; every
    // record after it is a trade of the window and gets its row.
    base = RecordAt<channel::TTickRecord>(data, count - window);
    next = count - window + 1;
    latest = channel::TradingDayOrderOf(base.AxisMinute);
  }
  Day = channel::TradingDayOfCode(CodeIndex());
  for (size_t i = next; i < count; ++i) {
    const auto r = RecordAt<channel::TTickRecord>(data, i);
    if (r.AxisMinute < 1 || r.AxisMinute > 1438 || channel::TradingDayOrderOf(r.AxisMinute) < latest) continue;
    latest = channel::TradingDayOrderOf(r.AxisMinute);
    const int64_t v = int64_t{r.TickVolume} - base.TickVolume;
    const int64_t d = int64_t{r.TickOI} - base.TickOI;
    base = r;
    if (v <= 0) continue;
    TAcceptListRecord row;
    row.Time = channel::TradeMinuteToText(r.AxisMinute);
    row.Price = channel::PriceToText(r.TickLast, CodeIndex());
    row.Volume = std::to_string(v);
    row.OIChange = std::to_string(d);
    row.Color = channel::CompareArrowColor(r.BidOffset, r.AskOffset).Color;
    std::tie(row.Open, row.Close) = OpenCloseCounts(v, d);
    row.DayVolume = r.TickVolume;
    row.OpenInterest = r.TickOI;
    Rows.push_back(std::move(row));
  }
  // The file holds no date: one whose last trade lies later in the trading day than now is
  // a day's before, left from before the day moved on, and no trade of today counts from it.
  if (count > 0 && latest <= channel::TradingDayOrderOf(channel::CurrentTradeMinute)) {
    ListedVolume = base.TickVolume;
    ListedOpenInterest = base.TickOI;
  }
  KeepLaterRows(std::move(before), beforeDay);
  Trim();
  Repaint();
}

void TAcceptListGraph::KeepLaterRows(std::deque<TAcceptListRecord> before, int32_t beforeDay) {
  // Live trades whose items were handled before a reply that was made ahead of them: the
  // reply does not hold them, and they would go missing from the list for good, the quote
  // record having counted them already. A row whose lots begin before the records' end
  // would count some of them twice.
  if (beforeDay != Day) return;
  for (TAcceptListRecord& row : before) {
    if (!row.Live || row.DayVolume <= ListedVolume || row.DayVolume - CountValue(row.Volume) < ListedVolume) continue;
    ListedVolume = row.DayVolume;
    ListedOpenInterest = row.OpenInterest;
    Rows.push_back(std::move(row));
  }
}

void TAcceptListGraph::AddRow(const TQuoteUpdateItem& item, int64_t v, int64_t d, int64_t openInterest,
                              int64_t dayVolume) {
  const channel::TQuoteRecord& q = channel::QuoteTable[static_cast<size_t>(CodeIndex())];
  TAcceptListRecord row;
  row.Time = channel::TradeMinuteToText(item.Minute);
  row.Price = channel::PriceToText(q.Last, CodeIndex());
  row.Volume = std::to_string(v);
  row.OIChange = std::to_string(d);
  row.Color = channel::TickDirectionArrow(CodeIndex()).Color;
  if (v >= std::llabs(d)) {
    if (openInterest > 0) {
      row.Open = std::to_string((v + d) / 2);
      row.Close = std::to_string((v - d) / 2);
      Pending = false;
    } else {
      row.Open = row.Close = "-";
      Pending = true;
    }
  } else {
    // The change can't be split between opened and closed lots of this trade.
    row.Open = row.Close = "-";
  }
  row.DayVolume = dayVolume;
  row.OpenInterest = openInterest;
  row.Live = true;
  Rows.push_back(std::move(row));
  Trim();
  Repaint();
}

void TAcceptListGraph::ApplyQuote(const TQuoteUpdateItem& item) {
  // Every item of the page reaches every tick list; rows are of its own instrument only.
  if (!HasCode() || item.CodeIndex != CodeIndex()) return;
  // A row's time is the item's minute, from the wire: one outside the day is no time.
  if (item.Minute >= channel::kTradeMinutesPerDay) return;
  const channel::TQuoteRecord& q = channel::QuoteTable[static_cast<size_t>(CodeIndex())];
  if (item.FieldId == channel::kFieldVolume) {
    // An item of a new trading day (a night's auction, a day session's open) starts the
    // list again. Its lots are what its total adds to the quote's, or all of the total when
    // the quote's counts an earlier day, or when the list starts the new day with it: the
    // count started again, and a whole quote of the new day that came first (a 2.0
    // service's list follows the record the trade changed) holds the trade already. The day
    // is the item's own minute's, so a trade of the finished day whose items come after the
    // clock passed the auction (as on a busy machine) stays on the finished day's list.
    const int32_t day = channel::TradingDayOfItem(CodeIndex(), item.Minute);
    const bool dayMovedOn = Day != 0 && day > Day;
    if (dayMovedOn) {
      Rows.clear();
      ListedVolume = ListedOpenInterest = 0;
    }
    Day = std::max(Day, day);
    const bool restarted = dayMovedOn || channel::StartsNewVolumeCount(item);
    // The records the rows were loaded from may reach further than the quote record (their
    // reply came before the items of their last trades, as on a busy machine): the items of
    // a trade they hold add no row, and the next trade counts from their last record, not
    // from the record's older volume and open interest, which would take the trades before
    // it in.
    const bool listedAhead = !restarted && ListedVolume > q.Volume;
    const int64_t v = restarted     ? int64_t{item.Value}
                      : listedAhead ? int64_t{item.Value} - ListedVolume
                                    : channel::TradedLots(item);
    if (v <= 0) return;
    if (listedAhead) OIReference = static_cast<int32_t>(ListedOpenInterest);
    const int64_t d = int64_t{q.OpenInterest} - OIReference;
    OIReference = q.OpenInterest;
    ListedVolume = item.Value;
    ListedOpenInterest = q.OpenInterest;
    AddRow(item, v, d, q.OpenInterest, item.Value);
  } else if (item.FieldId == channel::kFieldOpenInterest) {
    if (!Pending || Rows.empty()) return;
    const int64_t v = CountValue(Rows.back().Volume);
    if (v <= 0) return;
    const int64_t dayVolume = Rows.back().DayVolume;
    Rows.pop_back();
    const int64_t d = int64_t{item.Value} - OIReference;
    OIReference = item.Value;
    ListedOpenInterest = item.Value;
    // The quote table still holds the old open interest; this item is the new one.
    AddRow(item, v, d, item.Value, dayVolume);
  } else {
    OIReference = q.OpenInterest;
  }
}

void TAcceptListGraph::ModuleCommand(int command, const TQuoteUpdateItem& item) {
  if (command == mainwin::pcBeforeQuote) {
    ApplyQuote(item);
  } else if ((command == mainwin::pcFileArrived && item.FieldId == 7) || command == mainwin::pcRefreshKind) {
    // Today's trades arrived, or the main window asks its tick lists to read them again.
    LoadTicksFromFile();
  }
}

}  // namespace qerno::pagemodules
