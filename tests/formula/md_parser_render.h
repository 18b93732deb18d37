#pragma once
// Shared by the parser's tests: the formula an operation list computes, written out
// fully bracketed, so a test can see how a text was grouped.
#include <map>
#include <sstream>
#include <string>

#include "formula/md_parser.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;

inline std::string FormatNumber(TMDFloat v) {
  std::ostringstream out;
  out << static_cast<double>(v);
  return out.str();
}

// `leaf` names a cell that no operation computed (a variable or a constant); it returns
// an empty text for a cell it does not know, which is then written as its number.
template <typename LeafName>
std::string RenderOperations(TMDCustomParser& p, LeafName leaf) {
  std::map<const TMDFloat*, std::string> names;
  auto name = [&](const TMDFloat* cell) {
    auto it = names.find(cell);
    if (it != names.end()) return it->second;
    std::string known = leaf(cell);
    return known.empty() ? FormatNumber(*cell) : known;
  };
  std::string last;
  for (const TParserOperation* op = p.FirstOperation(); op != nullptr; op = op->Next) {
    std::string x = name(op->Arg1);
    std::string y = op->Arg2 ? name(op->Arg2) : "";
    switch (op->Kind) {
      case kOpSingle: last = x; break;
      case kOpNegation: last = "-" + x; break;
      case kOpSum: last = "(" + x + "+" + y + ")"; break;
      case kOpDifference: last = "(" + x + "-" + y + ")"; break;
      case kOpProduct: last = "(" + x + "*" + y + ")"; break;
      case kOpQuotient: last = "(" + x + "/" + y + ")"; break;
      case kOpMod: last = "(" + x + " MOD " + y + ")"; break;
      case kOpDiv: last = "(" + x + " DIV " + y + ")"; break;
      case kOpIntPower: last = "ipow(" + x + "," + y + ")"; break;
      case kOpRealPower: last = "pow(" + x + "," + y + ")"; break;
      case kOpSquare: last = "sqr(" + x + ")"; break;
      case kOpCube: last = "cube(" + x + ")"; break;
      case kOpFourthPower: last = "pow4(" + x + ")"; break;
      case kOpFunction1: last = "f(" + x + ")"; break;
      case kOpFunction2: last = "f(" + x + "," + y + ")"; break;
      default: last = "?";
    }
    names[op->Res] = last;
  }
  return last;
}

}  // namespace qerno::charts::test
