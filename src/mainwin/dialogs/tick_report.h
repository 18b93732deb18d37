#pragma once
// The tick report of the main window (TfrmMain.FillTickReport): the ticks of the current
// instrument between two keys of its tick file, with the lots traded, the open-interest
// change, the lots opened and closed and the nature of each tick. Plain rows here; the
// list view of the tool window shows them.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::mainwin {

struct TTickReportColumn {
  const char* caption;
  int width;
};
// The columns of lViewReport, in order (the item caption first).
inline constexpr std::array<TTickReportColumn, 12> kTickReportColumns{{{"名  称", 70},
                                                                        {"时  间", 110},
                                                                        {"最新价", 50},
                                                                        {"手数", 60},
                                                                        {"持仓差", 60},
                                                                        {"开仓数", 60},
                                                                        {"平仓数", 50},
                                                                        {"均价", 50},
                                                                        {"买价", 50},
                                                                        {"卖价", 50},
                                                                        {"持仓量", 50},
                                                                        {"提示", 100}}};

// One listed tick. Sums and differences are taken in 64 bits: a file's values are not
// trusted to stay apart by less than the 32-bit range.
struct TTickReportRow {
  std::string name;
  std::string time;
  int32_t price = 0;
  int64_t volume = 0;        // 手数
  int64_t oiChange = 0;      // 持仓差
  int64_t opened = 0;        // 开仓数
  int64_t closed = 0;        // 平仓数
  int64_t average = 0;       // 均价
  int64_t bid = 0;           // 买价
  int64_t ask = 0;           // 卖价
  int32_t openInterest = 0;  // 持仓量
  std::string nature;        // 提示
  // The cells after the caption, as the list shows them.
  std::vector<std::string> Cells() const;
};

// The rows from a tick file image: only whole 22-byte records are read (a live writer's
// partial last record is left out), the first record of the span is the base only.
std::vector<TTickReportRow> BuildTickReport(std::string_view tickFile, int32_t fromKey, int32_t toKey,
                                            const std::string& name);

// The report of an instrument: reads its tick file below the current site's folder. Empty
// for an index outside the code table and for a missing file.
std::vector<TTickReportRow> TickReportForCode(int32_t codeIndex, int32_t fromKey, int32_t toKey);

}  // namespace qerno::mainwin
