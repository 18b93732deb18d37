/*
 * Reads parts of files into caller buffers and replaces files as a whole. The readers open a
 * FileHandle, which accepts regular files only, and take the size from the open descriptor, so
 * size and data belong to the same file even if the path is replaced meanwhile. The writers build
 * the complete contents and hand them to WriteFileAtomic; nothing is patched in place. Failures
 * come back as return values such as 0, -1, false or nullopt.
 */
#include "quotechannel/store/file_blocks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/atomic_file.h"

namespace qerno::channel {

namespace {

// Writes past this offset would only pad a file with gigabytes of zeros.
constexpr int64_t kMaxWriteOffset = int64_t{1} << 30;

// Owns one descriptor for its lifetime; copying is disabled because two owners would close it
// twice.
class FileHandle {
 public:
  explicit FileHandle(const std::filesystem::path& file)
      // Non-blocking, so that a pipe put in place of a file can't hang the reader.
      : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // Size of an open regular file; nullopt for a folder or device.
  std::optional<int64_t> Size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<int64_t>(st.st_size);
  }
  // Reads until `buffer` is full or the file ends; returns the bytes read.
  size_t ReadAt(int64_t position, std::span<std::byte> buffer) const {
    size_t done = 0;
    while (done < buffer.size()) {
      // A read may deliver less than asked, so each pass continues behind the bytes already
      // received; a signal only repeats the pass.
      const ssize_t got = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(position + static_cast<int64_t>(done)));
      if (got < 0 && errno == EINTR) continue;
      // End of file and a read error both end the loop, and the caller gets the count so far.
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }

 private:
  int fd_;
};

bool IsRegularFile(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

bool WriteImage(const std::filesystem::path& file, int64_t offset,
                std::span<const std::byte> bytes) {
  std::error_code ec;
  // The error is not examined here: without the folder the write below fails and reports it.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  // Offset 4 with 3 bytes gives a 7-byte file; earlier contents are not carried over.
  std::string image(static_cast<size_t>(offset), '\0');
  image.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return platform::WriteFileAtomic(file, image);
}

}  // namespace

int64_t ReadFileBlock(const std::filesystem::path& file, int64_t offset,
                      std::span<std::byte> buffer) {
  FileHandle handle(file);
  const std::optional<int64_t> size = handle.Size();
  if (!size) return 0;
  int64_t position = offset;
  if (offset < 0) {
    // Guard the addition: a hugely negative offset simply lies before the start.
    if (offset < -*size) return *size;
    // In a 100-byte file, offset -20 gives position 80, so a 32-byte buffer receives 20 bytes and
    // the call returns 100.
    position = *size + offset;
  }
  if (position >= *size || buffer.empty()) return *size;
  const int64_t available = *size - position;
  const size_t count = available < static_cast<int64_t>(buffer.size())
                           ? static_cast<size_t>(available)
                           : buffer.size();
  // The count read is not reported: if the file shrinks meanwhile, the rest of the buffer keeps
  // its old contents.
  handle.ReadAt(position, buffer.first(count));
  return *size;
}

bool WriteFileBlock(const std::filesystem::path& file, int64_t offset,
                    std::span<const std::byte> bytes) {
  if (offset < 0 || offset > kMaxWriteOffset) return false;
  return WriteImage(file, offset, bytes);
}

std::optional<size_t> ReadBufferFromFile(const std::filesystem::path& file,
                                         std::span<std::byte> buffer) {
  FileHandle handle(file);
  // The size itself is not needed; asking for it rejects missing files, folders and devices.
  if (!handle.Size()) return std::nullopt;
  return handle.ReadAt(0, buffer);
}

TWriteOutcome WriteBufferToFile(const std::filesystem::path& file,
                                std::span<const std::byte> bytes) {
  TWriteOutcome outcome;
  std::error_code ec;
  // Must be asked before the write, which creates the file.
  outcome.ExistedBefore = std::filesystem::exists(file, ec);
  outcome.Written = platform::WriteFileAtomic(file, std::string_view(
      reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return outcome;
}

int64_t FileSizeOf(const std::filesystem::path& file) {
  if (!IsRegularFile(file)) return -1;
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

// Opens the file, unlike FileSizeOf, so a file without read permission counts as 0; sizes beyond
// 32 bits are held at INT32_MAX.
int32_t FileSize32(const std::filesystem::path& file) {
  FileHandle handle(file);
  const std::optional<int64_t> size = handle.Size();
  if (!size) return 0;
  return *size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(*size);
}

// Missing and empty files look alike here; FileSizeOf tells them apart.
int64_t FileSizeOrZero(const std::filesystem::path& file) {
  const int64_t size = FileSizeOf(file);
  return size < 0 ? 0 : size;
}

}  // namespace qerno::channel
