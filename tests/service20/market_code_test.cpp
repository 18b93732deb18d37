/*
 * Checks the table of markets and their codes through its whole life: loading an image, look-ups,
 * changes from the service and saving. An image is a 6-byte header, then 57-byte market records,
 * then 42-byte code records which the markets refer to by offset and count. Look-ups answer only
 * for markets in the view list, so tests set that list before they read. Images are built in
 * memory by the helpers, which lets single fields be damaged on purpose.
 */
#include "service20/market_code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/text_codec.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

// Packed fields are compared by value; a reference to one may be misaligned.
template <class T>
T V(T value) {
  return value;
}

std::string Gbk(std::string_view utf8) { return platform::Utf8ToGbk(utf8); }

// Without a name the code serves as the name too. The record is zeroed first, so unused bytes
// compare equal between two calls, which the tests for unchanged codes rely on.
TCodeRecord42 Code(uint16_t market, uint16_t index, std::string_view code, std::string_view name = "") {
  TCodeRecord42 record{};
  record.Market = market;
  record.CodeIndex = index;
  platform::StoreFixedField(record.Code, sizeof record.Code, code);
  platform::StoreFixedField(record.Name, sizeof record.Name, name.empty() ? code : name);
  record.Carried21[0] = 0xA5;  // carried bytes must survive load and save
  return record;
}

// The offset stays zero until Image fills it in. The change count is 100 plus the number, so a
// test can tell whose record it got: market 2 has 102.
TMarketRecord57 Market(uint16_t number, std::string_view name, size_t codeCount) {
  TMarketRecord57 record{};
  record.Market = number;
  platform::StoreFixedField(record.Name, sizeof record.Name, name);
  record.CodeCount = static_cast<uint16_t>(codeCount);
  record.ChangeCount = 100 + number;
  record.Carried37[19] = 0x5A;
  return record;
}

// The position in the list becomes the market number.
struct MarketSpec {
  std::string name;
  std::vector<TCodeRecord42> codes;
};

// A file image laid out as the service writes it.
std::string Image(uint32_t version, const std::vector<MarketSpec>& markets) {
  std::string bytes(6, '\0');
  const uint16_t count = static_cast<uint16_t>(markets.size());
  std::memcpy(bytes.data(), &version, 4);
  std::memcpy(bytes.data() + 4, &count, 2);
  // Code records begin after all market records: with two markets at 6 + 114 = 120.
  uint32_t offset = 6 + 57 * count;
  for (size_t i = 0; i < markets.size(); ++i) {
    TMarketRecord57 record = Market(static_cast<uint16_t>(i), markets[i].name, markets[i].codes.size());
    record.CodeOffset = offset;
    // An empty market does not advance the offset, so it shares its own with the market after it.
    offset += static_cast<uint32_t>(42 * markets[i].codes.size());
    bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
  }
  // The codes must follow in the same order as the market records, or the offsets computed above
  // would point at the wrong runs.
  for (const MarketSpec& market : markets) {
    bytes.append(reinterpret_cast<const char*>(market.codes.data()), 42 * market.codes.size());
  }
  return bytes;
}

// This is a view into the string, which must outlive it. A temporary lasts until the end of the
// full expression, so passing one within a single call is fine.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string NameOf(const TMarketRecord57& record) {
  return platform::GbkToUtf8(platform::FixedField(record.Name, sizeof record.Name));
}

// Each test gets a folder of its own, so no code table exists at Path until the test writes one.
class CodeHandlerTest : public testing::Test {
 protected:
  test::TempFolder folder;
  std::filesystem::path Path() const { return folder.Path() / kCodeTableFileName; }
};

TEST(CodeIdTest, HexForms) {
  // The market is in the upper 16 bits and the index in the lower: 0005001A is market 5, index 26.
  EXPECT_EQ(CodeIdFromHex("0005001A"), MakeCodeId(5, 26));
  EXPECT_EQ(CodeIdFromHex("ffff0001"), MakeCodeId(0xFFFF, 1));
  EXPECT_EQ(CodeIdToHex(MakeCodeId(5, 26)), "0005001A");
  EXPECT_EQ(CodeIdToHex(MakeCodeId(0xABCD, 0xEF01)), "ABCDEF01");
  // Exactly eight hex digits are accepted. Signs, spaces and a 0x prefix are refused, although
  // common number parsers would let some of them pass.
  for (const char* bad : {"5001A", "", "0005001A0", "0005 01A", "+005001A", "0x05001A", "0005001G"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(CodeIdFromHex(bad), kInvalidCodeId);
  }
}

TEST_F(CodeHandlerTest, LoadsMarketsAndCodes) {
  // Thirty markets, so that number 28 exists. The table gives that market a fixed name and drops
  // its codes, which is why three codes are counted and not four.
  std::vector<MarketSpec> markets(30);
  markets[0] = {Gbk("上海期货交易所"), {Code(0, 0, "cu2401"), Code(0, 1, "al2401")}};
  markets[1] = {Gbk("交易所"), {Code(1, 0, "IF2401")}};  // nothing left before it: kept
  markets[28] = {"whatever", {Code(28, 0, "X")}};
  TCodeHandler handler(Path());
  ASSERT_TRUE(handler.LoadFromBuffer(Bytes(Image(9, markets))));
  // The list holds market numbers as four hex digits; 001C is 28.
  handler.SetViewList("0000,0001,001C");

  EXPECT_EQ(handler.Version(), 9u);
  EXPECT_EQ(handler.MarketCount(), 30);
  EXPECT_EQ(handler.TotalCodes(), 3u);
  // The ending 交易所 is cut off for display, unless nothing would remain.
  EXPECT_EQ(NameOf(*handler.GetMarket(0)), "上海期货");
  EXPECT_EQ(NameOf(*handler.GetMarket(1)), "交易所");
  const auto composite = handler.GetMarket(28);
  ASSERT_TRUE(composite);
  EXPECT_EQ(NameOf(*composite), "套利组合");
  EXPECT_EQ(V(composite->CodeCount), 0);
  EXPECT_FALSE(handler.GetCode(28, 0));

  const auto code = handler.GetCodeById(MakeCodeId(0, 1));
  ASSERT_TRUE(code);
  EXPECT_EQ(platform::FixedField(code->Code, sizeof code->Code), "al2401");
  EXPECT_EQ(code->Carried21[0], 0xA5);
  EXPECT_EQ(V(handler.FindCode(0, "al2401")->CodeIndex), 1);
  // The whole code must match: neither a prefix nor a longer text finds al2401.
  EXPECT_FALSE(handler.FindCode(0, "al240"));
  EXPECT_FALSE(handler.FindCode(0, "al24011"));

  // Outside the table, beyond a market's codes, or a market not in the view list.
  EXPECT_FALSE(handler.GetMarket(30));
  EXPECT_FALSE(handler.GetCode(0, 2));
  EXPECT_FALSE(handler.GetMarket(2));
  EXPECT_FALSE(handler.FindCode(2, "cu2401"));
  EXPECT_TRUE(handler.IsMarketEnabled(28));
  EXPECT_FALSE(handler.IsMarketEnabled(2));

  // An empty image is a valid empty table; one shorter than its header is refused.
  EXPECT_FALSE(handler.LoadFromBuffer(Bytes(std::string(5, '\0'))));
  // A buffer shorter than the header returns false and leaves the loaded table alone, unlike the
  // damaged images in the next test, which empty it.
  EXPECT_EQ(handler.MarketCount(), 30);
  ASSERT_TRUE(handler.LoadFromBuffer(Bytes(Image(4, {}))));
  EXPECT_EQ(handler.MarketCount(), 0);
  EXPECT_EQ(handler.Version(), 4u);
}

TEST_F(CodeHandlerTest, DamagedImagesLeaveAnEmptyTableWithVersionZero) {
  // Market 0 has its run at 120 to 203, market 1 at 204 to 245, and the image is 246 bytes long.
  // The patches below use offsets in the market record: 27 for the code count and 33 for the code
  // offset.
  const std::string good = Image(7, {{"A", {Code(0, 0, "a"), Code(0, 1, "b")}}, {"B", {Code(1, 0, "c")}}});
  std::string farOffset = good;
  // Chosen so that adding the run length in 32 bits would wrap: 0xFFFFFFF0 + 84 gives 68, which
  // seems to lie inside the file.
  const uint32_t beyond = 0xFFFFFFF0;
  std::memcpy(farOffset.data() + 6 + 33, &beyond, 4);
  // Market 1 claims market 0's two codes as well as its own run.
  std::string shared = good;
  const uint16_t two = 2;
  uint32_t firstOffset = 0;
  std::memcpy(&firstOffset, shared.data() + 6 + 33, 4);
  std::memcpy(shared.data() + 6 + 57 + 27, &two, 2);
  std::memcpy(shared.data() + 6 + 57 + 33, &firstOffset, 4);
  std::string hugeCount = good;
  const uint16_t many = 0xFFFF;
  std::memcpy(hugeCount.data() + 6 + 27, &many, 2);
  // Market 1's one code read from inside market 0's run: the counts still fit the file.
  std::string overlapping = good;
  // 120 + 42 = 162, the second code of market 0. The run ends at 204, so a check against the file
  // size alone would not notice it.
  const uint32_t insideFirst = firstOffset + 42;
  std::memcpy(overlapping.data() + 6 + 57 + 33, &insideFirst, 4);
  // A run read from the header or the market records, where no code record lies.
  std::string fromHeader = good;
  const uint32_t zero = 0;
  std::memcpy(fromHeader.data() + 6 + 57 + 33, &zero, 4);
  std::string fromMarkets = good;
  // 63 is the second market record. A run of 42 bytes from there ends at 105, before the first
  // code record at 120.
  const uint32_t secondMarket = 6 + 57;
  std::memcpy(fromMarkets.data() + 6 + 57 + 33, &secondMarket, 4);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"last code cut short", good.substr(0, good.size() - 1)},
      {"market records cut short", good.substr(0, 6 + 57 + 20)},
      {"more markets than records", Image(7, {}).replace(4, 2, "\x10\x00", 2)},
      {"code offset beyond the end", farOffset},
      {"code count beyond the end", hugeCount},
      {"markets sharing code records", shared},
      {"runs overlapping within the file", overlapping},
      {"run starting in the header", fromHeader},
      {"run starting in the market records", fromMarkets},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCodeHandler handler(Path());
    // A good table is loaded first, so that the empty one found afterwards shows the old contents
    // were dropped.
    ASSERT_TRUE(handler.LoadFromBuffer(Bytes(good)));
    try {
      handler.LoadFromBuffer(Bytes(c.bytes));
      ADD_FAILURE() << "no error";
    } catch (const TCodeTableError& e) {
      EXPECT_STREQ(e.what(), kCodeTableLoadError);
    }
    EXPECT_EQ(handler.MarketCount(), 0);
    EXPECT_EQ(handler.Version(), 0u);

    // At start the same file gives an empty table instead of an error.
    folder.Write(kCodeTableFileName, c.bytes);
    TCodeHandler atStart(Path());
    EXPECT_EQ(atStart.MarketCount(), 0);
    EXPECT_EQ(atStart.Version(), 0u);
  }
}

TEST_F(CodeHandlerTest, SaveLaysOutOffsetsAndRoundTrips) {
  TCodeHandler handler(Path());
  ASSERT_TRUE(handler.LoadFromBuffer(Bytes(Image(1, {
      {"M0", {Code(0, 0, "a0"), Code(0, 1, "a1")}},
      {"M1", {}},
      {"M2", {Code(2, 0, "c0"), Code(2, 1, "c1"), Code(2, 2, "c2"), Code(2, 3, "c3"), Code(2, 4, "c4")}},
  }))));
  // The version passed in becomes the version of both the file and the table.
  handler.SaveToFile(12);
  EXPECT_EQ(handler.Version(), 12u);
  EXPECT_FALSE(handler.Dirty());

  const std::string bytes = folder.Read(kCodeTableFileName);
  // 6 + 3 * 57 + 7 * 42 = 471.
  ASSERT_EQ(bytes.size(), 471u);
  uint32_t version = 0;
  std::memcpy(&version, bytes.data(), 4);
  EXPECT_EQ(version, 12u);
  // The first run starts at 6 + 171 = 177 and takes 84 bytes. Market 1 has no codes, so it and
  // market 2 both start at 261.
  const uint32_t expectedOffsets[] = {177, 261, 261};
  for (int i = 0; i < 3; ++i) {
    uint32_t offset = 0;
    std::memcpy(&offset, bytes.data() + 6 + 57 * i + 33, 4);
    EXPECT_EQ(offset, expectedOffsets[i]) << "market " << i;
  }

  TCodeHandler reloaded(Path());
  // A new handler starts without this view list, and the look-ups below need it.
  reloaded.SetViewList("0000,0002");
  EXPECT_EQ(reloaded.Version(), 12u);
  EXPECT_EQ(reloaded.TotalCodes(), 7u);
  EXPECT_EQ(platform::FixedField(reloaded.GetCode(2, 4)->Code, 9), "c4");
  EXPECT_EQ(reloaded.GetMarket(0)->Carried37[19], 0x5A);
  EXPECT_EQ(V(reloaded.GetMarket(2)->ChangeCount), 102u);

  // A failed save reports the reason and keeps the version.
  std::filesystem::create_directories(folder.Path() / "dir.dat");
  try {
    // The target is a directory, so the write fails whatever rights the test runs with.
    handler.SaveToFile(13, folder.Path() / "dir.dat");
    ADD_FAILURE() << "no error";
  } catch (const TCodeTableError& e) {
    // Searching backwards from position 0 tests for a prefix; the reason follows the fixed text.
    EXPECT_EQ(std::string(e.what()).rfind(kCodeTableSaveError, 0), 0u) << e.what();
  }
  EXPECT_EQ(handler.Version(), 12u);
}

TEST_F(CodeHandlerTest, SetMarketCodesGrowsTheTable) {
  TCodeHandler handler(Path());
  ASSERT_TRUE(handler.LoadFromBuffer(Bytes(Image(3, std::vector<MarketSpec>(30)))));
  const std::vector<TCodeRecord42> codes = {Code(40, 0, "x0"), Code(40, 1, "x1"), Code(40, 2, "x2")};
  // The table had 30 markets. Storing number 40 extends it to 41, with empty slots in between.
  EXPECT_EQ(handler.SetMarketCodes(Market(40, "New", 2), codes), 0);
  EXPECT_EQ(handler.MarketCount(), 41);
  EXPECT_TRUE(handler.Dirty());
  handler.SetViewList("0022,0028");
  EXPECT_EQ(V(handler.GetMarket(34)->CodeCount), 0);  // slots 30..39 are empty
  EXPECT_EQ(V(handler.GetMarket(34)->ChangeCount), 0u);
  EXPECT_TRUE(handler.GetCode(40, 1));
  EXPECT_FALSE(handler.GetCode(40, 2));  // only the record's count is taken

  // Fewer codes than the record announces, or a slot the 16-bit count cannot hold.
  EXPECT_EQ(handler.SetMarketCodes(Market(5, "Short", 4), codes), -1);
  EXPECT_EQ(handler.SetMarketCodes(Market(0xFFFF, "Last", 0), {}), -1);
  EXPECT_EQ(handler.MarketCount(), 41);

  EXPECT_TRUE(handler.IncMarketChangeCount(40));
  // 100 + 40 from the helper, plus the one increment.
  EXPECT_EQ(V(handler.GetMarket(40)->ChangeCount), 141u);
  EXPECT_FALSE(handler.IncMarketChangeCount(41));
}

TEST_F(CodeHandlerTest, UpdateMarketCodesSavesOnlyChangedCodes) {
  TCodeHandler handler(Path());
  ASSERT_TRUE(handler.LoadFromBuffer(Bytes(Image(5, {{"A", {Code(0, 0, "a")}}, {"B", {Code(1, 0, "b")}}}))));
  handler.SetViewList("0000");

  // This is a copy; the table changes only when the record is handed back.
  TMarketRecord57 record = *handler.GetMarket(0);
  record.ChangeCount = 999;
  const std::vector<TCodeRecord42> same = {Code(0, 0, "a")};
  // False means that the codes are the same, not that the call was ignored: the new change count
  // is stored, but no file is written.
  EXPECT_FALSE(handler.UpdateMarketCodes(record, same));  // only the record changed
  EXPECT_EQ(V(handler.GetMarket(0)->ChangeCount), 999u);
  EXPECT_FALSE(std::filesystem::exists(Path()));

  record.CodeCount = 2;
  const std::vector<TCodeRecord42> more = {Code(0, 0, "a"), Code(0, 1, "a2")};
  EXPECT_TRUE(handler.UpdateMarketCodes(record, more));
  // A real change of codes raises the version by one, from 5 to 6, and saves the table at once.
  EXPECT_EQ(handler.Version(), 6u);
  EXPECT_TRUE(std::filesystem::exists(Path()));
  EXPECT_EQ(V(handler.FindCode(0, "a2")->CodeIndex), 1);

  // Not enabled, not present, or fewer codes than announced.
  TMarketRecord57 other = Market(1, "B", 1);
  EXPECT_FALSE(handler.UpdateMarketCodes(other, more));
  // Market 7 is put in the view list next, so the refusal must come from its absence in the table.
  other.Market = 7;
  handler.SetViewList("0000,0007");
  EXPECT_FALSE(handler.UpdateMarketCodes(other, more));
  record.CodeCount = 3;
  EXPECT_FALSE(handler.UpdateMarketCodes(record, more));
  EXPECT_EQ(handler.Version(), 6u);
}

TEST_F(CodeHandlerTest, SingleRecordChangesFromTheService) {
  TCodeHandler handler(Path());
  ASSERT_TRUE(handler.LoadFromBuffer(Bytes(Image(5, {{"A", {Code(0, 0, "a"), Code(0, 1, "b")}}}))));
  handler.SetViewList("0000");

  TCodeRecord42 changed = Code(0, 1, "b", "renamed");
  EXPECT_TRUE(handler.ApplyCodeRecord(changed));
  EXPECT_EQ(platform::FixedField(handler.GetCode(0, 1)->Name, 17), "renamed");
  // An accepted code record raises the change count of its market by one, from 100 to 101.
  // Repeated or unknown records leave it there.
  EXPECT_EQ(V(handler.GetMarket(0)->ChangeCount), 101u);
  EXPECT_FALSE(handler.ApplyCodeRecord(changed));  // the same record again
  changed.CodeIndex = 2;
  EXPECT_FALSE(handler.ApplyCodeRecord(changed));  // a code the table does not hold
  EXPECT_EQ(V(handler.GetMarket(0)->ChangeCount), 101u);

  // The count of 40 and the offset are deliberately wrong for this table. Taking them over would
  // make the market claim codes it does not hold.
  TMarketRecord57 info = Market(0, "Renamed", 40);
  info.CodeOffset = 12345;
  info.Carried19 = 7;
  info.Carried25 = 0x1234;
  EXPECT_TRUE(handler.ApplyMarketRecord(info));
  const auto market = *handler.GetMarket(0);
  EXPECT_EQ(NameOf(market), "Renamed");
  EXPECT_EQ(market.Carried19, 7);
  EXPECT_EQ(V(market.Carried25), 0x1234);
  EXPECT_EQ(V(market.CodeCount), 2);  // the codes are not touched
  EXPECT_TRUE(handler.GetCode(0, 1));
  EXPECT_FALSE(handler.ApplyMarketRecord(Market(3, "None", 0)));
}

TEST_F(CodeHandlerTest, TraditionalDisplayConvertsNamesAndSavesGbk) {
  TCodeHandler handler(Path());
  ASSERT_TRUE(handler.LoadFromBuffer(Bytes(Image(1, {{Gbk("中国"), {Code(0, 0, "a", Gbk("中国"))}}}))));
  handler.SetViewList("0000");
  // The records were loaded before the switch, so the change must reach names already in the
  // table, not just those loaded later.
  handler.SetShowTraditional(true);
  const std::string big5 = "\xA4\xA4\xB0\xEA";  // 中國
  EXPECT_EQ(platform::FixedField(handler.GetMarket(0)->Name, 17), big5);
  EXPECT_EQ(platform::FixedField(handler.GetCode(0, 0)->Name, 17), big5);
  // A second look-up does not convert again.
  EXPECT_EQ(platform::FixedField(handler.GetMarket(0)->Name, 17), big5);

  // The file always holds GBK.
  handler.SaveToFile(2);
  TCodeHandler reloaded(Path());
  reloaded.SetViewList("0000");
  EXPECT_EQ(NameOf(*reloaded.GetMarket(0)), "中国");
  EXPECT_EQ(platform::GbkToUtf8(platform::FixedField(reloaded.GetCode(0, 0)->Name, 17)), "中国");
}

TEST_F(CodeHandlerTest, KindsTableLivesBesideTheCodeTable) {
  TCodeHandler handler(Path());
  // The folder comes from the code table's path, so moving that file moves the kinds file with it.
  EXPECT_EQ(handler.Kinds().FileName(), folder.Path() / kCodeKindFileName);
}

}  // namespace
}  // namespace qerno::service
