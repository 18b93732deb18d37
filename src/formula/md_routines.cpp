#include "formula/md_routines.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>

#include "formula/md_fast_tree.h"

namespace qerno::charts {
namespace {

using F = TMDFloat;

constexpr F kPi = 3.14159265358979323846264338327950288L;
// Beyond this magnitude the x87 sine and cosine give up; such arguments give 0.
constexpr F kTrigLimit = 9223372036854775808.0L;  // 2^63
constexpr F kInt64Low = -9223372036854775808.0L;  // -2^63, exactly representable
constexpr F kInt64High = 9223372036854775808.0L;  // 2^63, first value out of range

// Each computation is written once, as a value function that returns its result or
// sets `failed`; the operation routines and the tree's nodes are both made from it.

// Results that left the floating-point range (overflow, or a division by zero hidden in
// a routine without its own error condition) are failures, not infinities.
inline F Finite(F value, bool& failed) {
  if (!std::isfinite(value)) failed = true;
  return value;
}

inline F Fail(bool& failed) {
  failed = true;
  return 0;
}

// Truncates toward zero into a 64-bit integer; false when out of range or not a number.
inline bool TruncInt64(F value, std::int64_t& out) {
  F t = std::trunc(value);
  if (!(t >= kInt64Low && t < kInt64High)) return false;
  out = static_cast<std::int64_t>(t);
  return true;
}

inline bool TrigInRange(F x) { return std::fabs(x) < kTrigLimit; }

std::uint64_t NextRandomBits() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return generator();
}

// A uniform number in [0, 1).
F UniformRandom() { return static_cast<F>(NextRandomBits() >> 11) * 0x1p-53L; }

// Rounds to the nearest integer, ties to the even one, whatever the rounding mode.
F RoundHalfEven(F a) {
  F down = std::floor(a);
  F diff = a - down;
  if (diff < 0.5L) return down;
  if (diff > 0.5L) return down + 1;
  return std::fmod(down, 2.0L) == 0 ? down : down + 1;
}

// Kinds.
inline F Negation(F x, bool&) { return -x; }
inline F Sum(F x, F y, bool&) { return x + y; }
inline F Difference(F x, F y, bool&) { return x - y; }
inline F Product(F x, F y, bool&) { return x * y; }
inline F Quotient(F x, F y, bool& failed) { return y == 0 ? Fail(failed) : x / y; }
inline F Mod(F x, F y, bool& failed) {
  std::int64_t a, b;
  if (!TruncInt64(y, b) || b == 0 || !TruncInt64(x, a)) return Fail(failed);
  // The smallest integer MOD -1 traps in hardware; its remainder is 0 like any other.
  return b == -1 ? 0 : static_cast<F>(a % b);
}
inline F Div(F x, F y, bool& failed) {
  std::int64_t a, b;
  if (!TruncInt64(y, b) || b == 0 || !TruncInt64(x, a)) return Fail(failed);
  if (b == -1 && a == std::numeric_limits<std::int64_t>::min()) return Fail(failed);
  return static_cast<F>(a / b);
}
// x to the integer power y (truncated to 32 bits) by repeated squaring; a negative
// power is 1 over the positive one.
inline F IntegerPower(F x, F exponent, bool& failed) {
  F t = std::trunc(exponent);
  // The smallest 32-bit integer has no positive counterpart, so it is refused with the
  // values that do not fit at all.
  if (!(t > -2147483648.0L && t <= 2147483647.0L)) return Fail(failed);
  std::int32_t n = static_cast<std::int32_t>(t);
  if (n < 0 && x == 0) return Fail(failed);
  std::uint32_t m = n < 0 ? static_cast<std::uint32_t>(-n) : static_cast<std::uint32_t>(n);
  F result = 1;
  F base = x;
  while (m != 0) {
    if (m & 1u) result *= base;
    m >>= 1;
    if (m != 0) base *= base;
  }
  if (n < 0) result = 1 / result;
  return Finite(result, failed);
}
inline F RealPower(F x, F y, bool& failed) {
  if (x > 0) return Finite(std::pow(x, y), failed);
  // 0 to any positive power is 0; 0 to a power of 0 or less, and negative bases, fail.
  if (x == 0 && y > 0) return 0;
  return Fail(failed);
}
inline F Square(F x, bool& failed) { return Finite(x * x, failed); }
inline F Cube(F x, bool& failed) { return Finite(x * x * x, failed); }
inline F FourthPower(F x, bool& failed) {
  F s = x * x;
  return Finite(s * s, failed);
}

// One-argument functions.
inline F Tan(F x, bool& failed) {
  F s = TrigInRange(x) ? std::sin(x) : 0;
  F c = TrigInRange(x) ? std::cos(x) : 0;
  return c == 0 ? Fail(failed) : s / c;
}
inline F Sin(F x, bool&) { return TrigInRange(x) ? std::sin(x) : 0; }
inline F Cos(F x, bool&) { return TrigInRange(x) ? std::cos(x) : 0; }
inline F Sinh(F x, bool& failed) { return Finite((std::exp(x) - std::exp(-x)) * 0.5L, failed); }
inline F Cosh(F x, bool& failed) { return Finite((std::exp(x) + std::exp(-x)) * 0.5L, failed); }
inline F ArcTan(F x, bool&) { return std::atan(x); }
inline F CoTan(F x, bool& failed) {
  if (x == 0) return Fail(failed);
  F s = TrigInRange(x) ? std::sin(x) : 0;
  F c = TrigInRange(x) ? std::cos(x) : 0;
  return s == 0 ? Fail(failed) : c / s;
}
// A one-argument call has no second coordinate: ARG gives the angle of the point (x, 0)
// by the two-coordinate rule, so 0 for x > 0, pi for x < 0 and -pi/2 for x = 0.
inline F Arg(F x, bool&) {
  const F y = 0;
  if (x > 0) return std::atan(y / x);
  if (x < 0) return std::atan(y / x) + kPi;
  return y > 0 ? kPi / 2 : -kPi / 2;
}
inline F Exp(F x, bool& failed) { return Finite(std::exp(x), failed); }
inline F Ln(F x, bool& failed) { return x <= 0 ? Fail(failed) : std::log(x); }
inline F Log10(F x, bool& failed) { return x <= 0 ? Fail(failed) : std::log10(x); }
inline F Log2(F x, bool& failed) { return x <= 0 ? Fail(failed) : std::log2(x); }
// The x87 square root itself (what the C library's sqrtl runs): std::sqrt would test the
// operand a second time, for errno.
inline F Sqrt(F x, bool& failed) {
  if (x < 0) return Fail(failed);
  asm("fsqrt" : "+t"(x));
  return x;
}
inline F Abs(F x, bool&) { return std::fabs(x); }
inline F Trunc(F x, bool&) { return std::trunc(x); }
inline F Ceil(F x, bool&) { return std::ceil(x); }
inline F Floor(F x, bool&) { return std::floor(x); }
inline F Heav(F x, bool&) { return x < 0 ? 0 : 1; }
inline F Sign(F x, bool&) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }
inline F Zero(F x, bool&) { return x == 0 ? 0 : 1; }
inline F Ph(F x, bool&) {
  F a = x / 0.6366197723675813L;
  return (a - RoundHalfEven(a)) * 6.283185307179586L;
}
F Rnd(F x, bool&) { return std::trunc(x * UniformRandom()); }
F Random(F, bool&) { return UniformRandom(); }

// Two-argument functions.
inline F Max(F x, F y, bool&) { return x > y ? x : y; }
inline F Min(F x, F y, bool&) { return x < y ? x : y; }
inline F LogN(F base, F y, bool& failed) {
  if (base <= 0 || y <= 0) return Fail(failed);
  return Finite(std::log(y) / std::log(base), failed);
}

using TValue1 = F (*)(F, bool&);
using TValue2 = F (*)(F, F, bool&);

// The operation routine of a value function: on failure the result cell is left alone.
template <TValue1 V>
void AsRoutine(TParserOperation& op) {
  bool failed = false;
  const F r = V(*op.Arg1, failed);
  if (failed)
    op.Error = 1;
  else
    *op.Res = r;
}
template <TValue2 V>
void AsRoutine(TParserOperation& op) {
  bool failed = false;
  const F r = V(*op.Arg1, *op.Arg2, failed);
  if (failed)
    op.Error = 1;
  else
    *op.Res = r;
}

// Constants are read as the sum of their two doubles: two 64-bit loads cost less than
// one 80-bit load, which goes through microcode.
[[gnu::always_inline]] inline F Read(const TFastLeaf& leaf) {
  return leaf.Cell != nullptr ? *leaf.Cell : static_cast<F>(leaf.High) + static_cast<F>(leaf.Low);
}

// An operand of a tree node, in the shape the node was made for.
template <TFastOperand S>
[[gnu::always_inline]] inline F Operand(const TFastSide& side, bool& failed) {
  constexpr auto shape = static_cast<std::size_t>(S);
  if constexpr (S == TFastOperand::kNode) {
    return side.Node->Function(*side.Node);
  } else if constexpr (S == TFastOperand::kCell) {
    return Read(side.Leaves[0]);
  } else if constexpr (S == TFastOperand::kSum) {
    return Sum(Read(side.Leaves[0]), Read(side.Leaves[1]), failed);
  } else if constexpr (S == TFastOperand::kDifference) {
    return Difference(Read(side.Leaves[0]), Read(side.Leaves[1]), failed);
  } else if constexpr (S == TFastOperand::kProduct) {
    return Product(Read(side.Leaves[0]), Read(side.Leaves[1]), failed);
  } else if constexpr (S == TFastOperand::kQuotient) {
    return Quotient(Read(side.Leaves[0]), Read(side.Leaves[1]), failed);
  } else {
    constexpr auto unary = static_cast<TFastUnary>(1 + (shape - kBasicShapes) / (kBasicShapes - 1));
    constexpr auto inner = static_cast<TFastOperand>(1 + (shape - kBasicShapes) % (kBasicShapes - 1));
    static_assert(UnaryOperand(unary, inner) == S);
    const F x = Operand<inner>(side, failed);
    if constexpr (unary == TFastUnary::kNegation)
      return Negation(x, failed);
    else if constexpr (unary == TFastUnary::kSquare)
      return Square(x, failed);
    else if constexpr (unary == TFastUnary::kSqrt)
      return Sqrt(x, failed);
    else
      return Product(x, Read(side.Factor), failed);
  }
}

// The tree node of a value function, for each shape of its operands.
template <TValue1 V, TFastOperand L>
F AsNode(const TFastNode& n) {
  bool failed = false;
  const F r = V(Operand<L>(n.Left, failed), failed);
  if (failed) *n.Failed = true;
  return r;
}
template <TValue2 V, TFastOperand L, TFastOperand R>
F AsNode(const TFastNode& n) {
  bool failed = false;
  F x, y;
  // Nothing a node computes has side effects, so an operand that needs a call goes
  // first: then no value is held across it.
  if constexpr (R == TFastOperand::kNode && L != TFastOperand::kNode) {
    y = Operand<R>(n.Right, failed);
    x = Operand<L>(n.Left, failed);
  } else {
    x = Operand<L>(n.Left, failed);
    y = Operand<R>(n.Right, failed);
  }
  const F r = V(x, y, failed);
  if (failed) *n.Failed = true;
  return r;
}

// The node of a chain (see md_fast_tree.h). No call is made inside the loop, so the
// running value stays in a register.
template <TValue2 V, bool GroupsRight, TFastOperand First, TFastOperand Link>
F AsChain(const TFastNode& n) {
  bool failed = false;
  const TFastSide* side = n.Chain;
  F value = Operand<First>(*side, failed);
  for (const TFastSide* end = side + n.Links + 1; ++side != end;) {
    const F x = Operand<Link>(*side, failed);
    value = GroupsRight ? V(x, value, failed) : V(value, x, failed);
  }
  if (failed) *n.Failed = true;
  return value;
}

// The node of a chain of products of a cell and a constant (see md_fast_tree.h).
template <TValue2 V, bool GroupsRight, TFastOperand First>
F AsScaledChain(const TFastNode& n) {
  bool failed = false;
  F value = Operand<First>(*n.Chain, failed);
  const TFastScaledCell* link = n.Scaled;
  for (const TFastScaledCell* end = link + n.Links; link != end; ++link) {
    const F x = Product(*link->Cell, static_cast<F>(link->High) + static_cast<F>(link->Low), failed);
    value = GroupsRight ? V(x, value, failed) : V(value, x, failed);
  }
  if (failed) *n.Failed = true;
  return value;
}

template <TValue2 V, bool GroupsRight, std::size_t... I>
constexpr std::array<TFastFunction, sizeof...(I)> ScaledChainNodes(std::index_sequence<I...>) {
  return {AsScaledChain<V, GroupsRight, static_cast<TFastOperand>(I)>...};
}
template <TValue2 V, bool GroupsRight>
constexpr auto kScaledChainNodes = ScaledChainNodes<V, GroupsRight>(std::make_index_sequence<kBasicShapes>{});

constexpr std::size_t kLinkShapes = kBasicShapes - 1;  // kCell .. kQuotient

template <TValue2 V, bool GroupsRight, std::size_t... I>
constexpr std::array<TFastFunction, sizeof...(I)> ChainNodes(std::index_sequence<I...>) {
  return {AsChain<V, GroupsRight, static_cast<TFastOperand>(I / kLinkShapes),
                  static_cast<TFastOperand>(1 + I % kLinkShapes)>...};
}
template <TValue2 V, bool GroupsRight>
constexpr auto kChainNodes = ChainNodes<V, GroupsRight>(std::make_index_sequence<kBasicShapes * kLinkShapes>{});

// The nodes of a routine, by (shape of the left operand) * `Shapes` + (shape of the right
// one); one-operand routines by the left shape alone. Every routine has nodes for the
// basic shapes; the cheap two-operand ones (`wide`) also for a one-operand operation
// computed in place on one side, and a sum or a difference for one on each side (as in
// (A+B)/2-SQRT(C*D)).
struct TNodeTable {
  const TFastFunction* Nodes = nullptr;  // none for routines without nodes
  std::size_t Shapes = 0;                // 0 for one-operand routines
};

template <TValue2 V, std::size_t Shapes, bool Both, std::size_t I>
constexpr TFastFunction BinaryNode() {
  constexpr bool leftBasic = I / Shapes < kBasicShapes;
  constexpr bool rightBasic = I % Shapes < kBasicShapes;
  if constexpr (leftBasic || rightBasic || Both)
    return AsNode<V, static_cast<TFastOperand>(I / Shapes), static_cast<TFastOperand>(I % Shapes)>;
  else
    return nullptr;
}
template <TValue1 V, std::size_t... I>
constexpr std::array<TFastFunction, sizeof...(I)> UnaryNodes(std::index_sequence<I...>) {
  return {AsNode<V, static_cast<TFastOperand>(I)>...};
}
template <TValue2 V, std::size_t Shapes, bool Both, std::size_t... I>
constexpr std::array<TFastFunction, sizeof...(I)> BinaryNodes(std::index_sequence<I...>) {
  return {BinaryNode<V, Shapes, Both, I>()...};
}
template <TValue1 V>
constexpr auto kUnaryNodes = UnaryNodes<V>(std::make_index_sequence<kBasicShapes>{});
template <TValue2 V, std::size_t Shapes, bool Both>
constexpr auto kBinaryNodes = BinaryNodes<V, Shapes, Both>(std::make_index_sequence<Shapes * Shapes>{});

struct TRoutineEntry {
  std::string_view Name;
  TMathProcedure Routine;
  TNodeTable Table;
  // The one-operand operation that the node above may compute in place.
  TFastUnary Cheap = TFastUnary::kNone;
};

template <TValue1 V>
constexpr TRoutineEntry Unary(std::string_view name, TFastUnary cheap = TFastUnary::kNone) {
  return {name, AsRoutine<V>, {kUnaryNodes<V>.data(), 0}, cheap};
}
// For routines whose result may differ between two computations: no nodes.
template <TValue1 V>
constexpr TRoutineEntry Unrepeatable(std::string_view name) {
  return {name, AsRoutine<V>, {}};
}
template <TValue2 V, bool Wide = false, bool Both = false>
constexpr TRoutineEntry Binary(std::string_view name) {
  constexpr std::size_t shapes = Wide ? kFastShapes : kBasicShapes;
  return {name, AsRoutine<V>, {kBinaryNodes<V, shapes, Both>.data(), shapes}};
}

void Nothing(TParserOperation&) {}

// Indexed by kind.
const std::array<TRoutineEntry, kOpFourthPower + 1> kKinds = {
    TRoutineEntry{"", Nothing, {}},
    TRoutineEntry{"", Nothing, {}},
    Unary<Negation>("", TFastUnary::kNegation),
    Binary<Sum, true, true>(""),
    Binary<Difference, true, true>(""),
    Binary<Product, true>(""),
    Binary<Quotient, true>(""),
    Binary<Mod>(""),
    Binary<Div>(""),
    Binary<IntegerPower>(""),
    Binary<RealPower>(""),
    Unary<Square>("", TFastUnary::kSquare),
    Unary<Cube>(""),
    Unary<FourthPower>(""),
};

const std::array kOneParam = {
    Unary<Tan>("TAN"),     Unary<Sin>("SIN"),     Unary<Cos>("COS"),       Unary<Sinh>("SINH"),
    Unary<Cosh>("COSH"),   Unary<ArcTan>("ARCTAN"), Unary<CoTan>("COTAN"), Unary<Arg>("ARG"),
    Unary<Exp>("EXP"),     Unary<Ln>("LN"),       Unary<Log10>("LOG10"),   Unary<Log2>("LOG2"),
    Unary<Square>("SQR", TFastUnary::kSquare),  Unary<Sqrt>("SQRT", TFastUnary::kSqrt),   Unary<Abs>("ABS"),       Unary<Trunc>("TRUNC"),
    Unary<Trunc>("INT"),   Unary<Ceil>("CEIL"),   Unary<Floor>("FLOOR"),   Unary<Heav>("HEAV"),
    Unary<Sign>("SIGN"),   Unary<Zero>("ZERO"),   Unary<Ph>("PH"),         Unrepeatable<Rnd>("RND"),
    Unrepeatable<Random>("RANDOM"),
};

const std::array kTwoParam = {
    Binary<Max>("MAX"), Binary<Min>("MIN"), Binary<RealPower>("POWER"), Binary<IntegerPower>("INTPOWER"),
    Binary<LogN>("LOGN"),
};

const std::array<TNamedRoutine, kOneParam.size()> kOneParamNames = [] {
  std::array<TNamedRoutine, kOneParam.size()> names{};
  for (std::size_t i = 0; i < kOneParam.size(); ++i) names[i] = {kOneParam[i].Name, kOneParam[i].Routine};
  return names;
}();

const std::array<TNamedRoutine, kTwoParam.size()> kTwoParamNames = [] {
  std::array<TNamedRoutine, kTwoParam.size()> names{};
  for (std::size_t i = 0; i < kTwoParam.size(); ++i) names[i] = {kTwoParam[i].Name, kTwoParam[i].Routine};
  return names;
}();

}  // namespace

TMathProcedure KindRoutine(std::uint8_t kind) {
  return kind < kKinds.size() ? kKinds[kind].Routine : Nothing;
}

namespace {

const TRoutineEntry* FindEntry(TMathProcedure routine) {
  for (const auto* table : {kKinds.data(), kOneParam.data(), kTwoParam.data()}) {
    const std::size_t size = table == kKinds.data() ? kKinds.size()
                             : table == kOneParam.data() ? kOneParam.size()
                                                         : kTwoParam.size();
    for (std::size_t i = 0; i < size; ++i)
      if (table[i].Routine == routine) return &table[i];
  }
  return nullptr;
}

}  // namespace

TFastFunction FastNodeFor(TMathProcedure routine, TFastOperand left, TFastOperand right) {
  const TRoutineEntry* entry = FindEntry(routine);
  if (entry == nullptr || entry->Table.Nodes == nullptr) return nullptr;
  const auto l = static_cast<std::size_t>(left);
  const auto r = static_cast<std::size_t>(right);
  const std::size_t shapes = entry->Table.Shapes;
  if (shapes == 0) return l < kBasicShapes ? entry->Table.Nodes[l] : nullptr;
  return l < shapes && r < shapes ? entry->Table.Nodes[l * shapes + r] : nullptr;
}

TFastFunction ChainNodeFor(std::uint8_t kind, TFastOperand first, TFastOperand link) {
  const auto f = static_cast<std::size_t>(first);
  const auto l = static_cast<std::size_t>(link);
  if (f >= kBasicShapes || l < 1 || l > kLinkShapes) return nullptr;
  const std::size_t i = f * kLinkShapes + (l - 1);
  switch (kind) {
    case kOpSum: return kChainNodes<Sum, true>[i];
    case kOpProduct: return kChainNodes<Product, true>[i];
    case kOpDifference: return kChainNodes<Difference, false>[i];
    case kOpQuotient: return kChainNodes<Quotient, false>[i];
    default: return nullptr;
  }
}

TFastFunction ScaledChainNodeFor(std::uint8_t kind, TFastOperand first) {
  const auto f = static_cast<std::size_t>(first);
  if (f >= kBasicShapes) return nullptr;
  switch (kind) {
    case kOpSum: return kScaledChainNodes<Sum, true>[f];
    case kOpDifference: return kScaledChainNodes<Difference, false>[f];
    default: return nullptr;
  }
}

TFastUnary CheapUnary(TMathProcedure routine) {
  const TRoutineEntry* entry = FindEntry(routine);
  return entry == nullptr ? TFastUnary::kNone : entry->Cheap;
}

std::span<const TNamedRoutine> StandardFunctionsOneParam() { return kOneParamNames; }
std::span<const TNamedRoutine> StandardFunctionsTwoParam() { return kTwoParamNames; }

}  // namespace qerno::charts
