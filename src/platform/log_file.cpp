#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

namespace qerno::platform {
namespace {

// A program writes a handful of logs (a few of them named by the day): more files than this
// at once are more than it keeps a repeat for.
constexpr size_t kTrackedFiles = 64;

struct TRepeat {
  std::string line;
  std::string lineEnd;
  std::string stamp;  // of the last repeat
  uint64_t count = 0;
  uint64_t order = 0;  // of the last write, to let the oldest go
};

bool WriteFd(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int OpenForAppend(const std::filesystem::path& file) {
  int fd;
  do {
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

class TLogWriter {
 public:
  ~TLogWriter() { Flush(); }

  bool Append(const std::filesystem::path& file, std::string_view stamp, std::string_view line,
              std::string_view lineEnd) {
    std::lock_guard guard(mutex_);
    const std::string key = file.string();
    auto it = repeats_.find(key);
    if (it != repeats_.end() && it->second.line == line && it->second.lineEnd == lineEnd) {
      ++it->second.count;
      it->second.stamp = stamp;
      it->second.order = ++order_;
      return true;
    }
    std::string bytes;
    if (it != repeats_.end() && it->second.count > 0) bytes = CountLine(it->second);
    bytes.append(stamp).append(line).append(lineEnd);
    const bool written = Write(file, bytes);
    if (!written) {
      // Not in the file: the same line next time is written, not counted.
      if (it != repeats_.end()) repeats_.erase(it);
      return false;
    }
    if (it == repeats_.end()) {
      if (repeats_.size() >= kTrackedFiles) ForgetOldest();
      it = repeats_.emplace(key, TRepeat{}).first;
    }
    it->second = {std::string(line), std::string(lineEnd), std::string(stamp), 0, ++order_};
    return true;
  }

  void Flush() {
    std::lock_guard guard(mutex_);
    for (const auto& [key, repeat] : repeats_) {
      if (repeat.count > 0) Write(key, CountLine(repeat));
    }
    // The count ends each file now: whatever comes next is written.
    repeats_.clear();
  }

  void SetCap(uint64_t bytes) {
    std::lock_guard guard(mutex_);
    cap_ = bytes == 0 ? kLogFileBytes : bytes;
  }

 private:
  static std::string CountLine(const TRepeat& repeat) {
    return repeat.stamp + "(the line above came " + std::to_string(repeat.count) + " more times)" + repeat.lineEnd;
  }

  // The oldest file's count goes out with it.
  void ForgetOldest() {
    auto oldest = repeats_.begin();
    for (auto it = repeats_.begin(); it != repeats_.end(); ++it) {
      if (it->second.order < oldest->second.order) oldest = it;
    }
    if (oldest->second.count > 0) Write(oldest->first, CountLine(oldest->second));
    repeats_.erase(oldest);
  }

  bool Write(const std::filesystem::path& file, std::string_view bytes) {
    int fd = OpenForAppend(file);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return false;
    }
    if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) + bytes.size() > cap_) {
      // Full: the file is moved aside whole and a new one begun.
      ::close(fd);
      std::filesystem::path aside = file;
      aside += ".1";
      std::error_code ec;
      std::filesystem::rename(file, aside, ec);
      if (ec) return false;
      fd = OpenForAppend(file);
      if (fd < 0) return false;
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
      }
    }
    // One line is never larger than a whole log.
    const bool written = WriteFd(fd, bytes.substr(0, static_cast<size_t>(cap_)));
    return ::close(fd) == 0 && written;
  }

  std::mutex mutex_;
  std::map<std::string, TRepeat> repeats_;
  uint64_t order_ = 0;
  uint64_t cap_ = kLogFileBytes;
};

TLogWriter& Writer() {
  static TLogWriter writer;
  return writer;
}

}  // namespace

bool AppendLogLine(const std::filesystem::path& file, std::string_view stamp, std::string_view line,
                   std::string_view lineEnd) {
  return Writer().Append(file, stamp, line, lineEnd);
}

void FlushLogRepeats() { Writer().Flush(); }

void SetLogFileBytesForTest(uint64_t bytes) { Writer().SetCap(bytes); }

}  // namespace qerno::platform
