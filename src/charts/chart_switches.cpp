#include "charts/chart_switches.h"

#include <cstring>

#include "quotechannel/store/chart_data.h"

namespace qerno::charts {

bool AxisLocked = false;
std::array<std::byte, 32> LockedFirstBar{};
bool DrawingMode = false;
bool NewDataDown_Mode = false;

void LockAxis() {
  AxisLocked = true;
  LockedFirstBar.fill(std::byte{0});
  if (!channel::ChartBars.empty()) {
    std::memcpy(LockedFirstBar.data(), &channel::ChartBars.front(), LockedFirstBar.size());
  }
}

}  // namespace qerno::charts
