// Parsing (or refusing) texts of the longest length the parser accepts, chosen so that
// every piece of them may split in many places: operators only, chains that group to the
// left (every piece of which is a valid formula), operators that may not follow one
// another, and nesting as deep as the text is long. Each is one parse, from the text to
// the operation list or the exception.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "formula/md_parser.h"

namespace {

using qerno::charts::EMathParserError;
using qerno::charts::kMaxExpressionLength;
using qerno::charts::TMDParser;

std::string Repeat(const std::string& piece, std::size_t length) {
  std::string text;
  while (text.size() + piece.size() <= length) text += piece;
  return text;
}

const std::vector<std::pair<std::string, std::string>>& Texts() {
  static const std::vector<std::pair<std::string, std::string>> texts = {
      {"operators only (-+/+*^)", Repeat("-+/+*^", kMaxExpressionLength)},
      {"2047 minus signs and A", std::string(kMaxExpressionLength - 1, '-') + "A"},
      {"A-A-...-A", Repeat("A-", kMaxExpressionLength - 2) + "A"},
      {"A/A/.../A", Repeat("A/", kMaxExpressionLength - 2) + "A"},
      {"A^A^...^A", Repeat("A^", kMaxExpressionLength - 2) + "A"},
      {"-A-A...-A", Repeat("-A", kMaxExpressionLength)},
      {"A--A*A--A*...", Repeat("A--A*", kMaxExpressionLength - 2) + "A"},
      {"A-+A-+...", Repeat("A-+", kMaxExpressionLength - 2) + "A"},
      {"AMODAMOD...A", Repeat("AMOD", kMaxExpressionLength - 2) + "A"},
      {"(A)-(A)-...", Repeat("(A)-", kMaxExpressionLength - 2) + "A"},
      {"1023 brackets around A", std::string(1023, '(') + "A" + std::string(1023, ')')},
      {"-(-(...A...))", Repeat("-(", 1360) + "A" + std::string(680, ')')},
  };
  return texts;
}

void MDParser_WorstText(benchmark::State& state) {
  const auto& [name, text] = Texts()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(name);
  for (auto _ : state) {
    TMDParser parser;
    try {
      parser.SetExpression(text);
    } catch (const EMathParserError&) {
    }
    benchmark::DoNotOptimize(parser.ParserError());
  }
}
BENCHMARK(MDParser_WorstText)->DenseRange(0, 11)->Unit(benchmark::kMillisecond);

}  // namespace
