// Parsing (or refusing) texts of the longest length the parser accepts, chosen so that
// every piece of them may split in many places: operators only, chains that group to the
// left (every piece of which is a valid formula), operators that may not follow one
// another, and nesting as deep as the text is long. Each is one parse, from the text to
// the operation list or the exception.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <random>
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

// Texts of the longest length made of a short piece drawn at random from the characters
// formulas are made of and repeated (the shape of the worst texts above), the same every
// run: each iteration parses all of them, and "max_ms" is the slowest single parse seen
// over the run, in CPU time (the aim is below 20 ms for every text).
const std::vector<std::string>& HostileSample() {
  static const std::vector<std::string> texts = [] {
    static constexpr char kAlphabet[] = "AABXY()+-*/^,.1EMODIV";
    std::mt19937 random(31);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::uniform_int_distribution<int> length(1, 6);
    std::vector<std::string> out;
    for (int i = 0; i < 390; ++i) {
      std::string piece;
      for (int n = length(random); n > 0; --n) piece += kAlphabet[pick(random)];
      const int opens = static_cast<int>(std::count(piece.begin(), piece.end(), '('));
      const int closes = static_cast<int>(std::count(piece.begin(), piece.end(), ')'));
      std::string text;
      // Pieces that open more than they close are closed at the end, so the splitting
      // reaches deep instead of stopping at unbalanced brackets.
      int open = 0;
      while (text.size() + piece.size() + static_cast<std::size_t>(std::max(0, open + opens - closes)) <=
             kMaxExpressionLength) {
        text += piece;
        open += opens - closes;
      }
      text += "A";
      if (open > 0) text.append(static_cast<std::size_t>(open), ')');
      out.push_back(text.substr(0, kMaxExpressionLength));
    }
    return out;
  }();
  return texts;
}

// CPU time of this thread: a parse that another process preempts is not counted slower.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void MDParser_HostileSample(benchmark::State& state) {
  double slowest = 0;
  for (auto _ : state) {
    for (const std::string& text : HostileSample()) {
      const double start = ThreadCpuMs();
      TMDParser parser;
      try {
        parser.SetExpression(text);
      } catch (const EMathParserError&) {
      }
      benchmark::DoNotOptimize(parser.ParserError());
      slowest = std::max(slowest, ThreadCpuMs() - start);
    }
  }
  state.counters["max_ms"] = slowest;
  state.counters["texts"] = static_cast<double>(HostileSample().size());
}
BENCHMARK(MDParser_HostileSample)->Unit(benchmark::kMillisecond);

}  // namespace
