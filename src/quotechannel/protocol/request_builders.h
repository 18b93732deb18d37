#pragma once
// The builders of the chart and history requests: each fills a request from the chart
// page's state and queues it, keeping the per-code request state so nothing is asked for
// twice. Builders accept code indexes 0..10000 only and build nothing otherwise, nor when
// a range field would not fit 32 bits. GUI thread only.
#include <cstdint>

#include "quotechannel/protocol/tcp_request.h"

namespace qerno::channel {

// Chart-page state the builders read; the main window keeps it current.
extern int32_t CurrentCodeIndex;     // -1: no instrument
extern int32_t CurrentPeriodKind;    // 0..7
extern int32_t CurrentPeriodLength;
extern int32_t IntradayHistoryDate;  // YYYYMMDD of a past day shown, 0 for today
extern bool TickChartMode;           // the page shows the tick chart
extern bool TL_Show;                 // composite instruments in use
extern int32_t TickChartSpan;

// What the builders ask of the page; the main window registers it.
class TBuilderPageLink {
 public:
  virtual ~TBuilderPageLink() = default;
  // The current page is "当日走势".
  virtual bool IntradayPageShown() const = 0;
  // The bar count the current chart wants.
  virtual int ChartWantedBars() const = 0;
  // Page command pcFileArrived to the current page.
  virtual void SendFileArrived(int fieldId, int codeIndex) = 0;
  // Starts the updater program and ends the application; false when it can't be started.
  virtual bool StartUpdater() { return false; }
  virtual void ShowDownloadWindow() {}
};
extern TBuilderPageLink* BuilderPageLink;

// Start values of the page state above (tests).
void ResetBuilderState();

// Whether the code trades now: CurrentTradeMinute from its open minute to 5 minutes past
// its close.
bool InTradingSession(int codeIndex);
// A composite in use (812..835 while TL_Show) whose two legs are plain instruments.
bool CompositeLegsUsable(int codeIndex);

// The day's trades for the running bar of a chart of N x 5-minute bars (marker
// kRunningBarMarker), while the instrument's trading day runs on the server's clock: the
// span that runs is in no answer of whole bars.
void RequestRunningBarTrades(int codeIndex);
void RequestIntradayData(int codeIndex, bool window);
void RequestIntradayForCode(int codeIndex);
// kind 0 day bars, 1 minute bars, 2 the tick file.
void RequestHistoryData(int kind, int codeIndex, bool queued);
void RequestTickData(int period, int codeIndex, int tickKind, int32_t count, int32_t resumeKey);
void RequestComparisonData(int32_t accountMarker, int codeIndex, int32_t count);
// A count below 0 restarts the history of the kind.
void RequestKLineHistory(int periodKind, int codeIndex, int32_t periodLength, int32_t count);
// 0 when the new-data-mode file is missing; -999 for a one-minute file of today outside
// the session. For the day periods the days are the instrument's trading days, and a last
// bar the file took while its day was still trading is asked for again once that day's
// session is over: it holds the values of the moment it was stored.
int32_t IncrementalBarsNeeded(int periodKind, int codeIndex);
// A new-data-mode file of a day period took a reply now (on the server's clock): what it
// holds of a day whose session had ended is whole.
void NoteNewDataFileStored(int periodKind, int codeIndex);
void RequestPeriodData(int periodKind, int codeIndex, int32_t periodLength, bool incremental);
void RequestChartData(int32_t subArg);
void RequestProgramUpdate(int16_t requestType);
// 0 for 21, 1 for 22, 2 for 14, when SubArg is 2; else -1.
int HistoryKindOfRequest(const TTcpRequest& request);

}  // namespace qerno::channel
