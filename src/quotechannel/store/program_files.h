#pragma once
// The store's start and end, its system files ("ServerInfo.dat", "SysFunc.Dat"), the
// daily log and a few small tables every subsystem uses.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "quotechannel/store/indicator_def.h"

namespace qerno::channel {

inline constexpr char kApplicationTitle[] = "Qerno行情";

// The build number the client reports, whatever "ServerInfo.dat" held.
inline constexpr int32_t kClientBuild = 1302;

#pragma pack(push, 1)
// Image of "ServerInfo.dat", the server information of a login.
struct TServerInfo {
  int32_t ClientBuild;
  double CodeTableDate;  // names the code table on disk
  double ServerTime;     // TDateTime
};
#pragma pack(pop)
static_assert(sizeof(TServerInfo) == 20);
static_assert(offsetof(TServerInfo, CodeTableDate) == 4);
static_assert(offsetof(TServerInfo, ServerTime) == 12);

// The server information loaded when the store started.
extern TServerInfo StoredServerInfo;

// Set while the program closes: the page walker, request threads and timers stop work
// when they see it. Cleared when the login window is created, set when it goes.
extern std::atomic<bool> AppClosing;

// The last one-minute-based period length of at least 30 (StoreStart: 30).
extern int32_t MinutePeriodN;
// Chart colours as 0x00BBGGRR values, replaced by the main window from its settings:
// rising bars, falling bars, background, price labels, titles.
extern int32_t KYan, KYin, KBG, KZB, KZt;
inline constexpr int32_t kDefaultKYan = 0x0000F0;  // red 240
inline constexpr int32_t kDefaultKYin = 0xFFFF00;  // aqua
inline constexpr int32_t kDefaultKBG = 0x000000;   // black
inline constexpr int32_t kDefaultKZB = 0x00FFFF;   // yellow
inline constexpr int32_t kDefaultKZt = 0xFFFFFF;   // white

// Display-module class names; the position is the module kind of stored page layouts.
inline constexpr std::array<const char*, 13> kModuleClassNames = {
    "TEasyGraph", "TLabelGraph",  "TNewsList",    "TNewsMemo",  "TPricesGrid",
    "TAcceptListGraph", "TWebBrowser", "TMyPanel", "TSplitter", "TMyTabSet",
    "TSimpleLabel", "TPricesStats", "TNetMeeting"};

// The working folders the store creates below the program folder.
inline constexpr std::array<const char*, 7> kWorkingFolders = {
    "log", "TEMP", "收藏夹", "Day", "OneMin", "news", "News2"};

// The program folder with a trailing separator.
std::string GetAppPath();

void CreateWorkingFolders();

// Store start, before the main block: working folders, start values (CodeCount,
// CurrentTradeMinute, MinutePeriodN, chart colours), the stored server information and
// the indicator table (missing files leave them zero).
void StoreStart();
// Store end, after the main window is gone: writes the indicator table back.
bool StoreEnd();

// Decoders of the system files: only whole fields and whole records are taken; what a
// short file lacks stays zero. The build number is always kClientBuild.
TServerInfo ServerInfoFromBytes(std::span<const std::byte> bytes);
void IndicatorTableFromBytes(std::span<const std::byte> bytes, TIndicatorTable& table);
TServerInfo LoadServerInfo(const std::filesystem::path& file);
// A server time of the server information that is a date the program handles: finite,
// from 1980 to 9999.
bool IsUsableServerTime(double value);
void LoadIndicatorTable(const std::filesystem::path& file, TIndicatorTable& table);
bool SaveIndicatorTable(const std::filesystem::path& file, const TIndicatorTable& table);

// Appends "hhmmss:" + text + CR LF to the program folder's "YYYYMMDDLog.txt" (GBK).
// Line breaks inside the text are written as "\r" and "\n", so a text can't forge a
// line. Written by the program's bounded log writer (platform/log_file.h): a line repeated
// is counted. false when the file can't be written.
bool AppendDailyLog(std::string_view text);

// Position 0..12 of a class name in kModuleClassNames (case-sensitive), -1 when absent.
int ClassKindIndex(std::string_view className);

// Every byte b becomes 256 - b (0 stays 0); its own inverse. Keyless: it hides stored
// passwords from a casual look only.
std::string NegateBytes(std::string_view bytes);

// Caption of a protocol command code; empty when unknown.
std::string CommandCaption(int code);
// "1" buy, "2" sell; "1" open, "2" close, "4" close today; "Error" for anything else.
std::string BuySellCaption(std::string_view code);
std::string OpenCloseCaption(std::string_view code);

// Writes "in.ini" in the program folder once per run: for code slots 1..72 the name and
// the last price at the trading minutes 240, 250, 260, 270, 271 and 272 of the code's
// "daily\<code>.acm". false when it already ran or could not write.
bool DumpCodeTable();
// The same without the once-per-run rule, into any file.
bool WriteCodeTableDump(const std::filesystem::path& file);

}  // namespace qerno::channel
