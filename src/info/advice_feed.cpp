/*
 * Turns the feed's byte stream into small ini files and reads them back as display values.
 * TAdviceBuffer cuts the bytes into frames, StoreAdviceFrame splits, checks and writes each one,
 * and the code it returns leads through AdviceFile to ReadAdvice. Text stays GBK until a value is
 * stored, so splitting has to respect two-byte characters.
 */
#include "info/advice_feed.h"

#include <algorithm>
#include <charconv>

#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::info {

namespace {

constexpr std::string_view kBegin = "<Begin";
constexpr std::string_view kEnd = "End>";
constexpr char kSection[] = "JyInfo";
constexpr size_t kMaxCodeDigits = 5;

bool IsGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// A GBK value as it goes into the file (as UTF-8): no control bytes, so no line can start
// a section, and no longer than a value is.
std::string CleanValue(std::string_view text) {
  std::string out;
  // Dropping single bytes cannot split a character, as no GBK trail byte is below 0x40 or equal to
  // 0x7F.
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back(c);
  }
  return platform::GbkToUtf8(platform::CutGbk(out, kMaxAdviceValueBytes));
}

// Takes the whole text or nothing: "00012" gives 12, while "12a", "-5" and the six-digit "000012"
// are refused. Five digits cannot overflow the int32_t.
std::optional<int32_t> ParseCode(std::string_view text) {
  if (text.empty() || text.size() > kMaxCodeDigits) return std::nullopt;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> AdviceCode(int32_t codeIndex) {
  if (!channel::IsValidCodeIndex(codeIndex)) return std::nullopt;
  std::string text = std::to_string(codeIndex);
  if (text.size() < 4) text.insert(0, 4 - text.size(), '0');
  return text;
}

std::string AdviceRequest(std::string_view code) { return "<Begin|GetJyInfo|" + std::string(code) + "|End>"; }

std::vector<std::string> SplitGbkFields(std::string_view text) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A lead byte takes the next byte along unexamined, so a trail byte 0x7C does not separate
    // fields. A lead byte that ends the text is kept as a single byte.
    if (IsGbkLead(c) && i + 1 < text.size()) {
      fields.back() += text.substr(i, 2);
      ++i;
    } else if (c == '|') {
      fields.emplace_back();
    } else {
      fields.back().push_back(static_cast<char>(c));
    }
  }
  return fields;
}

void TAdviceBuffer::Append(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() <= kMaxAdviceBuffer) return;
  // A feed that never ends its frame must not grow the buffer: keep the newest frame start.
  const size_t begin = buffer_.rfind(kBegin);
  // A newest start that already lies further back than the limit is given up with everything else.
  // Complete frames before the kept start are lost too, so TakeFrames belongs after each Append.
  if (begin != std::string::npos && buffer_.size() - begin <= kMaxAdviceBuffer) {
    buffer_.erase(0, begin);
  } else {
    buffer_.clear();
  }
}

std::vector<std::string> TAdviceBuffer::TakeFrames() {
  std::vector<std::string> frames;
  size_t from = 0;
  for (;;) {
    const size_t end = buffer_.find(kEnd, from);
    if (end == std::string::npos) break;
    const size_t stop = end + kEnd.size();
    // The last start before the end: a stray "<Begin" does not swallow the good frame.
    const std::string_view head(buffer_.data() + from, end - from);
    const size_t begin = head.rfind(kBegin);
    // From "<Begin|a<Begin|b|End>" only "<Begin|b|End>" is taken. An end without a start yields no
    // frame but is still consumed, and an unfinished tail stays for the next Append.
    if (begin != std::string_view::npos) frames.emplace_back(buffer_.substr(from + begin, stop - from - begin));
    from = stop;
  }
  buffer_.erase(0, from);
  return frames;
}

std::filesystem::path AdviceFile(const std::filesystem::path& programFolder, std::string_view code) {
  // The code enters the path unchanged, so it has to be a name made by AdviceCode.
  return programFolder / kAdviceFolder / (std::string(code) + ".ini");
}

std::optional<std::string> StoreAdviceFrame(std::string_view frame, const std::filesystem::path& programFolder) {
  const std::vector<std::string> fields = SplitGbkFields(frame);
  if (fields.size() < 5 || fields[1] != kSection) return std::nullopt;
  const auto field = [&](size_t n) { return n < fields.size() ? fields[n] : std::string(); };
  const std::string time = std::string(channel::TrimText(fields[3]));
  const std::string text = std::string(channel::TrimText(fields[4]));
  const std::optional<int32_t> code = ParseCode(channel::TrimText(fields[2]));
  if (!code || time.empty() || text.empty()) return std::nullopt;
  const std::optional<std::string> name = AdviceCode(*code);
  if (!name) return std::nullopt;

  int strength = 0;
  // Named because num is a view into it, and a temporary would be gone before the parse.
  const std::string numField = field(5);
  const std::string_view num = channel::TrimText(numField);
  int64_t parsed = 0;
  const auto [end, error] = std::from_chars(num.data(), num.data() + num.size(), parsed);
  // Text that is not wholly a number, or overflows, leaves the strength at 0; 12 is stored as 9
  // and -3 as 0.
  if (error == std::errc() && end == num.data() + num.size()) {
    strength = static_cast<int>(std::clamp<int64_t>(parsed, 0, kMaxAdviceStrength));
  }

  std::error_code ignored;
  std::filesystem::create_directories(programFolder / kAdviceFolder, ignored);
  platform::MemIniFile ini(AdviceFile(programFolder, *name));
  ini.Clear();
  bool written = ini.WriteString(kSection, "Time", CleanValue(fields[3]));
  // The call stands before "&& written" so that one failed write does not skip the later ones.
  written = ini.WriteString(kSection, "Text", CleanValue(fields[4])) && written;
  written = ini.WriteInteger(kSection, "NUM", strength) && written;
  written = ini.WriteString(kSection, "MbPrice", CleanValue(field(6))) && written;
  written = ini.WriteString(kSection, "PcPrice", CleanValue(field(7))) && written;
  if (!written || !ini.UpdateFile()) return std::nullopt;
  return name;
}

std::optional<TAdvice> ReadAdvice(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  const platform::IniFile ini(file);
  // The added blank guarantees that the first search succeeds. "20240102 10:30" has its blanks at
  // 8 and 14, which gives a time of 14 - 8 - 1 = 5 characters; "20240102" alone gives an empty
  // time and is refused below.
  const std::string when = ini.ReadString(kSection, "Time", "") + " ";
  TAdvice advice;
  const size_t blank = when.find(' ');
  advice.date = when.substr(0, blank);
  const size_t second = when.find(' ', blank + 1);
  advice.time = when.substr(blank + 1, second - blank - 1);
  advice.text = ini.ReadString(kSection, "Text", "");
  if (advice.date.empty() || advice.time.empty() || advice.text.empty()) return std::nullopt;
  advice.strength = std::clamp(ini.ReadInteger(kSection, "NUM", 0), 0, kMaxAdviceStrength);
  advice.target = ini.ReadString(kSection, "MbPrice", "");
  advice.stopLoss = ini.ReadString(kSection, "PcPrice", "");
  return advice;
}

std::string StrengthMarks(int strength) {
  // Without the clamp a negative strength would become a huge size_t count.
  return std::string(static_cast<size_t>(std::clamp(strength, 0, kMaxAdviceStrength)), '>');
}

TAdviceColour AdviceColour(std::string_view text) {
  if (text.find("卖出") != std::string_view::npos) return TAdviceColour::kGreen;
  if (text.find("买入") != std::string_view::npos) return TAdviceColour::kRed;
  return TAdviceColour::kUnchanged;
}

}  // namespace qerno::info
