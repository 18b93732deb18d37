#include "mainwin/main_timers.h"

#include <QTimer>

#include <algorithm>
#include <utility>

#include "mainwin/live/server_clock.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/delphi_format.h"
#include "quotechannel/login/code_notice_model.h"
#include "quotechannel/login/login_exchange.h"
#include "quotechannel/protocol/awaited_requests.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/subscriptions.h"
#include "quotechannel/store/composite.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::mainwin {

namespace {

constexpr uint16_t kUnusedCode = 0xFFFF;
constexpr int kDepthRequestPauseMs = 50;
// Tick files are downloaded by the timer for the first instruments only.
constexpr int32_t kTickDownloadCodes = 121;
constexpr char kServerInfoFile[] = "ServerInfo.dat";

int32_t LoadedCodeCount() { return std::clamp<int32_t>(channel::CodeCount, 0, channel::kCodeSlots); }

bool IsLoadedCode(int64_t code) { return code >= 0 && code < LoadedCodeCount(); }

// Every module below a panel, nested panels whether shown or not.
void ForEachModule(TMyPanel& root, const std::function<void(TPageModule&)>& fn) {
  for (size_t i = 0; i < root.ChildCount(); ++i) {
    TPageModule& child = root.Child(i);
    if (child.Kind() == kKindPanel) {
      if (auto* panel = dynamic_cast<TMyPanel*>(&child)) ForEachModule(*panel, fn);
      continue;
    }
    fn(child);
  }
}

std::string Kb(double bytes) { return platform::Format("%.2f", bytes / 1024.0); }

}  // namespace

TLookCodes ComputeLookCodesOf(TMyPanel& page, const TInstrumentModules& modules,
                              const TGridRowCodes& gridRows,
                              const std::vector<TPriceAlertItem>& alerts, int32_t currentCode) {
  TLookCodes codes;
  codes.fill(-1);
  std::vector<uint8_t> marks(channel::kCodeSlots, 0);
  auto mark = [&](int64_t code) {
    if (IsLoadedCode(code)) marks[static_cast<size_t>(code)] = 1;
  };
  ForEachModule(page, [&](TPageModule& module) {
    if (module.Kind() == kKindPricesGrid) {
      if (gridRows) {
        for (const int32_t code : gridRows(module)) mark(code);
      }
    } else if (const std::optional<TChartState> chart = modules.Chart(module)) {
      mark(chart->CodeIndex);
    }
  });
  mark(currentCode);

  size_t slot = 0;
  const int32_t count = LoadedCodeCount();
  for (int32_t code = 0; code < count && slot < kLookCodeSlots; ++code) {
    if (!marks[static_cast<size_t>(code)]) continue;
    if (channel::TL_Show && code >= channel::kFirstCompositeIndex && code <= channel::kLastCompositeIndex) {
      const channel::TCompositeCode& composite =
          channel::CompositeCodes[static_cast<size_t>(code - channel::kFirstCompositeIndex)];
      // A leg outside the code slots would index every per-code table later on.
      if (!channel::IsUsableLeg(composite.LegA) || !channel::IsUsableLeg(composite.LegB)) continue;
      codes[slot++] = composite.LegA;
      if (slot < kLookCodeSlots) codes[slot++] = composite.LegB;
      continue;
    }
    codes[slot++] = code;
  }

  auto present = [&](int32_t code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
  for (const TPriceAlertItem& alert : alerts) {
    if (slot >= kLookCodeSlots) break;
    if (alert.CodeIndex >= kFirstForeignAlertCode || present(alert.CodeIndex)) continue;
    codes[slot++] = alert.CodeIndex;
  }

  if (IsLoadedCode(currentCode) && !present(currentCode)) {
    codes[slot < kLookCodeSlots ? slot : kLookCodeSlots - 1] = currentCode;
  }
  return codes;
}

std::optional<channel::TUdpCodeList> SubscriptionList(const TLookCodes& codes) {
  channel::TUdpCodeList list;
  size_t n = 0;
  for (const int32_t code : codes) {
    if (IsLoadedCode(code)) list[n++] = static_cast<uint16_t>(code);
  }
  if (n == 0) return std::nullopt;
  for (size_t i = n; i < list.size(); ++i) list[i] = list[n - 1];
  return list;
}

std::string TrafficText(uint64_t udpStep, uint64_t tcpStep) {
  return "UDP:" + Kb(static_cast<double>(udpStep)) + "KB/秒" + " " + "TCP:" +
         Kb(static_cast<double>(tcpStep)) + "KB/秒";
}

std::string TrafficHint(const std::string& startText, uint64_t statisticsTicks, uint64_t udpTotal,
                        uint64_t udpPeak, uint64_t tcpTotal, uint64_t tcpPeak) {
  // Two ticks a second; the first second has no full step yet.
  const double seconds = static_cast<double>(std::max<uint64_t>(statisticsTicks / 2, 1));
  const std::string nl = "\r\n";
  return "开始统计时间：" + startText + nl + nl +
         "UDP平均流量 ：" + Kb(static_cast<double>(udpTotal) / seconds) + "KB/秒" + nl +
         "UDP峰值/秒  ：" + Kb(static_cast<double>(udpPeak)) + "KB/秒" + nl +
         "UDP总流量   ：" + Kb(static_cast<double>(udpTotal)) + "KB" + nl + nl +
         "TCP平均流量 ：" + Kb(static_cast<double>(tcpTotal) / seconds) + "KB/秒" + nl +
         "TCP峰值/秒  ：" + Kb(static_cast<double>(tcpPeak)) + "KB/秒" + nl +
         "TCP总流量   ：" + Kb(static_cast<double>(tcpTotal)) + "KB";
}

TMainTimers::TMainTimers(TPageSystem& pages, TInstrumentModules& modules, TTimerView& view,
                         TPriceAlertCheck& alertCheck, std::vector<TPriceAlertItem>& alerts)
    : pages_(pages),
      modules_(modules),
      view_(view),
      alertCheck_(alertCheck),
      alerts_(alerts),
      sessionSeen_(channel::SessionsOpened) {
  LookCodes.fill(-1);
  PumpRequests = [] { channel::PumpTcpRequests(); };
  RequestTickFile = [](int32_t code) { channel::RequestHistoryData(channel::kHistoryTickFile, code, true); };
  SendQuoteRequest = [](int16_t command, const channel::TUdpCodeList& codes) {
    return channel::SendUdpQuoteRequest(command, 0, 0, codes);
  };
  SendCodeList = [](const channel::TUdpCodeList& codes) {
    return channel::SendUdpCodeList(channel::ccSetCodeList, 0, 0, codes);
  };
  SendUdp = [](int16_t command) { return channel::SendUdpRequest(command, 0, 0); };
  SendSubscription = [this] { return channel::SendSubscription(this); };
  Later = [](int ms, std::function<void()> then) { QTimer::singleShot(ms, std::move(then)); };
  DumpCodeTable = [] { return channel::DumpCodeTable(); };
  ClearDailyFiles = [] { channel::ClearDailyFolder(); };
}

bool TMainTimers::ClockRuns() {
  // Once a session was open in this run, the clock is the server's, run on by the program:
  // it goes on while the session is lost and a reconnect or the login window runs, and says
  // nothing of whether the quotes are live (the stale mark does).
  if (channel::SessionId > 0) sessionHeard_ = true;
  return sessionHeard_;
}

void TMainTimers::FollowServerDay() {
  // The day moves on with the server's clock also while no item comes: a program left
  // running shows the new date and keys the new day's data by it. Before a server time is
  // heard the clock is the exchange's as the PC's universal time gives it.
  if (!ClockRuns()) return;
  if (channel::FollowServerDay() && ClearDailyFiles) ClearDailyFiles();
  if (channel::DateStatusText == shownDate_) return;
  shownDate_ = channel::DateStatusText;
  view_.SetDateText(shownDate_);
}

void TMainTimers::ShowClock() {
  // The time follows the server's clock at every tick, as the date does: a lunch break or
  // the minutes before a night's auction bring no live item to show it. "显示本地时间" shows
  // the PC's.
  const bool local = view_.ClockItemChecked();
  if (!local && !ClockRuns()) return;
  std::string text = ServerClockText(local);
  if (text == shownTime_) return;
  shownTime_ = std::move(text);
  view_.SetClockText(shownTime_);
}

void TMainTimers::Timer1Timer() {
  view_.SetEntrustLabelVisible(TradeLoggedIn && !EntrustShowForm);
  OrderTicketLive = TradeLoggedIn && view_.OrderPanelShown();

  if (PumpRequests) PumpRequests();
  ShowDataWaits();

  const int32_t code = channel::CurrentCodeIndex;
  if (channel::NewMode && channel::LiveRequestThreadCount.load() == 0 && view_.AutoSyncChecked() &&
      code >= 0 && code < kTickDownloadCodes) {
    const uint8_t* synced = channel::HistorySyncByte(channel::kHistoryTickFile, code);
    if (synced && *synced == 1 && RequestTickFile) RequestTickFile(code);
  }

  if (view_.TickerIsRed()) view_.AlertBeep();

  if (channel::AppClosing.load()) return;
  ++MainTickCount;
  FollowServerDay();

  if (channel::SessionId > 0 && channel::AutoSaveTime > 3 &&
      MainTickCount % static_cast<uint32_t>(channel::AutoSaveTime) == 0) {
    // The export is for an outside reader; it stays inside the program folder.
    view_.ExportFirstQuoteGrid(platform::AppPath(kGridExportFile));
    if (channel::CurrentTradeMinute >= kCodeTableDumpMinute && DumpCodeTable) DumpCodeTable();
  }

  if (MainTickCount % 4 != 0) {
    view_.SetLogo(LogoTXT.empty() ? std::string(kDefaultLogoText) : LogoTXT, kLogoYellow);
  } else {
    view_.SetLogo(channel::CurrentSiteName, kLogoAqua);
    alertCheck_.CheckPriceAlerts();
    if (ChartUpdatePending) {
      ChartUpdatePending = false;
      TQuoteUpdateItem item{};
      item.CodeIndex = static_cast<uint16_t>(channel::CurrentCodeIndex);
      pages_.BroadcastPageCommand(nullptr, pcReloadCode, item);
    }
  }

  ShowClock();

  if (!StatisticsStartText.empty()) TrafficStep();
}

void TMainTimers::ShowDataWaits() {
  // Said at each new ask, so that a status text that came between does not hide the wait
  // for long; taken back once nothing waits, unless another text took its place.
  const uint64_t asked = channel::AwaitedAsksAgain();
  if (asked != asksAgainShown_ && channel::AwaitedRequestUnanswered()) {
    asksAgainShown_ = asked;
    waitShown_ = true;
    view_.SetStatusText(kWaitingForDataText);
    return;
  }
  asksAgainShown_ = asked;
  if (!waitShown_ || channel::AwaitedRequestUnanswered()) return;
  waitShown_ = false;
  if (view_.StatusText() == kWaitingForDataText) view_.SetStatusText("");
}

void TMainTimers::TrafficStep() {
  ++StatisticsTickCount;
  if (StatisticsTickCount % 2 != 0) return;
  const uint64_t udp = channel::UdpTrafficBytes.load(std::memory_order_relaxed);
  const uint64_t tcp = channel::TrafficBytes.load(std::memory_order_relaxed);
  // A counter reset by a new session gives a zero step, not a huge one.
  const uint64_t du = udp >= PrevUdpBytes ? udp - PrevUdpBytes : 0;
  const uint64_t dt = tcp >= PrevTcpBytes ? tcp - PrevTcpBytes : 0;
  UdpPeak = std::max(UdpPeak, du);
  TcpPeak = std::max(TcpPeak, dt);
  if (view_.TrafficPanelVisible()) view_.SetTrafficText(TrafficText(du, dt));
  PrevUdpBytes = udp;
  PrevTcpBytes = tcp;
  view_.SetTrafficHint(TrafficHint(StatisticsStartText, StatisticsTickCount, udp, UdpPeak, tcp, TcpPeak));
}

void TMainTimers::Timer_GetLookCodeTimer() {
  ++LookTickCount;
  if (channel::SessionId <= 0) return;

  if (TMyPanel* page = pages_.CurrentPage) {
    const std::string& caption = page->Caption;
    if (caption == "当日走势" || caption == "K线" || caption == "完全K线") FollowCurrentInstrument(*page);
  }

  ComputeLookCodes();
  // A new session (a login, a reconnect, a new login after the site lost the session) holds
  // nothing on the site, which may have restarted and lost every code list: what is in view
  // is registered and its records asked for at once, not at the next turn of the list or
  // a minute later.
  const bool newSession = channel::SessionsOpened != sessionSeen_;
  if (newSession) {
    sessionSeen_ = channel::SessionsOpened;
    channel::QuoteListTicks.fill(0);
    channel::DepthListTicks.fill(0);
    subscriptionOwed_ = channel::NewMode;
  }
  // The new mode's sites take the list as a data request, which waits while another one
  // runs: asked again at each tick until it went.
  if (subscriptionOwed_) subscriptionOwed_ = channel::NewMode && !(SendSubscription && SendSubscription());
  RefreshStaleRecords();

  if (newSession || LookTickCount % 2 == 0) {
    if (const auto list = SubscriptionList(LookCodes); list && SendCodeList) SendCodeList(*list);
  }

  if (!channel::Run20ServerCAP && LookTickCount % kCodeTableCheckTicks == 0) CheckCodeTable();
  AskServerTimeAgain();
}

void TMainTimers::AskServerTimeAgain() {
  // The login's requests may both go unanswered; the reply to a later one sets the clock
  // (the packet dispatcher takes it). The 2.0 service answers at once, and the slow-link
  // mode asks the site for nothing of the kind.
  if (channel::ServerClockSet() || channel::Run20ServerCAP || channel::GprsMode) {
    serverTimeAskTick_ = 0;
    serverTimeAskGap_ = kFirstServerTimeAskTicks;
    return;
  }
  if (serverTimeAskTick_ == 0) serverTimeAskTick_ = LookTickCount + serverTimeAskGap_;
  if (LookTickCount < serverTimeAskTick_) return;
  if (SendUdp) SendUdp(channel::ccServerInfo);
  serverTimeAskGap_ = std::min(serverTimeAskGap_ * 2, kCodeTableCheckTicks);
  serverTimeAskTick_ = LookTickCount + serverTimeAskGap_;
}

void TMainTimers::FollowCurrentInstrument(TMyPanel& page) {
  const int32_t code = channel::CurrentCodeIndex;
  // With no instrument in focus there is nothing to follow; the boards, which take a code
  // they cannot show as 0, would otherwise be switched again on every tick.
  if (!channel::IsValidCodeIndex(code)) return;
  ForEachModule(page, [&](TPageModule& module) {
    if (modules_.Chart(module)) {
      if (modules_.Chart(module)->CodeIndex != code) modules_.SetChartCode(module, code);
    } else if (module.Kind() == kKindLabelGraph || module.Kind() == kKindAcceptList) {
      if (modules_.ModuleCode(module) != code) modules_.SetModuleCode(module, code);
    }
  });
}

void TMainTimers::ComputeLookCodes() {
  if (channel::SessionId < 1 || !pages_.CurrentPage) return;
  LookCodes = ComputeLookCodesOf(*pages_.CurrentPage, modules_, GridRowCodes, alerts_,
                                 channel::CurrentCodeIndex);
}

bool TMainTimers::StillAwaited(size_t code, uint32_t now) const {
  if (code >= asks_.size() || asks_[code].at == 0) return false;
  const TAsk& ask = asks_[code];
  // Anything that came for the code since (or a stamp put back to have it asked again)
  // ends the wait.
  if (channel::QuoteListTicks[code] != ask.quoteStamp || channel::DepthListTicks[code] != ask.depthStamp) return false;
  return now - ask.at < channel::AskAgainWaitMs(ask.unanswered, kQuoteRefreshMs);
}

void TMainTimers::NoteAsked(size_t code, uint32_t now) {
  if (asks_.size() < static_cast<size_t>(channel::kCodeSlots)) asks_.resize(static_cast<size_t>(channel::kCodeSlots));
  TAsk& ask = asks_[code];
  const bool answered = ask.at == 0 || channel::QuoteListTicks[code] != ask.quoteStamp ||
                        channel::DepthListTicks[code] != ask.depthStamp;
  ask.unanswered = answered ? 1 : static_cast<uint8_t>(std::min(ask.unanswered + 1, 255));
  // 0 stands for never asked.
  ask.at = now == 0 ? 1 : now;
  ask.quoteStamp = channel::QuoteListTicks[code];
  ask.depthStamp = channel::DepthListTicks[code];
}

void TMainTimers::RefreshStaleRecords() {
  const uint32_t now = platform::GetTickCount();
  // A new session answers afresh.
  if (channel::SessionId != askedSession_) {
    asks_.clear();
    askedSession_ = channel::SessionId;
  }
  channel::TUdpCodeList list;
  list.fill(kUnusedCode);
  size_t n = 0;
  for (const int32_t code : LookCodes) {
    if (!IsLoadedCode(code)) continue;
    const auto i = static_cast<size_t>(code);
    const bool quoteStale = now - channel::QuoteListTicks[i] > kQuoteRefreshMs;
    const bool depthStale = channel::DepthService && now - channel::DepthListTicks[i] > kQuoteRefreshMs;
    if ((quoteStale || depthStale) && !StillAwaited(i, now)) list[n++] = static_cast<uint16_t>(code);
  }
  if (n == 0 || !SendQuoteRequest) return;
  if (channel::Run20ServerCAP) {
    // The protocol 2.0 service takes command 54 as the registration of the instruments whose
    // prices it pushes, and each one replaces the last: a list of the stale codes alone
    // would stop the pushes for every other code in view. It gets them all.
    n = 0;
    for (const int32_t code : LookCodes) {
      if (IsLoadedCode(code)) list[n++] = static_cast<uint16_t>(code);
    }
  }
  for (size_t k = 0; k < n; ++k) NoteAsked(list[k], now);
  SendQuoteRequest(channel::ccQuoteList54, list);
  if (channel::DepthService) {
    // The depth request follows a little later, as a turn of its own: the timer's tick
    // does not wait for it.
    if (Later) Later(kDepthRequestPauseMs, [send = SendQuoteRequest, list] { send(channel::ccQuoteList56, list); });
  }
}

void TMainTimers::CheckCodeTable() {
  if ((DataChanged && DataChanged()) || !channel::WatchCodeTable) return;
  if (SendUdp) SendUdp(channel::ccServerInfo);
  // The reply to this request comes later; the file holds the previous one. A short or
  // missing file leaves the server information as it was.
  const auto bytes = platform::ReadWholeFile(platform::AppPath(kServerInfoFile), 4096);
  if (!bytes || bytes->size() < sizeof(channel::TServerInfo)) return;
  channel::ServerInfo = channel::ServerInfoFromBytes(
      std::span(reinterpret_cast<const std::byte*>(bytes->data()), sizeof(channel::TServerInfo)));
  if (channel::ServerInfo.CodeTableDate != channel::StoredServerInfo.CodeTableDate &&
      !view_.LoginWindowVisible() && !view_.CodeTablePromptVisible()) {
    view_.OfferNewCodeTable();
  }
}

}  // namespace qerno::mainwin
