#pragma once
// Free helpers of the 2.0 client: file writing and appending, raw file opening, mapping and
// sizing, file time stamps, zero-filled memory blocks, the program folder and fixed-width
// text. File results are 0 or an errno value, as the callers log or show them as numbers.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "service20/sec1900_clock.h"

namespace qerno::service {

// An owned file descriptor; closes on destruction. Invalid when fd() < 0.
class FileHandle {
public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.Release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Close(); }

  bool Valid() const { return fd_ >= 0; }
  explicit operator bool() const { return Valid(); }
  int fd() const { return fd_; }
  int Release();
  void Close();

private:
  int fd_ = -1;
};

// The size reported when a file cannot be opened or its size read.
inline constexpr int64_t kUnknownFileSize = 0x7FFFFFFFFFFFFFFF;
// The WriteFileAt offset that means "at the current end of the file".
inline constexpr uint64_t kAppendOffset = 0xFFFFFFFFFFFFFFFFull;
// Returned when fewer bytes than asked were written.
inline constexpr int kShortWrite = 82;

// Creates the file or empties an existing one, for writing.
FileHandle CreateFileForWrite(const std::filesystem::path& name);
// 0, the errno of a failed create or write, or kShortWrite.
int SaveBufferToFile(const std::filesystem::path& name, const void* buffer, size_t count);
// Writes count bytes at offset (kAppendOffset: the end). With createFolders the missing
// folders are made first. The file's size before the write goes to *oldSize (low 32 bits)
// when given. An offset past the current end is refused with -1 unless createFolders is
// set (then the gap reads as zeros). Returns 0, an errno, kShortWrite or -1.
int WriteFileAt(const std::filesystem::path& name, const void* buffer, size_t count,
                uint32_t* oldSize, bool createFolders, uint64_t offset);
// Appends line + "\n", creating the file, through the program's bounded log writer
// (platform/log_file.h: capped files, repeats counted); errors are ignored. With lockIt and
// a lock the append runs under it.
void AppendTextLine(const std::filesystem::path& name, std::string_view line, bool lockIt,
                    std::mutex* lock);
// The same to the log of the day folder / (prefix + the PC's YYYYMMDD + ".log"), whose
// files of old days the writer removes (platform/log_file.h); the folder is made first.
void AppendDailyTextLine(const std::filesystem::path& folder, std::string_view prefix, std::string_view line,
                         bool lockIt, std::mutex* lock);
bool FileExistsRaw(const std::filesystem::path& name);
// Opens an existing file for reading. With size given and unreadable, returns an invalid
// handle. overlapped is accepted for the callers' sake; our reads are positional anyway.
FileHandle OpenForRead(const std::filesystem::path& name, bool overlapped, int64_t* size);
// For reading and writing; unless mustExist the folder and the file are created when missing.
FileHandle OpenForReadWrite(const std::filesystem::path& name, bool mustExist, bool overlapped,
                            int64_t* size);
int64_t FileSize64(const std::filesystem::path& name);
int64_t FileHandleSize64(const FileHandle& handle);

// A read-only mapped view; unmapped on destruction.
class FileView {
public:
  FileView() = default;
  FileView(FileView&& other) noexcept;
  FileView& operator=(FileView&& other) noexcept;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  ~FileView() { Unmap(); }

  // The start of the mapping (aligned down for MapFileWindow).
  const uint8_t* base() const { return base_; }
  size_t mappedLength() const { return length_; }
  // The bytes asked for: base() + the offset's distance from the aligned start.
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool Valid() const { return base_ != nullptr; }
  void Unmap();

private:
  friend int MapFileReadOnly(const FileHandle&, uint64_t, FileView&);
  friend int MapFileWindow(const FileHandle&, uint64_t, FileView&, uint64_t);
  const uint8_t* base_ = nullptr;
  size_t length_ = 0;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Window granularity of MapFileWindow.
inline constexpr uint64_t kMapGranularity = 65536;
// 0, 1 (the mapping could not be made: bad handle, empty file, size beyond the file) or
// 2 (no view). size 0 maps the whole file.
int MapFileReadOnly(const FileHandle& handle, uint64_t size, FileView& view);
// Maps length bytes at offset; the view starts at the offset rounded down to kMapGranularity
// and view.data() points at the offset. A window reaching past the file gives 1.
int MapFileWindow(const FileHandle& handle, uint64_t length, FileView& view, uint64_t offset);

// File times count in the exchanges' zone (kExchangeZoneHour), one fixed offset both ways,
// so that a version stored as a file's time reads back as the same version whatever the
// PC's zone and its daylight saving.
// Last-write time as a date-time in that zone; the current time when any step fails.
TDateTime FileHandleDateTime(const FileHandle& handle);
TDateTime FileNameDateTime(const std::filesystem::path& name);
// The seconds are a date-time in that zone; the file gets the same instant as its
// last-write time.
bool SetFileHandleDateSec1900(const FileHandle& handle, uint32_t seconds);
bool SetFileDateSec1900(const std::filesystem::path& name, uint32_t seconds);
// A zero-filled block; size 0 gives nullptr and true; false when memory is refused.
// A block of exactly 23779 bytes is traced to "Log/<pid>m<time>.log".
bool AllocBlock(void*& pointer, size_t size);
inline bool AllocBuffer(void*& pointer, size_t size) { return AllocBlock(pointer, size); }
// Releases a block of AllocBlock; nullptr is ignored.
void FreeBlock(void* pointer);

// left = text and right = "" unless the separator occurs; then the parts around its first
// occurrence. Either output may be null.
void SplitAtSeparator(std::string_view text, std::string_view separator, std::string* left,
                      std::string* right);
// Returns the part before the first separator (the whole text when there is none). With
// remove the text keeps only what follows the separator (nothing when there is none).
std::string CutAtSeparator(bool remove, std::string_view separator, std::string& text);
// Pads with fill to width (on the right when leftAligned) or cuts to width (keeping the
// first characters when leftAligned, else the last).
std::string FixedWidthText(std::string_view text, size_t width, char fill, bool leftAligned);

// The program's folder, computed once.
const std::filesystem::path& CachedExeDir();
// The folder for transport logs: the program's folder.
std::filesystem::path DefaultLogPath();

// Sockets need no start-up on this system; kept so that the transports read as one with
// the session code. Always returns 1 with startedHere false, or throws std::runtime_error
// "致命错误[<reason>],初始化失败!" when no TCP socket can be made at all.
int StartWinsockIfNeeded(bool& startedHere);
void StopWinsock(bool startedHere);

}  // namespace qerno::service
