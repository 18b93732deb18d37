#pragma once
// The dialog 数据修正 (TfrmDataCorrect): the bar under the chart cursor shown as text and,
// on 确定, replaced in the chart's bars in memory. Files on disk are not changed.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quotechannel/store/kline_records.h"

namespace qerno::channel {

inline constexpr char kDataCorrectCaptionSuffix[] = "[数据修正]";
inline constexpr char kDataCorrectDone[] = "数据修改成功";
inline constexpr int kDataCorrectDayKind = 0;     // 日线
inline constexpr int kDataCorrectMinuteKind = 1;  // 分钟线
inline constexpr int kMinutePeriodKind = 4;

// The edits of the dialog, in tab order after 品种代码.
enum TCorrectField : int {
  kCorrectTime,
  kCorrectOpenPrice,
  kCorrectHighPrice,
  kCorrectLowPrice,
  kCorrectClosePrice,
  kCorrectAccVol,
  kCorrectHoldVol,
  kCorrectMoney,
  kCorrectAvPrice,
  kCorrectFieldCount
};

struct TDataCorrectForm {
  int kind = -1;  // 类型: 0 日线, 1 分钟线, -1 none
  std::string code;  // 品种代码
  std::array<std::string, kCorrectFieldCount> fields;
};

// A price typed with the instrument's decimals ("12.34" with 2 decimals is 1234; fewer
// decimals are filled with zeros). nullopt for anything else, more decimals than the
// instrument has, or a value outside 32 bits.
std::optional<int32_t> ParsePriceText(std::string_view text, int decimals);
// A whole 32-bit number, blanks around it allowed.
std::optional<int32_t> ParseWholeNumber(std::string_view text);

class TDataCorrectModel {
 public:
  // TfrmDataCorrect.LoadBar: the form for the bar under the chart cursor; nullopt when
  // there is no instrument or no bar there (the dialog keeps what it shows).
  std::optional<TDataCorrectForm> LoadBar() const;

  // The window caption for the current instrument: its name + "[数据修正]".
  std::string Caption() const;

  struct TApplyResult {
    bool ok = false;
    std::string message;  // "数据修改成功", or what was wrong
    int field = -1;       // the field to focus
  };
  // 确定: checks every field, then replaces the bar under the cursor.
  TApplyResult Apply(const TDataCorrectForm& form) const;
  // The bar the form describes, or the first field that does not convert.
  std::optional<TBarRecord> BarOf(const TDataCorrectForm& form, int* badField) const;

  int Decimals() const;
};

}  // namespace qerno::channel
