// The phone price-query template: the chosen list, what is loaded and what is sent.
#include "info/tel_stencil.h"

#include <gtest/gtest.h>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/text_codec.h"
#include "quotechannel/store/quote_records.h"
#include "support/temp_folder.h"

namespace qerno::info {
namespace {

class TelStencilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    saved_ = channel::CodeCount;
    channel::CodeCount = 12;
    for (int code = 0; code < 12; ++code) {
      channel::CodeTable[code] = {};
      platform::StoreFixedField(channel::CodeTable[code].Name, sizeof channel::CodeTable[code].Name,
                                platform::Utf8ToGbk("品种" + std::to_string(code)));
      platform::StoreFixedField(channel::CodeTable[code].Code, sizeof channel::CodeTable[code].Code, "c" + std::to_string(code));
    }
    channel::CodeTable[3] = {};  // a free slot
  }
  void TearDown() override { channel::CodeCount = saved_; }

  test::TempFolder folder_;
  int32_t saved_ = 0;
  TTelStencilModel model_;
};

TEST_F(TelStencilTest, GroupsListListedInstrumentsAndAWholeNumberOfEntries) {
  // Codes 7, 3 (free), 99 (past the table), 1, then an odd byte.
  folder_.Write("CodeType/自选.Type", std::string("\x07\x00\x03\x00\x63\x00\x01\x00\x05", 9));
  model_.Load();
  ASSERT_EQ(model_.Groups, (std::vector<std::string>{"全部品种", "自选"}));
  model_.ChooseGroup(1);
  EXPECT_EQ(model_.Codes, (std::vector<std::string>{"0007-品种7", "0001-品种1"}));
  model_.ChooseGroup(0);
  EXPECT_EQ(model_.Codes.size(), 11u);
}

TEST_F(TelStencilTest, TheChosenListHoldsSixDistinctInstruments) {
  model_.Load();
  model_.ChooseGroup(0);
  model_.Select({0, 1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(model_.Chosen.size(), 6u);
  model_.Select({8});
  EXPECT_EQ(model_.Chosen.back(), "0006-品种6");
  // Adding on a full list drops the first line; a line already there is not doubled.
  model_.AddCode(11);
  EXPECT_EQ(model_.Chosen.front(), "0001-品种1");
  EXPECT_EQ(model_.Chosen.back(), "0011-品种11");
  model_.AddCode(11);
  EXPECT_EQ(model_.Chosen.size(), 6u);
  model_.AddCode(-1);
  model_.AddCode(3);
  EXPECT_EQ(model_.Chosen.back(), "0011-品种11");
  EXPECT_EQ(model_.MoveUp(5), 4);
  EXPECT_EQ(model_.Chosen[4], "0011-品种11");
  EXPECT_EQ(model_.MoveUp(0), 0);
  model_.Clear({0, 4});
  EXPECT_EQ(model_.Chosen.size(), 4u);
}

TEST_F(TelStencilTest, OnlyListedDistinctLinesLoadAndOnlyTheyAreSent) {
  folder_.Write("TelMarketSel.dat", platform::Utf8ToGbk("0007-品种7\r\n99999-x\r\n+7-x\r\n 8-y\r\n0007-品种7\r\n0002-品种2\r\n"
                                                       "0004-a\r\n0005-b\r\n0006-c\r\n0008-d\r\n0009-e\r\n"));
  folder_.Write("TelMarket.INI", "[TelMarket]\r\nWEB=http://tel.example/reg?tel=\r\nTelNum=13800138000\r\nMarketTel=95555\r\n");
  model_.Load();
  EXPECT_EQ(model_.Chosen, (std::vector<std::string>{"0007-品种7", "0002-品种2", "0004-a", "0005-b", "0006-c", "0008-d"}));
  std::string message;
  EXPECT_EQ(model_.RegistrationUrl(message),
            "http://tel.example/reg?tel=13800138000*7%7C20,26*2%7C20,26*4%7C20,26*5%7C20,26*6%7C20,26*8%7C20,26");
  model_.Chosen.clear();
  EXPECT_EQ(model_.RegistrationUrl(message), "http://tel.example/reg?tel=13800138000");
  model_.Phone = "138&x=1";
  EXPECT_FALSE(model_.RegistrationUrl(message));
  EXPECT_EQ(message, "定制失败：电话号码不正确");
  EXPECT_EQ(TemplateReplyText("0\r\n", "95555"), "定制成功：请用手机拨打电话 95555 进行查价");
  EXPECT_EQ(TemplateReplyText("x", ""), "失败：返回标志错误");
  EXPECT_EQ(TemplateReplyText("9", ""), "9");
}

// The lines kept from the file keep their bytes when another line is added or moved: a
// name GBK does not know (written in another code page) is not saved as '?'.
TEST_F(TelStencilTest, SavingKeepsTheLinesReadByteForByte) {
  const std::string seven = "0007-\xA4\x40\x80\r\n";  // no GBK name
  const std::string two = "0002-" + platform::Utf8ToGbk("品种2") + "\n";
  const auto file = folder_.Write("TelMarketSel.dat", seven + two);
  model_.Load();
  ASSERT_EQ(model_.Chosen.size(), 2u);
  model_.AddCode(4);
  EXPECT_EQ(model_.MoveUp(1), 0);
  ASSERT_TRUE(model_.Save());
  EXPECT_EQ(platform::ReadWholeFile(file), two + seven + platform::Utf8ToGbk("0004-品种4") + "\r\n");
}

TEST_F(TelStencilTest, AListOnDiskThatLoadCouldNotReadIsKept) {
  // A long file of comments that some other hand wrote, with instruments at its end.
  const std::string text = std::string(70 * 1024, '#') + "\r\n0007-品种7\r\n";
  const auto file = folder_.Write("TelMarketSel.dat", platform::Utf8ToGbk(text));
  model_.Load();
  EXPECT_TRUE(model_.Chosen.empty());
  model_.Chosen = {"0002-品种2"};
  EXPECT_FALSE(model_.Save());
  EXPECT_EQ(platform::ReadWholeFile(file), platform::Utf8ToGbk(text));
}

}  // namespace
}  // namespace qerno::info
