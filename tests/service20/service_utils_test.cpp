/*
 * Exercises file, memory, text and socket helpers, the file ones against real files in a temporary
 * folder. Those tests mostly prepare a file, call a helper and read the bytes, size or timestamp
 * back, so that what reached the disk is checked along with the return value. The fixture sets the
 * time zone for the whole process; the zone test changes it and puts it back afterwards.
 */
#include "service20/service_utils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_paths.h"
#include "platform/date_time.h"
#include "support/deadline_scale.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

class ServiceUtils : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // A zone without daylight saving, eight hours east, so that file times are exact.
    setenv("TZ", "CST-8", 1);
    // POSIX counts the offset westward, so -8 is east of UTC; tzset makes the C library read the
    // changed variable.
    tzset();
  }
  test::TempFolder folder_;
  std::filesystem::path Path(const char* name) const { return folder_.Path() / name; }
};

TEST_F(ServiceUtils, WriteFileAtOffsets) {
  const struct {
    const char* name;
    uint64_t offset;
    // The flag also allows a gap: two bytes at offset 12 of a ten-byte file leave zeros at 10 and
    // 11, 14 bytes in all. Without it a write may start no later than the end.
    bool createFolders;
    int result;
    std::string content;
  } cases[] = {
      {"append", kAppendOffset, false, 0, "0123456789XY"},
      {"overwrite", 2, false, 0, "01XY456789"},
      {"at end", 10, false, 0, "0123456789XY"},
      {"past end refused", 20, false, -1, "0123456789"},
      {"past end with flag", 12, true, 0, std::string("0123456789\0\0XY", 14)},
  };
  for (const auto& c : cases) {
    const auto path = Path("file.bin");
    // Each case starts from the same ten bytes, so the rows do not depend on their order. The old
    // size is reported as 10 even when the write is refused.
    ASSERT_EQ(SaveBufferToFile(path, "0123456789", 10), 0);
    uint32_t oldSize = 0;
    EXPECT_EQ(WriteFileAt(path, "XY", 2, &oldSize, c.createFolders, c.offset), c.result) << c.name;
    EXPECT_EQ(oldSize, 10u) << c.name;
    EXPECT_EQ(folder_.Read("file.bin"), c.content) << c.name;
  }
}

TEST_F(ServiceUtils, WriteFileAtCreatesFoldersOnlyWhenAsked) {
  const auto path = folder_.Path() / "a" / "b" / "new.bin";
  EXPECT_NE(WriteFileAt(path, "abc", 3, nullptr, false, 0), 0);
  EXPECT_EQ(WriteFileAt(path, "abc", 3, nullptr, true, 0), 0);
  EXPECT_EQ(folder_.Read("a/b/new.bin"), "abc");
}

TEST_F(ServiceUtils, SaveBufferReplacesContentAndReportsErrors) {
  const auto path = Path("saved.bin");
  ASSERT_EQ(SaveBufferToFile(path, "long content", 12), 0);
  // Without truncation the file would read "shortcontent".
  ASSERT_EQ(SaveBufferToFile(path, "short", 5), 0);
  EXPECT_EQ(folder_.Read("saved.bin"), "short");
  EXPECT_EQ(SaveBufferToFile(folder_.Path() / "missing" / "x.bin", "x", 1), ENOENT);
}

TEST_F(ServiceUtils, SizesAndExistence) {
  folder_.Write("five.bin", "12345");
  EXPECT_EQ(FileSize64(Path("five.bin")), 5);
  EXPECT_EQ(FileSize64(Path("missing.bin")), kUnknownFileSize);
  EXPECT_EQ(FileSize64(folder_.Path()), kUnknownFileSize);
  EXPECT_TRUE(FileExistsRaw(Path("five.bin")));
  EXPECT_FALSE(FileExistsRaw(Path("missing.bin")));
  EXPECT_FALSE(FileExistsRaw(folder_.Path()));

  int64_t size = 0;
  EXPECT_TRUE(OpenForRead(Path("five.bin"), false, &size).Valid());
  EXPECT_EQ(size, 5);
  EXPECT_FALSE(OpenForRead(Path("missing.bin"), false, nullptr).Valid());
  // With true the file must already exist; with false the next call creates both the file and its
  // folder, so the order matters.
  EXPECT_FALSE(OpenForReadWrite(Path("sub/rw.bin"), true, false, nullptr).Valid());
  FileHandle created = OpenForReadWrite(Path("sub/rw.bin"), false, false, &size);
  EXPECT_TRUE(created.Valid());
  EXPECT_EQ(size, 0);
  EXPECT_EQ(FileHandleSize64(FileHandle()), kUnknownFileSize);
}

TEST_F(ServiceUtils, PipesInPlaceOfFilesDoNotBlock) {
  // Every helper opens by name; a named pipe there must not hold the caller until someone
  // opens the other end.
  const std::filesystem::path pipe = Path("pipe.bin");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::pair<const char*, std::function<void()>> uses[] = {
      {"FileExistsRaw", [&] { FileExistsRaw(pipe); }},
      {"FileSize64", [&] { FileSize64(pipe); }},
      {"OpenForRead", [&] { OpenForRead(pipe, false, nullptr); }},
      {"OpenForReadWrite", [&] { OpenForReadWrite(pipe, true, false, nullptr); }},
      {"AppendTextLine", [&] { AppendTextLine(pipe, "x", false, nullptr); }},
      {"SaveBufferToFile", [&] { SaveBufferToFile(pipe, "x", 1); }},
      {"WriteFileAt", [&] { WriteFileAt(pipe, "x", 1, nullptr, false, 0); }},
  };
  for (const auto& [name, use] : uses) {
    // A thread stuck in open cannot simply be cancelled, and the future from std::async waits for
    // it in its destructor, so the helper runs aside and a timeout decides.
    auto done = std::async(std::launch::async, use);
    if (!qerno::test::WaitReady(done, std::chrono::seconds(5))) {
      // Both ends at once: whichever side the helper waits for, it returns.
      const int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
      ADD_FAILURE() << name << " waited on the pipe";
      done.wait();
      if (fd >= 0) ::close(fd);
    }
  }
}

TEST_F(ServiceUtils, MapFileWindowAlignsTheView) {
  std::string bytes(200000, '\0');
  // The i / 251 term keeps the pattern from repeating every 256 bytes; without it a view off by
  // 65536 bytes would still compare equal.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  folder_.Write("big.bin", bytes);
  FileHandle file = OpenForRead(Path("big.bin"), false, nullptr);
  FileView view;
  ASSERT_EQ(MapFileWindow(file, 1000, view, 70000), 0);
  // The mapping starts at a multiple of 65536: 70000 - 65536 = 4464 bytes lie between base() and
  // data(), and they count in mappedLength().
  EXPECT_EQ(view.data() - view.base(), 4464);
  EXPECT_EQ(view.mappedLength(), 1000u + 4464u);
  EXPECT_EQ(std::memcmp(view.data(), bytes.data() + 70000, 1000), 0);

  // Windows reaching past the end of the file are refused.
  EXPECT_EQ(MapFileWindow(file, 1000, view, 199500), 1);
  // The failed call also drops the window that view held before.
  EXPECT_FALSE(view.Valid());
  // 10 + UINT64_MAX wraps to 9, so a bounds check on the plain sum would let this through.
  EXPECT_EQ(MapFileWindow(file, UINT64_MAX, view, 10), 1);
  EXPECT_EQ(MapFileWindow(file, 1, view, 200000), 1);

  ASSERT_EQ(MapFileReadOnly(file, 0, view), 0);
  EXPECT_EQ(view.size(), bytes.size());
  EXPECT_EQ(std::memcmp(view.data(), bytes.data(), bytes.size()), 0);
  EXPECT_EQ(MapFileReadOnly(file, 300000, view), 1);

  folder_.Write("empty.bin", "");
  EXPECT_EQ(MapFileReadOnly(OpenForRead(Path("empty.bin"), false, nullptr), 0, view), 1);
  EXPECT_EQ(MapFileReadOnly(FileHandle(), 0, view), 1);
}

TEST_F(ServiceUtils, AFileThatIsMissingIsNotStampedAndReadsAsNow) {
  EXPECT_FALSE(SetFileDateSec1900(Path("missing.bin"), 3155673600u));
  EXPECT_FALSE(std::filesystem::exists(Path("missing.bin")));
  // A file that cannot be opened reads as "now".
  const TDateTime before = FileNameDateTime(Path("missing.bin"));
  EXPECT_GT(before, platform::EncodeDate(2020, 1, 1));
}

// A version the service gave is stored as the file's time and read back at every login: it
// comes back the same in any zone the PC keeps, in summer and in a half-hour zone too, and
// the file holds the instant it names in the exchanges' time.
TEST_F(ServiceUtils, AFileTimeReadsBackAsTheVersionItWasSetToInEveryZone) {
  // seconds counts from 1900 in the exchange's time, utc from 1970 in UTC. The epochs lie
  // 2208988800 seconds apart and the zone adds 28800, so 3993100200 - 2208988800 - 28800 =
  // 1784082600.
  struct Version {
    uint32_t seconds;
    TDateTime exchangeTime;
    int64_t utc;  // seconds since 1970 of the file's last write
  } const versions[] = {
      {3155673600u, platform::EncodeDate(2000, 1, 1), 946684800 - 8 * 3600},
      // 2026-07-15 10:30:00 at the exchange, a summer day wherever daylight saving is kept.
      {3993100200u, platform::EncodeDate(2026, 7, 15) + platform::EncodeTime(10, 30, 0, 0), 1784082600},
  };
  const char* saved = std::getenv("TZ");
  // A later setenv may invalidate the pointer getenv returned, so the text is copied before the
  // loop.
  const std::string restore = saved ? saved : "";
  folder_.Write("stamped.bin", "x");
  for (const char* pcZone : {"CST-8", "Europe/Berlin", "America/Chicago", "Asia/Kolkata", "UTC0"}) {
    setenv("TZ", pcZone, 1);
    tzset();
    for (const Version& v : versions) {
      SCOPED_TRACE(std::string(pcZone) + " " + std::to_string(v.seconds));
      ASSERT_TRUE(SetFileDateSec1900(Path("stamped.bin"), v.seconds));
      struct stat info {};
      ASSERT_EQ(stat(Path("stamped.bin").c_str(), &info), 0);
      // Checking the raw time catches a set and a read that are wrong by the same amount and would
      // cancel out.
      EXPECT_EQ(info.st_mtim.tv_sec, v.utc);
      EXPECT_DOUBLE_EQ(FileNameDateTime(Path("stamped.bin")), v.exchangeTime);
      EXPECT_EQ(DateTimeToSec1900(FileNameDateTime(Path("stamped.bin"))), v.seconds);
    }
  }
  if (saved) setenv("TZ", restore.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST_F(ServiceUtils, AppendTextLineKeepsLinesWholeUnderItsLock) {
  const auto path = Path("log.txt");
  std::mutex lock;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each line its own (a line repeated right after itself is only counted).
      for (int i = 0; i < 50; ++i) {
        AppendTextLine(path, std::string(97, char('a' + t)) + std::to_string(100 + i), true, &lock);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string text = folder_.Read("log.txt");
  // A line is 97 letters, 3 digits and a newline, 101 bytes. ASSERT stops here on a wrong size,
  // since the loop below indexes up to at + 100.
  ASSERT_EQ(text.size(), 4u * 50u * 101u);
  for (size_t at = 0; at < text.size(); at += 101) {
    // The first character that differs from the line's letter must be the first digit; two mixed
    // lines would break the run at another place.
    EXPECT_EQ(text.find_first_not_of(text[at], at), at + 97);
    EXPECT_EQ(text[at + 100], '\n');
  }
  AppendTextLine(folder_.Path() / "no" / "folder.txt", "x", false, nullptr);  // ignored
}

TEST_F(ServiceUtils, Blocks) {
  // Starts non-null so that the null after a zero-size request can only come from the call.
  void* block = reinterpret_cast<void*>(1);
  EXPECT_TRUE(AllocBlock(block, 0));
  EXPECT_EQ(block, nullptr);
  ASSERT_TRUE(AllocBuffer(block, 4096));
  const auto* bytes = static_cast<const uint8_t*>(block);
  for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
  FreeBlock(block);
  FreeBlock(nullptr);
}

TEST_F(ServiceUtils, TracedBlockSizeWritesALog) {
  // Must come before the allocation, because the log goes to the Log folder under the exe folder.
  platform::SetExeFolder(folder_.Path());
  void* block = nullptr;
  ASSERT_TRUE(AllocBlock(block, 23779));
  FreeBlock(block);
  int logs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path() / "Log")) {
    ++logs;
    EXPECT_EQ(entry.path().extension(), ".log");
    EXPECT_EQ(entry.path().filename().string().size(), 8u + 1u + 13u + 4u);
  }
  EXPECT_EQ(logs, 1);
}

TEST(TextHelpers, FixedWidthText) {
  const struct {
    const char* text;
    size_t width;
    char fill;
    bool left;
    const char* result;
  } cases[] = {
      {"abc", 5, '0', false, "00abc"}, {"abcdef", 4, '0', false, "cdef"},
      {"abc", 5, ' ', true, "abc  "},  {"abcdef", 4, ' ', true, "abcd"},
      {"abcd", 4, '0', false, "abcd"}, {"abc", 0, '0', true, ""},
  };
  // With left set, the start of the text is kept and the fill goes behind it; otherwise the end is
  // kept and the fill goes in front. So abcdef cut to 4 gives abcd or cdef.
  for (const auto& c : cases) {
    EXPECT_EQ(FixedWidthText(c.text, c.width, c.fill, c.left), c.result) << c.text << c.width;
  }
}

TEST(TextHelpers, SplitAndCut) {
  std::string left, right;
  SplitAtSeparator("key=value=more", "=", &left, &right);
  EXPECT_EQ(left, "key");
  EXPECT_EQ(right, "value=more");
  SplitAtSeparator("novalue", "=", &left, &right);
  EXPECT_EQ(left, "novalue");
  // right held value=more from the call before, so a missing separator clears it.
  EXPECT_EQ(right, "");
  // Without a place for the right part nothing is split off, and left gets the whole text.
  SplitAtSeparator("a=b", "=", &left, nullptr);
  EXPECT_EQ(left, "a=b");

  std::string text = "1.2.3";
  // The first argument decides whether the piece and its separator are removed from text.
  EXPECT_EQ(CutAtSeparator(true, ".", text), "1");
  EXPECT_EQ(text, "2.3");
  EXPECT_EQ(CutAtSeparator(false, ".", text), "2");
  EXPECT_EQ(text, "2.3");
  text = "last";
  EXPECT_EQ(CutAtSeparator(true, ".", text), "last");
  EXPECT_EQ(text, "");
}

TEST(Sockets, StartNeedsNothingHere) {
  // Starts as true so that the call has to clear it; StopWinsock then receives the cleared flag.
  bool startedHere = true;
  EXPECT_EQ(StartWinsockIfNeeded(startedHere), 1);
  EXPECT_FALSE(startedHere);
  StopWinsock(startedHere);
}

}  // namespace
}  // namespace qerno::service
