// The two conversion tables as data: their shape, the counts they must show, and the
// rows and values they must hold whatever the transform data of the generator says.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include <iconv.h>

#include <gtest/gtest.h>

#include "charconv/code_tables.h"

namespace {

using qerno::charconv::Big5ToGBKTable;
using qerno::charconv::CodePairCount;
using qerno::charconv::GBKToBig5Table;

struct CodeCase {
  int32_t key;
  int32_t value;
};

// Reads one double-byte code through glibc's converters, to tell whether a row keeps
// its character.
class CodeReader {
 public:
  explicit CodeReader(const char* charset) : cd_(iconv_open("UTF-32LE", charset)) {}
  ~CodeReader() {
    if (cd_ != kNone) iconv_close(cd_);
  }
  CodeReader(const CodeReader&) = delete;
  CodeReader& operator=(const CodeReader&) = delete;

  // The character of the code; 0 when the code page has none.
  char32_t CharacterOf(int32_t code) const {
    if (cd_ == kNone) return 0;
    char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    char32_t out = 0;
    char* inPtr = in;
    size_t inLeft = 2;
    char* outPtr = reinterpret_cast<char*>(&out);
    size_t outLeft = sizeof out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return 0;
    return out;
  }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
  iconv_t cd_;
};

bool SameCharacter(int32_t big5, int32_t gbk) {
  static const CodeReader big5Reader("CP950");
  static const CodeReader gbkReader("GBK");
  const char32_t c = big5Reader.CharacterOf(big5);
  return c != 0 && c == gbkReader.CharacterOf(gbk);
}

int32_t Big5ValueOf(int32_t big5) {
  const auto it = std::lower_bound(Big5ToGBKTable.begin(), Big5ToGBKTable.end(), big5,
                                   [](const auto& row, int32_t key) { return row.Key < key; });
  return it != Big5ToGBKTable.end() && it->Key == big5 ? it->Value : -1;
}

// GBK code -> its Big5 codes in table order.
std::map<int32_t, std::vector<int32_t>> Runs() {
  std::map<int32_t, std::vector<int32_t>> runs;
  for (const auto& row : GBKToBig5Table) runs[row.Key].push_back(row.Value);
  return runs;
}

bool IsGb2312Hanzi(int32_t gbk) {
  const int lead = gbk >> 8, trail = gbk & 0xFF;
  return lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE && !(lead == 0xD7 && trail > 0xF9);
}

TEST(CodeTables, Big5KeysAreTheWholeRepertoireAscending) {
  std::vector<int32_t> expected;
  for (int lead = 0xA1; lead <= 0xF9; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail > 0x7E && trail < 0xA1) continue;
      const int code = lead << 8 | trail;
      if ((code >= 0xA140 && code <= 0xA3BF) || (code >= 0xA440 && code <= 0xC67E) ||
          (code >= 0xC940 && code <= 0xF9DC)) {
        expected.push_back(code);
      }
    }
  }
  ASSERT_EQ(expected.size(), static_cast<size_t>(CodePairCount));
  for (int i = 0; i < CodePairCount; ++i) ASSERT_EQ(Big5ToGBKTable[i].Key, expected[i]) << "row " << i + 1;
}

TEST(CodeTables, GbkTableIsTheBig5TableSwappedWithKeysNonDecreasing) {
  std::multiset<std::pair<int32_t, int32_t>> big5Rows, gbkRows;
  for (const auto& row : Big5ToGBKTable) big5Rows.insert({row.Value, row.Key});
  for (const auto& row : GBKToBig5Table) gbkRows.insert({row.Key, row.Value});
  EXPECT_EQ(big5Rows, gbkRows);
  EXPECT_TRUE(std::is_sorted(GBKToBig5Table.begin(), GBKToBig5Table.end(),
                             [](const auto& a, const auto& b) { return a.Key < b.Key; }));
  // The seven ETEN hanzi come first, as "??", in Big5 order.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(GBKToBig5Table[i].Key, 0x3F3F);
    EXPECT_EQ(GBKToBig5Table[i].Value, 0xF9D6 + i);
  }
  EXPECT_NE(GBKToBig5Table[7].Key, 0x3F3F);
  // Apart from "??", every GBK key is a double-byte GBK code.
  for (int i = 7; i < CodePairCount; ++i) {
    EXPECT_GE(GBKToBig5Table[i].Key, 0x8144);
    EXPECT_LE(GBKToBig5Table[i].Key, 0xFE41);
  }
}

TEST(CodeTables, WholeTableCounts) {
  ASSERT_TRUE(SameCharacter(0xA440, 0xD2BB)) << "glibc cannot read CP950 or GBK";  // 一
  const auto runs = Runs();
  EXPECT_EQ(runs.size(), 13038u);
  std::map<size_t, int> sizes;
  int outOfOrder = 0;
  for (const auto& [gbk, run] : runs) {
    if (run.size() > 1) ++sizes[run.size()];
    if (!std::is_sorted(run.begin(), run.end())) ++outOfOrder;
  }
  EXPECT_EQ(sizes, (std::map<size_t, int>{{2, 337}, {3, 36}, {4, 5}, {7, 1}}));
  EXPECT_EQ(outOfOrder, 54);

  int toOther = 0, hanzi = 0;
  for (const auto& row : Big5ToGBKTable) {
    if (row.Key < 0xA440 || row.Key > 0xF9D5) continue;
    ++hanzi;
    if (!SameCharacter(row.Key, row.Value)) ++toOther;
  }
  EXPECT_EQ(hanzi, 13053);
  EXPECT_EQ(toOther, 2722);

  int withoutRow = 0;
  for (int code = 0xB0A1; code <= 0xF7FE; ++code) {
    if (IsGb2312Hanzi(code) && !runs.count(code)) ++withoutRow;
  }
  EXPECT_EQ(withoutRow, 264);
  for (const int32_t code : {0xB5FA, 0xC7AC, 0xC9F2, 0xD6F8, 0xE2B7, 0xDFB1}) {  // 碟 乾 沈 著 夥 弑
    EXPECT_FALSE(runs.count(code)) << std::hex << code;
  }
}

// The rows B156..F9DC counted on their own, by area and kind of value, by sharing, and
// by whether the row's mirror is the first under its GBK code.
TEST(CodeTables, LateHanziRowCounts) {
  ASSERT_TRUE(SameCharacter(0xA440, 0xD2BB)) << "glibc cannot read CP950 or GBK";  // 一
  const auto runs = Runs();
  int rows = 0, level1 = 0, level2 = 0, gbk3 = 0, gbk4 = 0, questionMarks = 0;
  int same = 0, otherInGb2312 = 0, otherOutside = 0, shared = 0, mirrorFirst = 0;
  std::set<int32_t> values;
  for (const auto& row : Big5ToGBKTable) {
    if (row.Key < 0xB156) continue;
    ++rows;
    values.insert(row.Value);
    const int lead = row.Value >> 8, trail = row.Value & 0xFF;
    if (row.Value == 0x3F3F) ++questionMarks;
    else if (lead >= 0xB0 && lead <= 0xD7 && trail >= 0xA1) ++level1;
    else if (lead >= 0xD8 && lead <= 0xF7 && trail >= 0xA1) ++level2;
    else if (lead >= 0x81 && lead <= 0xA0) ++gbk3;
    else if (lead >= 0xAA && lead <= 0xFE && trail <= 0xA0) ++gbk4;
    if (row.Value != 0x3F3F) {
      if (SameCharacter(row.Key, row.Value)) ++same;
      else if (IsGb2312Hanzi(row.Value)) ++otherInGb2312;
      else ++otherOutside;
      if (runs.at(row.Value).size() > 1) ++shared;
    }
    if (runs.at(row.Value).front() == row.Key) ++mirrorFirst;
  }
  EXPECT_EQ(rows, 10997);
  EXPECT_EQ(Big5ToGBKTable[2471].Key, 0xB156);  // directly after the 2,471 earlier rows
  EXPECT_EQ(level1, 2488);
  EXPECT_EQ(level2, 2408);
  EXPECT_EQ(gbk3, 2640);
  EXPECT_EQ(gbk4, 3454);
  EXPECT_EQ(questionMarks, 7);
  EXPECT_EQ(same, 8495);
  EXPECT_EQ(otherInGb2312, 2324);
  EXPECT_EQ(otherOutside, 171);
  EXPECT_EQ(values.size(), 10743u);
  EXPECT_EQ(shared, 583);
  std::map<size_t, int> sharedCodes;
  for (const int32_t value : values) {
    if (value != 0x3F3F && runs.at(value).size() > 1) ++sharedCodes[runs.at(value).size()];
  }
  EXPECT_EQ(sharedCodes, (std::map<size_t, int>{{2, 299}, {3, 31}, {4, 5}}));
  EXPECT_EQ(mirrorFirst, 10646);
  EXPECT_EQ(rows - mirrorFirst, 351);
}

// Hanzi rows that keep their own character although their simplified form exists.
const CodeCase kKeptAsThemselves[] = {
    {0xB6CE, 0x834A},  // 僇
    {0xB749, 0x8F73},  // 弒
    {0xB841, 0xB247},  // 睪
    {0xB8F8, 0xF5D3},  // 跤
    {0xBAE3, 0xF3E9},  // 箝
    {0xBBEA, 0xF361},  // 骯
    {0xBCC2, 0x93DA},  // 撢
    {0xBD4E, 0xB25B},  // 瞇
    {0xC141, 0xB274},  // 瞭
    {0xC2C7, 0xBDE5},  // 藉
    {0xC2F2, 0xE66A},  // 鎗
    {0xC3C5, 0xCB9F},  // 藷
    {0xC5D7, 0xC075},  // 纔
    {0xC9CD, 0x8A67},  // 奼
    {0xCB71, 0xB06F},  // 皁
    {0xCBAE, 0xEA69},  // 阨
    {0xCCD6, 0x9691},  // 枒
    {0xCDE4, 0x825D},  // 俔
    {0xCDEF, 0x8268},  // 俬
    {0xCE42, 0x8647},  // 咷
    {0xD0E4, 0x83F4},  // 凈
    {0xD1BE, 0x92A8},  // 挩
    {0xD2C7, 0xAF59},  // 痀
    {0xD5BF, 0x977A},  // 梲
    {0xD6F1, 0xC147},  // 罣
    {0xD75E, 0xC757},  // 荳
    {0xD867, 0x86C8},  // 喨
    {0xDDAD, 0x9382},  // 搨
    {0xDDAF, 0x938B},  // 搵
    {0xDDB3, 0x9393},  // 摀
    {0xDDB4, 0x9380},  // 搥
    {0xDDB5, 0x9381},  // 搧
    {0xDECB, 0xAF7A},  // 痾
    {0xE0DB, 0xEC82},  // 靷
    {0xE242, 0x9862},  // 榖
    {0xE2BE, 0x9FBE},  // 熅
    {0xE357, 0xB97D},  // 箎
    {0xE5D1, 0x989D},  // 槤
    {0xE6CC, 0xB64D},  // 禡
    {0xE6F6, 0xC244},  // 翫
    {0xE7DD, 0xD57A},  // 誾
    {0xE851, 0xDF71},  // 遯
    {0xEA72, 0xAF97},  // 瘲
    {0xEAB4, 0xB84C},  // 窵
    {0xEAC0, 0xBA4A},  // 篔
    {0xEBC6, 0xDB75},  // 踰
    {0xECDF, 0x91A5},  // 懃
    {0xED7E, 0xB27A},  // 瞶
    {0xEDCA, 0xBA70},  // 簆
    {0xEDF4, 0xCA9F},  // 薀
    {0xEEEE, 0xE99C},  // 闇
    {0xEF41, 0xECA0},  // 鞝
    {0xEF4D, 0xF062},  // 餬
    {0xEFCA, 0x91C9},  // 懮
    {0xF0A4, 0xCB66},  // 薴
    {0xF0FE, 0xDB9B},  // 蹧
    {0xF177, 0xEC41},  // 霢
    {0xF2A1, 0xB552},  // 礡
    {0xF458, 0x99C7},  // 櫱
    {0xF659, 0xDE58},  // 轝
    {0xF766, 0xE141},  // 酇
    {0xF8A5, 0x87DC},  // 囓
    {0xF8A6, 0x87D6},  // 囍
    {0xF8B0, 0x9EB0},  // 灠
    {0xF8E6, 0xFA9B},  // 鷽
    {0xF945, 0xCC85},  // 虆
    {0xF9D2, 0xFB9B},  // 麤
};

// Hanzi rows that give another character than the plain simplified form would.
const CodeCase kMergedIntoAnother[] = {
    {0xB16E, 0xB5F1},  // 彫 -> 雕
    {0xB1EE, 0xC0A6},  // 梱 -> 捆
    {0xB27C, 0xC1A7},  // 琍 -> 璃
    {0xB2B9, 0xD6EC},  // 硃 -> 朱
    {0xB2E7, 0xD0DE},  // 脩 -> 修
    {0xB3CB, 0xD0A7},  // 傚 -> 效
    {0xB4AE, 0xB1B3},  // 揹 -> 背
    {0xB543, 0xEDAA},  // 湣 -> 愍
    {0xB55F, 0xB9DC},  // 琯 -> 管
    {0xB564, 0xCBD5},  // 甦 -> 苏
    {0xB5DA, 0xE2D6},  // 菴 -> 庵
    {0xB6D3, 0xBDCB},  // 勦 -> 剿
    {0xB6D6, 0xBCA8},  // 勣 -> 绩
    {0xB7DA, 0xECD1},  // 煆 -> 煅
    {0xB7DC, 0xC5AF},  // 煖 -> 暖
    {0xB7F4, 0xB1D4},  // 痺 -> 痹
    {0xB8D0, 0xCCF7},  // 覜 -> 眺
    {0xBA6D, 0xB8C9},  // 榦 -> 干
    {0xBA6E, 0xC5CC},  // 槃 -> 盘
    {0xBAC7, 0xD3FA},  // 瘉 -> 愈
    {0xBAD0, 0xC5CC},  // 碟 -> 盘
    {0xBBBE, 0xEDB3},  // 遝 -> 沓
    {0xBBC1, 0xDCAD},  // 鄘 -> 墉
    {0xBBD7, 0xBACF},  // 閤 -> 合
    {0xBBFD, 0xB5B1},  // 儅 -> 当
    {0xBCF3, 0xF4AA},  // 潟 -> 舄
    {0xBCF9, 0xEAF3},  // 犛 -> 牦
    {0xBD59, 0xC5CC},  // 磐 -> 盘
    {0xBD69, 0xE9A2},  // 箠 -> 棰
    {0xBDB7, 0xC1E2},  // 蔆 -> 菱
    {0xBE66, 0xB8A9},  // 頫 -> 俯
    {0xBECA, 0xC7BF},  // 彊 -> 强
    {0xBF75, 0xCBF2},  // 簑 -> 蓑
    {0xBF78, 0xF3E8},  // 篛 -> 箬
    {0xC0AE, 0xD4C0},  // 嶽 -> 岳
    {0xC0DB, 0xC3C9},  // 濛 -> 蒙
    {0xC151, 0xF3E3},  // 篠 -> 筱
    {0xC155, 0xC4A3},  // 糢 -> 模
    {0xC166, 0xF1DF},  // 繈 -> 襁
    {0xC169, 0xD1DD},  // 縯 -> 演
    {0xC1C6, 0xCFAA},  // 谿 -> 溪
    {0xC267, 0xE8FE},  // 櫂 -> 棹
    {0xC27B, 0xE8AF},  // 璿 -> 璇
    {0xC2BA, 0xB7AD},  // 繙 -> 翻
    {0xC2C8, 0xD1AC},  // 薰 -> 熏
    {0xC2FC, 0xC1EF},  // 霤 -> 溜
    {0xC2FE, 0xC7EF},  // 鞦 -> 秋
    {0xC3A9, 0xC3C9},  // 矇 -> 蒙
    {0xC3D6, 0xCEFB},  // 譆 -> 嘻
    {0xC454, 0xC7FA},  // 麴 -> 曲
    {0xC5C8, 0xCBD5},  // 囌 -> 苏
    {0xC5D4, 0xD4BF},  // 籥 -> 钥
    {0xC5E1, 0xC5D9},  // 鑤 -> 刨
    {0xC644, 0xC2AF},  // 鑪 -> 炉
    {0xC648, 0xC7A7},  // 韆 -> 千
    {0xC962, 0xE3DC},  // 爿 -> 丬
    {0xC9E6, 0xC7A4},  // 扡 -> 扦
    {0xCA4A, 0xDCB3},  // 艸 -> 艹
    {0xCA65, 0xEEB4},  // 佘 -> 畲
    {0xCAF7, 0xBFBC},  // 攷 -> 考
    {0xCBAF, 0xD6B7},  // 阯 -> 址
    {0xCBF7, 0xDBF0},  // 坰 -> 垧
    {0xCEAF, 0xDAE1},  // 巹 -> 卺
    {0xCF5E, 0xB9D5},  // 柺 -> 拐
    {0xD0F1, 0xDFC7},  // 哢 -> 咔
    {0xD1D2, 0xC6EC},  // 旂 -> 旗
    {0xD243, 0xC8DE},  // 毧 -> 绒
    {0xD3FD, 0xDBA7},  // 郤 -> 郄
    {0xD4D9, 0xD2F9},  // 婬 -> 淫
    {0xD4F8, 0xE1B4},  // 崠 -> 岽
    {0xD5E6, 0xC1E8},  // 淩 -> 凌
    {0xD7F7, 0xBAB8},  // 釬 -> 焊
    {0xD864, 0xC0FA},  // 厤 -> 历
    {0xD86B, 0xDFD4},  // 噅 -> 咴
    {0xD873, 0xD4DB},  // 喒 -> 咱
    {0xD877, 0xD1D2},  // 喦 -> 岩
    {0xD8AC, 0xBCEE},  // 堿 -> 碱
    {0xD8C1, 0xCDB5},  // 媮 -> 偷
    {0xD8E3, 0xE1CE},  // 崳 -> 嵛
    {0xD9AF, 0xE8F0},  // 棬 -> 桊
    {0xDA49, 0x9B68},  // 渢 -> 沨
    {0xDAAC, 0xC4FE},  // 甯 -> 宁
    {0xDAF2, 0xE7A5},  // 絏 -> 绁
    {0xDB41, 0xC8DE},  // 羢 -> 绒
    {0xDBD3, 0xB5D6},  // 觝 -> 抵
    {0xDC76, 0xD4BF},  // 鈅 -> 钥
    {0xDE65, 0x9BE9},  // 溳 -> 涢
    {0xDE69, 0x9BB8},  // 溮 -> 浉
    {0xDE6B, 0xBBD4},  // 煇 -> 辉
    {0xDF71, 0xB3FA},  // 耡 -> 锄
    {0xDFDE, 0xB2CE},  // 葠 -> 参
    {0xDFF8, 0xBCD0},  // 裌 -> 夹
    {0xE0B9, 0xD7EA},  // 鉆 -> 钻
    {0xE157, 0xD7A9},  // 塼 -> 砖
    {0xE1B8, 0x8EF6},  // 廎 -> 庼
    {0xE1BA, 0xD2F1},  // 廕 -> 荫
    {0xE1CD, 0xC9E5},  // 慴 -> 慑
    {0xE27E, 0x9CBE},  // 漊 -> 溇
    {0xE35A, 0xD4FD},  // 劄 -> 札
    {0xE4AB, 0xCCFA},  // 銕 -> 铁
    {0xE4FA, 0xB6F1},  // 噁 -> 恶
    {0xE54B, 0xEDCD},  // 墝 -> 硗
    {0xE5BE, 0xC7FD},  // 敺 -> 驱
    {0xE5E4, 0xB9E6},  // 槼 -> 规
    {0xE64A, 0xB3CE},  // 澂 -> 澄
    {0xE6F8, 0xC19A},  // 翬 -> 翚
    {0xE741, 0xC44E},  // 膕 -> 腘
    {0xE75D, 0xDDBB},  // 蓴 -> 莼
    {0xE773, 0xDDAF},  // 蓧 -> 莜
    {0xE966, 0x8D4E},  // 嶨 -> 峃
    {0xE978, 0x915C},  // 憖 -> 慭
    {0xEA68, 0xAC51},  // 璡 -> 琎
    {0xEAD6, 0xCCD0},  // 縚 -> 绦
    {0xEB63, 0xD2CF},  // 螘 -> 蚁
    {0xEBB5, 0xEAE1},  // 賮 -> 赆
    {0xEC44, 0xBCF8},  // 鋻 -> 鉴
    {0xEC61, 0xB2B5},  // 駮 -> 驳
    {0xECCE, 0xC4CC},  // 嬭 -> 奶
    {0xED51, 0x9B6D},  // 濔 -> 沵
    {0xED53, 0x9BBB},  // 濜 -> 浕
    {0xEDAE, 0xB37E},  // 礄 -> 硚
    {0xEED3, 0xD5EB},  // 鍼 -> 针
    {0xEF64, 0xF6E1},  // 骾 -> 鲠
    {0xEF67, 0xF0DF},  // 鬁 -> 疬
    {0xEFE9, 0xD2BD},  // 毉 -> 医
    {0xF042, 0xAB5F},  // 璵 -> 玙
    {0xF06F, 0xC9A1},  // 繖 -> 伞
    {0xF07E, 0xF1B3},  // 臒 -> 癯
    {0xF0D6, 0xE1A5},  // 襆 -> 幞
    {0xF0F9, 0xF5C5},  // 蹠 -> 跖
    {0xF1FB, 0xC0C1},  // 嬾 -> 懒
    {0xF277, 0xF3BF},  // 甖 -> 罂
    {0xF2A7, 0xCDC7},  // 穨 -> 颓
    {0xF2B9, 0xCECD},  // 罋 -> 瓮
    {0xF2BE, 0xC199},  // 翽 -> 翙
    {0xF2C5, 0xE9D6},  // 艣 -> 橹
    {0xF364, 0xC6DD},  // 鏚 -> 戚
    {0xF377, 0xBFFA},  // 闚 -> 窥
    {0xF3A4, 0xF7B9},  // 韝 -> 鞴
    {0xF3BD, 0xD7D7},  // 騣 -> 鬃
    {0xF3D0, 0xF6DF},  // 鯗 -> 鲞
    {0xF4BD, 0xC85B},  // 蘀 -> 萚
    {0xF4D5, 0xBBD9},  // 譭 -> 毁
    {0xF579, 0xFB64},  // 鶤 -> 鹍
    {0xF5AC, 0xF0CB},  // 鶿 -> 鹚
    {0xF5C1, 0xD4DC},  // 儹 -> 攒
    {0xF5CC, 0xBBB6},  // 懽 -> 欢
    {0xF5E8, 0xEF4B},  // 纇 -> 颣
    {0xF743, 0xDBE4},  // 罏 -> 垆
    {0xF75A, 0xC9F3},  // 讅 -> 审
    {0xF7DC, 0xB5B2},  // 攩 -> 挡
    {0xF7E0, 0xD4DC},  // 欑 -> 攒
    {0xF7FC, 0xD25B},  // 襴 -> 襕
    {0xF842, 0xD480},  // 讋 -> 詟
    {0xF86D, 0xD1E0},  // 鷰 -> 燕
    {0xF870, 0xF0C2},  // 鷴 -> 鹇
    {0xF8A8, 0x8CC1},  // 屭 -> 屃
    {0xF8CE, 0x85A6},  // 靆 -> 叇
    {0xF957, 0x85A5},  // 靉 -> 叆
    {0xF966, 0xF7FE},  // 齇 -> 齄
    {0xF9BF, 0xE945},  // 钂 -> 镋
    {0xF9D0, 0xE4D9},  // 灩 -> 滟
    {0xB360, 0xD0C0},  // 訢 -> 欣
    {0xB377, 0xBEB6},  // 逕 -> 径
    {0xB95E, 0xC5D9},  // 鉋 -> 刨
    {0xC26E, 0xE4C9},  // 瀋 -> 渖
    {0xC347, 0xD1EF},  // 颺 -> 扬
    {0xC4D8, 0xC2DE},  // 儸 -> 罗
    {0xF361, 0xD0FD},  // 鏇 -> 旋
    {0xF840, 0xD1E0},  // 讌 -> 燕
    {0xF849, 0xD1E0},  // 醼 -> 燕
    {0xF9C1, 0xEFE3},  // 钁 -> 镢
};

TEST(CodeTables, ListedHanziRows) {
  for (const CodeCase& c : kKeptAsThemselves) {
    EXPECT_EQ(Big5ValueOf(c.key), c.value) << std::hex << c.key;
    EXPECT_TRUE(SameCharacter(c.key, c.value)) << std::hex << c.key;
  }
  for (const CodeCase& c : kMergedIntoAnother) {
    EXPECT_EQ(Big5ValueOf(c.key), c.value) << std::hex << c.key;
    EXPECT_FALSE(SameCharacter(c.key, c.value)) << std::hex << c.key;
  }
  for (int32_t code = 0xF9D6; code <= 0xF9DC; ++code) EXPECT_EQ(Big5ValueOf(code), 0x3F3F);
}

TEST(CodeTables, StatedValues) {
  const CodeCase cases[] = {
      {0xA140, 0xA1A1}, {0xA141, 0xA3AC},                    // ideographic space, full-width comma
      {0xB0EA, 0xB9FA}, {0xB5D8, 0xBBAA}, {0xAAF9, 0xC3C5},  // 國 華 門
      {0xC073, 0xC1FA}, {0xB156, 0xD1C2}, {0xC67E, 0xD3F5},  // 龍 崖 吁
      {0xC940, 0x8156}, {0xF9D5, 0xFD93}, {0xCE40, 0x864C},  // 乂 龘 哃
      {0xB3AA, 0xE247}, {0xD6E8, 0xBC97},                    // 釭 紬
      {0xB56F, 0xB7A2}, {0xBE76, 0xB7A2},                    // 發 髮 -> 发
      {0xA47A, 0xB8C9}, {0xB0AE, 0xB8C9}, {0xB746, 0xB8C9}, {0xBA6D, 0xB8C9},  // 干 乾 幹 榦 -> 干
      {0xC5E9, 0xCCE5}, {0xCA5E, 0xCCE5},                    // 體 体 -> 体
      {0xB5BB, 0xC084}, {0xB77A, 0x9544}, {0xD351, 0xC081}, {0xD479, 0x867C},  // outside GB2312
      {0xB158, 0xC0A5}, {0xA9F8, 0xC0A5}, {0xBCD9, 0xC1BA},  // 崑 昆 樑
      {0xBAD0, 0xC5CC}, {0xBD4C, 0xC5CC}, {0xB5DB, 0xD7C5},  // 碟 盤 著
      {0xB9D9, 0xBBEF}, {0xAE62, 0xD1E7},                    // 夥 宴
      {0xB262, 0xBEBB}, {0xB7C5, 0xCEC2},                    // 淨 溫
      {0xA461, 0xD8A3}, {0xC94A, 0xFE40}, {0xDCD1, 0x86D8}, {0xDDFC, 0xFE41},  // two codes of 兀, of 嗀
      {0xA848, 0xB3C1},                                      // 沈 -> 沉
      {0xECE7, 0xC3C9}, {0xC3A9, 0xC3C9}, {0xC0DB, 0xC3C9}, {0xBB58, 0xC3C9},  // -> 蒙
      {0xF5C1, 0xD4DC}, {0xF6E3, 0xD4DC}, {0xF7E0, 0xD4DC},  // -> 攒
      {0xC5D4, 0xD4BF}, {0xC65F, 0xD4BF}, {0xDC76, 0xD4BF},  // -> 钥
      {0xEAC0, 0xBA4A}, {0xF2AA, 0xB959}, {0xB5FA, 0xD3BD},  // 篔 簹 詠
  };
  for (const CodeCase& c : cases) EXPECT_EQ(Big5ValueOf(c.key), c.value) << std::hex << c.key;
  for (const int32_t code : {0xB17F, 0xB1A0, 0xC6A1, 0xC8FE, 0xF9DD, 0xF9FE, 0xA3C0, 0xA140 - 1}) {
    EXPECT_EQ(Big5ValueOf(code), -1) << std::hex << code;
  }
}

// Runs of one GBK code whose order is stated, first row being the preferred form.
TEST(CodeTables, StatedRunOrders) {
  const std::map<int32_t, std::vector<int32_t>> stated = {
      {0xB9FA, {0xB0EA}},                          // 国 國
      {0xBBAA, {0xB5D8}},                          // 华 華
      {0xC3C5, {0xAAF9}},                          // 门 門
      {0xC1FA, {0xC073}},                          // 龙 龍
      {0xB2A2, {0xA8C3, 0xA67D, 0xA8D6}},          // 并 並 并 併
      {0xB2C9, {0xB1C4, 0xAAF6, 0xD4CA}},          // 采 採 采 埰
      {0xB3E6, {0xC2CE, 0xA6E4}},                  // 虫 蟲 虫
      {0xB7A2, {0xB56F, 0xBE76}},                  // 发 發 髮
      {0xBAF3, {0xABE1, 0xA65A}},                  // 后 後 后
      {0xB8C9, {0xA47A, 0xB0AE, 0xB746, 0xBA6D}},  // 干 干 乾 幹 榦
      {0xCCA8, {0xA578, 0xBB4F, 0xBBE4, 0xC269}},  // 台 台 臺 颱 檯
      {0xC5CC, {0xBA6E, 0xBAD0, 0xBD4C, 0xBD59}},  // 盘: 槃 first
      {0xC3C9, {0xBB58, 0xC0DB, 0xC3A9, 0xECE7}},  // 蒙: 蒙 first
      {0xD4DC, {0xF5C1, 0xF6E3, 0xF7E0}},          // 攒: 儹 first
      {0xD4BF, {0xC5D4, 0xC65F, 0xDC76}},          // 钥: 籥 first
  };
  const auto runs = Runs();
  for (const auto& [gbk, order] : stated) EXPECT_EQ(runs.at(gbk), order) << std::hex << gbk;
}

}  // namespace
