#include "platform/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "support/temp_folder.h"

namespace qerno::platform {
namespace {

namespace fs = std::filesystem;

size_t EntriesIn(const fs::path& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
  return n;
}

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporaryFile) {
  test::TempFolder temp;
  fs::path file = temp.Path() / "sub" / "dir" / "a.dat";  // missing folders are made
  ASSERT_TRUE(WriteFileAtomic(file, std::string("first\0x", 7)));
  EXPECT_EQ(ReadWholeFile(file), std::string("first\0x", 7));
  ASSERT_TRUE(WriteFileAtomic(file, "second"));
  EXPECT_EQ(ReadWholeFile(file), "second");
  ASSERT_TRUE(WriteFileAtomic(file, ""));
  EXPECT_EQ(ReadWholeFile(file), "");
  EXPECT_EQ(EntriesIn(file.parent_path()), 1u);
}

TEST(AtomicFile, KeepsThePermissionsOfTheFileItReplaces) {
  test::TempFolder temp;
  fs::path file = temp.Write("p.ini", "x");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  ASSERT_TRUE(WriteFileAtomic(file, "y"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicFile, AGivenModeReplacesTheModeOfTheFile) {
  test::TempFolder temp;
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  struct Case {
    const char* name;
    bool exists;
    mode_t before;
  };
  const Case cases[] = {{"wide.ini", true, 0644}, {"narrow.ini", true, 0400}, {"new.ini", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = temp.Path() / c.name;
    if (c.exists) {
      temp.Write(c.name, "x");
      ASSERT_EQ(::chmod(file.c_str(), c.before), 0);
    }
    ASSERT_TRUE(WriteFileAtomicWithMode(file, "secret", ownerOnly));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, ownerOnly);
    EXPECT_EQ(ReadWholeFile(file), "secret");
  }
}

TEST(AtomicFile, FailureLeavesTheOldFileAlone) {
  test::TempFolder temp;
  fs::path folder = temp.Path() / "locked";
  fs::create_directories(folder);
  fs::path file = folder / "keep.txt";
  ASSERT_TRUE(WriteFileAtomic(file, "old"));
  // A folder where the target name is taken by a directory: rename must fail.
  fs::path clash = folder / "clash";
  fs::create_directories(clash / "inner");
  EXPECT_FALSE(WriteFileAtomic(clash, "new"));
  EXPECT_TRUE(fs::is_directory(clash));
  EXPECT_EQ(EntriesIn(folder), 2u);  // keep.txt and clash, no temporary left behind
  EXPECT_EQ(ReadWholeFile(file), "old");
  EXPECT_FALSE(WriteFileAtomic(folder / "", "x"));  // no file name
}

TEST(AtomicFile, ReadRefusesWhatIsNotAFileOrTooLarge) {
  test::TempFolder temp;
  fs::path file = temp.Write("big.bin", std::string(100, 'b'));
  EXPECT_EQ(ReadWholeFile(file, 100)->size(), 100u);
  EXPECT_FALSE(ReadWholeFile(file, 99).has_value());
  EXPECT_FALSE(ReadWholeFile(temp.Path()).has_value());
  EXPECT_FALSE(ReadWholeFile(temp.Path() / "missing").has_value());
}

TEST(AtomicFile, ReadOfAPipeInPlaceOfAFileDoesNotWait) {
  // A settings file replaced by a named pipe must not hang the reader until someone writes.
  test::TempFolder temp;
  const fs::path pipe = temp.Path() / "Title.ini";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [&] { return ReadWholeFile(pipe); });
  if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Open the other end so that the blocked reader returns and the test can end.
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    ADD_FAILURE() << "the read waited on the pipe";
  }
  EXPECT_FALSE(read.get().has_value());
}

}  // namespace
}  // namespace qerno::platform
