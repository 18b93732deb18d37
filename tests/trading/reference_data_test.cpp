// Codes, ticks, limits and the load of "Prices.ini".
#include "trading/reference_data.h"

#include <gtest/gtest.h>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "support/temp_folder.h"

namespace qerno::trading {
namespace {

// Each test gets a new folder as the program folder, so the ini files are absent until the test
// writes them and no test sees those of another.
class ReferenceDataTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetExeFolder(folder.Path()); }
  test::TempFolder folder;
};

TEST_F(ReferenceDataTest, TickSizes) {
  EXPECT_EQ(TickSizeOf("au1006", false).ToText(), "0.01");
  EXPECT_EQ(TickSizeOf("IF1005", false).ToText(), "0.2");
  EXPECT_EQ(TickSizeOf("cu1005", false).ToText(), "1");
  // Products are matched with their case, so CU isn't cu. A tick of 0 means none is known, and
  // StepPrice then leaves the price as it is.
  EXPECT_EQ(TickSizeOf("CU1005", false).ToText(), "0");
  EXPECT_EQ(TickSizeOf("1005", false).ToText(), "0");
  folder.Write("TradeCodeTypeInfo.ini", platform::Utf8ToGbk(
      "[品种价格最小变动点]\r\ncu=10\r\nal=inf\r\nzn=1e308\r\nru=0\r\nm=abc\r\n"));
  EXPECT_EQ(TickSizeOf("cu1005", true).ToText(), "10");
  EXPECT_EQ(TickSizeOf("cu1005", false).ToText(), "1");  // not read while logged out
  for (const char* code : {"al1005", "zn1005", "ru1005", "m1005"}) {
    EXPECT_EQ(TickSizeOf(code, true).ToText(), "1") << code;  // unusable values keep the table
  }
}

TEST_F(ReferenceDataTest, CodeAndPriceTextHelpers) {
  EXPECT_EQ(InsertDecimalPoint("123456", 2), "1234.56");
  EXPECT_EQ(InsertDecimalPoint("5", 2), "0.05");
  EXPECT_EQ(InsertDecimalPoint("7", 3), "0.007");
  EXPECT_EQ(InsertDecimalPoint("77", 0), "77");
  // The sign stays outside the zero padding: 5 with two decimals becomes 0.05, and only then gets
  // its minus.
  EXPECT_EQ(InsertDecimalPoint("-5", 2), "-0.05");
  EXPECT_EQ(InsertDecimalPoint("-12", 2), "-0.12");
  EXPECT_EQ(ToTradeCode("SR1005"), "SR1005");
  // The entry for SR makes the code lose the first digit of its year, SR1005 to SR005. A code that
  // already has three digits stays whole.
  folder.Write("CODETOJYS.INI", "[CodeTOJYS]\r\nSR=C\r\n");
  EXPECT_EQ(ToTradeCode("SR1005"), "SR005");
  EXPECT_EQ(ToTradeCode("SR105"), "SR105");
  EXPECT_EQ(ToTradeCode("1005"), "1005");
  // Not the tick size: cu steps by 10 here, while TickSizeOf gives 1 without a file. Don't swap
  // one for the other.
  EXPECT_EQ(PriceStepOfCode("cu1005"), 10);
  EXPECT_EQ(PriceStepOfCode("CF005"), 5);
  EXPECT_EQ(PriceStepOfCode("SR005"), 1);
  EXPECT_EQ(PriceStepOfCode("al1005"), 10);
  EXPECT_EQ(PriceStepOfCode("ruC1"), 5);
  EXPECT_EQ(ShortcutProduct('1'), "cu");
  EXPECT_EQ(ShortcutProduct('8'), "au");
  EXPECT_EQ(ShortcutProduct('+'), "");
  EXPECT_EQ(ShortcutProduct('x'), "x");
  // An entry in the user's file wins over the built-in product for that key.
  folder.Write("config_Entrust.ini", "[Code]\r\n1=zn\r\n");
  EXPECT_EQ(ShortcutProduct('1'), "zn");
}

TEST_F(ReferenceDataTest, AFailedLoadNeverReplacesTheStoredCodes) {
  TReferenceData data;
  const auto first = ParseLimitPricesReply("0|ok|cu1005;沪铜;47000;41000|au1006;黄金;235.50;200.10|");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 2u);
  ASSERT_TRUE(data.Replace(*first));
  // A failure text (no "|") or a lost reply is no table: the caller keeps the file.
  EXPECT_FALSE(ParseLimitPricesReply("网络连接失败，请重新尝试，若持续失败请重新登陆-").has_value());
  EXPECT_FALSE(ParseLimitPricesReply("").has_value());
  // Fields with a code that can't be a key or a request field are passed over.
  const auto odd = ParseLimitPricesReply("0|ok|a=b;x;1;1|;noname;1;1|zn1005;锌;0;0||cu9;z;1;1");
  ASSERT_TRUE(odd);
  // Only zn1005 is left, and its limits of 0 don't count against it. The empty field is skipped,
  // and cu9, which no "|" closes, isn't taken either.
  ASSERT_EQ(odd->size(), 1u);
  EXPECT_EQ((*odd)[0].code, "zn1005");

  // This object never saw the reply, so its two codes show that Replace also wrote them to the
  // program folder.
  TReferenceData reread;
  reread.Load();
  ASSERT_EQ(reread.Instruments().size(), 2u);
  EXPECT_TRUE(reread.CodeListed("cu1005"));
  EXPECT_FALSE(reread.CodeListed("CU1005"));
  EXPECT_TRUE(reread.CodeListedNoCase("CU1005"));
  EXPECT_EQ(reread.ListedSpelling("CU1005"), "cu1005");
  // Limits are kept as the server's text, with the last zero. An unlisted code gives "0".
  EXPECT_EQ(reread.LimitValue("au1006", "RaiseStop"), "235.50");
  EXPECT_EQ(reread.LimitValue("", "RaiseStop"), "0");
}

TEST_F(ReferenceDataTest, LimitsAreComparedAsDecimals) {
  TReferenceData data;
  // In each entry the upper limit comes before the lower one. Both limits are themselves allowed
  // prices: 47000 passes and 47000.5 doesn't.
  ASSERT_TRUE(data.Replace(*ParseLimitPricesReply("0|ok|cu1005;沪铜;47000;41000|au1006;黄金;235.50;200.10|x1;x;;abc")));
  struct Case {
    std::string code, price;
    bool ok;
    std::string message;
  } cases[] = {
      {"cu1005", "47000", true, ""},
      {"cu1005", "47000.5", false, "委托价格超出涨停板!"},
      {"cu1005", "40999", false, "委托价格低出跌停板!"},
      {"au1006", "235.51", false, "委托价格超出涨停板!"},  // the literal read these limits as 0
      {"au1006", "235.50", true, ""},
      {"au1006", "200.09", false, "委托价格低出跌停板!"},
      {"x1", "1", true, ""},  // no usable limit
  };
  for (const auto& c : cases) {
    // New for each case, because a price that passes must leave the message empty.
    std::string message;
    EXPECT_EQ(data.CheckPriceLimits(c.code, *TPrice::Parse(c.price), message), c.ok) << c.code << " " << c.price;
    EXPECT_EQ(message, c.message);
  }
}

TEST_F(ReferenceDataTest, TheCodeTreeGroupsTheListedCodesByProduct) {
  TReferenceData data;
  ASSERT_TRUE(data.Replace(*ParseLimitPricesReply("0|ok|cu1005;沪铜1005;1;1|cu1006;沪铜1006;1;1|CU1007;x;1;1|m1005;豆粕;1;1|")));
  folder.Write("TradeCodeTypeInfo.ini", platform::Utf8ToGbk(
      "[上海期货]\r\ncu=沪铜\r\nal=沪铝\r\n[品种价格最小变动点]\r\ncu=10\r\n[大连商品]\r\nm=豆粕\r\n"));
  const auto tree = data.BuildCodeTree();
  // The section of price steps stands between the two markets and must not become a third. CU1007
  // appears nowhere, since its product differs in case from cu.
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree[0].name, "上海期货");
  ASSERT_EQ(tree[0].products.size(), 2u);
  EXPECT_EQ(tree[0].products[0].name, "沪铜");
  EXPECT_EQ(tree[0].products[0].leaves, (std::vector<std::string>{"cu1005 沪铜1005", "cu1006 沪铜1006"}));
  // A product without listed codes keeps its place in the tree, with no leaves.
  EXPECT_TRUE(tree[0].products[1].leaves.empty());
  EXPECT_EQ(tree[1].products[0].leaves, (std::vector<std::string>{"m1005 豆粕"}));
  EXPECT_EQ(data.LimitsText("cu1005"), "沪铜1005     跌停价格:1      涨停价格:1");
}

// The single digit can mean several years, and the one nearest to the given year wins. In 2009 a 0
// is 2010, one year away, and not 2000, nine away; in 2019 it is 2020. Codes with four digits, or
// with a letter among them, come back unchanged.
TEST(ContractCodes, OneDigitYearsTakeTheNearestDecade) {
  EXPECT_EQ(WidenContractCodeNear("SR005", 2009), "SR1005");
  EXPECT_EQ(WidenContractCodeNear("SR905", 2009), "SR0905");
  EXPECT_EQ(WidenContractCodeNear("SR005", 2019), "SR2005");
  EXPECT_EQ(WidenContractCodeNear("SR805", 2009), "SR0805");
  EXPECT_EQ(WidenContractCodeNear("cu1005", 2009), "cu1005");
  EXPECT_EQ(WidenContractCodeNear("SRx05", 2009), "SRx05");
}

}  // namespace
}  // namespace qerno::trading
