#pragma once
// Program-wide switches of the chart layer that the K-line calculation reads: the main
// window and the line-drawing window set them. GUI thread only.
#include <array>
#include <cstddef>

namespace qerno::charts {

// "锁定座标": the user's X range survives recalculations until the first bar changes.
extern bool AxisLocked;
// The first 32 bytes of ChartBars[0] when the lock was switched on.
extern std::array<std::byte, 32> LockedFirstBar;
// The line-drawing window is active: drawn lines keep their points across recalculations.
extern bool DrawingMode;
// "SiteInfo.ini" [System] NewDataDown_Mode: history comes from the new-data-mode folder.
extern bool NewDataDown_Mode;

// Switches AxisLocked on and keeps the first bar of ChartBars (zeros when there is none).
void LockAxis();

}  // namespace qerno::charts
