/*
 * Holds the settings of one-key trading and works out lots, closable positions and prices for it.
 * Load reads the switches, the price offset and the two keys and replaces unusable numbers with
 * defaults, while each group has its own save, so a rejected offset or key does not block the
 * others. Default lots per code live in a separate file that is opened anew on each call.
 * FindClosablePosition and QuickOrderPrice only compute from what they are given.
 */
#include "trading/quick_trade.h"

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "trading/entrust_settings.h"
#include "trading/request_line.h"

namespace qerno::trading {

namespace {

platform::IniFile DefaultLotsFile() { return platform::IniFile(platform::AppPath("MLJYKSXDCODENUM.ini")); }

// The range is tested as well as the edit keys, because QuickKeyText gives an empty text for an
// item out of range, which matches no edit key.
bool KeysUsable(int buy, int sell) {
  return buy >= 0 && sell >= 0 && buy < static_cast<int>(kQuickKeyCount) && sell < static_cast<int>(kQuickKeyCount) &&
         buy != sell && !QuickKeyIsEditShortcut(buy) && !QuickKeyIsEditShortcut(sell);
}

}  // namespace

std::string QuickKeyText(int item) {
  if (item < 0 || item >= static_cast<int>(kQuickKeyCount)) return {};
  if (item < 10) return "小键盘" + std::to_string(item);
  // Items 10 to 35 are the letters, so 12 is "C"; from 36 on come the function keys, 36 being
  // "F1".
  if (item < 36) return std::string(1, static_cast<char>('A' + item - 10));
  return "F" + std::to_string(item - 35);
}

bool QuickKeyIsEditShortcut(int item) {
  const std::string text = QuickKeyText(item);
  return text == "C" || text == "V" || text == "X" || text == "A" || text == "Z";
}

void TQuickTradeSettings::Load() {
  const platform::IniFile ini = EntrustConfig();
  defaultLotsOn = ini.ReadBool("KSJYCFG", "MRKCNumRUN", false);
  noOrderQuestion = ini.ReadBool("KSJYCFG", "NO_XD", false);
  noCancelQuestion = ini.ReadBool("KSJYCFG", "NO_CD", false);
  closeHeld = ini.ReadBool("KSJYCFG", "YCPC", false);
  todayFirst = ini.ReadBool("KSJYCFG", "AtuoPC_JC", false);
  offsetOn = ini.ReadBool("KSJYADDDECCFG", "ADDDECRUN", false);
  offsetTicks = ini.ReadInteger("KSJYADDDECCFG", "ADDDECNUM", 1);
  // The same range as in SaveOffset; a stored 0 or 1000000 becomes 1.
  if (offsetTicks < 1 || offsetTicks > 999'999) offsetTicks = 1;
  const int buy = ini.ReadInteger("JYKJKEY", "BUY", 0), sell = ini.ReadInteger("JYKJKEY", "SELL", 1);
  // A file edited by hand never makes one key place both orders, or Ctrl+C an order.
  if (KeysUsable(buy, sell)) {
    // The keys are accepted or reset as a pair, since replacing just one could make it equal to
    // the other.
    buyKey = buy;
    sellKey = sell;
  } else {
    buyKey = 0;
    sellKey = 1;
  }
}

// Writes the five switches only; the offset and the keys go through SaveOffset and SaveKeys, which
// check them first.
void TQuickTradeSettings::SaveSwitches() const {
  platform::IniFile ini = EntrustConfig();
  ini.WriteBool("KSJYCFG", "MRKCNumRUN", defaultLotsOn);
  ini.WriteBool("KSJYCFG", "NO_XD", noOrderQuestion);
  ini.WriteBool("KSJYCFG", "NO_CD", noCancelQuestion);
  ini.WriteBool("KSJYCFG", "YCPC", closeHeld);
  ini.WriteBool("KSJYCFG", "AtuoPC_JC", todayFirst);
}

bool TQuickTradeSettings::SaveOffset(std::string& message) const {
  if (offsetTicks < 1 || offsetTicks > 999'999) {
    message = "浮动基数应为1到999999";
    return false;
  }
  platform::IniFile ini = EntrustConfig();
  return ini.WriteBool("KSJYADDDECCFG", "ADDDECRUN", offsetOn) &&
         ini.WriteInteger("KSJYADDDECCFG", "ADDDECNUM", offsetTicks);
}

bool TQuickTradeSettings::SaveKeys(std::string& message) const {
  // KeysUsable refuses equal keys too, but testing them first gives this case its own message.
  if (buyKey == sellKey) {
    message = "快速买入和快速卖出不能用同一个键";
    return false;
  }
  if (!KeysUsable(buyKey, sellKey)) {
    message = "Ctrl+C、V、X、A、Z是编辑键，不能用作交易快捷键";
    return false;
  }
  platform::IniFile ini = EntrustConfig();
  return ini.WriteInteger("JYKJKEY", "BUY", buyKey) && ini.WriteInteger("JYKJKEY", "SELL", sellKey);
}

int64_t DefaultLotsOf(std::string_view code) {
  const auto n = ParsePlainInteger(TrimControls(DefaultLotsFile().ReadString("KSXDNUM", code, "1")));
  // A missing entry reads as "1", and text that is no number or lies outside 1 to 1000000 also
  // gives 1, so the caller gets a usable count.
  return n && *n >= 1 && *n <= 1'000'000 ? *n : 1;
}

bool SetDefaultLots(std::string_view code, std::string_view text, std::string& message) {
  const auto n = ParsePlainInteger(TrimControls(text));
  // The code becomes a key in the file, so it is checked along with the number.
  if (!n || *n < 1 || *n > 1'000'000 || code.empty() || !IsSafeField(code)) {
    message = "输入手数不对";
    return false;
  }
  return DefaultLotsFile().WriteString("KSXDNUM", code, std::to_string(*n));
}

// Adds up the rows of this code that an order in the given direction would close. No result means
// no usable row or no side or lots column; a matching row with 0 lots still gives a result, with
// lots 0.
std::optional<TClosable> FindClosablePosition(const TTradeTable& positions, std::string_view code, bool buy) {
  auto column = [&](std::initializer_list<const char*> captions) {
    for (const char* caption : captions) {
      const int at = positions.ColumnOf(caption);
      if (at >= 0) return at;
    }
    return -1;
  };
  const int side = column({"买卖", "买卖方向"});
  // The first caption present wins, so 总持仓 is used only when neither 手数 nor 可用 is there.
  const int lots = column({"手数", "可用", "总持仓"});
  const int today = column({"今仓"});
  // The code by its caption, or in the third column where the server's layout puts it.
  int codeColumn = column({"合约", "代码", "合约号"});
  if (codeColumn < 0) codeColumn = 2;
  // Also catches -1, the value for a caption not found.
  if (side < 2 || lots < 2) return std::nullopt;
  auto cell = [](const TTableRow& row, int at) -> std::string_view {
    // Column 0 is the row's caption and the cells start at column 1, hence the shift by one.
    return TrimControls(at == 0 ? row.caption : row.Cell(static_cast<size_t>(at - 1)));
  };
  std::optional<TClosable> found;
  for (const TTableRow& row : positions.rows) {
    // The held side is the opposite of the order's: buying closes positions marked 卖出, selling
    // those marked 买入.
    if (cell(row, codeColumn) != TrimControls(code) || cell(row, side) != (buy ? "卖出" : "买入")) continue;
    const auto l = ParsePlainInteger(cell(row, lots));
    const auto t = today >= 2 ? ParsePlainInteger(cell(row, today)) : std::optional<int64_t>(0);
    if (!l || *l < 0 || *l > 1'000'000) continue;
    if (!found) found = TClosable{};
    found->lots += *l;
    // Today's part is capped at the row's lots, so found->today cannot exceed found->lots: 3 lots
    // with 5 in 今仓 add 3. An unreadable or negative cell adds 0.
    found->today += t && *t > 0 ? std::min(*t, *l) : 0;
  }
  return found;
}

std::optional<TPrice> QuickOrderPrice(std::string_view base, std::optional<TPrice> offset) {
  const auto price = TPrice::Parse(TrimControls(base));
  if (!price || price->units() <= 0) return std::nullopt;
  const TPrice result = offset ? *price + *offset : *price;
  // Tested again because a negative offset can use up the price: base "1" with an offset of -1
  // gives no price.
  if (result.units() <= 0) return std::nullopt;
  return result;
}

}  // namespace qerno::trading
