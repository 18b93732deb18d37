#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/date_time.h"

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
  uint64_t order = 0;     // of the last write, to let the oldest go
  uint32_t heldSince = 0;  // tick count of the first repeat not written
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

// The log's own file, opened for appending as the store opens its files: a link put in its
// place is not followed (the line would land in the file it points at), a pipe does not
// hold the writer, and only a regular file with no other name takes the line (a hard link
// would carry it to another file as well). -1 when none.
int OpenForAppend(const std::filesystem::path& file) {
  int fd;
  do {
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string Digits(int value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<size_t>(width - static_cast<int>(text.size())), '0');
  return text;
}

// The day of a file of the log ("<prefix>YYYYMMDD<suffix>", or that + ".1"), as days from
// the civil epoch; -1 when the name is none of the log's or its date is no date.
int64_t DayOfLogFile(const TDailyLog& log, std::string_view name) {
  if (name.ends_with(".1")) name.remove_suffix(2);
  if (name.size() != log.prefix.size() + 8 + log.suffix.size() || !name.starts_with(log.prefix) ||
      !name.ends_with(log.suffix)) {
    return -1;
  }
  const std::string_view date = name.substr(log.prefix.size(), 8);
  if (!std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; })) return -1;
  const int year = std::stoi(std::string(date.substr(0, 4)));
  const int month = std::stoi(std::string(date.substr(4, 2)));
  const int day = std::stoi(std::string(date.substr(6, 2)));
  if (!IsValidDate(year, month, day)) return -1;
  return DaysFromCivil(year, month, day);
}

class TLogWriter {
 public:
  ~TLogWriter() {
    // The flusher first, while everything it uses still stands; then what it left.
    if (flusher_.joinable()) {
      flusher_.request_stop();
      flusher_.join();
    }
    Flush();
  }

  bool Append(const std::filesystem::path& file, std::string_view stamp, std::string_view line,
              std::string_view lineEnd) {
    std::lock_guard guard(mutex_);
    const std::string key = file.string();
    auto it = repeats_.find(key);
    if (it != repeats_.end() && it->second.line == line && it->second.lineEnd == lineEnd) {
      if (it->second.count++ == 0) {
        it->second.heldSince = GetTickCount();
        HoldCount();
      }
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
    it->second = {std::string(line), std::string(lineEnd), std::string(stamp), 0, ++order_, 0};
    return true;
  }

  bool AppendDaily(const TDailyLog& log, std::string_view stamp, std::string_view line, std::string_view lineEnd) {
    const LocalDateTime now = LocalNow();
    const std::filesystem::path file = DailyLogFile(log, now);
    {
      std::lock_guard guard(mutex_);
      std::string& last = days_[(log.folder / log.prefix).string() + '\n' + log.suffix];
      if (last != file.string()) {
        last = file.string();
        RemoveOldDailyLogs(log, now);
      }
    }
    return Append(file, stamp, line, lineEnd);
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

  void SetHeld(std::chrono::milliseconds held) {
    std::lock_guard guard(mutex_);
    held_ = held.count() <= 0 ? kLogRepeatMs : held;
    Wake();
  }

 private:
  static std::string CountLine(const TRepeat& repeat) {
    return repeat.stamp + "(the line above came " + std::to_string(repeat.count) + " more times)" + repeat.lineEnd;
  }

  // A count is held: the flusher writes it once it is old enough, whether or not another
  // line comes. Started with the first count, so a program that never repeats a line runs
  // no thread for it.
  void HoldCount() {
    if (!flusher_.joinable()) {
      flusher_ = std::jthread([this](std::stop_token stop) { WriteCountsWhenDue(stop); });
    }
    Wake();
  }

  // The flusher looks again at what is held and when it is due. Called under the lock.
  void Wake() {
    woken_ = true;
    wake_.notify_all();
  }

  void WriteCountsWhenDue(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      woken_ = false;
      // Milliseconds until the oldest count held is due, by the program's tick count.
      uint32_t wait = UINT32_MAX;
      const uint32_t now = GetTickCount();
      for (auto it = repeats_.begin(); it != repeats_.end();) {
        TRepeat& repeat = it->second;
        if (repeat.count == 0) {
          ++it;
          continue;
        }
        const uint32_t age = now - repeat.heldSince;
        const auto held = static_cast<uint32_t>(held_.count());
        if (age < held) {
          wait = std::min(wait, held - age);
          ++it;
          continue;
        }
        Write(it->first, CountLine(repeat));
        // The count stands in the file after the line it counts: the line comes anew.
        it = repeats_.erase(it);
      }
      if (wait == UINT32_MAX) {
        wake_.wait(lock, stop, [this] { return std::any_of(repeats_.begin(), repeats_.end(), [](const auto& r) { return r.second.count > 0; }); });
      } else {
        // A count held since, or a shorter hold, may be due before this one.
        wake_.wait_for(lock, stop, std::chrono::milliseconds(wait), [this] { return woken_; });
      }
    }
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
    if (::fstat(fd, &st) != 0) {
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
    }
    // One line is never larger than a whole log.
    const bool written = WriteFd(fd, bytes.substr(0, static_cast<size_t>(cap_)));
    return ::close(fd) == 0 && written;
  }

  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool woken_ = false;  // by Wake, since the flusher last looked
  std::map<std::string, TRepeat> repeats_;
  std::map<std::string, std::string> days_;  // a daily log's family -> the file of the day last written
  uint64_t order_ = 0;
  uint64_t cap_ = kLogFileBytes;
  std::chrono::milliseconds held_ = kLogRepeatMs;
  std::jthread flusher_;  // last: stopped before the rest goes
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

std::filesystem::path DailyLogFile(const TDailyLog& log, const LocalDateTime& day) {
  return log.folder / (log.prefix + Digits(day.year, 4) + Digits(day.month, 2) + Digits(day.day, 2) + log.suffix);
}

bool AppendDailyLogLine(const TDailyLog& log, std::string_view stamp, std::string_view line, std::string_view lineEnd) {
  return Writer().AppendDaily(log, stamp, line, lineEnd);
}

size_t RemoveOldDailyLogs(const TDailyLog& log, const LocalDateTime& today) {
  namespace fs = std::filesystem;
  if (!IsValidDate(today.year, today.month, today.day)) return 0;
  const int64_t todayDays = DaysFromCivil(today.year, today.month, today.day);
  std::vector<std::pair<int64_t, fs::path>> files;
  std::error_code ec;
  for (fs::directory_iterator it(log.folder, ec), end; !ec && it != end; it.increment(ec)) {
    const int64_t day = DayOfLogFile(log, it->path().filename().string());
    std::error_code statusError;
    if (day < 0 || !it->is_regular_file(statusError) || it->is_symlink(statusError)) continue;
    files.emplace_back(day, it->path());
  }
  // A day's file moved aside goes with it. Days past the bound either way go (a day ahead
  // is one a wrong PC clock named); of the rest, the days nearest today stay.
  const auto distance = [todayDays](int64_t day) { return day > todayDays ? day - todayDays : todayDays - day; };
  std::vector<int64_t> days;
  for (const auto& file : files) {
    if (distance(file.first) < kDailyLogDays) days.push_back(file.first);
  }
  std::sort(days.begin(), days.end(), [&](int64_t a, int64_t b) {
    return distance(a) != distance(b) ? distance(a) < distance(b) : a > b;
  });
  days.erase(std::unique(days.begin(), days.end()), days.end());
  if (days.size() > kDailyLogFiles) days.resize(kDailyLogFiles);
  size_t removed = 0;
  for (const auto& [day, path] : files) {
    if (std::find(days.begin(), days.end(), day) != days.end()) continue;
    std::error_code removeError;
    if (fs::remove(path, removeError)) ++removed;
  }
  return removed;
}

void FlushLogRepeats() { Writer().Flush(); }

void SetLogFileBytesForTest(uint64_t bytes) { Writer().SetCap(bytes); }

void SetLogRepeatMsForTest(std::chrono::milliseconds held) { Writer().SetHeld(held); }

}  // namespace qerno::platform
