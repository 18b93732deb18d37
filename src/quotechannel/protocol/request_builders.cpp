#include "quotechannel/protocol/request_builders.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "quotechannel/protocol/replies_ticks.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/bar_keys.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/composite.h"
#include "quotechannel/store/history_files.h"
#include "quotechannel/store/kline_periods.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::channel {

int32_t CurrentCodeIndex = kNoCodeIndex;
// The day period as the step table writes it, (0, 0): the period keys step on from the day
// chart the K-line page opens with, not back to it from a period of no entry.
int32_t CurrentPeriodKind = 0;
int32_t CurrentPeriodLength = 0;
int32_t IntradayHistoryDate = 0;
bool TickChartMode = false;
bool TL_Show = false;
int32_t TickChartSpan = 0;
TBuilderPageLink* BuilderPageLink = nullptr;

namespace {

constexpr int32_t kBarBytes = static_cast<int32_t>(sizeof(TBarRecord));
constexpr int32_t kKLineBlockBars = 120;
constexpr int32_t kComparisonBlockBars = 200;
constexpr int32_t kIncompleteDays = 3000;
constexpr int32_t kOutsideSession = -999;

bool Fits32(int64_t value) {
  return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

bool IsComposite(int codeIndex) {
  return codeIndex >= kFirstCompositeIndex && codeIndex <= kLastCompositeIndex;
}

const TCompositeCode& CompositeOf(int codeIndex) {
  return CompositeCodes[static_cast<size_t>(codeIndex - kFirstCompositeIndex)];
}

void DeleteSiteFiles(std::string_view first, std::string_view second) {
  for (std::string_view name : {first, second}) {
    if (auto path = replies::SiteFile(name)) {
      std::error_code ec;
      std::filesystem::remove(*path, ec);
    }
  }
}

void QueueCompositeLegs(TTcpRequest request, int compositeIndex) {
  const TCompositeCode& composite = CompositeOf(compositeIndex);
  for (char leg : {'A', 'B'}) {
    TTcpRequest legRequest = request;
    SetCompositeLegTag(legRequest, leg, compositeIndex);
    legRequest.Code = leg == 'A' ? composite.LegA : composite.LegB;
    SendTcpRequest(legRequest, true);
  }
}

void SetTradeDataTag(TTcpRequest& request) { request.Tag[0] = '*'; }

// When each new-data-mode day file took its last reply, on the server's clock.
std::map<std::pair<int, int>, platform::TDateTime> NewDataStoredAt;

// When the day session of an instrument's trading day ends, on the server's clock: the
// close of its day session (a night instrument's break starts at it); 0 for no date.
platform::TDateTime DaySessionEnd(int codeIndex, int32_t day) {
  platform::TDateTime date = 0;
  if (!IsValidCodeIndex(codeIndex) || !platform::NumberToDate(day, date)) return 0;
  const TCodeEntry& e = CodeTable[static_cast<size_t>(codeIndex)];
  return date + TradeMinuteToTime(HasNightSession(codeIndex) ? e.BreakStartMinute : e.CloseMinute);
}

// A minute of an instrument's trading day: the day (YYYYMMDD) and the trading minute.
struct TMinutePlace {
  int32_t Day = 0;
  int Minute = 0;
};

// The trading minutes that open and end a trading day in its order: 18:00, a night's
// earliest, and 17:59.
constexpr int kFirstDayOrderMinute = kEveningTradeMinute;
constexpr int kLastDayOrderMinute = kEveningTradeMinute - 1;

// A month and day (MMDD) in the year that puts it nearest a time: keys of the chart's
// month-day-time form carry no year. 0 when no such date exists.
int32_t DateNear(int32_t monthDay, platform::TDateTime near) {
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(near, year, month, day);
  int32_t best = 0;
  double bestDistance = 0;
  for (int y : {year - 1, year, year + 1}) {
    platform::TDateTime date = 0;
    if (!platform::TryEncodeDate(y, monthDay / 100, monthDay % 100, date)) continue;
    const double distance = std::abs(date - near);
    if (best == 0 || distance < bestDistance) {
      best = y * 10000 + monthDay;
      bestDistance = distance;
    }
  }
  return best;
}

// Where the bar of a key of the short periods stands among the instrument's trading days,
// read in the key's own form (bar_keys.h): an auction's bar counts in the session it
// opens. nullopt for a key of no time.
std::optional<TMinutePlace> PlaceOfMinuteBar(int codeIndex, int32_t key, platform::TDateTime now) {
  const auto at = BarKeyMinute(key);
  if (!at) return std::nullopt;
  const int32_t day = BarKeyFormOf(key) == TBarKeyForm::MonthDayTime ? DateNear(at->Day % 10000, now) : at->Day;
  platform::TDateTime date = 0;
  if (!platform::NumberToDate(day, date)) return std::nullopt;
  // The day of the key runs from 05:00; the middle of the minute keeps off its edges.
  const int minute = SessionBarMinute(codeIndex, at->TradeMinute);
  const int32_t tradingDay = TradingDayOfCode(codeIndex, date + (minute + 300 + 0.5) / kTradeMinutesPerDay);
  if (tradingDay <= 0) return std::nullopt;
  return TMinutePlace{tradingDay, at->TradeMinute};
}

// The 5-minute bars of one trading day's sessions after the one of `from` (or from `from`'s
// own when `inclusive`) up to the one of `to`, in the day's order; the minutes between
// sessions make none. 0 when `to` lies before `from`.
int32_t SessionBarsBetween(int codeIndex, TMinutePlace from, TMinutePlace to, bool inclusive = false) {
  constexpr int kBarMinutes = 5;
  const int first = TradingDayOrderOf(from.Minute);
  const int end = TradingDayOrderOf(to.Minute);
  int32_t bars = 0;
  int lastBar = inclusive ? -1 : from.Minute / kBarMinutes;
  for (int order = inclusive ? first : first + 1; order <= end; ++order) {
    const int minute = order < 0 ? order + kTradeMinutesPerDay : order;
    if (!InSessionMinute(codeIndex, minute) || minute / kBarMinutes == lastBar) continue;
    lastBar = minute / kBarMinutes;
    ++bars;
  }
  return bars;
}

std::optional<TBarRecord> LastBarOf(const std::filesystem::path& file) {
  std::string last = ReadLastRecords(file, sizeof(TBarRecord), 1);
  if (last.size() != sizeof(TBarRecord)) return std::nullopt;
  TBarRecord bar;
  std::memcpy(&bar, last.data(), sizeof bar);
  return bar;
}

std::optional<std::filesystem::path> NewDataModeFile(int periodKind, int codeIndex) {
  const char* extension = nullptr;
  switch (periodKind) {
    case 0: case 1: case 2: case 6: case 7: extension = ".Day"; break;
    case 4: extension = ".Min"; break;
    case 5: extension = ".OneMin"; break;
    default: return std::nullopt;
  }
  auto code = CodeFileComponent(codeIndex);
  if (!code) return std::nullopt;
  return replies::SiteFile("NewDataMode\\" + *code + extension);
}

}  // namespace

void ResetBuilderState() {
  NewDataStoredAt.clear();
  CurrentCodeIndex = kNoCodeIndex;
  CurrentPeriodKind = 0;
  CurrentPeriodLength = 0;
  IntradayHistoryDate = 0;
  TickChartMode = false;
  TL_Show = false;
  TickChartSpan = 0;
}

bool InTradingSession(int codeIndex) {
  if (!IsValidCodeIndex(codeIndex)) return false;
  const TCodeEntry& entry = CodeTable[static_cast<size_t>(codeIndex)];
  return CurrentTradeMinute >= entry.OpenMinute && CurrentTradeMinute < entry.CloseMinute + 5;
}

bool CompositeLegsUsable(int codeIndex) {
  if (!TL_Show || !IsComposite(codeIndex)) return false;
  const TCompositeCode& composite = CompositeOf(codeIndex);
  // A leg that is itself a composite would lead through legs without end.
  return IsUsableLeg(composite.LegA) && IsUsableLeg(composite.LegB) && !IsComposite(composite.LegA) &&
         !IsComposite(composite.LegB);
}

void RequestRunningBarTrades(int codeIndex) {
  if (!IsValidCodeIndex(codeIndex)) return;
  // Only while a session of the instrument trades: not at a weekend, on a holiday or in a
  // night that does not trade.
  if (!SessionTradesAt(codeIndex, ServerNow())) return;
  TTcpRequest request = MakeTcpRequest(ccTradeData, codeIndex);
  request.Account = kRunningBarMarker;
  SendTcpRequest(request, true);
}

void RequestIntradayData(int codeIndex, bool window) {
  if (!IsValidCodeIndex(codeIndex) || IntradayHistoryDate != 0) return;
  TTcpRequest request = MakeTcpRequest(ccMinuteTradeData, codeIndex);
  if (window) {
    request.RangeStart = -4800;  // the last 240 records of 20 bytes
    request.RangeEnd = 4800;
  }
  if (TickChartMode) {
    request.Type = ccTradeData;
    request.Account = kTradeDataMarker;
  }
  SendTcpRequest(request, true);
}

void RequestIntradayForCode(int codeIndex) {
  if (!IsValidCodeIndex(codeIndex)) return;
  IntradayHistoryDate = 0;
  TTcpRequest request = MakeTcpRequest(ccMinuteTradeData, codeIndex);
  if (TickChartMode) {
    request.Type = ccTradeData;
    request.Account = kTradeDataMarker;
    if (NewMode) {
      request.SubArg = TradingDayOfCode(codeIndex);
      request.RangeStart = -2000;
      request.RangeEnd = 2000;
    } else {
      MinuteDataStream.clear();
      TickChartSpan = 200;
      if (BuilderPageLink != nullptr) BuilderPageLink->SendFileArrived(1, codeIndex);
    }
  }
  if (TL_Show && IsComposite(codeIndex)) {
    if (request.Type != ccMinuteTradeData || !CompositeLegsUsable(codeIndex)) return;
    DeleteSiteFiles("TL_ACM\\TLA.ACM", "TL_ACM\\TLB.ACM");
    QueueCompositeLegs(request, codeIndex);
    return;
  }
  SendTcpRequest(request, true);
}

void RequestHistoryData(int kind, int codeIndex, bool queued) {
  uint8_t* syncByte = HistorySyncByte(kind, codeIndex);
  if (syncByte == nullptr) return;
  TTcpRequest request = MakeTcpRequest(ccDayBars, codeIndex);
  if (kind == kHistoryMinuteBars) request.Type = ccMinuteKLines;
  if (kind == kHistoryTickFile) {
    request.Type = ccTickFile;
    int64_t size = 0;
    if (auto file = TickFilePath(CurrentSiteName, codeIndex)) {
      std::error_code ec;
      auto bytes = std::filesystem::file_size(*file, ec);
      if (!ec) size = static_cast<int64_t>(bytes);
    }
    if (!Fits32(size)) return;
    request.RangeStart = static_cast<int32_t>(size);
  }
  request.SubArg = 2;
  request.RangeEnd = 880000;
  if (!queued) {
    // The reply marks the download complete while the request runs; mark it outstanding first.
    *syncByte = 0;
    SendTcpRequest(request, false);
    return;
  }
  if (SendTcpRequest(request, true)) *syncByte = 0;
}

void RequestTickData(int period, int codeIndex, int tickKind, int32_t count, int32_t resumeKey) {
  if (!IsValidCodeIndex(codeIndex)) return;
  TSeriesRequestState& series = SeriesRequestState[static_cast<size_t>(codeIndex)];
  TTcpRequest request = MakeTcpRequest(ccTickFile, codeIndex);
  bool resumed = false;
  if (count == 0) {
    int32_t lastKey = 0;
    if (auto file = TickFilePath(CurrentSiteName, codeIndex)) lastKey = LastRecordKey(false, *file);
    uint32_t dayBefore = platform::DateTimeToDos(TradingDate() - 1.0);
    if (lastKey != 0 && static_cast<uint32_t>(lastKey) > dayBefore) {
      resumeKey = lastKey;
      request.SubArg = 0;
      resumed = true;
    }
  }
  int64_t wanted = count;
  if (!resumed) {
    if (period < 150) {
      request.SubArg = tickKind;
    } else {
      request.Type = ccPeriodBars;
      request.SubArg = period;
      wanted *= 5;
      if (!Fits32(wanted)) return;
    }
  }
  request.Account = tickKind == 1 ? kTickKindMarker : 0;
  request.RangeStart = resumeKey;
  request.RangeEnd = static_cast<int32_t>(wanted < 0 ? 0 : wanted);
  if (resumed) {
    series.Position = resumeKey;
    // The resumed request must go out even when it equals the last one.
    LastTcpRequest = EmptyTcpRequest();
    LastTcpRequestCodes.clear();
  }
  if (!SendTcpRequest(request, true)) return;
  series.Ready = 0;
  if (count == 0) series.Received = 0;
}

void RequestComparisonData(int32_t accountMarker, int codeIndex, int32_t count) {
  if (!IsValidCodeIndex(codeIndex)) return;
  TSeriesRequestState& series = SeriesRequestState[static_cast<size_t>(codeIndex)];
  if (count == 0 && InTradingSession(codeIndex) && !Run20ServerCAP) {
    series = TSeriesRequestState{0, 0, 1};
    if (IsValidCodeIndex(CurrentCodeIndex)) {
      TTcpRequest trades = MakeTcpRequest(ccTradeData, CurrentCodeIndex);
      trades.Account = accountMarker;
      SetTradeDataTag(trades);
      QueueTcpRequestReplacing(trades);
    }
    if (QuoteTable[static_cast<size_t>(codeIndex)].Volume <= 0 && series.Ready) {
      TTcpRequest request = MakeTcpRequest(ccComparisonData, codeIndex);
      request.Account = accountMarker;
      request.RangeStart = -kComparisonBlockBars * kBarBytes;
      request.RangeEnd = kComparisonBlockBars * kBarBytes;
      if (SendTcpRequest(request, true)) {
        series.Position = -kComparisonBlockBars;
        series.Ready = 0;
        ComparisonBar = TBarRecord{};
      }
    }
    return;
  }
  if (count == 0) {
    series = TSeriesRequestState{0, 0, 1};
    ComparisonBar = TBarRecord{};
    count = kComparisonBlockBars;
  }
  if (!series.Ready) return;
  int64_t position = int64_t{series.Received} - count;
  int64_t rangeStart = position * kBarBytes;
  int64_t rangeEnd = int64_t{count} * kBarBytes;
  if (!Fits32(position) || !Fits32(rangeStart) || !Fits32(rangeEnd)) return;
  TTcpRequest request = MakeTcpRequest(ccComparisonData, codeIndex);
  request.Account = accountMarker;
  request.RangeStart = static_cast<int32_t>(rangeStart);
  request.RangeEnd = static_cast<int32_t>(rangeEnd);
  series.Position = static_cast<int32_t>(position);
  series.Ready = 0;
  if (series.Position == -kComparisonBlockBars) ComparisonBar = TBarRecord{};
  QueueTcpRequestReplacing(request);
}

void RequestKLineHistory(int periodKind, int codeIndex, int32_t periodLength, int32_t count) {
  if (!UdpChannelOpen || periodKind == 5 || periodKind < 0 || periodKind >= kRequestPeriodKinds ||
      !IsValidCodeIndex(codeIndex)) {
    return;
  }
  TKLineRequestState& state = KLineRequestState[static_cast<size_t>(codeIndex)];
  size_t kind = static_cast<size_t>(periodKind);
  if (count > 0 && state.State[kind] == kKLineRequested) return;
  int64_t start = int64_t{state.Back[kind]} - (count < 0 ? kKLineBlockBars : count);
  int64_t rangeStart = start * kBarBytes;
  int64_t rangeEnd = int64_t{count < 0 ? kKLineBlockBars : count} * kBarBytes;
  if (count >= 0 && (!Fits32(start) || !Fits32(rangeStart) || !Fits32(rangeEnd))) return;
  if (count < 0) {
    state.Back[kind] = 0;
    state.Start[kind] = 0;
    SetChartBars({});
    if (periodKind == 4) MinuteBlockBar = TBarRecord{};
    RemovePendingRequests([](const TTcpRequest& pending) {
      return pending.Type == ccDayBars || pending.Type == ccMinuteKLines || pending.Type == 23;
    });
    count = kKLineBlockBars;
    start = -kKLineBlockBars;
    rangeStart = start * kBarBytes;
    rangeEnd = int64_t{count} * kBarBytes;
  }
  state.Start[kind] = static_cast<int32_t>(start);
  TTcpRequest request = MakeTcpRequest(periodKind == 4 ? ccMinuteKLines : ccDayBars, codeIndex);
  request.Account = periodLength;
  request.SubArg = periodKind;
  request.RangeStart = static_cast<int32_t>(rangeStart);
  request.RangeEnd = static_cast<int32_t>(rangeEnd);
  if (state.Start[kind] != -kKLineBlockBars && state.State[kind] == kKLineRequested) return;

  if (TL_Show && IsComposite(codeIndex)) {
    if (!CompositeLegsUsable(codeIndex)) return;
    if (request.Type == ccDayBars) {
      DeleteSiteFiles("TL_DAY\\TLA.DAY", "TL_DAY\\TLB.DAY");
      request.RangeStart = 0;
      request.RangeEnd = 0;
    } else {
      DeleteSiteFiles("TL_MIN\\TLA.MIN", "TL_MIN\\TLB.MIN");
      request.RangeStart = -40000;
      request.RangeEnd = 40000;
    }
    const TCompositeCode& composite = CompositeOf(codeIndex);
    for (int32_t leg : {composite.LegA, composite.LegB}) {
      TKLineRequestState& legState = KLineRequestState[static_cast<size_t>(leg)];
      legState.Back[kind] = 0;
      legState.Start[kind] = 0;
      legState.State[kind] = kKLineBlockArrived;
    }
    // Only the first block of a composite is asked for; its state says so only when sent.
    if (count != kKLineBlockBars) return;
    QueueCompositeLegs(request, codeIndex);
    state.State[kind] = kKLineRequested;
    state.RequestMinute = CurrentTradeMinute;
    return;
  }
  QueueTcpRequestReplacing(request);
  state.State[kind] = kKLineRequested;
  state.RequestMinute = CurrentTradeMinute;
}

int32_t IncrementalBarsNeeded(int periodKind, int codeIndex) {
  if (!IsValidCodeIndex(codeIndex)) return 0;
  auto file = NewDataModeFile(periodKind, codeIndex);
  if (!file) return 0;
  auto bar = LastBarOf(*file);
  if (!bar) return 0;
  int32_t key = bar->TimeKey;
  if (periodKind == 4 || periodKind == 5) {
    // Both ends on the instrument's trading days: a night belongs to the day it opens, and
    // its minutes come before the day session's though their number is larger.
    const platform::TDateTime now = ServerNow();
    const auto last = PlaceOfMinuteBar(codeIndex, key, now);
    const TMinutePlace current{TradingDayOfCode(codeIndex, now), TimeToTradeMinute(now)};
    const int32_t previous = PreviousTradingDayOf(codeIndex, current.Day);
    if (periodKind == 5) {
      if (last && last->Day == current.Day) return InTradingSession(codeIndex) ? 0 : kOutsideSession;
      return last && previous > 0 && last->Day == previous ? 0 : kIncompleteDays;
    }
    // The 5-minute bars the sessions made after the last one stored, up to now's.
    if (last && last->Day == current.Day) return SessionBarsBetween(codeIndex, *last, current);
    if (last && previous > 0 && last->Day == previous) {
      return SessionBarsBetween(codeIndex, *last, {last->Day, kLastDayOrderMinute}) +
             SessionBarsBetween(codeIndex, {current.Day, kFirstDayOrderMinute}, current, true);
    }
    // A key of no time, of days before, or one not placed before now: every bar there is.
    return kIncompleteDays;
  }
  // Days of the instrument's trading day, on the server's clock.
  int32_t today = TradingDayOfCode(codeIndex);
  int64_t barDay = 0;
  int64_t todayDay = 0;
  if (!DayNumberOf(key / 10000, key / 100 % 100, key % 100, barDay) ||
      !DayNumberOf(today / 10000, today / 100 % 100, today % 100, todayDay)) {
    return 0;
  }
  int64_t days = todayDay - barDay;
  // The last bar taken while its day traded is incomplete once the day's session is over.
  const platform::TDateTime end = DaySessionEnd(codeIndex, key);
  const auto stored = NewDataStoredAt.find({periodKind, codeIndex});
  const bool whole = stored != NewDataStoredAt.end() && stored->second >= end;
  if (end > 0 && ServerNow() >= end && !whole) {
    ++days;
  } else if (days == 1 && InTradingSession(codeIndex)) {
    return 0;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(days, std::numeric_limits<int32_t>::min() / 64,
                                                  std::numeric_limits<int32_t>::max() / 64));
}

void NoteNewDataFileStored(int periodKind, int codeIndex) { NewDataStoredAt[{periodKind, codeIndex}] = ServerNow(); }

void RequestPeriodData(int periodKind, int codeIndex, int32_t periodLength, bool incremental) {
  if (!UdpChannelOpen || !IsValidCodeIndex(codeIndex)) return;
  TTcpRequest request = MakeTcpRequest(ccDayBars, codeIndex);
  switch (periodKind) {
    case 0: case 1: case 2: case 6: case 7:
      request.Account = periodLength;
      break;
    case 4:
      request.Type = ccMinuteKLines;
      request.Account = periodLength;
      break;
    case 5:
      request.Type = ccComparisonData;
      request.Account = periodLength / 30;
      break;
    default:
      return;  // the user period is built from day bars; other kinds have no request
  }
  TSeriesRequestState& series = SeriesRequestState[static_cast<size_t>(codeIndex)];
  TKLineRequestState& state = KLineRequestState[static_cast<size_t>(codeIndex)];
  size_t kind = static_cast<size_t>(periodKind);
  if (periodKind == 5 ? !series.Ready : state.State[kind] == kKLineRequested) return;

  bool sendBars = true;
  if (incremental) {
    int32_t needed = IncrementalBarsNeeded(periodKind, codeIndex);
    if (periodKind != 5) {
      if (needed < 1) return;
    } else {
      if (needed == kOutsideSession) return;
      ComparisonBar = TBarRecord{};
      sendBars = needed > 0;
    }
    int64_t range = int64_t{needed} * kBarBytes;
    if (sendBars && !Fits32(range)) return;
    request.RangeStart = static_cast<int32_t>(-range);
    request.RangeEnd = static_cast<int32_t>(range);
    request.SubArg = periodKind == 5 ? 0 : periodKind;
  } else {
    if (request.Type != ccDayBars) {
      request.RangeStart = -120000;
      request.RangeEnd = 120000;
    }
    request.SubArg = periodKind == 5 ? 0 : periodKind;
    if (periodKind == 5) MinutePeriodN = periodLength;
  }
  if (sendBars) {
    QueueTcpRequestReplacing(request);
    if (periodKind == 5) {
      series.Ready = 0;
    } else {
      state.State[kind] = kKLineRequested;
    }
  }
  if (periodKind != 5) return;
  if (!incremental && !InTradingSession(codeIndex)) return;
  if (QuoteTable[static_cast<size_t>(codeIndex)].Volume > 0 && IsValidCodeIndex(CurrentCodeIndex)) {
    TTcpRequest trades = MakeTcpRequest(ccTradeData, CurrentCodeIndex);
    trades.Account = periodLength / 30;
    SetTradeDataTag(trades);
    QueueTcpRequestReplacing(trades);
  }
}

void RequestChartData(int32_t subArg) {
  if (!IsValidCodeIndex(CurrentCodeIndex)) return;
  TTcpRequest request = MakeTcpRequest(ccDayBars, CurrentCodeIndex);
  if (BuilderPageLink != nullptr && BuilderPageLink->IntradayPageShown()) {
    request.Type = ccMinuteTradeData;
    request.SubArg = subArg;
  } else if (CurrentPeriodKind == 4) {
    request.Type = ccMinuteKLines;
    request.SubArg = CurrentPeriodKind;
    int64_t wanted = BuilderPageLink != nullptr ? BuilderPageLink->ChartWantedBars() : 0;
    int64_t range = wanted * kBarBytes;
    if (!Fits32(range) || !Fits32(-range)) return;
    request.RangeStart = static_cast<int32_t>(-range);
    request.RangeEnd = static_cast<int32_t>(range);
  } else if (CurrentPeriodKind == 5) {
    request.Type = ccTradeData;
    request.Account = kTradeDataMarker;
    request.SubArg = TradingDayOfCode(CurrentCodeIndex);
  } else {
    request.SubArg = CurrentPeriodKind;
  }
  SendTcpRequest(request, true);
}

void RequestProgramUpdate(int16_t requestType) {
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::current_path(ec) / "update.exe", ec)) {
    if (BuilderPageLink != nullptr && BuilderPageLink->StartUpdater()) ProgramUpdateExit = true;
    return;
  }
  SendTcpRequest(MakeTcpRequest(requestType), true);
  if (BuilderPageLink != nullptr) BuilderPageLink->ShowDownloadWindow();
}

int HistoryKindOfRequest(const TTcpRequest& request) {
  if (request.SubArg != 2) return -1;
  switch (request.Type) {
    case ccDayBars: return kHistoryDayBars;
    case ccMinuteKLines: return kHistoryMinuteBars;
    case ccTickFile: return kHistoryTickFile;
    default: return -1;
  }
}

}  // namespace qerno::channel
