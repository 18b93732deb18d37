#pragma once
// A second form of a built list for computing it when nothing fails: the operations as
// a tree whose nodes return their values, so intermediate results mostly pass in
// registers instead of through 80-bit cells in memory. Every node computes exactly what
// its operation's routine computes; a node that would fail only reports it, and the
// caller then computes the list itself, so failures keep the list's own behaviour.
#include <vector>

#include "charts/parser/md_parser.h"

namespace qerno::charts {

struct TFastNode;
using TFastFunction = TMDFloat (*)(const TFastNode& node, bool& failed);

struct TFastNode {
  TFastFunction Function = nullptr;
  const TFastNode* Left = nullptr;   // operand computed by another node, or
  const TMDFloat* LeftCell = nullptr;  // a variable or constant cell
  const TFastNode* Right = nullptr;
  const TMDFloat* RightCell = nullptr;
};

template <bool LeftLeaf>
inline TMDFloat FastLeft(const TFastNode& n, bool& failed) {
  if constexpr (LeftLeaf)
    return *n.LeftCell;
  else
    return n.Left->Function(*n.Left, failed);
}

template <bool RightLeaf>
inline TMDFloat FastRight(const TFastNode& n, bool& failed) {
  if constexpr (RightLeaf)
    return *n.RightCell;
  else
    return n.Right->Function(*n.Right, failed);
}

class TFastTree {
 public:
  // Builds the tree of a list whose constant and result cells lie in [cells, cellsEnd).
  // The tree is empty (not Usable) for a list of one operand, or when a routine has no
  // node (see FastNodeFor).
  void Build(const std::vector<TParserOperation>& operations, const TMDFloat* cells, const TMDFloat* cellsEnd);
  void Clear();

  bool Usable() const { return root_ != nullptr; }
  TMDFloat Compute(bool& failed) const { return root_->Function(*root_, failed); }
  // The variable cells the formula reads.
  const std::vector<TMDFloat*>& Variables() const { return variables_; }

 private:
  std::vector<TFastNode> nodes_;
  const TFastNode* root_ = nullptr;
  std::vector<TMDFloat*> variables_;
};

}  // namespace qerno::charts
