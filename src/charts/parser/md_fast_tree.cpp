/*
 * Links a finished operation list into nodes, where an operand points either at the node whose
 * operation writes its cell or at the cell itself. Leaf cells outside the list's own range are
 * collected, once each, as the variables. A single operation without a node function empties the
 * whole tree.
 */
#include "charts/parser/md_fast_tree.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "charts/parser/md_routines.h"

namespace qerno::charts {
void TFastTree::Clear() {
  nodes_.clear();
  root_ = nullptr;
  variables_.clear();
}

void TFastTree::Build(const std::vector<TParserOperation>& operations, const TMDFloat* cells,
                      const TMDFloat* cellsEnd) {
  Clear();
  if (operations.empty() || operations.back().Kind == kOpSingle) return;

  std::unordered_map<const TMDFloat*, std::size_t> producer;  // result cell -> node
  for (std::size_t i = 0; i < operations.size(); ++i) producer.emplace(operations[i].Res, i);
  // Sized once before linking: nodes hold each other's addresses, which a later reallocation would
  // leave dangling.
  nodes_.resize(operations.size());
  auto bind = [&](TMDFloat* cell, const TFastNode*& node, const TMDFloat*& leaf) {
    if (cell == nullptr) return;
    auto it = producer.find(cell);
    if (it != producer.end()) {
      node = &nodes_[it->second];
      return;
    }
    leaf = cell;
    // std::less orders unrelated pointers too, which the built-in comparison does not guarantee.
    const std::less<const TMDFloat*> before;
    const bool owned = !before(cell, cells) && before(cell, cellsEnd);
    if (!owned && std::find(variables_.begin(), variables_.end(), cell) == variables_.end())
      variables_.push_back(cell);
  };
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const TParserOperation& op = operations[i];
    TFastNode& node = nodes_[i];
    bind(op.Arg1, node.Left, node.LeftCell);
    bind(op.Arg2, node.Right, node.RightCell);
    node.Function = FastNodeFor(op.Routine, node.LeftCell != nullptr, node.RightCell != nullptr);
    if (node.Function == nullptr) return Clear();
  }
  root_ = &nodes_.back();
}

}  // namespace qerno::charts
