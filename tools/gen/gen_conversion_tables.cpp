// Writes resources/big5_to_gbk.inc and resources/gbk_to_big5.inc, the two
// simplified/traditional conversion tables of src/charconv.
//
// Every Big5 code A140..A3BF, A440..C67E and C940..F9DC gets one row. Its value is
// found by one rule: read the code through code page 950, apply ICU's
// Traditional-Simplified transform (Hant-Hans) to that one character, and take the
// code page 936 (GBK) code of the result, or of the key's own character when the
// result is not a GBK character. Big5 symbols that GBK lacks take the counterpart of
// conversion_data.h. Then the rows of conversion_data.h that differ from the rule are
// applied: characters kept as themselves, variants merged into another character, the
// seven ETEN hanzi F9D6..F9DC as "??". Each such row must still differ from what the
// rule gives, so a change of the transform data shows up as a failure here instead of
// a silent change of the tables.
//
// The GBK table is the Big5 table with key and value exchanged, sorted by GBK code;
// within one GBK code the preferred Big5 code comes first and the rest ascend.
//
// The generator then counts the tables (rows, runs, areas, shared values, mirrors) and
// fails, writing nothing, when one count differs from kTableCounts or kLateRowCounts.
//
// Usage: gen_conversion_tables <output folder>, or --icu-version to print the ICU release it uses
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "conversion_data.h"
#include "icu_codepage.h"

namespace {

using qerno::gen::CodePage;
using qerno::gen::CodeRow;
using qerno::gen::Fail;
using qerno::gen::Transform;
namespace data = qerno::gen;

struct Row {
  uint32_t big5;
  uint32_t gbk;
};

std::string Hex(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", code);
  return text;
}

bool IsTrail(unsigned t) { return (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE); }

// The Big5 repertoire: symbols, frequent hanzi, less frequent hanzi and the ETEN seven.
std::vector<uint32_t> Big5Keys() {
  std::vector<uint32_t> keys;
  for (unsigned lead = 0xA1; lead <= 0xF9; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const uint32_t code = lead << 8 | trail;
      if (!IsTrail(trail)) continue;
      const bool symbol = code >= 0xA140 && code <= 0xA3BF;
      const bool frequent = code >= 0xA440 && code <= 0xC67E;
      const bool lessFrequent = code >= 0xC940 && code <= data::kLastEtenHanzi;
      if (symbol || frequent || lessFrequent) keys.push_back(code);
    }
  }
  return keys;
}

bool IsLateRow(uint32_t big5) { return big5 >= 0xB156; }
bool IsGb2312Hanzi(uint32_t gbk) {
  const unsigned lead = gbk >> 8, trail = gbk & 0xFF;
  return lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1 && !(lead == 0xD7 && trail > 0xF9);
}

class Generator {
 public:
  Generator() : big5_("windows-950-2000"), gbk_("windows-936-2000"), toSimplified_("Hant-Hans") {}

  void Build() {
    const std::map<uint32_t, uint32_t> counterparts = ToMap(data::kSymbolCounterparts);
    for (const uint32_t key : Big5Keys()) {
      const auto c = big5_.Decode(key, /*roundTripOnly=*/false);
      if (!c) Fail("code page 950 does not read " + Hex(key));
      uint32_t value = 0;
      const std::u32string simplified = toSimplified_.Apply(*c);
      if (simplified.size() == 1) value = gbk_.Encode(simplified[0]).value_or(0);
      if (value == 0) value = gbk_.Encode(*c).value_or(0);
      if (const auto it = counterparts.find(key); it != counterparts.end()) {
        if (key >= 0xA440) Fail("counterpart for a hanzi " + Hex(key));
        value = it->second;
      }
      if (value == 0) Fail("no GBK code for Big5 " + Hex(key));
      rule_[key] = value;
    }
    table_ = rule_;

    // Listed rows: each must differ from the rule, and keep-as-themselves rows must
    // hold the key's own character.
    for (const CodeRow& row : data::kKeptAsThemselves) {
      if (gbk_.Encode(*big5_.Decode(row.key, false)) != row.value) Fail("kept row is not its own character: " + Hex(row.key));
      Override(row, "kept");
    }
    for (const CodeRow& row : data::kMergedIntoAnother) Override(row, "merged");
    for (const CodeRow& row : data::kEarlyVariantMerges) Override(row, "early merge");
    for (uint32_t key = data::kFirstEtenHanzi; key <= data::kLastEtenHanzi; ++key) {
      Override({key, data::kQuestionMarks}, "ETEN");
    }
    for (const CodeRow& row : data::kRequiredValues) {
      if (!table_.count(row.key) || table_.at(row.key) != row.value) {
        Fail("Big5 " + Hex(row.key) + " gives " + Hex(table_.count(row.key) ? table_.at(row.key) : 0) +
             ", not " + Hex(row.value));
      }
    }
    BuildGbkTable();
  }

  void Check() const {
    std::vector<std::string> differences;
    auto expect = [&](const char* what, int have, int want) {
      if (have != want) differences.push_back(std::string(what) + ": " + std::to_string(have) + ", not " + std::to_string(want));
    };
    std::map<uint32_t, std::vector<uint32_t>> runs;  // GBK code -> Big5 codes in table order
    for (const Row& row : gbkTable_) runs[row.gbk].push_back(row.big5);

    const data::TableCounts& all = data::kTableCounts;
    expect("rows", static_cast<int>(table_.size()), all.rows);
    expect("distinct GBK codes", static_cast<int>(runs.size()), all.distinctGbk);
    std::map<size_t, int> sizes;
    int outOfOrder = 0;
    for (const auto& [gbk, run] : runs) {
      if (run.size() > 1) ++sizes[run.size()];
      if (!std::is_sorted(run.begin(), run.end())) ++outOfOrder;
    }
    expect("runs of 2", sizes[2], all.runsOf2);
    expect("runs of 3", sizes[3], all.runsOf3);
    expect("runs of 4", sizes[4], all.runsOf4);
    expect("runs of 7", sizes[7], all.runsOf7);
    int otherSizes = 0;
    for (const auto& [size, count] : sizes) {
      if (size != 2 && size != 3 && size != 4 && size != 7) otherSizes += count;
    }
    expect("runs of other sizes", otherSizes, 0);
    expect("runs out of Big5 order", outOfOrder, all.runsOutOfOrder);
    int toOther = 0;
    for (const auto& [big5, gbk] : table_) {
      if (big5 >= 0xA440 && big5 <= 0xF9D5 && !SameCharacter(big5, gbk)) ++toOther;
    }
    expect("Big5 hanzi giving another character", toOther, all.big5HanziToOtherCharacter);
    int withoutRow = 0;
    for (unsigned lead = 0xB0; lead <= 0xF7; ++lead) {
      for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
        if (IsGb2312Hanzi(lead << 8 | trail) && !runs.count(lead << 8 | trail)) ++withoutRow;
      }
    }
    expect("GB2312 hanzi without a row", withoutRow, all.gb2312HanziWithoutRow);

    const data::LateRowCounts& late = data::kLateRowCounts;
    int rows = 0, ruleRows = 0, level1 = 0, level2 = 0, gbk3 = 0, gbk4 = 0, questionMarks = 0;
    int same = 0, otherInGb2312 = 0, otherOutside = 0, sharedRows = 0, mirrorFirst = 0;
    std::set<uint32_t> values;
    std::map<size_t, int> sharedCodes;
    for (const auto& [big5, gbk] : table_) {
      if (!IsLateRow(big5)) continue;
      ++rows;
      if (gbk == rule_.at(big5)) ++ruleRows;
      values.insert(gbk);
      const unsigned lead = gbk >> 8, trail = gbk & 0xFF;
      if (gbk == data::kQuestionMarks) ++questionMarks;
      else if (lead >= 0xB0 && lead <= 0xD7 && trail >= 0xA1) ++level1;
      else if (lead >= 0xD8 && lead <= 0xF7 && trail >= 0xA1) ++level2;
      else if (lead >= 0x81 && lead <= 0xA0) ++gbk3;
      else if (lead >= 0xAA && trail <= 0xA0) ++gbk4;
      const std::vector<uint32_t>& run = runs.at(gbk);
      if (gbk != data::kQuestionMarks) {
        if (SameCharacter(big5, gbk)) ++same;
        else if (IsGb2312Hanzi(gbk)) ++otherInGb2312;
        else ++otherOutside;
        if (run.size() > 1) ++sharedRows;
      }
      if (run.front() == big5) ++mirrorFirst;
    }
    for (const uint32_t gbk : values) {
      if (gbk != data::kQuestionMarks && runs.at(gbk).size() > 1) ++sharedCodes[runs.at(gbk).size()];
    }
    expect("late rows", rows, late.rows);
    expect("late rows by the rule", ruleRows, late.ruleRows);
    expect("late values in GB2312 level 1", level1, late.level1);
    expect("late values in GB2312 level 2", level2, late.level2);
    expect("late values in GBK/3", gbk3, late.gbk3);
    expect("late values in GBK/4", gbk4, late.gbk4);
    expect("late values ??", questionMarks, late.questionMarks);
    expect("late rows giving the same character", same, late.sameCharacter);
    expect("late rows giving another GB2312 character", otherInGb2312, late.otherInGb2312);
    expect("late rows giving another character outside GB2312", otherOutside, late.otherOutsideGb2312);
    expect("late distinct values", static_cast<int>(values.size()), late.distinctValues);
    expect("late rows sharing their value", sharedRows, late.sharedRows);
    expect("shared GBK codes of 2", sharedCodes[2], late.sharedCodesOf2);
    expect("shared GBK codes of 3", sharedCodes[3], late.sharedCodesOf3);
    expect("shared GBK codes of 4", sharedCodes[4], late.sharedCodesOf4);
    expect("late rows first under their GBK code", mirrorFirst, late.mirrorFirst);
    expect("late rows not first under their GBK code", rows - mirrorFirst, late.mirrorNotFirst);

    if (!differences.empty()) {
      for (const std::string& d : differences) std::fprintf(stderr, "  %s\n", d.c_str());
      Fail("the tables do not show the expected counts");
    }
  }

  void Write(const std::string& folder) const {
    std::vector<Row> big5Table;
    for (const auto& [big5, gbk] : table_) big5Table.push_back({big5, gbk});
    WriteTable(folder + "/big5_to_gbk.inc", big5Table, true,
               "Big5 code -> GBK code, keys ascending, one row per Big5 code");
    WriteTable(folder + "/gbk_to_big5.inc", gbkTable_, false,
               "GBK code -> Big5 code, keys non-decreasing, preferred traditional form first");
  }

 private:
  template <size_t N>
  static std::map<uint32_t, uint32_t> ToMap(const CodeRow (&rows)[N]) {
    std::map<uint32_t, uint32_t> map;
    for (const CodeRow& row : rows) {
      if (!map.emplace(row.key, row.value).second) Fail("listed twice: " + Hex(row.key));
    }
    return map;
  }

  void Override(const CodeRow& row, const char* what) {
    const auto it = table_.find(row.key);
    if (it == table_.end()) Fail(std::string(what) + " row for a code outside the repertoire: " + Hex(row.key));
    if (rule_.at(row.key) == row.value) Fail(std::string(what) + " row that the rule already gives: " + Hex(row.key));
    if (overridden_.count(row.key)) Fail(std::string(what) + " row listed twice: " + Hex(row.key));
    if (row.value != data::kQuestionMarks && !gbk_.Decode(row.value)) Fail("not a GBK character: " + Hex(row.value));
    overridden_.insert(row.key);
    it->second = row.value;
  }

  bool SameCharacter(uint32_t big5, uint32_t gbk) const {
    const auto a = big5_.Decode(big5, false);
    const auto b = gbk_.Decode(gbk);
    return a && b && *a == *b;
  }

  void BuildGbkTable() {
    std::map<uint32_t, std::vector<uint32_t>> runs;
    for (const auto& [big5, gbk] : table_) runs[gbk].push_back(big5);  // ascending Big5
    std::map<uint32_t, uint32_t> first = ToMap(data::kPreferredFirst);
    // A run that holds a Big5 symbol starts with the Big5 code of the GBK code's own
    // character, so that the text comes back as it was written.
    for (const auto& [gbk, run] : runs) {
      if (run.size() < 2 || run.front() >= 0xA440 || first.count(gbk)) continue;
      const auto c = gbk_.Decode(gbk);
      const auto own = c ? big5_.Encode(*c) : std::nullopt;
      if (own && *own != run.front() && std::find(run.begin(), run.end(), *own) != run.end()) first[gbk] = *own;
    }
    for (auto& [gbk, run] : runs) {
      if (const auto it = first.find(gbk); it != first.end()) {
        const auto pos = std::find(run.begin(), run.end(), it->second);
        if (pos == run.end() || pos == run.begin()) Fail("preferred form " + Hex(it->second) + " is not a later row of " + Hex(gbk));
        std::rotate(run.begin(), pos, pos + 1);
      }
      for (const uint32_t big5 : run) gbkTable_.push_back({big5, gbk});
    }
    for (const auto& [gbk, big5] : first) {
      if (!runs.count(gbk)) Fail("preferred form for a GBK code without rows: " + Hex(gbk));
    }
  }

  void WriteTable(const std::string& path, const std::vector<Row>& rows, bool big5Key, const char* what) const {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) Fail("cannot write " + path);
    std::fprintf(out,
                 "// %s: %zu rows, from tools/gen/gen_conversion_tables.cpp\n"
                 "// (%s). Generated; do not edit.\n",
                 what, rows.size(), qerno::gen::IcuVersionText().c_str());
    for (size_t i = 0; i < rows.size(); ++i) {
      const uint32_t key = big5Key ? rows[i].big5 : rows[i].gbk;
      const uint32_t value = big5Key ? rows[i].gbk : rows[i].big5;
      std::fprintf(out, "{0x%04X, 0x%04X},%s", key, value, (i % 6 == 5 || i + 1 == rows.size()) ? "\n" : " ");
    }
    if (std::fclose(out) != 0) Fail("cannot write " + path);
  }

  CodePage big5_;
  CodePage gbk_;
  Transform toSimplified_;
  std::map<uint32_t, uint32_t> rule_;   // Big5 -> GBK by the rule alone
  std::map<uint32_t, uint32_t> table_;  // Big5 -> GBK, final
  std::set<uint32_t> overridden_;
  std::vector<Row> gbkTable_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) Fail("usage: gen_conversion_tables <output folder> | --icu-version");
  if (std::string(argv[1]) == "--icu-version") {
    std::printf("%s\n", qerno::gen::IcuVersionText().c_str());
    return 0;
  }
  Generator generator;
  generator.Build();
  generator.Check();
  generator.Write(argv[1]);
  return 0;
}
