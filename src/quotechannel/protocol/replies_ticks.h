#pragma once
// The replies that carry ticks, trades and minute data of one instrument (14, 15, 16,
// 18, 19, 20, 60; the handlers are declared in reply_dispatch.h), and the helpers they
// share with the K-line replies: file names below the site folder, whole records of a
// reply, and the rule that a reply touches the chart only for the code it shows.
// GUI thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quotechannel/protocol/reply_dispatch.h"
#include "quotechannel/store/kline_records.h"

namespace qerno::channel {

// The chart shows the broadband-mode files (site folder "\NewDataMode\").
extern bool NewDataViewMode;
// The chart's 10-byte side entries of the one-minute chart, one per bar plus one; the
// trade-data reply recreates them zeroed.
extern std::string OneMinuteBars;

// A page sink that can also fill the tick lists of the current page implements this
// beside IPageCommandSink; a sink without it leaves the tick lists alone.
class ITickListSink {
 public:
  virtual ~ITickListSink() = default;
  // 22-byte tick records, oldest first.
  virtual void LoadTickStreamIntoPage(std::span<const uint8_t> stream) = 0;
};

// Start values of the two globals above (tests).
void ResetReplyChartState();

namespace replies {

// The reply as bytes, cut to whole records of `recordSize` after `headerBytes`; a partial
// tail is logged and dropped. An empty view when not even the header is there.
std::string_view WholeRecords(TReplyBytes reply, size_t recordSize, size_t headerBytes,
                              const TTcpRequest& request);
// A reply without one whole record is ignored as a failed request would be: logged, and
// its request state put back so that the builders may ask again. true when it was.
bool IgnoredAsShort(std::string_view records, const TTcpRequest& request);
// A line in the daily log for a reply that changed nothing.
void LogIgnoredReply(int16_t type, int32_t code, std::string_view why);

// The code's text as a file-name component; nullopt (logged) when it is refused.
std::optional<std::string> CodeText(int32_t codeIndex, int16_t type);
// A file below the current site's data folder ("Day\\600000.Day"); nullopt when the site
// name can't be a folder name.
std::optional<std::filesystem::path> SiteFile(std::string_view relative);
// A file below the program folder.
std::filesystem::path ProgramFile(std::string_view relative);

// Replaces the file by the bytes (its folder created first); false when it can't.
bool SaveFile(const std::filesystem::path& file, std::string_view bytes);
// Creates the file's folder when missing (the store's merges expect it).
void EnsureFolder(const std::filesystem::path& file);
// Removes the file when it is there.
void DeleteFile(const std::filesystem::path& file);
bool FileExists(const std::filesystem::path& file);

// Runs a loader of the chart bars on an empty bar array and returns what it built; the
// chart's own bars are as before afterwards.
std::vector<TBarRecord> BarsBuiltBy(const std::function<void()>& loader);

// The code's bars become the chart's only while that code is the one shown.
bool ShowsCode(int32_t codeIndex);

// The low 16 bits of RangeEnd, as the pages take them.
inline uint16_t LowRangeEnd(const TTcpRequest& request) {
  return static_cast<uint16_t>(static_cast<uint32_t>(request.RangeEnd) & 0xFFFFu);
}
inline bool WholeRange(const TTcpRequest& request) {
  return request.RangeStart == 0 && request.RangeEnd == 0;
}

// The composite code index of a leg reply: the tag's four digits, only 812..835;
// nullopt for a reply that is not a leg or a tag that names no composite.
struct TLegReply {
  char Leg;
  int Composite;
};
std::optional<TLegReply> LegOfReply(const TTcpRequest& request);

}  // namespace replies
}  // namespace qerno::channel
