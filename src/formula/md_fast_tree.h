#pragma once
// A second form of a built list for computing it when nothing fails: the operations as
// a tree whose nodes return their values, so intermediate results pass in registers
// instead of through 80-bit cells in memory. Every node computes exactly what its
// operation's routine computes; a node that would fail only raises the tree's flag, and
// the caller then computes the list itself, so failures keep the list's own behaviour.
//
// The x87 registers do not survive a call, so every call between nodes costs a store and
// a load of 80 bits for each value the caller holds, besides the call. A node therefore
// computes small operands within itself instead of calling their nodes: a sum,
// difference, product or quotient of two cells, and (below a sum, difference, product or
// quotient) a negation, square or square root of a cell or of such a pair, or its product
// by a constant. A chain of sums (A+B+C+... groups to the right) or products, or of
// differences or quotients (grouping to the left), whose other operands all have one
// such shape, is computed by one node in a loop; a chain of sums or differences of
// products of a cell and a constant (a weighted sum) by a node that knows the kind of
// each leaf, and tests none.
//
// Loading an 80-bit cell is itself several times the cost of loading a double on the x87
// unit, so the nodes read no 80-bit constant: a constant is kept as the sum of two doubles
// that gives it exactly, and a quotient by a power of two as the product by its exact
// reciprocal.
#include <cstddef>
#include <vector>

#include "formula/md_parser.h"

namespace qerno::charts {

// How a node gets one of its operands.
enum class TFastOperand : std::uint8_t {
  kNode,        // calls the node that computes it
  kCell,        // reads a variable or a constant (Leaves[0])
  kSum,         // Leaves[0] + Leaves[1]
  kDifference,  // Leaves[0] - Leaves[1]
  kProduct,     // Leaves[0] * Leaves[1]
  kQuotient,    // Leaves[0] / Leaves[1], failing on a zero divisor
  // Then a cheap one-operand operation (TFastUnary) of one of the shapes kCell ..
  // kQuotient: see UnaryOperand.
};
inline constexpr std::size_t kBasicShapes = 6;

// The one-operand operations that a node computes in place.
// kScale is a product by a constant (Factor), on either side, or a quotient by a power of
// two.
enum class TFastUnary : std::uint8_t { kNone, kNegation, kSquare, kSqrt, kScale };
inline constexpr std::size_t kCheapUnaries = 4;

inline constexpr std::size_t kFastShapes = kBasicShapes + kCheapUnaries * (kBasicShapes - 1);

// The shape of `unary` applied to an operand of the shape `inner` (kCell .. kQuotient).
constexpr TFastOperand UnaryOperand(TFastUnary unary, TFastOperand inner) {
  return static_cast<TFastOperand>(kBasicShapes + (static_cast<std::size_t>(unary) - 1) * (kBasicShapes - 1) +
                                   static_cast<std::size_t>(inner) - 1);
}

// A variable cell, or with no cell a constant: High + Low, both doubles, is exactly its
// value (Low is -0.0 when High alone is: adding -0.0 changes no value, not even a zero's
// sign).
struct TFastLeaf {
  const TMDFloat* Cell = nullptr;
  double High = 0;
  double Low = -0.0;
};

// A link of a chain of products of a cell and a constant: the cell times High + Low.
struct TFastScaledCell {
  const TMDFloat* Cell = nullptr;
  double High = 0;
  double Low = -0.0;
};

struct TFastSide {
  const TFastNode* Node = nullptr;
  TFastLeaf Leaves[2];
  TFastLeaf Factor;  // of kScale
};

// Function gives the node's value; on failure it sets *Failed and the value is
// meaningless.
struct TFastNode {
  TFastFunction Function = nullptr;
  bool* Failed = nullptr;
  TFastSide Left;
  TFastSide Right;  // unused by one-operand kinds
  // A chain's node: its first operand (that of the deepest operation), then the other
  // operand of each operation from the deepest up; Links operations.
  const TFastSide* Chain = nullptr;
  std::size_t Links = 0;
  // Of a chain whose other operands are all products of a cell and a constant, these
  // products (Chain then holds only the first operand).
  const TFastScaledCell* Scaled = nullptr;
};

class TFastTree {
 public:
  TFastTree() = default;
  TFastTree(const TFastTree&) = delete;
  TFastTree& operator=(const TFastTree&) = delete;

  // Builds the tree of a list whose constant and result cells lie in [cells, cellsEnd);
  // its nodes raise *failed when they fail. The tree is empty (not Usable) for a list of
  // one operand, or when a routine has no node (see FastNodeFor).
  void Build(const std::vector<TParserOperation>& operations, const TMDFloat* cells, const TMDFloat* cellsEnd,
             bool* failed);
  void Clear();

  bool Usable() const { return root_ != nullptr; }
  const TFastNode* Root() const { return root_; }
  // The variable cells the formula reads, with room for a copy of each: a computation
  // that did not write the list's result cells keeps its operands there, so the cells
  // can be brought up to date when they are needed. At least four: a shorter list is
  // padded with a spare cell of the tree's own, so that Value copies four without a
  // test.
  std::vector<TFastVariable>& Variables() { return variables_; }

 private:
  std::vector<TFastNode> nodes_;
  std::vector<std::vector<TFastSide>> chains_;
  std::vector<std::vector<TFastScaledCell>> scaledChains_;
  const TFastNode* root_ = nullptr;
  std::vector<TFastVariable> variables_;
  TMDFloat spare_ = 0;  // the cell of the padding in variables_
};

}  // namespace qerno::charts
