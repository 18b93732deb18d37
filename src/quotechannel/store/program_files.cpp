/*
 * Sets the store's shared globals at start and writes the indicator table back at the end; the
 * server information is loaded but not saved here. Loading takes two steps: a file is read into a
 * buffer no larger than its image, then a decoder takes the whole fields or records out of it.
 * StoreStart has to run before StoreEnd, since both work on IndicatorDefs. The rest are
 * independent helpers: the daily log line, caption and class lookups, and a text dump of code
 * slots with selected trade prices.
 */
#include "quotechannel/store/program_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/log_file.h"
#include "platform/text_codec.h"
#include "quotechannel/store/file_blocks.h"
#include "quotechannel/store/kline_periods.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/string_helpers.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::channel {

TServerInfo StoredServerInfo{};
// Filled by StoreStart and written back by StoreEnd; a StoreEnd with no StoreStart before it would
// put this empty table over the stored one.
TIndicatorTable IndicatorDefs{};
std::atomic<bool> AppClosing{false};
int32_t MinutePeriodN = 30;
int32_t KYan = kDefaultKYan;
int32_t KYin = kDefaultKYin;
int32_t KBG = kDefaultKBG;
int32_t KZB = kDefaultKZB;
int32_t KZt = kDefaultKZt;

namespace {

constexpr char kServerInfoFile[] = "ServerInfo.dat";
constexpr char kIndicatorFile[] = "SysFunc.Dat";
constexpr char kDumpFile[] = "in.ini";
constexpr int kDumpFirstSlot = 1;
constexpr int kDumpLastSlot = 72;
constexpr std::array<int, 6> kDumpMinutes = {240, 250, 260, 270, 271, 272};
// Today's trade file of one instrument holds a few thousand records; more is not one.
constexpr size_t kMaxTradeFileBytes = size_t{64} << 20;

bool DumpDone = false;

double FiniteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

// CR and LF each become two visible characters, so A, CR, LF, B comes out six characters long. The
// one real line end is then the CR LF that AppendDailyLog adds.
std::string EscapeLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Today's trade file of a code slot, nullopt when its code can't be part of a file name.
std::optional<std::filesystem::path> TradeFileOf(int slot) {
  const auto code = CodeFileComponent(slot);
  if (!code) return std::nullopt;
  return platform::AppPath("daily\\" + *code + ".acm");
}

}  // namespace

std::string GetAppPath() {
  std::string folder = platform::ExeFolder().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

void CreateWorkingFolders() {
  for (const char* name : kWorkingFolders) {
    // This overload reports through the error code instead of throwing, so a folder that cannot be
    // made does not keep the later ones from being tried.
    std::error_code ec;
    std::filesystem::create_directories(platform::AppPath(name), ec);
  }
}

void StoreStart() {
  CreateWorkingFolders();
  CodeCount = 0;
  CurrentTradeMinute = 1439;
  // Assigned again although they have initial values, so a second start in one process does not
  // keep the period length or colours of the first.
  MinutePeriodN = 30;
  KYan = kDefaultKYan;
  KYin = kDefaultKYin;
  KBG = kDefaultKBG;
  KZB = kDefaultKZB;
  KZt = kDefaultKZt;
  StoredServerInfo = LoadServerInfo(platform::AppPath(kServerInfoFile));
  LoadIndicatorTable(platform::AppPath(kIndicatorFile), IndicatorDefs);
}

bool StoreEnd() { return SaveIndicatorTable(platform::AppPath(kIndicatorFile), IndicatorDefs); }

TServerInfo ServerInfoFromBytes(std::span<const std::byte> bytes) {
  TServerInfo info{};
  // Each field has its own length check: the date needs 12 bytes, the time all 20. A file of 15
  // bytes gives the date and leaves ServerTime 0.
  if (bytes.size() >= offsetof(TServerInfo, CodeTableDate) + sizeof(double)) {
    std::memcpy(&info.CodeTableDate, bytes.data() + offsetof(TServerInfo, CodeTableDate), sizeof(double));
  }
  if (bytes.size() >= sizeof(TServerInfo)) {
    std::memcpy(&info.ServerTime, bytes.data() + offsetof(TServerInfo, ServerTime), sizeof(double));
  }
  // A date that is not a number would poison every comparison made with it.
  info.CodeTableDate = FiniteOrZero(info.CodeTableDate);
  info.ServerTime = FiniteOrZero(info.ServerTime);
  // The first four bytes of the file are never copied, so an older file cannot change the build
  // number.
  info.ClientBuild = kClientBuild;
  return info;
}

void IndicatorTableFromBytes(std::span<const std::byte> bytes, TIndicatorTable& table) {
  // Cleared first, so a short or empty input does not leave definitions of an earlier load behind
  // the ones copied.
  table = TIndicatorTable{};
  // The division drops a cut-off last record: input two and a half records long gives 2. The
  // minimum keeps longer input from running past the table.
  const size_t whole = std::min(bytes.size(), kIndicatorTableSize) / sizeof(TIndicatorDef);
  if (whole > 0) std::memcpy(table.data(), bytes.data(), whole * sizeof(TIndicatorDef));
}

// The bounds count days, so the 0 that ServerInfoFromBytes leaves for a missing or non-finite time
// is refused. The upper bound is the midnight that begins the last day; 2958465.5 is already
// outside.
bool IsUsableServerTime(double value) {
  constexpr double kFirstUsableDate = 29221.0;   // 1980-01-01
  constexpr double kLastUsableDate = 2958465.0;  // 9999-12-31
  return std::isfinite(value) && value >= kFirstUsableDate && value <= kLastUsableDate;
}

TServerInfo LoadServerInfo(const std::filesystem::path& file) {
  std::array<std::byte, sizeof(TServerInfo)> buffer{};
  const int64_t size = ReadFileBlock(file, 0, buffer);
  const size_t used = size < static_cast<int64_t>(buffer.size()) ? static_cast<size_t>(size) : buffer.size();
  return ServerInfoFromBytes(std::span<const std::byte>(buffer.data(), used));
}

void LoadIndicatorTable(const std::filesystem::path& file, TIndicatorTable& table) {
  std::vector<std::byte> buffer(kIndicatorTableSize);
  const int64_t size = ReadFileBlock(file, 0, buffer);
  const size_t used = size < static_cast<int64_t>(buffer.size()) ? static_cast<size_t>(size) : buffer.size();
  IndicatorTableFromBytes(std::span<const std::byte>(buffer.data(), used), table);
}

bool SaveIndicatorTable(const std::filesystem::path& file, const TIndicatorTable& table) {
  return WriteFileBlock(file, 0, RecordBytes(table));
}

bool AppendDailyLog(std::string_view text) {
  const platform::LocalDateTime now = platform::LocalNow();
  const std::string stamp = PadIntLeft(now.hour, 2) + PadIntLeft(now.minute, 2) + PadIntLeft(now.second, 2) + ":";
  // The daily logs of old days go as the days pass (platform/log_file.h).
  return platform::AppendDailyLogLine({platform::ExeFolder(), "", "Log.txt"}, stamp,
                                      platform::Utf8ToGbk(EscapeLineBreaks(text)), "\r\n");
}

int ClassKindIndex(std::string_view className) {
  for (size_t i = 0; i < kModuleClassNames.size(); ++i) {
    if (className == kModuleClassNames[i]) return static_cast<int>(i);
  }
  return -1;
}

std::string NegateBytes(std::string_view bytes) {
  std::string out(bytes);
  // The cast to an unsigned byte makes the negation wrap modulo 256: 65 becomes 191 and 191
  // becomes 65 again, while 0 and 128 map to themselves.
  for (char& c : out) c = static_cast<char>(-static_cast<uint8_t>(c));
  return out;
}

std::string CommandCaption(int code) {
  // Several codes share a caption, so a caption cannot be turned back into its code.
  switch (code) {
    case 1: case 2: case 111: return "请求最新行情";
    case 10: return "不确认行情";
    case 15: return "成交数据";
    case 16: return "分钟成交数据";
    case 21: return "日K线数据";
    case 22: return "分钟线数据";
    case 50: return "行情表";
    case 51: return "请求全部行情表";
    case 52: case 54: return "请求行情列表";
    case 100: return "文本菜单";
    case 101: return "文本内容";
    case 102: return "文本菜单信息";
    case 150: return "下载";
    case 200: return "设置代码表";
    case 201: return "设置代码种类";
    case 205: return "设置新闻索引";
    case 210: return "设置超时时间";
    case 211: return "设置行情模式";
    case 300: return "指定文件";
    case 998: return "取服务器信息";
    case 1000: return "请求代码表";
    case 10000: return "退出登录";
    case 10001: return "询问服务器状况";
    case 10010: return "系统撤销登记";
    case 11000: return "登记检查";
    default: return {};
  }
}

std::string BuySellCaption(std::string_view code) {
  if (code == "1") return "买入";
  if (code == "2") return "卖出";
  return "Error";
}

std::string OpenCloseCaption(std::string_view code) {
  if (code == "1") return "开仓";
  if (code == "2") return "平仓";
  if (code == "4") return "平今仓";
  return "Error";
}

bool WriteCodeTableDump(const std::filesystem::path& file) {
  std::string out;
  for (int slot = kDumpFirstSlot; slot <= kDumpLastSlot; ++slot) {
    const TCodeEntry& entry = CodeTable[static_cast<size_t>(slot)];
    out += platform::FixedField(entry.Name, sizeof entry.Name);
    const auto tradeFile = TradeFileOf(slot);
    const auto bytes = tradeFile ? platform::ReadWholeFile(*tradeFile, kMaxTradeFileBytes) : std::nullopt;
    if (bytes) {
      for (const TTickRecord& tick : RecordsFromBytes<TTickRecord>(*bytes)) {
        // Every tick at a listed minute is written, in file order; three trades at minute 240 give
        // three entries.
        if (std::find(kDumpMinutes.begin(), kDumpMinutes.end(), tick.AxisMinute) == kDumpMinutes.end()) continue;
        out += "|(" + std::to_string(tick.AxisMinute) + ")" + std::to_string(tick.TickLast);
      }
    }
    out += "\r\n";
  }
  return platform::WriteFileAtomic(file, out);
}

bool DumpCodeTable() {
  if (DumpDone) return false;
  // Set before the write is tried, so a dump that fails is not tried again in the same run.
  DumpDone = true;
  return WriteCodeTableDump(platform::AppPath(kDumpFile));
}

}  // namespace qerno::channel
