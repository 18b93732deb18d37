#include "formula/md_fast_tree.h"

#include <algorithm>
#include <functional>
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

}  // namespace

void TFastTree::Clear() {
  nodes_.clear();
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
  auto noteVariable = [&](TMDFloat* cell) {
    const bool owned = !before(cell, cells) && before(cell, cellsEnd);
    if (owned) return;
    auto same = [cell](const TFastVariable& v) { return v.Cell == cell; };
    if (std::none_of(variables_.begin(), variables_.end(), same)) variables_.push_back({cell, {}});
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
      noteVariable(cell);
      side.Cells[0] = cell;
      return TFastOperand::kCell;
    }
    const TFastOperand shape = PairShape(op->Kind);
    if (shape == TFastOperand::kNode || op->Routine != KindRoutine(op->Kind) || op->Arg1 == nullptr ||
        op->Arg2 == nullptr || producedBy(op->Arg1) != nullptr || producedBy(op->Arg2) != nullptr)
      return TFastOperand::kNode;
    noteVariable(op->Arg1);
    noteVariable(op->Arg2);
    side.Cells[0] = op->Arg1;
    side.Cells[1] = op->Arg2;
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
    return asNode(cell, side);
  };
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const TParserOperation& op = operations[i];
    TFastNode& node = nodes_[i];
    node.Failed = failed;
    if (op.Arg1 == nullptr) return Clear();
    TFastOperand left = bind(op.Arg1, node.Left);
    TFastOperand right = op.Arg2 == nullptr ? TFastOperand::kCell : bind(op.Arg2, node.Right);
    node.Function = FastNodeFor(op.Routine, left, right);
    // Not every routine computes every shape in place: the right operand, then the left
    // one, falls back to a call.
    if (node.Function == nullptr && static_cast<std::size_t>(right) >= kBasicShapes) {
      right = asNode(op.Arg2, node.Right);
      node.Function = FastNodeFor(op.Routine, left, right);
    }
    if (node.Function == nullptr && static_cast<std::size_t>(left) >= kBasicShapes) {
      left = asNode(op.Arg1, node.Left);
      node.Function = FastNodeFor(op.Routine, left, right);
    }
    if (node.Function == nullptr) return Clear();
  }
  root_ = &nodes_.back();
}

}  // namespace qerno::charts
