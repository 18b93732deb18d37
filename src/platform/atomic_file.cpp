/*
 * Replaces whole files through a temporary sibling and a rename, and reads whole files up to a
 * size limit. The writer's temporary name, IsAtomicTemporaryName and RemoveStaleTemporaryFiles
 * depend on the same marker and suffix length, so a change to the naming must reach all three. The
 * reading side accepts regular files only and tells a missing file from one that is there but
 * cannot be taken whole. The umask, read once, is the only state kept between calls.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "platform/warnings.h"

namespace qerno::platform {
namespace {

// The temporary file of "name" is ".name" + ".tmp." + mkstemp's six letters or digits.
constexpr std::string_view kTemporaryMarker = ".tmp.";
// 5 + 6 = 11 characters.
constexpr size_t kTemporarySuffixLength = kTemporaryMarker.size() + 6;

bool WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // write may take fewer bytes than it was given, so the loop goes on from where it stopped; a
    // call interrupted by a signal is simply repeated.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// The process's umask, for the mode of a new file (mkstemp makes it 0600). Read from
// /proc, since reading it with umask() would change it for a moment under other threads.
mode_t CurrentUmask() {
  // Read once per process, so a later change of the umask is not seen. 022 stays when /proc cannot
  // be opened or has no Umask line.
  static const mode_t mask = [] {
    mode_t m = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
      char line[256];
      while (std::fgets(line, sizeof line, f)) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
          m = static_cast<mode_t>(value & 0777);
          break;
        }
      }
      std::fclose(f);
    }
    return m;
  }();
  return mask;
}

}  // namespace

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes) {
  return WriteFileAtomicWithMode(path, bytes, std::nullopt);
}

bool WriteFileAtomicWithMode(const std::filesystem::path& path, std::string_view bytes,
                             std::optional<std::filesystem::perms> forcedMode) {
  namespace fs = std::filesystem;
  // A path that ends in a slash names no file to replace.
  if (path.filename().empty()) return false;
  fs::path folder = path.parent_path();
  std::error_code ec;
  if (!folder.empty()) {
    fs::create_directories(folder, ec);
    if (ec) return false;
  }
  // With a umask of 022 a new file gets 0644. An existing file's bits replace this below, and a
  // forced mode overrides both.
  mode_t mode = 0666 & ~CurrentUmask();
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) {
    // Renaming over a device or a pipe would replace it with a plain file, so anything but a
    // regular file is refused.
    if (!S_ISREG(old.st_mode)) return false;
    mode = old.st_mode & 07777;
  }
  if (forcedMode) mode = static_cast<mode_t>(*forcedMode & std::filesystem::perms::mask);

  // rename cannot cross file systems, so the temporary file must sit beside its target. For
  // "a.ini" the pattern is ".a.ini.tmp.XXXXXX".
  QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
  std::string pattern = ((folder.empty() ? fs::path(".") : folder) /
                         ("." + path.filename().string() + std::string(kTemporaryMarker) + "XXXXXX"))
                            .string();
  QERNO_FALSE_RESTRICT_END
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkstemp writes the chosen characters over the X's, so it needs a writable buffer that ends in
  // a null; the same buffer then names the file for rename and unlink.
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  // The mode before the bytes: mkstemp's 0600 may be wider than a forced mode.
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // close can report a late write error, so its result counts. It stands on the left so that the
  // descriptor is closed even when an earlier step failed.
  ok = (::close(fd) == 0) && ok;
  // The bytes were flushed before this point; renaming first could leave the new name on
  // incomplete data after a crash.
  if (ok) ok = ::rename(name.data(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(name.data());
    return false;
  }
  // Make the rename itself durable; a failure here does not undo the write.
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool IsAtomicTemporaryName(std::string_view fileName) {
  // The shortest match has 13 characters: the dot, one character of the target's name and the
  // suffix of 11.
  if (fileName.size() < 1 + 1 + kTemporarySuffixLength || fileName.front() != '.') return false;
  const std::string_view suffix = fileName.substr(fileName.size() - kTemporarySuffixLength);
  if (suffix.substr(0, kTemporaryMarker.size()) != kTemporaryMarker) return false;
  const std::string_view random = suffix.substr(kTemporaryMarker.size());
  return std::all_of(random.begin(), random.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

size_t RemoveStaleTemporaryFiles(const std::filesystem::path& folder, std::chrono::seconds minAge,
                                 int maxDepth, std::string_view target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return 0;
  const auto now = std::chrono::system_clock::now();
  size_t removed = 0;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // Entries directly in folder have depth 0, so a maxDepth of 0 searches folder alone and 1 adds
    // its direct subfolders.
    if (it.depth() >= maxDepth) it.disable_recursion_pending();
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (!IsAtomicTemporaryName(name)) continue;
    // ".a.ini.tmp.Ab12Cd" has 17 characters; 17 - 1 - 11 leaves the five of "a.ini".
    const std::string_view of = std::string_view(name).substr(1, name.size() - 1 - kTemporarySuffixLength);
    if (!target.empty() && of != target) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const auto written = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    // A write time in the future gives a negative age, so with a minAge of zero or more such a
    // file is kept.
    if (now - written < minAge) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

std::optional<TFileStamp> FileStampOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  TFileStamp stamp;
  stamp.Device = static_cast<uint64_t>(st.st_dev);
  stamp.Inode = static_cast<uint64_t>(st.st_ino);
  stamp.Size = static_cast<int64_t>(st.st_size);
  // The nanoseconds let two writes of equal size within the same second give different stamps.
  stamp.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return stamp;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, size_t maxBytes) {
  // Non-blocking, so that a named pipe put in place of a file is refused below instead of
  // holding the reader until someone writes to it; for a regular file it changes nothing.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // The checks use the open descriptor, not the path, so they hold for the very file that is read
  // even if another one is renamed over path meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<unsigned long long>(st.st_size) > maxBytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  // The size is only a hint for the allocation. The loop reads until read returns 0, so a file
  // that reports size 0, as many in /proc do, is still read to its end.
  out.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (out.size() + static_cast<size_t>(n) > maxBytes) {
      ::close(fd);
      return std::nullopt;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

namespace {

bool NothingAt(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  // A dangling link counts as something there, since links are not followed. So does a path whose
  // lookup fails for another reason, such as a denied folder, because its type is then not
  // not_found.
  return status.type() == std::filesystem::file_type::not_found;
}

}  // namespace

WholeFileRead ReadWholeFileOrRefuse(const std::filesystem::path& path, size_t maxBytes) {
  WholeFileRead result;
  if (std::optional<std::string> bytes = ReadWholeFile(path, maxBytes)) {
    result.outcome = FileReadOutcome::kRead;
    result.bytes = std::move(*bytes);
    return result;
  }
  // Looked up only after the read failed, so a file created in between is reported as refused, not
  // as missing.
  result.outcome = NothingAt(path) ? FileReadOutcome::kMissing : FileReadOutcome::kRefused;
  return result;
}

bool IsRefusedFile(const std::filesystem::path& path, size_t maxBytes) {
  if (NothingAt(path)) return false;
  // The open flags, file type and size limit match ReadWholeFile's and must change together with
  // them, or the two would disagree on which files are refused. A file of exactly maxBytes passes
  // both.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;
  struct stat st {};
  const bool whole = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                     static_cast<unsigned long long>(st.st_size) <= maxBytes;
  ::close(fd);
  return !whole;
}

}  // namespace qerno::platform
