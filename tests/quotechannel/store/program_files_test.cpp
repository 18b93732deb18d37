/*
 * Runs the start, end, logging and dump routines of the store against real files in a temporary
 * program folder. Each folder test points the exe folder at its own TempFolder, writes raw record
 * bytes there, calls the routine, then checks the global tables or the bytes left on disk. The
 * tables and the test clock are shared by the whole process, so the fixtures put back those that
 * could disturb a later test. The lookup and byte conversion tests need no folder.
 */
#include "quotechannel/store/program_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "platform/app_paths.h"
#include "platform/clock.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "support/deadline_scale.h"
#include "support/temp_folder.h"

namespace qerno::channel {
namespace {

// Copies the object representation, padding included, so T has to be trivially copyable. The files
// under test hold records in this same memory form.
template <typename T>
std::string BytesOf(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Joins the fields without padding: 4 + 8 + 8 = 20 bytes, with the date at offset 4 and the time
// at offset 12.
std::string ServerInfoBytes(int32_t build, double codeTableDate, double serverTime) {
  return BytesOf(build) + BytesOf(codeTableDate) + BytesOf(serverTime);
}

// The record is zeroed first, and strncpy fills the rest of each text with zeros, so equal
// arguments give equal bytes. The count sits in slot 5, so reading it back depends on the layout
// up to that slot.
TIndicatorDef Indicator(const char* name, int32_t count) {
  TIndicatorDef def{};
  std::strncpy(def.Name, name, sizeof def.Name);
  std::strncpy(def.Formula, "X+Y", sizeof def.Formula);
  def.Slots[5].Count = count;
  return def;
}

class ProgramFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetExeFolder(folder_.Path()); }
  void TearDown() override {
    // An empty function in place of a fixed time drops the clock a test has set, which would
    // otherwise leak into later tests.
    platform::SetClockForTest(std::function<platform::LocalDateTime()>());
    IndicatorDefs = {};
    StoredServerInfo = {};
  }
  test::TempFolder folder_;
};

TEST_F(ProgramFilesTest, StoreStartCreatesFoldersAndLoadsTheSystemFiles) {
  folder_.Write("ServerInfo.dat", ServerInfoBytes(77, 45292.0, 45296.5));
  // Two whole definitions and a piece of a third.
  folder_.Write("SysFunc.Dat", BytesOf(Indicator("MA", 5)) + BytesOf(Indicator("EMA", 12)) +
                                   BytesOf(Indicator("TAIL", 9)).substr(0, 300));
  // These differ from the values expected after the start, so the checks below prove that
  // StoreStart sets them itself.
  CodeCount = 12;
  CurrentTradeMinute = 3;
  MinutePeriodN = 60;
  KYan = 1;
  StoreStart();

  for (const char* name : kWorkingFolders) {
    EXPECT_TRUE(std::filesystem::is_directory(platform::AppPath(name))) << name;
  }
  EXPECT_EQ(CodeCount, 0);
  EXPECT_EQ(CurrentTradeMinute, 1439);
  EXPECT_EQ(MinutePeriodN, 30);
  EXPECT_EQ(KYan, 0x0000F0);
  // The build comes from the program: the 77 in the file is not taken over. The unary plus makes a
  // temporary value, so EXPECT_EQ binds no reference to the record's field.
  EXPECT_EQ(+StoredServerInfo.ClientBuild, kClientBuild);
  EXPECT_EQ(+StoredServerInfo.CodeTableDate, 45292.0);
  EXPECT_EQ(+StoredServerInfo.ServerTime, 45296.5);
  EXPECT_STREQ(IndicatorDefs[0].Name, "MA");
  EXPECT_EQ(+IndicatorDefs[1].Slots[5].Count, 12);
  EXPECT_EQ(IndicatorDefs[2].Name[0], '\0');  // the partial record is not taken
}

TEST_F(ProgramFilesTest, MissingSystemFilesLeaveZeroRecords) {
  // A leftover definition shows that a missing file clears the table rather than leaving it as it
  // was.
  IndicatorDefs[3] = Indicator("OLD", 1);
  StoreStart();
  EXPECT_EQ(+StoredServerInfo.ClientBuild, kClientBuild);
  EXPECT_EQ(+StoredServerInfo.CodeTableDate, 0.0);
  EXPECT_EQ(IndicatorDefs[3].Name[0], '\0');
}

TEST(ServerInfoFromBytes, TakesOnlyWholeFields) {
  const std::string full = ServerInfoBytes(5, 1.25, 2.5) + "extra";
  struct Case {
    size_t size;
    double codeTableDate, serverTime;
  };
  // A field counts once its last byte is there. The date ends at byte 12, so 11 bytes give 0 and
  // 12 give 1.25; the time ends at byte 20, so 19 bytes still give 0. At 25 bytes the five extra
  // ones are ignored.
  for (const Case& c : {Case{0, 0, 0}, Case{11, 0, 0}, Case{12, 1.25, 0}, Case{19, 1.25, 0},
                        Case{20, 1.25, 2.5}, Case{25, 1.25, 2.5}}) {
    const auto bytes = std::as_bytes(std::span<const char>(full.data(), c.size));
    const TServerInfo info = ServerInfoFromBytes(bytes);
    EXPECT_EQ(+info.ClientBuild, kClientBuild) << c.size;
    EXPECT_EQ(+info.CodeTableDate, c.codeTableDate) << c.size;
    EXPECT_EQ(+info.ServerTime, c.serverTime) << c.size;
  }
  // Complete fields that hold no finite number are read as 0.
  const std::string odd = ServerInfoBytes(5, NAN, INFINITY);
  const TServerInfo info = ServerInfoFromBytes(std::as_bytes(std::span<const char>(odd.data(), odd.size())));
  EXPECT_EQ(+info.CodeTableDate, 0.0);
  EXPECT_EQ(+info.ServerTime, 0.0);
}

TEST_F(ProgramFilesTest, StoreEndWritesTheWholeTable) {
  IndicatorDefs[255] = Indicator("LAST", 7);
  ASSERT_TRUE(StoreEnd());
  const std::string written = folder_.Read("SysFunc.Dat");
  ASSERT_EQ(written.size(), kIndicatorTableSize);
  // Slot 255 starts at byte 255 * 624 = 159120, and the name is the first field of a record.
  EXPECT_EQ(written.substr(255 * 624, 4), "LAST");

  TIndicatorTable loaded{};
  LoadIndicatorTable(folder_.Path() / "SysFunc.Dat", loaded);
  EXPECT_EQ(std::memcmp(&loaded, &IndicatorDefs, sizeof loaded), 0);
}

// The date names the file and the time starts each line. Text is stored as GBK, two bytes for each
// of these Chinese characters. CR and LF inside a message are written as visible escapes, so the
// second call adds one line and its "093008:" cannot pass for a time stamp.
TEST_F(ProgramFilesTest, DailyLogLinesCannotBeForged) {
  platform::LocalDateTime now;
  now.year = 2024, now.month = 1, now.day = 5, now.hour = 9, now.minute = 3, now.second = 7;
  platform::SetClockForTest(now);
  ASSERT_TRUE(AppendDailyLog("登录成功"));
  ASSERT_TRUE(AppendDailyLog("a\r\n093008:forged"));
  EXPECT_EQ(folder_.Read("20240105Log.txt"),
            "090307:\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6\r\n"
            "090307:a\\r\\n093008:forged\r\n");
}

TEST_F(ProgramFilesTest, DailyLogReportsAnUnwritableFile) {
  platform::LocalDateTime now;
  now.year = 2024, now.month = 1, now.day = 5;
  platform::SetClockForTest(now);
  // A directory under the log's name makes the open fail even for root, which permission bits
  // would not.
  std::filesystem::create_directories(folder_.Path() / "20240105Log.txt");
  EXPECT_FALSE(AppendDailyLog("x"));
}

TEST_F(ProgramFilesTest, DailyLogDoesNotWaitOnAPipe) {
  // A named pipe in place of the log must not hold the caller until someone reads it.
  platform::LocalDateTime now;
  now.year = 2024, now.month = 1, now.day = 5;
  platform::SetClockForTest(now);
  const std::filesystem::path pipe = folder_.Path() / "20240105Log.txt";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The append runs on another thread so that a blocked open cannot hang the test itself. The
  // future's destructor waits for that thread, so a stuck writer has to be released before the
  // test returns.
  auto written = std::async(std::launch::async, [] { return AppendDailyLog("x"); });
  if (!qerno::test::WaitReady(written, std::chrono::seconds(5))) {
    // Open the other end so that the blocked writer returns and the test can end.
    const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ADD_FAILURE() << "the log waited on the pipe";
    // The reading end stays open until the writer has returned, because writing to a pipe without
    // a reader raises SIGPIPE.
    written.wait();
    if (fd >= 0) ::close(fd);
  }
  EXPECT_FALSE(written.get());
}

TEST(ClassKindIndex, ExactNamesOnly) {
  struct Case {
    const char* name;
    int kind;
  };
  // The last three are a wrong letter case, a trailing space and an empty name; each gives -1.
  for (const Case& c : {Case{"TEasyGraph", 0}, Case{"TPricesGrid", 4}, Case{"TNetMeeting", 12},
                        Case{"TPricesgrid", -1}, Case{"TPricesGrid ", -1}, Case{"", -1}}) {
    EXPECT_EQ(ClassKindIndex(c.name), c.kind) << c.name;
  }
}

TEST(NegateBytes, IsItsOwnInverse) {
  // Each byte is negated modulo 256: 0x01 becomes 0xFF, while 0x80 and 0x00 stay as they are. The
  // explicit length 4 keeps the zero byte inside the string.
  EXPECT_EQ(NegateBytes(std::string("\x01\x80\x00\xFF", 4)), std::string("\xFF\x80\x00\x01", 4));
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(NegateBytes(all).size(), all.size());
  EXPECT_EQ(NegateBytes(NegateBytes(all)), all);
}

TEST(Captions, CommandsAndOrderFields) {
  struct Case {
    int code;
    const char* caption;
  };
  // Codes 1 and 111 share a caption. An unknown command gives an empty text, whereas an unknown
  // order field below gives "Error".
  for (const Case& c : {Case{1, "请求最新行情"}, Case{111, "请求最新行情"}, Case{54, "请求行情列表"},
                        Case{998, "取服务器信息"}, Case{11000, "登记检查"}, Case{3, ""},
                        Case{-1, ""}}) {
    EXPECT_EQ(CommandCaption(c.code), c.caption) << c.code;
  }
  EXPECT_EQ(BuySellCaption("1"), "买入");
  EXPECT_EQ(BuySellCaption("2"), "卖出");
  EXPECT_EQ(BuySellCaption("3"), "Error");
  EXPECT_EQ(OpenCloseCaption("4"), "平今仓");
  EXPECT_EQ(OpenCloseCaption(""), "Error");
}

// Empties the global code table for each test and restores the saved copy before the base fixture
// cleans up.
class DumpCodeTableTest : public ProgramFilesTest {
 protected:
  void SetUp() override {
    ProgramFilesTest::SetUp();
    saved_ = std::make_unique<std::array<TCodeEntry, kCodeSlots>>(CodeTable);
    std::fill(CodeTable.begin(), CodeTable.end(), TCodeEntry{});
  }
  void TearDown() override {
    CodeTable = *saved_;
    ProgramFilesTest::TearDown();
  }
  std::unique_ptr<std::array<TCodeEntry, kCodeSlots>> saved_;
};

TTickRecord Tick(uint16_t minute, int32_t last) {
  TTickRecord tick{};
  tick.AxisMinute = minute;
  tick.TickLast = last;
  return tick;
}

// The dump has one line for each of slots 1 to 72: the name, then "|(minute)price" for the ticks
// at the chosen minutes. DumpCodeTable works once per process, so an earlier call elsewhere in
// this program would make the first assertion fail.
TEST_F(DumpCodeTableTest, WritesThePricesAtTheFixedMinutesOncePerRun) {
  std::memcpy(CodeTable[1].Name, "\xCD\xAD", 2);
  std::memcpy(CodeTable[1].Code, "CU2401", 6);
  std::memcpy(CodeTable[2].Name, "AL", 2);
  std::memcpy(CodeTable[2].Code, "../x", 4);  // no file of that name is opened
  std::memcpy(CodeTable[73].Name, "late", 4);
  // Minutes 240 and 272 are printed and 241 is passed over. The 12 bytes at the end are no whole
  // record, so minute 250 does not appear.
  folder_.Write("daily/CU2401.acm", BytesOf(Tick(240, 5000)) + BytesOf(Tick(241, 5010)) +
                                        BytesOf(Tick(272, -5)) + BytesOf(Tick(250, 9)).substr(0, 12));

  ASSERT_TRUE(DumpCodeTable());
  const std::string dump = folder_.Read("in.ini");
  const std::string expectedStart = "\xCD\xAD|(240)5000|(272)-5\r\nAL\r\n\r\n";
  EXPECT_EQ(dump.substr(0, expectedStart.size()), expectedStart);
  size_t lines = 0;
  for (size_t at = 0; (at = dump.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 72u);
  EXPECT_EQ(dump.find("late"), std::string::npos);

  std::filesystem::remove(folder_.Path() / "in.ini");
  // With the file removed, a repeated call must both report false and leave no new file.
  EXPECT_FALSE(DumpCodeTable());
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "in.ini"));
}

}  // namespace
}  // namespace qerno::channel
