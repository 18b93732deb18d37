#pragma once
// Quick trading: its settings ([KSJYCFG], [KSJYADDDECCFG] and [JYKJKEY] of
// "config_Entrust.ini", the default lots of "MLJYKSXDCODENUM.ini"), the position a quick
// order would close, and the price a quick button sends.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "trading/price.h"
#include "trading/table_reply.h"

namespace qerno::trading {

// The 48 keys of the two key boxes: numeric pad 0-9, A-Z, F1-F12.
inline constexpr size_t kQuickKeyCount = 48;
std::string QuickKeyText(int item);   // "小键盘0" .. "F12"; empty outside 0..47
// Ctrl with C, V, X, A or Z edits text everywhere: never an order key.
bool QuickKeyIsEditShortcut(int item);

struct TQuickTradeSettings {
  bool defaultLotsOn = false;     // MRKCNumRUN 启用
  bool noOrderQuestion = false;   // NO_XD 下单无需确认
  bool noCancelQuestion = false;  // NO_CD 撤单无需确认
  bool closeHeld = false;         // YCPC 有仓平仓/无仓开仓
  bool todayFirst = false;        // AtuoPC_JC 平仓时今仓优先
  bool offsetOn = false;          // ADDDECRUN 委托价格浮动基数
  int offsetTicks = 1;            // ADDDECNUM, 1..999999
  int buyKey = 0, sellKey = 1;    // JYKJKEY BUY, SELL: items 0..47

  // Values out of range, equal keys or an edit shortcut read as the defaults.
  void Load();
  void SaveSwitches() const;
  bool SaveOffset(std::string& message) const;
  // 确认修改: false with the message for equal keys, an item outside 0..47 or an edit
  // shortcut; nothing is written then.
  bool SaveKeys(std::string& message) const;
};

// "MLJYKSXDCODENUM.ini" [KSXDNUM]: 1 when absent or not a count of 1 or more.
int64_t DefaultLotsOf(std::string_view code);
// "输入手数不对" for anything but a count of 1 or more.
bool SetDefaultLots(std::string_view code, std::string_view text, std::string& message);

// The position a quick buy (sell) would close: every row of the code held the other way,
// summed (an instrument may come in several rows), as total and today's lots; nullopt when
// none, or when the list has no side and lots columns from the third column on.
struct TClosable {
  int64_t lots = 0, today = 0;
};
std::optional<TClosable> FindClosablePosition(const TTradeTable& positions, std::string_view code, bool buy);

// The price of a quick button: the ask (bid) with the offset added (taken off), or the
// last price when bound to it. nullopt when that price is no number above 0: no order
// then, rather than an order at the offset alone.
std::optional<TPrice> QuickOrderPrice(std::string_view base, std::optional<TPrice> offset);

}  // namespace qerno::trading
