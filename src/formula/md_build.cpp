#include "formula/md_build.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <clocale>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <string>
#include <vector>

#include "formula/md_routines.h"

namespace qerno::charts {
namespace {

constexpr TMDFloat kPi = 3.14159265358979323846264338327950288L;
constexpr int kMaxLevel = 20;      // operands lie at levels 0..20
constexpr int kMaxPosition = 50;   // operations per level

// The forms a piece of text can take; the order of the splitting forms is the order in
// which they are tried.
enum Form : std::uint8_t {
  fInvalid,
  fVariable,
  fNumber,
  fNegation,
  fSum,
  fDifference,
  fProduct,
  fDiv,
  fMod,
  fQuotient,
  fPower,
  fCall1,
  fCall2,
  fBracket,
};

constexpr std::uint32_t Bit(Form f) { return 1u << f; }
constexpr std::uint32_t kLeaf = Bit(fVariable) | Bit(fNumber) | Bit(fBracket);
constexpr std::uint32_t kCall = Bit(fCall1) | Bit(fCall2);
constexpr std::uint32_t kQuotients = Bit(fDiv) | Bit(fMod) | Bit(fQuotient);
constexpr std::uint32_t kNegationRest = Bit(fBracket) | Bit(fVariable) | Bit(fPower) | kCall;

// A two-operand operator with the forms its operands may take.
struct TOperator {
  std::string_view Token;
  Form Kind;
  std::uint32_t Left;
  std::uint32_t Right;
};

constexpr std::uint32_t kAdditiveLeft =
    kLeaf | Bit(fNegation) | Bit(fDifference) | Bit(fProduct) | kQuotients | Bit(fPower) | kCall;

constexpr std::array<TOperator, 7> kOperators = {{
    {"+", fSum, kAdditiveLeft,
     kLeaf | Bit(fSum) | Bit(fDifference) | Bit(fProduct) | kQuotients | Bit(fPower) | kCall},
    {"-", fDifference, kAdditiveLeft, kLeaf | Bit(fProduct) | kQuotients | Bit(fPower) | kCall},
    {"*", fProduct, kLeaf | Bit(fNegation) | kQuotients | Bit(fPower) | kCall,
     kLeaf | Bit(fProduct) | kQuotients | Bit(fPower) | kCall},
    {"DIV", fDiv, kLeaf | Bit(fNegation) | kQuotients | Bit(fPower) | kCall, kLeaf | Bit(fPower) | kCall},
    {"MOD", fMod, kLeaf | Bit(fNegation) | kQuotients | Bit(fPower) | kCall, kLeaf | Bit(fPower) | kCall},
    {"/", fQuotient, kLeaf | Bit(fNegation) | kQuotients | Bit(fPower) | kCall, kLeaf | Bit(fPower) | kCall},
    {"^", fPower, kLeaf | kCall, kLeaf | kCall},
}};
constexpr std::size_t kCommaList = kOperators.size();

const TOperator& OperatorOf(Form form) {
  for (const auto& op : kOperators)
    if (op.Kind == form) return op;
  throw EParserInternalError();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Number literals are read in the "C" locale whatever the process's locale is.
locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

bool ReadFixedNumber(std::string_view t, TMDFloat& value) {
  std::size_t i = 0;
  const std::size_t n = t.size();
  bool negative = false;
  if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  std::size_t intStart = i;
  while (i < n && IsDigit(t[i])) ++i;
  std::string_view intDigits = t.substr(intStart, i - intStart);
  bool point = false;
  std::string_view fracDigits;
  if (i < n && t[i] == '.') {
    point = true;
    std::size_t fracStart = ++i;
    while (i < n && IsDigit(t[i])) ++i;
    fracDigits = t.substr(fracStart, i - fracStart);
  }
  // Either digit run may be empty, not both with the point missing too.
  if (intDigits.empty() && fracDigits.empty() && !point) return false;
  std::string_view expSign;
  std::string_view expDigits;
  if (i < n && t[i] == 'E') {
    // An exponent needs a digit before it, so that "E+5" stays the variable E plus 5.
    if (intDigits.empty() && fracDigits.empty()) return false;
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) expSign = t.substr(i++, 1);
    std::size_t expStart = i;
    while (i < n && IsDigit(t[i])) ++i;
    expDigits = t.substr(expStart, i - expStart);
    if (expDigits.empty()) return false;
  }
  if (i != n) return false;
  std::string canonical;
  canonical.reserve(n + 4);
  canonical += negative ? "-" : "";
  canonical += intDigits.empty() ? std::string_view("0") : intDigits;
  canonical += '.';
  canonical += fracDigits.empty() ? std::string_view("0") : fracDigits;
  if (!expDigits.empty()) {
    canonical += 'E';
    canonical += expSign;
    canonical += expDigits;
  }
  // Out of range, strtold gives an infinity or 0: both are values a formula may hold.
  value = strtold_l(canonical.c_str(), nullptr, CLocale());
  return true;
}

bool ReadLocaleNumber(std::string_view t, TMDFloat& value) {
  if (t.empty() || std::isspace(static_cast<unsigned char>(t.front()))) return false;
  std::string text(t);
  char* end = nullptr;
  errno = 0;
  TMDFloat v = std::strtold(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  value = v;
  return true;
}

// Upper case for ASCII letters only, stepping over GBK double-byte characters whole so
// their second bytes are never changed.
std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 0x81 && c <= 0xFE && i + 1 < out.size()) {
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

// The result of classifying one piece of the text: its form and where it splits (the
// operator's position, the "(" of a one-argument call, the comma of a two-argument call).
struct TPieceForm {
  Form Kind = fInvalid;
  int Split = 0;
};

// Where an operand of an operation comes from while the list is being built.
struct TOperandRef {
  enum Type : std::uint8_t { None, Variable, Constant, Result } Kind = None;
  TMDFloat* Cell = nullptr;
  std::uint32_t Index = 0;
};

struct TPendingOperation {
  std::uint8_t Kind = 0;
  TMathProcedure Routine = nullptr;
  TOperandRef Arg1;
  TOperandRef Arg2;
  std::uint32_t Result = 0;
  int Level = 0;
  int Slot = 0;
};

// Words cut from chunks that never move: what is cut stays where it is however much is
// cut after it, so nothing is copied as a parse goes on, and the chunks are cut again by
// the thread's next parse. A parse zero-fills what it cuts, and only that.
class TBitChunks {
 public:
  static constexpr std::uint32_t kChunkWords = 4096;  // 32 KB

  // Where `words` zero words were cut: a handle that At turns into their address.
  std::uint32_t Take(std::uint32_t words) {
    if (current_ == chunks_.size() || used_ + words > kChunkWords) {
      if (current_ < chunks_.size()) ++current_;
      if (current_ == chunks_.size()) chunks_.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(kChunkWords));
      used_ = 0;
    }
    std::fill_n(chunks_[current_].get() + used_, words, 0);
    const std::uint32_t handle = static_cast<std::uint32_t>(current_) * kChunkWords + used_;
    used_ += words;
    return handle;
  }

  std::uint64_t* At(std::uint32_t handle) const { return chunks_[handle / kChunkWords].get() + handle % kChunkWords; }

  void Rewind() {
    current_ = 0;
    used_ = 0;
  }

  void Keep(std::size_t chunks) {
    if (chunks_.size() > chunks) chunks_.resize(chunks);
  }

 private:
  std::vector<std::unique_ptr<std::uint64_t[]>> chunks_;
  std::size_t current_ = 0;  // the chunk being cut
  std::uint32_t used_ = 0;   // words cut from it
};

// The builder's larger tables, kept by the thread from one parse to the next so that a
// thread that parses often does not take them from the heap and give them back each time.
struct TScratch {
  std::vector<std::uint64_t> Memo;  // the memo's slots
  TBitChunks Bits;                  // the split rows' bits
  std::vector<std::uint32_t> RowAt;  // each split row's bits' handle + 1, 0 until it is made
  bool InUse = false;
};

// The thread's scratch while no builder of the thread holds it, else a fresh one.
class TScratchLease {
 public:
  TScratchLease() : shared_(Shared()), scratch_(shared_.InUse ? own_ : shared_) {
    scratch_.InUse = true;
    scratch_.Memo.clear();
    scratch_.Bits.Rewind();
  }
  ~TScratchLease() {
    scratch_.InUse = false;
    // A thread keeps at most what the hardest texts of the length limit need.
    if (scratch_.Memo.capacity() > kKeptWords) std::vector<std::uint64_t>().swap(scratch_.Memo);
    scratch_.Bits.Keep(kKeptWords / TBitChunks::kChunkWords);
    if (scratch_.RowAt.capacity() > kKeptWords) std::vector<std::uint32_t>().swap(scratch_.RowAt);
  }
  TScratchLease(const TScratchLease&) = delete;
  TScratchLease& operator=(const TScratchLease&) = delete;
  TScratch& operator*() { return scratch_; }

 private:
  static TScratch& Shared() {
    thread_local TScratch scratch;
    return scratch;
  }
  static constexpr std::size_t kKeptWords = std::size_t{1} << 17;  // 1 MB
  TScratch own_;
  TScratch& shared_;
  TScratch& scratch_;
};

// The forms of the pieces classified so far, by start and end. Only the pieces a parse
// meets are kept, in an open-addressed table, so the memory a parse takes follows the
// pieces it classifies (a few per character even for the hardest texts) and not the
// square of the text's length, and a new parse clears only a table sized to its text.
class TFormMemo {
 public:
  explicit TFormMemo(std::vector<std::uint64_t>& slots) : slots_(slots) {}

  void Reset(std::size_t textLength) {
    Resize(std::bit_ceil(std::max<std::size_t>(64, textLength + 1)));
    count_ = 0;
  }

  // (split << 4) | (form + 1) of the piece s_[a, b), or 0 when it is not known yet.
  std::uint16_t Find(int a, int b) const {
    const std::uint64_t key = Key(a, b);
    for (std::size_t i = Home(key);; i = (i + 1) & mask_) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) return 0;
      if ((slot >> 16) == key) return static_cast<std::uint16_t>(slot);
    }
  }

  // Each piece is classified once, so a piece is never entered twice.
  void Insert(int a, int b, std::uint16_t value) {
    if (2 * (count_ + 1) > slots_.size()) Grow();
    Place(slots_.data(), (Key(a, b) << 16) | value);
    ++count_;
  }

 private:
  // Starts and ends are at most kMaxExpressionLength, so the two fit 12 bits each; the
  // value is never 0, so an empty slot is 0.
  static std::uint64_t Key(int a, int b) { return (static_cast<std::uint64_t>(a) << 12) | static_cast<std::uint64_t>(b); }
  std::size_t Home(std::uint64_t key) const { return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_); }

  void Place(std::uint64_t* slots, std::uint64_t slot) const {
    std::size_t i = Home(slot >> 16);
    while (slots[i] != 0) i = (i + 1) & mask_;
    slots[i] = slot;
  }

  void Resize(std::size_t capacity) {
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
    shift_ = 64 - std::countr_zero(capacity);
  }

  void Grow() {
    std::vector<std::uint64_t> old;
    old.swap(slots_);
    Resize(old.size() * 2);
    for (std::uint64_t slot : old)
      if (slot != 0) Place(slots_.data(), slot);
  }

  std::vector<std::uint64_t>& slots_;
  std::size_t count_ = 0;
  std::size_t mask_ = 0;
  int shift_ = 64;
};
static_assert(kMaxExpressionLength < 4096, "a piece's start and end fit 12 bits each");

class TBuilder {
 public:
  TBuilder(std::string text, const TVariableTable& variables, const TFunctionTable& functions1,
           const TFunctionTable& functions2, bool fixedNumberFormat)
      : s_(std::move(text)),
        n_(static_cast<int>(s_.size())),
        variables_(variables),
        functions1_(functions1),
        functions2_(functions2),
        fixedNumberFormat_(fixedNumberFormat) {
    depth_.resize(n_ + 1);
    nextOpen_.resize(n_ + 1);
    int d = 0;
    for (int i = 0; i < n_; ++i) {
      depth_[i] = d;
      if (s_[i] == '(') ++d;
      if (s_[i] == ')') --d;
    }
    depth_[n_] = d;
    nextOpen_[n_] = n_;
    for (int i = n_ - 1; i >= 0; --i) nextOpen_[i] = s_[i] == '(' ? i : nextOpen_[i + 1];
    for (std::size_t k = 0; k <= kCommaList; ++k) {
      std::string_view token = k < kCommaList ? kOperators[k].Token : std::string_view(",");
      auto& list = occurrences_[k];
      for (std::size_t p = s_.find(token); p != std::string::npos; p = s_.find(token, p + 1))
        list.push_back({depth_[p], static_cast<int>(p)});
      std::sort(list.begin(), list.end());
    }
    const auto [lowest, highest] = std::minmax_element(depth_.begin(), depth_.end());
    minDepth_ = *lowest;
    for (std::size_t k = 0; k < kOperators.size(); ++k) {
      // Only operators that occur are ever searched: the others get no lists at all.
      if (occurrences_[k].empty()) continue;
      positions_[k].resize(*highest - minDepth_ + 1);
      for (const auto& [d, p] : occurrences_[k]) positions_[k][d - minDepth_].push_back(p);
      // Where the occurrences a piece may split at begin (by its start) and end (by its
      // end), as indexes into the list of its depth.
      const int len = static_cast<int>(kOperators[k].Token.size());
      first_[k].resize(n_ + 1);
      last_[k].resize(n_ + 1);
      for (int x = 0; x <= n_; ++x) {
        const std::vector<int>& list = positions_[k][depth_[x] - minDepth_];
        first_[k][x] = static_cast<int>(std::upper_bound(list.begin(), list.end(), x) - list.begin());
        // A one-character operator's search ends at the last character; DIV and MOD must fit inside.
        last_[k][x] = static_cast<int>(
            (len == 1 ? std::lower_bound(list.begin(), list.end(), x - 1) : std::upper_bound(list.begin(), list.end(), x - len)) -
            list.begin());
      }
      std::size_t longest = 0;
      for (const auto& list : positions_[k]) longest = std::max(longest, list.size());
      lefts_[k].Words = rights_[k].Words = static_cast<int>((longest + 63) / 64);
      activeOperators_.push_back(k);
    }
    // Every row starts as not made: a table of rows per position for each operator and side.
    std::vector<std::uint32_t>& rowAt = (*scratch_).RowAt;
    const std::size_t positions = static_cast<std::size_t>(n_ + 1);
    rowAt.assign(2 * activeOperators_.size() * positions, 0);
    for (std::size_t j = 0; j < activeOperators_.size(); ++j) {
      const std::size_t k = activeOperators_[j];
      lefts_[k].Reset(&(*scratch_).Bits, rowAt.data() + 2 * j * positions);
      rights_[k].Reset(&(*scratch_).Bits, rowAt.data() + (2 * j + 1) * positions);
    }
    memo_.Reset(s_.size());
    MarkEnds();
    MarkBareSigns();
  }

  TBuiltList Build() {
    int a = 0;
    int b = n_;
    StripBrackets(a, b);
    TPieceForm root = Classify(a, b);
    if (root.Kind == fInvalid) ThrowSyntaxError(a, b);

    TBuiltList list;
    if (root.Kind == fVariable || root.Kind == fNumber) {
      // The dummy operation alone: its result is the operand's own cell.
      list.Cells = std::make_unique<TMDFloat[]>(1);
      list.CellCount = 1;
      TMDFloat* cell = list.Cells.get();
      if (root.Kind == fVariable)
        cell = VariableCell(a, b);
      else
        ReadNumber(Piece(a, b), fixedNumberFormat_, list.Cells[0]);
      TParserOperation op;
      op.Arg1 = cell;
      op.Res = cell;
      op.Kind = kOpSingle;
      op.Routine = KindRoutine(kOpSingle);
      list.Operations.push_back(op);
      return list;
    }

    TOperandRef rootRef;
    Visit(a, b, 0, rootRef);
    return Link();
  }

 private:
  std::string_view Piece(int a, int b) const { return std::string_view(s_).substr(a, b - a); }

  TMDFloat* VariableCell(int a, int b) const {
    auto it = variables_.find(Piece(a, b));
    return it == variables_.end() ? nullptr : it->second;
  }

  Form FormOf(int a, int b) { return Classify(a, b).Kind; }

  // A part that is a bracketed valid expression stands for its content.
  void StripBrackets(int& a, int& b) {
    while (b - a >= 2 && FormOf(a, b) == fBracket) {
      ++a;
      --b;
    }
  }

  // The characters a valid piece can begin and end with: those of the names and number
  // literals, a bracket, the minus of a negation. Every other piece is invalid without a
  // look inside, which settles the pieces of texts full of operators at once. Numbers in
  // the locale's format may take many shapes, so then no piece is ruled out this way.
  void MarkEnds() {
    for (const auto& [name, cell] : variables_) longestVariable_ = std::max(longestVariable_, name.size());
    if (!fixedNumberFormat_) {
      canBegin_.fill(true);
      canEnd_.fill(true);
      return;
    }
    auto mark = [](std::array<bool, 256>& set, char c) { set[static_cast<unsigned char>(c)] = true; };
    for (const auto& [name, cell] : variables_) {
      if (name.empty()) continue;
      mark(canBegin_, name.front());
      mark(canEnd_, name.back());
    }
    for (const TFunctionTable* table : {&functions1_, &functions2_})
      for (const auto& [name, routine] : *table)
        if (!name.empty()) mark(canBegin_, name.front());
    for (char c : std::string_view("0123456789.")) {
      mark(canBegin_, c);
      mark(canEnd_, c);
      mark(numberBegin_, c);
    }
    for (char c : std::string_view("+-P")) {
      mark(canBegin_, c);
      mark(numberBegin_, c);
    }
    mark(canEnd_, 'I');  // PI
    mark(canBegin_, '(');
    mark(canEnd_, ')');
  }

  // A plus or minus sign that stands where only an addition or a subtraction can put it.
  // In a piece of any other form a sign stands first, first in an operand of "*", "/",
  // "^", DIV or MOD (a signed number, or a product that begins with a negation), or in
  // an exponent ("1E-5"); so a piece with a sign after anything else at its own depth is
  // a sum, a difference or nothing. Names that hold a sign, and numbers in the locale's
  // format, could put one anywhere: then no sign is bare.
  void MarkBareSigns() {
    if (!fixedNumberFormat_) return;
    auto holdsSign = [](const std::string& name) { return name.find_first_of("+-") != std::string::npos; };
    for (const auto& [name, cell] : variables_)
      if (holdsSign(name)) return;
    for (const TFunctionTable* table : {&functions1_, &functions2_})
      for (const auto& [name, routine] : *table)
        if (holdsSign(name)) return;
    // Without a sign after the first character no sign is bare.
    if (s_.find_first_of("+-", 1) == std::string::npos) return;
    const int depths = *std::max_element(depth_.begin(), depth_.end()) - minDepth_ + 1;
    std::vector<std::vector<int>>& bare = bareSigns_;
    bare.resize(static_cast<std::size_t>(depths));
    for (int q = 1; q < n_; ++q) {
      if (s_[q] != '+' && s_[q] != '-') continue;
      if (std::string_view("*/^VDE").find(s_[q - 1]) != std::string_view::npos) continue;
      bare[static_cast<std::size_t>(depth_[q] - minDepth_)].push_back(q);
    }
    bareFirst_.resize(n_ + 1);
    bareLast_.resize(n_ + 1);
    for (int x = 0; x <= n_; ++x) {
      const std::vector<int>& list = bare[static_cast<std::size_t>(depth_[x] - minDepth_)];
      bareFirst_[x] = static_cast<int>(std::upper_bound(list.begin(), list.end(), x) - list.begin());
      bareLast_[x] = static_cast<int>(std::lower_bound(list.begin(), list.end(), x) - list.begin());
    }
  }

  bool HasBareSign(int a, int b) const {
    return !bareFirst_.empty() && depth_[a] == depth_[b] && bareFirst_[a] < bareLast_[b];
  }

  // Whether operator k's right side takes no form that can hold the operator itself at its
  // own depth: DIV, MOD and "/" take a variable, number, bracket, power or call there, "^"
  // no power either. The brackets and calls hold it only deeper, the numbers of the fixed
  // format never; a name that holds it, or numbers in the locale's format, could. Found
  // when first asked, as most parses never ask.
  bool SelfExcluding(std::size_t k) {
    if (selfExcluding_[k] < 0) {
      const TOperator& op = kOperators[k];
      bool excluding = fixedNumberFormat_ && !(op.Right & (Bit(fSum) | Bit(fDifference) | Bit(fProduct) | kQuotients));
      auto holds = [&](const std::string& name) { return name.find(op.Token) != std::string::npos; };
      for (const auto& [name, cell] : variables_) excluding = excluding && !holds(name);
      for (const TFunctionTable* table : {&functions1_, &functions2_})
        for (const auto& [name, routine] : *table) excluding = excluding && !holds(name);
      selfExcluding_[k] = excluding ? 1 : 0;
    }
    return selfExcluding_[k] == 1;
  }

  // The first of the occurrences [lo, hi) of operator k in s_[a, b) whose right part may
  // fit the operator's right side as far as its signs and operators show: a right part
  // that holds a bare sign is a sum, a difference or nothing, which only "+" takes on its
  // right, and one that holds the operator itself is nothing a self-excluding operator
  // takes. Right parts shrink from occurrence to occurrence, so those that hold such a
  // sign or operator all come first: in A-A-...-A or A/A/.../A only the last occurrence
  // is left, and a piece of a long chain is settled in a few steps instead of one per
  // occurrence.
  int FirstRightMayFit(std::size_t k, int a, int b, int lo, int hi) {
    if (hi - lo <= 1) return lo;
    const TOperator& op = kOperators[k];
    if (SelfExcluding(k)) lo = std::max(lo, hi - 1);
    if (!bareFirst_.empty() && !(op.Right & (Bit(fSum) | Bit(fDifference))) && bareFirst_[a] < bareLast_[b]) {
      // The right part of the occurrence at p begins at p + len; it holds the last bare
      // sign q before b when it begins before q.
      const int q = bareSigns_[static_cast<std::size_t>(depth_[a] - minDepth_)][static_cast<std::size_t>(bareLast_[b] - 1)];
      const std::vector<int>& list = positions_[k][static_cast<std::size_t>(depth_[a] - minDepth_)];
      const int len = static_cast<int>(op.Token.size());
      lo = std::max(lo, static_cast<int>(std::lower_bound(list.begin(), list.end(), q - len) - list.begin()));
    }
    return lo;
  }

  bool RuledOut(int a, int b) const {
    return a >= b || !canBegin_[static_cast<unsigned char>(s_[a])] || !canEnd_[static_cast<unsigned char>(s_[b - 1])];
  }

  // The form of a piece when it is known (or ruled out); otherwise false, with the piece
  // noted as the one to classify next.
  bool Known(int a, int b, TPieceForm& form) {
    if (RuledOut(a, b)) {
      form = {};
      return true;
    }
    if (const std::uint16_t known = memo_.Find(a, b); known != 0) {
      form = {static_cast<Form>((known & 0xF) - 1), known >> 4};
      return true;
    }
    needed_ = {a, b};
    return false;
  }

  // Whether s_[a, b) may take one of the forms in `allowed`, judged by what each form
  // needs to see: a name, a literal, a leading minus, an occurrence of its operator where
  // it could split, a call's brackets. A piece ruled out here need not be classified: in a
  // chain such as A-A-...-A no right part but the last can be an operand of the minus,
  // which this sees from the minus signs alone.
  bool MayTake(int a, int b, std::uint32_t allowed) {
    if (RuledOut(a, b)) return false;
    if (const std::uint16_t known = memo_.Find(a, b); known != 0)
      return (Bit(static_cast<Form>((known & 0xF) - 1)) & allowed) != 0;
    if (HasBareSign(a, b)) allowed &= Bit(fSum) | Bit(fDifference);
    if (allowed == 0) return false;
    std::uint32_t possible = 0;
    // (A negation's rest takes no negation, so this asks one level down at most.)
    if (s_[a] == '-' && (allowed & Bit(fNegation)) && MayTake(a + 1, b, kNegationRest)) possible |= Bit(fNegation);
    if (depth_[b] == depth_[a]) {
      for (std::size_t k : activeOperators_) {
        if (!(allowed & Bit(kOperators[k].Kind))) continue;
        if (kOperators[k].Token.size() == 1 && s_[a] == kOperators[k].Token[0]) continue;
        if (first_[k][a] < last_[k][b]) possible |= Bit(kOperators[k].Kind);
      }
    }
    if (s_[b - 1] == ')') {
      if (nextOpen_[a] < b) possible |= kCall;
      if (s_[a] == '(') possible |= Bit(fBracket);
    }
    if (possible & allowed) return true;
    std::string_view text = Piece(a, b);
    if ((allowed & Bit(fVariable)) && text.size() <= longestVariable_ && variables_.find(text) != variables_.end())
      return true;
    TMDFloat number;
    return (allowed & Bit(fNumber)) && (!fixedNumberFormat_ || numberBegin_[static_cast<unsigned char>(s_[a])]) &&
           ReadNumber(text, fixedNumberFormat_, number);
  }

  // The first form that fits s_[a, b), remembered per piece so that every piece is
  // classified once however often the splitting rules ask about it. The pieces a piece
  // depends on are classified first from a stack of our own, not by recursion: a chain
  // of 2,000 minus signs would otherwise nest as deep as it is long.
  TPieceForm Classify(int a, int b) {
    TPieceForm form;
    if (Known(a, b, form)) return form;
    work_.assign(1, needed_);
    while (!work_.empty()) {
      const auto [x, y] = work_.back();
      if (!TryClassify(x, y, form)) {
        work_.push_back(needed_);
        continue;
      }
      memo_.Insert(x, y, static_cast<std::uint16_t>((form.Split << 4) | (form.Kind + 1)));
      work_.pop_back();
    }
    Known(a, b, form);
    return form;
  }

  // Classifies s_[a, b) when every piece it asks about is known; false (and needed_ set)
  // at the first that is not. It is then tried again from the start once that piece is
  // known; what the splits learnt meanwhile stays in their rows.
  bool TryClassify(int a, int b, TPieceForm& result) {
    std::string_view text = Piece(a, b);
    if (text.size() <= longestVariable_ && variables_.find(text) != variables_.end()) {
      result = {fVariable, 0};
      return true;
    }
    TMDFloat number;
    if ((!fixedNumberFormat_ || numberBegin_[static_cast<unsigned char>(s_[a])]) &&
        ReadNumber(text, fixedNumberFormat_, number)) {
      result = {fNumber, 0};
      return true;
    }
    TPieceForm part;
    if (s_[a] == '-' && MayTake(a + 1, b, kNegationRest)) {
      if (!Known(a + 1, b, part)) return false;
      if (Bit(part.Kind) & kNegationRest) {
        result = {fNegation, 0};
        return true;
      }
    }

    // A split needs both parts balanced: with the whole piece unbalanced none is.
    const bool balanced = depth_[b] == depth_[a];
    for (std::size_t k : activeOperators_) {
      if (!balanced) break;
      const TOperator& op = kOperators[k];
      // A one-character operator at the first character ends its search at once; DIV
      // and MOD there are skipped, which the range below does by starting after a.
      if (op.Token.size() == 1 && s_[a] == op.Token[0]) continue;
      // Only occurrences at the depth of a leave both parts balanced.
      const int lo = first_[k][a];
      const int hi = last_[k][b];
      if (lo >= hi) continue;
      const int i = FirstSplit(k, a, b, lo, hi);
      if (i == kUnknownSplit) return false;
      if (i >= 0) {
        result = {op.Kind, positions_[k][depth_[a] - minDepth_][i]};
        return true;
      }
    }

    const int open = nextOpen_[a];
    if (open < b) {
      std::string_view name = Piece(a, open);
      if (functions1_.find(name) != functions1_.end()) {
        if (!Known(open, b, part)) return false;
        if (part.Kind == fBracket) {
          result = {fCall1, open};
          return true;
        }
      }
      if (functions2_.find(name) != functions2_.end() && s_[b - 1] == ')' && open < b - 1 && balanced) {
        const int innerA = open + 1;
        const int innerB = b - 1;
        for (int c : TopLevel(kCommaList, depth_[innerA], innerA, innerB)) {
          if (c == innerA || c == innerB - 1) break;  // first or last character
          if (!Known(innerA, c, part)) return false;
          if (part.Kind == fInvalid) continue;
          if (!Known(c + 1, innerB, part)) return false;
          if (part.Kind != fInvalid) {
            result = {fCall2, c};
            return true;
          }
        }
      }
    }

    if (s_[a] == '(' && s_[b - 1] == ')' && b - a >= 2) {
      if (!Known(a + 1, b - 1, part)) return false;
      if (part.Kind != fInvalid) {
        result = {fBracket, 0};
        return true;
      }
    }
    result = {};
    return true;
  }

  static constexpr int kNoSplit = -1;
  static constexpr int kUnknownSplit = -2;

  // The first occurrence of operator k, by its index in the list of a's depth within
  // [lo, hi), whose left part may stand left of the operator and whose right part right
  // of it; kNoSplit when none, kUnknownSplit when a part still has to be classified.
  // Whether an occurrence's left part fits depends only on the piece's start, whether its
  // right part fits only on its end: both are kept as rows of bits, with a summary bit
  // per word, so a piece costs a few word operations however many occurrences it spans,
  // and each part is classified at most once per row.
  int FirstSplit(std::size_t k, int a, int b, int lo, int hi) {
    lo = FirstRightMayFit(k, a, b, lo, hi);
    if (lo >= hi) return kNoSplit;
    const TOperator& op = kOperators[k];
    const int len = static_cast<int>(op.Token.size());
    const std::vector<int>& list = positions_[k][depth_[a] - minDepth_];
    // A piece that starts at a splits at no occurrence before first_[k][a], one that ends
    // at b at none from last_[k][b] on: a row holds the words its pieces can reach.
    const int leftBase = first_[k][a] >> 6;
    TSplitRow left = lefts_[k].Row(a, leftBase, lefts_[k].Words - leftBase);
    TSplitRow right = rights_[k].Row(b, 0, (last_[k][b] + 63) >> 6);
    const int firstWord = lo >> 6;
    const int lastWord = (hi - 1) >> 6;
    std::uint64_t words = ~(*left.Shut | *right.Shut);
    words &= ~std::uint64_t{0} << firstWord;
    if (lastWord < 63) words &= (std::uint64_t{2} << lastWord) - 1;
    while (words != 0) {
      const int w = std::countr_zero(words);
      words &= words - 1;
      std::uint64_t m = ~(left.ClosedWord(w) | right.ClosedWord(w));
      if (w == firstWord) m &= ~std::uint64_t{0} << (lo & 63);
      if (w == lastWord && (hi & 63) != 0) m &= (std::uint64_t{1} << (hi & 63)) - 1;
      for (; m != 0; m &= m - 1) {
        const int i = (w << 6) + std::countr_zero(m);
        TPieceForm part;
        // Both parts are first judged by sight, so that no part is classified while the
        // other one plainly cannot fit.
        if (!right.Tried(i) && !MayTake(list[i] + len, b, op.Right)) {
          right.Settle(i, false);
          continue;
        }
        if (!left.Tried(i) && !MayTake(a, list[i], op.Left)) {
          left.Settle(i, false);
          continue;
        }
        if (!right.Tried(i)) {
          if (!Known(list[i] + len, b, part)) return kUnknownSplit;
          right.Settle(i, Bit(part.Kind) & op.Right);
          if (!right.Fits(i)) continue;
        }
        if (!left.Tried(i)) {
          if (!Known(a, list[i], part)) return kUnknownSplit;
          left.Settle(i, Bit(part.Kind) & op.Left);
          if (!left.Fits(i)) continue;
        }
        return i;
      }
    }
    return kNoSplit;
  }


  // Occurrences of token list k in [from, to) at depth d: for a piece starting at depth
  // d, those that leave the part before them balanced.
  struct TRange {
    const std::pair<int, int>* First;
    const std::pair<int, int>* Last;
    struct Iter {
      const std::pair<int, int>* P;
      int operator*() const { return P->second; }
      Iter& operator++() {
        ++P;
        return *this;
      }
      bool operator!=(const Iter& o) const { return P != o.P; }
    };
    Iter begin() const { return {First}; }
    Iter end() const { return {Last}; }
  };
  TRange TopLevel(std::size_t k, int d, int from, int to) const {
    const auto& list = occurrences_[k];
    auto first = std::lower_bound(list.begin(), list.end(), std::make_pair(d, from));
    auto last = std::lower_bound(first, list.end(), std::make_pair(d, to));
    return {list.data() + (first - list.begin()), list.data() + (last - list.begin())};
  }

  // Replays the search of the root piece, which failed, for the two parts of the last
  // split it tried; every occurrence was tried since none of them fitted.
  [[noreturn]] void ThrowSyntaxError(int a, int b) {
    bool split = false;
    int leftA = 0, leftB = 0, rightA = 0, rightB = 0;
    auto note = [&](int la, int lb, int ra, int rb) {
      split = true;
      leftA = la, leftB = lb, rightA = ra, rightB = rb;
    };
    std::string_view text = Piece(a, b);
    for (const TOperator& op : kOperators) {
      const int len = static_cast<int>(op.Token.size());
      for (std::size_t q = text.find(op.Token); q != std::string_view::npos; q = text.find(op.Token, q + 1)) {
        const int p = a + static_cast<int>(q);
        if (len == 1 && (p == a || p == b - 1)) break;
        if (p == a) continue;
        note(a, p, p + len, b);
      }
    }
    const int open = nextOpen_[a];
    if (open < b && functions2_.find(Piece(a, open)) != functions2_.end() && s_[b - 1] == ')' && open < b - 1) {
      const int innerA = open + 1;
      const int innerB = b - 1;
      for (int c = innerA; c < innerB; ++c) {
        if (s_[c] != ',') continue;
        if (c == innerA || c == innerB - 1) break;
        note(innerA, c, c + 1, innerB);
      }
    }
    if (split) throw ESyntaxError(std::string(Piece(leftA, leftB)), std::string(Piece(rightA, rightB)));
    throw ESyntaxError(std::string(text));
  }

  // Visits the term s_[a, b) at `level` depth first and puts its cell into `target`.
  void Visit(int a, int b, int level, TOperandRef& target) {
    StripBrackets(a, b);
    const TPieceForm form = Classify(a, b);
    switch (form.Kind) {
      case fVariable:
        target = {TOperandRef::Variable, VariableCell(a, b), 0};
        return;
      case fNumber: {
        TMDFloat value = 0;
        ReadNumber(Piece(a, b), fixedNumberFormat_, value);
        target = {TOperandRef::Constant, nullptr, static_cast<std::uint32_t>(constants_.size())};
        constants_.push_back(value);
        return;
      }
      case fInvalid:
      case fBracket:
        throw EParserInternalError();
      default:
        break;
    }

    const int childLevel = level + 1;
    if (childLevel > kMaxLevel) throw ETooManyNestings();
    const int position = counters_[childLevel] + 1;
    if (position > kMaxPosition) throw EExpressionTooComplex();

    TPendingOperation op;
    op.Level = childLevel;
    op.Slot = position;
    op.Result = results_++;
    int firstA = a, firstB = b, secondA = 0, secondB = 0;
    bool twoOperands = true;
    switch (form.Kind) {
      case fNegation:
        op.Kind = kOpNegation;
        firstA = a + 1;
        twoOperands = false;
        break;
      case fSum:
      case fDifference:
      case fProduct:
      case fDiv:
      case fMod:
      case fQuotient: {
        static constexpr std::uint8_t kinds[] = {kOpSum, kOpDifference, kOpProduct, kOpDiv, kOpMod, kOpQuotient};
        op.Kind = kinds[form.Kind - fSum];
        firstB = form.Split;
        secondA = form.Split + static_cast<int>(OperatorOf(form.Kind).Token.size());
        secondB = b;
        break;
      }
      case fPower: {
        firstB = form.Split;
        secondA = form.Split + 1;
        secondB = b;
        op.Kind = kOpRealPower;
        TMDFloat n = 0;
        if (FormOf(secondA, secondB) == fNumber && ReadNumber(Piece(secondA, secondB), fixedNumberFormat_, n) &&
            n == std::trunc(n) && n >= -2147483648.0L && n <= 2147483647.0L) {
          op.Kind = n == 2 ? kOpSquare : n == 3 ? kOpCube : n == 4 ? kOpFourthPower : kOpIntPower;
          // Squares, cubes and fourth powers take the literal as their kind, not as a cell.
          if (op.Kind != kOpIntPower) twoOperands = false;
        }
        break;
      }
      case fCall1:
        op.Kind = kOpFunction1;
        op.Routine = functions1_.find(Piece(a, form.Split))->second;
        firstA = form.Split + 1;
        firstB = b - 1;
        twoOperands = false;
        break;
      case fCall2: {
        const int open = nextOpen_[a];
        op.Kind = kOpFunction2;
        op.Routine = functions2_.find(Piece(a, open))->second;
        firstA = open + 1;
        firstB = form.Split;
        secondA = form.Split + 1;
        secondB = b - 1;
        break;
      }
      default:
        throw EParserInternalError();
    }
    if (op.Routine == nullptr) op.Routine = KindRoutine(op.Kind);

    const std::size_t index = pending_.size();
    pending_.push_back(op);
    target = {TOperandRef::Result, nullptr, op.Result};

    if (!twoOperands) {
      ++counters_[childLevel];
      TOperandRef arg;
      Visit(firstA, firstB, childLevel, arg);
      pending_[index].Arg1 = arg;
      return;
    }
    TOperandRef arg1;
    Visit(firstA, firstB, childLevel, arg1);
    pending_[index].Arg1 = arg1;
    TOperandRef arg2;
    Visit(secondA, secondB, childLevel, arg2);
    pending_[index].Arg2 = arg2;
    ++counters_[childLevel];
  }

  // Links the operations from the deepest level up to level 1, each level in the order
  // its slots were filled, so every operand is computed before it is used.
  TBuiltList Link() {
    std::stable_sort(pending_.begin(), pending_.end(), [](const TPendingOperation& x, const TPendingOperation& y) {
      return x.Level != y.Level ? x.Level > y.Level : x.Slot < y.Slot;
    });
    TBuiltList list;
    const std::size_t constantCount = constants_.size();
    list.Cells = std::make_unique<TMDFloat[]>(constantCount + results_);
    list.CellCount = constantCount + results_;
    std::copy(constants_.begin(), constants_.end(), list.Cells.get());
    for (std::size_t i = constantCount; i < constantCount + results_; ++i) list.Cells[i] = 0;
    auto cell = [&](const TOperandRef& ref) -> TMDFloat* {
      switch (ref.Kind) {
        case TOperandRef::Variable: return ref.Cell;
        case TOperandRef::Constant: return &list.Cells[ref.Index];
        case TOperandRef::Result: return &list.Cells[constantCount + ref.Index];
        default: return nullptr;
      }
    };
    list.Operations.resize(pending_.size());
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      const TPendingOperation& p = pending_[i];
      TParserOperation& op = list.Operations[i];
      op.Arg1 = cell(p.Arg1);
      op.Arg2 = cell(p.Arg2);
      op.Res = &list.Cells[constantCount + p.Result];
      op.Routine = p.Routine;
      op.Kind = p.Kind;
      op.Next = i + 1 < pending_.size() ? &list.Operations[i + 1] : nullptr;
    }
    return list;
  }

  // First of the members: the tables below live in it.
  TScratchLease scratch_;
  TFormMemo memo_{(*scratch_).Memo};
  const std::string s_;
  const int n_;
  const TVariableTable& variables_;
  const TFunctionTable& functions1_;
  const TFunctionTable& functions2_;
  const bool fixedNumberFormat_;
  std::vector<int> depth_;     // "(" minus ")" before each position
  std::vector<int> nextOpen_;  // the first "(" at or after each position
  std::array<std::vector<std::pair<int, int>>, kCommaList + 1> occurrences_;  // (depth, position)
  int minDepth_ = 0;
  // Per operator and depth, the positions of its occurrences in order.
  std::array<std::vector<std::vector<int>>, kOperators.size()> positions_;
  // Per operator, by piece start and by piece end, which occurrences (indexes into the
  // list of the piece's depth) have a part that does not fit: Closed has a bit for every
  // occurrence found not to fit, Known for every one tried, and Shut one bit per word of
  // Closed that is all ones. All start at zero. The lists hold at most 2,048 occurrences,
  // 32 words, so one word of Shut covers a row. A row holds the words from Base on.
  struct TSplitRow {
    std::uint64_t* Closed;
    std::uint64_t* Known;
    std::uint64_t* Shut;
    int Base;
    std::uint64_t ClosedWord(int w) const { return Closed[w - Base]; }
    bool Tried(int i) const { return (Known[(i >> 6) - Base] >> (i & 63)) & 1; }
    bool Fits(int i) const { return !((Closed[(i >> 6) - Base] >> (i & 63)) & 1); }
    void Settle(int i, bool fits) {
      Known[(i >> 6) - Base] |= std::uint64_t{1} << (i & 63);
      if (fits) return;
      std::uint64_t& closed = Closed[(i >> 6) - Base];
      closed |= std::uint64_t{1} << (i & 63);
      if (closed == ~std::uint64_t{0}) *Shut |= std::uint64_t{1} << (i >> 6);
    }
  };
  // The rows of one operator by piece start or by piece end, cut from the scratch's bits:
  // per row Closed, then Known, then Shut. A row is made when a split search first starts
  // or ends there, so a text pays for the rows its pieces reach, not for every position.
  struct TSplitRows {
    TBitChunks* Pool = nullptr;
    int Words = 0;                // of Closed or Known over the longest list
    std::uint32_t* At = nullptr;  // per position, its row's handle + 1, 0 until made
    void Reset(TBitChunks* pool, std::uint32_t* at) {
      Pool = pool;
      At = at;
    }
    // A row always has the same base and length.
    TSplitRow Row(int i, int base, int words) {
      std::uint32_t& at = At[i];
      if (at == 0) at = Pool->Take(2 * static_cast<std::uint32_t>(words) + 1) + 1;
      std::uint64_t* bits = Pool->At(at - 1);
      return {bits, bits + words, bits + 2 * words, base};
    }
  };
  static_assert(kMaxExpressionLength <= 64 * 64, "one word of Shut covers a row");
  static_assert(2 * 32 + 1 <= TBitChunks::kChunkWords, "a row fits a chunk");
  std::array<std::vector<int>, kOperators.size()> first_;  // by piece start
  std::array<std::vector<int>, kOperators.size()> last_;   // by piece end (one past)
  std::array<TSplitRows, kOperators.size()> lefts_;
  std::array<TSplitRows, kOperators.size()> rights_;
  std::vector<std::size_t> activeOperators_;  // those that occur in the text
  std::vector<std::pair<int, int>> work_;  // pieces waiting to be classified, innermost last
  std::pair<int, int> needed_;
  std::array<bool, 256> canBegin_{};
  std::array<bool, 256> canEnd_{};
  std::array<bool, 256> numberBegin_{};
  std::size_t longestVariable_ = 0;
  // Bare signs at the depth of each position: the index of the first after it and the
  // count before it in that depth's list; empty when no sign is bare.
  std::vector<int> bareFirst_;
  std::vector<int> bareLast_;
  std::vector<std::vector<int>> bareSigns_;  // per depth, the positions of its bare signs
  std::array<std::int8_t, kOperators.size()> selfExcluding_ = [] {
    std::array<std::int8_t, kOperators.size()> unknown{};
    unknown.fill(-1);
    return unknown;
  }();

  std::vector<TPendingOperation> pending_;
  std::vector<TMDFloat> constants_;
  std::uint32_t results_ = 0;
  std::array<int, kMaxLevel + 1> counters_{};
};

}  // namespace

bool ReadNumber(std::string_view text, bool fixedNumberFormat, TMDFloat& value) {
  if (text == "PI") {
    value = kPi;
    return true;
  }
  if (text == "-PI") {
    value = -kPi;
    return true;
  }
  return fixedNumberFormat ? ReadFixedNumber(text, value) : ReadLocaleNumber(text, value);
}

TBuiltList ParseAndBuild(std::string_view text, const TVariableTable& variables, const TFunctionTable& functions1,
                         const TFunctionTable& functions2, bool fixedNumberFormat) {
  // Upper case changes letters only (and a blank is never the first byte of a double-byte
  // character), so the text is trimmed and checked as it stands and copied only when it is
  // within the limit. A text past the limit is told so first: its blanks or brackets may be
  // wrong too, but mending them would not make it a formula.
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  const std::string_view trimmed = first == std::string_view::npos ? std::string_view() : text.substr(first, last - first + 1);
  if (trimmed.size() > kMaxExpressionLength) throw EExpressionTooLong();
  if (trimmed.find(' ') != std::string_view::npos) throw EExpressionHasBlanks();
  if (std::count(trimmed.begin(), trimmed.end(), '(') != std::count(trimmed.begin(), trimmed.end(), ')'))
    throw EMissMatchingBracket();
  TBuilder builder(UpperCase(trimmed), variables, functions1, functions2, fixedNumberFormat);
  return builder.Build();
}

}  // namespace qerno::charts
