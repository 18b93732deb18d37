// The parser on hostile texts of the longest length it accepts (bench/md_parser_hostile.h):
// what each one parses to, or the error it raises, is pinned, whether it is the first
// parse of its thread or follows others in it; and a parse takes memory by the length of
// its text, not by the square of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "../../bench/md_parser_hostile.h"
#include "formula/md_parser.h"
#include "md_parser_render.h"

// Heap bytes asked for by the thread while it counts (see ParsesTakeMemoryByTheText...).
// Every form of new and delete that does not take an alignment is replaced, so that what
// one allocates the other frees.
namespace {
thread_local bool tCounting = false;
thread_local std::size_t tAskedBytes = 0;

void* Allocate(std::size_t size) noexcept {
  if (tCounting) tAskedBytes += size;
  return std::malloc(size == 0 ? 1 : size);
}
void* AllocateOrThrow(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace qerno::charts {
namespace {

using hostile::HostileTexts;
using hostile::THostileText;

// The error's class and message, or the formula as the list computes it with its value's
// 80 bits (and whether the computation failed) under fixed variable values. `asked`, when
// given, receives the heap bytes the parse asked for.
std::string Outcome(const std::string& text, std::size_t* asked = nullptr) {
  TMDParser p;
  tAskedBytes = 0;
  tCounting = asked != nullptr;
  try {
    p.SetExpression(text);
    tCounting = false;
  } catch (const EMathParserError& e) {
    tCounting = false;
    if (asked != nullptr) *asked = tAskedBytes;
    return std::string(typeid(e).name()) + ": " + e.what();
  }
  if (asked != nullptr) *asked = tAskedBytes;
  p.A = 1.5L, p.B = -2.25L, p.C = 3, p.D = 0.5L, p.E = 7, p.X = -0.75L, p.Y = 11, p.T = 0.3L;
  const TMDFloat* cells[] = {&p.A, &p.B, &p.C, &p.D, &p.E, &p.X, &p.Y, &p.T};
  const std::string formula = test::RenderOperations(p, [&](const TMDFloat* cell) {
    for (std::size_t i = 0; i < std::size(cells); ++i)
      if (cell == cells[i]) return std::string(1, "ABCDEXYT"[i]);
    return std::string();
  });
  const TMDFloat value = p.Value();
  unsigned char bits[10];
  std::memcpy(bits, &value, sizeof bits);
  std::string out = formula + " =";
  for (unsigned char b : bits) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02x", b);
    out += hex;
  }
  return out + (p.CalcError() ? " (calc error)" : "");
}

std::uint64_t Digest(const std::string& outcome) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : outcome) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The digests of the texts' outcomes, in the generator's order, as the parser gave them
// before its memo was made sparse. A change of any is a change of what a formula means
// or of the error a user is shown. When the generator itself changes, the test prints
// the table to put here.
const std::uint64_t kExpectedDigests[] = {
    0xed8975889b61e8a9ull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xb061c0e95f11ef4cull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xa6766fa027c511d4ull, 0xe37e908596e9182aull,
    0x12712f0a43ac032bull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0x3abf1e058ce39f58ull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0x1e053700774b305dull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0x7f095b89e522ca9aull, 0xe37e908596e9182aull,
    0x6a7d752c0f272f31ull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0x741e95a756d1f558ull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0x1ebb86037a9bd596ull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0x53e1b8a48828f4aeull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0x1ff54874c0baf52aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0x18ef2745c52e9a36ull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0x9edce0c84e9cc1daull, 0x1d864acb26c6ac83ull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xed0dfb2667061166ull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xf6f6bebc0458ed64ull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xd50de767aa70bbbaull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0x0b3233c058368a52ull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xc161b8dec2071fa6ull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xb40a9eb731ceca7aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0x361983267716a440ull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xec56521982372cadull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0x39ec64875e3d48f3ull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe4c2f847b21600f4ull, 0xe37e908596e9182aull,
    0x33db87684e76ebb5ull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe9041545b54330b4ull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xc1c233cf1e6ec3f1ull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0x1d1cfe4ed4545a73ull, 0x925699feba580b4eull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0x8cd1ec7c637a29e2ull, 0x532115bc9246ee0cull, 0xeb7903817e707654ull, 0xe37e908596e9182aull,
    0x07b99310b3553aa8ull, 0x60f0236c6699bfc3ull, 0x9497aa85fe0bbbeeull, 0xbeb9fcf47d723ed9ull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0x9de73f7394f2ccafull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0x15b6e12713ec8d11ull, 0x5589822b8ac1905aull, 0xe80ec8e4b728e40cull, 0x0881ca90ac31fdf7ull,
    0xe37e908596e9182aull, 0x92fbccde1deecc9bull, 0x75de95ca701944a6ull, 0xd63261c216b0c1eeull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0x1b508d8c3048950eull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0x40e813d2d809554dull,
    0x257999cfe8908b1bull, 0x26004d005d98b07eull, 0x77bd0df4c54e47a2ull, 0x33f3aaadd8904b5dull,
    0x72c02cbaffc481d2ull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull,
    0xe37e908596e9182aull, 0xe37e908596e9182aull, 0xe37e908596e9182aull, 0x519ed4b8d9e41cb2ull,
    0xe37e908596e9182aull, 0x21aa9d6d171e0a09ull, 0xe37e908596e9182aull, 0xdd3e7b12edd544bfull,
    0x5e76f29635cf2f36ull, 0x5f5114bce4bbb32full, 0x5f5114bce4bbb32full, 0x35c182210d41f62eull,
    0x26c90e3990333f6cull, 0xc34c8f0c3fb0e587ull, 0xce8352204fe7ae78ull, 0x7f41dd1a389bc5daull,
    0x8b03901c04a378d2ull, 0xaf74afd095828fc6ull, 0x4ee59f3e669b9a3bull, 0xa38d614d4541697eull,
    0xd68e9811141aa0b4ull, 0xc79a7d4df4f32bd7ull, 0xc6f12f2764f5cdefull, 0x6aed044fbfeb7538ull,
    0x01120c4169b6741aull, 0x4259c02f57be0f50ull, 0xf688f3b5a2cc91a9ull, 0x1b1192f306db3590ull,
    0x1461cc3e1e860663ull, 0x191a58c5dce76931ull, 0x59c3c6dc37cb645dull, 0xa69e06ead1d2c59eull,
    0x9ce02beb56adf7a9ull, 0xc42ff39a8547da4eull, 0x5359a248b896504aull, 0x6e6f056d7a17c7ccull,
    0x093c8e7303006abeull, 0xcbf524964f10fc25ull, 0xda685e03aa288c3eull, 0x0c2d6cef1b61c393ull,
    0x5155644f1178dfbaull, 0x67ea23345f9140faull, 0x15548c1b5d0cadeeull, 0x54eb03d11529a27bull,
    0xda205ca44b7d4baaull, 0x2e2aedfc886bf14bull, 0xc286c2d2a9605b4eull, 0xb3b64ab1c59cbf8eull,
    0xd9228db49c836493ull, 0xfb98c9a476ddf62cull, 0xab019022d26612ffull, 0x5b6021fdec7c78baull,
    0x8832fdf9516ba968ull, 0x3924ab23fb46544dull, 0x1411d1a0f672914bull, 0x88516693179db0e3ull,
    0xdc41f51c952e0d81ull, 0xd7c63b9769046b02ull, 0xfcb41bb52cf5cef8ull, 0x3ddc7c8c04767e82ull,
    0xf31864967f2a9ea0ull, 0xe82123bad793a391ull, 0xad0beb5fa5cc3ca5ull, 0x8b883b0faa9ecec7ull,
    0xefca759291d76a63ull, 0xcbaa8c5a5123fd86ull, 0xbd22e8dafe07cad7ull, 0xecafb630c0cbe057ull,
    0x050839b08a845c3full, 0x316c82138b83c50bull, 0x49eb9593417fc7f7ull, 0xe1b573708f41819bull,
    0x60c770c6a2de9511ull, 0x0f3fc822fd3c3e3full, 0x4c5c2bfffaec54e6ull, 0xa0d84d3b4a6c52aaull,
    0x2cbb129c92893e69ull, 0x5e6bce5a86b7568cull, 0x164d76999953838dull, 0xc8823dc04ab42da7ull,
    0xab7dbfa02c233758ull, 0xb39e69c5e5a23b5eull, 0x7875dd243b3b8079ull,
};

struct TFirstParse {
  std::string Outcome;
  std::size_t AskedBytes = 0;
};

// Each text parsed once as the first parse of a thread of its own, shared by the tests.
const std::vector<TFirstParse>& FirstParses() {
  static const std::vector<TFirstParse> parses = [] {
    const std::vector<THostileText> texts = HostileTexts();
    std::vector<TFirstParse> out(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
      std::thread([&] { out[i].Outcome = Outcome(texts[i].Text, &out[i].AskedBytes); }).join();
    return out;
  }();
  return parses;
}

TEST(MDParserHostile, TextsParseAsBeforeOnTheirThreadsFirstParseAndAfterOthers) {
  const std::vector<THostileText> texts = HostileTexts();
  std::vector<std::uint64_t> cold(texts.size());
  std::vector<std::string> coldOutcomes(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) coldOutcomes[i] = FirstParses()[i].Outcome;
  for (std::size_t i = 0; i < texts.size(); ++i) cold[i] = Digest(coldOutcomes[i]);

  // On this thread the texts follow one another, each after a harder or an easier one.
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(Outcome(texts[i].Text), coldOutcomes[i]) << texts[i].Family;

  const bool sized = std::size(kExpectedDigests) == texts.size();
  EXPECT_TRUE(sized) << texts.size() << " texts, " << std::size(kExpectedDigests) << " digests";
  bool same = sized;
  for (std::size_t i = 0; sized && i < texts.size(); ++i) {
    EXPECT_EQ(cold[i], kExpectedDigests[i]) << texts[i].Family << ": " << coldOutcomes[i].substr(0, 300);
    same = same && cold[i] == kExpectedDigests[i];
  }
  if (!same) {
    std::string table;
    for (std::size_t i = 0; i < cold.size(); ++i) {
      char line[32];
      std::snprintf(line, sizeof line, "0x%016llxull,%s", static_cast<unsigned long long>(cold[i]),
                    i % 4 == 3 ? "\n" : " ");
      table += line;
    }
    ADD_FAILURE() << "digests of this build:\n" << table;
  }
  // The sample is what it is meant to be: long texts, some of them valid formulas.
  int valid = 0;
  for (const std::string& outcome : coldOutcomes) valid += outcome.find(" = ") != std::string::npos;
  EXPECT_GE(valid, 20);
}

TEST(MDParserHostile, ParsesTakeMemoryByTheTextNotItsSquare) {
  // Deep nesting makes a parse classify pieces that start at a thousand places; each
  // place used to get a row of every end after it, megabytes for a text of 2,048 bytes,
  // all of it zero-filled and grown on a thread's first parse.
  constexpr std::size_t kBound = 1 << 20;
  const std::vector<THostileText> texts = HostileTexts();
  for (std::size_t i = 0; i < texts.size(); ++i)
    EXPECT_LT(FirstParses()[i].AskedBytes, kBound) << texts[i].Family << " (" << texts[i].Text.size() << " bytes)";
}

}  // namespace
}  // namespace qerno::charts
