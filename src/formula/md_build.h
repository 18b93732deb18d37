#pragma once
// Parsing a formula text and building its operation list (used by TMDCustomParser).
#include <memory>
#include <string_view>
#include <vector>

#include "formula/md_parser.h"

namespace qerno::charts {

// A built list: the operations in computing order (linked through Next, the last one the
// root's) and the constant and result cells they point to.
struct TBuiltList {
  std::vector<TParserOperation> Operations;
  std::unique_ptr<TMDFloat[]> Cells;
  std::size_t CellCount = 0;
};

// Throws the EMathParserError descendants. Every operation gets its routine.
TBuiltList ParseAndBuild(std::string_view text, const TVariableTable& variables,
                         const TFunctionTable& functions1, const TFunctionTable& functions2,
                         bool fixedNumberFormat);

// Reads a whole upper-case text as a number literal ("PI", "-PI", or the fixed or the
// locale's format); false when it is none.
bool ReadNumber(std::string_view text, bool fixedNumberFormat, TMDFloat& value);

}  // namespace qerno::charts
