// The parser computes through a tree while nothing fails and through its operation list
// otherwise. Computation after computation the two must be indistinguishable from the
// list alone: the same values to the last bit, the same CalcError, after a failure the
// same stale cell, and the same result cells when the list is looked at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "formula/md_parser.h"
#include "platform/warnings.h"

namespace qerno::charts {
namespace {

class ListOnlyParser : public TMDParser {
 public:
  ListOnlyParser() { SetListOnly(true); }
};

bool SameBits(TMDFloat a, TMDFloat b) { return std::memcmp(&a, &b, 10) == 0; }

std::string RandomFormula(std::mt19937& random, int depth) {
  static const char* const leaves[] = {"A", "B", "C", "D", "E", "X", "Y", "T", "0", "2", "3", "-1", ".5", "1E3", "PI"};
  static const char* const ops[] = {"+", "-", "*", "/", "^", "DIV", "MOD"};
  static const char* const functions1[] = {"TAN", "SIN",  "COS",  "SINH",  "COSH", "ARCTAN", "COTAN",
                                           "ARG", "EXP",  "LN",   "LOG10", "LOG2", "SQR",    "SQRT",
                                           "ABS", "TRUNC", "INT", "CEIL",  "FLOOR", "HEAV",  "SIGN",
                                           "ZERO", "PH"};
  static const char* const functions2[] = {"MAX", "MIN", "POWER", "INTPOWER", "LOGN"};
  int choice = depth <= 0 ? 0 : static_cast<int>(random() % 8);
  QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
  switch (choice) {
    case 0: return leaves[random() % std::size(leaves)];
    case 1: return "-(" + RandomFormula(random, depth - 1) + ")";
    case 2: return std::string(functions1[random() % std::size(functions1)]) + "(" + RandomFormula(random, depth - 1) + ")";
    case 3:
      return std::string(functions2[random() % std::size(functions2)]) + "(" + RandomFormula(random, depth - 1) + "," +
             RandomFormula(random, depth - 1) + ")";
    default:
      return "(" + RandomFormula(random, depth - 1) + ")" + ops[random() % std::size(ops)] + "(" +
             RandomFormula(random, depth - 1) + ")";
  }
  QERNO_FALSE_RESTRICT_END
}

void SetAll(TMDParser& p, const TMDFloat (&v)[8]) {
  p.A = v[0], p.B = v[1], p.C = v[2], p.D = v[3], p.E = v[4], p.X = v[5], p.Y = v[6], p.T = v[7];
}

// One computation of the formula by both parsers from the same variables: the same value
// and error, and with checkCells the same result in every operation of the list.
void ExpectSameStep(TMDParser& fast, ListOnlyParser& list, const TMDFloat (&v)[8], const std::string& text,
                    int step, bool checkCells) {
  SetAll(fast, v);
  SetAll(list, v);
  const TMDFloat a = fast.Value();
  const TMDFloat b = list.Value();
  ASSERT_TRUE(SameBits(a, b)) << text << " step " << step << ": " << static_cast<double>(a) << " vs "
                              << static_cast<double>(b);
  ASSERT_EQ(fast.CalcError(), list.CalcError()) << text << " step " << step;
  if (!checkCells) return;
  const TParserOperation* x = fast.FirstOperation();
  const TParserOperation* y = list.FirstOperation();
  for (; x != nullptr && y != nullptr; x = x->Next, y = y->Next)
    ASSERT_TRUE(SameBits(*x->Res, *y->Res)) << text << " step " << step;
  ASSERT_EQ(x, y);  // both ended together
}

TEST(MDParserFast, ComputesExactlyAsTheListDoes) {
  const TMDFloat values[] = {0, 1, -1, 2, 0.5L, -2.5L, 3, 7.25L, 1e19L, -1e19L, 1e3000L, -9223372036854775808.0L};
  std::mt19937 random(99);
  int formulas = 0, failures = 0, successes = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string text = RandomFormula(random, 1 + round % 5);
    TMDParser fast;
    ListOnlyParser list;
    try {
      fast.SetExpression(text);
      list.SetExpression(text);
    } catch (const EMathParserError&) {
      continue;  // too deep or too wide: nothing to compute
    }
    ++formulas;
    for (int step = 0; step < 30; ++step) {
      TMDFloat v[8];
      // Long runs of values that rarely fail, then runs that often do.
      for (TMDFloat& x : v) x = values[random() % ((step / 5) % 2 == 0 ? 4 : std::size(values))];
      ExpectSameStep(fast, list, v, text, step, step % 7 == 6);
      if (HasFatalFailure()) return;
      (fast.CalcError() ? failures : successes)++;
      // The variables are the caller's again after the list was brought up to date.
      if (step % 7 == 6) {
        ASSERT_TRUE(SameBits(fast.A, v[0]) && SameBits(fast.T, v[7]));
      }
    }
  }
  EXPECT_GT(formulas, 1000);
  EXPECT_GT(failures, 2000);  // the stale-cell path is really taken
  EXPECT_GT(successes, 5000);
}

TEST(MDParserFast, OperandsComputedInPlaceMatchTheList) {
  // Each formula puts a pair of cells, or a negation, square or square root of a cell or
  // a pair, on one side or both of the operations above it, including operations that
  // cannot take that shape in place; the values make every one of them fail now and then.
  const char* const formulas[] = {
      "(A+B)/2-SQRT(C*D)", "SQRT(C*D)-(A+B)/2", "SQRT(A-B)/SQRT(C/D)", "-(A/B)*C",    "C*(-(A/B))",
      "C/(A-B)^2",         "(A-B)^2/C",         "SQR(A/B)+SQRT(C)",    "-(A/B)+C",      "A-(-(B/C))",
      "MAX(SQRT(A*B),C)",  "MIN(C,-(A/B))",     "LN(SQRT(A*B))",       "SQRT(SQRT(A))", "SQRT(A*B)*SQRT(C/D)",
      "(A*B)/(C-D)",       "(A/B)-(C/D)+1",     "X^2+Y^2",             "2^(A/B)",     "(A+B)MOD(C*D)",
  };
  const TMDFloat values[] = {0, 1, -1, 2, 0.5L, -3, 1e3000L, -1e3000L};
  std::mt19937 random(5);
  for (const char* text : formulas) {
    TMDParser fast;
    ListOnlyParser list;
    fast.SetExpression(text);
    list.SetExpression(text);
    int failures = 0;
    for (int step = 0; step < 200; ++step) {
      TMDFloat v[8];
      for (TMDFloat& x : v) x = values[random() % std::size(values)];
      ExpectSameStep(fast, list, v, text, step, step % 5 == 4);
      if (HasFatalFailure()) return;
      failures += fast.CalcError() ? 1 : 0;
    }
    EXPECT_GT(failures, 0) << text;
    EXPECT_LT(failures, 200) << text;
  }
}

TEST(MDParserFast, ConstantsQuotientsByPowersOfTwoAndChainsMatchTheList) {
  // Constants are read as two doubles (or as cells when no two doubles give them), a
  // quotient by a power of two is a product by its reciprocal, and chains of one routine
  // are computed in a loop, weighted sums (the constant on either side, after any first
  // operand) by a node of their own; these formulas take each of them, on both sides,
  // with values that make the quotients fail now and then.
  const char* const formulas[] = {
      "A*0.3+B*0.3+C*0.2+D*0.2", "A+B+C+D+E+X+Y+T",       "A-B-C-D",          "1-A-B-C",
      "A/B/C/D",                 "A*B*C*D",               "A*B+C*D+X*Y+E*T",  "(A-B)/(C-D)/(A+B)/(C+D)",
      "(A+B)/2-SQRT(C*D)",       "A/4-B/0.5+C/3",         "X/-0.25+Y/1E-300", "PI*A+PI/2",
      "A*1E4000+B",              "A*1E-4940-B/1E-4940",   "A/0+B",            "A+(-0)-0*B",
      "-0*A+B*-0",               "A+B+C+SQRT(D)",         "SQRT(A)+B+C",      "0.1*(A+B)+0.7*(C-D)+T/8",
      "2/A/B/0.5",               "(A+B)*0.1*C*(X-Y)",     "2*(A-B)-(C+D)/2",  "(A/B)*1E4000-(C+D)*PI",
      "-(A*B)+(C-D)*-3",         "0.3*A+B*0.7+2*C",       "A*0.5-B*3-C*0.1-D/4", "B*3+C*0.1+SQRT(A)",
      "A*1E4000+B*2+C*3",        "PI*A-PI*B-0.1*C",       "A*-0+B*-0+C*0",    "(A+B)*0.5+C*0.3+D*1E-300",
      "A*0.1+B*0.2+C*0.3+D*0.4+E*0.5+X*0.6+Y*0.7+T*0.8",
  };
  const TMDFloat values[] = {0, 1, -1, 2, 0.5L, -3, 0.1L, 3000.25L, -0.0L, 1e-4940L, 1e3000L, -1e3000L};
  std::mt19937 random(17);
  for (const char* text : formulas) {
    TMDParser fast;
    ListOnlyParser list;
    fast.SetExpression(text);
    list.SetExpression(text);
    for (int step = 0; step < 300; ++step) {
      TMDFloat v[8];
      // Mostly values that do not fail, with runs of any.
      for (TMDFloat& x : v) x = values[random() % ((step / 10) % 3 == 0 ? std::size(values) : 8)];
      ExpectSameStep(fast, list, v, text, step, step % 5 == 4);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(MDParserFast, RandomFunctionsAreComputedThroughTheList) {
  // A failure after a tree computation recomputes the last one through the list, which a
  // random function could not repeat; such formulas stay on the list.
  TMDParser p;
  p.SetExpression("RANDOM(0)+1/A");
  p.A = 1;
  TMDFloat first = p.Value();
  const TParserOperation* op = p.FirstOperation();
  TMDFloat randomCell = *op->Res;  // RANDOM is the deepest operation, first in the list
  EXPECT_NEAR(static_cast<double>(first), static_cast<double>(randomCell + 1), 1e-15);
  p.A = 0;
  EXPECT_EQ(p.Value(), first);  // the sum's cell from the last computation
  EXPECT_TRUE(p.CalcError());
}

}  // namespace
}  // namespace qerno::charts
