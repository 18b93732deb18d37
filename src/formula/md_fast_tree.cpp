#include "formula/md_fast_tree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>

#include "formula/md_routines.h"

namespace qerno::charts {
namespace {

// The shape in which an operation can be computed as a pair of cells.
TFastOperand PairShape(std::uint8_t kind) {
  switch (kind) {
    case kOpSum: return TFastOperand::kSum;
    case kOpDifference: return TFastOperand::kDifference;
    case kOpProduct: return TFastOperand::kProduct;
    case kOpQuotient: return TFastOperand::kQuotient;
    default: return TFastOperand::kNode;
  }
}

bool SameBits(TMDFloat a, TMDFloat b) { return std::memcmp(&a, &b, 10) == 0; }

// The leaf of a constant: two doubles whose sum is the constant to the last bit, checked
// by computing it as the nodes will; false for a constant no two doubles give (beyond
// the doubles' range, or not a number).
bool ConstantLeaf(TMDFloat value, TFastLeaf& leaf) {
  if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<double>::max()) return false;
  const double high = static_cast<double>(value);
  const TMDFloat rest = value - static_cast<TMDFloat>(high);
  const double low = rest == 0 ? -0.0 : static_cast<double>(rest);
  if (!SameBits(static_cast<TMDFloat>(high) + static_cast<TMDFloat>(low), value)) return false;
  leaf = {nullptr, high, low};
  return true;
}

// The leaf that multiplies as dividing by `divisor` divides: the reciprocal of a power of
// two is exact, and a product rounds the same exact value as the quotient does. False for
// any other divisor.
bool ReciprocalLeaf(TMDFloat divisor, TFastLeaf& leaf) {
  int exponent = 0;
  if (!std::isfinite(divisor) || std::fabs(std::frexp(divisor, &exponent)) != 0.5L) return false;
  const TMDFloat reciprocal = 1 / divisor;
  return reciprocal * divisor == 1 && ConstantLeaf(reciprocal, leaf) && leaf.Low == 0;
}

}  // namespace

void TFastTree::Clear() {
  nodes_.clear();
  chains_.clear();
  scaledChains_.clear();
  root_ = nullptr;
  variables_.clear();
}

void TFastTree::Build(const std::vector<TParserOperation>& operations, const TMDFloat* cells,
                      const TMDFloat* cellsEnd, bool* failed) {
  Clear();
  if (operations.empty() || operations.back().Kind == kOpSingle) return;

  std::unordered_map<const TMDFloat*, std::size_t> producer;  // result cell -> operation
  for (std::size_t i = 0; i < operations.size(); ++i) producer.emplace(operations[i].Res, i);
  auto producedBy = [&](const TMDFloat* cell) -> const TParserOperation* {
    auto it = producer.find(cell);
    return it == producer.end() ? nullptr : &operations[it->second];
  };
  const std::less<const TMDFloat*> before;
  // A cell the list owns and no operation writes is a constant.
  auto isConstant = [&](const TMDFloat* cell) {
    return !before(cell, cells) && before(cell, cellsEnd) && producedBy(cell) == nullptr;
  };
  // The leaf that reads an operand cell that no operation writes.
  auto leafOf = [&](TMDFloat* cell) {
    TFastLeaf leaf;
    if (isConstant(cell) && ConstantLeaf(*cell, leaf)) return leaf;
    leaf.Cell = cell;
    const bool owned = !before(cell, cells) && before(cell, cellsEnd);
    auto same = [cell](const TFastVariable& v) { return v.Cell == cell; };
    if (!owned && std::none_of(variables_.begin(), variables_.end(), same)) variables_.push_back({cell, {}});
    return leaf;
  };
  // A quotient by a constant power of two is computed as a product.
  auto reciprocalOf = [&](const TParserOperation& op, TFastLeaf& leaf) {
    return op.Kind == kOpQuotient && op.Routine == KindRoutine(kOpQuotient) && op.Arg2 != nullptr &&
           isConstant(op.Arg2) && ReciprocalLeaf(*op.Arg2, leaf);
  };
  nodes_.resize(operations.size());
  auto asNode = [&](TMDFloat* cell, TFastSide& side) {
    side = TFastSide{};
    side.Node = &nodes_[producer.at(cell)];
    return TFastOperand::kNode;
  };
  // A cell, or a pair of cells computed by the operation that writes `cell`; kNode when
  // it is neither.
  auto cellOrPair = [&](TMDFloat* cell, TFastSide& side) {
    const TParserOperation* op = producedBy(cell);
    if (op == nullptr) {
      side.Leaves[0] = leafOf(cell);
      return TFastOperand::kCell;
    }
    TFastOperand shape = PairShape(op->Kind);
    if (shape == TFastOperand::kNode || op->Routine != KindRoutine(op->Kind) || op->Arg1 == nullptr ||
        op->Arg2 == nullptr || producedBy(op->Arg1) != nullptr || producedBy(op->Arg2) != nullptr)
      return TFastOperand::kNode;
    side.Leaves[0] = leafOf(op->Arg1);
    if (reciprocalOf(*op, side.Leaves[1]))
      shape = TFastOperand::kProduct;
    else
      side.Leaves[1] = leafOf(op->Arg2);
    return shape;
  };
  // The widest shape in which the operand in `cell` can be computed in place.
  auto bind = [&](TMDFloat* cell, TFastSide& side) {
    const TFastOperand shape = cellOrPair(cell, side);
    if (shape != TFastOperand::kNode) return shape;
    const TParserOperation* op = producedBy(cell);
    const TFastUnary unary = CheapUnary(op->Routine);
    if (unary != TFastUnary::kNone && op->Arg1 != nullptr && op->Arg2 == nullptr) {
      const TFastOperand inner = cellOrPair(op->Arg1, side);
      if (inner != TFastOperand::kNode) return UnaryOperand(unary, inner);
    }
    // A product of a pair and a constant, or a pair's quotient by a power of two.
    if (op->Arg1 != nullptr && op->Arg2 != nullptr) {
      TFastLeaf factor;
      TMDFloat* scaled = nullptr;
      if (reciprocalOf(*op, factor)) {
        scaled = op->Arg1;
      } else if (op->Kind == kOpProduct && op->Routine == KindRoutine(kOpProduct)) {
        if (isConstant(op->Arg2) && ConstantLeaf(*op->Arg2, factor)) scaled = op->Arg1;
        else if (isConstant(op->Arg1) && ConstantLeaf(*op->Arg1, factor)) scaled = op->Arg2;
      }
      if (scaled != nullptr) {
        const TFastOperand inner = cellOrPair(scaled, side);
        if (inner != TFastOperand::kNode) {
          side.Factor = factor;
          return UnaryOperand(TFastUnary::kScale, inner);
        }
      }
    }
    return asNode(cell, side);
  };
  // The chain whose top operation is `top`, when it links at least two operations: the
  // other operands of its operations, from the top down, share one shape of kCell ..
  // kQuotient; the chain ends above an operation of another routine or whose other
  // operand has another shape.
  auto chainOf = [&](const TParserOperation& top, TFastNode& node) {
    const bool groupsRight = top.Kind == kOpSum || top.Kind == kOpProduct;
    if ((!groupsRight && top.Kind != kOpDifference && top.Kind != kOpQuotient) ||
        top.Routine != KindRoutine(top.Kind))
      return false;
    std::vector<TFastSide> links;  // from the top down
    TFastOperand linkShape = TFastOperand::kNode;
    TMDFloat* first = nullptr;
    for (const TParserOperation* op = &top; op != nullptr;) {
      TMDFloat* other = groupsRight ? op->Arg1 : op->Arg2;
      TMDFloat* next = groupsRight ? op->Arg2 : op->Arg1;
      TFastLeaf reciprocal;
      if (other == nullptr || next == nullptr || reciprocalOf(*op, reciprocal)) break;
      TFastSide side;
      const TFastOperand shape = bind(other, side);
      if (shape == TFastOperand::kNode || static_cast<std::size_t>(shape) >= kBasicShapes ||
          (!links.empty() && shape != linkShape))
        break;
      linkShape = shape;
      links.push_back(side);
      first = next;
      const TParserOperation* below = producedBy(next);
      op = below != nullptr && below->Kind == top.Kind && below->Routine == top.Routine ? below : nullptr;
    }
    if (links.size() < 2) return false;
    std::vector<TFastSide>& chain = chains_.emplace_back();
    chain.resize(links.size() + 1);
    TFastOperand firstShape = bind(first, chain[0]);
    if (static_cast<std::size_t>(firstShape) >= kBasicShapes) firstShape = asNode(first, chain[0]);
    std::copy(links.rbegin(), links.rend(), chain.begin() + 1);
    node.Chain = chain.data();
    node.Links = links.size();
    // Products of a cell and a constant (a weighted sum) have a node of their own. The
    // constant may stand on either side: the product is the same either way, unless both
    // factors are not-a-numbers (which one comes out depends on the order), and no
    // constant read as a number is one.
    auto scaledCell = [](const TFastSide& side) {
      const TFastLeaf* constant = side.Leaves[0].Cell == nullptr ? &side.Leaves[0] : &side.Leaves[1];
      return (side.Leaves[0].Cell == nullptr) != (side.Leaves[1].Cell == nullptr) && !std::isnan(constant->High);
    };
    if (linkShape == TFastOperand::kProduct && std::all_of(links.begin(), links.end(), scaledCell)) {
      std::vector<TFastScaledCell>& scaled = scaledChains_.emplace_back();
      for (auto link = chain.begin() + 1; link != chain.end(); ++link) {
        const bool cellFirst = link->Leaves[0].Cell != nullptr;
        const TFastLeaf& cell = link->Leaves[cellFirst ? 0 : 1];
        const TFastLeaf& constant = link->Leaves[cellFirst ? 1 : 0];
        scaled.push_back({cell.Cell, constant.High, constant.Low});
      }
      node.Function = ScaledChainNodeFor(top.Kind, firstShape);
      node.Scaled = scaled.data();
      if (node.Function != nullptr) return true;
      node.Scaled = nullptr;
    }
    node.Function = ChainNodeFor(top.Kind, firstShape, linkShape);
    return node.Function != nullptr;
  };
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const TParserOperation& op = operations[i];
    TFastNode& node = nodes_[i];
    node.Failed = failed;
    if (op.Arg1 == nullptr) return Clear();
    if (chainOf(op, node)) continue;
    TFastOperand left = bind(op.Arg1, node.Left);
    TFastOperand right = op.Arg2 == nullptr ? TFastOperand::kCell : TFastOperand::kNode;
    TMathProcedure routine = op.Routine;
    if (reciprocalOf(op, node.Right.Leaves[0])) {
      routine = KindRoutine(kOpProduct);
      right = TFastOperand::kCell;
    } else if (op.Arg2 != nullptr) {
      right = bind(op.Arg2, node.Right);
    }
    node.Function = FastNodeFor(routine, left, right);
    // Not every routine computes every shape in place: the right operand, then the left
    // one, falls back to a call.
    if (node.Function == nullptr && static_cast<std::size_t>(right) >= kBasicShapes) {
      right = asNode(op.Arg2, node.Right);
      node.Function = FastNodeFor(routine, left, right);
    }
    if (node.Function == nullptr && static_cast<std::size_t>(left) >= kBasicShapes) {
      left = asNode(op.Arg1, node.Left);
      node.Function = FastNodeFor(routine, left, right);
    }
    if (node.Function == nullptr) return Clear();
  }
  root_ = &nodes_.back();
  while (variables_.size() < 4) variables_.push_back({&spare_, {}});
}

}  // namespace qerno::charts
