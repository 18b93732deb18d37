#pragma once
// The two 500 ms timers of the main window. Timer1 (on once logged in) starts the waiting
// data requests one per tick, runs the price-alert check, turns the logo and clock panels
// and keeps the traffic statistics; Timer_GetLookCode works out the instruments on screen
// (the look codes), keeps the site subscribed to them, refreshes their quote and depth
// records, makes the chart pages follow the instrument in focus and watches for a new
// code table.
//
// The model is driven by its tick calls; the window's QTimers only call them, so tests
// tick it as fast as they like.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mainwin/current_instrument.h"
#include "mainwin/pages/page_model.h"
#include "mainwin/price_alert_check.h"
#include "quotechannel/protocol/udp_protocol.h"

namespace qerno::mainwin {

inline constexpr int kTimerIntervalMs = 500;
inline constexpr size_t kLookCodeSlots = 40;
// A quote or depth record older than this is asked for again. One asked for and not come
// is asked for again on the channel's one rule of asking again (channel::AskAgainWaitMs):
// soon, then after twice as long each time, up to this: a lost answer is soon made good,
// and a code nobody answers (one the 2.0 service has no instrument for, a market it does
// not serve) is not asked for at every tick.
inline constexpr uint32_t kQuoteRefreshMs = 60'000;
// What the status bar says while a page waits for data asked for again.
inline constexpr char kWaitingForDataText[] = "正在请求数据，请稍候...";
// Every 600th look-code tick (five minutes) the site's code table is compared with ours.
inline constexpr uint64_t kCodeTableCheckTicks = 600;
// While a 1.9 session has heard no server time, the look-code timer asks for the server
// information again: after 2 ticks, then after twice as many each time, up to the code
// table check's 600 (a site that never answers gets one request in five minutes).
inline constexpr uint64_t kFirstServerTimeAskTicks = 2;
// Grid exports from 09:33 on also dump the code table.
inline constexpr int kCodeTableDumpMinute = 273;
// The grid export file, in the program folder.
inline constexpr char kGridExportFile[] = "in.txt";
inline constexpr char kDefaultLogoText[] = "Qerno软件";
inline constexpr uint32_t kLogoYellow = 0x00FFFF;  // 0x00BBGGRR
inline constexpr uint32_t kLogoAqua = 0xFFFF00;

using TLookCodes = std::array<int32_t, kLookCodeSlots>;

// The window's side of the timers; every default does nothing.
class TTimerView {
 public:
  virtual ~TTimerView() = default;
  // Panel_Entrust_Main or the order-entry window is visible.
  virtual bool OrderPanelShown() const { return false; }
  virtual void SetEntrustLabelVisible(bool visible) {}  // Label_EntrustPanel_UpDown
  // A standard beep, MessageBeep(MB_OKCANCEL) and a 523 Hz tone of 250 ms.
  virtual void AlertBeep() {}
  virtual bool TickerIsRed() const { return false; }
  virtual void SetLogo(const std::string& text, uint32_t color) {}  // plLogo
  virtual bool ClockItemChecked() const { return false; }          // TBItem_ShowSelfTime
  virtual void SetClockText(const std::string& text) {}             // plTime
  virtual void SetDateText(const std::string& text) {}              // plDate
  virtual std::string StatusText() const { return {}; }             // plStatus
  virtual void SetStatusText(const std::string& text) {}
  virtual bool TrafficPanelVisible() const { return false; }        // Panel_DataByteShow
  virtual void SetTrafficText(const std::string& text) {}
  virtual void SetTrafficHint(const std::string& hint) {}
  virtual bool AutoSyncChecked() const { return false; }  // the login window's chkboxAutoTB
  virtual bool LoginWindowVisible() const { return false; }
  virtual bool CodeTablePromptVisible() const { return false; }
  virtual void OfferNewCodeTable() {}  // TForm_Clew.ShowCountdown
  // The first quote grid of the current page to the spreadsheet and, as text with "|"
  // between cells, to the file; false when the page has no quote grid.
  virtual bool ExportFirstQuoteGrid(const std::filesystem::path& textFile) { return false; }
};

// The codes of the 40 visible-row slots of a quote grid (-1 or out-of-range entries are
// ignored by the caller).
using TGridRowCodes = std::function<std::vector<int32_t>(const TPageModule& grid)>;

// The look codes of a page: the marked codes in ascending order (composites through their
// legs while composites are in use), then the instruments of the price alerts, then the
// current instrument, which takes the last slot when all are taken.
TLookCodes ComputeLookCodesOf(TMyPanel& page, const TInstrumentModules& modules,
                              const TGridRowCodes& gridRows,
                              const std::vector<TPriceAlertItem>& alerts, int32_t currentCode);

// The code list of command 200: the codes in order, the rest filled with the last one.
// nullopt when there is no code.
std::optional<channel::TUdpCodeList> SubscriptionList(const TLookCodes& codes);

class TMainTimers {
 public:
  TMainTimers(TPageSystem& pages, TInstrumentModules& modules, TTimerView& view,
              TPriceAlertCheck& alertCheck, std::vector<TPriceAlertItem>& alerts);

  void Timer1Timer();
  void Timer_GetLookCodeTimer();
  // Fills LookCodes; nothing without a session or a page.
  void ComputeLookCodes();

  TLookCodes LookCodes;
  uint64_t LookTickCount = 0;
  uint32_t MainTickCount = 0;

  // Traffic statistics; they run while StatisticsStartText (set at login) is not empty.
  std::string StatisticsStartText;
  uint64_t StatisticsTickCount = 0;
  uint64_t PrevUdpBytes = 0;
  uint64_t PrevTcpBytes = 0;
  uint64_t UdpPeak = 0;
  uint64_t TcpPeak = 0;

  bool OrderTicketLive = false;
  bool TradeLoggedIn = false;      // the order-entry window is logged in
  bool EntrustShowForm = false;    // setting
  std::string LogoTXT;             // setting
  bool ChartUpdatePending = false; // set by pcBeforeQuote
  // The quote grids' visible rows (none until the quote tables exist).
  TGridRowCodes GridRowCodes;
  // mcDataChanged was sent since the last login.
  std::function<bool()> DataChanged;

  // Seams to the channel; the defaults are the channel's.
  std::function<void()> PumpRequests;
  std::function<void(int32_t codeIndex)> RequestTickFile;
  std::function<bool(int16_t, const channel::TUdpCodeList&)> SendQuoteRequest;
  std::function<bool(const channel::TUdpCodeList&)> SendCodeList;
  std::function<bool(int16_t command)> SendUdp;
  // The subscribed codes as the new mode's data request 52; false when it did not go.
  std::function<bool()> SendSubscription;
  // Runs then after ms, from the event loop.
  std::function<void(int ms, std::function<void()> then)> Later;
  std::function<bool()> DumpCodeTable;
  // Empties the daily folder of the day before (a new trading date).
  std::function<void()> ClearDailyFiles;

 private:
  // Whether the status bar's date and time run: from the first tick that found a session.
  bool ClockRuns();
  void FollowServerDay();
  void ShowClock();
  // The status bar says that a page waits while what it asked for is asked again.
  void ShowDataWaits();
  void TrafficStep();
  void FollowCurrentInstrument(TMyPanel& page);
  void RefreshStaleRecords();
  // Whether a code was asked for and nothing came for it since, within its wait.
  bool StillAwaited(size_t code, uint32_t now) const;
  void NoteAsked(size_t code, uint32_t now);
  void CheckCodeTable();
  void AskServerTimeAgain();

  // Per code: when the quote request of its last ask went out (0: never), the quote and
  // depth stamps it found then, and the asks in a row that nothing answered.
  struct TAsk {
    uint32_t at = 0;
    uint32_t quoteStamp = 0;
    uint32_t depthStamp = 0;
    uint8_t unanswered = 0;
  };
  std::vector<TAsk> asks_;
  int64_t askedSession_ = 0;

  TPageSystem& pages_;
  TInstrumentModules& modules_;
  TTimerView& view_;
  TPriceAlertCheck& alertCheck_;
  std::vector<TPriceAlertItem>& alerts_;
  std::string shownDate_;
  std::string shownTime_;
  bool sessionHeard_ = false;  // a tick found a session open
  uint64_t asksAgainShown_ = 0;  // channel::AwaitedAsksAgain when the status last said so
  bool waitShown_ = false;
  uint64_t sessionSeen_;           // SessionsOpened at the last look-code tick
  bool subscriptionOwed_ = false;  // the new mode's list is to go to a new session
  // The look-code tick of the next request for the server information while no server time
  // was heard, and the gap after it.
  uint64_t serverTimeAskTick_ = 0;
  uint64_t serverTimeAskGap_ = kFirstServerTimeAskTicks;
};

// The traffic panel's text and hint from the counts (bytes) of one step and of the run.
std::string TrafficText(uint64_t udpStep, uint64_t tcpStep);
std::string TrafficHint(const std::string& startText, uint64_t statisticsTicks, uint64_t udpTotal,
                        uint64_t udpPeak, uint64_t tcpTotal, uint64_t tcpPeak);

}  // namespace qerno::mainwin
