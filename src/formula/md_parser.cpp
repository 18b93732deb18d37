#include "formula/md_parser.h"

#include <cstring>
#include <stdexcept>

#include "formula/md_build.h"
#include "formula/md_fast_tree.h"
#include "formula/md_routines.h"

namespace qerno::charts {
namespace {

std::string UpperName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

TMDCustomParser::TMDCustomParser() : fast_(std::make_unique<TFastTree>()) {}

TMDCustomParser::~TMDCustomParser() = default;

void TMDCustomParser::AddVariable(std::string_view name, TMDFloat* cell) {
  variables_.emplace(UpperName(name), cell);  // an existing name keeps its cell
}

void TMDCustomParser::AddFunctionOneParam(std::string_view name, TMathProcedure routine) {
  if (!functions1_.emplace(UpperName(name), routine).second)
    throw std::logic_error("function registered twice: " + std::string(name));
}

void TMDCustomParser::AddFunctionTwoParam(std::string_view name, TMathProcedure routine) {
  if (!functions2_.emplace(UpperName(name), routine).second)
    throw std::logic_error("function registered twice: " + std::string(name));
}

void TMDCustomParser::FreeList() {
  first_ = nullptr;
  fast_->Clear();
  operations_.clear();
  cells_.reset();
  cellsCurrent_ = true;
  UpdateFastEntry();
}

void TMDCustomParser::UpdateFastEntry() {
  const bool usable = !listOnly_ && first_ != nullptr && fast_->Usable();
  fastRoot_ = usable ? fast_->Root() : nullptr;
  fastFunction_ = usable ? fast_->Root()->Function : nullptr;
  fastVariables_ = fast_->Variables().data();
  fastVariablesEnd_ = fastVariables_ + fast_->Variables().size();
}

bool TMDCustomParser::ParseExpression(std::string_view text) {
  FreeList();
  expression_.assign(text);
  if (text.empty()) return true;
  try {
    TBuiltList list = ParseAndBuild(text, variables_, functions1_, functions2_, fixedNumberFormat_);
    operations_ = std::move(list.Operations);
    cells_ = std::move(list.Cells);
    first_ = operations_.empty() ? nullptr : &operations_.front();
    fast_->Build(operations_, cells_.get(), cells_.get() + list.CellCount, &fastFailed_);
    UpdateFastEntry();
    parserError_ = false;
    return true;
  } catch (const EMathParserError& e) {
    FreeList();
    parserError_ = true;
    if (!OnParserError) throw;
    // The handler may clear or replace itself: run a copy that lives through the call.
    const TMDParserExceptionEvent handler = OnParserError;
    handler(*this, e);
    return false;
  }
}

const TParserOperation* TMDCustomParser::FirstOperation() {
  BringCellsUpToDate();
  return first_;
}

TMDFloat TMDCustomParser::ValueThroughList() {
  if (first_ == nullptr) return 0;
  // After a failure of the tree, or on a list that computes alone: the list decides
  // what fails, and what the result is, from the cells as the last computation left them.
  BringCellsUpToDate();
  return ComputeList();
}

void TMDCustomParser::BringCellsUpToDate() {
  if (cellsCurrent_) return;
  // Recompute the last computation through the list with the operands it had; it
  // succeeded then and its routines give the same results again. The caller's values
  // wait in the tree meanwhile.
  auto swapSaved = [this] {
    for (TFastVariable& v : fast_->Variables()) {
      unsigned char current[sizeof(TMDFloat)];
      std::memcpy(current, v.Cell, sizeof current);
      std::memcpy(v.Cell, v.Saved, sizeof current);
      std::memcpy(v.Saved, current, sizeof current);
    }
  };
  swapSaved();
  const bool calcError = calcError_;
  ComputeList();
  calcError_ = calcError;
  swapSaved();
}

TMDFloat TMDCustomParser::ComputeList() {
  cellsCurrent_ = true;
  TParserOperation* op = first_;
  bool failed = false;
  while (op->Next != nullptr) {
    op->Error = 0;
    op->Routine(*op);
    if (op->Error != 0) {
      failed = true;
      op = op->Next;
      break;
    }
    op = op->Next;
  }
  if (!failed) {
    op->Error = 0;
    op->Routine(*op);
    failed = op->Error != 0;
  }
  calcError_ = failed;
  // After a failure this is the cell of the operation after the failing one (the failing
  // one itself when it is last): what that cell kept from the previous computation.
  return *op->Res;
}

TMDParser::TMDParser() {
  AddVariable("A", &A);
  AddVariable("B", &B);
  AddVariable("C", &C);
  AddVariable("D", &D);
  AddVariable("E", &E);
  AddVariable("X", &X);
  AddVariable("Y", &Y);
  AddVariable("T", &T);
  for (const TNamedRoutine& f : StandardFunctionsOneParam()) AddFunctionOneParam(f.Name, f.Routine);
  for (const TNamedRoutine& f : StandardFunctionsTwoParam()) AddFunctionTwoParam(f.Name, f.Routine);
}

}  // namespace qerno::charts
