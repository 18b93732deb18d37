#include "charts/parser/md_parser.h"

#include <cstring>
#include <stdexcept>

#include "charts/parser/md_build.h"
#include "charts/parser/md_fast_tree.h"
#include "charts/parser/md_routines.h"

namespace qerno::charts {
namespace {

// The bytes of an 80-bit cell that hold its value (the rest is padding).
constexpr std::size_t kCellBytes = 10;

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
  savedVariables_.clear();
  scratchVariables_.clear();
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
    fast_->Build(operations_, cells_.get(), cells_.get() + list.CellCount);
    savedVariables_.resize(fast_->Variables().size());
    scratchVariables_.resize(fast_->Variables().size());
    parserError_ = false;
    return true;
  } catch (const EMathParserError& e) {
    FreeList();
    parserError_ = true;
    if (!OnParserError) throw;
    OnParserError(*this, e);
    return false;
  }
}

const TParserOperation* TMDCustomParser::FirstOperation() {
  BringCellsUpToDate();
  return first_;
}

TMDFloat TMDCustomParser::Value() {
  if (first_ == nullptr) return 0;
  if (!listOnly_ && fast_->Usable()) {
    bool failed = false;
    const TMDFloat value = fast_->Compute(failed);
    if (!failed) {
      const auto& variables = fast_->Variables();
      for (std::size_t i = 0; i < variables.size(); ++i)
        std::memcpy(savedVariables_[i].data(), variables[i], kCellBytes);
      cellsCurrent_ = false;
      calcError_ = false;
      return value;
    }
    // Something fails: the list decides what, and what the result is, from the cells
    // as the last computation left them.
    BringCellsUpToDate();
  }
  return ComputeList();
}

void TMDCustomParser::BringCellsUpToDate() {
  if (cellsCurrent_) return;
  // Recompute the last computation through the list with the operands it had; it
  // succeeded then and its routines give the same results again.
  const auto& variables = fast_->Variables();
  for (std::size_t i = 0; i < variables.size(); ++i) {
    std::memcpy(scratchVariables_[i].data(), variables[i], kCellBytes);
    std::memcpy(variables[i], savedVariables_[i].data(), kCellBytes);
  }
  const bool calcError = calcError_;
  ComputeList();
  calcError_ = calcError;
  for (std::size_t i = 0; i < variables.size(); ++i)
    std::memcpy(variables[i], scratchVariables_[i].data(), kCellBytes);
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
