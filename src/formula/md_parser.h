#pragma once
// The formula component of the charts: a one-line arithmetic formula is parsed once into
// a flat list of operations over 80-bit cells, then computed as often as wanted after
// its variables have been given new values. Texts are byte strings (ASCII or GBK).
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::charts {

// The extended float of the formulas: 80-bit x87 extended precision on x86-64.
using TMDFloat = long double;
static_assert(std::numeric_limits<TMDFloat>::digits == 64, "formula cells need 80-bit extended floats");

struct TParserOperation;
// The computation of one operation: reads *Arg1 (and *Arg2), writes *Res or sets Error.
using TMathProcedure = void (*)(TParserOperation& op);

// One step of the operation list.
struct TParserOperation {
  TMDFloat* Arg1 = nullptr;
  TMDFloat* Arg2 = nullptr;  // none for one-operand kinds
  TMDFloat* Res = nullptr;
  TParserOperation* Next = nullptr;
  TMathProcedure Routine = nullptr;
  std::uint8_t Kind = 0;
  std::uint8_t Error = 0;
};

// Operation kinds.
enum : std::uint8_t {
  kOpSingle = 0,  // the whole formula is one operand
  kOpConstant = 1,
  kOpNegation = 2,
  kOpSum = 3,
  kOpDifference = 4,
  kOpProduct = 5,
  kOpQuotient = 6,
  kOpMod = 7,
  kOpDiv = 8,
  kOpIntPower = 9,
  kOpRealPower = 10,
  kOpSquare = 11,
  kOpCube = 12,
  kOpFourthPower = 13,
  kOpFunction1 = 14,
  kOpFunction2 = 15,
};

// Parse failures. The messages are the system's own texts (\r is character 13).
class EMathParserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EExpressionHasBlanks : public EMathParserError {
 public:
  EExpressionHasBlanks() : EMathParserError("Expression has blanks") {}
};
class EMissMatchingBracket : public EMathParserError {
 public:
  EMissMatchingBracket() : EMathParserError("Missing brackets in expression") {}
};
class ESyntaxError : public EMathParserError {
 public:
  explicit ESyntaxError(const std::string& text)
      : EMathParserError("Error parsing expression:\r" + text) {}
  ESyntaxError(const std::string& left, const std::string& right)
      : EMathParserError("Error parsing expression:\r" + left + "\r" + right) {}
};
class ETooManyNestings : public EMathParserError {
 public:
  ETooManyNestings() : EMathParserError("Expression contains too many nestings") {}
};
class EExpressionTooComplex : public EMathParserError {
 public:
  EExpressionTooComplex() : EMathParserError("Expression is too complex") {}

 protected:
  explicit EExpressionTooComplex(const std::string& text) : EMathParserError(text) {}
};
// A text past kMaxExpressionLength. It is a kind of "too complex", so that what caught that
// still catches it, but it says what is wrong: a megabyte of brackets is not a bracket fault
// to mend.
class EExpressionTooLong : public EExpressionTooComplex {
 public:
  EExpressionTooLong() : EExpressionTooComplex("Expression is too long") {}
};
class EParserInternalError : public EMathParserError {
 public:
  EParserInternalError() : EMathParserError("TParser internal error") {}
};

class TMDCustomParser;
class TFastTree;
struct TFastNode;
// The value of a node of the tree form of a list (see md_fast_tree.h).
using TFastFunction = TMDFloat (*)(const TFastNode& node);

// A variable cell that the tree form reads, with room for a copy of the cell's whole
// object (copied as 16 bytes it needs no x87 load or store).
struct TFastVariable {
  TMDFloat* Cell;
  alignas(16) unsigned char Saved[sizeof(TMDFloat)];
};
inline void SaveOperand(TFastVariable& v) { std::memcpy(v.Saved, v.Cell, sizeof(TMDFloat)); }
using TMDParserExceptionEvent = std::function<void(TMDCustomParser& sender, const EMathParserError& e)>;

// Longest formula text (after the outer blanks are removed) that is parsed at all; a
// longer one is refused with EExpressionTooLong, before anything else is judged. The longest formula any record stores
// is a composite instrument's expression of 2,000 bytes.
inline constexpr std::size_t kMaxExpressionLength = 2048;

// Names bound to cells or routines; names are kept upper case.
using TVariableTable = std::map<std::string, TMDFloat*, std::less<>>;
using TFunctionTable = std::map<std::string, TMathProcedure, std::less<>>;

class TMDCustomParser {
 public:
  TMDCustomParser();
  virtual ~TMDCustomParser();
  // Operations point into the object's cells: it is never copied or moved.
  TMDCustomParser(const TMDCustomParser&) = delete;
  TMDCustomParser& operator=(const TMDCustomParser&) = delete;

  // Parses Text into a new operation list; true when it parsed. On failure the list is
  // empty and ParserError is true; the exception goes to OnParserError when that is set
  // (the result is then false), otherwise it is thrown on to the caller.
  bool ParseExpression(std::string_view text);

  const std::string& Expression() const { return expression_; }
  void SetExpression(std::string_view text) { ParseExpression(text); }

  // Computes the formula with the variables' current values. With no list the result is
  // 0 and CalcError is left alone. When an operation fails CalcError is set, and the
  // result is the cell of the operation after it in the list (the failing one itself
  // when it is last) as the previous computation left it.
  TMDFloat Value() {
    // Inline, so that a computation that does not fail costs one call: the tree's.
    if (fastRoot_ != nullptr) {
      const TMDFloat value = fastFunction_(*fastRoot_);
      if (!fastFailed_) {
        // Written out for the usual few variables (the tree pads its list to four with
        // a spare cell): a loop, or a jump into a switch, costs a good part of a
        // computation here.
        TFastVariable* v = fastVariables_;
        if (fastVariablesEnd_ - v <= 4) {
          SaveOperand(v[0]);
          SaveOperand(v[1]);
          SaveOperand(v[2]);
          SaveOperand(v[3]);
        } else {
          for (TFastVariable* end = fastVariablesEnd_; v != end; ++v) SaveOperand(*v);
        }
        cellsCurrent_ = false;
        calcError_ = false;
        return value;
      }
      fastFailed_ = false;  // lowered here rather than before every computation
    }
    return ValueThroughList();
  }
  bool CalcError() const { return calcError_; }
  bool ParserError() const { return parserError_; }

  // The first operation of the list; none when no formula is loaded. Its result cells
  // hold what the last computation wrote into them.
  const TParserOperation* FirstOperation();

  bool FixedNumberFormat() const { return fixedNumberFormat_; }
  void SetFixedNumberFormat(bool fixed) { fixedNumberFormat_ = fixed; }

  TMDParserExceptionEvent OnParserError;

 protected:
  // A second variable under an existing name is ignored.
  void AddVariable(std::string_view name, TMDFloat* cell);
  // A second function under an existing name throws std::logic_error.
  void AddFunctionOneParam(std::string_view name, TMathProcedure routine);
  void AddFunctionTwoParam(std::string_view name, TMathProcedure routine);

  // Computes every formula by walking its list, never by the faster tree (for tests that
  // hold the two against each other).
  void SetListOnly(bool listOnly) {
    listOnly_ = listOnly;
    UpdateFastEntry();
  }

 private:
  void FreeList();
  void UpdateFastEntry();
  TMDFloat ValueThroughList();
  TMDFloat ComputeList();
  void BringCellsUpToDate();

  std::string expression_;
  bool fixedNumberFormat_ = true;
  bool calcError_ = false;
  bool parserError_ = false;
  TVariableTable variables_;
  TFunctionTable functions1_;
  TFunctionTable functions2_;
  // The list: operations in computing order, and the constant and result cells they own.
  std::vector<TParserOperation> operations_;
  std::unique_ptr<TMDFloat[]> cells_;
  TParserOperation* first_ = nullptr;
  // The same list as a tree that computes without writing cells while nothing fails.
  // After such a computation the list's result cells are behind: `cellsCurrent_` is
  // false and the tree's variables hold the operands that bring them up to date, which
  // happens before the list itself is computed or shown.
  std::unique_ptr<TFastTree> fast_;
  bool listOnly_ = false;
  bool cellsCurrent_ = true;
  // Taken from `fast_` for Value: the root node (none when the list computes alone), its
  // function, the flag the nodes raise on failure, and the variables.
  const TFastNode* fastRoot_ = nullptr;
  TFastFunction fastFunction_ = nullptr;
  bool fastFailed_ = false;
  TFastVariable* fastVariables_ = nullptr;
  TFastVariable* fastVariablesEnd_ = nullptr;
};

// The parser with the eight variables and the standard functions.
class TMDParser : public TMDCustomParser {
 public:
  TMDParser();

  TMDFloat A = 0;
  TMDFloat B = 0;
  TMDFloat C = 0;
  TMDFloat D = 0;
  TMDFloat E = 0;
  TMDFloat X = 0;
  TMDFloat Y = 0;
  TMDFloat T = 0;
};

}  // namespace qerno::charts
