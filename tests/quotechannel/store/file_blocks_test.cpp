/*
 * Exercises block reads and writes at an offset, whole-buffer reads and writes, and the file size
 * queries, all on real files in a temporary folder. Read tests fill the buffer with dots first, so
 * bytes the call did not touch remain visible. Failures are reported through return values, and
 * the tests also check that a refused call leaves files and folders as they were.
 */
#include "quotechannel/store/file_blocks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <climits>
#include <string>

#include "support/temp_folder.h"

namespace qerno::channel {
namespace {

// The writable view is for buffers to read into. Temporaries such as Bytes(std::string("x")) bind
// to the const overload below, and their span is valid only until the end of the full expression,
// which covers the call it is passed to.
std::span<std::byte> Bytes(std::string& s) {
  return std::as_writable_bytes(std::span<char>(s.data(), s.size()));
}
std::span<const std::byte> Bytes(const std::string& s) {
  return std::as_bytes(std::span<const char>(s.data(), s.size()));
}

TEST(ReadFileBlock, ReadsWhatLiesInsideTheFile) {
  test::TempFolder folder;
  const auto file = folder.Write("data.bin", "0123456789");
  struct Case {
    int64_t offset;
    size_t count;
    const char* expected;  // the buffer afterwards, '.' = untouched
  };
  // A negative offset counts from the end: -3 in a 10-byte file starts at byte 7, so a request for
  // five bytes gets 789 and leaves two dots. The return value is the file's length, 10, even when
  // nothing was read.
  const Case cases[] = {
      {2, 4, "2345"},
      {0, 10, "0123456789"},
      {8, 5, "89..."},
      {10, 3, "..."},
      {500, 3, "..."},
      {-3, 5, "789.."},
      {-10, 2, "01"},
      {-11, 3, "..."},  // before the start of the file
      {INT64_MIN, 3, "..."},
      {3, 0, ""},
  };
  for (const Case& c : cases) {
    std::string buffer(c.count, '.');
    EXPECT_EQ(ReadFileBlock(file, c.offset, Bytes(buffer)), 10) << c.offset;
    EXPECT_EQ(buffer, c.expected) << c.offset;
  }
}

TEST(ReadFileBlock, MissingFileFolderOrPipeReadsNothing) {
  test::TempFolder folder;
  std::filesystem::create_directories(folder.Path() / "sub");
  // Opening a pipe for reading normally blocks until a writer appears, so a reader that doesn't
  // rule out pipes would hang here.
  ASSERT_EQ(::mkfifo((folder.Path() / "pipe").c_str(), 0600), 0);
  for (const char* name : {"missing.bin", "sub", "pipe"}) {
    std::string buffer = "....";
    EXPECT_EQ(ReadFileBlock(folder.Path() / name, 0, Bytes(buffer)), 0);
    EXPECT_EQ(buffer, "....");
  }
}

TEST(WriteFileBlock, ReplacesTheFileAndCreatesItsFolder) {
  test::TempFolder folder;
  const auto file = folder.Path() / "a" / "b" / "out.bin";
  ASSERT_TRUE(WriteFileBlock(file, 0, Bytes(std::string("long old content"))));
  // The second write replaces the longer content instead of patching it: three zero bytes fill the
  // gap up to offset 3, and the file is 6 bytes long.
  ASSERT_TRUE(WriteFileBlock(file, 3, Bytes(std::string("xyz"))));
  EXPECT_EQ(folder.Read("a/b/out.bin"), std::string("\0\0\0xyz", 6));
}

TEST(WriteFileBlock, RefusesANegativeOffsetBeforeTouchingTheFile) {
  test::TempFolder folder;
  const auto file = folder.Write("keep.bin", "keep");
  EXPECT_FALSE(WriteFileBlock(file, -1, Bytes(std::string("x"))));
  EXPECT_EQ(folder.Read("keep.bin"), "keep");
  // The offset is checked before the parent folder is created, so a refused write leaves no empty
  // folder behind.
  EXPECT_FALSE(WriteFileBlock(folder.Path() / "new" / "f.bin", -5, Bytes(std::string("x"))));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "new"));
  // Offset INT64_MAX plus one byte would overflow the signed end position.
  EXPECT_FALSE(WriteFileBlock(file, INT64_MAX, Bytes(std::string("x"))));
  EXPECT_EQ(folder.Read("keep.bin"), "keep");
}

TEST(BufferFiles, ReadReportsExistenceAndLength) {
  test::TempFolder folder;
  std::string buffer(6, '.');
  // A missing file gives an empty optional, which keeps it apart from an existing file of length
  // 0.
  EXPECT_FALSE(ReadBufferFromFile(folder.Path() / "none", Bytes(buffer)).has_value());
  EXPECT_EQ(buffer, "......");

  const auto file = folder.Write("short.bin", "abc");
  EXPECT_EQ(ReadBufferFromFile(file, Bytes(buffer)), 3u);
  EXPECT_EQ(buffer, "abc...");
}

TEST(BufferFiles, WriteTellsWhetherTheFileWasThere) {
  test::TempFolder folder;
  const auto file = folder.Path() / "w.bin";
  TWriteOutcome first = WriteBufferToFile(file, Bytes(std::string("first")));
  EXPECT_TRUE(first.Written);
  EXPECT_FALSE(first.ExistedBefore);
  TWriteOutcome second = WriteBufferToFile(file, Bytes(std::string("2")));
  EXPECT_TRUE(second.Written);
  EXPECT_TRUE(second.ExistedBefore);
  EXPECT_EQ(folder.Read("w.bin"), "2");
}

TEST(FileSizes, MissingFilesHaveTheirOwnAnswer) {
  test::TempFolder folder;
  const auto file = folder.Write("ten.bin", "0123456789");
  const auto missing = folder.Path() / "missing.bin";
  EXPECT_EQ(FileSizeOf(file), 10);
  EXPECT_EQ(FileSize32(file), 10);
  EXPECT_EQ(FileSizeOrZero(file), 10);
  EXPECT_EQ(FileSizeOf(missing), -1);
  // FileSize32 and FileSizeOrZero answer 0 both for a missing and for an empty file; only
  // FileSizeOf tells them apart, and it gives -1 for a folder as well.
  EXPECT_EQ(FileSize32(missing), 0);
  EXPECT_EQ(FileSizeOrZero(missing), 0);
  EXPECT_EQ(FileSizeOf(folder.Path()), -1);
}

}  // namespace
}  // namespace qerno::channel
