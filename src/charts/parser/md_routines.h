#pragma once
// The computations behind the operation kinds and the standard functions. A routine
// reads its operand cells and writes its result cell, or sets the operation's Error flag
// and leaves the result cell as it was.
#include <span>
#include <string_view>

#include "charts/parser/md_fast_tree.h"
#include "charts/parser/md_parser.h"

namespace qerno::charts {

// The routine of an operator kind (kOpNegation .. kOpFourthPower); kOpSingle gets one
// that does nothing.
TMathProcedure KindRoutine(std::uint8_t kind);

// The tree node that computes what `routine` computes, for operands given as cells
// (leaf) or by other nodes. None for routines from elsewhere and for RND and RANDOM,
// whose results differ between two computations with the same operands.
TFastFunction FastNodeFor(TMathProcedure routine, bool leftLeaf, bool rightLeaf);

struct TNamedRoutine {
  std::string_view Name;
  TMathProcedure Routine;
};

// The standard functions in the order they are registered.
std::span<const TNamedRoutine> StandardFunctionsOneParam();
std::span<const TNamedRoutine> StandardFunctionsTwoParam();

}  // namespace qerno::charts
