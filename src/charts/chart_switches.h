#pragma once
// Program-wide switches of the chart layer that the K-line calculation reads: the main
// window and the line-drawing window set them. GUI thread only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qerno::charts {

class TEasyGraph;

// "锁定座标": the user's X range survives recalculations until the first bar changes.
extern bool AxisLocked;
// The first 32 bytes of ChartBars[0] when the lock was switched on.
extern std::array<std::byte, 32> LockedFirstBar;
// The line-drawing window is active: drawn lines keep their points across recalculations.
extern bool DrawingMode;
// Off while the line-drawing window holds a chart's mouse: no chart starts a region
// selection meanwhile.
extern bool RegionSelectAllowed;
// The line-drawing window, asked on every left press on a chart in DrawingMode after the
// chart's hit test; true when it took the chart to draw a new line on it.
extern std::function<bool(TEasyGraph&)> DrawingPress;
// "SiteInfo.ini" [System] NewDataDown_Mode: history comes from the new-data-mode folder.
extern bool NewDataDown_Mode;

// Display switches shared with the main window's menus and keys.
extern bool KLineInverted;     // "K线图颠倒显示"
extern bool ScaleOnLeft;       // price scale on the left (on at start)
extern bool ScaleBothSides;    // and on the right as well
extern bool TickChartMode;     // intraday charts show single trades
extern int TickPriceKind;      // 0 last, 1 bid, 2 ask
extern int TradeTrendWindow;   // records a trade-trend chart shows
extern bool HighLowMarksOff;   // no high and low markers on candles
extern int ChartModeHint;      // 1 K-line axes, 2 intraday axes, 0 each chart's own
extern bool CrosshairOn;       // the page-wide cross-hair
extern bool LinkedCrosshair;
extern int32_t CrossBar;       // bar or axis minute under the cross-hair; < 0 not placed
extern int32_t CrossBarKey;    // the time key of the K-line bar CrossBar was placed on
extern int32_t DisplayDate;    // date of the intraday data when not today, else 0
extern int IntradayPeriodUnits;  // 2-second units of the short period (30 = one minute)
extern int16_t KLineKind;      // 0 plain candle bodies, 1..6 decorated ones
// "SiteInfo.ini" [System] keys the charts read.
extern bool Week17DataHC;       // day bars on weekends
extern bool AVPriceMathMod_TN;  // a missing settlement counts as the close
extern bool UpDownDecAVPrice;   // changes measured from the previous settlement
extern bool MaxEndTime;         // the intraday axis runs to the close
// The indicator sets drawn their own way (ZJSYL_ZBName, ZGZJFXL_Name): the fund-return
// set with its own scale, the fund-risk set with filled columns on a secondary range.
extern std::string FundReturnSetName;
extern std::string FundRiskSetName;
// The site keys short-period bars by DOS date-time (its new mode), not compact time.
extern bool SiteNewMode;

// Switches AxisLocked on and keeps the first bar of ChartBars (zeros when there is none).
void LockAxis();

}  // namespace qerno::charts
