#pragma once
// What the main window's pop-up menus of a quote table do to the table, without a display:
// the checks of the own list, the list reports of one instrument with their data
// requests, the history of one day and the large-trade filter. The menus themselves
// (quotetable/ui/quote_popups.h) choose the table and ask the user.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qerno::quotetable {

class TPricesGrid;

inline constexpr char kBadCodeText[] = "代码不合法";
inline constexpr char kBadDateText[] = "输入日期不正确";
inline constexpr char kErrorCaption[] = "错误";
inline constexpr char kHistoryDateTitle[] = "请输入日期";
inline constexpr char kHistoryDatePrompt[] = "格式:年年年年月月日日";
inline constexpr char kTradeFilterTitle[] = "成交过滤(大单提取)";
inline constexpr char kTradeFilterPrompt[] = "请输入最小成交量值";
inline constexpr char kHtmlExportCaption[] = "Qerno软件提供";

// The list reports of the bar and tick list menu, by the item's Tag.
enum TListReport : int {
  kReportDayBars = 0,      // 日K线报表
  kReportMinuteBars = 1,   // the minute reports; the item's GroupIndex is the period in 5-minute units
  kReportTrades = 2,       // 成交明细
  kReportMinuteTrades = 3, // 1分钟成交明细
  kReportSaveEdits = 10,   // 保存修改结果
};

// 添加到自选 takes an instrument of the code table with a real name: not blank, not a
// reserved slot ("保留") and not one the site has only announced ("新增加").
bool OwnListCodeAllowed(int32_t code);
// The item 添加到自选 is offered on a table with a list file other than the own list.
bool OwnListItemEnabled(std::string_view layoutFile);

// The list report of one item (Tag, GroupIndex) for the current instrument: the request
// the report needs goes out, then the table shows the report of today.
void ShowListReport(TPricesGrid& grid, int tag, int groupIndex);

// The history date typed for 成交明细(历史): eight digits that name a real day;
// nullopt otherwise.
std::optional<int32_t> ParseHistoryDate(std::string_view text);
// One day's trades (minuteTrades: the 1-minute trades) of the current instrument: the
// request for that day, then the table shows it.
void ShowHistoryDay(TPricesGrid& grid, bool minuteTrades, int32_t date);

// The minimum of the large-trade filter: a whole number of 0 or more that fits 64 bits,
// blanks around it allowed; nullopt otherwise.
std::optional<int64_t> ParseTradeMinimum(std::string_view text);
// A volume cell as the filter reads it: the trimmed text as a whole number, -1 when it
// is none.
int64_t VolumeOfCell(std::string_view text);
// Keeps the data rows whose volume is at least `minimum` (bar lists: volume column 6,
// columns 0..8 kept; tick lists: column 3, columns 0..11), in their order, under the
// heading row. Returns the rows kept; nullopt for a table in another mode.
std::optional<int32_t> FilterLargeTrades(TPricesGrid& grid, int64_t minimum);

// The table as the exports write it: text lines with `separator` after every cell, and a
// web page (UTF-8) holding the table with its cell texts escaped.
std::string GridExportText(const TPricesGrid& grid, char separator);
std::string GridExportHtml(TPricesGrid& grid);

}  // namespace qerno::quotetable
