#pragma once
// Small text helpers that several files of the trading window's model share; not part of
// the window's interface.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/market_clock.h"
#include "trading/request_line.h"

namespace qerno::trading {

inline bool Contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The market's time of day (the server's clock) as "hh:mm:ss" (or "hhmmss").
inline std::string TimeText(bool colons) {
  const platform::LocalDateTime now = platform::ServerLocalNow();
  char buf[16];
  std::snprintf(buf, sizeof buf, colons ? "%02d:%02d:%02d" : "%02d%02d%02d", now.hour, now.minute, now.second);
  return buf;
}

// The side and open/close of an order row, matched exactly; -1 when the cell is none.
inline int SideOfCell(std::string_view cell) {
  const std::string_view t = TrimControls(cell);
  if (t == "买入" || t == "1") return 0;
  if (t == "卖出" || t == "2") return 1;
  return -1;
}

inline int OpenCloseOfCell(std::string_view cell) {
  const std::string_view t = TrimControls(cell);
  if (t == "开仓" || t == "1") return 0;
  if (t == "平仓" || t == "2") return 1;
  if (t == "平今仓" || t == "3" || t == "4") return 2;
  return -1;
}

}  // namespace qerno::trading
