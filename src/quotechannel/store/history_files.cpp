#include "quotechannel/store/history_files.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <numeric>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "quotechannel/store/bar_keys.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/kline_periods.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::channel {

namespace fs = std::filesystem;

namespace {

void MergeInto(TBarRecord& into, const TBarRecord& b) {
  into.TimeKey = b.TimeKey;
  into.HighPrice = std::max(into.HighPrice, b.HighPrice);
  into.LowPrice = std::min(into.LowPrice, b.LowPrice);
  into.ClosePrice = b.ClosePrice;
  into.BarOpenInterest = b.BarOpenInterest;
  into.BarVolume = SaturateInt32(int64_t{into.BarVolume} + b.BarVolume);
  into.SettlePrice = b.SettlePrice;
  into.BarAmount = 0;
}

// DOS date-time of the given date part at a clock minute of the day, seconds 0.
int32_t DosAtClockMinute(uint32_t datePart, int clockMinute) {
  clockMinute = ((clockMinute % 1440) + 1440) % 1440;
  uint32_t time = static_cast<uint32_t>(clockMinute / 60) << 11 |
                  static_cast<uint32_t>(clockMinute % 60) << 5;
  return static_cast<int32_t>(datePart << 16 | time);
}

bool DosDayNumber(int32_t dos, int64_t& number) {
  uint32_t d = DosDatePart(dos);
  return DayNumberOf(static_cast<int>((d >> 9) + 1980), static_cast<int>((d >> 5) & 15u),
                     static_cast<int>(d & 31u), number);
}

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Compact date-time (DOS date-time >> 5) as minutes since 1899-12-30; false for a key
// that holds no valid date.
bool CompactMinutes(int32_t key, int64_t& minutes) {
  uint32_t v = static_cast<uint32_t>(key);
  int64_t day = 0;
  if (!DayNumberOf(static_cast<int>(((v >> 20) & 127u) + 1980), static_cast<int>((v >> 16) & 15u),
                   static_cast<int>((v >> 11) & 31u), day)) {
    return false;
  }
  minutes = day * 1440 + static_cast<int64_t>((v >> 6) & 31u) * 60 + (v & 63u);
  return true;
}

int32_t ReadKey(std::string_view bytes, size_t offset) {
  int32_t key = 0;
  std::memcpy(&key, bytes.data() + offset, sizeof key);
  return key;
}

}  // namespace

bool DayNumberOf(int year, int month, int day, int64_t& number) {
  using namespace std::chrono;
  if (year < 1 || year > 9999) return false;
  year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  if (month < 1 || month > 12 || day < 1 || !ymd.ok()) return false;
  constexpr sys_days kEpoch = sys_days{std::chrono::year{1899} / December / 30};
  number = (sys_days{ymd} - kEpoch).count();
  return true;
}

void InsertBarSorted(const TBarRecord& bar, std::vector<TBarRecord>& bars) {
  for (size_t i = bars.size(); i-- > 0;) {
    if (bars[i].TimeKey == bar.TimeKey) {
      bars[i] = bar;
      return;
    }
    if (bars[i].TimeKey < bar.TimeKey) {
      bars.insert(bars.begin() + static_cast<ptrdiff_t>(i) + 1, bar);
      return;
    }
  }
  bars.insert(bars.begin(), bar);
}

void InsertBarsSorted(const std::vector<TBarRecord>& incoming, std::vector<TBarRecord>& bars) {
  auto byKey = [](const TBarRecord& a, const TBarRecord& b) { return a.TimeKey < b.TimeKey; };
  const bool strict = std::adjacent_find(bars.begin(), bars.end(), [](const TBarRecord& a, const TBarRecord& b) {
                        return a.TimeKey >= b.TimeKey;
                      }) == bars.end();
  if (!strict) {
    for (const auto& bar : incoming) InsertBarSorted(bar, bars);
    return;
  }
  // Into a strictly ordered array every insert keeps the order, so the result is the union
  // by key with the last incoming bar of a key winning: a merge gives the same.
  std::vector<TBarRecord> sorted = incoming;
  std::stable_sort(sorted.begin(), sorted.end(), byKey);
  std::vector<TBarRecord> unique;
  unique.reserve(sorted.size());
  for (const auto& bar : sorted) {
    if (!unique.empty() && unique.back().TimeKey == bar.TimeKey) {
      unique.back() = bar;
    } else {
      unique.push_back(bar);
    }
  }
  std::vector<TBarRecord> out;
  out.reserve(bars.size() + unique.size());
  size_t i = 0, j = 0;
  while (i < bars.size() || j < unique.size()) {
    if (j == unique.size() || (i < bars.size() && bars[i].TimeKey < unique[j].TimeKey)) {
      out.push_back(bars[i++]);
    } else {
      if (i < bars.size() && bars[i].TimeKey == unique[j].TimeKey) ++i;
      out.push_back(unique[j++]);
    }
  }
  bars = std::move(out);
}

bool StartsNewBar(TBarRecord& t, int32_t current, int length, const TSessionMinutes& session) {
  int e = DosClockMinute(t.TimeKey);
  int o = session.OpenMinute;
  int c = session.CloseMinute;
  // A tick up to two minutes before the open belongs to the open minute, one after the
  // close to the close minute. Without session minutes nothing moves; for a session that
  // opens in the evening (open after close in trading minutes) "after the close" is the
  // gap between the day close and the evening open, not the evening session itself.
  const bool known = o != 0 || c != 0;
  const int tradeMinute = ((e - 300) % 1440 + 1440) % 1440;
  const bool afterClose = o <= c ? e - c > 300 : (tradeMinute > c && tradeMinute < o - 2);
  if (known && e - o > 297 && e - o <= 300) {
    t.TimeKey = DosAtClockMinute(DosDatePart(t.TimeKey), o + 300);
  } else if (known && afterClose) {
    t.TimeKey = DosAtClockMinute(DosDatePart(t.TimeKey), c + 300);
  }
  e = DosClockMinute(t.TimeKey);
  // A period of no length groups nothing: every key is its own bar.
  if (length <= 0) return t.TimeKey != current;
  int periodMinutes = length / 30;
  switch (periodMinutes) {
    case 10000:
      return DosDatePart(t.TimeKey) != DosDatePart(current);
    case 20000: {
      // Weeks run Saturday to Friday, as for day-keyed week bars.
      int64_t a = 0, b = 0;
      if (!DosDayNumber(t.TimeKey, a) || !DosDayNumber(current, b)) {
        return DosDatePart(t.TimeKey) != DosDatePart(current);
      }
      return FloorDiv(a, 7) != FloorDiv(b, 7);
    }
    case 30000:  // month of its year
      return (DosDatePart(t.TimeKey) >> 5) != (DosDatePart(current) >> 5);
    case 40000:
      return (DosDatePart(t.TimeKey) >> 9) != (DosDatePart(current) >> 9);
    default:
      break;
  }
  if (length % 30 == 0) {
    return e / periodMinutes != DosClockMinute(current) / periodMinutes;
  }
  return static_cast<int64_t>(t.TimeKey) / length != static_cast<int64_t>(current) / length;
}

void MergeBar(int length, const TSessionMinutes& session, TBarRecord bar,
              std::vector<TBarRecord>& bars) {
  for (size_t i = bars.size(); i-- > 0;) {
    if (StartsNewBar(bar, bars[i].TimeKey, length, session)) {
      if (bar.TimeKey > bars[i].TimeKey) {
        bars.insert(bars.begin() + static_cast<ptrdiff_t>(i) + 1, bar);
        return;
      }
      if (bar.TimeKey < bars[i].TimeKey) continue;
    }
    MergeInto(bars[i], bar);
    return;
  }
  bars.insert(bars.begin(), bar);
}

void MergeIntradayBar(int length, const TBarRecord& bar, std::vector<TBarRecord>& bars) {
  for (size_t i = bars.size(); i-- > 0;) {
    if (length > 30) {
      int64_t start = 0, at = 0;
      bool valid = CompactMinutes(bars[i].TimeKey, start) && CompactMinutes(bar.TimeKey, at);
      if (valid && start + length / 30 > at) {
        int32_t key = bars[i].TimeKey;
        MergeInto(bars[i], bar);
        bars[i].TimeKey = key;
      } else {
        bars.insert(bars.begin() + static_cast<ptrdiff_t>(i) + 1, bar);
      }
      return;
    }
    if (bar.TimeKey > bars[i].TimeKey) {
      bars.insert(bars.begin() + static_cast<ptrdiff_t>(i) + 1, bar);
      return;
    }
    if (bar.TimeKey == bars[i].TimeKey) {
      MergeInto(bars[i], bar);
      return;
    }
  }
  bars.insert(bars.begin(), bar);
}

int32_t MergeBarsIntoArray(std::string_view stream, std::vector<TBarRecord>& bars) {
  int32_t smallest = INT32_MAX;
  auto incoming = RecordsFromBytes<TBarRecord>(stream);
  for (const auto& bar : incoming) smallest = std::min(smallest, bar.TimeKey);
  InsertBarsSorted(incoming, bars);
  return smallest;
}

int32_t MergeBarsIntoFile(std::string_view stream, const fs::path& file) {
  auto existing = ReadFileForRewrite(file);
  auto bars = RecordsFromBytes<TBarRecord>(existing.value_or(std::string{}));
  int32_t smallest = MergeBarsIntoArray(stream, bars);
  if (existing) platform::WriteFileAtomic(file, RecordsToBytes(bars));
  return smallest;
}

bool AppendBarsToFile(std::string_view stream, const fs::path& file) {
  auto bytes = ReadFileForRewrite(file);
  if (!bytes) return false;
  auto bars = RecordsFromBytes<TBarRecord>(stream);
  auto existing = RecordsFromBytes<TBarRecord>(*bytes);
  // In time order, keys without a year read in sequence: a block that runs from December
  // into January keeps January after December.
  const TBlockTimes times = BlockTimesBeside(bars, existing);
  std::vector<int64_t> order = times.Block;
  order.insert(order.end(), times.Held.begin(), times.Held.end());
  bars.insert(bars.end(), existing.begin(), existing.end());
  std::vector<size_t> index(bars.size());
  std::iota(index.begin(), index.end(), size_t{0});
  std::stable_sort(index.begin(), index.end(), [&](size_t a, size_t b) { return order[a] < order[b]; });
  // Later entries win on equal times: the file's bars over the stream's.
  std::vector<TBarRecord> out;
  out.reserve(bars.size());
  int64_t previous = 0;
  for (const size_t i : index) {
    if (!out.empty() && order[i] == previous) {
      out.back() = bars[i];
    } else {
      out.push_back(bars[i]);
    }
    previous = order[i];
  }
  return platform::WriteFileAtomic(file, RecordsToBytes(out));
}

void JoinBarStreams(std::vector<TBarRecord>& stored, std::vector<TBarRecord>& reply) {
  if (stored.empty()) return;
  // Keys without a year compare in time order, each read with its day in sequence.
  const TBlockTimes times = BlockTimesBeside(stored, reply);
  const int64_t last = times.Block.back();
  const auto from = std::find_if(times.Held.begin(), times.Held.end(), [last](int64_t t) { return t >= last; });
  if (from != times.Held.end()) {
    if (*from == last) stored.pop_back();
    stored.insert(stored.end(), reply.begin() + (from - times.Held.begin()), reply.end());
  }
  reply = stored;
}

int64_t FindRecordByKey(std::string_view tickFile, int32_t key) {
  constexpr int64_t kSize = sizeof(TMinuteRecord);
  const int64_t count = static_cast<int64_t>(tickFile.size()) / kSize;
  if (count == 0) return 0;
  if (key <= ReadKey(tickFile, 0)) return kSize;
  const int64_t end = count * kSize;
  int32_t lastKey = ReadKey(tickFile, static_cast<size_t>(end - kSize));
  if (key >= lastKey) return end;
  int64_t lo = kSize;          // just past the first record
  int64_t hi = end - kSize;    // start of the last record
  while ((hi - lo) / kSize > 3) {
    int64_t n = (hi - lo) / kSize;
    int64_t mid = lo + (n / 2 - 1) * kSize;
    int32_t midKey = ReadKey(tickFile, static_cast<size_t>(mid));
    if (midKey == key) return mid + kSize;
    if (midKey < key) {
      lo = mid + kSize;
    } else {
      hi = mid + kSize;
    }
  }
  int64_t at = lo;
  for (; at + kSize <= hi; at += kSize) {
    if (ReadKey(tickFile, static_cast<size_t>(at)) == key) return at + kSize;
  }
  return at;
}

int32_t LastRecordKey(bool first, const fs::path& file) {
  std::string tail = first ? ReadFileHead(file, sizeof(TMinuteRecord))
                           : ReadLastRecords(file, sizeof(TMinuteRecord), 1);
  if (tail.size() < sizeof(TMinuteRecord)) return 0;
  return ReadKey(tail, 0);
}

std::vector<TTickDayEntry> ReadTickDayIndex(const fs::path& file) {
  return RecordsFromBytes<TTickDayEntry>(ReadFileBytes(file));
}

bool MarkTickDayLoaded(const fs::path& file, int32_t date) {
  auto bytes = ReadFileForRewrite(file);
  if (!bytes) return false;
  auto entries = RecordsFromBytes<TTickDayEntry>(*bytes);
  for (auto& entry : entries) {
    if (entry.Date == date) {
      entry.Mark = 'O';
      break;
    }
  }
  return platform::WriteFileAtomic(file, RecordsToBytes(entries));
}

bool MergeTickIndex(const fs::path& file, std::string_view dates) {
  auto bytes = ReadFileForRewrite(file);
  if (!bytes) return false;
  auto entries = RecordsFromBytes<TTickDayEntry>(*bytes);
  for (const int32_t date : RecordsFromBytes<int32_t>(dates)) {
    TTickDayEntry entry{};
    entry.Date = date;
    entry.Mark = 'X';
    entries.push_back(entry);
  }
  // Stable: for a date listed twice the first entry (an existing one) keeps its mark.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TTickDayEntry& a, const TTickDayEntry& b) { return a.Date < b.Date; });
  std::vector<TTickDayEntry> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) {
    if (out.empty() || out.back().Date != entry.Date) out.push_back(entry);
  }
  return platform::WriteFileAtomic(file, RecordsToBytes(out));
}

bool MarkTickDayLoaded(std::string_view siteFolder, int codeIndex, int32_t date) {
  auto file = TickDayIndexPath(siteFolder, codeIndex);
  return file && MarkTickDayLoaded(*file, date);
}

bool MergeTickIndex(std::string_view siteFolder, int codeIndex, std::string_view dates) {
  auto file = TickDayIndexPath(siteFolder, codeIndex);
  return file && MergeTickIndex(*file, dates);
}

namespace {

// A file of the store opened for reading: only a plain file. Non-blocking, so that a named
// pipe in a file's place is refused by its type instead of holding the open until someone
// writes to it; for a plain file it changes nothing.
class TStoreFile {
 public:
  explicit TStoreFile(const fs::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    if (fd_ < 0) {
      missing_ = errno == ENOENT || errno == ENOTDIR;
      return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      Close();
      return;
    }
    size_ = static_cast<uint64_t>(st.st_size);
  }
  ~TStoreFile() { Close(); }
  TStoreFile(const TStoreFile&) = delete;
  TStoreFile& operator=(const TStoreFile&) = delete;

  bool Open() const { return fd_ >= 0; }
  bool Missing() const { return missing_; }
  uint64_t Size() const { return size_; }
  // count bytes from offset; fewer when the file shrank meanwhile, nullopt on an error.
  std::optional<std::string> Read(uint64_t offset, size_t count) const {
    std::string bytes(count, '\0');
    size_t done = 0;
    while (done < count) {
      const ssize_t n = ::pread(fd_, bytes.data() + done, count - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
  }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  bool missing_ = false;
  uint64_t size_ = 0;
};

void LogRefusedFile(const fs::path& file, std::string_view why) {
  AppendDailyLog("文件 " + file.string() + " 未读: " + std::string(why));
}

// The whole of a plain file within kMaxStoreFileBytes: empty when missing, nullopt (named
// in the log) when refused.
std::optional<std::string> ReadBoundedWhole(const fs::path& file) {
  const TStoreFile in(file);
  if (in.Missing()) return std::string{};
  if (!in.Open()) {
    LogRefusedFile(file, "不是普通文件或不可读");
    return std::nullopt;
  }
  if (in.Size() > kMaxStoreFileBytes) {
    LogRefusedFile(file, std::to_string(in.Size()) + " 字节, 超过 " + std::to_string(kMaxStoreFileBytes));
    return std::nullopt;
  }
  std::optional<std::string> bytes = in.Read(0, static_cast<size_t>(in.Size()));
  if (!bytes) LogRefusedFile(file, "读错误");
  return bytes;
}

}  // namespace

std::string ReadFileBytes(const fs::path& file) { return ReadBoundedWhole(file).value_or(std::string{}); }

std::optional<std::string> ReadFileForRewrite(const fs::path& file) { return ReadBoundedWhole(file); }

std::string ReadFileHead(const fs::path& file, size_t maxBytes) {
  const TStoreFile in(file);
  if (!in.Open()) return {};
  return in.Read(0, static_cast<size_t>(std::min<uint64_t>(in.Size(), maxBytes))).value_or(std::string{});
}

std::string ReadLastRecords(const fs::path& file, size_t recordSize, size_t maxRecords) {
  const TStoreFile in(file);
  if (!in.Open() || recordSize == 0) return {};
  const uint64_t whole = in.Size() / recordSize;
  const uint64_t take = std::min<uint64_t>(whole, maxRecords);
  std::string bytes = in.Read((whole - take) * recordSize, static_cast<size_t>(take * recordSize)).value_or(std::string{});
  bytes.resize(bytes.size() / recordSize * recordSize);
  return bytes;
}

std::optional<std::string> ReadNewestRecords(const fs::path& file, size_t recordSize, size_t maxRecords) {
  const TStoreFile in(file);
  if (in.Missing()) return std::string{};
  if (!in.Open() || recordSize == 0) {
    LogRefusedFile(file, "不是普通文件或不可读");
    return std::nullopt;
  }
  // A partial record says the file is not what its name says: every record read from its
  // end would be shifted.
  if (in.Size() % recordSize != 0) {
    LogRefusedFile(file, std::to_string(in.Size()) + " 字节, 不是整数个 " + std::to_string(recordSize) + " 字节的记录");
    return std::nullopt;
  }
  const uint64_t whole = in.Size() / recordSize;
  const uint64_t take = std::min<uint64_t>(whole, maxRecords);
  std::optional<std::string> bytes = in.Read((whole - take) * recordSize, static_cast<size_t>(take * recordSize));
  if (!bytes) {
    LogRefusedFile(file, "读错误");
    return std::nullopt;
  }
  bytes->resize(bytes->size() / recordSize * recordSize);
  return bytes;
}

std::string ReadBarFileTail(const fs::path& file) {
  return ReadNewestRecords(file, sizeof(TBarRecord), kMaxChartBars).value_or(std::string{});
}

std::string_view LastRecordsOf(std::string_view bytes, size_t recordSize, size_t maxRecords) {
  if (recordSize == 0) return {};
  size_t whole = bytes.size() / recordSize;
  size_t take = std::min(whole, maxRecords);
  return bytes.substr((whole - take) * recordSize, take * recordSize);
}

}  // namespace qerno::channel
