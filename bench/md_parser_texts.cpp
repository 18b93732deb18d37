// Parsing (or refusing) texts of the longest length the parser accepts, chosen so that
// every piece of them may split in many places: operators only, chains that group to the
// left (every piece of which is a valid formula), operators that may not follow one
// another, and nesting as deep as the text is long. Each is one parse, from the text to
// the operation list or the exception. Everyday formulas are timed too, so that no work
// for the hard texts slows the usual ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "formula/md_parser.h"
#include "md_parser_hostile.h"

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

// The hostile texts of md_parser_hostile.h, each parsed as the first parse of a thread of
// its own, as a chart or a dialog meets it: nothing that an earlier parse left behind in
// the thread helps it. Times are the thread's CPU time. Every text is parsed once per
// round (QERNO_BENCH_ROUNDS, else 7); a text's figure is its median round, so that a
// parse that another process's load slowed does not stand for the text. "max_ms" is the
// slowest text's figure, "over_aim" the number of texts whose figure misses the aim, and
// "max_single_ms" the slowest single parse seen.
void MDParser_HostileFirstParse(benchmark::State& state) {
  static const std::vector<qerno::charts::hostile::THostileText> texts = qerno::charts::hostile::HostileTexts();
  constexpr double kAimMs = 20;
  const char* roundsText = std::getenv("QERNO_BENCH_ROUNDS");
  const int rounds = std::clamp(roundsText != nullptr ? std::atoi(roundsText) : 7, 1, 1000);
  std::vector<std::vector<double>> times(texts.size());
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t i = 0; i < texts.size(); ++i) {
        double ms = 0;
        std::thread([&] {
          const double start = ThreadCpuMs();
          TMDParser parser;
          try {
            parser.SetExpression(texts[i].Text);
          } catch (const EMathParserError&) {
          }
          benchmark::DoNotOptimize(parser.ParserError());
          ms = ThreadCpuMs() - start;
        }).join();
        times[i].push_back(ms);
      }
    }
  }
  double slowest = 0;
  double slowestSingle = 0;
  std::string slowestFamily;
  int overAim = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::vector<double>& own = times[i];
    slowestSingle = std::max(slowestSingle, *std::max_element(own.begin(), own.end()));
    std::nth_element(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(own.size() / 2), own.end());
    const double median = own[own.size() / 2];
    if (median > kAimMs) ++overAim;
    if (median > slowest) {
      slowest = median;
      slowestFamily = texts[i].Family;
    }
  }
  state.counters["max_ms"] = slowest;
  state.counters["over_aim"] = overAim;
  state.counters["max_single_ms"] = slowestSingle;
  state.counters["texts"] = static_cast<double>(texts.size());
  // scripts/bench lists the counter the aim names in its closing table.
  state.SetLabel("slowest: " + slowestFamily + "; aim: max_ms under 20 ms");
}
BENCHMARK(MDParser_HostileFirstParse)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Everyday formulas, of indicators and composites, for the parse's own cost on them.
void MDParser_EverydayParse(benchmark::State& state) {
  static const char* const formulas[] = {
      "(A+B)/2-SQRT(C*D)",
      "A*0.3+B*0.3+C*0.2+D*0.2",
      "A-B",
      "(A-B)/B*100",
      "MAX(A,B)-MIN(C,D)+ABS(X-Y)/2",
      "100*(X-MIN(A,B))/(MAX(A,B)-MIN(A,B)+0.0001)",
  };
  TMDParser parser;
  for (auto _ : state) {
    for (const char* formula : formulas) {
      parser.SetExpression(formula);
      benchmark::DoNotOptimize(parser.FirstOperation());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(formulas)));
}
BENCHMARK(MDParser_EverydayParse)->Unit(benchmark::kMicrosecond);

}  // namespace
