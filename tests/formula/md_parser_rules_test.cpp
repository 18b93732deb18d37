// The parser against a plain reading of the splitting rules: every piece of text is tried
// form by form and occurrence by occurrence, exactly as the rules say, with no
// shortcuts. It is slow, but on short texts the parser must agree with it on which texts
// parse, how they group, and the text of every syntax error.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "formula/md_build.h"
#include "formula/md_parser.h"
#include "md_parser_render.h"

namespace qerno::charts {
namespace {

// fInvalid appears in no operand list of the splitting table, so a piece that does not parse is
// turned down by the same lookup that turns down a wrong form.
enum Form { fInvalid, fVariable, fNumber, fNegation, fSum, fDifference, fProduct, fDiv, fMod, fQuotient, fPower,
            fCall1, fCall2, fBracket };

// Which texts are filled depends on kind: a negation has only right, an operator has both
// operands, and fCall2 holds its two arguments without the name. fCall1 keeps the name in left and
// the argument, brackets included, in right. Variables, numbers and brackets leave both empty.
struct Piece {
  Form kind = fInvalid;
  std::string left = {}, right = {};  // operands, or the call's name and argument text
};

using test::FormatNumber;

int Count(const std::string& t, char c) { return static_cast<int>(std::count(t.begin(), t.end(), c)); }
// Compares counts, not order, so ")A+B(" passes here and is refused later as a syntax error.
bool Balanced(const std::string& t) { return Count(t, '(') == Count(t, ')'); }

class Rules {
 public:
  // The last split tried by the most recent Classify(text, true).
  std::optional<std::pair<std::string, std::string>> lastSplit;

  // Recording skips the memo, because a stored answer would return without trying any split.
  // Pieces are still classified without recording, so lastSplit names a split of the text itself
  // and never one inside an operand.
  Piece Classify(const std::string& t, bool record = false) {
    if (!record) {
      auto it = memo_.find(t);
      if (it != memo_.end()) return it->second;
    }
    Piece p = ClassifyOnce(t, record);
    if (!record) memo_[t] = p;
    return p;
  }

  bool Valid(const std::string& t) { return Classify(t).kind != fInvalid; }

  // Takes off outer pairs only while the inside parses by itself: "((A))" becomes "A", but
  // "(A)+(B)" is a sum and stays whole. A text that does not parse is returned unchanged.
  std::string Strip(std::string t) {
    while (Classify(t).kind == fBracket) t = t.substr(1, t.size() - 2);
    return t;
  }

  // Must produce the same characters as test::RenderOperations, since the two results are compared
  // as strings. Calls are written as "f" because an operation's kind does not tell which function
  // it runs.
  std::string Render(const std::string& text) {
    std::string t = Strip(text);
    Piece p = Classify(t);
    TMDFloat v = 0;
    switch (p.kind) {
      case fVariable: return "V";  // every variable shares one cell in SmallParser
      case fNumber: ReadNumber(t, true, v); return FormatNumber(v);
      case fNegation: return "-" + Render(p.right);
      case fSum: return "(" + Render(p.left) + "+" + Render(p.right) + ")";
      case fDifference: return "(" + Render(p.left) + "-" + Render(p.right) + ")";
      case fProduct: return "(" + Render(p.left) + "*" + Render(p.right) + ")";
      case fQuotient: return "(" + Render(p.left) + "/" + Render(p.right) + ")";
      case fDiv: return "(" + Render(p.left) + " DIV " + Render(p.right) + ")";
      case fMod: return "(" + Render(p.left) + " MOD " + Render(p.right) + ")";
      // An exponent that is itself a whole number within 32-bit range selects the integer forms:
      // A^2 gives sqr(V) and A^-1 gives ipow(V,-1). A^.5 gives pow(V,0.5), and so does a bracketed
      // exponent, as A^(2) is a bracket here and not a number.
      case fPower: {
        TMDFloat n = 0;
        if (Classify(p.right).kind == fNumber && ReadNumber(p.right, true, n) && n == std::trunc(n) &&
            n >= -2147483648.0L && n <= 2147483647.0L) {
          if (n == 2) return "sqr(" + Render(p.left) + ")";
          if (n == 3) return "cube(" + Render(p.left) + ")";
          if (n == 4) return "pow4(" + Render(p.left) + ")";
          return "ipow(" + Render(p.left) + "," + Render(p.right) + ")";
        }
        return "pow(" + Render(p.left) + "," + Render(p.right) + ")";
      }
      case fCall1: return "f(" + Render(p.right.substr(1, p.right.size() - 2)) + ")";
      case fCall2: return "f(" + Render(p.left) + "," + Render(p.right) + ")";
      default: return "?";
    }
  }

 private:
  // The size test matters: find would also accept a longer run such as "AB", and the empty text.
  static bool IsVariable(const std::string& t) { return t.size() == 1 && std::string("ABCDEXYT").find(t) != std::string::npos; }
  static bool IsFunction1(const std::string& t) { return t == "SIN" || t == "SQRT" || t == "LN"; }
  static bool IsFunction2(const std::string& t) { return t == "MAX" || t == "POWER"; }

  // The first form that fits wins, so the order of the steps is part of the grammar: variable,
  // number, negation, operators in table order, calls, and brackets last.
  Piece ClassifyOnce(const std::string& t, bool record) {
    if (IsVariable(t)) return {fVariable};
    TMDFloat v;
    // Numbers come before negation and the operators, so "-1" is one constant and the sign inside
    // "2E+3" does not make a sum.
    if (ReadNumber(t, true, v)) return {fNumber};
    if (!t.empty() && t[0] == '-') {
      // A product or quotient is missing from this list, so "-A*B" is split later into "-A" and
      // "B", while "-A^2" negates the whole power.
      Form rest = Classify(t.substr(1)).kind;
      if (rest == fBracket || rest == fVariable || rest == fPower || rest == fCall1 || rest == fCall2)
        return {fNegation, "", t.substr(1)};
    }
    struct Op {
      std::string token;
      Form kind;
      std::vector<Form> left, right;
    };
    auto with = [](std::vector<Form> forms) {
      forms.insert(forms.end(), {fVariable, fNumber, fBracket, fCall1, fCall2});
      return forms;
    };
    // The table runs from the loosest operator to the tightest, and the lists decide the grouping.
    // A sum may not stand left of "+", so A+B+C is A+(B+C). A difference may not stand right of
    // "-", so A-B-C skips its first minus and becomes (A-B)-C. Negations are missing on the right,
    // which refuses A*-B, and "^" takes no power on either side, which refuses A^B^C.
    static const std::vector<Op> ops = {
        {"+", fSum, with({fNegation, fDifference, fProduct, fDiv, fMod, fQuotient, fPower}),
         with({fSum, fDifference, fProduct, fDiv, fMod, fQuotient, fPower})},
        {"-", fDifference, with({fNegation, fDifference, fProduct, fDiv, fMod, fQuotient, fPower}),
         with({fProduct, fDiv, fMod, fQuotient, fPower})},
        {"*", fProduct, with({fNegation, fDiv, fMod, fQuotient, fPower}), with({fProduct, fDiv, fMod, fQuotient, fPower})},
        {"DIV", fDiv, with({fNegation, fDiv, fMod, fQuotient, fPower}), with({fPower})},
        {"MOD", fMod, with({fNegation, fDiv, fMod, fQuotient, fPower}), with({fPower})},
        {"/", fQuotient, with({fNegation, fDiv, fMod, fQuotient, fPower}), with({fPower})},
        {"^", fPower, with({}), with({})},
    };
    auto allowed = [](const std::vector<Form>& forms, Form f) {
      return std::find(forms.begin(), forms.end(), f) != forms.end();
    };
    for (const Op& op : ops) {
      for (std::size_t p = t.find(op.token); p != std::string::npos; p = t.find(op.token, p + 1)) {
        // A one-character operator at either end stops the search for that operator, even if later
        // occurrences would split. "-A-B" therefore has no split at all, whereas "ADIV" does get
        // one, with an empty right side.
        if (op.token.size() == 1 && (p == 0 || p == t.size() - 1)) break;
        if (p == 0) continue;
        std::string left = t.substr(0, p), right = t.substr(p + op.token.size());
        // Recorded before the bracket check, so that ")A+B(" reports ")A" and "B(". Later
        // operators in the table overwrite earlier ones.
        if (record) lastSplit = {left, right};
        if (!Balanced(left) || !Balanced(right)) continue;
        if (allowed(op.left, Classify(left).kind) && allowed(op.right, Classify(right).kind))
          return {op.kind, left, right};
      }
    }
    std::size_t open = t.find('(');
    if (open != std::string::npos) {
      std::string name = t.substr(0, open), rest = t.substr(open);
      if (IsFunction1(name) && Classify(rest).kind == fBracket) return {fCall1, name, rest};
      if (IsFunction2(name) && t.back() == ')' && open < t.size() - 1) {
        std::string inner = t.substr(open + 1, t.size() - open - 2);
        // Each comma is tried in turn because arguments may hold commas too: in MAX(MAX(A,B),C)
        // the first leaves "MAX(A", which does not parse, and the second fits.
        for (std::size_t c = inner.find(','); c != std::string::npos; c = inner.find(',', c + 1)) {
          if (c == 0 || c == inner.size() - 1) break;
          std::string left = inner.substr(0, c), right = inner.substr(c + 1);
          if (record) lastSplit = {left, right};
          if (Valid(left) && Valid(right)) return {fCall2, left, right};
        }
      }
    }
    if (t.size() >= 2 && t.front() == '(' && t.back() == ')' && Valid(t.substr(1, t.size() - 2))) return {fBracket};
    return {};
  }

  // Safe to keep per text, since a form depends on nothing but the characters of the piece.
  // Without it the same pieces would be classified again for each split around them.
  std::map<std::string, Piece> memo_;
};

// What the rules make of a text: its grouping, or the syntax error's message.
std::string ByTheRules(const std::string& text) {
  if (!Balanced(text)) return "Missing brackets in expression";
  Rules rules;
  std::string root = rules.Strip(text);
  if (rules.Valid(root)) return rules.Render(root);
  // The first pass recorded nothing, so the refused text is classified once more to learn which
  // split the message must quote.
  rules.Classify(root, true);
  if (rules.lastSplit) return "Error parsing expression:\r" + rules.lastSplit->first + "\r" + rules.lastSplit->second;
  return "Error parsing expression:\r" + root;
}

// The same parser with the functions the rules above know, so every name means the same.
class SmallParser : public TMDCustomParser {
 public:
  SmallParser() {
    for (const char* v : {"A", "B", "C", "D", "E", "X", "Y", "T"}) AddVariable(v, &cell);
    // Empty bodies are enough, as the formulas here are grouped and never computed.
    for (const char* f : {"SIN", "SQRT", "LN"}) AddFunctionOneParam(f, [](TParserOperation&) {});
    for (const char* f : {"MAX", "POWER"}) AddFunctionTwoParam(f, [](TParserOperation&) {});
  }
  TMDFloat cell = 0;
};

std::string ByTheParser(const std::string& text) {
  SmallParser p;
  try {
    p.SetExpression(text);
  } catch (const EMathParserError& e) {
    return e.what();
  }
  // Variables all share one cell here, so name them from the formula's shape alone.
  return test::RenderOperations(p, [&](const TMDFloat* cell) {
    return cell == &p.cell ? std::string("V") : std::string();
  });
}

// A random formula from the operators and forms the rules know, often well formed.
std::string RandomFormula(std::mt19937& random, int depth) {
  static const char* const leaves[] = {"A", "B", "E", "2", "3", "0", ".5", "2E3", "PI", "-1", "-PI", "5."};
  static const char* const ops[] = {"+", "-", "*", "/", "^", "DIV", "MOD"};
  // Choices 5 and 6 both reach the default, so an operator is twice as likely as any other form.
  // At depth 0 a leaf is forced, which ends the recursion.
  int choice = depth <= 0 ? 0 : static_cast<int>(random() % 7);
  switch (choice) {
    case 0: return leaves[random() % std::size(leaves)];
    case 1: return "-" + RandomFormula(random, depth - 1);
    case 2: return "(" + RandomFormula(random, depth - 1) + ")";
    case 3: return "SIN(" + RandomFormula(random, depth - 1) + ")";
    case 4: return "MAX(" + RandomFormula(random, depth - 1) + "," + RandomFormula(random, depth - 1) + ")";
    default:
      return RandomFormula(random, depth - 1) + ops[random() % std::size(ops)] + RandomFormula(random, depth - 1);
  }
}

TEST(MDParserRules, AgreesWithThePlainRulesOnShortTexts) {
  // Repeated entries raise the odds of minus signs, brackets and "E", where a text can be read in
  // more than one way.
  const std::vector<std::string> tokens = {"A", "B", "E", "2", "3", "0", ".", "5", "PI", "+", "-", "-", "*", "/",
                                           "^", "DIV", "MOD", "(", "(", ")", ")", "SIN(", "MAX(", ",", "E"};
  std::mt19937 random(20240611);
  int valid = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    if (round % 2 == 0) {
      int count = 1 + static_cast<int>(random() % 8);
      for (int i = 0; i < count; ++i) text += tokens[random() % tokens.size()];
    } else {
      text = RandomFormula(random, 4);
      // Often one token more or one character less, to reach the edges of the forms.
      if (random() % 2 == 0) text.insert(random() % (text.size() + 1), tokens[random() % tokens.size()]);
      // A formula has at least one character, so the modulo is never by zero, but a
      // single-character one can become empty here.
      if (random() % 3 == 0) text.erase(random() % text.size(), 1);
    }
    if (text.empty()) continue;  // no formula at all: no list, not a parse
    std::string expected = ByTheRules(text);
    std::string actual = ByTheParser(text);
    // A rendered formula starts with "V", a digit, a sign, a bracket or a lower-case name, so
    // these two prefixes cannot be mistaken for one.
    if (expected.rfind("Error", 0) != 0 && expected.rfind("Missing", 0) != 0) ++valid;
    ASSERT_EQ(actual, expected) << text;
  }
  // Agreement alone would also hold if nearly all the samples were malformed.
  EXPECT_GT(valid, 3000);  // the sample really exercises the grammar
}

}  // namespace
}  // namespace qerno::charts
