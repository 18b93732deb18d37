#include "service20/service_utils.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "platform/app_paths.h"
#include "platform/log_file.h"

namespace qerno::service {
namespace {

// Seconds from 1900-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochSec1900 = 2208988800;
// Days from date-time 0 (1899-12-30) to 1970-01-01.
constexpr int64_t kDateTimeDaysTo1970 = 25569;

// Non-blocking: a named pipe in a file's place must not hold the caller until someone
// opens its other end (a writer without a reader fails at once). For regular files the
// flag changes nothing.
int OpenRetrying(const std::filesystem::path& name, int flags, mode_t mode = 0644) {
  int fd;
  do {
    fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all bytes at position (or at the current position when position < 0).
// 0, an errno, or kShortWrite when the system stopped writing early.
int WriteAll(int fd, const void* buffer, size_t count, int64_t position) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = position < 0
                          ? ::write(fd, bytes + done, count - done)
                          : ::pwrite(fd, bytes + done, count - done,
                                     static_cast<off_t>(position + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return kShortWrite;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// A file's time and a version meet in one zone, the exchanges': the service's versions are
// seconds since 1900 in it, a file that holds one gets the same instant as its last-write
// time, and the instant reads back through the same fixed offset. The PC's zone, with its
// daylight saving or its half hours, would move a version between the write and the read,
// and the login would then report a version the server never gave.
constexpr int64_t kFileTimeZoneSeconds = int64_t{kExchangeZoneHour} * 3600;

TDateTime FileTimeOf(time_t seconds, long nanoseconds) {
  const int64_t zoned = static_cast<int64_t>(seconds) + kFileTimeZoneSeconds;
  // Whole days and the second of the day, rounded down also before 1970.
  const int64_t days = zoned >= 0 ? zoned / 86400 : -((-zoned + 86399) / 86400);
  const int64_t ofDay = zoned - days * 86400;
  const double exact = static_cast<double>(ofDay) + static_cast<double>(nanoseconds / 1000000) / 1000.0;
  return static_cast<double>(days + kDateTimeDaysTo1970) + exact / 86400.0;
}

TDateTime CurrentDateTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return FileTimeOf(now.tv_sec, now.tv_nsec);
}

// Blocks of this one size are traced with the time they were asked for, for the
// service's diagnostics.
constexpr size_t kTracedBlockSize = 23779;

// A run traces this many blocks in files of their own; the later ones are counted in the
// last of them, so that a server that keeps asking for such blocks fills no folder.
constexpr int kTracedBlockFiles = 16;

void TraceBlockSize() {
  static std::mutex lock;
  static int traced = 0;
  static std::filesystem::path last;
  std::lock_guard guard(lock);
  if (traced >= kTracedBlockFiles) {
    AppendTextLine(last, std::to_string(kTracedBlockSize), false, nullptr);
    return;
  }
  ++traced;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  char name[64];
  std::snprintf(name, sizeof name, "Log\\%08Xm%02d%02d%02d%02d%02d%03ld.log",
                static_cast<unsigned>(::getpid()), local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 1000000);
  last = platform::AppPath(name);
  std::error_code ignored;
  std::filesystem::create_directories(last.parent_path(), ignored);
  AppendTextLine(last, std::to_string(kTracedBlockSize), false, nullptr);
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

int FileHandle::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void FileHandle::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

FileHandle CreateFileForWrite(const std::filesystem::path& name) {
  return FileHandle(OpenRetrying(name, O_WRONLY | O_CREAT | O_TRUNC));
}

int SaveBufferToFile(const std::filesystem::path& name, const void* buffer, size_t count) {
  FileHandle file = CreateFileForWrite(name);
  if (!file) return errno;
  return WriteAll(file.fd(), buffer, count, -1);
}

int WriteFileAt(const std::filesystem::path& name, const void* buffer, size_t count,
                uint32_t* oldSize, bool createFolders, uint64_t offset) {
  if (createFolders && name.has_parent_path()) {
    std::error_code ignored;
    std::filesystem::create_directories(name.parent_path(), ignored);
  }
  FileHandle file(OpenRetrying(name, O_WRONLY | O_CREAT));
  if (!file) return errno;
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) return errno;
  const auto size = static_cast<uint64_t>(info.st_size);
  if (oldSize != nullptr) *oldSize = static_cast<uint32_t>(size);
  uint64_t position = offset;
  if (offset == kAppendOffset) {
    position = size;
  } else if (offset > size && !createFolders) {
    return -1;
  }
  // Positions the file system cannot represent are refused by the system, not wrapped.
  if (position > static_cast<uint64_t>(INT64_MAX) - count) return EFBIG;
  return WriteAll(file.fd(), buffer, count, static_cast<int64_t>(position));
}

void AppendTextLine(const std::filesystem::path& name, std::string_view line, bool lockIt,
                    std::mutex* lock) {
  // Every log of the service goes through the program's one bounded writer.
  if (lockIt && lock != nullptr) {
    std::lock_guard<std::mutex> guard(*lock);
    platform::AppendLogLine(name, {}, line);
  } else {
    platform::AppendLogLine(name, {}, line);
  }
}

void AppendDailyTextLine(const std::filesystem::path& folder, std::string_view prefix, std::string_view line,
                         bool lockIt, std::mutex* lock) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const platform::TDailyLog log{folder, std::string(prefix), ".log"};
  if (lockIt && lock != nullptr) {
    std::lock_guard<std::mutex> guard(*lock);
    platform::AppendDailyLogLine(log, {}, line);
  } else {
    platform::AppendDailyLogLine(log, {}, line);
  }
}

bool FileExistsRaw(const std::filesystem::path& name) {
  FileHandle file(OpenRetrying(name, O_RDONLY));
  if (!file) return false;
  struct stat info {};
  return ::fstat(file.fd(), &info) == 0 && !S_ISDIR(info.st_mode);
}

FileHandle OpenForRead(const std::filesystem::path& name, bool /*overlapped*/, int64_t* size) {
  FileHandle file(OpenRetrying(name, O_RDONLY));
  if (!file) return file;
  if (size != nullptr) {
    *size = FileHandleSize64(file);
    if (*size == kUnknownFileSize) return FileHandle();
  }
  return file;
}

FileHandle OpenForReadWrite(const std::filesystem::path& name, bool mustExist,
                            bool /*overlapped*/, int64_t* size) {
  int flags = O_RDWR;
  if (!mustExist) {
    flags |= O_CREAT;
    if (name.has_parent_path()) {
      std::error_code ignored;
      std::filesystem::create_directories(name.parent_path(), ignored);
    }
  }
  FileHandle file(OpenRetrying(name, flags));
  if (!file) return file;
  if (size != nullptr) {
    *size = FileHandleSize64(file);
    if (*size == kUnknownFileSize) return FileHandle();
  }
  return file;
}

int64_t FileSize64(const std::filesystem::path& name) {
  FileHandle file(OpenRetrying(name, O_RDONLY));
  return FileHandleSize64(file);
}

int64_t FileHandleSize64(const FileHandle& handle) {
  if (!handle) return kUnknownFileSize;
  struct stat info {};
  if (::fstat(handle.fd(), &info) != 0 || S_ISDIR(info.st_mode)) return kUnknownFileSize;
  return static_cast<int64_t>(info.st_size);
}

FileView::FileView(FileView&& other) noexcept
    : base_(other.base_), length_(other.length_), data_(other.data_), size_(other.size_) {
  other.base_ = nullptr;
  other.data_ = nullptr;
  other.length_ = other.size_ = 0;
}

FileView& FileView::operator=(FileView&& other) noexcept {
  if (this != &other) {
    Unmap();
    base_ = other.base_;
    length_ = other.length_;
    data_ = other.data_;
    size_ = other.size_;
    other.base_ = nullptr;
    other.data_ = nullptr;
    other.length_ = other.size_ = 0;
  }
  return *this;
}

void FileView::Unmap() {
  if (base_ != nullptr) ::munmap(const_cast<uint8_t*>(base_), length_);
  base_ = nullptr;
  data_ = nullptr;
  length_ = size_ = 0;
}

int MapFileWindow(const FileHandle& handle, uint64_t length, FileView& view, uint64_t offset) {
  view.Unmap();
  const int64_t fileSize = FileHandleSize64(handle);
  if (fileSize == kUnknownFileSize || fileSize <= 0) return 1;
  const auto size = static_cast<uint64_t>(fileSize);
  if (offset >= size) return 1;
  if (length == 0) length = size - offset;
  if (length > size - offset) return 1;
  const uint64_t start = offset - offset % kMapGranularity;
  const uint64_t mapLength = length + (offset - start);
  if (mapLength > SIZE_MAX) return 2;
  void* base = ::mmap(nullptr, static_cast<size_t>(mapLength), PROT_READ, MAP_SHARED,
                      handle.fd(), static_cast<off_t>(start));
  if (base == MAP_FAILED) return 2;
  view.base_ = static_cast<const uint8_t*>(base);
  view.length_ = static_cast<size_t>(mapLength);
  view.data_ = view.base_ + (offset - start);
  view.size_ = static_cast<size_t>(length);
  return 0;
}

int MapFileReadOnly(const FileHandle& handle, uint64_t size, FileView& view) {
  return MapFileWindow(handle, size, view, 0);
}

TDateTime FileHandleDateTime(const FileHandle& handle) {
  struct stat info {};
  if (!handle || ::fstat(handle.fd(), &info) != 0) return CurrentDateTime();
  return FileTimeOf(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

TDateTime FileNameDateTime(const std::filesystem::path& name) {
  FileHandle file = OpenForRead(name, false, nullptr);
  if (!file) return CurrentDateTime();
  return FileHandleDateTime(file);
}

bool SetFileHandleDateSec1900(const FileHandle& handle, uint32_t seconds) {
  if (!handle) return false;
  timespec times[2]{};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(int64_t{seconds} - kUnixEpochSec1900 - kFileTimeZoneSeconds);
  return ::futimens(handle.fd(), times) == 0;
}

bool SetFileDateSec1900(const std::filesystem::path& name, uint32_t seconds) {
  FileHandle file = OpenForReadWrite(name, true, false, nullptr);
  if (!file) return false;
  return SetFileHandleDateSec1900(file, seconds);
}

bool AllocBlock(void*& pointer, size_t size) {
  pointer = nullptr;
  if (size == 0) return true;
  if (size == kTracedBlockSize) TraceBlockSize();
  pointer = std::calloc(1, size);
  return pointer != nullptr;
}

void FreeBlock(void* pointer) { std::free(pointer); }

void SplitAtSeparator(std::string_view text, std::string_view separator, std::string* left,
                      std::string* right) {
  if (left != nullptr) *left = std::string(text);
  if (right != nullptr) right->clear();
  if (left == nullptr || right == nullptr || separator.empty()) return;
  const size_t at = text.find(separator);
  if (at == std::string_view::npos) return;
  *left = std::string(text.substr(0, at));
  *right = std::string(text.substr(at + separator.size()));
}

std::string CutAtSeparator(bool remove, std::string_view separator, std::string& text) {
  const size_t at = separator.empty() ? std::string::npos : text.find(separator);
  if (at == std::string::npos) {
    std::string left = text;
    if (remove) text.clear();
    return left;
  }
  std::string left = text.substr(0, at);
  if (remove) text.erase(0, at + separator.size());
  return left;
}

std::string FixedWidthText(std::string_view text, size_t width, char fill, bool leftAligned) {
  if (text.size() >= width) {
    return std::string(leftAligned ? text.substr(0, width) : text.substr(text.size() - width));
  }
  const std::string padding(width - text.size(), fill);
  return leftAligned ? std::string(text) + padding : padding + std::string(text);
}

const std::filesystem::path& CachedExeDir() { return platform::ExeFolder(); }

std::filesystem::path DefaultLogPath() { return platform::ExeFolder(); }

int StartWinsockIfNeeded(bool& startedHere) {
  startedHere = false;
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) {
    throw std::runtime_error("致命错误[" + std::string(std::strerror(errno)) + "],初始化失败!");
  }
  ::close(probe);
  return 1;
}

void StopWinsock(bool /*startedHere*/) {}

}  // namespace qerno::service
