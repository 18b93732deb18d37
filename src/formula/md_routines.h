#pragma once
// The computations behind the operation kinds and the standard functions. A routine
// reads its operand cells and writes its result cell, or sets the operation's Error flag
// and leaves the result cell as it was.
#include <span>
#include <string_view>

#include "formula/md_fast_tree.h"
#include "formula/md_parser.h"

namespace qerno::charts {

// The routine of an operator kind (kOpNegation .. kOpFourthPower); kOpSingle gets one
// that does nothing.
TMathProcedure KindRoutine(std::uint8_t kind);

// The tree node that computes what `routine` computes, for operands of the given shapes
// (the right one is ignored for one-operand routines). None for routines from elsewhere,
// for RND and RANDOM, whose results differ between two computations with the same
// operands, and for shapes the routine has no node for (see md_routines.cpp); the
// basic shapes (below kBasicShapes) always have one.
TFastFunction FastNodeFor(TMathProcedure routine, TFastOperand left, TFastOperand right);

// The node of a chain of operations of `kind` (kOpSum, kOpProduct: each the next one's
// second operand; kOpDifference, kOpQuotient: its first operand) whose first operand has
// the shape `first` (a basic shape) and whose other operands the shape `link` (kCell ..
// kQuotient); none for other kinds and shapes.
TFastFunction ChainNodeFor(std::uint8_t kind, TFastOperand first, TFastOperand link);

// The node of a chain of operations of `kind` (kOpSum or kOpDifference, grouping as for
// ChainNodeFor) whose first operand has the shape `first` (a basic shape) and whose other
// operands are products of a cell and a constant (TFastNode::Scaled); none for other
// kinds and shapes.
TFastFunction ScaledChainNodeFor(std::uint8_t kind, TFastOperand first);

// The one-operand operation that the node above may compute in place of calling the
// node of `routine`; kNone when there is none.
TFastUnary CheapUnary(TMathProcedure routine);

struct TNamedRoutine {
  std::string_view Name;
  TMathProcedure Routine;
};

// The standard functions in the order they are registered.
std::span<const TNamedRoutine> StandardFunctionsOneParam();
std::span<const TNamedRoutine> StandardFunctionsTwoParam();

}  // namespace qerno::charts
