#include "info/news_favourites.h"

#include <algorithm>
#include <cstdio>

#include "platform/atomic_file.h"
#include "platform/text_codec.h"

namespace qerno::info {

namespace {
// A thousand lines whose titles older versions or other hands left long: the limit only
// keeps a stray huge file from taking the memory.
constexpr size_t kMaxIndexBytes = 16 << 20;
constexpr size_t kMaxArticleBytes = 8 << 20;
constexpr std::string_view kGap = "   ";

std::string NumberText(int number) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", number);
  return text;
}

// The first n characters of UTF-8 text.
std::string FirstCharacters(std::string_view text, size_t n) {
  size_t at = 0;
  for (size_t count = 0; at < text.size() && count < n; ++count) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(text.substr(0, at));
}

// The title as one line of the index: every run of line breaks and other control
// characters becomes one blank, and blanks at both ends go.
std::string OneLine(std::string_view text) {
  std::string out;
  bool gap = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  size_t start = 0;
  while (start < out.size() && out[start] == ' ') ++start;
  return out.substr(start);
}

}  // namespace

std::optional<int> FavouriteNumber(std::string_view line) {
  const size_t gap = line.find(kGap);
  if (gap != 3) return std::nullopt;
  int number = 0;
  for (size_t i = 0; i < gap; ++i) {
    if (line[i] < '0' || line[i] > '9') return std::nullopt;
    number = number * 10 + (line[i] - '0');
  }
  return number;
}

TFavourites::TFavourites(std::filesystem::path programFolder) : folder_(std::move(programFolder) / kFavouritesFolder) {}

std::filesystem::path TFavourites::ArticleFile(int number) const { return folder_ / (NumberText(number) + ".txt"); }

bool TFavourites::HasCategories() const {
  std::error_code error;
  return std::filesystem::exists(folder_ / "种类.txt", error);
}

bool TFavourites::Load() {
  Lines.clear();
  read_.clear();
  const platform::WholeFileRead read = platform::ReadWholeFileOrRefuse(folder_ / kFavouritesIndex, kMaxIndexBytes);
  indexRefused_ = read.Refused();
  if (!read.Read()) return false;
  read_ = platform::SplitGbkLines(read.bytes);
  for (const platform::TGbkLine& line : read_) Lines.push_back(line.Text);
  return true;
}

bool TFavourites::Save() {
  // Lines read from no index are not the favourites of an index that is there unread.
  if (platform::IsRefusedFile(folder_ / kFavouritesIndex, kMaxIndexBytes)) return false;
  const std::string bytes = platform::JoinGbkLines(Lines, read_);
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (!platform::WriteFileAtomic(folder_ / kFavouritesIndex, bytes)) return false;
  read_ = platform::SplitGbkLines(bytes);
  return true;
}

std::optional<std::string> TFavourites::Article(int line) const {
  if (line < 0 || line >= static_cast<int>(Lines.size())) return std::nullopt;
  const std::optional<int> number = FavouriteNumber(Lines[static_cast<size_t>(line)]);
  if (!number) return std::nullopt;
  const std::optional<std::string> bytes = platform::ReadWholeFile(ArticleFile(*number), kMaxArticleBytes);
  if (!bytes) return std::nullopt;
  return platform::IsValidUtf8(*bytes) ? *bytes : platform::GbkToUtf8(*bytes);
}

bool TFavourites::DeleteLine(int line) {
  if (line < 0 || line >= static_cast<int>(Lines.size())) return false;
  // Lines that read alike may differ in their bytes: the deleted one's go with it.
  const auto at = static_cast<size_t>(line);
  if (read_.size() == Lines.size() && read_[at].Text == Lines[at]) read_.erase(read_.begin() + line);
  Lines.erase(Lines.begin() + line);
  return Save();
}

bool TFavourites::DeleteAll() {
  Lines.clear();
  return Save();
}

std::optional<int> TFavourites::Add(std::string_view headline, std::string_view text) {
  // The headline without the number it begins with.
  size_t start = 0;
  while (start < headline.size() && headline[start] >= '0' && headline[start] <= '9') ++start;
  while (start < headline.size() && headline[start] == ' ') ++start;
  return AddTitled(headline.substr(start), text);
}

std::optional<int> TFavourites::FirstUnusedNumber() const {
  std::vector<bool> used(kMaxFavouriteNumber + 1, false);
  for (const std::string& line : Lines) {
    if (const std::optional<int> number = FavouriteNumber(line)) used[static_cast<size_t>(*number)] = true;
  }
  for (int number = 0; number <= kMaxFavouriteNumber; ++number) {
    if (used[static_cast<size_t>(number)]) continue;
    // Whatever is there under the name (a file, a link, a folder) is somebody's.
    std::error_code error;
    const auto status = std::filesystem::symlink_status(ArticleFile(number), error);
    if (status.type() != std::filesystem::file_type::not_found) continue;
    return number;
  }
  return std::nullopt;
}

std::optional<int> TFavourites::AddTitled(std::string_view title, std::string_view text) {
  // An index that cannot be read whole would lose its lines at the save below, and the
  // article would be written for nothing.
  if (!Load() && indexRefused_) return std::nullopt;
  const std::optional<int> number = FirstUnusedNumber();
  if (!number) return std::nullopt;
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  // The article first: an index line never names a file that is not there.
  if (!platform::WriteFileAtomic(ArticleFile(*number), platform::Utf8ToGbk(text))) return std::nullopt;
  Lines.push_back(NumberText(*number) + std::string(kGap) + FirstCharacters(OneLine(title), kMaxFavouriteTitle));
  if (!Save()) return std::nullopt;
  return number;
}

}  // namespace qerno::info
