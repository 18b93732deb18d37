/*
 * Finds instruments for a typed key and lists them as lines of code and name, ranked by how early
 * the key occurs. SearchCodes feeds the fixed entries, if wanted, and then the code table to one
 * SearchState, which looks for the key in the code and in the initials that PinyinInitials derives
 * from the name. Matching runs on upper-case GBK bytes, while the typed text comes in and the
 * lines go out as UTF-8.
 */
#include "quotechannel/store/code_search.h"

#include <algorithm>

#include "platform/text_codec.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::channel {

std::array<TCode, kWizardEntryCount> WizardEntries;

namespace {

const unsigned char kTable[] = {
#include "pinyin_initials.inc"
};
static_assert(sizeof(kTable) == kPinyinTableSize);

constexpr int kCodeSlotsSearched = kMaxCodeIndex;  // slot 10000 is not searched
constexpr int kLastMatchPosition = 10;
constexpr size_t kCodeColumn = 8;

bool InTableRange(uint8_t byte) { return byte >= 0xA1 && byte <= 0xFE; }

std::string AsciiUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Upper case of the ASCII letters of GBK text; the second byte of a double-byte character
// (which may fall among the ASCII letters) is left alone.
std::string GbkAsciiUpper(std::string_view gbk) {
  std::string out(gbk);
  for (size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<uint8_t>(out[i]);
    if (byte >= 0x81 && byte <= 0xFE) {
      ++i;
    } else if (byte >= 'a' && byte <= 'z') {
      out[i] = static_cast<char>(byte - 'a' + 'A');
    }
  }
  return out;
}

// 1-based position of needle in haystack, 0 when absent or when needle is empty.
size_t Pos(std::string_view needle, std::string_view haystack) {
  if (needle.empty()) return 0;
  const size_t at = haystack.find(needle);
  return at == std::string_view::npos ? 0 : at + 1;
}

// Cuts or blank-fills to six bytes, so longer texts are compared by their first six only.
std::string PadTo6(std::string_view text) {
  std::string out(text.substr(0, 6));
  out.resize(6, ' ');
  return out;
}

class SearchState {
 public:
  SearchState(std::string_view typed, std::vector<std::string>* list, int limit)
      : key_(GbkAsciiUpper(platform::Utf8ToGbk(typed))), list_(*list), limit_(limit) {
    keyBlank_ = TrimText(key_).empty();
  }

  // Full means more than limit_ lines: a limit of 10 admits 11, 0 admits one, a negative one none.
  // Nothing is added after that, even if a later entry would rank higher.
  bool Full() const {
    return limit_ < 0 || list_.size() > static_cast<size_t>(limit_);
  }

  // code and name are GBK.
  void Consider(std::string_view code, std::string_view name) {
    if (Full() || TrimText(code).empty()) return;
    size_t position = 0;
    // The typed key is in upper case; exchanges write codes in either case ("cu2701",
    // "IF2701"), and a code matches whatever its case.
    const std::string upperCode = GbkAsciiUpper(code);
    // A blank key skips the matching and takes entries at position 0, in the order they are
    // scanned.
    if (!keyBlank_) {
      const size_t inCode = Pos(key_, upperCode);
      const size_t inInitials = Pos(key_, PinyinInitials(name));
      // The earlier hit counts, and the code wins a tie: key 27 in IF2701 gives position 3 unless
      // the initials have it at 1 or 2.
      if (inCode > 0 && (inInitials == 0 || inCode <= inInitials)) {
        position = inCode;
      } else {
        position = inInitials;
      }
      if (position < 1 || position > kLastMatchPosition) return;
    }
    // Built from code and not upperCode, to show the exchange's own case; cu2701 gets two blanks
    // to fill the column.
    std::string codeColumn(platform::CutGbk(code, kCodeColumn));
    codeColumn.resize(kCodeColumn, ' ');
    std::string line = platform::GbkToUtf8(codeColumn + std::string(name));

    const bool exact = PadTo6(key_) == PadTo6(upperCode) && !TrimText(name).empty();
    // insertAt_[p] counts the lines whose position is at most p, so equal positions keep scan
    // order: hits at 3, 1 and 3 are inserted at indices 0, 0 and 2. An exact code goes to the very
    // front, ahead of earlier exact ones.
    const size_t at = exact ? 0 : std::min(insertAt_[position], list_.size());
    list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    for (size_t p = position; p < insertAt_.size(); ++p) ++insertAt_[p];
  }

 private:
  std::string key_;
  bool keyBlank_ = false;
  std::vector<std::string>& list_;
  int limit_;
  // Where the next match at each position 0..10 goes.
  std::array<size_t, kLastMatchPosition + 1> insertAt_{};
};

}  // namespace

std::span<const uint8_t> PinyinInitialTable() { return {kTable, sizeof kTable}; }

std::string PinyinInitials(std::string_view gbk) { return PinyinInitials(gbk, PinyinInitialTable()); }

std::string PinyinInitials(std::string_view gbk, std::span<const uint8_t> table) {
  const bool haveTable = table.size() >= kPinyinTableSize;
  std::string out;
  out.reserve(gbk.size());
  size_t i = 0;
  while (i < gbk.size()) {
    const auto lead = static_cast<uint8_t>(gbk[i]);
    if (i + 1 < gbk.size() && InTableRange(lead) && InTableRange(static_cast<uint8_t>(gbk[i + 1]))) {
      const auto trail = static_cast<uint8_t>(gbk[i + 1]);
      // The table has 94 entries per lead byte: the bytes B0 A1 give 15 * 94 + 0 = 1410.
      const size_t entry = size_t{lead - 0xA1u} * 94 + (trail - 0xA1u);
      // With too short a table a zero byte still stands for the character, so the positions of
      // later ones do not shift.
      out.push_back(static_cast<char>(haveTable ? table[entry] : 0));
      i += 2;
      continue;
    }
    if (lead != ' ') out.push_back(static_cast<char>(lead));
    ++i;
  }
  return AsciiUpper(std::move(out));
}

void SearchCodes(std::string_view typed, std::vector<std::string>* list, bool includeFixed,
                 int limit) {
  if (list == nullptr) return;
  // SearchState starts its insertion counts at zero, which fits only an empty list.
  list->clear();
  SearchState search(typed, list, limit);
  if (includeFixed) {
    for (const TCode& entry : WizardEntries) {
      search.Consider(platform::Utf8ToGbk(entry.Code), platform::Utf8ToGbk(entry.Name));
    }
  }
  for (int slot = 0; slot < kCodeSlotsSearched && !search.Full(); ++slot) {
    const TCodeEntry& entry = CodeTable[slot];
    // These fields hold GBK already, so they skip the conversion the wizard entries need.
    search.Consider(platform::FixedField(entry.Code, sizeof entry.Code),
                    platform::FixedField(entry.Name, sizeof entry.Name));
  }
}

}  // namespace qerno::channel
