/*
 * Gives the charts' shared switches their one definition and start value. They are plain globals
 * without any locking. Locking the axis also stores the leading bytes of the first loaded bar,
 * which is what lets a later comparison notice that this bar has changed.
 */
#include "charts/chart_switches.h"

#include <cstring>

#include "charts/easy_graph.h"
#include "quotechannel/store/chart_data.h"

namespace qerno::charts {

bool AxisLocked = false;
std::array<std::byte, 32> LockedFirstBar{};
bool DrawingMode = false;
bool RegionSelectAllowed = true;
std::function<bool(TEasyGraph&)> DrawingPress;
bool NewDataDown_Mode = false;
bool KLineInverted = false;
bool ScaleOnLeft = true;
bool ScaleBothSides = false;
bool TickChartMode = false;
int TickPriceKind = 0;
int TradeTrendWindow = 200;
bool HighLowMarksOff = false;
int ChartModeHint = 0;
bool CrosshairOn = false;
bool LinkedCrosshair = false;
int32_t CrossBar = -1;
int32_t CrossBarKey = 0;
int32_t DisplayDate = 0;
int IntradayPeriodUnits = 30;
int16_t KLineKind = 0;
bool Week17DataHC = false;
bool AVPriceMathMod_TN = false;
bool UpDownDecAVPrice = false;
std::string FundReturnSetName = kFundReturnSet;
std::string FundRiskSetName = kFundRiskSet;
bool MaxEndTime = false;
bool SiteNewMode = false;

void LockAxis() {
  AxisLocked = true;
  // Zeros go in first, so locking with no bars loaded keeps no bytes from an earlier lock.
  LockedFirstBar.fill(std::byte{0});
  if (!channel::ChartBars.empty()) {
    std::memcpy(LockedFirstBar.data(), &channel::ChartBars.front(), LockedFirstBar.size());
  }
}

}  // namespace qerno::charts
