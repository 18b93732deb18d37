// The formula parser over arbitrary text: a parse either builds a list or throws one of
// the parser's own exceptions, and a built list computes under any variable values
// without a trap. Properties that must hold: a failed parse leaves no list, a good one
// leaves ParserError false.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "fuzz_check.h"
#include "formula/md_parser.h"

using qerno::charts::EMathParserError;
using qerno::charts::TMDFloat;
using qerno::charts::TMDParser;

namespace {

using qerno::fuzz::Check;

// Texts a little past the parser's own length limit still reach its refusal.
constexpr std::size_t kMaxInput = qerno::charts::kMaxExpressionLength + 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  TMDParser parser;
  try {
    parser.SetExpression(text);
  } catch (const EMathParserError&) {
    Check(parser.ParserError());
    Check(parser.FirstOperation() == nullptr);
    Check(parser.Value() == 0);
    return 0;
  }
  Check(text.empty() || !parser.ParserError());
  const TMDFloat values[] = {0,
                             1,
                             -1,
                             0.5,
                             -9223372036854775808.0L,
                             1e30L,
                             -2147483648.0L,
                             std::numeric_limits<TMDFloat>::max(),
                             std::numeric_limits<TMDFloat>::infinity(),
                             std::numeric_limits<TMDFloat>::quiet_NaN()};
  for (TMDFloat v : values) {
    parser.A = parser.B = parser.C = parser.D = v;
    parser.E = parser.X = parser.Y = parser.T = -v;
    parser.Value();
  }
  return 0;
}
