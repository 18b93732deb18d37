// The formula parser: grammar and grouping, parse errors with their texts, nesting
// limits, and computing with CalcError.
#include "formula/md_parser.h"
#include "md_parser_render.h"
#include "support/deadline_scale.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

namespace qerno::charts {
namespace {

// The L suffix keeps the digits from being rounded to double before they reach TMDFloat.
constexpr TMDFloat kPi = 3.14159265358979323846264338327950288L;

using test::FormatNumber;

// Rebuilds the formula that the operation list computes, fully bracketed, so a test can
// see how the text was grouped.
std::string Render(TMDParser& p) {
  // Cells are recognised by address, so the table belongs to this one parser. A cell that is not
  // found is a constant, and the empty text returned for it makes RenderOperations print its
  // number.
  const std::map<const TMDFloat*, std::string> variables = {
      {&p.A, "A"}, {&p.B, "B"}, {&p.C, "C"}, {&p.D, "D"}, {&p.E, "E"}, {&p.X, "X"}, {&p.Y, "Y"}, {&p.T, "T"}};
  return test::RenderOperations(p, [&](const TMDFloat* cell) {
    auto it = variables.find(cell);
    return it != variables.end() ? it->second : std::string();
  });
}

TEST(MDParserGrammar, GroupsAndComputesLikeTheRules) {
  struct Case {
    const char* text;
    const char* grouping;
    TMDFloat value;  // with A=1, B=2, C=3, X=2, E=10
  };
  // The values tell groupings apart as well: 3*5DIV2 is 3*(5 DIV 2) = 3*2 = 6, where working from
  // the left would give 15 DIV 2 = 7. Likewise -X^2 is -(2*2) = -4 but (-2)^2 is 4, and 2E+3+X
  // reads 2E+3 as 2000 and adds 2.
  const Case cases[] = {
      {"a+b*c", "(A+(B*C))", 7},
      {"(a+b)*c", "((A+B)*C)", 9},
      {"pi", "3.14159", kPi},
      {"A+B+C", "(A+(B+C))", 6},
      {"A-B-C", "((A-B)-C)", -4},
      {"A/B/C", "((A/B)/C)", 1.0L / 2 / 3},
      {"A*B/C", "(A*(B/C))", 1 * (2.0L / 3)},
      {"A/B*C", "((A/B)*C)", 1.0L / 2 * 3},
      {"3*5DIV2", "(3*(5 DIV 2))", 6},
      {"A-B+C", "((A-B)+C)", 2},
      {"A+B-C", "(A+(B-C))", 0},
      {"-X^2", "-sqr(X)", -4},
      {"(-2)^2", "sqr(-2)", 4},
      {"-2^2", "-sqr(2)", -4},
      {"X^-1", "ipow(X,-1)", 0.5},
      {"X^3", "cube(X)", 8},
      {"X^4", "pow4(X)", 16},
      {"X^5", "ipow(X,5)", 32},
      {"X^0.5", "pow(X,0.5)", std::sqrt(2.0L)},
      {"X^B", "pow(X,B)", 4},
      {"(X^2)^3", "cube(sqr(X))", 64},
      {"-A+B", "(-A+B)", 1},
      {"0-A-B", "((0-A)-B)", -3},
      {"A*(-B)", "(A*-B)", -2},
      {"A+-5", "(A+-5)", -4},
      {"A-(-B)", "(A--B)", 3},
      {"-(-(X))", "--X", 2},
      {"((((A))))+(((B)))", "(A+B)", 3},
      {"E", "E", 10},
      {"E+5", "(E+5)", 15},
      {"2E+3+X", "(2000+X)", 2002},
      {"1.5E2", "150", 150},
      {"5.", "5", 5},
      {".", "0", 0},
      {".5*X", "(0.5*X)", 1},
      {"-PI", "-3.14159", -kPi},
      {"MAX(MIN(A,B),C)", "f(f(A,B),C)", 3},
      {"MAX((A),B-C)", "f(A,(B-C))", 1},
      {"sin(0)+Cos(0)", "(f(0)+f(0))", 1},
      {"  A+B  ", "(A+B)", 3},
      {"A*-B/C", "(A*(-B/C))", -2.0L / 3},
      {"10MODC", "(10 MOD C)", 1},
      {"ADIVBMODC/X", "(((A DIV B) MOD C)/X)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TMDParser p;
    p.A = 1, p.B = 2, p.C = 3, p.X = 2, p.E = 10;
    ASSERT_NO_THROW(p.SetExpression(c.text));
    EXPECT_FALSE(p.ParserError());
    EXPECT_EQ(Render(p), c.grouping);
    // EXPECT_NEAR works in double, hence the casts; the tolerance covers the rounding of thirds,
    // roots and pi.
    EXPECT_NEAR(static_cast<double>(p.Value()), static_cast<double>(c.value), 1e-12);
    EXPECT_FALSE(p.CalcError());
  }
}

TEST(MDParserGrammar, RefusesTextsWithTheirMessages) {
  struct Case {
    const char* text;
    // Held by reference because type_info cannot be copied. The comparison is with the exact type
    // thrown, so a class derived from the expected one would fail.
    const std::type_info& error;
    // After the first \r comes the whole text if no split was tried, or else the two sides of the
    // last split tried, parted by another \r.
    std::string message;
  };
  // "A+" is quoted whole because a sign at the end is not a split, while "ADIV" is split into "A"
  // and nothing. For "A--B" the first minus leaves "-B", a negation that may not stand on the
  // right; the second leaves "A-" and "B", which is what the message shows.
  const Case cases[] = {
      {"A B", typeid(EExpressionHasBlanks), "Expression has blanks"},
      {"(A+B", typeid(EMissMatchingBracket), "Missing brackets in expression"},
      {")A+B(", typeid(ESyntaxError), "Error parsing expression:\r)A\rB("},
      {"FOO(A)", typeid(ESyntaxError), "Error parsing expression:\rFOO(A)"},
      {"-A-B", typeid(ESyntaxError), "Error parsing expression:\r-A-B"},
      {"-5-X", typeid(ESyntaxError), "Error parsing expression:\r-5-X"},
      {"A*-B", typeid(ESyntaxError), "Error parsing expression:\rA\r-B"},
      {"A--B", typeid(ESyntaxError), "Error parsing expression:\rA-\rB"},
      {"X^2^3", typeid(ESyntaxError), "Error parsing expression:\rX^2\r3"},
      {"A+", typeid(ESyntaxError), "Error parsing expression:\rA+"},
      {"ADIV", typeid(ESyntaxError), "Error parsing expression:\rA\r"},
      {"MAX(A,)", typeid(ESyntaxError), "Error parsing expression:\rMAX(A,)"},
      {"MAX(A,B,C)", typeid(ESyntaxError), "Error parsing expression:\rA,B\rC"},
      {"2E", typeid(ESyntaxError), "Error parsing expression:\r2E"},
      {"-", typeid(ESyntaxError), "Error parsing expression:\r-"},
      {"E5", typeid(ESyntaxError), "Error parsing expression:\rE5"},
      {"   ", typeid(ESyntaxError), "Error parsing expression:\r"},
      {"SIN(A,B)", typeid(ESyntaxError), "Error parsing expression:\rSIN(A,B)"},
      {"()", typeid(ESyntaxError), "Error parsing expression:\r()"},
      // The second byte of a GBK character is never upper-cased.
      {"a+\x81\x61", typeid(ESyntaxError), "Error parsing expression:\rA\r\x81\x61"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TMDParser p;
    // A good formula goes first, so the checks after the failure show that its operation list was
    // dropped and not merely never built.
    p.SetExpression("A+B");
    try {
      p.SetExpression(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const EMathParserError& e) {
      EXPECT_EQ(typeid(e), c.error);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_TRUE(p.ParserError());
    // The text is kept as it was given, blanks and letter case included, even though it was
    // refused.
    EXPECT_EQ(p.Expression(), c.text);
    EXPECT_EQ(p.FirstOperation(), nullptr);
    EXPECT_EQ(p.Value(), 0);
  }
}

// Counts operators, not operands: two operators give "A+A+A". The nesting limits below are stated
// in operators.
std::string Chain(const std::string& operand, const std::string& op, int operators) {
  std::string text = operand;
  for (int i = 0; i < operators; ++i) text += op + operand;
  return text;
}

// The brackets are needed because a negation may not directly follow another sign; a count of 2
// gives "-(-(X))".
std::string Negations(int count) {
  std::string text = "X";
  for (int i = 0; i < count; ++i) text = "-(" + text + ")";
  return text;
}

// A product tree whose deepest level holds `sums` bracketed sums, each one operation at
// the same depth.
std::string SumsAtOneDepth(int sums, int depth) {
  // Each level hands the larger half to the left, so 51 becomes 26 and 25, and so on down to one
  // or none per leaf. sums must not exceed 2 to the power of depth, or a leaf would receive more
  // than one and be written as a plain "A".
  if (depth == 0) return sums == 1 ? "(A+B)" : "A";
  int left = (sums + 1) / 2;
  return "(" + SumsAtOneDepth(left, depth - 1) + "*" + SumsAtOneDepth(sums - left, depth - 1) + ")";
}

TEST(MDParserLimits, NestingAndWidth) {
  struct Case {
    std::string text;
    const std::type_info* error;  // none: parses
  };
  // The limits are met from both sides: 20 nested operations pass and 21 do not, 50 operations at
  // one depth pass and 51 do not. In the depth-6 trees the widest row of products has 32, so the
  // sums are what crosses the second limit. The length is counted without the outer blanks, as the
  // padded text at the limit still parses.
  const Case cases[] = {
      {Chain("A", "+", 20), nullptr},
      {Chain("A", "+", 21), &typeid(ETooManyNestings)},
      {Chain("A", "-", 20), nullptr},
      {Chain("A", "/", 21), &typeid(ETooManyNestings)},
      {Negations(20), nullptr},
      {Negations(21), &typeid(ETooManyNestings)},
      {SumsAtOneDepth(50, 6), nullptr},
      {SumsAtOneDepth(51, 6), &typeid(EExpressionTooComplex)},
      // Syntax is judged on the whole text before any nesting is counted.
      {Chain("A", "+", 30) + "+", &typeid(ESyntaxError)},
      {std::string(kMaxExpressionLength, '1'), nullptr},
      {std::string(kMaxExpressionLength + 1, '1'), &typeid(EExpressionTooLong)},
      {"  " + std::string(kMaxExpressionLength, '1') + "  ", nullptr},
      // A text past the length limit is told that first, whatever else is wrong with it.
      {std::string(1 << 20, '('), &typeid(EExpressionTooLong)},
      {std::string(1 << 19, '(') + "A" + std::string((1 << 19) - 1, ')'), &typeid(EExpressionTooLong)},
      {"  (A " + std::string(1 << 20, ')'), &typeid(EExpressionTooLong)},
      {std::string(1 << 19, '(') + "A" + std::string(1 << 19, ')'), &typeid(EExpressionTooLong)},
      // Within it, blanks and brackets are judged first, as ever.
      {"(" + std::string(kMaxExpressionLength - 1, '1'), &typeid(EMissMatchingBracket)},
      {"1 " + std::string(kMaxExpressionLength - 2, '1'), &typeid(EExpressionHasBlanks)},
  };
  for (const Case& c : cases) {
    // Some texts run to a megabyte, so only their start goes into a failure report.
    SCOPED_TRACE(c.text.substr(0, 60));
    TMDParser p;
    try {
      p.SetExpression(c.text);
      EXPECT_EQ(c.error, nullptr) << "parsed";
    } catch (const EMathParserError& e) {
      // Has to be fatal: the next line dereferences the pointer, which is null for texts that
      // should parse.
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_EQ(typeid(e), *c.error);
    }
  }
}

TEST(MDParserLimits, LongChainsAreJudgedQuickly) {
  // Chains that group to the left make the splitting rules revisit every piece; each is
  // settled once, so even the longest texts take well under a second.
  struct Case {
    std::string text;
    const std::type_info& error;
  };
  // The trailing "/" in the second case makes the whole text invalid, so the parser cannot stop at
  // a first split that fits and has to rule out the others too.
  const Case cases[] = {
      {Chain("A", "-", 40), typeid(ETooManyNestings)},
      {Chain("A", "/", 40) + "/", typeid(ESyntaxError)},
      {Chain("A", "-", 600), typeid(ETooManyNestings)},
      {Chain("A*B", "-", 300), typeid(ETooManyNestings)},
      {Chain("A", "MOD", 400), typeid(ETooManyNestings)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    TMDParser p;
    qerno::test::MachineClock start;
    try {
      p.SetExpression(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const EMathParserError& e) {
      EXPECT_EQ(typeid(e), c.error) << e.what();
    }
    // Far above the expected time, so a slow machine does not fail the test. Work that doubled
    // with each operator would still be caught: 40 operators would mean about 10^12 steps.
    EXPECT_LT(start.ElapsedMs(), 5000);
  }
}

// Adds whole pieces only, so the result may be shorter than length. The piece must not be empty,
// or the loop would never end.
std::string Repeat(const std::string& piece, std::size_t length) {
  std::string text;
  while (text.size() + piece.size() <= length) text += piece;
  return text;
}

// Runs `work` on a thread with a stack of `bytes`, as a worker of the program may have.
void OnSmallStack(std::size_t bytes, const std::function<void()>& work) {
  // An ASSERT here leaves only this function and not the test that called it, so a caller has to
  // check for itself that the work was done.
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // The system may refuse a size, for example one below its minimum; checking the result prevents
  // a silent run on the default stack.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  // Captures nothing, so it converts to the plain function pointer pthread_create takes; the work
  // travels through the void pointer. An exception that left this function would end the program,
  // so work has to catch what it expects.
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  // Joining before the return keeps work, and what it captured by reference, alive for as long as
  // the thread uses them.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(MDParserLimits, TextsAtTheLengthLimitAreJudgedOnASmallStack) {
  // Texts where every piece may split in many places, or that nest as deep as they are
  // long: each is judged as before, on a stack of 256 KB.
  struct Case {
    std::string text;
    const std::type_info& error;
    std::string messageStart;
  };
  // The leading minus ends the search for that operator at once, so no split is tried and the
  // message repeats the whole text.
  const std::string minuses = std::string(2047, '-') + "A";
  const std::string operators = Repeat("-+/+*^", kMaxExpressionLength);
  // typeid(void) marks a text that must parse: 1023 pairs of brackets around "A" add no operation
  // and so no nesting. In the operators text the last "^" ends the text and is no split; the one
  // before it is at index 2039 and leaves the final six characters on the right. Repeat("-(",
  // 1360) opens 680 brackets and Repeat("SIN(", 1600) opens 400, matching the closing ones.
  const Case cases[] = {
      {minuses, typeid(ESyntaxError), "Error parsing expression:\r" + minuses},
      {operators, typeid(ESyntaxError), "Error parsing expression:\r" + operators.substr(0, 2039) + "\r-+/+*^"},
      {Repeat("A-", 2046) + "A", typeid(ETooManyNestings), ""},
      {Repeat("A/", 2046) + "A", typeid(ETooManyNestings), ""},
      {Repeat("A^", 2046) + "A", typeid(ESyntaxError), "Error parsing expression:\rA^A^"},
      {Repeat("-A", 2046), typeid(ESyntaxError), "Error parsing expression:\r-A-A"},
      {Repeat("A--A*", 2046) + "A", typeid(ETooManyNestings), ""},
      {Repeat("A-+", 2046) + "A", typeid(ESyntaxError), "Error parsing expression:\rA-+A"},
      {Repeat("(A)-", 2046) + "A", typeid(ETooManyNestings), ""},
      {std::string(1023, '(') + "A" + std::string(1023, ')'), typeid(void), ""},
      {Repeat("-(", 1360) + "A" + std::string(680, ')'), typeid(ETooManyNestings), ""},
      {Repeat("SIN(", 1600) + "A" + std::string(400, ')'), typeid(ETooManyNestings), ""},
  };
  // Filled on the small stack and compared after the join, so the two threads never touch it at
  // the same time.
  std::vector<std::string> outcomes;
  OnSmallStack(256 * 1024, [&] {
    for (const Case& c : cases) {
      TMDParser p;
      try {
        p.SetExpression(c.text);
        outcomes.push_back(typeid(void).name());
      } catch (const EMathParserError& e) {
        outcomes.push_back(std::string(typeid(e).name()) + " " + e.what());
      }
    }
  });
  // Catches the case where the thread could not be started, and keeps the loop below within the
  // vector.
  ASSERT_EQ(outcomes.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text.substr(0, 40));
    const std::string expected = cases[i].error == typeid(void) ? std::string(typeid(void).name())
                                                                 : std::string(cases[i].error.name()) + " " + cases[i].messageStart;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. An empty messageStart therefore checks the type alone.
    EXPECT_EQ(outcomes[i].rfind(expected, 0), 0u) << outcomes[i].substr(0, 120);
  }
}

TEST(MDParserGrammar, NamesHoldingOperatorCharactersKeepTheirMeaning) {
  // A name may hold a sign or an operator character; such a piece is the name, however
  // much it looks like an operation, and the shortcuts that judge pieces by their
  // characters must not rule it out.
  struct NamesParser : TMDCustomParser {
    TMDFloat a = 0, bc = 0, n = 0, z = 0;
    NamesParser() {
      AddVariable("A", &a);
      AddVariable("B-C", &bc);
      AddVariable("N+", &n);
      AddVariable("*Z", &z);
      AddFunctionOneParam("SIN", [](TParserOperation&) {});
      AddFunctionOneParam("-F", [](TParserOperation&) {});
    }
  };
  struct Case {
    const char* text;
    const char* grouping;  // or the error's message
  };
  // In B-C*2 the minus is tried first, but "B" alone is no name, so the product of B-C and 2
  // remains. N+-1 can only mean N+ minus 1, as "N" is unknown too. 2*-F(A) parses because -F(A) is
  // a call, while *-B-C is refused because -B-C is a negation. A-F(A) fails since the split at the
  // minus leaves F, which is not a function here.
  const Case cases[] = {
      {"B-C*2", "(B-C*2)"},
      {"2*B-C", "(2*B-C)"},
      {"B-C-B-C", "(B-C-B-C)"},
      {"-B-C", "-B-C"},
      {"N+*N+", "(N+*N+)"},
      {"N+-1", "(N+-1)"},
      {"2^B-C", "pow(2,B-C)"},
      {"B-C^2", "sqr(B-C)"},
      {"1E-5*B-C", "(1e-05*B-C)"},
      {"*Z/2", "(*Z/2)"},
      {"*Z+*Z", "(*Z+*Z)"},
      {"-F(A)*2", "(f(A)*2)"},
      {"2*-F(A)", "(2*f(A))"},
      {"SIN(B-C)*-B-C", "Error parsing expression:\rSIN(B-C)\r-B-C"},
      {"A-F(A)", "Error parsing expression:\rA\rF(A)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NamesParser p;
    std::string got;
    try {
      p.SetExpression(c.text);
      // The return type is spelled out because the branches return string literals, while
      // RenderOperations needs a std::string.
      got = test::RenderOperations(p, [&](const TMDFloat* cell) -> std::string {
        if (cell == &p.a) return "A";
        if (cell == &p.bc) return "B-C";
        if (cell == &p.n) return "N+";
        if (cell == &p.z) return "*Z";
        return "";
      });
    } catch (const EMathParserError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.grouping);
  }
}

TEST(MDParserEvents, OnParserErrorTakesTheExceptionInsteadOfTheCaller) {
  TMDParser p;
  std::string seen;
  TMDCustomParser* sender = nullptr;
  p.OnParserError = [&](TMDCustomParser& s, const EMathParserError& e) {
    sender = &s;
    seen = e.what();
  };
  // With a handler set, a failed parse comes back as false and nothing is thrown; ParserError
  // stays set until a later parse succeeds.
  EXPECT_FALSE(p.ParseExpression("A+"));
  EXPECT_EQ(sender, &p);
  EXPECT_EQ(seen, "Error parsing expression:\rA+");
  EXPECT_TRUE(p.ParserError());
  EXPECT_TRUE(p.ParseExpression("A+1"));
  EXPECT_FALSE(p.ParserError());
}

TEST(MDParserEvents, AHandlerMayReplaceOrClearItselfWhileItRuns) {
  // The handler's own state (the captures) must outlive the call even when the handler
  // is cleared or replaced inside it.
  struct Case {
    const char* name;
    bool replace;  // else clear
  };
  for (const Case c : {Case{"clear", false}, Case{"replace", true}}) {
    SCOPED_TRACE(c.name);
    TMDParser p;
    // Shared with the handler so that its use count shows, after the call, whether the handler's
    // captures were released.
    auto seen = std::make_shared<std::string>();
    int replacementCalls = 0;
    p.OnParserError = [&p, seen, &c, &replacementCalls](TMDCustomParser&, const EMathParserError& e) {
      if (c.replace)
        p.OnParserError = [&replacementCalls](TMDCustomParser&, const EMathParserError&) { ++replacementCalls; };
      else
        p.OnParserError = nullptr;
      *seen = e.what();  // reads a capture of the handler that was just dropped
    };
    EXPECT_FALSE(p.ParseExpression("A+"));
    EXPECT_EQ(*seen, "Error parsing expression:\rA+");
    // Back to one owner: the dropped handler lived long enough to finish and was then destroyed,
    // not kept somewhere in the parser.
    EXPECT_EQ(seen.use_count(), 1);
    if (c.replace) {
      EXPECT_FALSE(p.ParseExpression("A*"));
      EXPECT_EQ(replacementCalls, 1);
    } else {
      // With the handler cleared, the next error reaches the caller as an exception again.
      EXPECT_THROW(p.ParseExpression("A*"), ESyntaxError);
    }
  }
}

TEST(MDParserEvents, NumbersInTheLocaleFormatWhenAsked) {
  TMDParser p;
  EXPECT_TRUE(p.FixedNumberFormat());
  p.SetFixedNumberFormat(false);
  p.A = 2;
  // Groups as (1E2*A)+(PI-PI), which is 100*2+0 = 200, so it covers an exponent and the named
  // constant in this number format. An exponent without digits is refused here as well.
  p.SetExpression("1E2*A+PI-PI");
  EXPECT_NEAR(static_cast<double>(p.Value()), 200, 1e-12);
  EXPECT_THROW(p.SetExpression("2E+A"), ESyntaxError);
}

TEST(MDParserCompute, EmptyTextAndVariableChanges) {
  TMDParser p;
  // An empty text counts as a successful parse with the value 0, unlike a text of blanks, which is
  // a syntax error.
  EXPECT_TRUE(p.ParseExpression(""));
  EXPECT_EQ(p.Value(), 0);
  EXPECT_FALSE(p.CalcError());

  p.SetExpression("B");
  // Variables are read when Value runs, so a change takes effect without parsing again.
  p.B = 7;
  EXPECT_EQ(p.Value(), 7);
  p.B = -3;
  EXPECT_EQ(p.Value(), -3);

  p.SetExpression("1/A");
  p.A = 0;
  p.Value();
  EXPECT_TRUE(p.CalcError());
  p.A = 2;
  // The error flag describes the latest computation only: 1/0 sets it and 1/2 clears it.
  EXPECT_EQ(p.Value(), 0.5);
  EXPECT_FALSE(p.CalcError());
}

TEST(MDParserCompute, AfterAFailureTheNextCellKeepsItsLastValue) {
  TMDParser p;
  p.SetExpression("(A/B)*2+C");
  p.A = 3, p.B = 1, p.C = 1;
  // The steps leave 3/1 = 3, 3*2 = 6 and 6+1 = 7 in their cells; the 6 is what shows up again
  // below.
  EXPECT_EQ(p.Value(), 7);
  p.B = 0;
  // The quotient fails; the product after it still holds 6 from the last computation.
  EXPECT_EQ(p.Value(), 6);
  EXPECT_TRUE(p.CalcError());

  p.SetExpression("A/B");
  EXPECT_EQ(p.Value(), 0);  // a failing last operation keeps its cell: 0 before any value
  EXPECT_TRUE(p.CalcError());
}

TEST(MDParserCompute, ErrorsAndValuesOfOperatorsAndFunctions) {
  constexpr TMDFloat kInt64Min = -9223372036854775808.0L;
  constexpr TMDFloat kNaN = std::numeric_limits<TMDFloat>::quiet_NaN();
  struct Case {
    const char* text;
    TMDFloat a, b;
    bool error;
    // Compared only when error is false; the zeros in the failing rows are placeholders.
    TMDFloat value;
  };
  // DIV and MOD cut both operands to whole numbers first: 7.9 MOD 2.9 is 7 MOD 2 = 1, and a
  // divisor of 0.5 or 0.9 becomes 0 and fails. The lowest 64-bit value DIV -1 does not fit and is
  // an error, yet its remainder is simply 0. INTPOWER cuts its exponent too, so 10.9 gives 2^10 =
  // 1024. Paired calls check two results at once: FLOOR(-1.5)*10+FLOOR(1.5) is -20+1 = -19.
  const Case cases[] = {
      {"1/A", 0, 0, true, 0},
      {"5DIVA", 0.5, 0, true, 0},
      {"LN(A)", 0, 0, true, 0},
      {"SQRT(-1)", 0, 0, true, 0},
      {"POWER(-8,2)", 0, 0, true, 0},
      {"A^B", -2, 2, true, 0},
      {"A^B", 0, 0.5, false, 0},
      {"A^B", 4, 0.5, false, 2},
      {"A^B", 0, 0, true, 0},
      // 0 to a positive power is 0 however it is written.
      {"A^B", 0, 3, false, 0},
      {"POWER(A,B)", 0, 3, false, 0},
      {"INTPOWER(A,B)", 0, 3, false, 0},
      {"A^3", 0, 0, false, 0},
      {"INTPOWER(A,B)", 0, -1, true, 0},
      {"INTPOWER(A,B)", 2, -2, false, 0.25},
      {"INTPOWER(A,B)", 2, 10.9, false, 1024},
      {"A^-2147483648", 2, 0, true, 0},
      {"INTPOWER(A,B)", 2, -2147483648.0L, true, 0},
      {"INTPOWER(A,B)", 2, 3e9, true, 0},
      {"INTPOWER(A,B)", 10, 100000, true, 0},
      {"A^B", 10, 100000, true, 0},
      // Integer division and remainder: truncation toward zero, sign of the dividend.
      {"ADIVB", -7, 2, false, -3},
      {"AMODB", -7, 2, false, -1},
      {"AMODB", 7, -2, false, 1},
      {"AMODB", 7.9, 2.9, false, 1},
      {"ADIVB", kInt64Min, -1, true, 0},
      {"AMODB", kInt64Min, -1, false, 0},
      {"ADIVB", 1e19, 2, true, 0},
      {"AMODB", 1e19, 2, true, 0},
      {"ADIVB", 5, 1e19, true, 0},
      {"ADIVB", kNaN, 1, true, 0},
      {"AMODB", 5, 0.9, true, 0},
      // Functions.
      {"SIN(A)+COS(B)", 0, 0, false, 1},
      {"SIN(A)", 1e19, 0, false, 0},
      {"TAN(A)", kPi / 4, 0, false, 1},
      {"COTAN(A)", 0, 0, true, 0},
      {"COTAN(A)", kPi / 4, 0, false, 1},
      {"ARCTAN(1)*4", 0, 0, false, kPi},
      {"SINH(A)+COSH(B)", 0, 0, false, 1},
      {"EXP(A)", 100000, 0, true, 0},
      {"EXP(0)", 0, 0, false, 1},
      {"LOG10(100)+LOG2(8)", 0, 0, false, 5},
      {"LOGN(A,B)", 2, 8, false, 3},
      {"LOGN(A,B)", 1, 8, true, 0},
      {"LOGN(A,B)", 2, 0, true, 0},
      {"SQR(A)+ABS(B)", -3, -2, false, 11},
      {"TRUNC(A)+INT(B)", -1.5, 1.5, false, 0},
      {"CEIL(A)*10+CEIL(B)", -1.5, 1.2, false, -8},
      {"FLOOR(A)*10+FLOOR(B)", -1.5, 1.5, false, -19},
      {"HEAV(A)*10+HEAV(B)", -1, 0, false, 1},
      {"SIGN(A)*10+SIGN(B)", -3, 0, false, -10},
      {"ZERO(A)*10+ZERO(B)", 5, 0, false, 10},
      {"PH(A)", 0.6366197723675813L * 2.25L, 0, false, 0.25L * 6.283185307179586L},
      {"ARG(A)", -1, 0, false, kPi},
      {"ARG(A)", 1, 0, false, 0},
      {"MAX(A,B)-MIN(A,B)", 1, 2, false, 1},
  };
  for (const Case& c : cases) {
    // Many rows share a text, so the operands are needed to tell which one failed.
    SCOPED_TRACE(c.text + std::string(" A=") + FormatNumber(c.a) + " B=" + FormatNumber(c.b));
    TMDParser p;
    ASSERT_NO_THROW(p.SetExpression(c.text));
    p.A = c.a, p.B = c.b;
    // Has to run before CalcError is read, as the flag is set by computing and not by parsing.
    TMDFloat v = p.Value();
    EXPECT_EQ(p.CalcError(), c.error);
    if (!c.error) {
      EXPECT_NEAR(static_cast<double>(v), static_cast<double>(c.value), 1e-12);
    }
  }
}

TEST(MDParserCompute, RandomFunctions) {
  TMDParser p;
  p.SetExpression("RANDOM(A)");
  p.A = 100;
  TMDParser q;
  q.SetExpression("RND(A)");
  q.A = 10;
  // The range checks would also pass for a generator stuck on one value; this asks for at least
  // one draw that differs from the first.
  bool differ = false;
  TMDFloat first = p.Value();
  for (int i = 0; i < 200; ++i) {
    TMDFloat r = p.Value();
    EXPECT_GE(r, 0);
    // RANDOM stays below 1 although its argument is 100, whereas RND gives whole numbers from 0 up
    // to, but not including, its argument of 10.
    EXPECT_LT(r, 1);
    differ = differ || r != first;
    TMDFloat n = q.Value();
    EXPECT_EQ(n, std::trunc(n));
    EXPECT_GE(n, 0);
    EXPECT_LT(n, 10);
  }
  EXPECT_TRUE(differ);
}

}  // namespace
}  // namespace qerno::charts
