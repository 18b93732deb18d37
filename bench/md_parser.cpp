// Computing a parsed formula over one million variable sets, side by side (side_by_side.h)
// with muparser's evaluation loop on the same formula and the same values, and with the
// formula written out by hand in 80-bit arithmetic: both figures of a pair and their
// ratio (ours over the other) come from the same rounds. Each pair runs both formulas
// (the argument): (A+B)/2-SQRT(C*D), and a weighted sum, where storing and loading the
// 80-bit variables dominates; the hand-written weighted sum is slower than muparser's
// double-precision one.
#include <benchmark/benchmark.h>
#include <muParser.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <vector>

#include "formula/md_parser.h"
#include "side_by_side.h"

namespace {

using qerno::charts::TMDFloat;
using qerno::charts::TMDParser;

constexpr const char* kFormula = "(A+B)/2-SQRT(C*D)";
constexpr const char* kMuFormula = "(A+B)/2-sqrt(C*D)";  // muparser's names are lower case

struct TFormulaPair {
  const char* Ours;
  const char* Theirs;
};
constexpr TFormulaPair kSideBySide[] = {
    {kFormula, kMuFormula},
    {"A*0.3+B*0.3+C*0.2+D*0.2", "A*0.3+B*0.3+C*0.2+D*0.2"},
};
constexpr std::size_t kSets = 1'000'000;

struct TVariableSet {
  double A, B, C, D;
};

const std::vector<TVariableSet>& Sets() {
  static const std::vector<TVariableSet> sets = [] {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> price(3000.0, 5000.0);
    std::vector<TVariableSet> v(kSets);
    for (auto& s : v) s = {price(random), price(random), price(random), price(random)};
    return v;
  }();
  return sets;
}

// Both loops add up their results in doubles, so neither pays for an 80-bit sum.
double RunOurs(TMDParser& parser) {
  double sum = 0;
  for (const TVariableSet& s : Sets()) {
    parser.A = s.A;
    parser.B = s.B;
    parser.C = s.C;
    parser.D = s.D;
    sum += static_cast<double>(parser.Value());
  }
  return sum;
}

struct TMuParser {
  mu::Parser parser;
  double a = 0, b = 0, c = 0, d = 0;
  explicit TMuParser(const char* formula = kMuFormula) {
    parser.DefineVar("A", &a);
    parser.DefineVar("B", &b);
    parser.DefineVar("C", &c);
    parser.DefineVar("D", &d);
    parser.SetExpr(formula);
    parser.Eval();  // the first evaluation builds muparser's bytecode
  }
  double Run() {
    double sum = 0;
    for (const TVariableSet& s : Sets()) {
      a = s.A;
      b = s.B;
      c = s.C;
      d = s.D;
      sum += parser.Eval();
    }
    return sum;
  }
};

// The same formula written out in 80-bit extended arithmetic, its variables in 80-bit
// cells as the parser's are: the floor for any evaluator that computes in extended
// precision, as the parser must, where muparser computes in doubles.
struct TExtendedCells {
  TMDFloat A = 0, B = 0, C = 0, D = 0;
};

// The formulas of kSideBySide, grouped as the parser groups them: a chain of sums adds
// from the right. The constants are the nearest 80-bit values, as the parser reads them.
[[gnu::noinline]] TMDFloat ByHand0(const TExtendedCells& v) { return (v.A + v.B) / 2 - std::sqrt(v.C * v.D); }
[[gnu::noinline]] TMDFloat ByHand1(const TExtendedCells& v) {
  return v.A * 0.3L + (v.B * 0.3L + (v.C * 0.2L + v.D * 0.2L));
}
using TByHand = TMDFloat (*)(const TExtendedCells&);
constexpr TByHand kByHand[] = {ByHand0, ByHand1};
static_assert(std::size(kByHand) == std::size(kSideBySide));

double RunByHand(TByHand byHand) {
  TExtendedCells cells;
  double sum = 0;
  for (const TVariableSet& s : Sets()) {
    cells.A = s.A;
    cells.B = s.B;
    cells.C = s.C;
    cells.D = s.D;
    benchmark::DoNotOptimize(cells);
    sum += static_cast<double>(byHand(cells));
  }
  return sum;
}

void MDParser_VsMuParser(benchmark::State& state) {
  const TFormulaPair& formula = kSideBySide[state.range(0)];
  state.SetLabel(formula.Ours);
  TMDParser parser;
  parser.SetExpression(formula.Ours);
  TMuParser mu(formula.Theirs);
  Sets();
  qerno::bench::SideBySide(
      state, "ours", [&] { benchmark::DoNotOptimize(RunOurs(parser)); },
      "muparser", [&] { benchmark::DoNotOptimize(mu.Run()); });
  state.SetItemsProcessed(static_cast<int64_t>(kSets));
}
BENCHMARK(MDParser_VsMuParser)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void MDParser_VsByHand(benchmark::State& state) {
  const char* formula = kSideBySide[state.range(0)].Ours;
  const TByHand byHand = kByHand[state.range(0)];
  state.SetLabel(formula);
  TMDParser parser;
  parser.SetExpression(formula);
  Sets();
  qerno::bench::SideBySide(
      state, "ours", [&] { benchmark::DoNotOptimize(RunOurs(parser)); },
      "by_hand", [&] { benchmark::DoNotOptimize(RunByHand(byHand)); });
  state.SetItemsProcessed(static_cast<int64_t>(kSets));
}
BENCHMARK(MDParser_VsByHand)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
