#include "platform/log_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "support/temp_folder.h"
#include "support/wait_events.h"

namespace qerno::platform {
namespace {

namespace fs = std::filesystem;

class LogFileTest : public ::testing::Test {
 protected:
  // A count is held far longer than any test takes unless a test says otherwise: the lines
  // tests expect do not depend on how fast the machine runs them.
  LogFileTest() { SetLogRepeatMsForTest(std::chrono::hours(1)); }
  ~LogFileTest() override {
    FlushLogRepeats();
    SetLogFileBytesForTest(0);
    SetLogRepeatMsForTest(std::chrono::milliseconds(0));
    SetClockForTest(std::function<LocalDateTime()>());
  }
  fs::path Log() const { return folder_.Path() / "Error.log"; }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.Path())) names.insert(entry.path().filename().string());
    return names;
  }

  test::TempFolder folder_;
};

LocalDateTime Day(int year, int month, int day) {
  LocalDateTime t;
  t.year = year, t.month = month, t.day = day, t.hour = 9, t.minute = 30;
  return t;
}

// A line that comes back at every tick is written once and counted; the count goes out
// before the next different line, or when the program ends. The stamp before a line takes
// no part in telling a repeat.
TEST_F(LogFileTest, ALineWrittenAgainRightAfterItselfIsCounted) {
  for (const char* stamp : {"0930:", "0931:", "0932:"}) ASSERT_TRUE(AppendLogLine(Log(), stamp, "nothing to register"));
  ASSERT_TRUE(AppendLogLine(Log(), "0933:", "registered", "\r\n"));
  ASSERT_TRUE(AppendLogLine(Log(), "0934:", "registered", "\r\n"));
  EXPECT_EQ(folder_.Read("Error.log"),
            "0930:nothing to register\n"
            "0932:(the line above came 2 more times)\n"
            "0933:registered\r\n");
  FlushLogRepeats();
  EXPECT_EQ(folder_.Read("Error.log"),
            "0930:nothing to register\n"
            "0932:(the line above came 2 more times)\n"
            "0933:registered\r\n"
            "0934:(the line above came 1 more times)\r\n");
  // Counted once: a flush again writes nothing; the line again after the count is new.
  FlushLogRepeats();
  ASSERT_TRUE(AppendLogLine(Log(), "0935:", "registered", "\r\n"));
  EXPECT_TRUE(folder_.Read("Error.log").ends_with("0934:(the line above came 1 more times)\r\n0935:registered\r\n"));
}

// A log never holds more than its cap: the full file is moved aside and a new one begun, so
// the log keeps its newest lines in at most two files.
TEST_F(LogFileTest, AFullLogIsMovedAsideAndBegunAgain) {
  SetLogFileBytesForTest(100);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(AppendLogLine(Log(), {}, "line " + std::to_string(i)));
  const std::string current = folder_.Read("Error.log");
  const std::string aside = folder_.Read("Error.log.1");
  EXPECT_LE(current.size(), 100u);
  EXPECT_LE(aside.size(), 100u);
  EXPECT_GT(aside.size(), 80u);
  EXPECT_TRUE(current.ends_with("line 999\n")) << current;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path()), std::filesystem::directory_iterator()), 2);
  // A line larger than the cap is cut to it.
  ASSERT_TRUE(AppendLogLine(Log(), {}, std::string(500, 'x')));
  EXPECT_EQ(folder_.Read("Error.log").size(), 100u);
}

// What cannot be written is reported and not taken for written: the same line is tried
// again once the file can take it.
TEST_F(LogFileTest, ALineThatCouldNotBeWrittenIsTriedAgain) {
  const std::filesystem::path missing = folder_.Path() / "Debug" / "Error.log";
  EXPECT_FALSE(AppendLogLine(missing, {}, "SetMarkets"));
  std::filesystem::create_directories(missing.parent_path());
  EXPECT_TRUE(AppendLogLine(missing, {}, "SetMarkets"));
  EXPECT_EQ(folder_.Read("Debug/Error.log"), "SetMarkets\n");
  std::filesystem::create_directories(folder_.Path() / "Folder.log");
  EXPECT_FALSE(AppendLogLine(folder_.Path() / "Folder.log", {}, "x"));
}

// A count of repeats does not wait for the next line: a crash after a storm of repeats
// would lose it. It goes out once it is held long enough, and the line comes anew after it,
// even while the writer waited for a count held far longer (another log's, under the hold
// before).
TEST_F(LogFileTest, ACountGoesOutWithinItsTimeWithoutAnotherLine) {
  const fs::path other = folder_.Path() / "Other.log";
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(AppendLogLine(other, {}, "SetMarkets"));
  EXPECT_TRUE(test::NothingHappensUntil([&] { return folder_.Read("Other.log").find("more time") != std::string::npos; }, 300))
      << "a count held for an hour went out";
  SetLogRepeatMsForTest(std::chrono::milliseconds(50));
  EXPECT_TRUE(test::WaitUntil([&] { return folder_.Read("Other.log").find("came 1 more times") != std::string::npos; }, 10000))
      << folder_.Read("Other.log");
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(AppendLogLine(Log(), {}, "设置代码错误:0x3001"));
  EXPECT_TRUE(test::WaitUntil([&] { return folder_.Read("Error.log").find("came 3 more times") != std::string::npos; }, 10000))
      << folder_.Read("Error.log");
  ASSERT_TRUE(AppendLogLine(Log(), {}, "设置代码错误:0x3001"));
  EXPECT_EQ(folder_.Read("Error.log"),
            "设置代码错误:0x3001\n(the line above came 3 more times)\n设置代码错误:0x3001\n");
}

// A log is never written through something put in its place: a link to another file (the
// line would land there), a link to nowhere (it would make the file it names), a second
// name of another file.
TEST_F(LogFileTest, ALinkInPlaceOfTheLogTakesNoLine) {
  const fs::path elsewhere = folder_.Write("elsewhere/AllPrices.dat", "prices");
  const struct {
    const char* what;
    void (*make)(const fs::path& target, const fs::path& log);
  } links[] = {
      {"a link to a file", [](const fs::path& target, const fs::path& log) { fs::create_symlink(target, log); }},
      {"a link to nowhere", [](const fs::path& target, const fs::path& log) { fs::create_symlink(target.parent_path() / "new.dat", log); }},
      {"a second name", [](const fs::path& target, const fs::path& log) { fs::create_hard_link(target, log); }},
  };
  for (const auto& l : links) {
    SCOPED_TRACE(l.what);
    fs::remove(Log());
    l.make(elsewhere, Log());
    EXPECT_FALSE(AppendLogLine(Log(), {}, "a line"));
    EXPECT_EQ(folder_.Read("elsewhere/AllPrices.dat"), "prices");
    EXPECT_FALSE(fs::exists(folder_.Path() / "elsewhere" / "new.dat"));
  }
  // The daily logs alike.
  SetClockForTest(Day(2026, 12, 14));
  fs::create_symlink(elsewhere, folder_.Path() / "s20261214.log");
  EXPECT_FALSE(AppendDailyLogLine({folder_.Path(), "s", ".log"}, {}, "a line"));
  EXPECT_EQ(folder_.Read("elsewhere/AllPrices.dat"), "prices");
}

// One file of a day, up to twice the cap of a log each, kept for ever, made a disk of them:
// a log of the day keeps the days near today and no more files than its bound. The first
// line of a run and of each new day clears the old days, with their files moved aside;
// what is not a file of the log stays.
TEST_F(LogFileTest, ALogOfTheDayKeepsItsRecentDaysOnly) {
  const TDailyLog log{folder_.Path(), "ReqReal", ".log"};
  const std::set<std::string> old = {"ReqReal20261114.log", "ReqReal20261114.log.1", "ReqReal20250101.log",
                                     "ReqReal20270120.log"};
  const std::set<std::string> recent = {"ReqReal20261115.log", "ReqReal20261115.log.1", "ReqReal20261213.log",
                                        "ReqReal20261220.log"};
  const std::set<std::string> others = {"servers.log", "ReqReal2026121.log", "ReqReal20261332.log", "ReqReal20261214.txt",
                                        "s20250101.log", "ReqReal20240101.log.2"};
  for (const auto& names : {old, recent, others}) {
    for (const std::string& name : names) folder_.Write(name, "x\n");
  }
  fs::create_directories(folder_.Path() / "ReqReal20240102.log");
  fs::create_symlink(folder_.Path() / "servers.log", folder_.Path() / "ReqReal20240103.log");

  SetClockForTest(Day(2026, 12, 14));
  ASSERT_TRUE(AppendDailyLogLine(log, {}, "设置代码错误:0x3001"));
  std::set<std::string> expected = recent;
  expected.insert(others.begin(), others.end());
  expected.insert({"ReqReal20261214.log", "ReqReal20240102.log", "ReqReal20240103.log"});
  EXPECT_EQ(Names(), expected);
  EXPECT_EQ(folder_.Read("ReqReal20261214.log"), "设置代码错误:0x3001\n");

  // The next day: the day that grew too old goes; the bound of files keeps the days
  // nearest today.
  SetClockForTest(Day(2026, 12, 15));
  ASSERT_TRUE(AppendDailyLogLine(log, {}, "next day"));
  EXPECT_FALSE(Names().contains("ReqReal20261115.log"));
  EXPECT_TRUE(Names().contains("ReqReal20261215.log"));
  for (int day = 1; day <= 12; ++day) folder_.Write("ReqReal202612" + std::string(day < 10 ? "0" : "") + std::to_string(day) + ".log", "x\n");
  for (int day = 16; day <= 31; ++day) folder_.Write("ReqReal202612" + std::to_string(day) + ".log", "x\n");
  // 31 days, the farthest (sixteen days ahead) one too many.
  EXPECT_EQ(RemoveOldDailyLogs(log, Day(2026, 12, 15)), 1u);
  EXPECT_FALSE(Names().contains("ReqReal20261231.log"));
  EXPECT_TRUE(Names().contains("ReqReal20261201.log"));
  EXPECT_TRUE(Names().contains("ReqReal20261230.log"));
}

}  // namespace
}  // namespace qerno::platform
