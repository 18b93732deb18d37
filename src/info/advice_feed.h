#pragma once
// The trade-advice feed's frames and files: the request for an instrument, the frames cut
// out of what the feed sends, each advice stored in "HandleAdvice\<code>.ini" and read back
// for the advert strip's panel. The feed is an outside plain-TCP service: its frames name
// files, so only a code of 1 to 5 digits names one, and values lose their control bytes and
// are bounded.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::info {

inline constexpr char kAdviceFolder[] = "HandleAdvice";
inline constexpr uint16_t kDefaultAdvicePort = 6650;
// More than this without a frame's end is no frame: the oldest bytes go.
inline constexpr size_t kMaxAdviceBuffer = 64 * 1024;
inline constexpr int kMaxAdviceStrength = 9;
// A stored value (time, text, prices) is cut to this many GBK bytes: the strip's labels show
// a few characters, and a feed's frame may be as long as the buffer.
inline constexpr size_t kMaxAdviceValueBytes = 64;

// The code index as the feed and the files name it: at least four digits (12 gives "0012").
// nullopt for no instrument (below 0) and past the code table.
std::optional<std::string> AdviceCode(int32_t codeIndex);
// "<Begin|GetJyInfo|0012|End>".
std::string AdviceRequest(std::string_view code);
// Splits GBK text at "|" bytes that are characters of their own (0x7C is also a trail byte).
std::vector<std::string> SplitGbkFields(std::string_view text);

// What the feed sent and not yet cut into frames.
class TAdviceBuffer {
 public:
  void Append(std::string_view bytes);
  // Every complete frame, oldest first: from the last "<Begin" before its "End>" up to and
  // including that "End>". What comes before is dropped.
  std::vector<std::string> TakeFrames();
  size_t Size() const { return buffer_.size(); }

 private:
  std::string buffer_;
};

struct TAdvice {
  std::string date, time, text;  // UTF-8
  int strength = 0;              // 0..9
  std::string target, stopLoss;
};

// Stores one frame's advice below programFolder; its normalised code, or nullopt when the
// frame is not an advice or names no file of ours.
std::optional<std::string> StoreAdviceFrame(std::string_view frame, const std::filesystem::path& programFolder);
std::filesystem::path AdviceFile(const std::filesystem::path& programFolder, std::string_view code);
// The advice of a file; nullopt when it lacks a date, a time or a text (or is missing).
std::optional<TAdvice> ReadAdvice(const std::filesystem::path& file);
// ">" marks of a strength.
std::string StrengthMarks(int strength);

enum class TAdviceColour { kUnchanged, kRed, kGreen };
// 买入 turns the label red, 卖出 green (green wins when both occur).
TAdviceColour AdviceColour(std::string_view text);

}  // namespace qerno::info
