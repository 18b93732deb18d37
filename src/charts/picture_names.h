#pragma once
// Where a chart picture saved by page command is written: one fixed folder below the
// program folder, whatever the instrument's code holds.
#include <cstdint>
#include <filesystem>

namespace qerno::charts {

// "图片" below the program folder + code + "--" + display type + ".jpg". Characters of
// the code that could name another folder or stream (separators, ':', '*', '?', '"',
// '<', '>', '|', '.', control characters) become '_'; empty for a code index outside the
// code table.
std::filesystem::path ChartPicturePath(int32_t codeIndex, int32_t dispType);

}  // namespace qerno::charts
