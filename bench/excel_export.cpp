// Exporting a full quote list (10,001 rows of 20 columns, Chinese names and prices) to an
// .xlsx file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "quotetable/excel_export.h"
#include "quotetable/string_grid.h"

namespace {

using qerno::quotetable::TStringGrid;

void BM_ExportFullList(benchmark::State& state) {
  TStringGrid grid;
  // Row 0 holds the headings, so 10,001 rows are one heading row and 10,000 data rows.
  grid.SetRowCount(10001);
  grid.SetColCount(20);
  for (int c = 0; c < 20; ++c) grid.SetCells(c, 0, "字段" + std::to_string(c));
  for (int r = 1; r < 10001; ++r) {
    grid.SetCells(0, r, "沪铜" + std::to_string(2500 + r % 12) + "合约" + std::to_string(r));
    // The remainder keeps each number between 40000 and 48999: row 1, column 1 gives 40000 + 48 =
    // 40048.
    for (int c = 1; c < 20; ++c) grid.SetCells(c, r, std::to_string(40000 + (r * 37 + c * 11) % 9000));
  }
  const auto folder = std::filesystem::temp_directory_path() / ("qerno_bench_xlsx_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The grid is filled before the loop, so only the export is timed; each pass writes to the same
  // path again.
  for (auto _ : state) {
    const auto result = qerno::quotetable::ExportGridToExcel(grid, folder / "list.xlsx");
    if (!result.ok) state.SkipWithError(result.error.c_str());
  }
  std::filesystem::remove_all(folder);
  state.SetItemsProcessed(state.iterations() * 10001 * 20);
}
BENCHMARK(BM_ExportFullList)->Unit(benchmark::kMillisecond);

}  // namespace
