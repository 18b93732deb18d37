#include "charts/parser/md_routines.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <random>

namespace qerno::charts {
namespace {

using F = TMDFloat;

constexpr F kPi = 3.14159265358979323846264338327950288L;
// Beyond this magnitude the x87 sine and cosine give up; such arguments give 0.
constexpr F kTrigLimit = 9223372036854775808.0L;  // 2^63
constexpr F kInt64Low = -9223372036854775808.0L;  // -2^63, exactly representable
constexpr F kInt64High = 9223372036854775808.0L;  // 2^63, first value out of range

inline F& X(TParserOperation& op) { return *op.Arg1; }
inline F& Y(TParserOperation& op) { return *op.Arg2; }

inline void Fail(TParserOperation& op) { op.Error = 1; }

// Results that left the floating-point range (overflow, or a division by zero hidden in
// a routine without its own error condition) are failures, not infinities.
inline void SetFinite(TParserOperation& op, F value) {
  if (std::isfinite(value))
    *op.Res = value;
  else
    op.Error = 1;
}

// Truncates toward zero into a 64-bit integer; false when out of range or not a number.
inline bool TruncInt64(F value, std::int64_t& out) {
  F t = std::trunc(value);
  if (!(t >= kInt64Low && t < kInt64High)) return false;
  out = static_cast<std::int64_t>(t);
  return true;
}

// x to the integer power n by repeated squaring; a negative power is 1 over the positive.
void IntegerPower(TParserOperation& op, F x, F exponent) {
  F t = std::trunc(exponent);
  // The smallest 32-bit integer has no positive counterpart, so it is refused with the
  // values that do not fit at all.
  if (!(t > -2147483648.0L && t <= 2147483647.0L)) return Fail(op);
  std::int32_t n = static_cast<std::int32_t>(t);
  if (n < 0 && x == 0) return Fail(op);
  std::uint32_t m = n < 0 ? static_cast<std::uint32_t>(-n) : static_cast<std::uint32_t>(n);
  F result = 1;
  F base = x;
  while (m != 0) {
    if (m & 1u) result *= base;
    m >>= 1;
    if (m != 0) base *= base;
  }
  if (n < 0) result = 1 / result;
  SetFinite(op, result);
}

void RealPower(TParserOperation& op, F x, F y) {
  if (x > 0) return SetFinite(op, std::pow(x, y));
  // 0 to any positive power is 0; 0 to a power of 0 or less, and negative bases, fail.
  if (x == 0 && y > 0) {
    *op.Res = 0;
    return;
  }
  Fail(op);
}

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

bool TrigInRange(F x) { return std::fabs(x) < kTrigLimit; }

// Kinds.
void OpNothing(TParserOperation&) {}
void OpNegation(TParserOperation& op) { *op.Res = -X(op); }
void OpSum(TParserOperation& op) { *op.Res = X(op) + Y(op); }
void OpDifference(TParserOperation& op) { *op.Res = X(op) - Y(op); }
void OpProduct(TParserOperation& op) { *op.Res = X(op) * Y(op); }
void OpQuotient(TParserOperation& op) {
  F y = Y(op);
  if (y == 0) return Fail(op);
  *op.Res = X(op) / y;
}
void OpMod(TParserOperation& op) {
  std::int64_t x, y;
  if (!TruncInt64(Y(op), y) || y == 0 || !TruncInt64(X(op), x)) return Fail(op);
  // The smallest integer MOD -1 traps in hardware; its remainder is 0 like any other.
  *op.Res = y == -1 ? 0 : static_cast<F>(x % y);
}
void OpDiv(TParserOperation& op) {
  std::int64_t x, y;
  if (!TruncInt64(Y(op), y) || y == 0 || !TruncInt64(X(op), x)) return Fail(op);
  if (y == -1 && x == std::numeric_limits<std::int64_t>::min()) return Fail(op);
  *op.Res = static_cast<F>(x / y);
}
void OpIntPower(TParserOperation& op) { IntegerPower(op, X(op), Y(op)); }
void OpRealPower(TParserOperation& op) { RealPower(op, X(op), Y(op)); }
void OpSquare(TParserOperation& op) {
  F x = X(op);
  SetFinite(op, x * x);
}
void OpCube(TParserOperation& op) {
  F x = X(op);
  SetFinite(op, x * x * x);
}
void OpFourthPower(TParserOperation& op) {
  F x = X(op);
  F s = x * x;
  SetFinite(op, s * s);
}

// One-argument functions.
void FnTan(TParserOperation& op) {
  F x = X(op);
  F s = TrigInRange(x) ? std::sin(x) : 0;
  F c = TrigInRange(x) ? std::cos(x) : 0;
  if (c == 0) return Fail(op);
  *op.Res = s / c;
}
void FnSin(TParserOperation& op) {
  F x = X(op);
  *op.Res = TrigInRange(x) ? std::sin(x) : 0;
}
void FnCos(TParserOperation& op) {
  F x = X(op);
  *op.Res = TrigInRange(x) ? std::cos(x) : 0;
}
void FnSinh(TParserOperation& op) {
  F x = X(op);
  SetFinite(op, (std::exp(x) - std::exp(-x)) * 0.5L);
}
void FnCosh(TParserOperation& op) {
  F x = X(op);
  SetFinite(op, (std::exp(x) + std::exp(-x)) * 0.5L);
}
void FnArcTan(TParserOperation& op) { *op.Res = std::atan(X(op)); }
void FnCoTan(TParserOperation& op) {
  F x = X(op);
  if (x == 0) return Fail(op);
  F s = TrigInRange(x) ? std::sin(x) : 0;
  F c = TrigInRange(x) ? std::cos(x) : 0;
  if (s == 0) return Fail(op);
  *op.Res = c / s;
}
// A one-argument call has no second coordinate: ARG gives the angle of the point (x, 0)
// by the two-coordinate rule, so 0 for x > 0, pi for x < 0 and -pi/2 for x = 0.
void FnArg(TParserOperation& op) {
  F x = X(op);
  const F y = 0;
  if (x > 0)
    *op.Res = std::atan(y / x);
  else if (x < 0)
    *op.Res = std::atan(y / x) + kPi;
  else
    *op.Res = y > 0 ? kPi / 2 : -kPi / 2;
}
void FnExp(TParserOperation& op) { SetFinite(op, std::exp(X(op))); }
void FnLn(TParserOperation& op) {
  F x = X(op);
  if (x <= 0) return Fail(op);
  *op.Res = std::log(x);
}
void FnLog10(TParserOperation& op) {
  F x = X(op);
  if (x <= 0) return Fail(op);
  *op.Res = std::log10(x);
}
void FnLog2(TParserOperation& op) {
  F x = X(op);
  if (x <= 0) return Fail(op);
  *op.Res = std::log2(x);
}
void FnSqr(TParserOperation& op) { OpSquare(op); }
void FnSqrt(TParserOperation& op) {
  F x = X(op);
  if (x < 0) return Fail(op);
  *op.Res = std::sqrt(x);
}
void FnAbs(TParserOperation& op) { *op.Res = std::fabs(X(op)); }
void FnTrunc(TParserOperation& op) { *op.Res = std::trunc(X(op)); }
void FnCeil(TParserOperation& op) { *op.Res = std::ceil(X(op)); }
void FnFloor(TParserOperation& op) { *op.Res = std::floor(X(op)); }
void FnHeav(TParserOperation& op) { *op.Res = X(op) < 0 ? 0 : 1; }
void FnSign(TParserOperation& op) {
  F x = X(op);
  *op.Res = x > 0 ? 1 : (x < 0 ? -1 : 0);
}
void FnZero(TParserOperation& op) { *op.Res = X(op) == 0 ? 0 : 1; }
void FnPh(TParserOperation& op) {
  F a = X(op) / 0.6366197723675813L;
  *op.Res = (a - RoundHalfEven(a)) * 6.283185307179586L;
}
void FnRnd(TParserOperation& op) { *op.Res = std::trunc(X(op) * UniformRandom()); }
void FnRandom(TParserOperation& op) { *op.Res = UniformRandom(); }

// Two-argument functions.
void FnMax(TParserOperation& op) { *op.Res = X(op) > Y(op) ? X(op) : Y(op); }
void FnMin(TParserOperation& op) { *op.Res = X(op) < Y(op) ? X(op) : Y(op); }
void FnPower(TParserOperation& op) { RealPower(op, X(op), Y(op)); }
void FnIntPower(TParserOperation& op) { IntegerPower(op, X(op), Y(op)); }
void FnLogN(TParserOperation& op) {
  F base = X(op);
  F y = Y(op);
  if (base <= 0 || y <= 0) return Fail(op);
  SetFinite(op, std::log(y) / std::log(base));
}

constexpr std::array kOneParam = {
    TNamedRoutine{"TAN", FnTan},       TNamedRoutine{"SIN", FnSin},     TNamedRoutine{"COS", FnCos},
    TNamedRoutine{"SINH", FnSinh},     TNamedRoutine{"COSH", FnCosh},   TNamedRoutine{"ARCTAN", FnArcTan},
    TNamedRoutine{"COTAN", FnCoTan},   TNamedRoutine{"ARG", FnArg},     TNamedRoutine{"EXP", FnExp},
    TNamedRoutine{"LN", FnLn},         TNamedRoutine{"LOG10", FnLog10}, TNamedRoutine{"LOG2", FnLog2},
    TNamedRoutine{"SQR", FnSqr},       TNamedRoutine{"SQRT", FnSqrt},   TNamedRoutine{"ABS", FnAbs},
    TNamedRoutine{"TRUNC", FnTrunc},   TNamedRoutine{"INT", FnTrunc},   TNamedRoutine{"CEIL", FnCeil},
    TNamedRoutine{"FLOOR", FnFloor},   TNamedRoutine{"HEAV", FnHeav},   TNamedRoutine{"SIGN", FnSign},
    TNamedRoutine{"ZERO", FnZero},     TNamedRoutine{"PH", FnPh},       TNamedRoutine{"RND", FnRnd},
    TNamedRoutine{"RANDOM", FnRandom},
};

constexpr std::array kTwoParam = {
    TNamedRoutine{"MAX", FnMax},           TNamedRoutine{"MIN", FnMin}, TNamedRoutine{"POWER", FnPower},
    TNamedRoutine{"INTPOWER", FnIntPower}, TNamedRoutine{"LOGN", FnLogN},
};

}  // namespace

TMathProcedure KindRoutine(std::uint8_t kind) {
  switch (kind) {
    case kOpNegation: return OpNegation;
    case kOpSum: return OpSum;
    case kOpDifference: return OpDifference;
    case kOpProduct: return OpProduct;
    case kOpQuotient: return OpQuotient;
    case kOpMod: return OpMod;
    case kOpDiv: return OpDiv;
    case kOpIntPower: return OpIntPower;
    case kOpRealPower: return OpRealPower;
    case kOpSquare: return OpSquare;
    case kOpCube: return OpCube;
    case kOpFourthPower: return OpFourthPower;
    default: return OpNothing;
  }
}

std::span<const TNamedRoutine> StandardFunctionsOneParam() { return kOneParam; }
std::span<const TNamedRoutine> StandardFunctionsTwoParam() { return kTwoParam; }

}  // namespace qerno::charts
