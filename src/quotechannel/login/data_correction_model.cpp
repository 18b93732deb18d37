/*
 * Turns the bar under the chart cursor into editable texts and the edited texts back into a bar.
 * LoadBar fills a form from the record, BarOf parses and checks each field, and Apply stores the
 * result in ChartBars or names the first field that failed. The model works on the chart's shared
 * state (current instrument, period, cursor, bars) and reads it anew in each call, so Apply writes
 * to the bar under the cursor at that moment. LoadBar and BarOf have to agree on how each field is
 * written.
 */
#include "quotechannel/login/data_correction_model.h"

#include <charconv>
#include <cstring>

#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/bar_keys.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/string_helpers.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::channel {

namespace {

// Indexed by field number when Apply builds its messages, so the order has to follow the kCorrect
// constants.
constexpr const char* kFieldNames[kCorrectFieldCount] = {"时间",   "开盘价", "最高价", "最低价", "收盘价",
                                                         "成交量", "持仓量", "成交额", "均价"};

// Callers test this before they cast the index to size_t, where a negative one would become a huge
// subscript.
bool HasInstrument() { return IsValidCodeIndex(CurrentCodeIndex) && CurrentCodeIndex >= 0; }

bool CursorOnBar() { return ChartCursorBar >= 0 && ChartCursorBar < ChartBarCount(); }

}  // namespace

// The whole text must be a number that fits 32 bits: "12a", "1.5" and "2147483648" all give
// nullopt, never a partial or wrapped value.
std::optional<int32_t> ParseWholeNumber(std::string_view text) {
  text = TrimText(text);
  if (text.empty()) return std::nullopt;
  const char* begin = text.data();
  // One '+' may lead; from_chars takes a '-' of its own, so a second sign is refused here.
  if (*begin == '+') {
    ++begin;
    // A lone "+" leaves nothing to look at, so the end is tested before the next character is
    // read; from_chars then refuses the empty range.
    if (begin != text.data() + text.size() && *begin == '-') return std::nullopt;
  }
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Reads a decimal price into an integer scaled by 10^decimals, without floating point. With 2
// decimals "12.5" gathers the digits 125 and is padded once to 1250, while "12.345" is refused
// rather than rounded. "5." and ".5" are accepted, a lone "." or sign is not.
std::optional<int32_t> ParsePriceText(std::string_view text, int decimals) {
  text = TrimText(text);
  if (decimals < 0 || decimals > 6 || text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '-' || text.front() == '+') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (fraction.size() > static_cast<size_t>(decimals)) return std::nullopt;
  int64_t value = 0;
  for (std::string_view part : {whole, fraction}) {
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
      // Tested after each digit, so a long text cannot overflow the 64-bit value. The bound is one
      // above INT32_MAX because the sign is applied later and -2147483648 is still a valid result;
      // the positive twin is refused by the last range check.
      if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
    }
  }
  for (size_t i = fraction.size(); i < static_cast<size_t>(decimals); ++i) {
    value *= 10;
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

int TDataCorrectModel::Decimals() const {
  if (!HasInstrument()) return 0;
  const int decimals = CodeTable[static_cast<size_t>(CurrentCodeIndex)].Decimals;
  // A count above 6 is taken as 0, which keeps the result within the upper limit ParsePriceText
  // accepts.
  return decimals > 6 ? 0 : decimals;
}

std::optional<TDataCorrectForm> TDataCorrectModel::LoadBar() const {
  if (!HasInstrument() || !CursorOnBar()) return std::nullopt;
  const TCodeEntry& entry = CodeTable[static_cast<size_t>(CurrentCodeIndex)];
  TDataCorrectForm form;
  form.code = platform::GbkToUtf8(FixedText(entry.Code));
  // Any period other than minutes is edited as a day bar, with its key shown as a plain number.
  form.kind = CurrentPeriodKind == kMinutePeriodKind ? kDataCorrectMinuteKind : kDataCorrectDayKind;
  TBarRecord bar{};
  GetBarRecord(ChartCursorBar, bar);
  if (form.kind == kDataCorrectMinuteKind) {
    // The key read in the form it is written in; a key of no minute form shows no time.
    const int32_t monthDayTime = BarKeyMonthDayTime(bar.TimeKey);
    form.fields[kCorrectTime] = monthDayTime != 0 ? MonthDayTimeToText(monthDayTime) : std::string();
  } else {
    form.fields[kCorrectTime] = std::to_string(bar.TimeKey);
  }
  form.fields[kCorrectOpenPrice] = PriceToText(bar.OpenPrice, CurrentCodeIndex);
  form.fields[kCorrectHighPrice] = PriceToText(bar.HighPrice, CurrentCodeIndex);
  form.fields[kCorrectLowPrice] = PriceToText(bar.LowPrice, CurrentCodeIndex);
  form.fields[kCorrectClosePrice] = PriceToText(bar.ClosePrice, CurrentCodeIndex);
  form.fields[kCorrectAccVol] = std::to_string(bar.BarVolume);
  form.fields[kCorrectHoldVol] = std::to_string(bar.BarOpenInterest);
  form.fields[kCorrectMoney] = std::to_string(bar.BarAmount);
  // Shown as the raw stored integer, unlike the four prices above; BarOf reads it back with
  // ParseWholeNumber, so the two must change together.
  form.fields[kCorrectAvPrice] = std::to_string(bar.SettlePrice);
  return form;
}

std::string TDataCorrectModel::Caption() const {
  std::string name;
  if (HasInstrument()) name = platform::GbkToUtf8(FixedText(CodeTable[static_cast<size_t>(CurrentCodeIndex)].Name));
  return name + kDataCorrectCaptionSuffix;
}

// Builds a fresh record and stops at the first field that does not parse, putting its number in
// badField when the caller passed one. It changes no chart data.
std::optional<TBarRecord> TDataCorrectModel::BarOf(const TDataCorrectForm& form, int* badField) const {
  const auto fail = [&](int field) -> std::optional<TBarRecord> {
    if (badField != nullptr) *badField = field;
    return std::nullopt;
  };
  TBarRecord bar{};
  if (form.kind == kDataCorrectMinuteKind) {
    bar.TimeKey = ParseMonthDayTime(TrimText(form.fields[kCorrectTime]));
    if (bar.TimeKey == 0) return fail(kCorrectTime);
    // The bar replaced keeps the form of its key: a packed key takes the time typed, in
    // the year it had.
    TBarRecord replaced{};
    if (CursorOnBar()) GetBarRecord(ChartCursorBar, replaced);
    const TBarKeyForm keyForm = BarKeyFormOf(replaced.TimeKey);
    if (IsPackedBarKeyForm(keyForm)) {
      // The typed time carries no year, so it is taken from the old key. With an old day of
      // 20261216 and a typed value of 12170931, the new key is made from day 20261217 and time
      // 931.
      const int32_t year = BarKeyMinute(replaced.TimeKey)->Day / 10000;
      bar.TimeKey = BarKeyOf(keyForm, year * 10000 + bar.TimeKey / 10000, bar.TimeKey % 10000);
      if (bar.TimeKey == 0) return fail(kCorrectTime);
    }
  } else {
    // A date followed by other characters keeps just the date; cut by characters, so a
    // multi-byte character is never split.
    const std::string_view text = TrimText(form.fields[kCorrectTime]);
    // Takes at most eight characters: "20261216 09:30" gives 20261216, while "2026-12-16" is cut
    // to "2026-12-" and refused, since the number has to fill the whole cut text.
    size_t cut = 0;
    for (int chars = 0; chars < 8 && cut < text.size(); ++chars) {
      ++cut;
      while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    }
    const auto key = ParseWholeNumber(text.substr(0, cut));
    if (!key || *key <= 0) return fail(kCorrectTime);
    bar.TimeKey = *key;
  }
  const int decimals = Decimals();
  // Same order as the four consecutive price fields, because the loop pairs entry i with
  // kCorrectOpenPrice + i.
  int32_t* prices[] = {&bar.OpenPrice, &bar.HighPrice, &bar.LowPrice, &bar.ClosePrice};
  for (int i = 0; i < 4; ++i) {
    const auto value = ParsePriceText(form.fields[kCorrectOpenPrice + i], decimals);
    if (!value) return fail(kCorrectOpenPrice + i);
    *prices[i] = *value;
  }
  const std::pair<int, int32_t*> counts[] = {{kCorrectAccVol, &bar.BarVolume},
                                             {kCorrectHoldVol, &bar.BarOpenInterest},
                                             {kCorrectMoney, &bar.BarAmount},
                                             {kCorrectAvPrice, &bar.SettlePrice}};
  for (const auto& [field, target] : counts) {
    const auto value = ParseWholeNumber(form.fields[field]);
    if (!value) return fail(field);
    *target = *value;
  }
  // The record is new, so whatever the replaced bar held in Reserved is not carried over.
  bar.Reserved = 0;
  return bar;
}

TDataCorrectModel::TApplyResult TDataCorrectModel::Apply(const TDataCorrectForm& form) const {
  TApplyResult result;
  // Checked before BarOf, which would treat any kind other than the minute one as a day bar.
  if (form.kind != kDataCorrectDayKind && form.kind != kDataCorrectMinuteKind) {
    result.message = "请选择类型";
    return result;
  }
  int bad = -1;
  const auto bar = BarOf(form, &bad);
  if (!bar) {
    result.field = bad;
    if (bad == kCorrectTime) {
      result.message = form.kind == kDataCorrectMinuteKind ? "时间格式应为 月-日-时:分" : "时间应为日期 YYYYMMDD";
    } else if (bad >= kCorrectOpenPrice && bad <= kCorrectClosePrice) {
      result.message = std::string(kFieldNames[bad]) + "不是有效的价格（最多 " + std::to_string(Decimals()) + " 位小数）";
    } else {
      result.message = std::string(kFieldNames[bad]) + "不是有效的整数";
    }
    return result;
  }
  // The record is replaced as a whole, and only once every field has parsed, so a rejected form
  // never leaves a half-edited bar.
  if (CursorOnBar()) ChartBars[static_cast<size_t>(ChartCursorBar)] = *bar;
  result.ok = true;
  // Set on success too, so a caller has to look at ok to tell this from a rejected time.
  result.field = kCorrectTime;
  result.message = kDataCorrectDone;
  return result;
}

}  // namespace qerno::channel
