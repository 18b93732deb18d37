#pragma once
// Hostile formula texts of the longest length the parser accepts, made the same on every
// run: nesting as deep as the text is long behind many kinds of openers (brackets,
// negations, operators, one- and two-argument calls) closed by many kinds of closers,
// long chains of one operator or of signs, random mixes of both, and valid formulas
// whose every operand hides behind layers of brackets. Shared by the parser's benchmark,
// which times them, and its tests, which pin what they parse to.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "formula/md_parser.h"

namespace qerno::charts::hostile {

struct THostileText {
  std::string Family;  // how it was made, for a reader of a failure or a figure
  std::string Text;
};

// Repeats `piece` while it fits in `length` bytes.
inline std::string Repeat(const std::string& piece, std::size_t length) {
  std::string text;
  while (text.size() + piece.size() <= length) text += piece;
  return text;
}

// `open` repeated as often as fits, `core`, and `close` as often as `open`: each opener
// leaves one bracket open that one closer shuts.
inline std::string Nest(const std::string& open, const std::string& core, const std::string& close,
                        std::size_t length) {
  const std::size_t count = (length - core.size()) / (open.size() + close.size());
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += open;
  text += core;
  for (std::size_t i = 0; i < count; ++i) text += close;
  return text;
}

inline const std::vector<std::string>& Openers() {
  static const std::vector<std::string> openers = {
      "(",   "-(",  "((A)*", "(-",   "A+(",    "A-(",      "A*(",   "A/(",   "A^(", "ADIV(", "AMOD(", "(A+",
      "(A-", "(A*", "(A/",   "SIN(", "MAX(A,", "POWER(2,", "ABS(-", "(A)-(", "2^(", "A+-(",  "(PI*",  "MAX(",
  };
  return openers;
}

inline const std::vector<std::string>& Closers() {
  static const std::vector<std::string> closers = {")", "+A)", "-A)", ")*A", ",A)", ")^2", "/B)", ")-(A)"};
  return closers;
}

// A formula of the given depth whose every operand stands in `layers` brackets, so it is
// valid whatever its operators; no routine in it draws random numbers. Each draw is a
// statement of its own, so every compiler makes the same texts.
template <typename Next>
std::string RandomFormula(Next& next, int depth, int layers) {
  static const char* const leaves[] = {"A", "B", "X", "T", "2", "0.5", "PI", "-3", "1.25E2", "7E-1", "123456789.987654321"};
  static const char* const operators[] = {"+", "-", "*", "/", "^", "DIV", "MOD"};
  static const char* const calls1[] = {"SIN(", "SQRT(", "ABS(", "LN(", "EXP(", "FLOOR("};
  static const char* const calls2[] = {"MAX(", "MIN(", "POWER(", "LOGN("};
  auto wrap = [layers](const std::string& inner) {
    return std::string(static_cast<std::size_t>(layers), '(') + inner + std::string(static_cast<std::size_t>(layers), ')');
  };
  if (depth <= 0) return wrap(leaves[next() % std::size(leaves)]);
  const auto choice = next() % 5;
  if (choice == 0) {
    std::string negation = "-";
    negation += wrap(RandomFormula(next, depth - 1, layers));
    return wrap(negation);
  }
  if (choice == 1) {
    const std::string name = calls1[next() % std::size(calls1)];
    return wrap(name + RandomFormula(next, depth - 1, layers) + ")");
  }
  if (choice == 2) {
    const std::string name = calls2[next() % std::size(calls2)];
    const std::string first = RandomFormula(next, depth - 1, layers);
    return wrap(name + first + "," + RandomFormula(next, depth - 1, layers) + ")");
  }
  const std::string left = RandomFormula(next, depth - 1, layers);
  const std::string op = operators[next() % std::size(operators)];
  return wrap(left + op + RandomFormula(next, depth - 1, layers));
}

inline std::vector<THostileText> HostileTexts() {
  constexpr std::size_t n = kMaxExpressionLength;
  std::vector<THostileText> texts;
  auto add = [&](std::string family, std::string text) {
    if (text.size() > n) text.resize(n);
    texts.push_back({std::move(family), std::move(text)});
  };
  // Nesting: every opener with every closer, around a variable.
  for (const std::string& open : Openers())
    for (const std::string& close : Closers()) add("nest " + open + " A " + close, Nest(open, "A", close, n));
  // Function calls inside one another, and brackets around a long chain.
  add("nest SIN(...A...)", Nest("SIN(", "A", ")", n));
  add("nest SQRT(ABS(...)", Nest("SQRT(ABS(", "A", "))", n));
  add("nest MAX(MIN(A,...),B)", Nest("MAX(MIN(A,", "B", "),B)", n));
  add("nest POWER(...,2)", Nest("POWER(", "A", ",2)", n));
  add("nest LOGN(2,MAX(...,A))", Nest("LOGN(2,MAX(", "A", ",A))", n));
  add("brackets around A-A-...", Nest("(", Repeat("A-", 1000) + "A", ")", n));
  add("brackets around A+A+...", Nest("(", Repeat("A+", 1000) + "A", ")", n));
  add("brackets around A/A/...", Nest("(", Repeat("A/", 600) + "A", ")", n));
  // Chains of one operator, of signs, and of small bracketed operands.
  for (const char* piece : {"A+", "A-", "A*", "A/", "A^", "ADIV", "AMOD", "-", "+", "-A", "A--", "A*-", "A-+", "(A)-",
                            "(A)+", "((A))*", "(A-A)-", "SIN(A)-", "MAX(A,B)/", "1E-", ".5/", "PI^", "-(A)*", "A,"})
    add(std::string("chain ") + piece, Repeat(piece, n - 1) + "A");
  add("operators only", Repeat("-+/+*^", n));
  add("opening brackets only", std::string(n, '('));
  add("one closing bracket short", std::string(n / 2, '(') + "A" + std::string(n / 2 - 2, ')'));
  // Random mixes: openers drawn at random, a core, then as many closers drawn at random.
  std::uint32_t seed = 2048;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;  // the same sequence with every compiler
    return seed >> 8;
  };
  static const char* const cores[] = {"A", "-B", "A-B-C", "SIN(X)", "MAX(A,B)", "2E-3", "A^B"};
  for (int i = 0; i < 48; ++i) {
    std::string head, tail;
    const std::string core = cores[next() % std::size(cores)];
    while (true) {
      const std::string& open = Openers()[next() % Openers().size()];
      const std::string& close = Closers()[next() % Closers().size()];
      if (head.size() + open.size() + core.size() + tail.size() + close.size() > n) break;
      head += open;
      tail = close + tail;
    }
    add("mixed nest " + std::to_string(i), head + core + tail);
  }
  // Valid formulas a few operations deep, every operand in layers of brackets that the
  // parser strips, filled up to the length limit by more layers around the whole.
  for (int i = 0; i < 24; ++i) {
    std::string formula;
    for (int layers = 1 + static_cast<int>(next() % 40); formula.empty() || formula.size() > n; layers /= 2)
      formula = RandomFormula(next, 2 + i % 5, std::max(layers, 1));
    const std::size_t around = (n - formula.size()) / 2;
    add("valid " + std::to_string(i), std::string(around, '(') + formula + std::string(around, ')'));
  }
  return texts;
}

}  // namespace qerno::charts::hostile
