#include "platform/log_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace qerno::platform {
namespace {

class LogFileTest : public ::testing::Test {
 protected:
  ~LogFileTest() override { SetLogFileBytesForTest(0); }
  std::filesystem::path Log() const { return folder_.Path() / "Error.log"; }

  test::TempFolder folder_;
};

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

}  // namespace
}  // namespace qerno::platform
