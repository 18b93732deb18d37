/*
 * Checks the quote field captions, their replacement from Title.ini, the words for a tick's
 * nature, and the integer value read for a field of a quote. LoadTitleIni changes the global
 * titles and words, which TickNatureCaption then joins into a text, so these tests call
 * ResetTitles before relying on the defaults. The value tests fill records of the global
 * QuoteTable directly and read them back through GetQuoteField.
 */
#include "quotechannel/store/quote_fields.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "support/temp_folder.h"

namespace qerno::channel {
namespace {

constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

TEST(QuoteFieldTitlesTest, DefaultCaptions) {
  const std::pair<int, const char*> expected[] = {
      {0, "名  称"},   {5, "买  价"},  {17, "成交量"},   {25, "现  手"},   {36, "时间"},
      {39, "买卖量"},  {40, "买四价"}, {41, "卖四价"},   {42, "买四量"},   {43, "卖四量"},
      {47, "卖五量"},  {64, "买十价"}, {67, "卖十量"},   {68, "交易码"},   {69, "相对收盘"},
      {70, "保留"},    {71, "参照涨跌"}, {72, "参照涨跌幅"},
  };
  for (const auto& [id, caption] : expected) EXPECT_EQ(DefaultQuoteFieldTitles[id], caption) << id;
  for (const auto& title : DefaultQuoteFieldTitles) EXPECT_FALSE(title.empty());
}

// Titles are global, so they are reset on both sides of each test: once against what ran before,
// once for what runs after.
class TitleIniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTitles();
    platform::SetExeFolder(folder_.Path());
  }
  void TearDown() override { ResetTitles(); }
  // The file has to be in GBK for its keys to match, while the literals here are UTF-8.
  void WriteTitleIni(const std::string& utf8) { folder_.Write("Title.ini", platform::Utf8ToGbk(utf8)); }

  test::TempFolder folder_;
};

TEST_F(TitleIniTest, CaptionKeysAreTheCaptionsWithTheirInnerSpaces) {
  // Spaces around a value are cut, so "  现价  " becomes "现价", but those inside a key count. An
  // empty value replaces the caption with an empty one, and a caption without a key keeps its
  // default. Keys in [Math_Title] replace the words for a tick.
  WriteTitleIni(
      "[Title]\r\n"
      "名  称=品种\r\n"
      "最新价=  现价  \r\n"
      "买四价=\r\n"
      "[Math_Title]\r\n"
      "开仓= 开 \r\n"
      "空头=卖方\r\n");
  LoadTitleIni();
  EXPECT_EQ(QuoteFieldTitles[kFieldName], "品种");
  EXPECT_EQ(QuoteFieldTitles[kFieldLast], "现价");
  EXPECT_EQ(QuoteFieldTitles[40], "");
  EXPECT_EQ(QuoteFieldTitles[kFieldOpen], "开盘价");
  EXPECT_EQ(DefaultQuoteFieldTitles[kFieldName], "名  称");
  EXPECT_EQ(TickNatureWords[kWordOpen], "开");
  // Both words of this caption were replaced: "空头" by "卖方" and "开仓" by "开". The next case uses the
  // two words the file does not mention.
  EXPECT_EQ(TickNatureCaption(1, 1), "卖方开");
  EXPECT_EQ(TickNatureCaption(-1, -1), "多头平仓");

  ResetTitles();
  EXPECT_EQ(QuoteFieldTitles, DefaultQuoteFieldTitles);
  EXPECT_EQ(TickNatureWords, DefaultTickNatureWords);
}

TEST_F(TitleIniTest, KeyWithoutTheInnerSpacesDoesNotMatch) {
  WriteTitleIni("[Title]\r\n名称=品种\r\n");
  LoadTitleIni();
  EXPECT_EQ(QuoteFieldTitles[kFieldName], "名  称");
}

// Each load looks up the caption in force at that moment. The first finds "名  称" and stores "品种";
// the second looks for "品种" and stores "合约". Only after a reset does the original key match again.
TEST_F(TitleIniTest, SecondLoadLooksUpTheOverriddenCaption) {
  WriteTitleIni("[Title]\r\n名  称=品种\r\n品种=合约\r\n");
  LoadTitleIni();
  EXPECT_EQ(QuoteFieldTitles[kFieldName], "品种");
  LoadTitleIni();
  EXPECT_EQ(QuoteFieldTitles[kFieldName], "合约");
  ResetTitles();
  LoadTitleIni();
  EXPECT_EQ(QuoteFieldTitles[kFieldName], "品种");
}

TEST_F(TitleIniTest, MissingFileKeepsTheDefaults) {
  LoadTitleIni();
  EXPECT_EQ(QuoteFieldTitles, DefaultQuoteFieldTitles);
  EXPECT_EQ(TickNatureWords, DefaultTickNatureWords);
}

TEST(TickNatureCaptionTest, SideAndChangeWords) {
  // This test has no fixture, so it restores the default words itself.
  ResetTitles();
  struct Case {
    int64_t side, change;
    const char* want;
  };
  // Only the sign of each number counts. A positive side gives "空头", a negative one "多头" and 0
  // "双方"; a positive change gives "开仓", a negative one "平仓" and 0 "换手". So 5 and -3 read "空头平仓".
  const Case cases[] = {
      {1, 1, "空头开仓"}, {-1, 1, "多头开仓"}, {0, 1, "双方开仓"},
      {5, -3, "空头平仓"}, {0, 0, "双方换手"}, {-9, 0, "多头换手"},
  };
  for (const Case& c : cases) EXPECT_EQ(TickNatureCaption(c.side, c.change), c.want);
}

class GetQuoteFieldTest : public ::testing::Test {
 protected:
  void SetUp() override { QuoteTable.fill({}); }
};

TEST_F(GetQuoteFieldTest, StoredAndDerivedValues) {
  struct Case {
    const char* name;
    // Setups are lambdas without captures, which convert to plain function pointers.
    void (*setup)(TQuoteRecord&);
    int fieldId;
    int32_t want;
  };
  // Turnover is Volume * 1000 / OpenInterest: 1500 and 4000 give 375. Ties go to the even number,
  // so 2.5 and 1.5 both give 2, and the product 3000000 * 1000 needs more than 32 bits. Opened is
  // (LastVolume + LastOIChange) / 2 and closed is (LastVolume - LastOIChange) / 2: 7 and 3 give 5
  // and 2, and -3 / 2 truncates to -1. Results outside 32 bits are held at the nearest limit. The
  // previous settlement falls back to the close when it is 0, but the change does not: 4100 - 0 =
  // 4100.
  const Case cases[] = {
      {"stored open", [](TQuoteRecord& q) { q.Open = 3456; }, kFieldOpen, 3456},
      {"stored outer volume", [](TQuoteRecord& q) { q.OuterVolume = -8; }, kFieldOuterVolume, -8},
      {"last volume is unsigned", [](TQuoteRecord& q) { q.LastVolume = 65535; }, kFieldLastVolume, 65535},
      {"settlement when set", [](TQuoteRecord& q) { q.PrevSettle = 4000; q.PrevClose = 3900; },
       kFieldPrevSettle, 4000},
      {"close when no settlement", [](TQuoteRecord& q) { q.PrevClose = 3900; }, kFieldPrevSettle, 3900},
      {"change", [](TQuoteRecord& q) { q.Last = 4100; q.PrevSettle = 4000; }, kFieldChange, 100},
      {"change without settlement has no fallback", [](TQuoteRecord& q) { q.Last = 4100; q.PrevClose = 4000; },
       kFieldChangePercent, 4100},
      {"change held to 32 bits", [](TQuoteRecord& q) { q.Last = kMax32; q.PrevSettle = -5; },
       kFieldChange, kMax32},
      {"turnover", [](TQuoteRecord& q) { q.Volume = 1500; q.OpenInterest = 4000; }, kFieldTurnoverRate, 375},
      {"turnover without open interest", [](TQuoteRecord& q) { q.Volume = 1500; }, kFieldTurnoverRate, 0},
      {"turnover negative open interest", [](TQuoteRecord& q) { q.Volume = 1500; q.OpenInterest = -4; },
       kFieldTurnoverRate, 0},
      {"turnover rounds half to even down", [](TQuoteRecord& q) { q.Volume = 5; q.OpenInterest = 2000; },
       kFieldTurnoverRate, 2},
      {"turnover rounds half to even up", [](TQuoteRecord& q) { q.Volume = 3; q.OpenInterest = 2000; },
       kFieldTurnoverRate, 2},
      {"turnover rounds to nearest", [](TQuoteRecord& q) { q.Volume = 2; q.OpenInterest = 3; },
       kFieldTurnoverRate, 667},
      {"turnover product beyond 32 bits", [](TQuoteRecord& q) { q.Volume = 3000000; q.OpenInterest = 4000000; },
       kFieldTurnoverRate, 750},
      {"turnover result held to 32 bits", [](TQuoteRecord& q) { q.Volume = kMax32; q.OpenInterest = 1; },
       kFieldTurnoverRate, kMax32},
      {"open interest change", [](TQuoteRecord& q) { q.OpenInterest = 800; q.PrevOpenInterest = 1000; },
       kFieldOpenInterestChange, -200},
      {"open interest change held", [](TQuoteRecord& q) { q.OpenInterest = kMin32; q.PrevOpenInterest = 1; },
       kFieldOpenInterestChange, kMin32},
      {"opened by last trade", [](TQuoteRecord& q) { q.LastVolume = 7; q.LastOIChange = 3; }, kFieldOpened, 5},
      {"closed by last trade", [](TQuoteRecord& q) { q.LastVolume = 7; q.LastOIChange = 3; }, kFieldClosed, 2},
      {"opened truncates toward zero", [](TQuoteRecord& q) { q.LastOIChange = -3; }, kFieldOpened, -1},
      {"closed with a falling open interest", [](TQuoteRecord& q) { q.LastVolume = 7; q.LastOIChange = -3; },
       kFieldClosed, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case keeps the fields of the previous setup out of the result.
    QuoteTable[9] = {};
    c.setup(QuoteTable[9]);
    EXPECT_EQ(GetQuoteField(9, c.fieldId), c.want);
  }
}

TEST_F(GetQuoteFieldTest, NoValueOutsideTheTablesAndTheIntegerIds) {
  // Every record gets prices other than 0, so a 0 below comes from the refused index or id and not
  // from an empty record.
  for (auto& q : QuoteTable) q.Open = q.Last = q.PrevClose = 3000;
  struct Case {
    int codeIndex, fieldId;
  };
  const Case cases[] = {{10001, kFieldOpen}, {-1, kFieldOpen}, {65535, kFieldLast}, {3, 0},
                        {3, 32},             {3, 36},          {3, 72},            {3, -1}};
  for (const Case& c : cases) EXPECT_EQ(GetQuoteField(c.codeIndex, c.fieldId), 0) << c.codeIndex << "/" << c.fieldId;
  // Index 10000 is the last valid one; 10001 above already gives 0.
  EXPECT_EQ(GetQuoteField(10000, kFieldOpen), 3000);
}

}  // namespace
}  // namespace qerno::channel
