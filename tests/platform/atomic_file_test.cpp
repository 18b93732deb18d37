/*
 * Checks whole-file replacement and reading against real files in temporary folders. A write goes
 * through a hidden temporary file beside the target and a rename, so a failure must leave the old
 * content and no leftover. Temporary files that do stay behind are recognised by their name
 * pattern and removed by age. Reads take a size limit and refuse folders, pipes and links to
 * nothing.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "platform/warnings.h"
#include "support/deadline_scale.h"
#include "support/temp_folder.h"

namespace qerno::platform {
namespace {

namespace fs = std::filesystem;

// Counts hidden names as well but does not go into subfolders, so a temporary file left beside the
// target shows as one entry too many.
size_t EntriesIn(const fs::path& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
  return n;
}

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporaryFile) {
  test::TempFolder temp;
  fs::path file = temp.Path() / "sub" / "dir" / "a.dat";  // missing folders are made
  // The explicit length of 7 carries the zero byte and the x behind it, so a write or read that
  // stopped at the zero would fail here.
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
  // The given mode must win in both directions: 0644 is narrowed to 0600, 0400 is widened to it,
  // and a file that did not exist gets it as well.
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

TEST(AtomicFile, TemporaryNamesAreRecognised) {
  struct Case {
    const char* name;
    bool temporary;
  };
  const Case cases[] = {
      {".AllPrices.dat.tmp.Ab3dE9", true}, {".SiteInfo.ini.tmp.000000", true}, {".a.tmp.zzzzzz", true},
      {"AllPrices.dat.tmp.Ab3dE9", false},  // not hidden
      {".AllPrices.dat.tmp.Ab3dE", false},  // five characters
      {".AllPrices.dat.tmp.Ab3dE90", false}, {".AllPrices.dat.tmp.Ab-dE9", false},
      {".AllPrices.dat.tmpAb3dE9x", false},  {"..tmp.Ab3dE9", false},  // no name before
      {".tmp.Ab3dE9", false},                {".AllPrices.dat", false}, {"", false},
  };
  // The rule behind the table: a leading dot, at least one character of name, then .tmp. and
  // exactly six letters or digits up to the end.
  for (const auto& c : cases) EXPECT_EQ(IsAtomicTemporaryName(c.name), c.temporary) << c.name;
  // What a write names its temporary file is what is recognised.
  test::TempFolder temp;
  const fs::path file = temp.Path() / "AllPrices.dat";
  QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
  const std::string pattern = "." + file.filename().string() + ".tmp.XXXXXX";
  QERNO_FALSE_RESTRICT_END
  std::string name = (temp.Path() / pattern).string();
  // mkstemp writes the chosen characters over the six X in place and creates the file, so the name
  // has to be a writable string.
  const int fd = ::mkstemp(name.data());
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(IsAtomicTemporaryName(fs::path(name).filename().string()));
}

TEST(AtomicFile, StaleTemporaryFilesAreRemovedAndNothingElse) {
  test::TempFolder temp;
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  struct Case {
    const char* path;
    bool stale;     // last written an hour ago, else just now
    bool removed;
  };
  // With the limits used below, depth 3 and ten minutes, a/b/c is the last level looked into and
  // a/b/c/d is past it. Files an hour old are stale; those just written are not.
  const Case cases[] = {
      {".AllPrices.dat.tmp.Ab3dE9", true, true},
      {"S1/Tick/.600000.ncc.tmp.x1Y2z3", true, true},    // in a data folder
      {"a/b/c/.d.tmp.AAAAAA", true, true},                // as deep as walked
      {"a/b/c/d/.e.tmp.AAAAAA", true, false},             // deeper
      {".SiteInfo.ini.tmp.Qw3rTy", false, false},         // a save in progress
      {"AllPrices.dat", true, false},                     // the file itself
      {".AllPrices.dat.tmp.Ab3dE", true, false},          // not our naming
      {"notes.tmp.Ab3dE9", true, false},
  };
  for (const auto& c : cases) {
    const fs::path file = temp.Write(c.path, "partial");
    if (c.stale) fs::last_write_time(file, old);
  }
  // A link of our naming, to a file elsewhere, and a folder of our naming stay.
  test::TempFolder elsewhere;
  const fs::path target = elsewhere.Write(".kept.tmp.Ab3dE9", "x");
  fs::last_write_time(target, old);
  fs::create_symlink(target, temp.Path() / ".link.tmp.Ab3dE9");
  fs::create_directories(temp.Path() / ".dir.tmp.Ab3dE9");
  // If the walk followed this link it would meet the old .kept.tmp.Ab3dE9 in the other folder and
  // delete it, which the check on target would show.
  fs::create_directory_symlink(elsewhere.Path(), temp.Path() / "linked");

  EXPECT_EQ(RemoveStaleTemporaryFiles(temp.Path(), std::chrono::minutes(10), 3), 3u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(temp.Path() / c.path), !c.removed) << c.path;
  EXPECT_TRUE(fs::is_symlink(temp.Path() / ".link.tmp.Ab3dE9"));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::is_directory(temp.Path() / ".dir.tmp.Ab3dE9"));

  // With a target named, only that file's leftovers go.
  temp.Write(".registry.ini.tmp.Ab3dE9", "x");
  temp.Write(".other.ini.tmp.Ab3dE9", "x");
  for (const char* name : {".registry.ini.tmp.Ab3dE9", ".other.ini.tmp.Ab3dE9"}) {
    fs::last_write_time(temp.Path() / name, old);
  }
  // Depth 0 stays in the given folder itself, and the last argument narrows the removal to
  // temporary names made for registry.ini.
  EXPECT_EQ(RemoveStaleTemporaryFiles(temp.Path(), std::chrono::minutes(10), 0, "registry.ini"), 1u);
  EXPECT_FALSE(fs::exists(temp.Path() / ".registry.ini.tmp.Ab3dE9"));
  EXPECT_TRUE(fs::exists(temp.Path() / ".other.ini.tmp.Ab3dE9"));
  EXPECT_EQ(RemoveStaleTemporaryFiles(temp.Path() / "missing", std::chrono::minutes(10), 3), 0u);
}

TEST(AtomicFile, FailureLeavesTheOldFileAlone) {
  test::TempFolder temp;
  fs::path folder = temp.Path() / "locked";
  fs::create_directories(folder);
  fs::path file = folder / "keep.txt";
  ASSERT_TRUE(WriteFileAtomic(file, "old"));
  // A folder where the target name is taken by a directory: rename must fail.
  fs::path clash = folder / "clash";
  // The entry inside keeps clash from being an empty folder, though a plain file cannot be renamed
  // over a folder in either case.
  fs::create_directories(clash / "inner");
  EXPECT_FALSE(WriteFileAtomic(clash, "new"));
  EXPECT_TRUE(fs::is_directory(clash));
  EXPECT_EQ(EntriesIn(folder), 2u);  // keep.txt and clash, no temporary left behind
  EXPECT_EQ(ReadWholeFile(file), "old");
  // Joining an empty name leaves a path that ends in a separator, so its file name is empty.
  EXPECT_FALSE(WriteFileAtomic(folder / "", "x"));  // no file name
}

TEST(AtomicFile, ReadRefusesWhatIsNotAFileOrTooLarge) {
  test::TempFolder temp;
  fs::path file = temp.Write("big.bin", std::string(100, 'b'));
  // The limit is inclusive: 100 bytes pass with a limit of 100 and are refused with 99.
  EXPECT_EQ(ReadWholeFile(file, 100)->size(), 100u);
  EXPECT_FALSE(ReadWholeFile(file, 99).has_value());
  EXPECT_FALSE(ReadWholeFile(temp.Path()).has_value());
  EXPECT_FALSE(ReadWholeFile(temp.Path() / "missing").has_value());
}

TEST(AtomicFile, ARefusedFileIsToldApartFromAMissingOne) {
  // A writer that took "refused" for "missing" would replace data it never read.
  test::TempFolder temp;
  const fs::path fits = temp.Write("fits.bin", std::string(100, 'a'));
  const fs::path big = temp.Write("big.bin", std::string(101, 'b'));
  const fs::path dangling = temp.Path() / "dangling";
  // A link to nothing has a directory entry although its target does not exist, so it must count
  // as refused; taken as missing, it would invite a writer to replace it.
  fs::create_symlink(temp.Path() / "nowhere", dangling);
  struct Case {
    const char* what;
    fs::path path;
    FileReadOutcome outcome;
  };
  const Case cases[] = {
      {"a file within the limit", fits, FileReadOutcome::kRead},
      {"a file over the limit", big, FileReadOutcome::kRefused},
      {"a folder", temp.Path(), FileReadOutcome::kRefused},
      {"a link to nothing", dangling, FileReadOutcome::kRefused},
      {"nothing at all", temp.Path() / "missing", FileReadOutcome::kMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WholeFileRead read = ReadWholeFileOrRefuse(c.path, 100);
    EXPECT_EQ(read.outcome, c.outcome);
    // The bytes stay empty unless the file was read, so a refused file of 101 bytes does not hand
    // out its first 100.
    EXPECT_EQ(read.bytes, c.outcome == FileReadOutcome::kRead ? std::string(100, 'a') : std::string());
    EXPECT_EQ(IsRefusedFile(c.path, 100), c.outcome == FileReadOutcome::kRefused);
  }
}

TEST(AtomicFile, ReadOfAPipeInPlaceOfAFileDoesNotWait) {
  // A settings file replaced by a named pipe must not hang the reader until someone writes.
  test::TempFolder temp;
  const fs::path pipe = temp.Path() / "Title.ini";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [&] { return ReadWholeFile(pipe); });
  if (!qerno::test::WaitReady(read, std::chrono::seconds(5))) {
    // Open the other end so that the blocked reader returns and the test can end.
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    // A nonblocking open for writing succeeds just when a reader has the pipe open. Closing it
    // then gives that reader end of file; without this, read.get() below would go on waiting.
    if (fd >= 0) ::close(fd);
    ADD_FAILURE() << "the read waited on the pipe";
  }
  EXPECT_FALSE(read.get().has_value());
}

}  // namespace
}  // namespace qerno::platform
