/*
 * Writes an arriving file to disk through one descriptor, which the object owns. Open positions
 * it, Write appends and counts, and Finish cuts the file at offset plus count; Write and Finish
 * need a successful Open first.
 */
#include "service20/received_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace qerno::service {

TResultCode ReceivedFile::Open(const std::string& name, uint32_t offset) {
  Close();
  name_ = name;
  offset_ = offset;
  written_ = 0;
  std::error_code error;
  const std::filesystem::path path(name);
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return kErrInvalidFolder;
  }
  struct stat info {};
  const bool existed = ::stat(name.c_str(), &info) == 0;
  // Seeking past the end would leave a gap of zeros.
  if (offset > 0 && (!existed || static_cast<uint64_t>(info.st_size) < offset)) return kErrFileOffset;
  // No O_TRUNC, since a resume must keep the bytes before the offset.
  fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return kErrOpenFile;
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    Close();
    return kErrFileOffset;
  }
  return kOk;
}

TResultCode ReceivedFile::Write(std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    // A signal interrupted the call before anything was written, so it is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Close();
      return kErrWriteFile;
    }
    done += static_cast<size_t>(n);
    written_ += static_cast<uint32_t>(n);
  }
  return kOk;
}

TResultCode ReceivedFile::Finish() {
  // Widened before adding, so the sum cannot wrap at 32 bits.
  const bool cut = ::ftruncate(fd_, static_cast<off_t>(offset_) + written_) == 0;
  Close();
  return cut ? kOk : kErrWriteFile;
}

void ReceivedFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace qerno::service
