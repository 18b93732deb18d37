/*
 * Keeps the captions and tick-nature words that "Title.ini" can replace, and computes the integer
 * of a quote field from the shared QuoteTable. The defaults are built during static initialisation
 * and copied into the current arrays; LoadTitleIni overlays that copy and ResetTitles restores it.
 * TickNatureCaption reads the current words and so follows the last load, while GetQuoteField uses
 * no caption.
 */
#include "quotechannel/store/quote_fields.h"

#include <string_view>

#include "platform/app_paths.h"
#include "platform/ini_file.h"

namespace qerno::channel {
namespace {

std::array<std::string, kQuoteFieldCount> MakeDefaultTitles() {
  // The position is the field id, 0 to 39 here, so an entry put in between would shift the
  // captions after it. The inner spaces belong to the text and so to the INI key.
  std::array<std::string, kQuoteFieldCount> t = {
      "名  称", "开盘价", "前收盘", "最高价", "最低价", "买  价", "卖  价", "买  量",
      "卖  量", "买二价", "卖二价", "买二量", "卖二量", "买三价", "卖三价", "买三量",
      "卖三量", "成交量", "成交额", "持仓量", "最新价", "前结价", "结算价", "内  盘",
      "外  盘", "现  手", "涨  跌", "涨跌幅", "换手率", "持仓差", "今开仓", "今平仓",
      "委  比", "委  差", "量  比", "前持仓", "时间",   "价格区间", "买卖价", "买卖量",
  };
  // Depth levels 4..10: bid price, ask price, bid volume, ask volume per level.
  static constexpr std::string_view kLevelNumerals[7] = {"四", "五", "六", "七", "八", "九", "十"};
  // Four ids per level: k = 0 fills 40..43 and k = 6 fills 64..67, just below the fixed ids that
  // follow.
  for (int k = 0; k < 7; ++k) {
    const std::string level(kLevelNumerals[k]);
    t[40 + 4 * k] = "买" + level + "价";
    t[41 + 4 * k] = "卖" + level + "价";
    t[42 + 4 * k] = "买" + level + "量";
    t[43 + 4 * k] = "卖" + level + "量";
  }
  t[68] = "交易码";
  t[69] = "相对收盘";
  t[70] = "保留";
  t[71] = "参照涨跌";
  t[72] = "参照涨跌幅";
  return t;
}

// Delphi's Trim: drops characters up to and including the space at both ends.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// n / d rounded to the nearest integer, ties to even; d > 0.
int64_t DivRoundEven(int64_t n, int64_t d) {
  int64_t q = n / d;
  const int64_t r = n % d;
  const int64_t twice = 2 * (r < 0 ? -r : r);
  const int64_t step = n < 0 ? -1 : 1;
  // The remainder decides: 5 / 2 stays 2 because 2 is even, 7 / 2 goes from 3 to 4, and -7 / 2
  // from -3 to -4. The step takes its sign from n because q may be 0.
  if (twice > d || (twice == d && (q & 1) != 0)) q += step;
  return q;
}

}  // namespace

const std::array<std::string, kQuoteFieldCount> DefaultQuoteFieldTitles = MakeDefaultTitles();
// Must stay below the defaults: globals of one source file are initialised in order, and this one
// copies them.
std::array<std::string, kQuoteFieldCount> QuoteFieldTitles = DefaultQuoteFieldTitles;

const std::array<std::string, kTickNatureWordCount> DefaultTickNatureWords = {
    "开仓", "平仓", "换手", "多头", "空头", "双方", "手数"};
std::array<std::string, kTickNatureWordCount> TickNatureWords = DefaultTickNatureWords;

void ResetTitles() {
  QuoteFieldTitles = DefaultQuoteFieldTitles;
  TickNatureWords = DefaultTickNatureWords;
}

void LoadTitleIni() {
  const platform::IniFile ini(platform::AppPath("Title.ini"));
  for (auto& title : QuoteFieldTitles) {
    if (Trim(title).empty()) continue;
    // A caption once replaced is also the next lookup key, so a second load without ResetTitles
    // would miss the original entry.
    title = Trim(ini.ReadString("Title", title, title));
  }
  for (int i = 0; i < kTickNatureWordCount; ++i) {
    // The words are looked up by their defaults, so repeated loads find the same keys.
    const std::string& key = DefaultTickNatureWords[i];
    TickNatureWords[i] = Trim(ini.ReadString("Math_Title", key, key));
  }
}

// Side 1 with a change of -5 gives "空头平仓" under the default words.
std::string TickNatureCaption(int64_t side, int64_t oiChange) {
  const std::string& sideWord = side > 0   ? TickNatureWords[kWordShort]
                                : side < 0 ? TickNatureWords[kWordLong]
                                           : TickNatureWords[kWordBoth];
  const std::string& changeWord = oiChange > 0   ? TickNatureWords[kWordOpen]
                                  : oiChange < 0 ? TickNatureWords[kWordClose]
                                                 : TickNatureWords[kWordTurnover];
  return sideWord + changeWord;
}

int32_t GetQuoteField(int codeIndex, int fieldId) {
  if (!IsValidCodeIndex(codeIndex) || fieldId <= 0 || fieldId > kFieldClosed) return 0;
  const TQuoteRecord& q = QuoteTable[codeIndex];
  switch (fieldId) {
    case kFieldLastVolume:
      return q.LastVolume;
    case kFieldPrevSettle:
      return q.PrevSettle != 0 ? q.PrevSettle : q.PrevClose;
    case kFieldChange:
    case kFieldChangePercent:
      // Both ids give the plain price difference; no percentage is computed here.
      return SaturateInt32(int64_t{q.Last} - q.PrevSettle);
    case kFieldTurnoverRate:
      // Also keeps the divisor positive, as DivRoundEven requires.
      if (q.OpenInterest <= 0) return 0;
      // In tenths of a percent: volume 1234 over open interest 5000 is 246.8, rounded to 247, or
      // 24.7%.
      return SaturateInt32(DivRoundEven(int64_t{q.Volume} * 1000, q.OpenInterest));
    case kFieldOpenInterestChange:
      return SaturateInt32(int64_t{q.OpenInterest} - q.PrevOpenInterest);
    case kFieldOpened:
      // Last volume 100 with an open-interest change of 40 gives 70 opened and 30 closed; halves
      // are cut toward zero.
      return (int32_t{q.LastVolume} + q.LastOIChange) / 2;
    case kFieldClosed:
      return (int32_t{q.LastVolume} - q.LastOIChange) / 2;
    default:
      return ReadQuoteField(q, fieldId);  // 1..20, 22..24
  }
}

}  // namespace qerno::channel
